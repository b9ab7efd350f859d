// Motors, ranges and springs on the controllers of joints. Each finds the
// joint mapped for the mate with the same connectors and configures that
// joint's own controller; a controller already taken gets a second one
// beside it; without a suitable joint the interaction gets a joint of its
// own that carries nothing but the controller. The enabled ranges on one DOF
// of a joint that leave it no angle or position are said, and an initial
// value outside one of them.
#include <zelktavrin/JointTurns.h>
#include <zelktavrin/Regularization.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include <Snap/RangeStart.h>

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include <spdlog/spdlog.h>

#include <tavrin/Object.h>
#include <tavrin/Physics/Charges/Charge.h>
#include <tavrin/Physics/Interactions/Dissipation/DefaultDissipation.h>
#include <tavrin/Physics/Interactions/Flexibility/DefaultFlexibility.h>
#include <tavrin/Physics/Interactions/Flexibility/LinearElastic.h>
#include <tavrin/Physics/Interactions/Interaction.h>
#include <tavrin/Physics/Interactions/Interaction1DOF.h>
#include <tavrin/Physics3D/Interactions/Cylindrical.h>
#include <tavrin/Physics3D/Interactions/ForceMotor.h>
#include <tavrin/Physics3D/Interactions/SpringInteraction1DOF.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/LinearRange.h>
#include <tavrin/Physics3D/Interactions/LinearSpring.h>
#include <tavrin/Physics3D/Interactions/LinearVelocityMotor.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>
#include <tavrin/Physics3D/Interactions/RangeInteraction1DOF.h>
#include <tavrin/Physics3D/Interactions/RotationalRange.h>
#include <tavrin/Physics3D/Interactions/RotationalVelocityMotor.h>
#include <tavrin/Physics3D/Interactions/TorqueMotor.h>
#include <tavrin/Physics3D/Interactions/TorsionSpring.h>
#include <tavrin/Physics3D/Interactions/VelocityMotor.h>
#include <tavrin/Physics3D/System.h>

