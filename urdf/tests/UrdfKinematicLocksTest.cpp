// Weld groups: links without inertial data locked to their neighbours through
// fixed joints.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UrdfTestSupport.h"

namespace tavrin::Plugins::Urdf {
namespace {

using ::testing::ElementsAre;
using namespace testing;

std::vector<std::string> negligible(const std::string& name) {
  return {name + ".inertia.mass = 0.00000000000001", name + ".inertia.tensor.e00 = 0.00000000000001",
          name + ".inertia.tensor.e11 = 0.00000000000001", name + ".inertia.tensor.e22 = 0.00000000000001"};
}

std::vector<std::string> lock(const std::string& name, const std::string& bodies) {
  return {name + "_kinematic_lock is Physics.KinematicLock", name + "_kinematic_lock.bodies = [" + bodies + "]"};
}

// The robot's members after its link attributes and joints: the negligible
// values and locks.
std::vector<std::string> weldLines(const Imported& imported) {
  std::vector<std::string> lines;
  for (const auto& line : flatten(imported.model("robot")))
    if (line.find(".inertia.") != std::string::npos || line.find("_kinematic_lock") != std::string::npos)
      lines.push_back(line);
  return lines;
}

TEST(UrdfKinematicLocks, Topologies) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> welds;
  };
  const std::string mass = unitInertial();
  const std::string zeroMass =
      "<inertial><mass value=\"0\"/><inertia ixx=\"0\" ixy=\"0\" ixz=\"0\" iyy=\"0\" iyz=\"0\" izz=\"0\"/></inertial>";
  const std::string rankOne = "<inertial><mass value=\"0.000001\"/><inertia ixx=\"0.000001\" ixy=\"0.000001\" "
                              "ixz=\"0.000001\" iyy=\"0.000001\" iyz=\"0.000001\" izz=\"0.000001\"/></inertial>";
  const Case cases[] = {
      {.name = "a massless link welded to a link with mass joins its group",
       .body = link("base", mass) + link("tool") + joint("weld", "fixed", "base", "tool"),
       .welds = concat({negligible("tool"), lock("base_tool", "base, tool")})},
      {.name = "a welded chain comes in walk order",
       .body = link("base", mass) + link("tool") + link("tip") + joint("w1", "fixed", "base", "tool") +
               joint("w2", "fixed", "tool", "tip"),
       .welds = concat({negligible("tool"), negligible("tip"), lock("base_tool_tip", "base, tool, tip")})},
      // URDF's massless frame links: an <inertial> of mass 0 (a zero tensor
      // or not) is no <inertial>.
      {.name = "a frame link of mass 0 welded to a link with mass joins its group",
       .body = link("base", mass) + link("tool0", zeroMass) + joint("weld", "fixed", "base", "tool0"),
       .welds = concat({negligible("tool0"), lock("base_tool0", "base, tool0")})},
      {.name = "a welded link whose tensor is not positive definite joins the group of its neighbour",
       .body = link("trunk", mass) + link("dummy", rankOne) + joint("weld", "fixed", "dummy", "trunk"),
       .welds = concat({negligible("dummy"), lock("trunk_dummy", "trunk, dummy")})},
      {.name = "a moving link whose tensor is not positive definite stays free",
       .body = link("base", mass) + link("arm", rankOne) + joint("j", "continuous", "base", "arm"),
       .welds = {}},
      {.name = "two links with mass are never welded",
       .body = link("base", mass) + link("tool", mass) + joint("weld", "fixed", "base", "tool"),
       .welds = {}},
      {.name = "a massless link on revolute joints only stays free",
       .body = link("base", mass) + link("free") + link("tip", mass) + joint("j1", "continuous", "base", "free") +
               joint("j2", "continuous", "free", "tip"),
       .welds = {}},
      {.name = "massless links welded to each other group under the first name",
       .body = link("base", mass) + link("b") + link("a") + joint("j", "continuous", "base", "b") +
               joint("w", "fixed", "b", "a"),
       .welds = concat({negligible("a"), negligible("b"), lock("a_b", "a, b")})},
      {.name = "a link welded to two links with mass joins the first by name",
       .body = link("beta", mass) + link("x") + link("alpha", mass) + joint("w1", "fixed", "beta", "x") +
               joint("w2", "fixed", "x", "alpha"),
       .welds = concat({negligible("x"), lock("alpha_x", "alpha, x")})},
      // The massless pair forms its group after zeta's, and still comes first.
      {.name = "groups come in order of their roots' names",
       .body = link("zeta", mass) + link("z_tool") + link("ab") + link("aa") + joint("j", "continuous", "zeta", "ab") +
               joint("w1", "fixed", "zeta", "z_tool") + joint("w2", "fixed", "ab", "aa"),
       .welds = concat({negligible("aa"), negligible("ab"), lock("aa_ab", "aa, ab"), negligible("z_tool"),
                        lock("zeta_z_tool", "zeta, z_tool")})},
  };
  for (const Case& c : cases) {
    auto imported = importUrdf(robot(c.body));
    ASSERT_TRUE(imported) << c.name;
    EXPECT_EQ(weldLines(imported), c.welds) << c.name;
  }
}

