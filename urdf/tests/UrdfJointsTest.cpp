// The joint step: joint attributes, connector members, limits and names.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tavrin/Annotation.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/VarAssignment.h>

#include <algorithm>
#include <sstream>

#include "UrdfTestSupport.h"

namespace tavrin::Plugins::Urdf {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace testing;

// base -> arm through one joint; both links carry inertial data, so that no
// weld group adds to the robot.
std::string twoLinks(const std::string& jointXml) {
  return robot(link("base", unitInertial()) + link("arm", unitInertial()) + jointXml);
}

std::vector<std::string> robotJointLines(const Imported& imported) {
  auto lines = flatten(imported.model("robot"));
  lines.erase(lines.begin(), lines.begin() + 2);  // "arm is arm", "base is base"
  lines.pop_back();                               // "reference_body = base"
  return lines;
}

std::vector<std::string> connectorLines(const Imported& imported, const std::string& linkName) {
  auto lines = flatten(imported.model(linkName));
  std::vector<std::string> connectors;
  for (const auto& line : lines)
    if (line.rfind("start.", 0) == 0 || line.rfind("end.", 0) == 0) connectors.push_back(line);
  return connectors;
}

// "prefix.x = a", "prefix.y = b", "prefix.z = c" for the text "a b c".
std::vector<std::string> vectorLines(const std::string& prefix, const std::string& xyz) {
  std::istringstream values(xyz);
  std::vector<std::string> lines;
  for (const char* axis : {".x = ", ".y = ", ".z = "}) {
    std::string value;
    values >> value;
    lines.push_back(prefix + axis + value);
  }
  return lines;
}

TEST(UrdfJoints, ARevoluteJointWritesLinksTypeConnectorsAndLimits) {
  auto imported =
      importUrdf(twoLinks(joint("J", "revolute", "base", "arm", "<axis xyz=\"0 0 1\"/>" + limit(-1, 1, 10))));
  ASSERT_TRUE(imported);
  EXPECT_THAT(robotJointLines(imported),
              ElementsAre("J.links = [base, arm]", "J is Robotics.Joints.HingeJoint", "J.range.start = -1.0000000000",
                          "J.range.end = 1.0000000000", "J.actuator.min_effort = -10.0000000000",
                          "J.actuator.max_effort = 10.0000000000"));
  EXPECT_THAT(
      connectorLines(imported, "base"),
      ElementsAre("end.position.x = 0.0000000000", "end.position.y = 0.0000000000", "end.position.z = 0.0000000000",
                  "end.main_axis.x = 0.0000000000", "end.main_axis.y = 0.0000000000", "end.main_axis.z = 1.0000000000",
                  "end.normal.x = -1.0000000000", "end.normal.y = 0.0000000000", "end.normal.z = 0.0000000000"));
  EXPECT_THAT(connectorLines(imported, "arm"),
              ElementsAre("start.main_axis.x = 0.0000000000", "start.main_axis.y = 0.0000000000",
                          "start.main_axis.z = 1.0000000000", "start.normal.x = -1.0000000000",
                          "start.normal.y = 0.0000000000", "start.normal.z = 0.0000000000"));
}

TEST(UrdfJoints, KindsChooseTheModelTypeAndWhatIsWritten) {
  struct Case {
    const char* type;
    std::string extra;
    std::vector<std::string> robot;
  };
  const Case cases[] = {
      {.type = "continuous", .extra = "", .robot = {"J.links = [base, arm]", "J is Robotics.Joints.HingeJoint"}},
      // A continuous joint has no bounds, whatever its limit says.
      {.type = "continuous",
       .extra = limit(-2, 2, 1),
       .robot = {"J.links = [base, arm]", "J is Robotics.Joints.HingeJoint", "J.actuator.min_effort = -1.0",
                 "J.actuator.max_effort = 1.0"}},
      {.type = "prismatic",
       .extra = limit(0, 0.5, 3),
       .robot = {"J.links = [base, arm]", "J is Robotics.Joints.PrismaticJoint", "J.range.start = 0.0",
                 "J.range.end = 0.5", "J.actuator.min_effort = -3.0", "J.actuator.max_effort = 3.0"}},
      // A fixed joint ignores its limit; its connectors are written as a
      // moving joint's, with its frame's z axis as axis.
      {.type = "fixed",
       .extra = limit(-1, 1, 5),
       .robot = {"J.links = [base, arm]", "J is Robotics.Joints.FixedJoint"}},
      // Floating and planar joints join the links by a mate that holds
      // nothing.
      {.type = "floating", .extra = "", .robot = {"J.links = [base, arm]", "J is Robotics.Joints.Joint"}},
      {.type = "planar", .extra = limit(-1, 1, 5), .robot = {"J.links = [base, arm]", "J is Robotics.Joints.Joint"}},
  };
  for (const Case& c : cases) {
    UrdfPlugin plugin;
    plugin.setPrecision(1);
    auto imported =
        importUrdf(plugin, twoLinks(joint("J", c.type, "base", "arm", "<origin xyz=\"1 2 3\"/>" + c.extra)));
    ASSERT_TRUE(imported) << c.type;
    EXPECT_EQ(robotJointLines(imported), c.robot) << c.type;
    auto parent = connectorLines(imported, "base");
    ASSERT_GE(parent.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(parent.begin(), parent.begin() + 3),
                ElementsAre("end.position.x = 1.0", "end.position.y = 2.0", "end.position.z = 3.0"));
    EXPECT_EQ(parent.size(), 9u) << c.type;
    EXPECT_EQ(connectorLines(imported, "arm").size(), 6u) << c.type;
  }
}

// The normal is a × e normalised, e the axis along which a is smallest.
TEST(UrdfJoints, AxisNormals) {
  struct Case {
    const char* axis;
    const char* mainAxis;
    const char* normal;
  };
  const Case cases[] = {
      {.axis = "1 0 0", .mainAxis = "1.0000 0.0000 0.0000", .normal = "0.0000 -1.0000 0.0000"},
      {.axis = "0 1 0", .mainAxis = "0.0000 1.0000 0.0000", .normal = "1.0000 0.0000 0.0000"},
      {.axis = "0 0 1", .mainAxis = "0.0000 0.0000 1.0000", .normal = "-1.0000 0.0000 0.0000"},
      // -2 · 0 is -0, and the cross product keeps the sign.
      {.axis = "0 0 -2", .mainAxis = "0.0000 0.0000 -2.0000", .normal = "1.0000 -0.0000 0.0000"},
      {.axis = "3 4 0", .mainAxis = "3.0000 4.0000 0.0000", .normal = "0.8000 -0.6000 0.0000"},
      // An axis without a direction is refused (InvalidDescriptionsAreRefusedWithTheirReason);
      // a short one that has one is written as it is.
      {.axis = "1e-150 0 0", .mainAxis = "1e-150 0.0000 0.0000", .normal = "0.0000 -1.0000 0.0000"},
  };
  for (const Case& c : cases) {
    UrdfPlugin plugin;
    plugin.setPrecision(4);
    auto imported = importUrdf(
        plugin, twoLinks(joint("J", "continuous", "base", "arm", std::string("<axis xyz=\"") + c.axis + "\"/>")));
    ASSERT_TRUE(imported) << c.axis;
    EXPECT_EQ(connectorLines(imported, "arm"),
              concat({vectorLines("start.main_axis", c.mainAxis), vectorLines("start.normal", c.normal)}))
        << c.axis;
  }
}

// The parent's end connector is in the parent's frame: axis and normal are
// turned by the joint origin; the child's start connector is not. The turn
// leaves ±2.2e-16 where the exact result is 0, written so that it reads back.
TEST(UrdfJoints, AQuarterTurnOriginTurnsTheEndConnector) {
  UrdfPlugin plugin;
  plugin.setPrecision(6);
  auto imported = importUrdf(plugin, twoLinks(joint("J", "continuous", "base", "arm",
                                                    "<origin xyz=\"0.5 0 0\" rpy=\"0 0 1.5707963267948966\"/>"
                                                    "<axis xyz=\"1 0 0\"/>")));
  ASSERT_TRUE(imported);
  EXPECT_EQ(connectorLines(imported, "base"), concat({vectorLines("end.position", "0.500000 0.000000 0.000000"),
                                                      vectorLines("end.main_axis", "2.220446049250313e-16 1.000000 0.000000"),
                                                      vectorLines("end.normal", "1.000000 -2.220446049250313e-16 0.000000")}));
  EXPECT_EQ(connectorLines(imported, "arm"), concat({vectorLines("start.main_axis", "1.000000 0.000000 0.000000"),
                                                     vectorLines("start.normal", "0.000000 -1.000000 0.000000")}));
}

// A joint without an axis of its own (fixed, floating, planar) turns its
// connectors by its origin as a hinge with the axis z does: the child's frame
// is put where the file says, turned as it says. The turn leaves 2.2e-16
// where the exact result is 0, written so that it reads back. Their axis is
// not read, so one of no length is no fault.
TEST(UrdfJoints, JointsWithoutAnAxisTurnTheirConnectorsByTheirOrigin) {
  for (const char* type : {"fixed", "floating", "planar"})
    for (const std::string axis : {"1 0 0", "0 0 0"}) {
      UrdfPlugin plugin;
      plugin.setPrecision(6);
      auto imported = importUrdf(
          plugin, twoLinks(joint("J", type, "base", "arm",
                                 "<origin xyz=\"0.5 0 0\" rpy=\"1.5707963267948966 0 0\"/><axis xyz=\"" + axis +
                                     "\"/>")));
      ASSERT_TRUE(imported) << type << " " << axis;
      EXPECT_EQ(connectorLines(imported, "base"), concat({vectorLines("end.position", "0.500000 0.000000 0.000000"),
                                                          vectorLines("end.main_axis", "0.000000 -1.000000 2.220446049250313e-16"),
                                                          vectorLines("end.normal", "-1.000000 0.000000 0.000000")}))
          << type;
      EXPECT_EQ(connectorLines(imported, "arm"), concat({vectorLines("start.main_axis", "0.000000 0.000000 1.000000"),
                                                         vectorLines("start.normal", "-1.000000 0.000000 0.000000")}))
          << type;
    }
}

// A floating joint's child moves free, as the file says; a planar joint's
// plane is not imported. Either is named in a warning at the joint.
TEST(UrdfJoints, FloatingAndPlanarJointsAreNamedInAWarning) {
  for (const char* type : {"floating", "planar"}) {
    LogCapture log;
    UrdfPlugin plugin;
    ErrorReporter reporter;
    const std::string text = twoLinks("\n" + joint("F", type, "base", "arm"));
    Imported imported(plugin.parse(text, importOf("/robots/arm.urdf"), reporter));
    ASSERT_TRUE(imported) << type;
    const std::string said =
        std::string(type) == "floating"
            ? "warning: /robots/arm.urdf:2:1 Joint F is floating: link arm starts at the joint's pose and moves free "
              "of link base"
            : "warning: /robots/arm.urdf:2:1 Joint F is planar, which is not imported: link arm starts at the "
              "joint's pose and moves free of link base, not held to the joint's plane";
    EXPECT_THAT(log.text(), HasSubstr(said)) << type;
    EXPECT_THAT(log.text(), Not(HasSubstr("error"))) << type;
    // The warning comes with each parse: the document is not reused.
    EXPECT_FALSE(plugin.reuseKey()) << type;
  }
}

// Each link that a moving joint carries names the nearest such joint above
// it, through fixed joints: the mapping offers holding only the others.
TEST(UrdfJoints, LinksNameTheMovingJointThatCarriesThem) {
  auto imported = importUrdf(robot(link("root", unitInertial()) + link("frame") + link("arm", unitInertial()) +
                                   link("tool") + link("free", unitInertial()) +
                                   joint("weld", "fixed", "root", "frame") + joint("j", "continuous", "frame", "arm") +
                                   joint("flange", "fixed", "arm", "tool") + joint("f", "floating", "root", "free")));
  ASSERT_TRUE(imported);
  auto movedBy = [&](const std::string& name) {
    std::vector<std::string> joints;
    for (const auto& annotation : imported.model(name)->getAnnotations())
      if (annotation->getIdentifier().lexeme == "urdf_moved_by") joints.push_back(annotation->asString());
    return joints;
  };
  EXPECT_THAT(movedBy("root"), IsEmpty());
  EXPECT_THAT(movedBy("frame"), IsEmpty());
  EXPECT_THAT(movedBy("arm"), ElementsAre("j"));
  EXPECT_THAT(movedBy("tool"), ElementsAre("j"));
  EXPECT_THAT(movedBy("free"), ElementsAre("f"));
}

TEST(UrdfJoints, AJointNamedLikeALinkIsRenamed) {
  LogCapture log;
  UrdfPlugin plugin;
  plugin.setPrecision(1);
  auto imported = importUrdf(plugin, twoLinks(joint("base", "revolute", "base", "arm", limit(-1, 1, 2))));
  ASSERT_TRUE(imported);
  EXPECT_THAT(log.text(), HasSubstr("warning: Joint name base has same name as link -> renaming to `Joint base`"));
  EXPECT_THAT(robotJointLines(imported),
              ElementsAre("`Joint base`.links = [base, arm]", "`Joint base` is Robotics.Joints.HingeJoint",
                          "`Joint base`.range.start = -1.0", "`Joint base`.range.end = 1.0",
                          "`Joint base`.actuator.min_effort = -2.0", "`Joint base`.actuator.max_effort = 2.0"));
  EXPECT_THAT(imported.modelNames(), ElementsAre("robot", "arm", "base"));
}

// A dotted joint name stays one segment in every member of the joint, so
// that its range and actuator reach the joint the attribute declares.
TEST(UrdfJoints, ADottedJointNameIsOneSegmentEverywhere) {
  UrdfPlugin plugin;
  plugin.setPrecision(1);
  auto imported = importUrdf(plugin, twoLinks(joint("arm.j1", "revolute", "base", "arm", limit(-1, 1, 2))));
  ASSERT_TRUE(imported);
  EXPECT_THAT(robotJointLines(imported),
              ElementsAre("`arm.j1`.links = [base, arm]", "`arm.j1` is Robotics.Joints.HingeJoint",
                          "`arm.j1`.range.start = -1.0", "`arm.j1`.range.end = 1.0",
                          "`arm.j1`.actuator.min_effort = -2.0", "`arm.j1`.actuator.max_effort = 2.0"));
  EXPECT_THAT(syntaxErrors(imported.source()), IsEmpty());
}

// Joints follow their parent link in link-name order, then urdfdom's order
// of that link's child joints.
TEST(UrdfJoints, JointsComeLinkByLink) {
  UrdfPlugin plugin;
  auto imported =
      importUrdf(plugin, robot(link("a", unitInertial()) + link("b", unitInertial()) + link("c", unitInertial()) +
                               joint("z_joint", "fixed", "a", "b") + joint("a_joint", "fixed", "b", "c")));
  ASSERT_TRUE(imported);
  EXPECT_THAT(
      flatten(imported.model("robot")),
      ElementsAre("a is a", "b is b", "c is c", "z_joint.links = [a, b]", "z_joint is Robotics.Joints.FixedJoint",
                  "a_joint.links = [b, c]", "a_joint is Robotics.Joints.FixedJoint", "reference_body = a"));
}

// A link with several child joints joins the first at its end connector and
// each further one at a connector of its own, at which that joint's mate,
// range and actuator are pointed; a second parse starts the count again.
TEST(UrdfJoints, FurtherChildJointsGetConnectorsOfTheirOwn) {
  UrdfPlugin plugin;
  const std::string text =
      robot(link("a", unitInertial()) + link("b", unitInertial()) + link("c", unitInertial()) +
            link("d", unitInertial()) + joint("j1", "continuous", "a", "b", "<origin xyz=\"1 0 0\"/>") +
            joint("j2", "continuous", "a", "c", "<origin xyz=\"2 0 0\"/>") +
            joint("j3", "fixed", "a", "d", "<origin xyz=\"3 0 0\"/>"));
  for (int parse = 0; parse < 2; ++parse) {
    auto imported = importUrdf(plugin, text);
    ASSERT_TRUE(imported);
    auto robotLines = flatten(imported.model("robot"));
    EXPECT_THAT(robotLines, Contains("j2.mate.charges = [a.end_2, c.start]"));
    EXPECT_THAT(robotLines, Contains("j2.range.charges = [a.end_2, c.start]"));
    EXPECT_THAT(robotLines, Contains("j2.actuator.charges = [a.end_2, c.start]"));
    EXPECT_THAT(robotLines, Contains("j3.mate.charges = [a.end_3, d.start]"));
    EXPECT_EQ(std::count_if(robotLines.begin(), robotLines.end(),
                            [](const std::string& line) { return line.starts_with("j1."); }),
              1);  // only its links
    auto linkLines = flatten(imported.model("a"));
    EXPECT_THAT(linkLines, Contains("end.position.x = 1.0000000000"));
    EXPECT_THAT(linkLines, Contains("end_2 is Physics3D.Charges.MateConnector"));
    EXPECT_THAT(linkLines, Contains("end_2.position.x = 2.0000000000"));
    EXPECT_THAT(linkLines, Contains("end_3.position.x = 3.0000000000"));
    EXPECT_THAT(syntaxErrors(imported.source()), IsEmpty());
  }
}

}  // namespace
}  // namespace tavrin::Plugins::Urdf
