// Models of the bundle through the language context: the defaults that later
// stages read (a link's connectors, a joint's mate, range and actuator on the
// same pair of connectors, a cup's two joints, a sensor's reference), a
// manipulator that assembles on initialisation, and the diagnostics of
// joints without links and of failing natives.
#include <gmock/gmock.h>

#include <tavrin/Api.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/DriveTrain/Bundle.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/TavrinContextInternal.h>

#include "RoboticsClassTable.h"
#include "RoboticsTestSupport.h"

namespace tavrin::Robotics::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tavrin::Core::Api::TavrinContext;
using tavrin::Physics3D::Charges::MateConnector;

// Gives each test a context of its own, so the errors read after one load cannot come from another
// model. The native factories are registered on the evaluator context before the caller loads
// anything.
std::unique_ptr<TavrinContext> standardContext() {
  auto context = std::make_unique<TavrinContext>(std::vector<std::string>{TAVRIN_BUNDLES_DIR});
  registerStandardBundles(*context->internal->evaluatorContext());
  return context;
}

// An empty result means that the context holds no errors; otherwise there is one formatted line
// per error, in the context's order.
std::vector<std::string> diagnostics(TavrinContext& context) {
  std::vector<std::string> out;
  ErrorFormatter formatter;
  for (const auto& error : context.getErrors()) out.push_back(formatter.format(*error));
  return out;
}

// For models that must evaluate without complaint: each diagnostic becomes a test failure with its
// text. The failures do not stop the test and the root is still returned, possibly null, so
// callers assert on it first. Tests that expect diagnostics call loadModelFromString themselves.
std::shared_ptr<Object> load(TavrinContext& context, const std::string& text) {
  auto root = tavrin::Core::Api::loadModelFromString(text, std::nullopt, context);
  for (const auto& line : diagnostics(context)) ADD_FAILURE() << line;
  return root;
}

// Follows a dotted path one name at a time, reading each through getDynamic. For "a.b" the first
// round reads "a" and moves `from` to 2, and the second finds no further dot and reads "b". A step
// that is no object, or a last object that is no T, gives null, so a wrong type looks the same as
// a missing member.
template <typename T>
std::shared_ptr<T> member(const std::shared_ptr<Object>& object, const std::string& path) {
  std::shared_ptr<Object> at = object;
  std::size_t from = 0;
  while (at) {
    std::size_t dot = path.find('.', from);
    // For the last name `dot` is npos, so the count is far too large and substr stops at the end
    // of the path.
    auto value = at->getDynamic(path.substr(from, dot - from));
    at = value.isObject() ? value.asObject() : nullptr;
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  return std::dynamic_pointer_cast<T>(at);
}

// The numbers set here (0.5, -1.5, 1.5 and 20) are read back by the test below, so the two must
// change together. Mates, ranges and connectors are left out on purpose wherever the test checks a
// default.
const char* kArm = R"(Arm is Robotics.Robots.Robot:
    base is Robotics.Links.RigidLink:
        is_dynamic: false
        end.position.z: 0.5
    upper is Robotics.Links.RigidBoxLink
    tool is Robotics.Links.RigidTriMeshLink
    shoulder is Robotics.Joints.HingeJoint:
        links: [base, upper]
        range.start: -1.5
        range.end: 1.5
        actuator.max_effort: 20
    slide is Robotics.Joints.PrismaticJoint:
        links: [upper, tool]
    cup is Robotics.EndEffectors.SixDofSuctionCup:
        gripper_connector.redirected_parent: tool
    gripper is Robotics.EndEffectors.VacuumGripper:
        suction_cups: [cup]
    wrist is Robotics.Signals.Sensor
)";

