#include <zelktavrin/SignalListenerUtils.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <spdlog/spdlog.h>

#include <zelkSDK/Simulation.h>
#include <zelktavrin/EngineLookup.h>
#include <zelktavrin/detail/ModelSwitches.h>

#include <tavrin/DriveTrain/CombustionEngine.h>
#include <tavrin/DriveTrain/TorqueMotor.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Bodies/Body.h>
#include <tavrin/Physics/Interactions/Interaction.h>
#include <tavrin/Physics/Interactions/Interaction1DOF.h>
#include <tavrin/Physics1D/Interactions/Mate.h>
#include <tavrin/Physics1D/Interactions/VelocityMotor.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <tavrin/Physics3D/Interactions/RangeInteraction1DOF.h>
#include <tavrin/Physics3D/Interactions/SpringInteraction1DOF.h>
#include <tavrin/Physics3D/Interactions/VelocityMotor.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/Robotics/EndEffectors/VacuumGripper.h>

namespace zelktavrin {

SecondaryConstraintsMap createSecondaryConstraintsMap(const zelkSDK::Assembly& assembly) {
  SecondaryConstraintsMap map;
  populateSecondaryConstraintsMap(assembly, map);
  return map;
}

void populateSecondaryConstraintsMap(const zelkSDK::Assembly& assembly, SecondaryConstraintsMap& map) {
  populateSecondaryConstraintsMap(assembly, map, nullptr);
}

void populateSecondaryConstraintsMap(const zelkSDK::Assembly& assembly, SecondaryConstraintsMap& map,
                                     const std::function<bool(const zelkSDK::Assembly&)>& skip) {
  for (const auto& sub : assembly.getAssemblies())
    if (sub && !(skip && skip(*sub))) populateSecondaryConstraintsMap(*sub, map, skip);
  for (const auto& constraint : assembly.getConstraints()) {
    if (!constraint) continue;
    for (std::size_t i = 0; i < constraint->getNumSecondaryConstraints(); ++i) {
      zelk::ElementaryConstraint* secondary = constraint->getSecondaryConstraint(i);
      if (!secondary || secondary->getName().str().empty()) continue;
      auto [entry, added] = map.try_emplace(secondary->getName().str(), secondary);
      // A switched-off controller gives way to a switched-on one of its name.
      if (!added && secondary->isEnabled() && !entry->second->isEnabled()) entry->second = secondary;
    }
  }
}

namespace {

/// Where the assemblies that one simulation holds stand in its list, as last
/// made: the simulation last asked about on this thread. An assembly found
/// there is held when the list still has it at that place; one not found is
/// looked for again in the index made anew. So the listeners of many loads
/// ask at a cost of their own, and every answer is the list's as it is now.
struct HeldIndex {
  zelk::observer_ptr<const zelkSDK::Simulation> simulation;
  std::unordered_map<const zelkSDK::Assembly*, std::size_t> at;
};

/// Whether the simulation holds one of `chain`.
bool holdsOneOf(const zelkSDK::Simulation& simulation, const std::vector<const zelkSDK::Assembly*>& chain) {
  thread_local HeldIndex index;
  const auto& held = simulation.getAssemblies();
  const auto found = [&] {
    for (const zelkSDK::Assembly* each : chain)
      if (auto at = index.at.find(each); at != index.at.end() && at->second < held.size() && held[at->second].get() == each)
        return true;
    return false;
  };
  if (index.simulation.get() == &simulation && found()) return true;
  index.simulation = &simulation;
  index.at.clear();
  for (std::size_t i = 0; i < held.size(); ++i) index.at.emplace(held[i].get(), i);
  return found();
}

}  // namespace

bool warnUnlessSimulated(const zelkSDK::EventListener& listener, const zelkSDK::Assembly* assembly,
                         const char* kind) {
  const zelkSDK::Simulation* simulation = listener.getSimulation();
  if (!simulation || !assembly) return false;
  // The simulation holds it when it holds the assembly or one that it lies in.
  std::vector<const zelkSDK::Assembly*> chain;
  for (const zelkSDK::Assembly* at = assembly; at; at = at->getParent()) chain.push_back(at);
  if (holdsOneOf(*simulation, chain)) return true;
  const bool input = std::string_view(kind) == "input";
  SPDLOG_WARN("The {} signal listener's assembly \"{}\" is not in the simulation that steps it: {} until the "
              "assembly is added, as in simulation.add(result.assembly())",
              kind, assembly->getName().str(), input ? "its signals change nothing" : "its outputs never change");
  return true;
}

void DriveTrainConnectors::assign(const zelkPowerLine::PowerLine* line) {
  clear();
  if (!line) return;
  // The line's connectors are each once already.
  for (const auto& connector : line->getConnectors())
    if (connector) {
      list_.push_back(connector);
      index(static_cast<std::uint32_t>(list_.size() - 1));
    }
}

bool DriveTrainConnectors::insert(zelkPowerLine::Connector* connector) {
  if (!connector || std::any_of(list_.begin(), list_.end(), [&](const auto& held) { return held.get() == connector; }))
    return false;
  list_.emplace_back(connector);
  index(static_cast<std::uint32_t>(list_.size() - 1));
  return true;
}

void DriveTrainConnectors::clear() {
  list_.clear();
  chainOfHash_.clear();
  nextOfHash_.clear();
}

void DriveTrainConnectors::index(std::uint32_t at) {
  nextOfHash_.push_back(kNone);
  const auto [chain, made] =
      chainOfHash_.try_emplace(std::hash<std::string_view>()(list_[at]->getName().str()), at, at);
  if (made) return;
  nextOfHash_[chain->second.second] = at;
  chain->second.second = at;
}

zelk::ref_ptr<zelkPowerLine::Connector> getZelkDriveTrainConnector(const DriveTrainConnectors& connectors,
                                                                    std::shared_ptr<tavrin::Core::Object> object) {
  const std::string name = object ? object->getName() : std::string();
  if (auto* connector = EngineLookup::connector(connectors, name)) return connector;
  SPDLOG_ERROR("No zelk power line connector mapped from interaction name: {}", name);
  return nullptr;
}

namespace {

using OutputList = std::vector<std::shared_ptr<tavrin::Physics::Signals::Output>>;

template <typename Holder>
void appendOwnOutputs(const tavrin::Core::Object& object, OutputList& outputs) {
  for (const auto& holder : object.getValues<Holder>())
    for (auto& output : holder->template getValues<tavrin::Physics::Signals::Output>()) outputs.push_back(std::move(output));
}

// `path` holds the systems being walked, so that a system reached again from
// inside itself (a model whose members form a ring) ends the walk there
// instead of recursing forever; a system met again elsewhere is walked again.
void collectAllOutputs(const std::shared_ptr<tavrin::Core::Object>& object, OutputList& outputs,
                       std::vector<const tavrin::Core::Object*>& path) {
  path.push_back(object.get());
  for (const auto& system : object->getValues<tavrin::Physics3D::System>())
    if (std::find(path.begin(), path.end(), system.get()) == path.end()) collectAllOutputs(system, outputs, path);
  path.pop_back();
  appendOwnOutputs<tavrin::Physics::Interactions::Interaction>(*object, outputs);
  appendOwnOutputs<tavrin::Physics::Bodies::Body>(*object, outputs);
  appendOwnOutputs<tavrin::Robotics::EndEffectors::VacuumGripper>(*object, outputs);
  for (auto& output : object->getValues<tavrin::Physics::Signals::Output>()) outputs.push_back(std::move(output));
}

}  // namespace

std::vector<std::shared_ptr<tavrin::Physics::Signals::Output>> findAllOutputs(
    const std::shared_ptr<tavrin::Core::Object>& scene) {
  OutputList outputs;
  std::vector<const tavrin::Core::Object*> path;
  if (scene) collectAllOutputs(scene, outputs, path);
  return outputs;
}

}  // namespace zelktavrin

