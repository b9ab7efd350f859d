// The material manager: merging the materials and surface contact models of
// several scenes, and the equality rules it merges by.
#include <zelktavrin/TavrinMaterialManager.h>

#include <algorithm>
#include <functional>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include <tavrin/AddressSet.h>
#include <tavrin/Annotation.h>
#include <tavrin/Any.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Charges/LinearElasticMaterial.h>
#include <tavrin/Physics/Charges/Material.h>
#include <tavrin/Physics/Interactions/Adhesion/DefaultAdhesion.h>
#include <tavrin/Physics/Interactions/Clearance/DefaultClearance.h>
#include <tavrin/Physics/Interactions/Dissipation/DefaultDissipation.h>
#include <tavrin/Physics/Interactions/Dissipation/DefaultFriction.h>
#include <tavrin/Physics/Interactions/Flexibility/DefaultFlexibility.h>
#include <tavrin/Physics/Interactions/SurfaceContact/Model.h>
#include <tavrin/Physics3D/Charges/ContactGeometry.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/Terrain/Terrain.h>
#include <tavrin/Terrain/TerrainMaterial.h>
#include <zelk/Material.h>
#include <zelkSDK/Simulation.h>

namespace zelktavrin {

namespace {

using tavrin::Core::as;
using tavrin::Core::isA;
using tavrin::Physics::Interactions::SurfaceContact::Model;
using MaterialPtr = TavrinMaterialManager::MaterialPtr;
using ModelPtr = TavrinMaterialManager::ModelPtr;

/// An unordered pair: (a, b) equals (b, a) and hashes alike.
template <typename T>
struct SymmetricPair {
  T first;
  T second;
  bool operator==(const SymmetricPair& other) const {
    return (first == other.first && second == other.second) || (first == other.second && second == other.first);
  }
};

template <typename T>
SymmetricPair<T> make_symmetric_pair(T a, T b) {
  return {std::move(a), std::move(b)};
}

struct SymmetricPairHash {
  std::size_t operator()(const SymmetricPair<std::string>& pair) const {
    return std::hash<std::string>()(pair.first) ^ std::hash<std::string>()(pair.second);
  }
};

SymmetricPair<std::string> pairKey(const Model& model) {
  return make_symmetric_pair(model.material_1()->unique_name(), model.material_2()->unique_name());
}

/// The canonical model of each pair key, in the order the keys were met.
struct CanonicalModels {
  std::unordered_map<SymmetricPair<std::string>, ModelPtr, SymmetricPairHash> byPair;
  std::vector<ModelPtr> order;
};

/// Calls `visit` with every object reachable from `root` through
/// object-valued members, each once, depth first in member order (the root
/// itself is not visited). No list of the whole tree is made: a scene holds
/// tens of thousands of objects; `expected` sizes the record of those seen.
template <typename Visit>
void forEachObjectInTreeOrder(const tavrin::Core::Object& root, std::size_t expected, Visit visit) {
  tavrin::Core::AddressSet seen;
  if (expected != 0) seen.reserve(expected + 1);
  seen.insert(&root);
  tavrin::Core::Object::ObjectList pending;
  root.extractObjectFieldsTo(pending);
  std::reverse(pending.begin(), pending.end());
  tavrin::Core::Object::ObjectList fields;
  while (!pending.empty()) {
    auto object = std::move(pending.back());
    pending.pop_back();
    if (!object || !seen.insert(object.get())) continue;
    fields.clear();
    object->extractObjectFieldsTo(fields);
    pending.insert(pending.end(), std::make_move_iterator(fields.rbegin()), std::make_move_iterator(fields.rend()));
    visit(std::move(object));
  }
}

/// Property models compare by class and plain members; a missing one equals
/// only a missing one.
template <typename T>
bool compareOptional(const TavrinMaterialManager& manager, const std::shared_ptr<T>& a, const std::shared_ptr<T>& b,
                     bool (TavrinMaterialManager::*compare)(const T&, const T&) const) {
  if (!a || !b) return !a && !b;
  return (manager.*compare)(*a, *b);
}

/// Whether the engine material made for `b` is what `a` would make: its
/// density and Young's modulus are read from the model (the mapping of
/// materials), and the merge's rule reads only the first.
bool sameEngineValues(const tavrin::Physics::Charges::Material& a, const tavrin::Physics::Charges::Material& b) {
  using tavrin::Physics::Charges::LinearElasticMaterial;
  const auto* elasticA = tavrin::Core::as<LinearElasticMaterial>(&a);
  const auto* elasticB = tavrin::Core::as<LinearElasticMaterial>(&b);
  if (!elasticA || !elasticB) return !elasticA && !elasticB;
  return elasticA->youngs_modulus() == elasticB->youngs_modulus();
}

/// Sets an object member when it does not hold `value` already.
template <typename Current>
void repoint(tavrin::Core::Object& holder, const char* member, const Current& current, const MaterialPtr& value) {
  if (current != value) holder.setDynamic(member, tavrin::Core::Any(value));
}

}  // namespace

/// The geometries and terrains listed by earlier scenes, and how many of
/// each list the table holds.
struct TavrinMaterialManager::Listed {
  tavrin::Core::AddressSet objects;
  std::size_t geometries = 0;
  std::size_t terrains = 0;
};

/// The engine materials made for the materials of the scenes, one table per
/// simulation (a simulation gone takes its table with it at the next record),
/// each unique name with the materials of that name that differ, in the order
/// first mapped.
struct TavrinMaterialManager::EngineMaterials {
  struct Made {
    MaterialPtr material;
    zelk::observer_ptr<zelk::Material> engine;
  };
  struct OfSimulation {
    zelk::observer_ptr<const zelkSDK::Simulation> simulation;
    std::unordered_map<std::string, std::vector<Made>> byName;
  };
  std::vector<OfSimulation> simulations;

