// Joints from mates: the engine joint class of each mate kind, its slack
// variant for a constant clearance, the bodies and attachment frames of the
// two connectors, and what the joint carries over from the mate.
#include <zelktavrin/JointTurns.h>
#include <zelktavrin/MappedModels.h>
#include <zelktavrin/Regularization.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include <Snap/RangeStart.h>

#include <cmath>

#include <spdlog/spdlog.h>

#include <tavrin/Annotation.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Charges/Charge.h>
#include <tavrin/Physics/Interactions/Clearance/ConstantAngleClearance.h>
#include <tavrin/Physics/Interactions/Clearance/ConstantDistanceClearance.h>
#include <tavrin/Physics/Interactions/Interaction.h>
#include <tavrin/Physics3D/Bodies/Body.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Charges/RedirectedMateConnector.h>
#include <tavrin/Physics3D/Interactions/Ball.h>
#include <tavrin/Physics3D/Interactions/Clearance/ConstantCylindricalClearance.h>
#include <tavrin/Physics3D/Interactions/Clearance/ConstantHingeClearance.h>
#include <tavrin/Physics3D/Interactions/Clearance/ConstantLockClearance.h>
#include <tavrin/Physics3D/Interactions/Clearance/ConstantPrismaticClearance.h>
#include <tavrin/Physics3D/Interactions/Cylindrical.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/Lock.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>
#include <tavrin/Physics3D/Interactions/RotationalRange.h>
#include <tavrin/Physics3D/System.h>

