// The material manager: merging the materials and surface contact models of
// several scenes, and the equality rules it merges by.
#include <zelktavrin/TavrinMaterialManager.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>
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

/// Whether `a` takes the engine material made for `b`, a material of the
/// same unique name, in a simulation.
bool sharesEngineMaterial(const TavrinMaterialManager& manager, const MaterialPtr& a, const MaterialPtr& b) {
  return a == b || (manager.compareMaterials(a, b) && sameEngineValues(*a, *b));
}

}  // namespace

/// The engine materials made in one simulation, by unique name, each with
/// the material it was made for, in the order first made. Not in the
/// anonymous namespace: a room of the manager holds one.
struct MadeEngineMaterial {
  TavrinMaterialManager::MaterialPtr material;
  zelk::observer_ptr<zelk::Material> engine;
};
using EngineMaterials = std::unordered_map<std::string, std::vector<MadeEngineMaterial>>;

namespace {

zelk::Material* madeFor(const TavrinMaterialManager& manager, const EngineMaterials& engines,
                        const MaterialPtr& material) {
  auto found = engines.find(material->unique_name());
  if (found != engines.end())
    for (const auto& made : found->second)
      if (auto* engine = made.engine.get(); engine && sharesEngineMaterial(manager, material, made.material))
        return engine;
  return nullptr;
}

/// What a material meets the engine as: the engine material made for it,
/// or, before one is made, the first material met that will share it.
class EngineIdentities {
 public:
  EngineIdentities(const TavrinMaterialManager& manager, const EngineMaterials& engines)
      : manager(manager), engines(engines) {}

  const void* of(const MaterialPtr& material) {
    if (const auto* engine = madeFor(manager, engines, material)) return engine;
    auto& met = unmade[material->unique_name()];
    for (const auto& other : met)
      if (sharesEngineMaterial(manager, material, other)) return other.get();
    met.push_back(material);
    return material.get();
  }

  /// The engine materials a contact model binds, in either order.
  std::pair<const void*, const void*> pairOf(const Model& model) {
    const void* first = of(model.material_1());
    const void* second = of(model.material_2());
    return std::less<const void*>()(second, first) ? std::pair(second, first) : std::pair(first, second);
  }

