#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <zelk/Referenced.h>
#include <zelk/Vector.h>

namespace zelk {
class Material;
}
namespace zelkSDK {
class Simulation;
}

namespace tavrin {
namespace Core {
class Object;
}
namespace Physics::Charges {
class Material;
}
namespace Physics::Interactions::SurfaceContact {
class Model;
}
namespace Physics::Interactions::Dissipation {
class DefaultFriction;
class DefaultDissipation;
}  // namespace Physics::Interactions::Dissipation
namespace Physics::Interactions::Adhesion {
class DefaultAdhesion;
}
namespace Physics::Interactions::Flexibility {
class DefaultFlexibility;
}
namespace Physics::Interactions::Clearance {
class DefaultClearance;
}
namespace Physics3D {
class System;
namespace Charges {
class ContactGeometry;
}
}  // namespace Physics3D
namespace Terrain {
class Terrain;
}
}  // namespace tavrin

namespace zelktavrin {

/// Keeps the materials and surface contact models of the scenes handed to it
/// consistent before each is mapped: one canonical material per unique name,
/// which every contact geometry, terrain and kept contact model of that name
/// comes to reference, and one enabled contact model per unordered pair of
/// unique names, the others switched off. A scene that disagrees with what was
/// merged before is logged and the merge fails (false); nothing is undone.
///
/// Each simulation the scenes are mapped into has the manager's tables of its
/// own (and the scenes merged without one share one more), so the scenes of
/// one simulation never switch off or repoint those of another; a simulation
/// gone takes its tables with it. Within one simulation a material becomes one
/// engine material, which every mapper takes for the materials of that unique
/// name that equal it (findEngineMaterial), so that the one enabled contact
/// model of a pair binds every scene's geometries. A later scene's model is
/// switched off where the engine materials it would bind are bound by a model
/// of an earlier scene already, whether it agrees with that one or not (a
/// disagreement is logged and fails the merge): so loading a scene never
/// changes how the bodies of an earlier one meet. Where a failed merge leaves
/// a scene's material with an engine material of its own, the scene's own
/// models bind it.
///
/// Objects are visited in model-tree order (depth first, in member order) and
/// every table that is walked keeps insertion order, registered entries before
/// new ones, so the same scenes always give the same result.
class TavrinMaterialManager {
 public:
  using MaterialPtr = std::shared_ptr<tavrin::Physics::Charges::Material>;
  using ModelPtr = std::shared_ptr<tavrin::Physics::Interactions::SurfaceContact::Model>;
  /// Materials by identity, in the order first added.
  using MaterialSet = zelk::SetVector<MaterialPtr>;
  using MaterialsByName = std::unordered_map<std::string, MaterialPtr>;

  TavrinMaterialManager();
  ~TavrinMaterialManager();

  /// Registers the scene's contact geometries and terrains and merges its
  /// materials and contact models with the scenes merged before for the same
  /// simulation (none: the scenes merged without one); false after a logged
  /// conflict.
  bool registerAndMergeScene(const tavrin::Physics3D::System& system,
                             const zelkSDK::Simulation* simulation = nullptr);
  /// About how many objects the scenes handed in next hold (a load's
  /// registered objects): the walk over a scene is sized for them once
  /// instead of growing as it goes.
  void expectObjects(std::size_t count) { expectedObjects = count; }
  bool mergeMaterials(MaterialSet& newMaterials, std::vector<ModelPtr>& newModels,
                      const zelkSDK::Simulation* simulation = nullptr);
  /// Whether the new scene and the earlier ones agree on which pairs of
  /// registered names have a contact model; false after a logged conflict.
  bool checkForMissingSurfaceContactModels(std::vector<ModelPtr>& newModels, MaterialsByName& newMaterialsByName,
                                           const zelkSDK::Simulation* simulation = nullptr) const;

