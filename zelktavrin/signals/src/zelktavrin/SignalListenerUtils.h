#pragma once

// What both signal listeners use to find the engine objects of a mapped
// model: the engine names every mapped object after its model object, so the
// listeners look objects up by the model object's name.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <zelk/ElementaryConstraint.h>
#include <zelk/Referenced.h>
#include <zelk/Vector.h>
#include <zelkPowerLine/PowerLine.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/EventListener.h>

namespace tavrin::Core {
class Object;
}
namespace tavrin::Physics::Signals {
class Output;
}

namespace zelktavrin {

/// Engine name to the named secondary constraints (the motors, ranges, locks
/// and springs on joints) of an assembly and its sub-assemblies, switched on
/// or off: a controller the model switched off is found, and can be switched
/// on, like any other. A snapshot: what is added later is not in it.
using SecondaryConstraintsMap = std::unordered_map<std::string, zelk::ref_ptr<zelk::ElementaryConstraint>>;

/// The connectors of a power line, in the power line's order.
using DriveTrainConnectors = zelk::SetVector<zelk::ref_ptr<zelkPowerLine::Connector>>;

/// Name of the power line the mapping adds to every assembly it returns.
inline constexpr const char* kTavrinPowerLineName = "TavrinPowerLine";

/// The dynamic field in which the input signal listener keeps the last
/// torque it applied to a drive-train torque motor; the output side reads it.
inline constexpr const char* kLastMotorTorqueField = "___the__last__motor__torque___";

/// Warns once, naming the assembly, when the simulation that steps
/// `listener` does not hold `assembly`, neither directly nor inside an
/// assembly it holds: nothing the listener applies or reads there changes in
/// a step (a program that forgot simulation.add(result.assembly())). `kind`
/// is "input" or "output". True once the question could be asked (the
/// listener is in a simulation and the assembly exists), whatever the
/// answer, so that the caller asks once.
bool warnUnlessSimulated(const zelkSDK::EventListener& listener, const zelkSDK::Assembly* assembly,
                         const char* kind);

/// The map's entry of that name, or null.
inline zelk::ElementaryConstraint* findSecondaryConstraint(const SecondaryConstraintsMap& map, const std::string& name) {
  auto found = map.find(name);
  return found == map.end() ? nullptr : found->second.get();
}

SecondaryConstraintsMap createSecondaryConstraintsMap(const zelkSDK::Assembly& assembly);

/// Adds the assembly's secondary constraints to `map`: sub-assemblies first,
/// depth first, then the assembly's own constraints in order. The first entry
/// of a name stays, so a sub-assembly's controller wins over its parent's,
/// unless it is switched off and a later one of its name is switched on.
void populateSecondaryConstraintsMap(const zelkSDK::Assembly& assembly, SecondaryConstraintsMap& map);
/// The same, passing over the sub-assemblies (with what they hold) for which
/// `skip` is true.
void populateSecondaryConstraintsMap(const zelkSDK::Assembly& assembly, SecondaryConstraintsMap& map,
                                     const std::function<bool(const zelkSDK::Assembly&)>& skip);

/// The first connector named exactly like the model object; null, with an
/// error logged, when none is.
zelk::ref_ptr<zelkPowerLine::Connector> getZelkDriveTrainConnector(const DriveTrainConnectors& connectors,
                                                                    std::shared_ptr<tavrin::Core::Object> object);

/// Every signal output of the scene, in the order the output signal listener
/// reads them: for each system, depth first, its sub-systems' outputs, then
/// the outputs of its interactions, of its bodies and of its vacuum grippers,
/// then its own. Only plain object members are walked (not arrays), and an
/// output listed twice is read twice. A null scene has no outputs.
std::vector<std::shared_ptr<tavrin::Physics::Signals::Output>> findAllOutputs(
    const std::shared_ptr<tavrin::Core::Object>& scene);

}  // namespace zelktavrin