// Connectors are compared as pointers throughout: a joint must refer to the very connectors its
// links hold, since an equal copy would not follow the link.
TEST(RoboticsEndToEnd, DefaultsJoinTheLinksConnectors) {
  auto context = standardContext();
  auto arm = load(*context, kArm);
  ASSERT_TRUE(arm);
  auto base = member<Links::RigidLink>(arm, "base"), upper = member<Links::RigidLink>(arm, "upper");
  ASSERT_TRUE(base && upper);
  ASSERT_TRUE(base->start() && base->end());
  EXPECT_EQ(base->end()->position()->z(), 0.5);

  auto shoulder = member<Joints::HingeJoint>(arm, "shoulder");
  ASSERT_TRUE(shoulder && shoulder->mate() && shoulder->range() && shoulder->actuator());
  // For links [base, upper] the joint runs from the end of the first link to the start of the
  // second. Mate, range and actuator are all checked against this order.
  const std::vector<std::shared_ptr<MateConnector>> pair{base->end(), upper->start()};
  EXPECT_EQ(shoulder->mate()->charges(), pair);
  EXPECT_EQ(shoulder->range()->charges().size(), 2u);
  EXPECT_EQ(shoulder->range()->charges()[0], base->end());
  EXPECT_EQ(shoulder->range()->charges()[1], upper->start());
  EXPECT_EQ(shoulder->actuator()->charges()[1], upper->start());
  EXPECT_EQ(shoulder->range()->start(), -1.5);
  EXPECT_EQ(shoulder->actuator()->max_effort(), 20.0);
  EXPECT_TRUE(shoulder->mate()->enable_snap());
  auto slide = member<Joints::PrismaticJoint>(arm, "slide");
  ASSERT_TRUE(slide && slide->mate() && slide->range());

  auto cup = member<EndEffectors::SixDofSuctionCup>(arm, "cup");
  ASSERT_TRUE(cup && cup->collapsed_joint() && cup->resting_joint());
  EXPECT_GT(cup->lip_radius(), 0.0);
  EXPECT_GT(cup->mounting_radius(), 0.0);
  // With the check on the next line this fixes the order 0 < collapsed height < resting height,
  // without tying the test to particular dimensions.
  EXPECT_GT(cup->resting_height(), cup->collapsed_height());
  EXPECT_GT(cup->collapsed_height(), 0.0);
  EXPECT_EQ(cup->lip_normal()->z(), 1.0);
  // Each of the cup's joints must end at the mounting connector of its own state; swapping the two
  // would still give valid joints, which only this comparison tells apart.
  EXPECT_EQ(cup->resting_joint()->charges()[1], cup->resting_mounting_connector());
  EXPECT_EQ(cup->collapsed_joint()->charges()[1], cup->collapsed_mounting_connector());
  EXPECT_TRUE(cup->resting_joint()->flexibility() && cup->resting_joint()->dissipation());
  EXPECT_EQ(cup->resting_mounting_connector()->redirected_parent(), cup->body());

  auto gripper = member<EndEffectors::VacuumGripper>(arm, "gripper");
  ASSERT_TRUE(gripper && gripper->activate_input() && gripper->activated_output());
  // Both sides are brought to Object pointers, so the check is that the source is this gripper
  // itself. An empty source would compare as null and fail.
  EXPECT_EQ(std::dynamic_pointer_cast<Object>(gripper->activate_input()->source()), std::static_pointer_cast<Object>(gripper));
  EXPECT_EQ(member<Signals::Sensor>(arm, "wrist")->reference_id(), "");
}

// A joint that indexes links it was not given is a diagnostic, not a crash.
TEST(RoboticsEndToEnd, JointWithoutLinksIsADiagnostic) {
  // Only the presence of a diagnostic is checked, not its text. Here already the first link is
  // absent.
  auto context = standardContext();
  tavrin::Core::Api::loadModelFromString("Loose is Robotics.Robots.Robot:\n    j is Robotics.Joints.HingeJoint\n",
                                         std::nullopt, *context);
  EXPECT_FALSE(diagnostics(*context).empty());
  // With a single link the first index succeeds and the second fails, which is a separate path
  // from the empty list above. The new context keeps the errors of the first model out of this
  // check.
  auto partial = standardContext();
  tavrin::Core::Api::loadModelFromString(
      "Half is Robotics.Robots.Robot:\n    a is Robotics.Links.RigidLink\n    j is Robotics.Joints.FixedJoint:\n"
      "        links: [a]\n",
      std::nullopt, *partial);
  EXPECT_FALSE(diagnostics(*partial).empty());
}

// A six-axis manipulator evaluates with its links and joints in place and is
// found by the walks as rigid bodies and systems.
TEST(RoboticsEndToEnd, SixAxisManipulator) {
  auto context = standardContext();
  auto arm = load(*context, "Cell is Robotics.Robots.SixAxisSerialManipulator\n");
  ASSERT_TRUE(arm);
  auto manipulator = std::dynamic_pointer_cast<Robots::SixAxisSerialManipulator>(arm);
  ASSERT_TRUE(manipulator && manipulator->data());
  EXPECT_EQ(manipulator->getValues<tavrin::Physics3D::Bodies::RigidBody>().size(), 6u);
  EXPECT_EQ(manipulator->getValues<tavrin::Physics3D::System>().size(), 6u);
  ASSERT_TRUE(manipulator->joint3() && manipulator->joint3()->mate());
  // The two checks look at opposite ends of the same numbering: joint3 starts at the end of link2,
  // and joint1 leads into the start of link1.
  EXPECT_EQ(manipulator->joint3()->mate()->charges()[0], manipulator->link2()->end());
  EXPECT_EQ(manipulator->joint1()->mate()->charges()[1], manipulator->link1()->start());
}