  // --- The engine materials of the scenes' materials ------------------------
  /// The engine material that a mapping into `simulation` made for a
  /// material of the same unique name that this one equals (the very object,
  /// or one that compareMaterials finds equal and whose Young's modulus, which
  /// the engine material also takes, is the same); null when there is none
  /// or it has gone.
  zelk::ref_ptr<zelk::Material> findEngineMaterial(const zelkSDK::Simulation& simulation,
                                                   const MaterialPtr& material) const;
  /// Records `engine`, made in `simulation` for `material`, for the
  /// materials that will equal it, unless one is recorded for them already.
  /// The manager observes it: the simulation holds it.
  void recordEngineMaterial(const zelkSDK::Simulation& simulation, const MaterialPtr& material,
                            zelk::Material& engine);

  // --- Comparison rules: exact, without tolerance ---------------------------
  /// Whether `a` may stand for `b`, a material of the same unique name.
  bool compareMaterials(const MaterialPtr& a, const MaterialPtr& b) const;
  /// Equal restitutions and property models; the materials are not compared.
  bool compareSurfaceContactModels(const tavrin::Physics::Interactions::SurfaceContact::Model& a,
                                   const tavrin::Physics::Interactions::SurfaceContact::Model& b) const;
  /// Whether the same-named materials of `a` (to be merged away) and `b`
  /// (kept) are equal; logs the first mismatch.
  bool compareSurfaceContactModelsMaterials(const tavrin::Physics::Interactions::SurfaceContact::Model& a,
                                            const tavrin::Physics::Interactions::SurfaceContact::Model& b) const;
  bool compareFriction(const tavrin::Physics::Interactions::Dissipation::DefaultFriction& a,
                       const tavrin::Physics::Interactions::Dissipation::DefaultFriction& b) const;
  bool compareAdhesion(const tavrin::Physics::Interactions::Adhesion::DefaultAdhesion& a,
                       const tavrin::Physics::Interactions::Adhesion::DefaultAdhesion& b) const;
  bool compareNormalFlexibility(const tavrin::Physics::Interactions::Flexibility::DefaultFlexibility& a,
                                const tavrin::Physics::Interactions::Flexibility::DefaultFlexibility& b) const;
  bool compareDissipation(const tavrin::Physics::Interactions::Dissipation::DefaultDissipation& a,
                          const tavrin::Physics::Interactions::Dissipation::DefaultDissipation& b) const;
  bool compareClearance(const tavrin::Physics::Interactions::Clearance::DefaultClearance& a,
                        const tavrin::Physics::Interactions::Clearance::DefaultClearance& b) const;
  /// "SPLIT", "DIRECT", "DIRECT_AND_ITERATIVE" or "ITERATIVE": the first
  /// annotation of the key that holds one of them, else "DIRECT".
  std::string resolveFrictionSolveType(const tavrin::Physics::Interactions::Dissipation::DefaultFriction& friction) const;
  /// The first annotation of the key that holds true or false, else false.
  bool resolveApproximateConeFriction(const tavrin::Physics::Interactions::Dissipation::DefaultFriction& friction) const;
  /// The first annotation of the key when it holds a string, else empty.
  std::string getFirstAnnotationOrEmpty(const std::shared_ptr<tavrin::Core::Object>& object,
                                        const std::string& key) const;

  // --- What the manager holds for a simulation (it only grows) -----------
  const MaterialsByName& getMaterialsByUniqueName(const zelkSDK::Simulation* simulation = nullptr) const;
  const std::vector<ModelPtr>& getSurfaceContactModels(const zelkSDK::Simulation* simulation = nullptr) const;
  const std::vector<std::shared_ptr<tavrin::Physics3D::Charges::ContactGeometry>>& getContactGeometries(
      const zelkSDK::Simulation* simulation = nullptr) const;
  const std::vector<std::shared_ptr<tavrin::Terrain::Terrain>>& getTerrains(
      const zelkSDK::Simulation* simulation = nullptr) const;

 private:
  /// What the manager holds for one simulation.
  struct Room;
  Room& roomOf(const zelkSDK::Simulation* simulation);
  const Room* findRoom(const zelkSDK::Simulation* simulation) const;
  bool mergeInto(Room& room, MaterialSet& newMaterials, std::vector<ModelPtr>& newModels);

  /// The rooms in the order first used; those of simulations gone are
  /// dropped when the next one is made.
  std::vector<std::unique_ptr<Room>> rooms;
  std::size_t expectedObjects = 0;
};

}  // namespace zelktavrin