// A welded link's mass counts with the link that carries its group: the
// total mass, the centre of mass and the inertia about it (parallel axes),
// whichever way the joint between them points; the welded link is written
// massless. Here a unit mass and unit tensor at the trunk's origin, and a
// mass 1 one unit above it whose only inertia, 0.3 about its own x, lies
// along the trunk's y (a quarter turn about z).
TEST(UrdfKinematicLocks, WeldedMassesAreCountedWithTheirCarrier) {
  const std::string bar =
      "<inertial><mass value=\"1\"/><inertia ixx=\"0.3\" ixy=\"0\" ixz=\"0\" iyy=\"0\" iyz=\"0\" izz=\"0\"/>"
      "</inertial>";
  const std::string cases[] = {
      link("trunk", unitInertial()) + link("bar", bar) +
          joint("weld", "fixed", "trunk", "bar", "<origin xyz=\"0 0 1\" rpy=\"0 0 1.5707963267948966\"/>"),
      link("trunk", unitInertial()) + link("bar", bar) +
          joint("weld", "fixed", "bar", "trunk", "<origin xyz=\"0 0 -1\" rpy=\"0 0 -1.5707963267948966\"/>"),
  };
  for (const auto& body : cases) {
    auto imported = importUrdf(robot(body));
    ASSERT_TRUE(imported);
    EXPECT_THAT(flatten(imported.model("trunk")),
                ::testing::IsSupersetOf({"kinematics.local_cm_transform.position.x = 0.0000000000",
                                         "kinematics.local_cm_transform.position.y = 0.0000000000",
                                         "kinematics.local_cm_transform.position.z = 0.5000000000",
                                         "inertia.mass = 2.0000000000", "inertia.tensor.e00 = 1.5000000000",
                                         "inertia.tensor.e11 = 1.8000000000", "inertia.tensor.e22 = 1.0000000000"}))
        << body;
    EXPECT_THAT(withPrefix(flatten(imported.model("bar")), "inertia"), ::testing::IsEmpty()) << body;
    EXPECT_EQ(weldLines(imported), concat({negligible("bar"), lock("trunk_bar", "trunk, bar")})) << body;
  }
}

// The weld step comes after the link attributes and every joint; only the
// robot's reference body follows it.
TEST(UrdfKinematicLocks, LocksFollowTheJoints) {
  auto imported =
      importUrdf(robot(link("base", unitInertial()) + link("tool") + joint("weld", "fixed", "base", "tool")));
  ASSERT_TRUE(imported);
  auto lines = flatten(imported.model("robot"));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_THAT(
      std::vector<std::string>(lines.begin(), lines.begin() + 4),
      ElementsAre("base is base", "tool is tool", "weld.links = [base, tool]", "weld is Robotics.Joints.FixedJoint"));
  EXPECT_EQ(lines[9], "base_tool_kinematic_lock.bodies = [base, tool]");
  EXPECT_EQ(lines[10], "reference_body = base");
}

// The walk keeps a stack of its own: the length of a welded chain is bounded
// by memory, not by the native stack.
TEST(UrdfKinematicLocks, ALongWeldedChainIsOneGroup) {
  const int length = 10000;
  std::string body = link("l0", unitInertial());
  for (int i = 1; i <= length; ++i)
    body += link("l" + std::to_string(i)) +
            joint("w" + std::to_string(i), "fixed", "l" + std::to_string(i - 1), "l" + std::to_string(i));
  auto imported = importUrdf(robot(body));
  ASSERT_TRUE(imported);
  auto lines = weldLines(imported);
  ASSERT_EQ(lines.size(), 4u * length + 2);
  EXPECT_EQ(lines[0], "l1.inertia.mass = 0.00000000000001");
  EXPECT_EQ(lines[4u * length - 4], "l" + std::to_string(length) + ".inertia.mass = 0.00000000000001");
}

}  // namespace
}  // namespace tavrin::Plugins::Urdf