namespace zelktavrin {

namespace {

namespace Clearance = tavrin::Physics3D::Interactions::Clearance;

// The rotational coordinate the engine starts a joint at (read only where
// the turns need it: the engine takes it from the frames when first asked).
double rotationalCoordinate(const zelk::Constraint1DOF& joint) { return joint.getAngle(); }
double rotationalCoordinate(const zelk::Constraint2DOF& joint) { return joint.getAngle(zelk::Constraint2DOF::SECOND); }
// The translational one, read where an initial position needs it.
double translationalCoordinate(const zelk::Constraint1DOF& joint) { return joint.getAngle(); }
double translationalCoordinate(const zelk::Constraint2DOF& joint) {
  return joint.getAngle(zelk::Constraint2DOF::FIRST);
}
using DistancePtr = std::shared_ptr<tavrin::Physics::Interactions::Clearance::ConstantDistanceClearance>;
using AnglePtr = std::shared_ptr<tavrin::Physics::Interactions::Clearance::ConstantAngleClearance>;

// A slack distance or angle; an unset member or a NaN is no slack.
double slackDistance(const DistancePtr& clearance, const tavrin::Core::Object& owner, const char* member) {
  if (!clearance) {
    SPDLOG_WARN("{} of {} is not set; its slack is 0", member, owner.getName());
    return 0;
  }
  return engineReal(clearance->distance(), *clearance, "distance", RealUse::NotNaN).value_or(0);
}

double slackAngle(const AnglePtr& clearance, const tavrin::Core::Object& owner) {
  if (!clearance) {
    SPDLOG_WARN("around_all_axes of {} is not set; its slack is 0", owner.getName());
    return 0;
  }
  return engineReal(clearance->angle(), *clearance, "angle", RealUse::NotNaN).value_or(0);
}

// How far from a value the model gives, up to whole turns for an angle, a
// joint may stand for that value to be where it stands: well above the
// rounding of the snapping and of the frames an export writes, well below any
// other value a model means.
constexpr double kStandingValue = 1e-3;

bool standsAt(double value, double coordinate) { return std::abs(value - coordinate) <= kStandingValue; }

// Records the whole turns that bring the joint's rotational coordinate to the
// model's `angle` where the joint stands at that angle up to whole turns;
// where it stands elsewhere no turn is recorded (false).
template <typename Joint>
bool recordTurnsWhereStanding(const Joint& joint, double angle) {
  const double coordinate = rotationalCoordinate(joint);
  const double turns = turnsBetween(angle, coordinate);
  if (!standsAt(angle - turns, coordinate)) return false;
  recordJointTurns(joint, turns);
  return true;
}

// Turns an attachment frame half a turn about its X axis (the connector's
// normal): its Z and Y axes reverse, exactly.
void turnAboutNormal(zelk::Frame& frame) {
  zelk::AffineMatrix4x4 halfTurn;
  halfTurn.setRotate(zelk::Quat(1, 0, 0, 0));
  frame.setLocalMatrix(zelk::AffineMatrix4x4::mult(halfTurn, frame.getLocalMatrix()));
}

template <typename Constant>
std::shared_ptr<Constant> constantClearance(const tavrin::Physics3D::Interactions::Mate& mate) {
  return as<Constant>(mate.clearance());
}

// The engine solve type of a "zelk_solve_type" annotation; none unless the
// object carries exactly one with a known text.
std::optional<int> solveTypeOf(const tavrin::Core::Object& object) {
  auto annotations = object.findAnnotations("zelk_solve_type");
  if (annotations.size() != 1 || !annotations.front() || !annotations.front()->isString()) return std::nullopt;
  const std::string text = annotations.front()->asString();
  if (text == "DIRECT") return 1;
  if (text == "DIRECT_AND_ITERATIVE") return 5;
  if (text == "ITERATIVE") return 4;
  return std::nullopt;
}

}  // namespace

bool TavrinToZelkMapper::joinsRefusedBody(const tavrin::Physics::Interactions::Interaction& interaction) const {
  return refusedBodyOf(interaction, refusedBodies) != nullptr;
}

template <typename JointRef, typename Joint>
JointRef TavrinToZelkMapper::mapInteraction(const std::shared_ptr<tavrin::Physics::Interactions::Interaction>& interaction,
                                            const MemberKey& key, const tavrin::Physics3D::System& system) {
  using tavrin::Physics3D::Charges::MateConnector;
  using tavrin::Physics3D::Charges::RedirectedMateConnector;
  // Read through the interaction's own list: a charge that is no connector
  // keeps its place there.
  const tavrin::Physics::Interactions::Interaction& base = *interaction;
  const auto charges = base.charges();
  std::shared_ptr<tavrin::Physics::Charges::Charge> firstCharge = charges.empty() ? nullptr : charges[0];
  std::shared_ptr<tavrin::Physics::Charges::Charge> secondCharge = charges.size() > 1 ? charges[1] : nullptr;

  if (firstCharge)
    if (auto mate = as<tavrin::Physics3D::Interactions::Mate>(interaction)) {
      auto& mates = chargeMateMap[firstCharge];
      mates.insert(mates.begin(), mate);  // the newest mate first
    }

  auto first = as<MateConnector>(firstCharge);
  auto second = as<MateConnector>(secondCharge);
  auto bodyOf = [&](const std::shared_ptr<MateConnector>& connector) -> zelk::ref_ptr<zelk::RigidBody> {
    auto holder = connectorHolder(connector.get());
    if (!holder) return nullptr;
    auto found = rigidBodyMap.find(holder);
    return found == rigidBodyMap.end() ? nullptr : found->second;
  };
  zelk::ref_ptr<zelk::RigidBody> firstBody = bodyOf(first);
  zelk::ref_ptr<zelk::RigidBody> secondBody = bodyOf(second);
  const bool redirected = as<RedirectedMateConnector>(first.get()) ||
                          as<RedirectedMateConnector>(second.get());
  if (!firstBody && !secondBody && !redirected)
    reportErrorFromKey(key.str(), tavrin::zelkerror::MissingBodyMateConnector, system);

  zelk::ref_ptr<zelk::Frame> firstFrame = first ? mapMateConnector(first) : nullptr;
  zelk::ref_ptr<zelk::Frame> secondFrame = second ? mapMateConnector(second) : nullptr;

  // The second connector is the joint's first attachment, unless only the
  // first connector has a body; a missing second body is the world.
  const bool bodyFirst = firstBody && !secondBody;
  if (bodyFirst) {
    // The engine counts a joint from its second attachment to its first, the
    // model from the first charge to the second. Taken the other way round,
    // both frames turn half a turn about their normals: the engine then
    // counts with the model's sign, and whatever sets or reads the joint
    // (motors, ranges, springs, initial values, outputs, an export) takes it
    // as it is. A missing second frame is the world's origin.
    if (!secondFrame) secondFrame = new zelk::Frame();
    turnAboutNormal(*firstFrame);
    turnAboutNormal(*secondFrame);
  }
  JointRef joint = bodyFirst ? new Joint(firstBody.get(), firstFrame.get(), nullptr, secondFrame.get())
                             : new Joint(secondBody.get(), secondFrame.get(), firstBody.get(), firstFrame.get());
  joint->setEnable(interaction->enabled());
  if (auto solveType = solveTypeOf(*interaction)) joint->setSolveType(*solveType);
  return joint;
}

template zelk::ref_ptr<zelk::Hinge> TavrinToZelkMapper::mapInteraction<zelk::ref_ptr<zelk::Hinge>, zelk::Hinge>(
    const std::shared_ptr<tavrin::Physics::Interactions::Interaction>&, const MemberKey&,
    const tavrin::Physics3D::System&);
template zelk::ref_ptr<zelk::Prismatic>
TavrinToZelkMapper::mapInteraction<zelk::ref_ptr<zelk::Prismatic>, zelk::Prismatic>(
    const std::shared_ptr<tavrin::Physics::Interactions::Interaction>&, const MemberKey&,
    const tavrin::Physics3D::System&);

template <typename Joint, typename Mate>
void TavrinToZelkMapper::startAtInitialValues(const Joint& joint, const Mate& mate) {
  // The load starts a joint at its initial value only where the joint stands
  // there: the snapping moves no body the model places, and a mate that does
  // not snap stands where its connectors are, which the engine measures up to
  // whole turns. A joint whose angle the model does not give (none, or one
  // it does not stand at) takes the turns of where it stands from its ranges,
  // which the ranges of the whole tree decide once every joint is made.
  if constexpr (requires { mate.initial_angle(); }) {
    if (mate.isDefault("initial_angle")) {
      jointsTurnedByRanges.insert(&joint);
    } else if (!recordTurnsWhereStanding(joint, mate.initial_angle())) {
      sayInitialValueElsewhere(mate, true, mate.initial_angle(), rotationalCoordinate(joint));
      jointsTurnedByRanges.insert(&joint);
    }
  }
  if constexpr (requires { mate.initial_position(); }) {
    if (!mate.isDefault("initial_position") && !standsAt(mate.initial_position(), translationalCoordinate(joint)))
      sayInitialValueElsewhere(mate, false, mate.initial_position(), translationalCoordinate(joint));
  }
}

void TavrinToZelkMapper::sayInitialValueElsewhere(const tavrin::Physics3D::Interactions::Mate& mate, bool rotational,
                                                  double given, double standing) {
  initialValuesElsewhere[rotational].insert(&mate);
  SPDLOG_WARN("{} The initial {} {} of {} is not where the joint stands ({:.6g}): {}, and the joint starts where it "
              "stands",
              placeText(valuePosition(mate, rotational ? "initial_angle" : "initial_position")),
              rotational ? "angle" : "position", given, mate.getName(), standing,
              mate.enable_snap() ? "the snapping moves no body the model places" : "its mate does not snap");
}

template <typename Visit>
void TavrinToZelkMapper::forEachRotationalRangeOfTree(const tavrin::Physics3D::System& system, Visit& visit) {
  // The snapping's order: a system's own ranges before its sub-systems'.
  if (!enterOnce(system)) return;
  for (const auto& range : members.values<tavrin::Physics3D::Interactions::RotationalRange>(system)) visit(range);
  for (const auto& sub : members.values<tavrin::Physics3D::System>(system)) forEachRotationalRangeOfTree(*sub, visit);
}

void TavrinToZelkMapper::recordRangeTurns(const tavrin::Physics3D::System& system) {
  // The joints that wait for their ranges and that an enabled one reaches,
  // in the order it first does, each with the overlap of its ranges so far.
  struct Waiting {
    const zelk::Constraint1DOF* hinge = nullptr;
    const zelk::Constraint2DOF* cylindrical = nullptr;
    tavrin::Physics3D::Snap::RangesStart ranges;
  };
  std::vector<Waiting> waiting;
  std::unordered_map<const zelk::Constraint*, std::size_t> waitingAt;
  // Adds the range to its joint (the one pass 5 maps it on, found as pass 5
  // finds it) while that waits. A range switched off bounds nothing, as the
  // snapping leaves it out; the snapping's order decides the start where the
  // ranges leave no angle.
  auto add = [&](const std::shared_ptr<tavrin::Physics3D::Interactions::RotationalRange>& range) {
    if (!range->enabled()) return;
    const auto mate = findMateWithSameCharges(range);
    if (!mate) return;
    Waiting found;
    const zelk::Constraint* joint = nullptr;
    if (auto entry = constraint1DOFMap.find(mate); entry != constraint1DOFMap.end() && entry->second)
      joint = found.hinge = entry->second.get();
    else if (auto entry = constraint2DOFMap.find(mate); entry != constraint2DOFMap.end() && entry->second)
      joint = found.cylindrical = entry->second.get();
    if (!joint || !jointsTurnedByRanges.contains(joint)) return;
    auto at = waitingAt.find(joint);
    if (at == waitingAt.end()) {
      at = waitingAt.emplace(joint, waiting.size()).first;
      waiting.push_back(found);
    }
    waiting[at->second].ranges.add(range->start(), range->end());
  };
  forEachRotationalRangeOfTree(system, add);
  // Where the joint stands, whoever placed its bodies (the model, a loop's
  // closure, the snapping at a range's start), in the turn its ranges hold.
  auto record = [](const auto& engineJoint, const tavrin::Physics3D::Snap::RangesStart& ranges) {
    recordJointTurns(engineJoint, turnsInsideRanges(rotationalCoordinate(engineJoint), ranges, kStandingSlack));
  };
  for (const auto& joint : waiting) {
    if (joint.hinge) record(*joint.hinge, joint.ranges);
    else record(*joint.cylindrical, joint.ranges);
  }
  jointsTurnedByRanges.clear();
}

zelk::ref_ptr<zelk::Hinge> TavrinToZelkMapper::mapHinge(const std::shared_ptr<tavrin::Physics3D::Interactions::Hinge>& hinge,
                                                       const MemberKey& key, const tavrin::Physics3D::System& system) {
  auto joint = mapInteraction<zelk::ref_ptr<zelk::Hinge>, zelk::Hinge>(hinge, key, system);
  constraint1DOFMap.emplace(hinge, joint);
  joint->setName(mapName(hinge->getName()));
  regularization::setHingeRegularization(*joint, hinge);
  mapHingeFriction(*joint, hinge);
  startAtInitialValues(*joint, *hinge);
  return joint;
}

zelk::ref_ptr<zelk::SlackHingeJoint> TavrinToZelkMapper::mapSlackHinge(
    const std::shared_ptr<tavrin::Physics3D::Interactions::Hinge>& hinge, const MemberKey& key,
    const tavrin::Physics3D::System& system) {
  auto clearance = constantClearance<Clearance::ConstantHingeClearance>(*hinge);
  auto joint = mapInteraction<zelk::ref_ptr<zelk::SlackHingeJoint>, zelk::SlackHingeJoint>(hinge, key, system);
  constraint1DOFMap.emplace(hinge, joint);
  if (clearance)
    joint->setSlackParameters(zelk::Vec3(slackDistance(clearance->along_normal(), *clearance, "along_normal"),
                                         slackDistance(clearance->along_cross(), *clearance, "along_cross"),
                                         slackDistance(clearance->along_main(), *clearance, "along_main")),
                              slackAngle(clearance->around_all_axes(), *clearance));
  joint->setName(mapName(hinge->getName()));
  regularization::setHingeRegularization(*joint, hinge);
  startAtInitialValues(*joint, *hinge);
  return joint;
}

zelk::ref_ptr<zelk::Prismatic> TavrinToZelkMapper::mapPrismatic(
    const std::shared_ptr<tavrin::Physics3D::Interactions::Prismatic>& prismatic, const MemberKey& key,
    const tavrin::Physics3D::System& system) {
  auto joint = mapInteraction<zelk::ref_ptr<zelk::Prismatic>, zelk::Prismatic>(prismatic, key, system);
  constraint1DOFMap.emplace(prismatic, joint);
  joint->setName(mapName(prismatic->getName()));
  regularization::setPrismaticRegularization(*joint, *prismatic);
  mapPrismaticFriction(*joint, *prismatic);
  startAtInitialValues(*joint, *prismatic);
  return joint;
}

zelk::ref_ptr<zelk::SlackPrismaticJoint> TavrinToZelkMapper::mapSlackPrismatic(
    const std::shared_ptr<tavrin::Physics3D::Interactions::Prismatic>& prismatic, const MemberKey& key,
    const tavrin::Physics3D::System& system) {
  auto clearance = constantClearance<Clearance::ConstantPrismaticClearance>(*prismatic);
  auto joint =
      mapInteraction<zelk::ref_ptr<zelk::SlackPrismaticJoint>, zelk::SlackPrismaticJoint>(prismatic, key, system);
  constraint1DOFMap.emplace(prismatic, joint);
  if (clearance)
    joint->setSlackParameters(zelk::Vec2(slackDistance(clearance->along_normal(), *clearance, "along_normal"),
                                         slackDistance(clearance->along_cross(), *clearance, "along_cross")),
                              slackAngle(clearance->around_all_axes(), *clearance));
  joint->setName(mapName(prismatic->getName()));
  regularization::setPrismaticRegularization(*joint, *prismatic);
  startAtInitialValues(*joint, *prismatic);
  return joint;
}

zelk::ref_ptr<zelk::CylindricalJoint> TavrinToZelkMapper::mapCylindrical(
    const std::shared_ptr<tavrin::Physics3D::Interactions::Cylindrical>& cylindrical, const MemberKey& key,
    const tavrin::Physics3D::System& system) {
  auto joint = mapInteraction<zelk::ref_ptr<zelk::CylindricalJoint>, zelk::CylindricalJoint>(cylindrical, key, system);
  constraint2DOFMap.emplace(cylindrical, joint);
  joint->setName(mapName(cylindrical->getName()));
  regularization::setCylindricalRegularization(*joint, cylindrical);
  mapCylindricalFriction(*joint, cylindrical);
  startAtInitialValues(*joint, *cylindrical);
  return joint;
}

zelk::ref_ptr<zelk::SlackCylindricalJoint> TavrinToZelkMapper::mapSlackCylindrical(
    const std::shared_ptr<tavrin::Physics3D::Interactions::Cylindrical>& cylindrical, const MemberKey& key,
    const tavrin::Physics3D::System& system) {
  auto clearance = constantClearance<Clearance::ConstantCylindricalClearance>(*cylindrical);
  auto joint = mapInteraction<zelk::ref_ptr<zelk::SlackCylindricalJoint>, zelk::SlackCylindricalJoint>(cylindrical,
                                                                                                        key, system);
  constraint2DOFMap.emplace(cylindrical, joint);
  if (clearance)
    joint->setSlackParameters(zelk::Vec2(slackDistance(clearance->along_normal(), *clearance, "along_normal"),
                                         slackDistance(clearance->along_cross(), *clearance, "along_cross")),
                              slackAngle(clearance->around_all_axes(), *clearance));
  joint->setName(mapName(cylindrical->getName()));
  regularization::setCylindricalRegularization(*joint, cylindrical);
  startAtInitialValues(*joint, *cylindrical);
  return joint;
}

zelk::ref_ptr<zelk::BallJoint> TavrinToZelkMapper::mapBall(const std::shared_ptr<tavrin::Physics3D::Interactions::Ball>& ball,
                                                          const MemberKey& key,
                                                          const tavrin::Physics3D::System& system) {
  auto joint = mapInteraction<zelk::ref_ptr<zelk::BallJoint>, zelk::BallJoint>(ball, key, system);
  joint->setName(mapName(ball->getName()));
  regularization::setBallRegularization(*joint, *ball);
  return joint;
}

zelk::ref_ptr<zelk::LockJoint> TavrinToZelkMapper::mapLock(const std::shared_ptr<tavrin::Physics3D::Interactions::Lock>& lock,
                                                          const MemberKey& key,
                                                          const tavrin::Physics3D::System& system) {
  auto joint = mapInteraction<zelk::ref_ptr<zelk::LockJoint>, zelk::LockJoint>(lock, key, system);
  joint->setName(mapName(lock->getName()));
  regularization::setLockRegularization(*joint, *lock);
  return joint;
}

zelk::ref_ptr<zelk::SlackLockJoint> TavrinToZelkMapper::mapSlackLock(
    const std::shared_ptr<tavrin::Physics3D::Interactions::Lock>& lock, const MemberKey& key,
    const tavrin::Physics3D::System& system) {
  auto clearance = constantClearance<Clearance::ConstantLockClearance>(*lock);
  auto joint = mapInteraction<zelk::ref_ptr<zelk::SlackLockJoint>, zelk::SlackLockJoint>(lock, key, system);
  if (clearance)
    joint->setSlackParameters(zelk::Vec3(slackDistance(clearance->along_normal(), *clearance, "along_normal"),
                                         slackDistance(clearance->along_cross(), *clearance, "along_cross"),
                                         slackDistance(clearance->along_main(), *clearance, "along_main")),
                              slackAngle(clearance->around_all_axes(), *clearance));
  joint->setName(mapName(lock->getName()));
  regularization::setLockRegularization(*joint, *lock);
  return joint;
}

std::vector<std::shared_ptr<tavrin::Physics3D::Interactions::Mate>> TavrinToZelkMapper::matesOnCharge(
    const std::shared_ptr<tavrin::Physics::Charges::Charge>& charge) const {
  auto found = charge ? chargeMateMap.find(charge) : chargeMateMap.end();
  return found == chargeMateMap.end() ? std::vector<std::shared_ptr<tavrin::Physics3D::Interactions::Mate>>{}
                                      : found->second;
}

}  // namespace zelktavrin
