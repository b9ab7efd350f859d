// What a save leaves out of the scene besides signals: terrains and the
// shovels that dig into them, and visuals. Each is said once per save, by
// name, as the save says which signals it leaves out.

#include <spdlog/spdlog.h>
#include <tavrin/Object.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/Visuals/Geometries/Geometry.h>
#include <zelkTerrain/Terrain.h>
#include <zelktavrin/MappedModels.h>
#include <zelktavrin/detail/LeftOut.h>

#include <unordered_set>

namespace zelktavrin::detail {

namespace {

/// "a, b and c".
std::string listed(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return list;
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
  using tavrin::Core::isA;
  using tavrin::Core::Object;
  // The visuals of the bodies of the models the assembly was mapped from:
  // only the systems and their bodies are walked.
  std::vector<const Object*> systems;
  for (const auto& mapped : mappedAssembliesOf(assembly))
    if (mapped.model) systems.push_back(mapped.model.get());
  std::vector<std::string> visuals;
  std::unordered_set<const Object*> seen;
  Object::ObjectList members, held;
  while (!systems.empty()) {
    const Object* system = systems.back();
    systems.pop_back();
    if (!seen.insert(system).second) continue;
    members.clear();
    system->extractObjectFieldsTo(members);
    for (const auto& member : members) {
      if (!member || seen.contains(member.get())) continue;
      if (isA<tavrin::Physics3D::System>(member)) {
        systems.push_back(member.get());
      } else if (isA<tavrin::Physics3D::Bodies::RigidBody>(member) && seen.insert(member.get()).second) {
        held.clear();
        member->extractObjectFieldsTo(held);
        for (const auto& visual : held)
          if (visual && isA<tavrin::Visuals::Geometries::Geometry>(visual) && seen.insert(visual.get()).second)
            visuals.push_back(visual->getName());
      }
    }
  }
  if (visuals.empty() && renderData.empty()) return;
  std::string what;
  if (!visuals.empty())
    what = (visuals.size() == 1 ? "the visual " : "the visuals ") + listed(visuals) + " of the model it was mapped from";
  if (!renderData.empty())
    what += std::string(what.empty() ? "" : " and ") + "the render data of " +
            (renderData.size() == 1 ? "the geometry " : "the geometries ") + listed(renderData);
  SPDLOG_WARN("The save of {} leaves out {}, as a save writes the engine scene, which holds no visual (the shapes a "
              "viewer adds for one are written as contact geometries without collisions); a load of the save shows "
              "its contact geometries",
              saved, what);
}

}  // namespace zelktavrin::detail