// One evaluated object of every class, whose members the sources fill: each
// object field sits at the place of its name in the class table.
TEST(RoboticsEndToEnd, EvaluatedObjectsListTheirFieldsInTableOrder) {
  // Builds one model with a member x0, x1 and so on for each row of the class table, so a class
  // added to the table is covered without a change here.
  std::string text = "Every is Robotics.Robots.Robot:\n    a is Robotics.Links.RigidLink\n"
                     "    b is Robotics.Links.RigidLink\n";
  const auto rows = classRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string type = rows[i].key;
    // Turns a registry key into a model type name, as Robotics::Links::RigidLink into
    // Robotics.Links.RigidLink. Each round removes one "::", so the search from the start comes to
    // an end.
    for (std::size_t at; (at = type.find("::")) != std::string::npos;) type.replace(at, 2, ".");
    text += "    x" + std::to_string(i) + " is " + type;
    // Joints need links to evaluate without a diagnostic. The suffix leaves out data and drive
    // train classes of the same namespace, such as JointData. All these joints connect the same a
    // and b, so snapping is switched off for each.
    const bool joint = rows[i].key.starts_with("Robotics::Joints::") && rows[i].key.ends_with("Joint");
    text += joint ? ":\n        links: [a, b]\n        mate.enable_snap: false\n" : "\n";
  }
  auto context = standardContext();
  auto every = load(*context, text);
  ASSERT_TRUE(every);
  std::size_t filled = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].key);
    auto object = every->getDynamic("x" + std::to_string(i)).asObject();
    ASSERT_TRUE(object);
    Object::ObjectList fields;
    object->extractObjectFieldsTo(fields);
    // A loaded object may list more fields than the table names; only the leading places, those of
    // the table, are compared.
    ASSERT_GE(fields.size(), rows[i].objects.size());
    for (std::size_t k = 0; k < rows[i].objects.size(); ++k) {
      auto byName = object->getDynamic(rows[i].objects[k]);
      // A name that holds no object must match an empty field. Two empty sides therefore pass,
      // which is why the filled ones are counted.
      EXPECT_EQ(fields[k], byName.isObject() ? byName.asObject() : nullptr) << rows[i].objects[k];
      filled += fields[k] != nullptr;
    }
  }
  // Guards against a hollow pass: if evaluation left the fields empty, every comparison above
  // would still hold.
  EXPECT_GT(filled, 150u);
}

// The flexible joints drive their hinge through their own drive train, and a
// native that the Physics3D system declares is found on a robot and a joint.
TEST(RoboticsEndToEnd, FlexibleJointsAndInheritedNatives) {
  auto context = standardContext();
  // Both flexible joints connect the same two links, and the second has its snapping off. The last
  // two members call one native, once on a joint and once on the robot itself.
  auto rig = load(*context, R"(Rig is Robotics.Robots.Robot:
    base is Robotics.Links.RigidLink:
        is_dynamic: false
    arm is Robotics.Links.RigidLink
    torque is Robotics.Joints.FlexibleTorqueJoint:
        links: [base, arm]
    speed is Robotics.Joints.FlexibleAngularVelocityJoint:
        links: [base, arm]
        mate.enable_snap: false
    coupled is Robotics.Joints.CoupledJointDriveTrain:
        primary_actuator.mate_3d: torque.mate
    placed is Math.AffineTransform: torque.reduce_to_world_system_transform()
    robot_placed is Math.AffineTransform: reduce_to_world_system_transform()
)");
  ASSERT_TRUE(rig);
  for (const char* name : {"torque", "speed"}) {
    SCOPED_TRACE(name);
    auto joint = member<Joints::HingeJoint>(rig, name);
    // The trait is reached by a cast from the hinge class, and the raw pointer is valid only while
    // `joint` holds the object.
    auto* trait = dynamic_cast<Joints::FlexibleJointTrait*>(joint.get());
    ASSERT_TRUE(trait && trait->drive_train() && joint->actuator());
    auto driveTrain = trait->drive_train();
    ASSERT_TRUE(driveTrain->gear() && driveTrain->hinge_actuator() && driveTrain->motor_shaft());
    // The two getters are compared as Object pointers: the drive train's actuator must act on this
    // joint's own mate.
    EXPECT_EQ(std::static_pointer_cast<Object>(driveTrain->hinge_actuator()->mate_3d()),
              std::static_pointer_cast<Object>(joint->mate()));
    EXPECT_EQ(driveTrain->gear()->charges()[0], driveTrain->motor_shaft()->output());
    // The actuator of a flexible joint has a single charge, unlike that of the plain hinge in the
    // first test, where a second connector is read.
    EXPECT_EQ(joint->actuator()->charges().size(), 1u);
  }
  // Reads the actuator again through each concrete class, whose getter casts to a narrower type
  // than the one used in the loop.
  EXPECT_TRUE(member<Joints::FlexibleTorqueJoint>(rig, "torque")->actuator());
  EXPECT_TRUE(member<Joints::FlexibleAngularVelocityJoint>(rig, "speed")->actuator());
  auto coupled = member<Joints::CoupledJointDriveTrain>(rig, "coupled");
  ASSERT_TRUE(coupled && coupled->primary_actuator());
  // The model sets only mate_3d of the primary actuator, so its other side must come from the
  // default, the output of the coupled drive train's own shaft.
  EXPECT_EQ(coupled->primary_actuator()->connector_1d(), coupled->shaft()->output());
  EXPECT_TRUE(member<Object>(rig, "placed"));
  EXPECT_TRUE(member<Object>(rig, "robot_placed"));
}

}  // namespace
}  // namespace tavrin::Robotics::test