 private:
  const TavrinMaterialManager& manager;
  const EngineMaterials& engines;
  std::unordered_map<std::string, std::vector<MaterialPtr>> unmade;
};

struct EnginePairHash {
  std::size_t operator()(const std::pair<const void*, const void*>& pair) const {
    return std::hash<const void*>()(pair.first) * 31 + std::hash<const void*>()(pair.second);
  }
};
using ModelsByEnginePair = std::unordered_map<std::pair<const void*, const void*>, ModelPtr, EnginePairHash>;

/// Whether the new models and the registered ones agree on which pairs of
/// registered names have a contact model; false after a logged conflict.
bool agreeOnContactModels(const TavrinMaterialManager::MaterialsByName& registered,
                          const std::vector<ModelPtr>& registeredModels, const std::vector<ModelPtr>& newModels,
                          const TavrinMaterialManager::MaterialsByName& newMaterialsByName) {
  // The first of `models` whose two unique names `names` both hold and whose
  // pair no model of `others` has.
  auto unpaired = [](const std::vector<ModelPtr>& models, const TavrinMaterialManager::MaterialsByName& names,
                     const std::vector<ModelPtr>& others) -> const Model* {
    for (const auto& model : models) {
      if (!model || !model->material_1() || !model->material_2()) continue;
      if (!names.contains(model->material_1()->unique_name()) || !names.contains(model->material_2()->unique_name()))
        continue;
      const auto key = pairKey(*model);
      if (std::none_of(others.begin(), others.end(), [&](const ModelPtr& other) {
            return other && other->material_1() && other->material_2() && pairKey(*other) == key;
          }))
        return model.get();
    }
    return nullptr;
  };
  if (const Model* model = unpaired(newModels, registered, registeredModels)) {
    SPDLOG_ERROR("Missing surface contact model between {} and {}", model->material_1()->unique_name(),
                 model->material_2()->unique_name());
    return false;
  }
  if (const Model* model = unpaired(registeredModels, newMaterialsByName, newModels)) {
    SPDLOG_ERROR("Unexpected new surface contact model between {} and {}", model->material_1()->unique_name(),
                 model->material_2()->unique_name());
    return false;
  }
  return true;
}

void logModelMismatch(const Model& model, const Model& kept) {
  SPDLOG_ERROR("Mismatch in surface contact models between unique_names {} and {}, unable to merge: {} and {}",
               model.material_1()->unique_name(), model.material_2()->unique_name(), model.getName(),
               kept.getName());
}

void switchOff(Model& model) { model.setDynamic("enabled", tavrin::Core::Any(false)); }

/// Sets an object member when it does not hold `value` already.
template <typename Current>
void repoint(tavrin::Core::Object& holder, const char* member, const Current& current, const MaterialPtr& value) {
  if (current != value) holder.setDynamic(member, tavrin::Core::Any(value));
}

/// Points the canonical models, geometries and terrains at the canonical
/// material of their unique names.
void repointToCanonical(const CanonicalModels& canonical, const TavrinMaterialManager::MaterialsByName& referenced,
                        const std::vector<std::shared_ptr<tavrin::Physics3D::Charges::ContactGeometry>>& geometries,
                        const std::vector<std::shared_ptr<tavrin::Terrain::Terrain>>& terrains) {
  auto canonicalOf = [&](const MaterialPtr& material) -> MaterialPtr {
    if (!material) return nullptr;
    auto found = referenced.find(material->unique_name());
    return found == referenced.end() ? nullptr : found->second;
  };
  for (const auto& model : canonical.order) {
    if (auto entry = canonicalOf(model->material_1())) repoint(*model, "material_1", model->material_1(), entry);
    if (auto entry = canonicalOf(model->material_2())) repoint(*model, "material_2", model->material_2(), entry);
  }
  for (const auto& geometry : geometries) {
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
}

/// What settling the engine pairs of a scene's models found: whether a
/// model disagreed with the earlier one it gives way to, and the models that
/// bind a pair of engine materials first, in the scene's order.
struct Settled {
  bool conflict = false;
  std::vector<ModelPtr> binding;
};

/// Settles the engine materials each model of a scene will bind, as its
/// materials now stand: a model that would bind those a model of an earlier
/// scene binds is switched off, so that no earlier pair changes (one that
/// disagrees with it is said, unless the merge compared the two); where the
/// scene's materials keep engine materials of their own (a failed merge
/// repoints nothing), its own models bind them: the first of each pair, and
/// those that disagree with it, as within one scene.
Settled settleEnginePairs(const TavrinMaterialManager& manager, const EngineMaterials& engines,
                          std::initializer_list<const std::vector<ModelPtr>*> earlierModels,
                          const std::vector<ModelPtr>& models, const CanonicalModels& canonical,
                          const std::unordered_set<const Model*>& disagreeing,
                          const std::unordered_set<const Model*>& mergedAway) {
  EngineIdentities identities(manager, engines);
  ModelsByEnginePair earlier;
  std::unordered_set<const Model*> ofEarlierScenes;
  for (const auto* list : earlierModels)
    for (const auto& model : *list) {
      if (!model->material_1() || !model->material_2()) continue;
      earlier.emplace(identities.pairOf(*model), model);
      ofEarlierScenes.insert(model.get());
    }
  Settled settled;
  ModelsByEnginePair ofScene;
  for (const auto& model : models) {
    if (ofEarlierScenes.contains(model.get()) || mergedAway.contains(model.get())) continue;
    const auto pair = identities.pairOf(*model);
    if (auto found = earlier.find(pair); found != earlier.end()) {
      const ModelPtr& kept = found->second;
      if (kept != canonical.byPair.at(pairKey(*model)) && !disagreeing.contains(model.get()) &&
          !manager.compareSurfaceContactModels(*model, *kept)) {
        logModelMismatch(*model, *kept);
        settled.conflict = true;
      }
      switchOff(*model);
      continue;
    }
    auto [entry, added] = ofScene.emplace(pair, model);
    if (added) settled.binding.push_back(model);
    else if (manager.compareSurfaceContactModels(*model, *entry->second)) switchOff(*model);
  }
  return settled;
}

}  // namespace

struct TavrinMaterialManager::Room {
  /// The geometries and terrains listed by earlier scenes, and how many of
  /// each list the table holds.
  struct Listed {
    tavrin::Core::AddressSet objects;
    std::size_t geometries = 0;
    std::size_t terrains = 0;
  };

