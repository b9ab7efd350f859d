// What a save leaves out of the scene: the signals of the model it was
// mapped from, joints of a kind no model writes, the motors of the power
// line, the orientation of frictions oriented by what is not saved, terrains
// and the shovels that dig into them, and visuals. Each is said once per
// save.

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/Robotics/Signals/RobotInput.h>
#include <tavrin/Robotics/Signals/RobotOutput.h>
#include <tavrin/Visuals/Geometries/Geometry.h>
#include <zelkTerrain/Terrain.h>
#include <zelktavrin/MappedModels.h>
#include <zelktavrin/detail/LeftOut.h>

#include <functional>
#include <unordered_set>

namespace zelktavrin::detail {

namespace {

using tavrin::Core::isA;
using tavrin::Core::Object;

/// "a, b and c".
std::string listed(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return list;
}

/// "1 robot input", "4 robot inputs".
std::string counted(std::size_t count, const char* one, const char* many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

/// Every system of `systems` and the systems below them, each once, and
/// each of their members that is no system, once: the walk of what a model
/// the save was mapped from holds.
void forEachMemberOfSystems(std::vector<const Object*> systems, const std::function<void(const Object&)>& visit) {
  std::unordered_set<const Object*> seen;
  Object::ObjectList members;
  while (!systems.empty()) {
    const Object* system = systems.back();
    systems.pop_back();
    if (!seen.insert(system).second) continue;
    members.clear();
    system->extractObjectFieldsTo(members);
    for (const auto& member : members) {
      if (!member) continue;
      if (isA<tavrin::Physics3D::System>(member)) systems.push_back(member.get());
      else if (seen.insert(member.get()).second) visit(*member);
    }
  }
}

/// The systems of the models the saved assembly was mapped from: the models
/// mapped to it or to assemblies it gathers, or, for a sub-assembly of a
/// load (a system below the load's root, which has an assembly of its own),
/// that system, found below the nearest holder of the assembly that a live
/// model was mapped to, by the name the mapping gave the assembly. `held`
/// keeps the models alive while their systems are read. None for a scene
/// built by hand.
std::vector<const Object*> systemsOfSave(zelkSDK::Assembly& assembly,
                                         std::vector<std::shared_ptr<const Object>>& held) {
  std::vector<const Object*> systems;
  for (const auto& mapped : mappedAssembliesOf(assembly))
    if (mapped.model) {
      held.push_back(mapped.model);
      systems.push_back(mapped.model.get());
    }
  if (!systems.empty()) return systems;
  for (zelkSDK::Assembly* holder = assembly.getParent(); holder; holder = holder->getParent()) {
    MappedAssembly load = mappedModelAt(*holder);
    if (!load.model) continue;
    const std::string& name = assembly.getName().str();
    std::vector<const Object*> below = {load.model.get()};
    std::unordered_set<const Object*> seen;
    Object::ObjectList members;
    while (!below.empty()) {
      const Object* system = below.back();
      below.pop_back();
      if (!seen.insert(system).second) continue;
      if (system != load.model.get() && system->getName() == name) {
        held.push_back(load.model);
        return {system};
      }
      members.clear();
      system->extractObjectFieldsTo(members);
      for (const auto& member : members)
        if (member && isA<tavrin::Physics3D::System>(member)) below.push_back(member.get());
    }
    return {};
  }
  return {};
}

/// The terrains and shovels of the tree, each once; `carried` when a body
/// carries a terrain's geometry (which the save writes as a box on it).
void gatherTerrains(const zelkSDK::Assembly& assembly, std::vector<std::string>& terrains,
                    std::vector<std::string>& shovels, std::unordered_set<const zelkTerrain::Shovel*>& seen,
                    bool& carried) {
  for (const auto& terrain : assembly.getTerrains()) {
    if (!terrain) continue;
    terrains.push_back(terrain->getName().str());
    if (terrain->getGeometry() && terrain->getGeometry()->getRigidBody()) carried = true;
    // A shovel digs into every terrain of its load: it is named once.
    for (const auto& shovel : terrain->getShovels()) {
      if (!shovel || !seen.insert(shovel.get()).second) continue;
      const zelk::RigidBody* body = shovel->getRigidBody();
      shovels.push_back(body ? body->getName().str() : std::string("a body outside the scene"));
    }
  }
  for (const auto& sub : assembly.getAssemblies())
    if (sub) gatherTerrains(*sub, terrains, shovels, seen, carried);
}

}  // namespace

void warnOfTerrainsLeftOut(const zelkSDK::Assembly& assembly, const std::string& saved) {
  std::vector<std::string> terrains, shovels;
  std::unordered_set<const zelkTerrain::Shovel*> seen;
  bool carried = false;
  gatherTerrains(assembly, terrains, shovels, seen, carried);
  if (terrains.empty() && shovels.empty()) return;
  std::string what;
  if (!terrains.empty()) what = (terrains.size() == 1 ? "the terrain " : "the terrains ") + listed(terrains);
  if (!shovels.empty())
    what += std::string(what.empty() ? "" : " and ") + (shovels.size() == 1 ? "the shovel of " : "the shovels of ") +
            listed(shovels);
  SPDLOG_WARN("The save of {} leaves out {}, as a save writes no terrain and no shovel; a load of the save has none{}",
              saved, what, carried ? ", and the body that carried a terrain holds a plain box in its place" : "");
}

void warnOfVisualsLeftOut(zelkSDK::Assembly& assembly, const std::string& saved,
                          const std::vector<std::string>& renderData) {
  // The visuals of the bodies of the models the assembly was mapped from:
  // only the systems and their bodies are walked.
  std::vector<std::shared_ptr<const Object>> held;
  std::vector<std::string> visuals;
  std::unordered_set<const Object*> seen;
  Object::ObjectList members;
  forEachMemberOfSystems(systemsOfSave(assembly, held), [&](const Object& member) {
    if (!isA<tavrin::Physics3D::Bodies::RigidBody>(&member)) return;
    members.clear();
    member.extractObjectFieldsTo(members);
    for (const auto& visual : members)
      if (visual && isA<tavrin::Visuals::Geometries::Geometry>(visual) && seen.insert(visual.get()).second)
        visuals.push_back(visual->getName());
  });
  if (visuals.empty() && renderData.empty()) return;
  std::string what;
  if (!visuals.empty())
    what = (visuals.size() == 1 ? "the visual " : "the visuals ") + listed(visuals) +
           " of the model it was mapped from";
  if (!renderData.empty())
    what += std::string(what.empty() ? "" : " and ") + "the render data of " +
            (renderData.size() == 1 ? "the geometry " : "the geometries ") + listed(renderData);
  SPDLOG_WARN("The save of {} leaves out {}, as a save writes the engine scene, which holds no visual (nor the shapes "
              "a viewer adds to show one); a load of the save shows its contact geometries",
              saved, what);
}

void warnOfSignalsLeftOut(zelkSDK::Assembly& assembly, const std::string& saved) {
  std::vector<std::shared_ptr<const Object>> held;
  std::size_t robotInputs = 0, robotOutputs = 0, ofSystems = 0;
  forEachMemberOfSystems(systemsOfSave(assembly, held), [&](const Object& member) {
    if (isA<tavrin::Robotics::Signals::RobotInput>(&member)) ++robotInputs;
    else if (isA<tavrin::Robotics::Signals::RobotOutput>(&member)) ++robotOutputs;
    else if ((isA<tavrin::Physics::Signals::Input>(&member) || isA<tavrin::Physics::Signals::Output>(&member)) &&
             isA<tavrin::Physics3D::System>(member.getOwner()))
      ++ofSystems;
  });
  std::vector<std::string> parts;
  if (robotInputs) parts.push_back(counted(robotInputs, "robot input", "robot inputs"));
  if (robotOutputs) parts.push_back(counted(robotOutputs, "robot output", "robot outputs"));
  if (ofSystems) parts.push_back(counted(ofSystems, "further signal of its systems", "further signals of its systems"));
  if (parts.empty()) return;
  SPDLOG_WARN("The save of {} leaves out the signals of the model it was mapped from, as a save keeps the engine "
              "scene alone: {}; a load of the save has {}only the inputs and outputs that its bodies and joints "
              "declare",
              saved, listed(parts), robotInputs || robotOutputs ? "no robot for a remote controller and " : "");
}

void warnOfJointsLeftOut(const std::vector<std::string>& names, const std::string& saved) {
  if (names.empty()) return;
  SPDLOG_WARN("The save of {} leaves out {} of a kind no model writes: {}; a load of the save has no such joint",
              saved, counted(names.size(), "engine joint", "engine joints"), listed(names));
}

void warnOfLineMotorsLeftOut(const std::vector<std::string>& names, const std::string& saved) {
  if (names.empty()) return;
  SPDLOG_WARN("The save of {} leaves out {}: {}, with the power line, as a save writes no power line; a load of the "
              "save has no such motor",
              saved, counted(names.size(), "motor of the power line", "motors of the power line"), listed(names));
}

void warnOfOrientationsLeftOut(const std::vector<std::string>& frictions, const std::string& saved) {
  if (frictions.empty()) return;
  const bool one = frictions.size() == 1;
  SPDLOG_WARN("The save of {} leaves out the orientation{} of the friction{} of the contact model{} {}, as what "
              "orients {} is not in the save; a load of the save has {} unoriented",
              saved, one ? "" : "s", one ? "" : "s", one ? "" : "s", listed(frictions), one ? "it" : "them",
              one ? "that friction" : "those frictions");
}

}  // namespace zelktavrin::detail
