// Members that a class re-types: the joints' mate and actuator over every
// candidate, the trait's drive train, and the other narrowed or listed
// members of the bundle, each stored once and cast on every read.
#include <map>
#include <set>

#include <gmock/gmock.h>

#include "RoboticsTestSupport.h"

namespace tavrin::Robotics::test {
namespace {

using ::testing::ElementsAre;
using tavrin::Robotics::Joints::ActuatedJoint;
using tavrin::Robotics::Joints::FlexibleJointTrait;
using tavrin::Robotics::Joints::Joint;

// Full keys matter here: RotationalVelocityMotor exists in 3D and 1D, and TorqueMotor in Physics3D
// and DriveTrain. The joints below accept one of such a pair and drop the other.
const std::string kHinge = "Physics3D::Interactions::Hinge", kPrismatic = "Physics3D::Interactions::Prismatic",
                  kLock = "Physics3D::Interactions::Lock", kSpring = "Physics3D::Interactions::TorsionSpring",
                  kTorque3D = "Physics3D::Interactions::TorqueMotor",
                  kVelocity3D = "Physics3D::Interactions::RotationalVelocityMotor",
                  kVelocity1D = "Physics1D::Interactions::RotationalVelocityMotor",
                  kTorqueDriveTrain = "DriveTrain::TorqueMotor";
// The three mates and five actuators below make up these eight candidates without overlap. A
// candidate added here but to neither set is expected to be dropped by every joint.
const std::vector<std::string> kCandidates{kHinge,    kPrismatic,  kLock,       kSpring,
                                           kTorque3D, kVelocity3D, kVelocity1D, kTorqueDriveTrain};
const std::set<std::string> kMates{kHinge, kPrismatic, kLock};
const std::set<std::string> kActuators{kSpring, kTorque3D, kVelocity3D, kVelocity1D, kTorqueDriveTrain};

// A candidate that is missing from a set must read back as empty, so each row states refusals as
// well as acceptances.
struct JointRow {
  std::string joint;                     // below Robotics::Joints
  std::set<std::string> mates, actuators;  // the candidates each member keeps
};

// Tries each of the 8 candidates on each of the 10 joint classes. A value of the wrong class is
// not an error when it is set; it shows only as an empty member on reading.
TEST_F(RoboticsTest, JointMembersKeepOnlyTheirNarrowedClass) {
  const JointRow rows[] = {
      {"Joint", kMates, {}},
      {"ActuatedJoint", kMates, kActuators},
      {"HingeJoint", {kHinge}, kActuators},
      {"PrismaticJoint", {kPrismatic}, kActuators},
      {"FixedJoint", {kLock}, {}},
      {"PositionHingeJoint", {kHinge}, {kSpring}},
      {"TorqueHingeJoint", {kHinge}, {kTorque3D}},
      {"VelocityHingeJoint", {kHinge}, {kVelocity3D}},
      {"FlexibleAngularVelocityJoint", {kHinge}, {kVelocity1D}},
      {"FlexibleTorqueJoint", {kHinge}, {kTorqueDriveTrain}},
  };
  for (const auto& row : rows) {
    // These two classes have no actuator member. Setting the name on them would store a dynamic
    // field that reads back any object, so the check for a kept actuator would not apply.
    const bool actuated = row.joint != "Joint" && row.joint != "FixedJoint";
    for (const auto& candidate : kCandidates) {
      SCOPED_TRACE(row.joint + " with a " + candidate);
      // A new joint for every candidate, so that a value kept earlier cannot be mistaken for the
      // present one.
      auto joint = make<Joint>("Robotics::Joints::" + row.joint);
      auto value = make(candidate);
      joint->setDynamic("mate", Any(value));
      const bool mateKept = row.mates.contains(candidate);
      EXPECT_EQ(joint->getDynamic("mate").isObject(), mateKept);
      // The qualified call reads through the base class's own getter even where a subclass has a
      // narrower one. It must agree with the read by name, since both look at one stored member.
      EXPECT_EQ(joint->Joint::mate() != nullptr, mateKept);
      if (!actuated) continue;
      auto actuatedJoint = std::dynamic_pointer_cast<ActuatedJoint>(joint);
      joint->setDynamic("actuator", Any(value));
      const bool actuatorKept = row.actuators.contains(candidate);
      EXPECT_EQ(joint->getDynamic("actuator").isObject(), actuatorKept);
      EXPECT_EQ(actuatedJoint->ActuatedJoint::actuator() != nullptr, actuatorKept);
    }
  }
}

// A fixed joint has no actuator: the name is kept among its dynamic fields.
TEST_F(RoboticsTest, FixedJointHasNoActuatorOrRange) {
  auto fixed = make("Robotics::Joints::FixedJoint");
  auto spring = make(kSpring);
  fixed->setDynamic("actuator", Any(spring));
  EXPECT_EQ(fixed->getDynamic("actuator").asObject(), spring);
  // An undeclared name that was never set reads as undefined, while the actuator above came back
  // because setting it made a dynamic field.
  EXPECT_TRUE(fixed->getDynamic("range").isUndefined());
}

TEST_F(RoboticsTest, DriveTrainThroughTheTraitTheClassAndByName) {
  for (const std::string key : {"FlexibleTorqueJoint", "FlexibleAngularVelocityJoint"}) {
    SCOPED_TRACE(key);
    auto joint = make("Robotics::Joints::" + key);
    auto driveTrain = make("Robotics::Joints::FlexibleJointDriveTrain");
    joint->setDynamic("drive_train", Any(driveTrain));
    auto* trait = dynamic_cast<FlexibleJointTrait*>(joint.get());
    ASSERT_TRUE(trait);
    EXPECT_EQ(trait->drive_train(), driveTrain);
    EXPECT_EQ(joint->getDynamic("drive_train").asObject(), driveTrain);
    // Another drive train class over a kept one must leave the member empty; the earlier drive
    // train may not remain visible.
    joint->setDynamic("drive_train", Any(make("Robotics::Joints::CoupledJointDriveTrain")));
    EXPECT_EQ(trait->drive_train(), nullptr);
  }
  // Repeats the read through the concrete class, for which the object has to be held by its own
  // type rather than as an Object.
  auto torque = make<Joints::FlexibleTorqueJoint>("Robotics::Joints::FlexibleTorqueJoint");
  auto driveTrain = make("Robotics::Joints::FlexibleJointDriveTrain");
  torque->setDynamic("drive_train", Any(driveTrain));
  EXPECT_EQ(torque->drive_train(), driveTrain);
}

TEST_F(RoboticsTest, OtherNarrowedAndListedMembers) {
  // The mesh link keeps only a mesh as its contact geometry; both getters agree.
  auto mesh = make<Links::RigidTriMeshLink>("Robotics::Links::RigidTriMeshLink");
  // A box is a contact geometry for other links but not for this one, so the base class's getter
  // must come back empty too.
  mesh->setDynamic("contact_geometry", Any(make("Physics3D::Charges::Box")));
  EXPECT_EQ(mesh->contact_geometry(), nullptr);
  EXPECT_EQ(mesh->Links::RigidLink::contact_geometry(), nullptr);
  auto trimesh = make("Physics3D::Charges::ExternalTriMeshGeometry");
  mesh->setDynamic("contact_geometry", Any(trimesh));
  EXPECT_EQ(mesh->Links::RigidLink::contact_geometry(), trimesh);
  auto box = make<Links::RigidBoxLink>("Robotics::Links::RigidBoxLink");
  // The same mesh goes into both members of the box link: contact_geometry takes it, while
  // geometry is narrowed and drops it.
  box->setDynamic("contact_geometry", Any(trimesh));
  box->setDynamic("geometry", Any(trimesh));
  EXPECT_EQ(box->contact_geometry(), trimesh);
  EXPECT_EQ(box->geometry(), nullptr);

  // The cup's lock narrows flexibility and dissipation further than a lock.
  auto cupJoint = make<EndEffectors::SixDofSuctionCupJoint>("Robotics::EndEffectors::SixDofSuctionCupJoint");
  cupJoint->setDynamic("flexibility", Any(make("Physics3D::Interactions::Flexibility::DefaultLockFlexibility")));
  // Read through the widest getter, so the null shows that the value was dropped altogether and
  // not merely hidden by a narrower cast.
  EXPECT_EQ(cupJoint->Physics3D::Interactions::Mate::flexibility(), nullptr);
  auto elastic = make("Physics3D::Interactions::Flexibility::LinearElasticLockFlexibility");
  cupJoint->setDynamic("flexibility", Any(elastic));
  EXPECT_EQ(cupJoint->Physics3D::Interactions::Lock::flexibility(), elastic);
  // This object comes straight from its factory with no model evaluated, so the value is the
  // class's own default.
  EXPECT_EQ(cupJoint->getDynamic("enable_snap"), Any(false));

  // Arrays keep the place of an object of another class as an empty entry.
  auto link = make("Robotics::Links::RigidLink");
  auto joint = make<Joint>("Robotics::Joints::HingeJoint");
  // A plain RigidBody is no RigidLink. The list keeps its length of 3 with null in the middle, so
  // the third link stays at index 2; code that walks links must expect null entries.
  joint->setDynamic("links", Any(Any::Array{Any(link), Any(make("Physics3D::Bodies::RigidBody")), Any(link)}));
  EXPECT_THAT(joint->links(), ElementsAre(link, nullptr, link));
  EXPECT_TRUE(joint->getDynamic("links").asArray()[1].isUndefined());
  // A value that is no array throws, and the three entries set before are gone as well: a failed
  // set does not keep the old list.
  EXPECT_THROW(joint->setDynamic("links", Any(1.0)), std::runtime_error);
  EXPECT_TRUE(joint->links().empty());

  auto gripper = make<EndEffectors::VacuumGripper>("Robotics::EndEffectors::VacuumGripper");
  auto cup = make("Robotics::EndEffectors::SuctionCup"), sixDof = make("Robotics::EndEffectors::SixDofSuctionCup");
  // The six-axis cup is accepted as a suction cup, whereas the link in the middle becomes an empty
  // entry.
  gripper->setDynamic("suction_cups", Any(Any::Array{Any(cup), Any(link), Any(sixDof)}));
  EXPECT_EQ(gripper->suction_cups().size(), 3u);
  EXPECT_EQ(gripper->suction_cups()[1], nullptr);
  // A second set replaces the list instead of adding to it: three entries become one.
  gripper->setDynamic("suction_cups", Any(Any::Array{Any(sixDof)}));
  EXPECT_THAT(gripper->suction_cups(), ElementsAre(sixDof));
  // The gripper must convert to the output trait and back to the same object, because signals
  // refer to it through that trait.
  std::shared_ptr<tavrin::Physics::Signals::BoolOutputTrait> asTrait = gripper;
  EXPECT_EQ(std::dynamic_pointer_cast<EndEffectors::VacuumGripper>(asTrait), gripper);

  auto manipulator = make<Robots::SixAxisSerialManipulator>("Robotics::Robots::SixAxisSerialManipulator");
  manipulator->setDynamic("link1", Any(make("Physics3D::Bodies::RigidBody")));
  manipulator->setDynamic("joint1", Any(make("Robotics::Joints::PrismaticJoint")));
  EXPECT_EQ(manipulator->link1(), nullptr);
  EXPECT_EQ(manipulator->joint1(), nullptr);
  // A flexible torque joint passes where the prismatic joint did not, since it is a kind of hinge
  // joint.
  manipulator->setDynamic("joint1", Any(make("Robotics::Joints::FlexibleTorqueJoint")));
  EXPECT_TRUE(manipulator->joint1());
  auto data = make<Robots::SerialManipulatorData>("Robotics::Robots::SerialManipulatorData");
  // The list is narrowed to the flexible data class: the base class JointData leaves an empty
  // entry at index 1.
  data->setDynamic("hinge_data", Any(Any::Array{Any(make("Robotics::Joints::FlexibleJointData")),
                                               Any(make("Robotics::Joints::JointData"))}));
  EXPECT_TRUE(data->hinge_data()[0]);
  EXPECT_EQ(data->hinge_data()[1], nullptr);
}

}  // namespace
}  // namespace tavrin::Robotics::test
