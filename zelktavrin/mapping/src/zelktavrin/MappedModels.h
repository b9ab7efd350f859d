#pragma once

// Which model each assembly was mapped from. The mapping records the root of
// every model it maps together with the assembly it made; the signal
// listeners, which are given only an assembly, ask which model objects are
// theirs and where their engine objects are, so that two copies of a model in
// one simulation, whose engine objects carry the same names, never move or
// read each other's objects.
//
// The record neither keeps the model nor the assembly alive: the entries of
// assemblies gone are dropped at the record that finds the record doubled
// since they were last dropped, so the record is bounded by twice the live
// assemblies and models and a record costs its share, and a model that has
// gone is answered as none. A model that lives on after every assembly
// mapped from it has gone is answered as one whose loads are gone, so that a
// listener tells its objects from those of a model never mapped. A listener
// that asks keeps the models it is answered for while their loads live.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <zelkSDK/Assembly.h>

namespace tavrin::Core {
class Object;
}
namespace tavrin::Physics3D::Charges {
class MateConnector;
}

namespace zelktavrin {

/// The bodies of a model that its mapping refused with a diagnostic.
using RefusedBodies = std::unordered_set<const tavrin::Core::Object*>;

/// Records `model` as the model `assembly` was mapped from, in place of any
/// model recorded before for it, with the bodies the mapping refused and the
/// name the mapping was given (its source). Safe to call from any thread.
void recordMappedModel(const zelkSDK::Assembly& assembly, const std::shared_ptr<tavrin::Core::Object>& model,
                       const RefusedBodies& refused = {}, std::string_view mapping = {});

/// Grows with every record: what was answered for a model's loads (which
/// assemblies were mapped from it, in which order) holds while it stays.
/// Cheap enough to ask every step. Safe to call from any thread.
unsigned long mappedModelsRevision();

/// The name the mapping of the assembly was given; empty while the assembly
/// is mapped from no live model. Safe to call from any thread.
std::string mappingNameOf(const zelkSDK::Assembly& assembly);

/// The refused bodies recorded for the assembly; none while it is mapped
/// from no live model. Safe to call from any thread.
RefusedBodies refusedBodiesOf(const zelkSDK::Assembly& assembly);

/// What a mate connector stands on: its redirected parent, or its owner;
/// null for a null connector.
std::shared_ptr<tavrin::Core::Object> connectorHolder(const tavrin::Physics3D::Charges::MateConnector* connector);

/// The body of `refused` that `object` is, stands on (a mate connector) or
/// joins (an interaction, by its first two charges); null for none.
const tavrin::Core::Object* refusedBodyOf(const tavrin::Core::Object& object, const RefusedBodies& refused);

/// A live model and the assembly mapped from it.
struct MappedAssembly {
  std::shared_ptr<const tavrin::Core::Object> model;
  zelkSDK::Assembly* assembly = nullptr;
};

/// The assembly with its live model when one is recorded for it; otherwise
/// the sub-assemblies at any depth that have one, outermost first in
/// depth-first order (an assembly that gathers mapped ones); empty when none
/// of them was mapped from a model. Safe to call from any thread.
std::vector<MappedAssembly> mappedAssembliesOf(zelkSDK::Assembly& assembly);

/// The live model recorded for the assembly itself, with the assembly; none
/// (a null model) when the assembly was mapped from no live model. Safe to
/// call from any thread.
MappedAssembly mappedModelAt(zelkSDK::Assembly& assembly);

/// Replaces `out` with the loads that `object` belongs to: the nearest of
/// the object and its owners from which a live assembly was mapped, with
/// every live assembly mapped from it, in the order they were mapped (more
/// than one where one model was mapped more than once); empty when there is
/// none. With `gone`, whether `out` is empty because every assembly mapped
/// from the object or an owner has gone (its loads are gone for good). It
/// costs a probe per owner, however many loads there are. Safe to call from
/// any thread.
void mappedLoadsOf(const tavrin::Core::Object& object, std::vector<MappedAssembly>& out, bool* gone = nullptr);

/// Replaces `out` with the sub-assemblies of `root`, at any depth, that the
/// mapping made for another load (a copy of a model added into this one),
/// outermost ones only, in depth-first order; the engine objects under them
/// are that load's, whatever their names. Cheap enough to ask every step.
/// Safe to call from any thread.
void nestedMappedAssemblies(const zelkSDK::Assembly& root, std::vector<const zelkSDK::Assembly*>& out);

}  // namespace zelktavrin
