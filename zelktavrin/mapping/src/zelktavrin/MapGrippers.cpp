// Vacuum grippers: one engine suction gripper per body that holds cups, each
// with a vacuum system of its own and one engine cup per model cup. A
// deformable (six-degree-of-freedom) cup on a triangle mesh also gets a mesh
// deformer and a state toggler that switches it between its collapsed and
// resting joints; both are listeners that `mapObject` hands to the
// simulation.
#include <zelktavrin/SuctionCupStateToggler.h>
#include <zelktavrin/TavrinToZelkMapper.h>

#include <algorithm>

#include <spdlog/spdlog.h>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Object.h>
#include <tavrin/Physics3D/Bodies/Body.h>
#include <tavrin/Physics3D/Charges/ExternalTriMeshGeometry.h>
#include <tavrin/Physics3D/Charges/RedirectedMateConnector.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/Robotics/EndEffectors/ConstantVacuumSystem.h>
#include <tavrin/Robotics/EndEffectors/SixDofSuctionCup.h>
#include <tavrin/Robotics/EndEffectors/SixDofSuctionCupJoint.h>
#include <tavrin/Robotics/EndEffectors/SuctionCup.h>
#include <tavrin/Robotics/EndEffectors/VacuumGripper.h>
#include <zelkUtil/TrimeshDeformer.h>

namespace zelktavrin {

namespace {

namespace EE = tavrin::Robotics::EndEffectors;

/// The vacuum level of a gripper whose vacuum system gives none.
constexpr double kDefaultVacuumLevel = 0.5;
/// The engine cup's number of lip points and leakage threshold.
constexpr std::size_t kLipPoints = 8;
constexpr double kLeakageThreshold = 0.01;

/// The body that carries a cup: the redirected parent of its gripper connector.
std::shared_ptr<tavrin::Physics3D::Bodies::Body> holderOf(const EE::SuctionCup& cup) {
  auto connector = cup.gripper_connector();
  return connector ? connector->redirected_parent() : nullptr;
}

}  // namespace

void forEachEngineGripperOf(zelkModel::SuctionGripper& named,
                            const std::function<void(zelkModel::SuctionGripper&)>& visit) {
  visit(named);
  const zelkSDK::Assembly* parent = named.getParent();
  if (!parent) return;
  const auto& siblings = parent->getAssemblies();
  auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& sub) { return sub.get() == &named; });
  if (at == siblings.end()) return;
  for (++at; at != siblings.end(); ++at) {
    auto* next = dynamic_cast<zelkModel::SuctionGripper*>(at->get());
    if (!next || !next->getName().empty()) break;
    visit(*next);
  }
}

std::vector<zelk::ref_ptr<zelkModel::SuctionGripper>> TavrinToZelkMapper::mapVacuumGripper(
    const std::shared_ptr<tavrin::Robotics::EndEffectors::VacuumGripper>& gripper,
    const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  const auto cups = gripper->suction_cups();
  // Holders in the order first met, so that the gripper's name goes to the
  // same engine gripper on every run.
  std::vector<std::shared_ptr<tavrin::Physics3D::Bodies::Body>> holders;
  for (const auto& cup : cups) {
    if (!cup) continue;
    auto holder = holderOf(*cup);
    if (!holder) {
      SPDLOG_WARN("gripper_connector of {} has no redirected_parent; the cup has no holder and is not mapped",
                  cup->getName());
      continue;
    }
    if (std::find(holders.begin(), holders.end(), holder) == holders.end()) holders.push_back(holder);
  }

  double level = kDefaultVacuumLevel;
  if (auto* constant = tavrin::Core::as<EE::ConstantVacuumSystem>(gripper->vacuum_system().get()))
    if (auto value = engineReal(constant->vacuum_level(), *constant, "vacuum_level")) level = *value;

  std::vector<zelk::ref_ptr<zelkModel::SuctionGripper>> result;
  for (const auto& holder : holders) {
    auto found = rigidBodyMap.find(ObjectPtr(holder));
    zelk::RigidBody* holderBody = found == rigidBodyMap.end() ? nullptr : found->second.get();
    if (!holderBody) continue;

    zelk::ref_ptr<zelkModel::SuctionGripper> engine = new zelkModel::SuctionGripper(holderBody);
    if (result.empty()) engine->setName(mapName(gripper->getName()));
    const auto& bodies = assembly->getRigidBodies();
    if (std::find(bodies.begin(), bodies.end(), zelk::RigidBodyRef(holderBody)) != bodies.end())
      assembly->add(holderBody);
    else
      SPDLOG_WARN("Holder not defined in same system as VacuumGripper, implement assembly = getAssembly(zelk_body)");

    zelk::ref_ptr<zelkModel::VacuumSystem> vacuum = new zelkModel::VacuumSystem(level);
    engine->setVacuumSystem(vacuum.get());
    engine->getVacuumSystem()->setEnablePump(gripper->activated());
    for (const auto& cup : cups)
      if (cup && holderOf(*cup) == holder)
        if (auto engineCup = mapSuctionCup(cup, vacuum.get())) engine->addSuctionCup(engineCup.get());
    result.push_back(engine);
  }
  return result;
}