namespace zelktavrin::detail {

bool isGenericInteraction(const tavrin::Physics::Interactions::Interaction& interaction) {
  namespace P3I = tavrin::Physics3D::Interactions;
  static const tavrin::Core::ClassRecord* const generic[] = {
      &tavrin::Physics::Interactions::Interaction::kClassRecord,
      &tavrin::Physics::Interactions::Interaction1DOF::kClassRecord,
      &P3I::Mate::kClassRecord,
      &P3I::VelocityMotor::kClassRecord,
      &P3I::SpringInteraction1DOF::kClassRecord,
      &P3I::RangeInteraction1DOF::kClassRecord,
      &tavrin::Physics1D::Interactions::VelocityMotor::kClassRecord,
  };
  return std::find(std::begin(generic), std::end(generic), &interaction.classRecord()) != std::end(generic);
}

const char* whyNotSwitchable(const tavrin::Physics::Interactions::Interaction& interaction) {
  if (isGenericInteraction(interaction)) return "the engine has no counterpart of its plain class, so its switch lives in the model alone";
  // Gears, gear boxes, clutches, differentials and torque converters are
  // one-dimensional mates; engines and torque loads are units' parts.
  if (tavrin::Core::isA<tavrin::Physics1D::Interactions::Mate>(interaction) ||
      tavrin::Core::isA<tavrin::DriveTrain::CombustionEngine>(interaction) ||
      tavrin::Core::isA<tavrin::DriveTrain::TorqueMotor>(interaction))
    return "it is a part of the drive train's power line, which has no switch";
  return nullptr;
}

}  // namespace zelktavrin::detail
