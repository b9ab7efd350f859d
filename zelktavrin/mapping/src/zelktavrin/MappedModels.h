#pragma once

// Which model each assembly was mapped from. The mapping records the root of
// every model it maps together with the assembly it made; the signal
// listeners, which are given only an assembly, ask which model objects are
// theirs, so that two copies of a model in one simulation, whose engine
// objects carry the same names, never move each other's objects.
//
// The record neither keeps the model nor the assembly alive: an entry whose
// assembly has gone is dropped at the next record, so the record is bounded
// by the live assemblies, and a model that has gone is answered as none. A
// listener that asks keeps the models it is answered for its own lifetime.

#include <memory>
#include <vector>

#include <zelkSDK/Assembly.h>

namespace tavrin::Core {
class Object;
}

namespace zelktavrin {

/// Records `model` as the model `assembly` was mapped from, in place of any
/// model recorded before for it. Safe to call from any thread.
void recordMappedModel(const zelkSDK::Assembly& assembly, const std::shared_ptr<tavrin::Core::Object>& model);

/// The live models recorded for the assembly, or, when none is, for its
/// sub-assemblies at any depth (an assembly that gathers mapped ones);
/// empty when none of them was mapped from a model. Safe to call from any thread.
std::vector<std::shared_ptr<const tavrin::Core::Object>> mappedModelsOf(const zelkSDK::Assembly& assembly);

/// Whether `object` is one of `models` or belongs to one of them: one of
/// them is the object itself or an owner of it.
bool belongsToModel(const tavrin::Core::Object& object,
                    const std::vector<std::shared_ptr<const tavrin::Core::Object>>& models);

}  // namespace zelktavrin