zelk::ref_ptr<zelkModel::SuctionCup> TavrinToZelkMapper::mapSuctionCup(
    const std::shared_ptr<tavrin::Robotics::EndEffectors::SuctionCup>& cup, zelkModel::VacuumSystem* vacuumSystem) {
  zelk::ref_ptr<zelk::RigidBody> cupBody = lookupZelkRigidBody(cup->body());
  if (!cupBody) return nullptr;

  bool ok = false;
  const zelk::Vec3 lipNormal = vec3Member(cup->lip_normal(), *cup, "lip_normal", ok);
  const double lipRadius = engineReal(cup->lip_radius(), *cup, "lip_radius").value_or(0.0);
  const double restingHeight = engineReal(cup->resting_height(), *cup, "resting_height").value_or(0.0);
  zelk::ref_ptr<zelkModel::SuctionCup> engine =
      new zelkModel::SuctionCup(cupBody.get(), lipRadius, restingHeight, kLipPoints, lipNormal, kLeakageThreshold);

  auto* deformable = tavrin::Core::as<EE::SixDofSuctionCup>(cup.get());
  if (!deformable) return engine;
  auto geometry = lookupZelkGeometry(deformable->geometry());
  if (!geometry) return engine;
  zelkCollide::Trimesh* trimesh = nullptr;
  for (const auto& shape : geometry->getShapes())
    if ((trimesh = dynamic_cast<zelkCollide::Trimesh*>(shape.get()))) break;
  if (!trimesh) return engine;

  zelk::ref_ptr<zelkUtil::TrimeshDeformer> deformer = new zelkUtil::TrimeshDeformer(trimesh, geometry.get());
  deformer->setEnableUpdateCollisionGeometry(false);

  // The holder frame sits at the gripper connector on the holder body; the
  // cup frame is the cup body's own.
  zelk::ref_ptr<zelk::Frame> holderFrame = new zelk::Frame();
  auto holder = holderOf(*cup);
  auto foundHolder = holder ? rigidBodyMap.find(ObjectPtr(holder)) : rigidBodyMap.end();
  if (foundHolder != rigidBodyMap.end() && foundHolder->second) holderFrame->setParent(foundHolder->second->getFrame());
  if (auto connector = cup->gripper_connector())
    holderFrame->setLocalTranslate(vec3Member(connector->position(), *connector, "position", ok));
  zelk::ref_ptr<zelk::Frame> cupFrame = new zelk::Frame();
  cupFrame->setParent(cupBody->getFrame());

  deformer->activateDualFrameInterapolation(
      cupFrame.get(), holderFrame.get(),
      vec3Member(deformable->local_geometry_axis(), *deformable, "local_geometry_axis", ok));
  eventListeners.push_back(deformer.get());

  zelk::ref_ptr<zelk::Constraint> collapsed = lookupZelkConstraint(deformable->collapsed_joint());
  zelk::ref_ptr<zelk::Constraint> resting = lookupZelkConstraint(deformable->resting_joint());
  if (!collapsed || !resting)
    SPDLOG_WARN("The {} joint of suction cup {} has no engine joint; the cup is not switched between its joints",
                collapsed ? "resting" : "collapsed", cup->getName());
  // Without both joints the toggler switches nothing; it still sees the
  // deformer out of the simulation once the cup's mesh has gone.
  zelk::ref_ptr<SuctionCupStateToggler> toggler = new SuctionCupStateToggler(
      engine.get(), holderFrame.get(), cupFrame.get(), collapsed.get(), resting.get(), vacuumSystem);
  toggler->setDeformer(deformer.get(), geometry.get());
  eventListeners.push_back(toggler.get());

  if (auto transform = cup->local_transform())
    cupBody->setLocalMatrix(zelk::AffineMatrix4x4::mult(mapTransform(*transform), cupBody->getLocalMatrix()));
  else
    SPDLOG_WARN("local_transform of {} is not set; its body keeps its pose", cup->getName());
  return engine;
}

// --- The walk's step ------------------------------------------------------------------

void TavrinToZelkMapper::mapVacuumGrippersPass4(const tavrin::Physics3D::System& system,
                                                const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  for (const auto& gripper : members.values<tavrin::Robotics::EndEffectors::VacuumGripper>(system))
    for (const auto& engine : mapVacuumGripper(gripper, assembly))
      if (engine) assembly->add(engine.get());
}

}  // namespace zelktavrin