  /// The simulation the scenes are mapped into; the room of the scenes
  /// merged without one has none.
  zelk::observer_ptr<const zelkSDK::Simulation> simulation;
  bool ofSimulation = false;
  /// The canonical material of each unique name merged so far, and the
  /// same in the order registered.
  MaterialsByName materialsByUniqueName;
  std::vector<MaterialPtr> registeredMaterials;
  /// The canonical contact models of all merged scenes, earliest first.
  std::vector<ModelPtr> surfaceContactModels;
  /// The models that failed merges left binding engine materials of their
  /// scene's (registered nowhere else), earliest first.
  std::vector<ModelPtr> ownPairModels;
  /// Every contact geometry and terrain of every scene handed in, merged or
  /// not, each once however often its scene is handed in.
  std::vector<std::shared_ptr<tavrin::Physics3D::Charges::ContactGeometry>> contactGeometries;
  std::vector<std::shared_ptr<tavrin::Terrain::Terrain>> terrains;
  /// The geometries and terrains listed above, by identity, filled when a
  /// second scene comes (a room of one scene needs none).
  std::unique_ptr<Listed> listed;
  EngineMaterials engines;

  bool gone() const { return ofSimulation && !simulation; }
  bool isOf(const zelkSDK::Simulation* other) const { return ofSimulation == (other != nullptr) && simulation.get() == other; }
};

TavrinMaterialManager::TavrinMaterialManager() = default;
TavrinMaterialManager::~TavrinMaterialManager() = default;

TavrinMaterialManager::Room& TavrinMaterialManager::roomOf(const zelkSDK::Simulation* simulation) {
  std::erase_if(rooms, [](const auto& room) { return room->gone(); });
  for (auto& room : rooms)
    if (room->isOf(simulation)) return *room;
  auto& room = *rooms.emplace_back(std::make_unique<Room>());
  room.simulation = simulation;
  room.ofSimulation = simulation != nullptr;
  return room;
}

const TavrinMaterialManager::Room* TavrinMaterialManager::findRoom(const zelkSDK::Simulation* simulation) const {
  for (const auto& room : rooms)
    if (room->isOf(simulation)) return room.get();
  return nullptr;
}

bool TavrinMaterialManager::registerAndMergeScene(const tavrin::Physics3D::System& system,
                                                  const zelkSDK::Simulation* simulation) {
  Room& room = roomOf(simulation);
  MaterialSet newMaterials;
  std::vector<ModelPtr> newModels;
  // The walk meets each object once; only an earlier scene (this one handed
  // in again, or one that shares objects with it) may have listed it.
  auto& geometries = room.contactGeometries;
  auto& terrains = room.terrains;
  const bool listedBefore = !geometries.empty() || !terrains.empty();
  if (listedBefore) {
    if (!room.listed) room.listed = std::make_unique<Room::Listed>();
    Room::Listed& listed = *room.listed;
    for (; listed.geometries < geometries.size(); ++listed.geometries)
      listed.objects.insert(geometries[listed.geometries].get());
    for (; listed.terrains < terrains.size(); ++listed.terrains) listed.objects.insert(terrains[listed.terrains].get());
  }
  auto unlisted = [&](const tavrin::Core::Object* object) {
    return !listedBefore || !room.listed->objects.contains(object);
  };
  forEachObjectInTreeOrder(system, expectedObjects, [&](std::shared_ptr<tavrin::Core::Object> object) {
    // One read of the object's class answers all three tests.
    const tavrin::Core::ClassRecord& record = object->classRecord();
    if (record.derivesFromClass(tavrin::Physics3D::Charges::ContactGeometry::kClassRecord)) {
      auto geometry = std::static_pointer_cast<tavrin::Physics3D::Charges::ContactGeometry>(std::move(object));
      auto material = geometry->material();
      if (material && !material->is_default_material()) newMaterials.insert(material);
      if (unlisted(geometry.get())) geometries.push_back(std::move(geometry));
    } else if (record.derivesFromClass(tavrin::Terrain::Terrain::kClassRecord)) {
      auto terrain = std::static_pointer_cast<tavrin::Terrain::Terrain>(std::move(object));
      auto material = terrain->material();
      if (material && !material->is_default_terrain_material()) newMaterials.insert(material);
      if (unlisted(terrain.get())) terrains.push_back(std::move(terrain));
    } else if (record.derivesFromClass(Model::kClassRecord)) {
      newModels.push_back(std::static_pointer_cast<Model>(std::move(object)));
    }
  });
  return mergeInto(room, newMaterials, newModels);
}

bool TavrinMaterialManager::mergeMaterials(MaterialSet& newMaterials, std::vector<ModelPtr>& newModels,
                                           const zelkSDK::Simulation* simulation) {
  return mergeInto(roomOf(simulation), newMaterials, newModels);
}

bool TavrinMaterialManager::mergeInto(Room& room, MaterialSet& newMaterials, std::vector<ModelPtr>& newModels) {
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

  std::vector<ModelPtr> allModels = room.surfaceContactModels;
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
  for (const auto& material : room.registeredMaterials)
    if (!referencedMaterials.contains(material->unique_name())) unreferencedMaterials.insert(material);
  for (const auto& material : newMaterials)
    if (material && !referencedMaterials.contains(material->unique_name())) unreferencedMaterials.insert(material);

  // Every duplicate is compared with its pair's canonical model, and each
  // that disagrees is said, however many disagree before it. A merge without
  // a conflict switches the duplicates off; after a failed one, the engine
  // materials each would bind decide (settleEnginePairs).
  std::vector<ModelPtr> duplicates;
  std::unordered_set<const Model*> disagreeing;
  for (const auto& model : allModels) {
    const ModelPtr& kept = canonical.byPair.at(pairKey(*model));
    if (kept == model) continue;
    bool agrees = compareSurfaceContactModels(*model, *kept);
    if (!agrees) logModelMismatch(*model, *kept);
    agrees = agrees && compareSurfaceContactModelsMaterials(*model, *kept);
    if (agrees) duplicates.push_back(model);
    else disagreeing.insert(model.get());
  }

  auto canonicalMaterialsAgree = [&] {
    for (const auto& material : unreferencedMaterials) {
      auto [entry, added] = referencedMaterials.emplace(material->unique_name(), material);
      if (added || compareMaterials(material, entry->second)) continue;
      SPDLOG_ERROR("Materials with same unique name {} did not match {} {}", material->unique_name(),
                   material->getName(), entry->second->getName());
      return false;
    }
    return true;
  };
  bool merged = disagreeing.empty() &&
                agreeOnContactModels(room.materialsByUniqueName, room.surfaceContactModels, completeModels,
                                     newMaterialsByName) &&
                canonicalMaterialsAgree();

  std::unordered_set<const Model*> mergedAway;
  if (merged) {
    for (const auto& model : duplicates) {
      switchOff(*model);
      mergedAway.insert(model.get());
    }
    repointToCanonical(canonical, referencedMaterials, room.contactGeometries, room.terrains);
  }

  const Settled settled = settleEnginePairs(*this, room.engines, {&room.surfaceContactModels, &room.ownPairModels},
                                           completeModels, canonical, disagreeing, mergedAway);
  merged = merged && !settled.conflict;
  if (!merged) {
    room.ownPairModels.insert(room.ownPairModels.end(), settled.binding.begin(), settled.binding.end());
    return false;
  }

  for (const auto& material : newMaterials) {
    if (!material) continue;
    auto found = referencedMaterials.find(material->unique_name());
    if (found == referencedMaterials.end() || found->second != material) continue;
    if (room.materialsByUniqueName.emplace(material->unique_name(), material).second)
      room.registeredMaterials.push_back(material);
  }
  std::unordered_set<const Model*> held;
  for (const auto& model : room.surfaceContactModels) held.insert(model.get());
  for (const auto& model : canonical.order)
    if (held.insert(model.get()).second) room.surfaceContactModels.push_back(model);
  return true;
}

zelk::ref_ptr<zelk::Material> TavrinMaterialManager::findEngineMaterial(const zelkSDK::Simulation& simulation,
                                                                        const MaterialPtr& material) const {
  if (!material) return nullptr;
  const Room* room = findRoom(&simulation);
  return room ? madeFor(*this, room->engines, material) : nullptr;
}

void TavrinMaterialManager::recordEngineMaterial(const zelkSDK::Simulation& simulation, const MaterialPtr& material,
                                                 zelk::Material& engine) {
  if (!material || findEngineMaterial(simulation, material)) return;
  auto& made = roomOf(&simulation).engines[material->unique_name()];
  // An engine material gone leaves room for the next one of its kind.
  std::erase_if(made, [](const auto& entry) { return !entry.engine; });
  made.push_back({material, &engine});
}

bool TavrinMaterialManager::checkForMissingSurfaceContactModels(std::vector<ModelPtr>& newModels,
                                                                MaterialsByName& newMaterialsByName,
                                                                const zelkSDK::Simulation* simulation) const {
  const Room* room = findRoom(simulation);
  return !room || agreeOnContactModels(room->materialsByUniqueName, room->surfaceContactModels, newModels,
                                       newMaterialsByName);
}

namespace {
const TavrinMaterialManager::MaterialsByName kNoMaterials;
const std::vector<ModelPtr> kNoModels;
const std::vector<std::shared_ptr<tavrin::Physics3D::Charges::ContactGeometry>> kNoGeometries;
const std::vector<std::shared_ptr<tavrin::Terrain::Terrain>> kNoTerrains;
}  // namespace

const TavrinMaterialManager::MaterialsByName& TavrinMaterialManager::getMaterialsByUniqueName(
    const zelkSDK::Simulation* simulation) const {
  const Room* room = findRoom(simulation);
  return room ? room->materialsByUniqueName : kNoMaterials;
}

const std::vector<ModelPtr>& TavrinMaterialManager::getSurfaceContactModels(const zelkSDK::Simulation* simulation) const {
  const Room* room = findRoom(simulation);
  return room ? room->surfaceContactModels : kNoModels;
}

const std::vector<std::shared_ptr<tavrin::Physics3D::Charges::ContactGeometry>>&
TavrinMaterialManager::getContactGeometries(const zelkSDK::Simulation* simulation) const {
  const Room* room = findRoom(simulation);
  return room ? room->contactGeometries : kNoGeometries;
}

const std::vector<std::shared_ptr<tavrin::Terrain::Terrain>>& TavrinMaterialManager::getTerrains(
    const zelkSDK::Simulation* simulation) const {
  const Room* room = findRoom(simulation);
  return room ? room->terrains : kNoTerrains;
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
