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
/// merged before is logged and the merge stops (false); nothing is undone. A
/// later scene's model of a pair registered before is switched off even when
/// it disagrees: the registered one stays the pair's model.
///
/// The mappers that share a manager map into one simulation: a material
/// then becomes one engine material there, which every mapper takes for the
/// materials of that unique name that equal it (findEngineMaterial), so that
/// the one enabled contact model of a pair binds every scene's geometries.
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
  /// materials and contact models; false after a logged conflict.
  bool registerAndMergeScene(const tavrin::Physics3D::System& system);
  /// About how many objects the scenes handed in next hold (a load's
  /// registered objects): the walk over a scene is sized for them once
  /// instead of growing as it goes.
  void expectObjects(std::size_t count) { expectedObjects = count; }
  bool mergeMaterials(MaterialSet& newMaterials, std::vector<ModelPtr>& newModels);
  /// Whether the new scene and the earlier ones agree on which pairs of
  /// registered names have a contact model; false after a logged conflict.
  bool checkForMissingSurfaceContactModels(std::vector<ModelPtr>& newModels, MaterialsByName& newMaterialsByName);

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

  // --- What the manager holds (it only grows) ------------------------------
  const MaterialsByName& getMaterialsByUniqueName() const { return materialsByUniqueName; }
  const std::vector<ModelPtr>& getSurfaceContactModels() const { return surfaceContactModels; }
  const std::vector<std::shared_ptr<tavrin::Physics3D::Charges::ContactGeometry>>& getContactGeometries() const {
    return contactGeometries;
  }
  const std::vector<std::shared_ptr<tavrin::Terrain::Terrain>>& getTerrains() const { return terrains; }

 private:
  /// The canonical material of each unique name merged so far.
  MaterialsByName materialsByUniqueName;
  /// The canonical contact models of all merged scenes, earliest first.
  std::vector<ModelPtr> surfaceContactModels;
  /// Every contact geometry and terrain of every scene handed in, merged or
  /// not, each once however often its scene is handed in.
  std::vector<std::shared_ptr<tavrin::Physics3D::Charges::ContactGeometry>> contactGeometries;
  std::vector<std::shared_ptr<tavrin::Terrain::Terrain>> terrains;
  /// The geometries and terrains listed above, by identity, filled when a
  /// second scene comes (a manager of one scene needs none).
  struct Listed;
  std::unique_ptr<Listed> listed;
  /// The canonical materials in the order they were registered.
  std::vector<MaterialPtr> registeredMaterials;
  /// The engine materials made for the materials, per simulation.
  struct EngineMaterials;
  std::unique_ptr<EngineMaterials> engineMaterials;
  std::size_t expectedObjects = 0;
};

}  // namespace zelktavrin