namespace zelktavrin {

namespace {

namespace P3 = tavrin::Physics3D::Interactions;
using regularization::setCompliance;
using regularization::setRelaxationTime;

// The joint's own controller of a kind.
template <typename C>
C* ownController(const zelk::Constraint1DOF& joint);
template <>
zelk::TargetSpeedController* ownController(const zelk::Constraint1DOF& joint) { return joint.getMotor1D(); }
template <>
zelk::RangeController* ownController(const zelk::Constraint1DOF& joint) { return joint.getRange1D(); }
template <>
zelk::LockController* ownController(const zelk::Constraint1DOF& joint) { return joint.getLock1D(); }

template <typename C>
C* ownController(const zelk::Constraint2DOF& joint, int dof);
template <>
zelk::TargetSpeedController* ownController(const zelk::Constraint2DOF& joint, int dof) { return joint.getMotor1D(dof); }
template <>
zelk::RangeController* ownController(const zelk::Constraint2DOF& joint, int dof) { return joint.getRange1D(dof); }
template <>
zelk::LockController* ownController(const zelk::Constraint2DOF& joint, int dof) { return joint.getLock1D(dof); }

void enableVelocityMotorInteraction(zelk::TargetSpeedController& controller, const P3::VelocityMotor& motor) {
  const double gain = motor.gain();
  controller.setCompliance(gain > 0 ? 1.0 / gain : DBL_MAX);
  controller.setEnable(motor.enabled());
  controller.setSpeed(motor.target_speed());
  if (motor.zero_speed_as_spring()) {
    controller.setLockedAtZeroSpeed(true);
    setRelaxationTime(controller, 0, motor.zero_speed_spring_dissipation(), motor.zero_speed_spring_flexibility());
  }
  controller.setForceRange(motor.min_effort(), motor.max_effort(), 0);
  controller.setName(zelk::Name(motor.getName()));
}

// A motor that always pushes with one effort, its default clamped to the
// effort range (a minimum above the maximum wins), switched on or off as the
// model says.
void enableEffortMotorInteraction(zelk::TargetSpeedController& controller, const tavrin::Physics::Interactions::Interaction1DOF& motor,
                                  double effort) {
  controller.setCompliance(1e-16);
  controller.setEnable(motor.enabled());
  controller.setSpeed(0);
  if (effort > motor.max_effort()) effort = motor.max_effort();
  if (motor.min_effort() > effort) effort = motor.min_effort();
  controller.setForceRange(effort, effort, 0);
  controller.setName(zelk::Name(motor.getName()));
}

// Each configure takes the whole turns of the joint's coordinate (JointTurns.h):
// the limits and angles of the model lie that far above the engine's.
void configure(zelk::TargetSpeedController& controller, const P3::VelocityMotor& motor, double) {
  enableVelocityMotorInteraction(controller, motor);
}
void configure(zelk::TargetSpeedController& controller, const P3::TorqueMotor& motor, double) {
  enableEffortMotorInteraction(controller, motor, motor.default_torque());
}
void configure(zelk::TargetSpeedController& controller, const P3::ForceMotor& motor, double) {
  enableEffortMotorInteraction(controller, motor, motor.default_force());
}

void configure(zelk::RangeController& controller, const P3::RangeInteraction1DOF& range, double turns) {
  controller.setEnable(range.enabled());
  setRelaxationTime(controller, 0, range.dissipation(), range.flexibility());
  setCompliance(controller, 0, range.flexibility());
  const double start = range.start(), end = range.end();
  controller.setRange(std::min(start, end) - turns, std::max(start, end) - turns);
  controller.setForceRange(range.min_effort(), range.max_effort(), 0);
  controller.setName(zelk::Name(range.getName()));
}

template <typename Spring>
void enableSpringInteraction(zelk::LockController& controller, const Spring& spring, double position) {
  controller.setEnable(spring.enabled());
  setRelaxationTime(controller, 0, spring.dissipation(), spring.flexibility());
  setCompliance(controller, 0, spring.flexibility());
  controller.setForceRange(spring.min_effort(), spring.max_effort(), 0);
  controller.setPosition(position);
  controller.setName(zelk::Name(spring.getName()));
}
void configure(zelk::LockController& controller, const P3::TorsionSpring& spring, double turns) {
  enableSpringInteraction(controller, spring, spring.angle() - turns);
}
void configure(zelk::LockController& controller, const P3::LinearSpring& spring, double) {
  enableSpringInteraction(controller, spring, spring.position());
}

}  // namespace

zelk::ref_ptr<zelk::Angle> TavrinToZelkMapper::findAngleOfType(const zelk::AttachmentPair& pair,
                                                              zelk::Angle::Type type) {
  for (const auto& angle : pair.getAngles())
    if (angle && angle->getType() == type) return angle;
  return nullptr;
}

std::shared_ptr<tavrin::Physics3D::Interactions::Mate> TavrinToZelkMapper::findMateWithSameCharges(
    const std::shared_ptr<tavrin::Physics::Interactions::Interaction>& interaction) const {
  const tavrin::Physics::Interactions::Interaction& base = *interaction;
  const auto charges = base.charges();
  if (charges.empty() || charges.size() > 2 || !charges[0]) return nullptr;
  auto found = chargeMateMap.find(charges[0]);
  if (found == chargeMateMap.end()) return nullptr;
  for (const auto& mate : found->second) {
    if (!mate || static_cast<const void*>(mate.get()) == static_cast<const void*>(interaction.get())) continue;
    const tavrin::Physics::Interactions::Interaction& mateBase = *mate;
    const auto mateCharges = mateBase.charges();
    if (mateCharges.size() != charges.size()) continue;
    if (charges.size() == 1 || mateCharges[1] == charges[1]) return mate;
  }
  return nullptr;
}

void TavrinToZelkMapper::noteRange(const zelk::Constraint& joint, const P3::Mate* mate,
                                   const P3::RangeInteraction1DOF& range, bool rotational) {
  if (!range.enabled()) return;
  auto [at, added] = rangesOnJointsAt[rotational].try_emplace(&joint, rangesOnJoints.size());
  if (added) rangesOnJoints.push_back({&joint, mate, rotational, {}});
  rangesOnJoints[at->second].ranges.push_back(&range);
}

void TavrinToZelkMapper::sayJointOfItsOwn(const tavrin::Physics::Interactions::Interaction& interaction,
                                          const P3::Mate* sameOrder, bool rotational) {
  const std::string where = placeText(heldValuePosition(interaction, "charges"));
  if (sameOrder) {
    SPDLOG_WARN("{} {} acts on a joint of its own, not on mate {}, which joins its connectors: only a {} or a "
                "Cylindrical takes a {} motor, range or spring",
                where, interaction.getName(), sameOrder->getName(), rotational ? "Hinge" : "Prismatic",
                rotational ? "rotational" : "linear");
    return;
  }
  // The mates of its second connector that end at its first.
  const auto charges = interaction.charges();
  if (charges.size() == 2)
    for (const auto& mate : matesOnCharge(charges[1])) {
      const tavrin::Physics::Interactions::Interaction& mateBase = *mate;
      const auto mateCharges = mateBase.charges();
      if (mateCharges.size() != 2 || mateCharges[1] != charges[0]) continue;
      SPDLOG_WARN("{} {} joins the connectors of mate {} in the other order, so it acts on a joint of its own, not "
                  "on {}",
                  where, interaction.getName(), mate->getName(), mate->getName());
      return;
    }
  SPDLOG_WARN("{} {} acts on a joint of its own: no mate joins its connectors", where, interaction.getName());
}

std::optional<double> TavrinToZelkMapper::appliedInitialValue(const P3::Mate& mate, bool rotational) const {
  if (initialValuesElsewhere[rotational].contains(&mate)) return std::nullopt;
  const char* member = rotational ? "initial_angle" : "initial_position";
  if (mate.isDefault(member)) return std::nullopt;
  if (const auto* cylindrical = tavrin::Core::as<P3::Cylindrical>(&mate))
    return rotational ? cylindrical->initial_angle() : cylindrical->initial_position();
  if (const auto* hinge = tavrin::Core::as<P3::Hinge>(&mate); hinge && rotational) return hinge->initial_angle();
  if (const auto* prismatic = tavrin::Core::as<P3::Prismatic>(&mate); prismatic && !rotational)
    return prismatic->initial_position();
  return std::nullopt;
}

namespace {

std::string limitsText(const P3::RangeInteraction1DOF& range) {
  return fmt::format("{} [{}, {}]", range.getName(), range.start(), range.end());
}

}  // namespace

void TavrinToZelkMapper::sayRangesOfJoints() {
  for (const auto& [joint, mate, rotational, ranges] : rangesOnJoints) {
    // Said at the range that comes to leave no value, naming every range.
    tavrin::Physics3D::Snap::RangesStart all;
    const P3::RangeInteraction1DOF* leavesNone = nullptr;
    for (const auto* range : ranges) {
      all.add(range->start(), range->end());
      if (!leavesNone && all.leavesNoValue()) leavesNone = range;
    }
    // The joint of a range's own is said by the range's name, where its
    // charges are written.
    const std::string jointName = mate ? mate->getName() : "the joint of " + ranges.front()->getName();
    if (leavesNone) {
      std::vector<std::string> names;
      for (const auto* range : ranges) names.push_back(limitsText(*range));
      if (rotational)
        report(tavrin::zelkerror::RangesLeaveNoAngle, positionOf(*leavesNone),
               fmt::format("No angle of {} lies inside all its rotational ranges: {}", jointName, listed(names)));
      else
        report(tavrin::zelkerror::RangesLeaveNoPosition, positionOf(*leavesNone),
               fmt::format("No position of {} lies inside all its linear ranges: {}", jointName, listed(names)));
      continue;
    }
    // The limits and the value as the model gives them: an angle beyond ±π
    // is a joint turned that far. Within the range slack a value is on the
    // limit, as an export writes a joint standing there. A joint the model
    // gives no initial value (or one the snapping does not apply) starts where
    // it stands when the load ends, however the model put it there, to the
    // accuracy of the poses that place it, and is said by where it stands
    // unless the model gives the value it stands at; one switched off is
    // moved by no range.
    const char* member = rotational ? "initial_angle" : "initial_position";
    const auto applied = mate ? appliedInitialValue(*mate, rotational) : std::nullopt;
    const auto given = applied && mate->enable_snap() ? applied : std::nullopt;
    if (!given && !joint->getEnable()) continue;
    // NaN, for a joint of another kind, lies outside no range.
    const double value = given ? *given : readingOf(*joint, rotational);
    const double slack = given ? tavrin::Physics3D::Snap::kRangeSlack : kStandingSlack;
    std::string where, valueText;
    for (const auto* range : ranges) {
      const double start = range->start(), end = range->end();
      if (!(value < std::min(start, end) - slack || value > std::max(start, end) + slack)) continue;
      if (where.empty()) {
        where = placeText(given  ? valuePosition(*mate, member)
                          : mate ? positionOf(*mate)
                                 : heldValuePosition(*ranges.front(), "charges"));
        valueText = given ? fmt::format("{}", value) : fmt::format("{:.6g}", value);
      }
      const char* dof = rotational ? "angle" : "position";
      const char* kind = rotational ? "rotational" : "linear";
      if (applied)
        SPDLOG_WARN("{} The initial {} {} of {} lies outside its {} range {}: the range moves the joint inside once "
                    "the simulation steps",
                    where, dof, valueText, jointName, kind, limitsText(*range));
      else
        SPDLOG_WARN("{} The {} {} at which {} stands lies outside its {} range {}: the range moves the joint inside "
                    "once the simulation steps",
                    where, dof, valueText, jointName, kind, limitsText(*range));
    }
  }
  rangesOnJoints.clear();
  for (auto& at : rangesOnJointsAt) at.clear();
}

template <typename EngineJoint, typename ModelJoint, typename Controller, typename Model>
void TavrinToZelkMapper::mapOnJoint(const std::shared_ptr<Model>& interaction,
                                    const zelk::ref_ptr<zelkSDK::Assembly>& assembly, zelk::Constraint2DOF::DOF dof,
                                    zelk::Angle::Type angleType, const MemberKey& key,
                                    const tavrin::Physics3D::System& system) {
  if (!interaction) return;
  // An interaction listed under a second name claims nothing more.
  if (!mappedControllerInteractions.insert(interaction.get()).second) {
    SPDLOG_DEBUG("{} is mapped under its first entry; {} of {} is skipped", interaction->getName(), key.str(),
                 system.getName());
    return;
  }
  if (joinsRefusedBody(*interaction)) return;
  zelk::Constraint* joint = nullptr;
  Controller* own = nullptr;
  auto mate = findMateWithSameCharges(interaction);
  if (as<ModelJoint>(mate)) {
    if (auto found = constraint1DOFMap.find(mate); found != constraint1DOFMap.end() && found->second) {
      joint = found->second.get();
      own = ownController<Controller>(*found->second);
    }
  } else if (as<P3::Cylindrical>(mate)) {
    if (auto found = constraint2DOFMap.find(mate); found != constraint2DOFMap.end() && found->second) {
      joint = found->second.get();
      own = ownController<Controller>(*found->second, dof);
    }
  }

  if (joint) {
    if constexpr (std::is_base_of_v<P3::RangeInteraction1DOF, Model>)
      noteRange(*joint, mate.get(), *interaction, angleType == zelk::Angle::ROTATIONAL);
    const double turns = angleType == zelk::Angle::ROTATIONAL ? turnsOf(*joint) : 0;
    if (own && !claimedControllerSet.contains(own)) {
      configure(*own, *interaction, turns);
      claimedControllerSet.insert(own);
      return;
    }
    // The joint's own controller is taken: a second one beside it.
    auto* pair = joint->getAttachmentPair();
    auto angle = pair ? findAngleOfType(*pair, angleType) : nullptr;
    if (!angle) {
      SPDLOG_ERROR("Missing zelk::Angle for {}", interaction->getName());
      return;
    }
    zelk::ref_ptr<Controller> controller = new Controller(zelk::ConstraintAngleBasedData(pair, angle.get()));
    joint->addSecondaryConstraint(mapName(interaction->getName()), controller.get());
    configure(*controller, *interaction, turns);
    return;
  }

  // No joint to act on: one of its own, whose rows carry no force, as the
  // rule has it; said, since the interaction then acts on no joint the
  // model shows, and checked for its range at the load's end.
  sayJointOfItsOwn(*interaction, mate.get(), angleType == zelk::Angle::ROTATIONAL);
  auto own1 = mapInteraction<zelk::ref_ptr<EngineJoint>, EngineJoint>(interaction, key, system);
  own1->setForceRange(zelk::Range<double>(0, 0));
  own1->setName(mapName(interaction->getName()));
  // A range or torsion spring of its own holds its joint where the joint
  // stands in the turn the range holds or the spring's rest angle lies in,
  // as a mate's ranges and springs do.
  constexpr bool kRange = std::is_base_of_v<P3::RangeInteraction1DOF, Model>;
  constexpr bool kTorsionSpring = std::is_same_v<P3::TorsionSpring, Model>;
  double turns = 0;
  if constexpr (kRange || kTorsionSpring)
    if (angleType == zelk::Angle::ROTATIONAL && interaction->enabled()) {
      if constexpr (kRange) {
        tavrin::Physics3D::Snap::RangesStart own;
        own.add(interaction->start(), interaction->end());
        turns = turnsInsideRanges(own1->getAngle(), own, kStandingSlack);
      } else {
        turns = turnsBetween(interaction->angle(), own1->getAngle());
      }
      recordJointTurns(*own1, turns);
    }
  if (auto* controller = ownController<Controller>(*own1)) configure(*controller, *interaction, turns);
  if constexpr (std::is_base_of_v<P3::RangeInteraction1DOF, Model>)
    noteRange(*own1, nullptr, *interaction, angleType == zelk::Angle::ROTATIONAL);
  assembly->add(own1.get());
}

void TavrinToZelkMapper::mapSystemPass5(const SystemPtr& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  if (!enterOnce(*system)) return;
  for (const auto& [sub, subAssembly] : subSystemsWithAssemblies(*system)) mapSystemPass5(sub, subAssembly);

  constexpr auto kRotational = zelk::Constraint2DOF::SECOND;
  constexpr auto kTranslational = zelk::Constraint2DOF::FIRST;
  const auto& self = *system;
  forEachEntry<P3::RotationalVelocityMotor>(members, self, [&](const auto& motor, const MemberKey& key) {
    mapOnJoint<zelk::Hinge, P3::Hinge, zelk::TargetSpeedController>(motor, assembly, kRotational,
                                                                    zelk::Angle::ROTATIONAL, key, self);
  });
  forEachEntry<P3::TorqueMotor>(members, self, [&](const auto& motor, const MemberKey& key) {
    mapOnJoint<zelk::Hinge, P3::Hinge, zelk::TargetSpeedController>(motor, assembly, kRotational,
                                                                    zelk::Angle::ROTATIONAL, key, self);
  });
  map1DVelocityMotorsPass5(self, assembly);
  forEachEntry<P3::LinearVelocityMotor>(members, self, [&](const auto& motor, const MemberKey& key) {
    mapOnJoint<zelk::Prismatic, P3::Prismatic, zelk::TargetSpeedController>(motor, assembly, kTranslational,
                                                                            zelk::Angle::TRANSLATIONAL, key, self);
  });
  forEachEntry<P3::ForceMotor>(members, self, [&](const auto& motor, const MemberKey& key) {
    mapOnJoint<zelk::Prismatic, P3::Prismatic, zelk::TargetSpeedController>(motor, assembly, kTranslational,
                                                                            zelk::Angle::TRANSLATIONAL, key, self);
  });
  forEachEntry<P3::RotationalRange>(members, self, [&](const auto& range, const MemberKey& key) {
    mapOnJoint<zelk::Hinge, P3::Hinge, zelk::RangeController>(range, assembly, kRotational, zelk::Angle::ROTATIONAL,
                                                              key, self);
  });
  forEachEntry<P3::LinearRange>(members, self, [&](const auto& range, const MemberKey& key) {
    mapOnJoint<zelk::Prismatic, P3::Prismatic, zelk::RangeController>(range, assembly, kTranslational,
                                                                      zelk::Angle::TRANSLATIONAL, key, self);
  });
  forEachEntry<P3::TorsionSpring>(members, self, [&](const auto& spring, const MemberKey& key) {
    mapOnJoint<zelk::Hinge, P3::Hinge, zelk::LockController>(spring, assembly, kRotational, zelk::Angle::ROTATIONAL,
                                                             key, self);
  });
  forEachEntry<P3::LinearSpring>(members, self, [&](const auto& spring, const MemberKey& key) {
    mapOnJoint<zelk::Prismatic, P3::Prismatic, zelk::LockController>(spring, assembly, kTranslational,
                                                                     zelk::Angle::TRANSLATIONAL, key, self);
  });
}

}  // namespace zelktavrin
