// Terrains and the shovels that dig into them. A terrain becomes an engine
// terrain carried by a kinematic body, both in an assembly of their own named
// after the terrain with "_RigidBody" appended (pass 2); a shovel becomes
// one engine shovel on the engine body of its model body, added to every
// terrain of the mapping (pass 4, once every terrain exists).
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include <spdlog/spdlog.h>

#include <tavrin/Annotation.h>
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Object.h>
#include <tavrin/Physics3D/Bodies/Kinematics.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/Terrain/Shovel.h>
#include <tavrin/Terrain/Terrain.h>
#include <tavrin/Terrain/TerrainMaterial.h>

namespace zelktavrin {

namespace {

/// The engine library material a terrain material names: one string
/// "zelk_terrain_material", else its unique name.
std::string libraryMaterialName(const tavrin::Terrain::TerrainMaterial& material) {
  auto annotations = material.findAnnotations("zelk_terrain_material");
  if (annotations.size() == 1 && annotations.front() && annotations.front()->isString())
    return annotations.front()->asString();
  return material.unique_name();
}

}  // namespace

zelk::ref_ptr<zelkSDK::Assembly> TavrinToZelkMapper::mapTerrain(
    const std::shared_ptr<tavrin::Terrain::Terrain>& terrain) {
  const std::string& name = terrain->getName();
  const std::int64_t countX = terrain->num_elements_x();
  const std::int64_t countY = terrain->num_elements_y();
  if (countX < 1 || countY < 1) {
    SPDLOG_ERROR("Terrain {} has {} by {} grid elements; a terrain needs at least one each way and is not mapped", name,
                 countX, countY);
    return nullptr;
  }
  // The bundle's defaults stand in for a size or depth the engine cannot take.
  const double elementSize = engineReal(terrain->element_size(), *terrain, "element_size").value_or(0.1);
  const double maxDepth = engineReal(terrain->max_depth(), *terrain, "max_depth").value_or(2.0);
  zelk::ref_ptr<zelkTerrain::Terrain> engine = new zelkTerrain::Terrain(
      static_cast<std::size_t>(countX), static_cast<std::size_t>(countY), elementSize, maxDepth);
  engine->setName(mapName(name));
  if (!getZelkTerrainFor(terrain)) terrainMap.emplace_back(terrain, engine);

  auto material = terrain->material();
  if (!material) {
    SPDLOG_WARN("material of {} is not set; the terrain keeps the engine's default terrain material", name);
  } else if (!material->is_default_terrain_material()) {
    if (auto engineMaterial = lookupMaterial(material)) {
      if (!engine->loadLibraryMaterial(libraryMaterialName(*material)))
        report(tavrin::zelkerror::MissingTerrainMaterialConfiguration, positionOf(*terrain), material->getName());
      engine->setMaterial(engineMaterial.get(), 0);
      if (auto density = engineReal(material->density(), *material, "density"))
        engine->getTerrainMaterialController()->getDefaultTerrainMaterial()->getBulkProperties()->setDensity(*density);
    }
  }

  zelk::ref_ptr<zelk::RigidBody> body = new zelk::RigidBody(zelk::Name());
  body->setName(mapName(name + "_RigidBody"));
  body->add(engine->getGeometry(), false);
  auto kinematics = terrain->kinematics();
  if (auto transform = kinematics ? kinematics->local_transform() : nullptr)
    mapLocalTransform(*body->getFrame(), *transform);
  else
    SPDLOG_WARN("kinematics.local_transform of {} is not set; the terrain lies at the origin", name);
  body->setMotionControl(zelk::RigidBody::KINEMATICS);

  zelk::ref_ptr<zelkSDK::Assembly> assembly = new zelkSDK::Assembly();
  assembly->setName(mapName(name + "_RigidBody"));
  assembly->add(engine.get());
  assembly->add(body.get());
  return assembly;
}

void TavrinToZelkMapper::mapShovel(const tavrin::Terrain::Shovel& shovel) {
  auto line = [&](const std::shared_ptr<tavrin::Math::Line>& model, const char* member) {
    if (!model) SPDLOG_WARN("{} of {} is not set; a line through the origin is used", member, shovel.getName());
    return mapLine(model);
  };
  const zelk::Line topEdge = line(shovel.top_edge(), "top_edge");
  const zelk::Line cuttingEdge = line(shovel.cutting_edge(), "cutting_edge");
  bool ok = false;
  const zelk::Vec3 direction = vec3Member(shovel.cutting_direction(), shovel, "cutting_direction", ok);

  zelk::ref_ptr<zelk::RigidBody> body = lookupZelkRigidBody(shovel.body());
  if (!body) {
    SPDLOG_ERROR("Internal error: Shovel body not found - shovel can't be added to terrain.");
    return;
  }
  zelk::ref_ptr<zelkTerrain::Shovel> engine =
      new zelkTerrain::Shovel(body.get(), topEdge, cuttingEdge, direction, nullptr);
  if (terrainMap.empty()) SPDLOG_WARN("No terrains found to add shovel to!");
  for (const auto& [model, terrain] : terrainMap) terrain->add(engine.get());
}

zelk::ref_ptr<zelkTerrain::Terrain> TavrinToZelkMapper::getZelkTerrainFor(
    const std::shared_ptr<tavrin::Terrain::Terrain>& terrain) const {
  const tavrin::Core::Object* key = terrain.get();
  for (const auto& [model, engine] : terrainMap)
    if (model.get() == key) return engine;
  return nullptr;
}

// --- The walk's steps ---------------------------------------------------------------

void TavrinToZelkMapper::mapTerrainMaterialsPass1(const tavrin::Physics3D::System& system) {
  // The engine's default terrain material needs no engine material: the
  // terrain keeps the engine's own settings for it.
  for (const auto& terrain : members.values<tavrin::Terrain::Terrain>(system))
    if (auto material = terrain->material(); material && !material->is_default_terrain_material())
      findAndMapMaterial(material);
}

void TavrinToZelkMapper::mapTerrainsPass2(const tavrin::Physics3D::System& system,
                                          const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  for (const auto& terrain : members.values<tavrin::Terrain::Terrain>(system)) {
    // A terrain that a parent also lists is one terrain.
    if (getZelkTerrainFor(terrain)) continue;
    if (auto terrainAssembly = mapTerrain(terrain)) assembly->add(terrainAssembly.get());
  }
}

void TavrinToZelkMapper::mapShovelsPass4(const tavrin::Physics3D::System& system) {
  for (const auto& shovel : members.values<tavrin::Terrain::Shovel>(system))
    if (mappedControllerInteractions.insert(shovel.get()).second) mapShovel(*shovel);
}

}  // namespace zelktavrin
