#pragma once

// What both signal listeners use to find the engine objects of a mapped
// model: the engine names every mapped object after its model object, so the
// listeners look objects up by the model object's name.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

/// The connectors of a power line, in the power line's order, taken at once
/// and held while they are read, with an index of their names as they were
/// taken: a look-up by name costs a hash probe, whatever the line holds.
class DriveTrainConnectors {
 public:
  using List = std::vector<zelk::ref_ptr<zelkPowerLine::Connector>>;

  /// Takes the connectors of `line` (none for null) in place of those held.
  void assign(const zelkPowerLine::PowerLine* line);
  /// Appends a connector not held yet; false for null and a repeat.
  bool insert(zelkPowerLine::Connector* connector);
  void clear();

  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  List::const_iterator begin() const { return list_.begin(); }
  List::const_iterator end() const { return list_.end(); }

  /// Calls `visit` with each connector named exactly `name`, in order, until
  /// it returns true; the connector it stopped at, or null.
  template <typename Visit>
  zelkPowerLine::Connector* findNamed(std::string_view name, Visit&& visit) const {
    const auto chain = chainOfHash_.find(std::hash<std::string_view>()(name));
    if (chain == chainOfHash_.end()) return nullptr;
    for (std::uint32_t at = chain->second.first; at != kNone; at = nextOfHash_[at]) {
      zelkPowerLine::Connector* connector = list_[at].get();
      if (connector->getName().str() == name && visit(connector)) return connector;
    }
    return nullptr;
  }

 private:
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
  void index(std::uint32_t at);

  List list_;
  // The first and the last connector whose name has that hash, each chained
  // to the next of the same hash, as the names were when taken; the names
  // are compared at each look-up, so a rename since misses, never misleads.
  std::unordered_map<std::size_t, std::pair<std::uint32_t, std::uint32_t>> chainOfHash_;
  std::vector<std::uint32_t> nextOfHash_;
};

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
