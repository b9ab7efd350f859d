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
#include <optional>
#include <unordered_map>
#include <vector>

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
#include <tavrin/Physics3D/Interactions/TorsionSpring.h>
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
  // it does not stand at) takes the turns of where it stands from its ranges
  // and springs, which those of the whole tree decide once every joint is
  // made.
  if constexpr (requires { mate.initial_angle(); }) {
    if (mate.isDefault("initial_angle")) {
      jointsAwaitingTurns.insert(&joint);
    } else if (!recordTurnsWhereStanding(joint, mate.initial_angle())) {
      noteInitialValueElsewhere(mate, joint, true, mate.initial_angle());
      jointsAwaitingTurns.insert(&joint);
    }
  }
  if constexpr (requires { mate.initial_position(); }) {
    if (!mate.isDefault("initial_position") && !standsAt(mate.initial_position(), translationalCoordinate(joint)))
      noteInitialValueElsewhere(mate, joint, false, mate.initial_position());
  }
}

void TavrinToZelkMapper::noteInitialValueElsewhere(const tavrin::Physics3D::Interactions::Mate& mate,
                                                   const zelk::Constraint& joint, bool rotational, double given) {
  initialValuesElsewhere[rotational].insert(&mate);
  initialValuesToSay.push_back({&mate, &joint, rotational, given});
}

void TavrinToZelkMapper::sayInitialValuesElsewhere() {
  for (const auto& [mate, joint, rotational, given] : initialValuesToSay)
    SPDLOG_WARN("{} The initial {} {} of {} is not where the joint stands ({:.6g}): {}, and the joint starts where "
                "it stands",
                placeText(valuePosition(*mate, rotational ? "initial_angle" : "initial_position")),
                rotational ? "angle" : "position", given, mate->getName(), readingOf(*joint, rotational),
                mate->enable_snap() ? "the snapping moves no body the model places" : "its mate does not snap");
  initialValuesToSay.clear();
}

template <typename Member, typename Visit>
void TavrinToZelkMapper::forEachOfTree(const tavrin::Physics3D::System& system, Visit& visit, bool ownFirst) {
  if (!enterOnce(system)) return;
  if (ownFirst)
    for (const auto& member : members.values<Member>(system)) visit(member);
  for (const auto& sub : members.values<tavrin::Physics3D::System>(system))
    forEachOfTree<Member>(*sub, visit, ownFirst);
  if (!ownFirst)
    for (const auto& member : members.values<Member>(system)) visit(member);
}

void TavrinToZelkMapper::recordAwaitedTurns(const tavrin::Physics3D::System& system) {
  // The joints that wait for their turns and that an enabled range or spring
  // reaches, in the order one first does, each with the overlap of its
  // ranges so far and the rest angle of its spring.
  struct Waiting {
    const zelk::Constraint1DOF* hinge = nullptr;
    const zelk::Constraint2DOF* cylindrical = nullptr;
    bool ranged = false;
    tavrin::Physics3D::Snap::RangesStart ranges;
    std::optional<double> spring;
  };
  std::vector<Waiting> waiting;
  std::unordered_map<const zelk::Constraint*, std::size_t> waitingAt;
  // The waiting joint that pass 5 maps an interaction on, found as pass 5
  // finds it; null where it maps it on no joint that waits.
  auto waitingOf = [&](const std::shared_ptr<tavrin::Physics::Interactions::Interaction>& interaction) -> Waiting* {
    const auto mate = findMateWithSameCharges(interaction);
    if (!mate) return nullptr;
    Waiting found;
    const zelk::Constraint* joint = nullptr;
    if (auto entry = constraint1DOFMap.find(mate); entry != constraint1DOFMap.end() && entry->second)
      joint = found.hinge = entry->second.get();
    else if (auto entry = constraint2DOFMap.find(mate); entry != constraint2DOFMap.end() && entry->second)
      joint = found.cylindrical = entry->second.get();
    if (!joint || !jointsAwaitingTurns.contains(joint)) return nullptr;
    auto at = waitingAt.find(joint);
    if (at == waitingAt.end()) {
      at = waitingAt.emplace(joint, waiting.size()).first;
      waiting.push_back(found);
    }
    return &waiting[at->second];
  };
  // A range or spring switched off holds nothing, as the snapping leaves it
  // out. The snapping's order decides the start where the ranges leave no
  // angle; of several springs, the last pass 5 maps holds the joint where
  // the engine steps it.
  auto addRange = [&](const std::shared_ptr<tavrin::Physics3D::Interactions::RotationalRange>& range) {
    if (!range->enabled()) return;
    if (Waiting* joint = waitingOf(range)) {
      joint->ranged = true;
      joint->ranges.add(range->start(), range->end());
    }
  };
  auto addSpring = [&](const std::shared_ptr<tavrin::Physics3D::Interactions::TorsionSpring>& spring) {
    if (!spring->enabled()) return;
    if (Waiting* joint = waitingOf(spring)) joint->spring = spring->angle();
  };
  forEachOfTree<tavrin::Physics3D::Interactions::RotationalRange>(system, addRange, true);
  enteredSystems.clear();
  forEachOfTree<tavrin::Physics3D::Interactions::TorsionSpring>(system, addSpring, false);
  // Where the joint stands, whoever placed its bodies (the model, a loop's
  // closure, the snapping at a range's start), in the turn its ranges hold;
  // of several, and without ranges, in the turn nearest its spring's rest
  // angle, which the first step holds it at.
  auto record = [](const auto& engineJoint, const Waiting& joint) {
    const double coordinate = rotationalCoordinate(engineJoint);
    recordJointTurns(engineJoint, joint.ranged ? turnsInsideRanges(coordinate, joint.ranges, kStandingSlack,
                                                                   joint.spring.value_or(0.0))
                                               : turnsBetween(*joint.spring, coordinate));
  };
  for (const auto& joint : waiting) {
    if (joint.hinge) record(*joint.hinge, joint);
    else record(*joint.cylindrical, joint);
  }
  jointsAwaitingTurns.clear();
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
