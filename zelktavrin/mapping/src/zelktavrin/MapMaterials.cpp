// Materials, and surface contact models as engine contact materials.
#include <zelktavrin/Regularization.h>
#include <zelktavrin/TavrinMaterialManager.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include <spdlog/spdlog.h>

#include <tavrin/Annotation.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Object.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Charges/LinearElasticMaterial.h>
#include <tavrin/Physics/Charges/Material.h>
#include <tavrin/Physics/Interactions/Adhesion/ConstantForceAdhesion.h>
#include <tavrin/Physics/Interactions/Clearance/ConstantDistanceClearance.h>
#include <tavrin/Physics/Interactions/Dissipation/DefaultDryFriction.h>
#include <tavrin/Physics/Interactions/Dissipation/DryBoxFriction.h>
#include <tavrin/Physics/Interactions/Dissipation/DryConeFriction.h>
#include <tavrin/Physics/Interactions/Dissipation/DryConstantNormalForceFriction.h>
#include <tavrin/Physics/Interactions/Dissipation/DryDepthScaledConstantNormalForceFriction.h>
#include <tavrin/Physics/Interactions/Dissipation/DryScaleBoxFriction.h>
#include <tavrin/Physics/Interactions/Flexibility/LinearElastic.h>
#include <tavrin/Physics/Interactions/Flexibility/Rigid.h>
#include <tavrin/Physics/Interactions/SurfaceContact/Model.h>
#include <tavrin/Physics/Interactions/SurfaceContact/PatchElasticity.h>