  OfSimulation* of(const zelkSDK::Simulation& simulation) {
    auto found = std::find_if(simulations.begin(), simulations.end(),
                              [&](const auto& entry) { return entry.simulation.get() == &simulation; });
    return found == simulations.end() ? nullptr : &*found;
  }
  /// What was made in the simulation for materials of that name; null for nothing.
  std::vector<Made>* ofName(const zelkSDK::Simulation& simulation, const std::string& name) {
    auto* tables = of(simulation);
    if (!tables) return nullptr;
    auto found = tables->byName.find(name);
    return found == tables->byName.end() ? nullptr : &found->second;
  }
};

TavrinMaterialManager::TavrinMaterialManager() = default;
TavrinMaterialManager::~TavrinMaterialManager() = default;

bool TavrinMaterialManager::registerAndMergeScene(const tavrin::Physics3D::System& system) {
  MaterialSet newMaterials;
  std::vector<ModelPtr> newModels;
  // The walk meets each object once; only an earlier scene (this one handed
  // in again, or one that shares objects with it) may have listed it.
  const bool listedBefore = !contactGeometries.empty() || !terrains.empty();
  if (listedBefore) {
    if (!listed) listed = std::make_unique<Listed>();
    for (; listed->geometries < contactGeometries.size(); ++listed->geometries)
      listed->objects.insert(contactGeometries[listed->geometries].get());
    for (; listed->terrains < terrains.size(); ++listed->terrains) listed->objects.insert(terrains[listed->terrains].get());
  }
  auto unlisted = [&](const tavrin::Core::Object* object) { return !listedBefore || !listed->objects.contains(object); };
  forEachObjectInTreeOrder(system, expectedObjects, [&](std::shared_ptr<tavrin::Core::Object> object) {
    // One read of the object's class answers all three tests.
    const tavrin::Core::ClassRecord& record = object->classRecord();
    if (record.derivesFromClass(tavrin::Physics3D::Charges::ContactGeometry::kClassRecord)) {
      auto geometry = std::static_pointer_cast<tavrin::Physics3D::Charges::ContactGeometry>(std::move(object));
      auto material = geometry->material();
      if (material && !material->is_default_material()) newMaterials.insert(material);
      if (unlisted(geometry.get())) contactGeometries.push_back(std::move(geometry));
    } else if (record.derivesFromClass(tavrin::Terrain::Terrain::kClassRecord)) {
      auto terrain = std::static_pointer_cast<tavrin::Terrain::Terrain>(std::move(object));
      auto material = terrain->material();
      if (material && !material->is_default_terrain_material()) newMaterials.insert(material);
      if (unlisted(terrain.get())) terrains.push_back(std::move(terrain));
    } else if (record.derivesFromClass(Model::kClassRecord)) {
      newModels.push_back(std::static_pointer_cast<Model>(std::move(object)));
    }
  });
  return mergeMaterials(newMaterials, newModels);
}

bool TavrinMaterialManager::mergeMaterials(MaterialSet& newMaterials, std::vector<ModelPtr>& newModels) {
  // A contact model without both materials has no pair key: it stays as it is.
  std::vector<ModelPtr> completeModels;
  completeModels.reserve(newModels.size());
  for (const auto& model : newModels) {
    if (!model) continue;
    if (!model->material_1() || !model->material_2()) {
      SPDLOG_WARN("{} of surface contact model {} is not set; the model is not merged",
                  model->material_1() ? "material_2" : "material_1", model->getName());
      continue;
    }
    completeModels.push_back(model);
  }

  std::vector<ModelPtr> allModels = surfaceContactModels;
  allModels.insert(allModels.end(), completeModels.begin(), completeModels.end());

  MaterialsByName newMaterialsByName;
  for (const auto& material : newMaterials)
    if (material) newMaterialsByName.emplace(material->unique_name(), material);

  CanonicalModels canonical;
  MaterialsByName referencedMaterials;
  for (const auto& model : allModels) {
    if (!canonical.byPair.emplace(pairKey(*model), model).second) continue;
    canonical.order.push_back(model);
    referencedMaterials.emplace(model->material_1()->unique_name(), model->material_1());
    referencedMaterials.emplace(model->material_2()->unique_name(), model->material_2());
  }

  // Registered materials before new ones.
  MaterialSet unreferencedMaterials;
  for (const auto& material : registeredMaterials)
    if (!referencedMaterials.contains(material->unique_name())) unreferencedMaterials.insert(material);
  for (const auto& material : newMaterials)
    if (material && !referencedMaterials.contains(material->unique_name())) unreferencedMaterials.insert(material);

  // A model of a pair that an earlier scene registered is switched off even
  // when it disagrees: the registered model stays the pair's one model, as
  // the earlier scenes were mapped with it, and the merge fails.
  auto registered = [&](const ModelPtr& model) {
    return std::find(surfaceContactModels.begin(), surfaceContactModels.end(), model) != surfaceContactModels.end();
  };
  for (const auto& model : allModels) {
    const ModelPtr& kept = canonical.byPair.at(pairKey(*model));
    if (kept == model) continue;
    bool agrees = compareSurfaceContactModels(*model, *kept);
    if (!agrees)
      SPDLOG_ERROR("Mismatch in surface contact models between unique_names {} and {}, unable to merge: {} and {}",
                   model->material_1()->unique_name(), model->material_2()->unique_name(), model->getName(),
                   kept->getName());
    agrees = agrees && compareSurfaceContactModelsMaterials(*model, *kept);
    if (agrees || registered(kept)) model->setDynamic("enabled", tavrin::Core::Any(false));
    if (!agrees) return false;
  }

  if (!checkForMissingSurfaceContactModels(completeModels, newMaterialsByName)) return false;

  for (const auto& material : unreferencedMaterials) {
    auto [entry, added] = referencedMaterials.emplace(material->unique_name(), material);
    if (added || compareMaterials(material, entry->second)) continue;
    SPDLOG_ERROR("Materials with same unique name {} did not match {} {}", material->unique_name(),
                 material->getName(), entry->second->getName());
    return false;
  }

  auto canonicalOf = [&](const MaterialPtr& material) -> MaterialPtr {
    if (!material) return nullptr;
    auto found = referencedMaterials.find(material->unique_name());
    return found == referencedMaterials.end() ? nullptr : found->second;
  };
  for (const auto& model : canonical.order) {
    if (auto entry = canonicalOf(model->material_1())) repoint(*model, "material_1", model->material_1(), entry);
    if (auto entry = canonicalOf(model->material_2())) repoint(*model, "material_2", model->material_2(), entry);
  }
  for (const auto& geometry : contactGeometries) {
    auto material = geometry->material();
    if (!material || material->is_default_material()) continue;
    if (auto entry = canonicalOf(material)) repoint(*geometry, "material", material, entry);
  }
  for (const auto& terrain : terrains) {
    auto material = terrain->material();
    if (!material || material->is_default_terrain_material()) continue;
    auto entry = canonicalOf(material);
    if (!entry || entry == material) continue;
    // A terrain's member holds only terrain materials: setting another kind
    // would leave it empty.
    if (!tavrin::Core::as<tavrin::Terrain::TerrainMaterial>(entry)) {
      SPDLOG_WARN("The canonical material {} of unique name {} is not a terrain material; terrain {} keeps {}",
                  entry->getName(), material->unique_name(), terrain->getName(), material->getName());
      continue;
    }
    terrain->setDynamic("material", tavrin::Core::Any(entry));
  }

  for (const auto& material : newMaterials) {
    if (!material || canonicalOf(material) != material) continue;
    if (materialsByUniqueName.emplace(material->unique_name(), material).second) registeredMaterials.push_back(material);
  }
  std::unordered_set<const Model*> held;
  for (const auto& model : surfaceContactModels) held.insert(model.get());
  for (const auto& model : canonical.order)
    if (held.insert(model.get()).second) surfaceContactModels.push_back(model);
  return true;
}

zelk::ref_ptr<zelk::Material> TavrinMaterialManager::findEngineMaterial(const zelkSDK::Simulation& simulation,
                                                                        const MaterialPtr& material) const {
  if (!material) return nullptr;
  if (auto* made = engineMaterials ? engineMaterials->ofName(simulation, material->unique_name()) : nullptr)
    for (const auto& [model, engine] : *made)
      if (engine && (model == material || (compareMaterials(material, model) && sameEngineValues(*material, *model))))
        return engine.lock();
  return nullptr;
}

void TavrinMaterialManager::recordEngineMaterial(const zelkSDK::Simulation& simulation, const MaterialPtr& material,
                                                 zelk::Material& engine) {
  if (!material || findEngineMaterial(simulation, material)) return;
  if (!engineMaterials) engineMaterials = std::make_unique<EngineMaterials>();
  auto* tables = engineMaterials->of(simulation);
  if (!tables) {
    std::erase_if(engineMaterials->simulations, [](const auto& entry) { return !entry.simulation; });
    tables = &engineMaterials->simulations.emplace_back();
    tables->simulation = &simulation;
  }
  auto& made = tables->byName[material->unique_name()];
  // An engine material gone leaves room for the next one of its kind.
  std::erase_if(made, [](const auto& entry) { return !entry.engine; });
  made.push_back({material, &engine});
}

bool TavrinMaterialManager::checkForMissingSurfaceContactModels(std::vector<ModelPtr>& newModels,
                                                                MaterialsByName& newMaterialsByName) {
  auto hasKey = [](const std::vector<ModelPtr>& models, const SymmetricPair<std::string>& key) {
    for (const auto& model : models)
      if (model && model->material_1() && model->material_2() && pairKey(*model) == key) return true;
    return false;
  };
  for (const auto& model : newModels) {
    if (!model || !model->material_1() || !model->material_2()) continue;
    const std::string first = model->material_1()->unique_name();
    const std::string second = model->material_2()->unique_name();
    if (!materialsByUniqueName.contains(first) || !materialsByUniqueName.contains(second)) continue;
    if (hasKey(surfaceContactModels, pairKey(*model))) continue;
    SPDLOG_ERROR("Missing surface contact model between {} and {}", first, second);
    return false;
  }
  for (const auto& model : surfaceContactModels) {
    const std::string first = model->material_1()->unique_name();
    const std::string second = model->material_2()->unique_name();
    if (!newMaterialsByName.contains(first) || !newMaterialsByName.contains(second)) continue;
    if (hasKey(newModels, pairKey(*model))) continue;
    SPDLOG_ERROR("Unexpected new surface contact model between {} and {}", first, second);
    return false;
  }
  return true;
}

// --- Comparison rules --------------------------------------------------------

bool TavrinMaterialManager::compareMaterials(const MaterialPtr& a, const MaterialPtr& b) const {
  if (!a || !b) return !a && !b;
  if (!(a->density() == b->density())) return false;
  const bool aTerrain = isA<tavrin::Terrain::TerrainMaterial>(a);
  const bool bTerrain = isA<tavrin::Terrain::TerrainMaterial>(b);
  if (aTerrain != bTerrain) return false;
  if (!aTerrain) return true;
  return getFirstAnnotationOrEmpty(a, "zelk_terrain_material") == getFirstAnnotationOrEmpty(b, "zelk_terrain_material");
}

bool TavrinMaterialManager::compareSurfaceContactModels(const Model& a, const Model& b) const {
  if (!(a.tangential_restitution() == b.tangential_restitution())) return false;
  if (!(a.normal_restitution() == b.normal_restitution())) return false;
  return compareOptional(*this, a.friction(), b.friction(), &TavrinMaterialManager::compareFriction) &&
         compareOptional(*this, a.adhesion(), b.adhesion(), &TavrinMaterialManager::compareAdhesion) &&
         compareOptional(*this, a.normal_flexibility(), b.normal_flexibility(),
                         &TavrinMaterialManager::compareNormalFlexibility) &&
         compareOptional(*this, a.dissipation(), b.dissipation(), &TavrinMaterialManager::compareDissipation) &&
         compareOptional(*this, a.clearance(), b.clearance(), &TavrinMaterialManager::compareClearance);
}

bool TavrinMaterialManager::compareSurfaceContactModelsMaterials(const Model& a, const Model& b) const {
  const MaterialPtr pairings[4][2] = {{a.material_1(), b.material_1()},
                                      {a.material_1(), b.material_2()},
                                      {a.material_2(), b.material_1()},
                                      {a.material_2(), b.material_2()}};
  for (const auto& [x, y] : pairings) {
    if (!x || !y || x->unique_name() != y->unique_name()) continue;
    if (compareMaterials(x, y)) continue;
    SPDLOG_ERROR("Mismatch in material {}: {} != {}, unable to merge: {} and {}", x->unique_name(), x->getName(),
                 y->getName(), a.getName(), b.getName());
    return false;
  }
  return true;
}

bool TavrinMaterialManager::compareFriction(const tavrin::Physics::Interactions::Dissipation::DefaultFriction& a,
                                            const tavrin::Physics::Interactions::Dissipation::DefaultFriction& b) const {
  return resolveFrictionSolveType(a) == resolveFrictionSolveType(b) &&
         resolveApproximateConeFriction(a) == resolveApproximateConeFriction(b) &&
         tavrin::Core::Object::compareByTypeAndPrimitiveAttributes(a, b);
}

bool TavrinMaterialManager::compareAdhesion(const tavrin::Physics::Interactions::Adhesion::DefaultAdhesion& a,
                                            const tavrin::Physics::Interactions::Adhesion::DefaultAdhesion& b) const {
  return tavrin::Core::Object::compareByTypeAndPrimitiveAttributes(a, b);
}

bool TavrinMaterialManager::compareNormalFlexibility(
    const tavrin::Physics::Interactions::Flexibility::DefaultFlexibility& a,
    const tavrin::Physics::Interactions::Flexibility::DefaultFlexibility& b) const {
  return tavrin::Core::Object::compareByTypeAndPrimitiveAttributes(a, b);
}

bool TavrinMaterialManager::compareDissipation(const tavrin::Physics::Interactions::Dissipation::DefaultDissipation& a,
                                               const tavrin::Physics::Interactions::Dissipation::DefaultDissipation& b) const {
  return tavrin::Core::Object::compareByTypeAndPrimitiveAttributes(a, b);
}

bool TavrinMaterialManager::compareClearance(const tavrin::Physics::Interactions::Clearance::DefaultClearance& a,
                                             const tavrin::Physics::Interactions::Clearance::DefaultClearance& b) const {
  return tavrin::Core::Object::compareByTypeAndPrimitiveAttributes(a, b);
}

std::string TavrinMaterialManager::resolveFrictionSolveType(
    const tavrin::Physics::Interactions::Dissipation::DefaultFriction& friction) const {
  for (const auto& annotation : friction.findAnnotations("zelk_friction_solve_type")) {
    if (!annotation) continue;
    for (const char* word : {"SPLIT", "DIRECT", "DIRECT_AND_ITERATIVE", "ITERATIVE"})
      if (annotation->isString(word)) return word;
  }
  return "DIRECT";
}

bool TavrinMaterialManager::resolveApproximateConeFriction(
    const tavrin::Physics::Interactions::Dissipation::DefaultFriction& friction) const {
  for (const auto& annotation : friction.findAnnotations("zelk_approximate_cone_friction")) {
    if (!annotation) continue;
    if (annotation->isTrue()) return true;
    if (annotation->isFalse()) return false;
  }
  return false;
}

std::string TavrinMaterialManager::getFirstAnnotationOrEmpty(const std::shared_ptr<tavrin::Core::Object>& object,
                                                             const std::string& key) const {
  if (!object) return {};
  auto annotations = object->findAnnotations(key);
  if (annotations.empty() || !annotations.front() || !annotations.front()->isString()) return {};
  return annotations.front()->asString();
}

}  // namespace zelktavrin
