// The walk's pass over interactions (pass 4): what connects or acts on the
// bodies of passes 1 to 3, sub-systems first: kinematic locks, joints,
// enabled surface contact models, collision groups, the deprecated kinematic
// list and the observer frames of output signals. Motors, ranges and springs
// follow on these joints in pass 5 (MapMotors.cpp).
#include <zelktavrin/TavrinToZelkMapper.h>

#include <spdlog/spdlog.h>

#include <tavrin/Any.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Interactions/SurfaceContact/Model.h>
#include <tavrin/Physics/KinematicLock.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Interactions/Ball.h>
#include <tavrin/Physics3D/Interactions/Clearance/ConstantCylindricalClearance.h>
#include <tavrin/Physics3D/Interactions/Clearance/ConstantHingeClearance.h>
#include <tavrin/Physics3D/Interactions/Clearance/ConstantLockClearance.h>
#include <tavrin/Physics3D/Interactions/Clearance/ConstantPrismaticClearance.h>
#include <tavrin/Physics3D/Interactions/Cylindrical.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/Lock.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>
#include <tavrin/Physics3D/Signals/MateConnector/Output.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/Simulation/CollisionGroup.h>

namespace zelktavrin {

namespace {

namespace Clearance = tavrin::Physics3D::Interactions::Clearance;

// Turns the mates of a system tree into engine joints and adds them to the assembly of the system
// that lists them. mapSystemPass4 recurses into sub-systems first, then hands each kind of mate to
// mapMateKind, which picks the plain or the slack mapper. constraintMap is shared by the whole
// walk and holds a mate to one joint however often it is listed. Actuators are collected only
// after the joints of their kind exist, and observer frames come last, found again by their mapped
// names.
constexpr const char* kWorldConnector = "Physics3D.Charges.World";

// The slack test given to mapMateKind: a clearance of a type other than Constant answers false, so
// its mate becomes a plain joint.
template <typename Constant>
bool hasClearance(const tavrin::Physics3D::Interactions::Mate& mate) {
  return as<Constant>(mate.clearance().get()) != nullptr;
}

}  // namespace

// Plain and Slack are separate parameters because the two member functions may return different
// joint classes. A null isSlack means that every mate takes the plain mapper.
template <typename Mate, typename Plain, typename Slack>
void TavrinToZelkMapper::mapMateKind(const SystemPtr& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly,
                                     Plain plain, Slack slack, SlackTest isSlack) {
  auto mapOne = [&](const std::shared_ptr<Mate>& mate, const MemberKey& key) {
    // A mate listed under a second name, or in another system, is already a
    // joint.
    if (constraintMap.contains(mate)) {
      SPDLOG_DEBUG("{} is mapped under its first entry; {} of {} is skipped", mate->getName(), key.str(),
                   system->getName());
      return;
    }
    // Tested before a joint is built, so a mate on a refused body leaves no entry in constraintMap
    // and nothing in the assembly.
    if (joinsRefusedBody(*mate)) return;
    zelk::ref_ptr<zelk::Constraint> joint;
    // The mapper's returned reference lives until the end of the statement, long enough for joint
    // to take its own hold on the raw pointer.
    if (isSlack && isSlack(*mate)) joint = (this->*slack)(mate, key, *system).get();
    else joint = (this->*plain)(mate, key, *system).get();
    constraintMap.emplace(mate, joint);
    assembly->add(joint.get());
  };
  forEachEntry<Mate>(members, *system, mapOne);
}

void TavrinToZelkMapper::mapSystemPass4(const SystemPtr& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  using namespace tavrin::Physics3D::Interactions;
  // forEachOfTree uses the same test, so marks left by an earlier walk would make this one skip
  // systems.
  if (!enterOnce(*system)) return;
  // A mate listed both here and in a sub-system thus becomes a joint of the sub-system's assembly,
  // and the entry here is skipped.
  for (const auto& [sub, subAssembly] : subSystemsWithAssemblies(*system)) mapSystemPass4(sub, subAssembly);

  for (const auto& lock : members.values<tavrin::Physics::KinematicLock>(*system))
    if (auto merged = mapKinematicLock(*lock)) assembly->add(merged.get());
  mapDriveTrainPass4(*system);

  // The order of kinds shows in chargeMateMap, where mapInteraction puts each new mate at the
  // front: if a hinge and a lock mapped here share their first charge, the lock is listed before
  // the hinge.
  mapMateKind<Hinge>(system, assembly, &TavrinToZelkMapper::mapHinge, &TavrinToZelkMapper::mapSlackHinge,
                     &hasClearance<Clearance::ConstantHingeClearance>);
  collectHingeActuators(*system);
  mapMateKind<Cylindrical>(system, assembly, &TavrinToZelkMapper::mapCylindrical,
                           &TavrinToZelkMapper::mapSlackCylindrical,
                           &hasClearance<Clearance::ConstantCylindricalClearance>);
  mapMateKind<Prismatic>(system, assembly, &TavrinToZelkMapper::mapPrismatic, &TavrinToZelkMapper::mapSlackPrismatic,
                         &hasClearance<Clearance::ConstantPrismaticClearance>);
  // Balls have no slack variant; mapBall only fills the slack parameter, and the null test keeps
  // that branch from being taken.
  mapMateKind<Ball>(system, assembly, &TavrinToZelkMapper::mapBall, &TavrinToZelkMapper::mapBall, nullptr);
  collectPrismaticActuators(*system);
  mapMateKind<Lock>(system, assembly, &TavrinToZelkMapper::mapLock, &TavrinToZelkMapper::mapSlackLock,
                    &hasClearance<Clearance::ConstantLockClearance>);

  // A disabled contact model is left out altogether, unlike a disabled mate, which still becomes a
  // joint that is switched off.
  for (const auto& model : members.values<tavrin::Physics::Interactions::SurfaceContact::Model>(*system))
    if (model->enabled()) mapSurfaceContactDefinition(model);
  for (const auto& group : members.values<tavrin::Simulation::CollisionGroup>(*system)) mapCollisionGroup(*group);

  const tavrin::Core::Any listed = system->getDynamic("kinematically_controlled");
  // The deprecation warning comes once per element, so an empty list passes silently.
  if (listed.isArray()) {
    for (const auto& element : listed.asArray()) {
      SPDLOG_WARN(
          "Use of deprecated Physics3D.System kinematically_controlled. Consider using Physics3D.RigidBody is_dynamic "
          "instead.");
      setMotionControl(element);
    }
  } else {
    SPDLOG_WARN("kinematically_controlled of {} is not a list; it is ignored", system->getName());
  }
  mapVacuumGrippersPass4(*system, assembly);
  mapShovelsPass4(*system);

  for (const auto& output : members.values<tavrin::Physics3D::Signals::MateConnector::Output>(*system)) {
    auto source = output->source();
    auto reference = output->relative_to();
    if (!source || !reference) {
      // When both are unset, only source is named.
      SPDLOG_WARN("{} of {} is not set; the output has no observer frames", source ? "relative_to" : "source",
                  output->getName());
      continue;
    }
    // Outputs that share a connector share its frame, since the second finds the first one's by
    // name.
    if (!assembly->getObserverFrame(mapName(source->getName()), true))
      assembly->add(mapMateConnectorToObserverFrame(source));
    if (assembly->getObserverFrame(mapName(reference->getName()), true)) continue;
    // The world itself needs no reference frame. A connector of the same name that has an owner is
    // the model's own and still gets one.
    if (reference->getName() == kWorldConnector && !reference->getOwner()) continue;
    assembly->add(mapMateConnectorToObserverFrame(reference));
  }
}

}  // namespace zelktavrin