namespace zelktavrin {

namespace Diss = tavrin::Physics::Interactions::Dissipation;
namespace Flex = tavrin::Physics::Interactions::Flexibility;
using MaterialPtr = std::shared_ptr<tavrin::Physics::Charges::Material>;

// Turns model materials into engine materials and writes each surface contact model into the
// engine contact material of its pair. findAndMapMaterial fills materialMap, which lookupMaterial
// only reads. Both that path and the contact mapping get their engine materials through
// sharedOrNewMaterial, which asks the material manager before it makes a new one.
// mapSurfaceContactDefinition also reads rigidBodyMap and geometryMap, so the bodies and
// geometries that oriented friction refers to have to be mapped before it runs.
zelk::ref_ptr<zelk::Material> TavrinToZelkMapper::mapMaterial(const MaterialPtr& material) {
  zelk::ref_ptr<zelk::Material> engine = new zelk::Material(mapName(material->unique_name()), nullptr);
  // When engineReal yields no number, the setter is skipped and the bulk material keeps the
  // density the engine gave it. The modulus below works the same way.
  if (auto density = engineReal(material->density(), *material, "density"))
    engine->getBulkMaterial()->setDensity(*density);
  if (auto* elastic = tavrin::Core::as<tavrin::Physics::Charges::LinearElasticMaterial>(material.get()))
    if (auto modulus = engineReal(elastic->youngs_modulus(), *elastic, "youngs_modulus"))
      engine->getBulkMaterial()->setYoungsModulus(*modulus);
  return engine;
}

// Sharing needs both a manager and a simulation, since the manager looks up and records engine
// materials per simulation. Without either, each call makes a new material, so callers keep the
// result in a map of their own.
zelk::ref_ptr<zelk::Material> TavrinToZelkMapper::sharedOrNewMaterial(const MaterialPtr& material) {
  if (materialManager && simulation)
    if (auto shared = materialManager->findEngineMaterial(*simulation, material)) return shared;
  zelk::ref_ptr<zelk::Material> engine = mapMaterial(material);
  // Recorded under the same simulation and material that the lookup above uses, so the next
  // request for this material finds this engine object.
  if (materialManager && simulation) materialManager->recordEngineMaterial(*simulation, material, *engine);
  return engine;
}

// A null material is a normal case and gives null quietly. A material that was never mapped also
// gives null but is logged, so callers have to handle null either way.
zelk::ref_ptr<zelk::Material> TavrinToZelkMapper::lookupMaterial(const MaterialPtr& material) {
  if (!material) return nullptr;
  auto found = materialMap.find(material);
  if (found == materialMap.end()) {
    SPDLOG_ERROR("Material not found for {}", material->getName());
    return nullptr;
  }
  return found->second;
}

void TavrinToZelkMapper::findAndMapMaterial(const MaterialPtr& material) {
  if (!material || material->is_default_material()) return;
  auto type = material->getType();
  // A material has to stand on its own as a const type: one owned by another object, without a
  // type, or of a type that is not const is reported and stays out of materialMap.
  if (material->getOwner() || !type || !type->isConst()) {
    report(tavrin::zelkerror::MaterialsMustBeUnique, positionOf(*material), material->getName());
    return;
  }
  // The contains test comes first because the arguments of emplace are evaluated even when the key
  // exists, which would run sharedOrNewMaterial again for a material already mapped.
  if (!materialMap.contains(material)) materialMap.emplace(material, sharedOrNewMaterial(material));
}

namespace {

int frictionSolveType(const tavrin::Core::Object& friction) {
  auto annotations = friction.findAnnotations("zelk_friction_solve_type");
  // None, several, or a value that is not a string all mean DIRECT without a warning. Only a
  // single string with an unknown word reaches the warning below, and the comparison is
  // case-sensitive, so "split" ends there too.
  if (annotations.size() != 1 || !annotations.front() || !annotations.front()->isString())
    return zelk::FrictionModel::DIRECT;
  const std::string word = annotations.front()->asString();
  if (word == "SPLIT") return zelk::FrictionModel::SPLIT;
  if (word == "DIRECT_AND_ITERATIVE") return zelk::FrictionModel::DIRECT_AND_ITERATIVE;
  if (word == "ITERATIVE") return zelk::FrictionModel::ITERATIVE;
  if (word == "DIRECT") return zelk::FrictionModel::DIRECT;
  SPDLOG_WARN("ZELK friction solve type annotation defaults to DIRECT, {} is not supported", word);
  return zelk::FrictionModel::DIRECT;
}

// Exactly one annotation that is true counts. Two of them, even both true, give false, and the
// exact projection stays on.
bool approximatesCone(const tavrin::Core::Object& friction) {
  auto annotations = friction.findAnnotations("zelk_approximate_cone_friction");
  return annotations.size() == 1 && annotations.front() && annotations.front()->isTrue();
}

}  // namespace

void TavrinToZelkMapper::mapSurfaceContactDefinition(
    const std::shared_ptr<tavrin::Physics::Interactions::SurfaceContact::Model>& model) {
  if (!model) return;
  auto material1 = model->material_1();
  auto material2 = model->material_2();
  // Only one missing side is named: if both are missing, the message says material_1.
  if (!material1 || !material2) {
    SPDLOG_WARN("{} does not name {}; it makes no contact material", model->getName(),
                material1 ? "material_2" : "material_1");
    return;
  }
  // Checked before anything else is made, since the material manager and the time step used
  // further down both come from the simulation.
  if (!simulation) {
    SPDLOG_WARN("{} makes no contact material: there is no simulation to hold it", model->getName());
    return;
  }
  auto* manager = simulation->getMaterialManager();
  auto engineMaterialOf = [&](const MaterialPtr& material) -> zelk::ref_ptr<zelk::Material> {
    // A material already in materialMap is used as it is. Others, such as a default material that
    // findAndMapMaterial passes over, go into contactOnlyMaterials, where lookupMaterial does not
    // see them.
    if (auto found = materialMap.find(material); found != materialMap.end() && found->second) return found->second;
    auto [entry, fresh] = contactOnlyMaterials.emplace(material, nullptr);
    // Only a fresh entry is made and added to the manager, so a material named by several contact
    // models, or as both sides of one, is added once.
    if (fresh) {
      entry->second = sharedOrNewMaterial(material);
      manager->add(entry->second.get());
    }
    return entry->second;
  };
  auto engine1 = engineMaterialOf(material1);
  auto engine2 = engineMaterialOf(material2);

  // The report does not end the mapping. The call below then gives the contact material the pair
  // already has, and the values of this model are written over the earlier ones.
  if (manager->getContactMaterial(engine1.get(), engine2.get()))
    report(tavrin::zelkerror::DuplicateSurfaceContactModel, positionOf(*model));
  zelk::ref_ptr<zelk::ContactMaterial> contact = manager->getOrCreateContactMaterial(engine1.get(), engine2.get());

  // Normal flexibility.
  auto flexibility = model->normal_flexibility();
  // Flexibility of a kind other than linear elastic or rigid leaves the modulus and damping of the
  // contact material untouched.
  if (auto* elastic = tavrin::Core::as<Flex::LinearElastic>(flexibility.get())) {
    if (auto stiffness = engineReal(elastic->stiffness(), *elastic, "stiffness", RealUse::NotNaN))
      contact->setYoungsModulus(*stiffness);
    // The damping setter takes a time, not a damping coefficient, so the dissipation is first
    // turned into a relaxation time with the help of the flexibility.
    if (auto time = regularization::findRelaxationTime(model->dissipation(), flexibility))
      if (auto damping = engineReal(*time, *model, "dissipation", RealUse::NotNaN)) contact->setDamping(*damping);
    if (tavrin::Core::as<tavrin::Physics::Interactions::SurfaceContact::PatchElasticity>(elastic))
      contact->setUseContactAreaApproach(true);
  } else if (tavrin::Core::as<Flex::Rigid>(flexibility.get())) {
    contact->setYoungsModulus(1e16);
    auto* dynamics = simulation->getDynamicsSystem();
    // The damping time is two time steps, so a step of 0.01 s gives 0.02 s. The step is read once,
    // here, and a later change of it does not reach this contact material.
    contact->setDamping(dynamics ? 2 * dynamics->getTimeGovernor()->getTimeStep() : 0.0);
  }

  // Friction.
  auto friction = model->friction();
  auto* dry = tavrin::Core::as<Diss::DefaultDryFriction>(friction.get());
  // By now the contact material exists and has its normal flexibility. Returning here leaves its
  // friction, adhesion and restitution as they were.
  if (!dry) {
    report(tavrin::zelkerror::InvalidFrictionModel, memberPosition(*model, "friction"));
    SPDLOG_ERROR("zelk-tavrin only supports DryFriction.");
    return;
  }
  const int solveType = frictionSolveType(*dry);
  const bool approximateCone = approximatesCone(*dry);
  if (auto coefficient = engineReal(dry->coefficient(), *dry, "coefficient", RealUse::NotNaN))
    contact->setFrictionCoefficient(*coefficient, zelk::ContactMaterial::BOTH_PRIMARY_AND_SECONDARY);

  // The reference frame and direction of oriented friction.
  zelk::ref_ptr<zelk::Frame> frame;
  // The body takes precedence: when reference_body names an object, reference_geometry is not
  // consulted, even if that body was not mapped. A failed lookup is reported and leaves the frame
  // null, so the friction is then built without orientation.
  const tavrin::Core::Any referenceBody = dry->getDynamic("reference_body");
  const tavrin::Core::Any referenceGeometry = dry->getDynamic("reference_geometry");
  if (referenceBody.isObject() && referenceBody.asObject()) {
    auto found = rigidBodyMap.find(referenceBody.asObject());
    if (found != rigidBodyMap.end() && found->second) frame = found->second->getFrame();
    else report(tavrin::zelkerror::MissingBodyMateConnector, declarationPosition(*dry));
  } else if (referenceGeometry.isObject() && referenceGeometry.asObject()) {
    auto found = geometryMap.find(referenceGeometry.asObject());
    if (found != geometryMap.end() && found->second) frame = found->second->getFrame();
    else report(tavrin::zelkerror::InvalidGeometryReference, declarationPosition(*dry));
  }
  std::optional<zelk::Vec3> direction;
  const tavrin::Core::Any primary = dry->getDynamic("primary_direction");
  if (primary.isObject()) {
    if (auto vector = tavrin::Core::as<tavrin::Math::Vec3>(primary.asObject())) {
      bool ok = false;
      zelk::Vec3 v = vec3Member(vector, *dry, "primary_direction", ok);
      if (ok) direction = v;
    }
  }
  // Orientation needs both parts. A frame without a direction, or a direction without a frame,
  // gives the unoriented model.
  const bool oriented = frame && direction;

  zelk::ref_ptr<zelk::FrictionModel> frictionModel;
  if (tavrin::Core::as<Diss::DryConeFriction>(dry)) {
    zelk::ref_ptr<zelk::IterativeProjectedConeFriction> cone =
        oriented ? new zelk::OrientedIterativeProjectedConeFrictionModel(frame.get(), *direction, 1)
                 : new zelk::IterativeProjectedConeFriction(1);
    // The approximation annotation has an effect in this branch only; the fallback cone at the end
    // does not read it.
    cone->setEnableDirectExactConeProjection(!approximateCone);
    frictionModel = cone;
  } else if (tavrin::Core::as<Diss::DryBoxFriction>(dry)) {
    // The cast gives both arms of the conditional one type, the base pointer that frictionModel
    // holds.
    frictionModel = oriented ? static_cast<zelk::FrictionModel*>(new zelk::OrientedBoxFrictionModel(frame.get(), *direction, 1))
                             : new zelk::BoxFrictionModel(1);
  } else if (tavrin::Core::as<Diss::DryScaleBoxFriction>(dry)) {
    frictionModel = oriented
                        ? static_cast<zelk::FrictionModel*>(new zelk::OrientedScaleBoxFrictionModel(frame.get(), *direction, 1))
                        : new zelk::ScaleBoxFrictionModel(1);
  } else if (auto* constant = tavrin::Core::as<Diss::DryConstantNormalForceFriction>(dry)) {
    double force = constant->normal_force();
    bool scaleWithDepth = false;
    if (auto* scaled = tavrin::Core::as<Diss::DryDepthScaledConstantNormalForceFriction>(dry)) {
      // A normal force of 100 with a depth factor of 0.5 becomes 50. The product, not the two
      // factors, is what gets checked below, and a rejected product is replaced by 0 so that the
      // friction model is still built.
      force *= scaled->depth_factor();
      scaleWithDepth = true;
    }
    if (!engineReal(force, *dry, "normal_force", RealUse::NotNaN)) force = 0;
    // The same class serves both cases; without orientation it gets a null frame and the x axis as
    // its direction.
    frictionModel = oriented ? new zelk::ConstantNormalForceOrientedBoxFrictionModel(force, frame.get(), *direction, 1,
                                                                                     scaleWithDepth)
                             : new zelk::ConstantNormalForceOrientedBoxFrictionModel(force, nullptr, zelk::Vec3(1, 0, 0),
                                                                                     1, scaleWithDepth);
  } else {
    frictionModel = new zelk::IterativeProjectedConeFriction(3);
  }
  // Set once after the branches, so it applies to whichever model was chosen, the fallback
  // included.
  frictionModel->setSolveType(solveType);

  const tavrin::Core::Any secondary = dry->getDynamic("secondary_coefficient");
  // This has to follow the coefficient set for both directions, which would overwrite it. With
  // coefficient 0.8 and secondary_coefficient 0.3, the primary direction keeps 0.8 and the
  // secondary ends at 0.3.
  if (secondary.isReal())
    if (auto value = engineReal(secondary.asReal(), *dry, "secondary_coefficient", RealUse::NotNaN))
      contact->setFrictionCoefficient(*value, zelk::ContactMaterial::SECONDARY_DIRECTION);
  contact->setFrictionModel(frictionModel.get());

  // Adhesion and restitution.
  double force = 0;
  if (auto* adhesion = tavrin::Core::as<tavrin::Physics::Interactions::Adhesion::ConstantForceAdhesion>(
          model->adhesion().get()))
    force = engineReal(adhesion->force(), *adhesion, "force", RealUse::NotNaN).value_or(0);
  if (auto* clearance = tavrin::Core::as<tavrin::Physics::Interactions::Clearance::ConstantDistanceClearance>(
          model->clearance().get())) {
    const double distance = engineReal(clearance->distance(), *clearance, "distance", RealUse::NotNaN).value_or(0);
    // One call sets both values, so either being positive is enough: a clearance of 0.001 without
    // adhesion gives (0, 0.001). When both are 0 the contact material is left alone.
    if (force > 0 || distance > 0) contact->setAdhesion(force, distance);
  } else if (force > 0) {
    contact->setAdhesion(force, 0);
  }
  if (auto value = engineReal(model->tangential_restitution(), *model, "tangential_restitution", RealUse::NotNaN))
    contact->setTangentialRestitution(*value, zelk::ContactMaterial::BOTH_PRIMARY_AND_SECONDARY);
  if (auto value = engineReal(model->normal_restitution(), *model, "normal_restitution", RealUse::NotNaN))
    contact->setRestitution(*value);
}

}  // namespace zelktavrin
