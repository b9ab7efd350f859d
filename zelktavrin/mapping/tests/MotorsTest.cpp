// Motors, ranges and springs on joint controllers: which controller each
// claims (the joint's own, a second one beside it, or one on a joint of its
// own), and what each sets on it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

#include <gmock/gmock.h>

#include <zelk/Joints.h>
#include <zelktavrin/JointTurns.h>

#include "LogCapture.h"
#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

const std::string kTwoBodies =
    "Scene is Physics3D.System:\n"
    "    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
    "        c is Physics3D.Charges.MateConnector\n"
    "    b is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
    "        c is Physics3D.Charges.MateConnector\n";

std::string member(const std::string& name, const std::string& type, const std::string& charges,
                   const std::string& more = "") {
  return "    " + name + " is Physics3D.Interactions." + type + ":\n        charges: " + charges + "\n" + more;
}

std::string mate(const std::string& name, const std::string& type, const std::string& charges = "[a.c, b.c]") {
  return member(name, type, charges, "        enable_snap: false\n");
}

// Where a controller named `name` sits: "own <joint>" when it is the joint's
// own motor, range or lock, "second <joint>" when a secondary constraint.
std::string placeOf(const zelk::ref_ptr<zelkSDK::Assembly>& root, const std::string& name) {
  for (const auto& joint : root->getConstraints()) {
    std::vector<zelk::ElementaryConstraint*> own;
    if (auto* one = dynamic_cast<zelk::Constraint1DOF*>(joint.get()))
      own = {one->getMotor1D(), one->getRange1D(), one->getLock1D()};
    if (auto* two = dynamic_cast<zelk::Constraint2DOF*>(joint.get()))
      for (int dof : {0, 1}) {
        own.push_back(two->getMotor1D(dof));
        own.push_back(two->getRange1D(dof));
        own.push_back(two->getLock1D(dof));
      }
    for (std::size_t i = 0; i < own.size(); ++i)
      if (own[i] && own[i]->getName().str() == name)
        return "own " + joint->getName().str() + (own.size() > 3 ? " dof " + std::to_string(i / 3) : "");
    if (joint->getSecondaryConstraintGivenName(zelk::Name(name))) return "second " + joint->getName().str();
  }
  return "nowhere";
}

struct ClaimCase {
  std::string name, members;
  std::vector<std::pair<std::string, std::string>> places;  // controller, place
  std::size_t joints;
};

TEST(MotorsTest, ClaimAppendOrOwnJoint) {
  const std::vector<ClaimCase> cases = {
      {"same connectors", mate("h", "Hinge") + member("m", "RotationalVelocityMotor", "[a.c, b.c]"),
       {{"Scene.m", "own Scene.h"}}, 1},
      {"reversed connectors", mate("h", "Hinge") + member("m", "RotationalVelocityMotor", "[b.c, a.c]"),
       {{"Scene.m", "own Scene.m"}}, 2},
      {"two motors", mate("h", "Hinge") + member("m", "RotationalVelocityMotor", "[a.c, b.c]") +
                         member("t", "TorqueMotor", "[a.c, b.c]"),
       {{"Scene.m", "own Scene.h"}, {"Scene.t", "second Scene.h"}}, 1},
      {"motor, range and spring share a hinge",
       mate("h", "Hinge") + member("m", "RotationalVelocityMotor", "[a.c, b.c]") +
           member("r", "RotationalRange", "[a.c, b.c]") + member("s", "TorsionSpring", "[a.c, b.c]"),
       {{"Scene.m", "own Scene.h"}, {"Scene.r", "own Scene.h"}, {"Scene.s", "own Scene.h"}}, 1},
      {"cylindrical degrees of freedom",
       mate("y", "Cylindrical") + member("lin", "LinearVelocityMotor", "[a.c, b.c]") +
           member("rot", "RotationalVelocityMotor", "[a.c, b.c]"),
       {{"Scene.lin", "own Scene.y dof 0"}, {"Scene.rot", "own Scene.y dof 1"}}, 1},
      {"ball", mate("j", "Ball") + member("m", "RotationalVelocityMotor", "[a.c, b.c]"),
       {{"Scene.m", "own Scene.m"}}, 2},
      {"lock", mate("j", "Lock") + member("m", "RotationalVelocityMotor", "[a.c, b.c]"),
       {{"Scene.m", "own Scene.m"}}, 2},
      {"prismatic for a rotational motor", mate("p", "Prismatic") + member("m", "RotationalVelocityMotor", "[a.c, b.c]"),
       {{"Scene.m", "own Scene.m"}}, 2},
      {"no mate", member("m", "RotationalVelocityMotor", "[a.c, b.c]") + member("n", "RotationalVelocityMotor", "[a.c, b.c]"),
       {{"Scene.m", "own Scene.m"}, {"Scene.n", "own Scene.n"}}, 2},
      {"a lock after a hinge is found first", mate("h", "Hinge") + mate("l", "Lock") +
                                                  member("m", "RotationalVelocityMotor", "[a.c, b.c]"),
       {{"Scene.m", "own Scene.m"}}, 3},
      {"listed twice", mate("h", "Hinge") + member("m", "RotationalVelocityMotor", "[a.c, b.c]") +
                           "    again is Physics3D.Interactions.RotationalVelocityMotor: m\n",
       {{"Scene.m", "own Scene.h"}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MappedLoad load;
    auto root = load.map(kTwoBodies + c.members);
    ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
    EXPECT_EQ(root->getConstraints().size(), c.joints);
    for (const auto& [name, place] : c.places) EXPECT_EQ(placeOf(root, name), place) << name;
  }
}

// The joint of a motor without a mate carries no force of its own.
TEST(MotorsTest, OwnJointRowsCarryNoForce) {
  MappedLoad load;
  auto root = load.map(kTwoBodies + member("m", "RotationalVelocityMotor", "[b.c, a.c]"));
  ASSERT_EQ(root->getConstraints().size(), 1u);
  auto* hinge = dynamic_cast<zelk::Hinge*>(root->getConstraints()[0].get());
  ASSERT_TRUE(hinge);
  for (unsigned row = 0; row < hinge->getNumRows(); ++row) {
    auto range = hinge->getForceRange(row);
    EXPECT_EQ(range.lower(), 0);
    EXPECT_EQ(range.upper(), 0);
  }
  EXPECT_TRUE(hinge->getMotor1D()->getEnable());
}

zelk::Hinge* hingeOf(const zelk::ref_ptr<zelkSDK::Assembly>& root) {
  return root->getConstraints().empty() ? nullptr : dynamic_cast<zelk::Hinge*>(root->getConstraints()[0].get());
}

TEST(MotorsTest, VelocityMotorSettings) {
  const std::vector<std::pair<std::string, double>> gains = {{"1e4", 1e-4}, {"0", DBL_MAX}, {"-3", DBL_MAX}};
  for (const auto& [gain, compliance] : gains) {
    SCOPED_TRACE(gain);
    MappedLoad load;
    auto root = load.map(kTwoBodies + mate("h", "Hinge") +
                         member("m", "RotationalVelocityMotor", "[a.c, b.c]",
                                "        gain: " + gain +
                                    "\n        target_speed: 2\n        min_effort: -5\n        max_effort: 6\n"
                                    "        enabled: false\n"));
    auto* hinge = hingeOf(root);
    ASSERT_TRUE(hinge);
    auto* motor = hinge->getMotor1D();
    EXPECT_EQ(motor->getCompliance(), compliance);
    EXPECT_EQ(motor->getSpeed(), 2);
    EXPECT_FALSE(motor->getEnable());
    EXPECT_FALSE(motor->getLockedAtZeroSpeed());
    EXPECT_EQ(motor->getForceRange().lower(), -5);
    EXPECT_EQ(motor->getForceRange().upper(), 6);
  }
}

// A velocity motor that holds at zero speed as a spring: locked at zero
// speed, with the relaxation time of its spring's dissipation.
TEST(MotorsTest, ZeroSpeedAsSpringLocksWithTheSpringsRelaxationTime) {
  MappedLoad load;
  auto root = load.map(kTwoBodies + mate("h", "Hinge") +
                       member("m", "RotationalVelocityMotor", "[a.c, b.c]",
                              "        zero_speed_as_spring: true\n"
                              "        zero_speed_spring_dissipation becomes "
                              "Physics.Interactions.Dissipation.ConstraintRelaxationTimeDamping:\n"
                              "            relaxation_time: 0.2\n"));
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto* hinge = hingeOf(root);
  ASSERT_TRUE(hinge);
  EXPECT_TRUE(hinge->getMotor1D()->getLockedAtZeroSpeed());
  EXPECT_EQ(hinge->getMotor1D()->getDamping(), 0.2);
}

// The effort motors push with their clamped default, and are switched on
// or off as the model says.
TEST(MotorsTest, EffortMotorPushesWithItsClampedDefault) {
  struct Case {
    std::string type, members;
    double effort;
    bool enabled = true;
  };
  const std::vector<Case> cases = {
      {"TorqueMotor", "default_torque: 50\n        min_effort: -10\n        max_effort: 20\n", 20},
      {"TorqueMotor", "default_torque: -50\n        min_effort: -10\n        max_effort: 20\n", -10},
      {"TorqueMotor", "default_torque: 0\n        min_effort: 30\n        max_effort: 20\n", 30},
      {"TorqueMotor", "default_torque: 5\n        enabled: false\n", 5, false},
      {"ForceMotor", "default_force: 5\n", 5},
      {"ForceMotor", "default_force: 5\n        enabled: false\n", 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.members);
    MappedLoad load;
    const bool force = c.type == "ForceMotor";
    auto root = load.map(kTwoBodies + mate("h", force ? "Prismatic" : "Hinge") +
                         member("m", c.type, "[a.c, b.c]", "        " + c.members));
    ASSERT_EQ(root->getConstraints().size(), 1u);
    auto* joint = dynamic_cast<zelk::Constraint1DOF*>(root->getConstraints()[0].get());
    ASSERT_TRUE(joint);
    auto* motor = joint->getMotor1D();
    EXPECT_EQ(motor->getEnable(), c.enabled);
    EXPECT_EQ(motor->getSpeed(), 0);
    EXPECT_EQ(motor->getCompliance(), 1e-16);
    EXPECT_EQ(motor->getForceRange().lower(), c.effort);
    EXPECT_EQ(motor->getForceRange().upper(), c.effort);
  }
}

TEST(MotorsTest, RangeIsOrderedAndSpringHoldsItsAngle) {
  MappedLoad load;
  auto root = load.map(kTwoBodies + mate("h", "Hinge") +
                       member("r", "RotationalRange", "[a.c, b.c]",
                              "        start: 1\n        end: -0.5\n        enabled: false\n") +
                       member("s", "TorsionSpring", "[a.c, b.c]",
                              "        angle: 0.3\n        min_effort: -7\n        max_effort: 8\n"
                              "        flexibility.stiffness: 100\n"));
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto* hinge = hingeOf(root);
  ASSERT_TRUE(hinge);
  auto* range = hinge->getRange1D();
  EXPECT_EQ(range->getRange().lower(), -0.5);
  EXPECT_EQ(range->getRange().upper(), 1);
  EXPECT_FALSE(range->getEnable());
  auto* lock = hinge->getLock1D();
  EXPECT_TRUE(lock->getEnable());
  EXPECT_EQ(lock->getPosition(), 0.3);
  EXPECT_EQ(lock->getCompliance(), 0.01);
  EXPECT_EQ(lock->getForceRange().lower(), -7);
  EXPECT_EQ(lock->getForceRange().upper(), 8);
}

// The exact text of a double, as Python's repr writes it.
std::string exactText(double value) {
  std::ostringstream out;
  out << std::setprecision(17) << value;
  return out.str();
}

// A hinge the model starts beyond ±π or on the fold (by its initial angle,
// or at the limit nearest 0 of a range that excludes it) keeps the whole
// turns between its angle and the coordinate the engine starts it at, on
// whichever side of the fold that lies; its range and spring are set in the
// engine's coordinate, and a range the joint starts in holds it there. One
// that does not snap keeps the turns of its initial angle where its
// connectors stand at that angle, as an export writes a joint switched off,
// and else the turn of where they stand nearest its range.
TEST(MotorsTest, RangeAndSpringOfAHingeStartedBeyondPiCountInTheEnginesCoordinate) {
  constexpr double kPi = 3.141592653589793;
  struct Case {
    std::string initial;
    double start, end, angle;
    bool snaps = true;
    double stands = 0;  // the angle of the second connector's normal about the main axis
  };
  const Case cases[] = {
      {"4.0", -1.047, 4.189, 4.0}, {"-4.0", -5, 5, -4.0}, {"0.5", -1, 1, 0.5},   {"0.5", 3.5, 5, 0.5},
      {"", 3.5, 5.0, 3.5},         {"", 0.82, 5.46, 0.82}, {"", -7, -6.5, -6.5}, {"", -2, 2, 0},
      // On the fold and its odd multiples.
      {exactText(-kPi), -kPi - 0.5, -kPi + 0.5, -kPi}, {exactText(kPi), 0.5, 4.0, kPi},
      {"", -4, -kPi, -kPi},        {exactText(3 * kPi), 8.9, 9.9, 3 * kPi},
      {exactText(std::nextafter(kPi, 4.0)), 0.5, 4.0, std::nextafter(kPi, 4.0)},
      // A mate that does not snap stands where its connectors are, turned
      // as its initial angle says where they stand at it.
      // Standing outside its range, it reads the turn nearest it.
      {"4.0", -5, 5, 0, false},    {"", 3.5, 5.0, 2 * kPi, false}, {"", -5.0, -3.5, -2 * kPi, false},
      {"4.0", -5, 5, 4.0, false, 4.0}, {"-4.0", -5, 5, -4.0, false, -4.0},
      // Of the two turns its range holds, the one nearest its spring's rest
      // angle, 4.5, where the first step holds it.
      {"4.0", -5, 5, 4.0 - 0.01, false, 4.0 - 0.01},
  };
  for (const auto& c : cases) {
    const std::string what = "initial " + c.initial + ", range [" + exactText(c.start) + ", " + exactText(c.end) +
                             "]" + (c.snaps ? "" : ", no snapping");
    MappedLoad load;
    std::string bodies = kTwoBodies;
    if (c.stands != 0)
      bodies.replace(bodies.rfind("MateConnector\n"), std::string::npos,
                     "MateConnector:\n            normal: Math.Vec3.from_xyz(" + exactText(std::cos(c.stands)) + ", " +
                         exactText(std::sin(c.stands)) + ", 0)\n");
    auto root = load.map(bodies +
                         member("h", "Hinge", "[a.c, b.c]",
                                (c.snaps ? "" : "        enable_snap: false\n") +
                                    (c.initial.empty() ? "" : "        initial_angle: " + c.initial + "\n")) +
                         member("r", "RotationalRange", "[a.c, b.c]",
                                "        start: " + exactText(c.start) + "\n        end: " + exactText(c.end) + "\n") +
                         member("s", "TorsionSpring", "[a.c, b.c]", "        angle: 4.5\n"));
    ASSERT_TRUE(load.diagnostics().empty()) << what << ::testing::PrintToString(load.diagnostics());
    auto* hinge = hingeOf(root);
    ASSERT_TRUE(hinge) << what;
    const double turns = turnsOf(*hinge);
    EXPECT_NEAR(hinge->getAngle() + turns, c.angle, 1e-12) << what;
    EXPECT_EQ(std::remainder(turns, 2 * kPi), 0) << what;
    const auto range = hinge->getRange1D()->getRange();
    EXPECT_NEAR(range.lower(), std::min(c.start, c.end) - turns, 1e-12) << what;
    EXPECT_NEAR(range.upper(), std::max(c.start, c.end) - turns, 1e-12) << what;
    if (c.snaps && c.angle >= std::min(c.start, c.end) && c.angle <= std::max(c.start, c.end)) {
      EXPECT_GE(hinge->getAngle(), range.lower() - 1e-12) << what;
      EXPECT_LE(hinge->getAngle(), range.upper() + 1e-12) << what;
    }
    EXPECT_NEAR(hinge->getLock1D()->getPosition(), 4.5 - turns, 1e-12) << what;
  }
}

// A hinge of a sub-system that the model gives no initial angle, started at
// the nearest limit of a range in the parent: its spring, mapped with the
// sub-system before that range, counts the range's turns all the same.
TEST(MotorsTest, ASpringCountsTheTurnsOfARangeInTheParentSystem) {
  MappedLoad load;
  auto root = load.map("Inner is Physics3D.System:\n" + kTwoBodies.substr(kTwoBodies.find('\n') + 1) +
                       member("h", "Hinge", "[a.c, b.c]") + member("r", "RotationalRange", "[a.c, b.c]") +
                       member("s", "TorsionSpring", "[a.c, b.c]", "        angle: 4.0\n") +
                       "Scene is Physics3D.System:\n    inner is Inner\n" +
                       member("r", "RotationalRange", "[inner.a.c, inner.b.c]",
                              "        start: 3.5\n        end: 5\n"));
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  ASSERT_FALSE(root->getAssemblies().empty());
  auto* hinge = hingeOf(root->getAssemblies()[0]);
  ASSERT_TRUE(hinge);
  const double turns = turnsOf(*hinge);
  EXPECT_NEAR(hinge->getAngle() + turns, 3.5, 1e-12);
  EXPECT_NEAR(hinge->getLock1D()->getPosition() + turns, 4.0, 1e-12);
}

// A joint whose turn neither the model nor an enabled range gives reads, from
// the load, the turn of where it stands that its torsion spring's rest angle
// lies in (of several, the last mapped, whose lock holds it when the engine
// steps), and the rest angle once it steps; a spring switched off gives none,
// a range its own. Each row: the joint's kind (none for the spring's own),
// more lines, the springs' rest angles, each on or off, and what the joint
// reads at the load and after a step. Its connectors stand at 7 rad.
TEST(MotorsTest, ASpringGivesTheTurnOfAJointNoRangeTurns) {
  constexpr double kTurn = 2 * 3.141592653589793;
  struct Row {
    std::string kind, more;
    std::vector<std::pair<double, bool>> springs;
    double atLoad, stepped;
  };
  const Row rows[] = {
      {"Hinge", "", {{7, true}}, 7, 7},
      {"Cylindrical", "", {{7, true}}, 7, 7},
      {"", "", {{7, true}}, 7, 7},
      {"Hinge", "", {{7, false}}, 7 - kTurn, 7 - kTurn},
      {"Hinge", "", {{7, true}, {0.5, true}}, 7 - kTurn, 0.5},
      {"Hinge", member("r", "RotationalRange", "[a.c, b.c]", "        start: 6.5\n        end: 7.5\n"),
       {{-7, true}}, 7, 6.5},
  };
  for (const Row& row : rows) {
    std::string text = kTwoBodies;
    text.replace(text.rfind("MateConnector\n"), std::string::npos,
                 "MateConnector:\n            normal: Math.Vec3.from_xyz(" + exactText(std::cos(7.0)) + ", " +
                     exactText(std::sin(7.0)) + ", 0)\n");
    if (!row.kind.empty()) text += mate("j", row.kind);
    for (std::size_t i = 0; i < row.springs.size(); ++i)
      text += member("s" + std::to_string(i), "TorsionSpring", "[a.c, b.c]",
                     "        angle: " + exactText(row.springs[i].first) + "\n" +
                         (row.springs[i].second ? "" : "        enabled: false\n"));
    text += row.more;
    const std::string what = text;
    MappedLoad load;
    auto root = load.map(text);
    ASSERT_TRUE(load.diagnostics().empty()) << what << ::testing::PrintToString(load.diagnostics());
    ASSERT_FALSE(root->getConstraints().empty()) << what;
    const zelk::Constraint& joint = *root->getConstraints()[0];
    EXPECT_NEAR(readingOf(joint, true), row.atLoad, 1e-12) << what;
    load.simulation->add(root.get());
    ASSERT_TRUE(load.simulation->stepForward());
    EXPECT_NEAR(readingOf(joint, true), row.stepped, 1e-12) << what;
  }
}

// A sub-system Inner whose `joint` (of `kind`, on [a.c, b.c]) is held by its
// own range `r` of `type` (its lines `own`, then `more`) and a second one (its
// lines `second`): `r` in the parent Scene when `inParent`, else `r2` beside it.
std::string heldTwice(const std::string& joint, const std::string& kind, const std::string& type,
                      const std::string& own, const std::string& more, const std::string& second, bool inParent) {
  std::string text = "Inner is Physics3D.System:\n" + kTwoBodies.substr(kTwoBodies.find('\n') + 1) +
                     member(joint, kind, "[a.c, b.c]") + member("r", type, "[a.c, b.c]", own) + more;
  if (!inParent) text += member("r2", type, "[a.c, b.c]", second);
  text += "Scene is Physics3D.System:\n    inner is Inner\n";
  if (inParent) text += member("r", type, "[inner.a.c, inner.b.c]", second);
  return text;
}

// The load said `diagnostic` alone, or nothing when it is empty.
void expectDiagnostic(MappedLoad& load, const std::string& diagnostic, const std::string& what) {
  if (diagnostic.empty())
    EXPECT_TRUE(load.diagnostics().empty()) << what << ::testing::PrintToString(load.diagnostics());
  else
    EXPECT_THAT(load.diagnostics(), ::testing::ElementsAre(diagnostic)) << what;
}

// A hinge of a sub-system that the model gives no initial angle, held by
// its own rotational range and one more in the parent (as a cell's author
// adds a limit to a robot's joint), or by two in its own system: it starts at
// the angle nearest 0 inside all of them, whichever comes first, with the
// turns of that angle, and every range holds that start. Ranges that leave
// it no angle are said at the range that does, naming the joint and the
// ranges; the joint then starts as the first of them that excludes 0 (in the
// snapping's order, the parent's first) would alone.
TEST(MotorsTest, AHingeHeldByTwoRangesStartsInsideBoth) {
  struct Case {
    std::string own, second;
    bool inParent;
    double angle;
    std::string diagnostic;
  };
  auto limits = [](const std::string& start, const std::string& end) {
    return "        start: " + start + "\n        end: " + end + "\n";
  };
  const Case cases[] = {
      {limits("3.5", "5"), limits("0.5", "4"), true, 3.5, ""},
      {limits("0.5", "4"), limits("3.5", "5"), true, 3.5, ""},
      {limits("3.5", "5"), limits("0.5", "4"), false, 3.5, ""},
      {limits("4", "0.5"), limits("5", "3.5"), false, 3.5, ""},
      {limits("-1", "1"), limits("0.5", "4"), true, 0.5, ""},
      {limits("-2", "2"), limits("-5", "-1"), true, -1, ""},
      {limits("-7", "-3"), limits("-6.5", "1"), true, -3, ""},
      {limits("3.5", "5"), limits("0.5", "3"), true, 0.5,
       "DIR/Model.tavrin:16:5 No angle of Scene.inner.h lies inside all its rotational ranges: Scene.inner.r "
       "[3.5, 5] and Scene.r [0.5, 3]"},
      {limits("3.5", "5"), limits("0.5", "3"), false, 3.5,
       "DIR/Model.tavrin:14:5 No angle of Scene.inner.h lies inside all its rotational ranges: Scene.inner.r "
       "[3.5, 5] and Scene.inner.r2 [0.5, 3]"},
  };
  for (const auto& c : cases) {
    const std::string what = c.own + " and " + c.second + (c.inParent ? " in the parent" : " beside it");
    MappedLoad load;
    auto root = load.map(heldTwice("h", "Hinge", "RotationalRange", c.own, "", c.second, c.inParent));
    expectDiagnostic(load, c.diagnostic, what);
    ASSERT_FALSE(root->getAssemblies().empty()) << what;
    auto* hinge = hingeOf(root->getAssemblies()[0]);
    ASSERT_TRUE(hinge) << what;
    const double turns = turnsOf(*hinge);
    EXPECT_NEAR(hinge->getAngle() + turns, c.angle, 1e-12) << what;
    // The joint's own range and the second beside it, in the engine's coordinate.
    std::vector<zelk::Range<double>> ranges;
    for (std::size_t i = 0; i < hinge->getNumSecondaryConstraints(); ++i)
      if (auto* range = dynamic_cast<zelk::RangeController*>(hinge->getSecondaryConstraint(i)))
        if (range->getEnable()) ranges.push_back(range->getRange());
    ASSERT_EQ(ranges.size(), 2u) << what;
    for (const auto& range : ranges) {
      const bool holds = hinge->getAngle() >= range.lower() - 1e-12 && hinge->getAngle() <= range.upper() + 1e-12;
      EXPECT_TRUE(holds || !c.diagnostic.empty()) << what << " [" << range.lower() + turns << ", "
                                                  << range.upper() + turns << "]";
    }
  }
}

// Ranges that come to leave a joint no angle (or position) are said once, at
// the range that does, naming every enabled range on the joint's DOF, the ones
// after it too; a joint the model gives an initial value is no exception, a
// cylindrical joint's ranges count as a hinge's or a prismatic joint's, and a
// range switched off counts for nothing and is not named.
TEST(MotorsTest, RangesThatLeaveAJointNoValueAreSaidOnceNamingEveryEnabledRange) {
  struct Limits {
    const char* start;
    const char* end;
    bool enabled = true;
  };
  struct Case {
    std::vector<Limits> ranges;
    int leavesNone;  // the range said at, or -1
    std::vector<int> named;
  };
  const Case cases[] = {
      {{{"0.5", "6"}, {"3.5", "5"}, {"-1", "3"}, {"4", "4.5"}}, 2, {0, 1, 2, 3}},
      {{{"0.5", "1"}, {"2", "3"}, {"0", "5"}}, 1, {0, 1, 2}},
      {{{"0.5", "1"}, {"2", "3", false}, {"0", "5"}, {"2.5", "4"}}, 3, {0, 2, 3}},
      {{{"-1", "1"}, {"3.5", "5", false}}, -1, {}},
      {{{"3.5", "5", false}, {"0.5", "4"}, {"-6", "6"}}, -1, {}},
  };
  const std::pair<std::string, std::string> kinds[] = {
      {"Hinge", "RotationalRange"}, {"Cylindrical", "RotationalRange"},
      {"Prismatic", "LinearRange"}, {"Cylindrical", "LinearRange"}};
  for (const auto& [joint, type] : kinds) {
    const bool rotational = type == "RotationalRange";
    for (const auto& c : cases) {
      std::string text = kTwoBodies + member("h", joint, "[a.c, b.c]",
                                             rotational ? "        initial_angle: 4.2\n" : "");
      std::vector<std::string> names;
      std::string at;
      for (std::size_t i = 0; i < c.ranges.size(); ++i) {
        const auto& r = c.ranges[i];
        const std::string name = "r" + std::to_string(i + 1);
        if (static_cast<int>(i) == c.leavesNone)
          at = std::to_string(std::count(text.begin(), text.end(), '\n') + 1) + ":5";
        text += member(name, type, "[a.c, b.c]",
                       std::string("        start: ") + r.start + "\n        end: " + r.end + "\n" +
                           (r.enabled ? "" : "        enabled: false\n"));
        names.push_back("Scene." + name + " [" + r.start + ", " + r.end + "]");
      }
      std::string listed;
      for (std::size_t i = 0; i < c.named.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == c.named.size() ? " and " : ", ") + names[c.named[i]];
      const std::string what = joint + " " + type + " " + ::testing::PrintToString(names);
      MappedLoad load;
      load.map(text);
      if (c.leavesNone < 0) {
        EXPECT_TRUE(load.diagnostics().empty()) << what << ::testing::PrintToString(load.diagnostics());
      } else if (rotational) {
        EXPECT_THAT(load.diagnostics(),
                    ::testing::ElementsAre("DIR/Model.tavrin:" + at + " No angle of Scene.h lies inside all its "
                                           "rotational ranges: " + listed))
            << what;
      } else {
        EXPECT_THAT(load.diagnostics(),
                    ::testing::ElementsAre("DIR/Model.tavrin:" + at + " No position of Scene.h lies inside all its "
                                           "linear ranges: " + listed))
            << what;
      }
    }
  }
}

// A sliding joint of a sub-system held by its own linear range and one more,
// in the parent or beside it: it starts at the position nearest 0 inside both,
// whichever comes first, and every linear range holds that start. Linear
// ranges that leave it no position are said at the range that does, naming
// the joint and the ranges; the joint then starts as the first of them that
// excludes 0 (in the snapping's order, the parent's first) would alone. A
// cylindrical joint's rotational range [5, 6], which no position lies in,
// holds its angle alone.
TEST(MotorsTest, ASlidingJointHeldByTwoLinearRangesStartsInsideBoth) {
  struct Case {
    std::string joint;
    double own[2], second[2];
    bool inParent;
    double position;
    std::string diagnostic;
  };
  const Case cases[] = {
      {"Prismatic", {0.5, 2}, {1, 3}, true, 1, ""},
      {"Prismatic", {1, 3}, {0.5, 2}, true, 1, ""},
      {"Prismatic", {2, 0.5}, {3, 1}, false, 1, ""},
      {"Prismatic", {-1, 1}, {0.2, 4}, true, 0.2, ""},
      {"Prismatic", {-3, -1}, {-2, 2}, false, -1, ""},
      {"Cylindrical", {0.5, 2}, {1, 3}, true, 1, ""},
      {"Prismatic", {0.5, 2}, {2.5, 3}, true, 2.5,
       "DIR/Model.tavrin:16:5 No position of Scene.inner.j lies inside all its linear ranges: Scene.inner.r "
       "[0.5, 2] and Scene.r [2.5, 3]"},
      {"Cylindrical", {0.5, 2}, {2.5, 3}, false, 0.5,
       "DIR/Model.tavrin:18:5 No position of Scene.inner.j lies inside all its linear ranges: Scene.inner.r "
       "[0.5, 2] and Scene.inner.r2 [2.5, 3]"},
  };
  auto limits = [](const double (&limits)[2]) {
    std::ostringstream text;
    text << "        start: " << limits[0] << "\n        end: " << limits[1] << "\n";
    return text.str();
  };
  for (const auto& c : cases) {
    const std::string what =
        c.joint + "\n" + limits(c.own) + limits(c.second) + (c.inParent ? "in the parent" : "beside it");
    const std::string turn = c.joint == "Cylindrical"
                                 ? member("turn", "RotationalRange", "[a.c, b.c]", "        start: 5\n        end: 6\n")
                                 : "";
    MappedLoad load;
    auto root = load.map(heldTwice("j", c.joint, "LinearRange", limits(c.own), turn, limits(c.second), c.inParent));
    expectDiagnostic(load, c.diagnostic, what);
    ASSERT_FALSE(root->getAssemblies().empty()) << what;
    ASSERT_FALSE(root->getAssemblies()[0]->getConstraints().empty()) << what;
    auto* joint = root->getAssemblies()[0]->getConstraints()[0].get();
    double position = 0;
    if (auto* prismatic = dynamic_cast<zelk::Prismatic*>(joint)) position = prismatic->getAngle();
    else if (auto* both = dynamic_cast<zelk::CylindricalJoint*>(joint)) {
      position = both->getAngle(zelk::Constraint2DOF::FIRST);
      EXPECT_NEAR(both->getAngle(zelk::Constraint2DOF::SECOND) + turnsOf(*both), 5, 1e-12) << what;
    } else
      FAIL() << what << ": " << joint->getName().str() << " is no sliding joint";
    EXPECT_NEAR(position, c.position, 1e-12) << what;
    std::vector<zelk::Range<double>> ranges;
    for (std::size_t i = 0; i < joint->getNumSecondaryConstraints(); ++i)
      if (auto* range = dynamic_cast<zelk::RangeController*>(joint->getSecondaryConstraint(i)))
        if (range->getEnable() && range->getAngle()->getType() == zelk::Angle::TRANSLATIONAL)
          ranges.push_back(range->getRange());
    ASSERT_EQ(ranges.size(), 2u) << what;
    for (const auto& range : ranges) {
      const bool holds = position >= range.lower() - 1e-12 && position <= range.upper() + 1e-12;
      EXPECT_TRUE(holds || !c.diagnostic.empty()) << what << " [" << range.lower() << ", " << range.upper() << "]";
    }
  }
}

// The controller named `name` on `joint`: its own range or one beside it.
const zelk::RangeController* rangeNamed(const zelk::Constraint& joint, const std::string& name) {
  for (std::size_t i = 0; i < joint.getNumSecondaryConstraints(); ++i)
    if (auto* range = dynamic_cast<const zelk::RangeController*>(joint.getSecondaryConstraint(i)))
      if (range->getName().str() == name) return range;
  return nullptr;
}

// A joint of a sub-system held by its own range and a second one switched
// off (`enabled: false`), in the parent or beside it (so first or last in the
// snapping's order): the engine bounds nothing by the second, so the joint
// starts where its own range alone puts it, with the turns of that angle,
// nothing is said, and the second's controller stays switched off.
TEST(MotorsTest, ARangeSwitchedOffCountsForNothingInAJointsStart) {
  struct Case {
    double own[2];
    bool inParent;
    double start;
  };
  const Case cases[] = {
      {{-1, 1}, true, 0}, {{0.5, 3}, true, 0.5}, {{0.5, 4}, true, 0.5}, {{0.5, 4}, false, 0.5}, {{-6, 6}, false, 0},
  };
  auto limits = [](double start, double end, bool enabled) {
    std::ostringstream text;
    text << "        start: " << start << "\n        end: " << end << "\n" << (enabled ? "" : "        enabled: false\n");
    return text.str();
  };
  for (const std::string type : {"RotationalRange", "LinearRange"}) {
    const std::string joint = type == "RotationalRange" ? "Hinge" : "Prismatic";
    for (const auto& c : cases) {
      const std::string what = joint + limits(c.own[0], c.own[1], true) + (c.inParent ? "in the parent" : "beside it");
      MappedLoad load;
      auto root = load.map(heldTwice("j", joint, type, limits(c.own[0], c.own[1], true), "",
                                     limits(3.5, 5, false), c.inParent));
      expectDiagnostic(load, "", what);
      ASSERT_FALSE(root->getAssemblies().empty()) << what;
      ASSERT_FALSE(root->getAssemblies()[0]->getConstraints().empty()) << what;
      const auto* engine = root->getAssemblies()[0]->getConstraints()[0].get();
      double coordinate = 0;
      if (const auto* hinge = dynamic_cast<const zelk::Hinge*>(engine)) coordinate = hinge->getAngle() + turnsOf(*hinge);
      else if (const auto* prismatic = dynamic_cast<const zelk::Prismatic*>(engine)) coordinate = prismatic->getAngle();
      else FAIL() << what << ": " << engine->getName().str();
      EXPECT_NEAR(coordinate, c.start, 1e-12) << what;
      const auto* own = rangeNamed(*engine, "Scene.inner.r");
      const auto* off = rangeNamed(*engine, c.inParent ? "Scene.r" : "Scene.inner.r2");
      ASSERT_TRUE(own && off) << what;
      EXPECT_TRUE(own->getEnable()) << what;
      EXPECT_FALSE(off->getEnable()) << what;
    }
  }
}

// An initial angle or position outside an enabled range of its joint is a
// warning at the load, where the value is written, naming the joint, the
// value and each range it lies outside; a value on a limit (within the range
// slack) and a range switched off say nothing. A mate that does not snap,
// whose initial value places nothing, is said where it stands, at the mate.
TEST(MotorsTest, AnInitialValueOutsideAnEnabledRangeIsAWarning) {
  struct Case {
    std::string joint, initial;
    std::vector<std::pair<std::string, std::string>> ranges;  // type, lines
    std::vector<std::string> warnings;
  };
  auto limits = [](const char* start, const char* end) {
    return std::string("        start: ") + start + "\n        end: " + end + "\n";
  };
  const std::string rot = "RotationalRange", lin = "LinearRange";
  const std::string outside = "Model.tavrin:10:9 The initial ";
  const std::string after = ": the range moves the joint inside once the simulation steps";
  const Case cases[] = {
      {"Hinge", "initial_angle: 1.0", {{rot, limits("3.5", "5")}},
       {outside + "angle 1 of Scene.h lies outside its rotational range Scene.r0 [3.5, 5]" + after}},
      {"Hinge", "initial_angle: 1.0", {{rot, limits("0.5", "4")}, {rot, limits("5", "3.5")}},
       {outside + "angle 1 of Scene.h lies outside its rotational range Scene.r1 [5, 3.5]" + after}},
      {"Hinge", "initial_angle: 1.0", {{rot, limits("3.5", "5") + "        enabled: false\n"}}, {}},
      {"Hinge", "initial_angle: 3.5", {{rot, limits("3.5", "5")}}, {}},
      // As an export writes a joint that stands on its limit.
      {"Hinge", "initial_angle: 3.49999999999999956", {{rot, limits("3.5", "5")}}, {}},
      {"Hinge", "initial_angle: 3.4999", {{rot, limits("3.5", "5")}},
       {outside + "angle 3.4999 of Scene.h lies outside its rotational range Scene.r0 [3.5, 5]" + after}},
      {"Hinge", "initial_angle: 1.0\n        enable_snap: false", {{rot, limits("3.5", "5")}},
       {"Model.tavrin:8:5 The angle 6.28319 at which Scene.h stands lies outside its rotational range Scene.r0 "
        "[3.5, 5]" + after}},
      {"Prismatic", "initial_position: 0.2", {{lin, limits("0.5", "1")}, {lin, limits("2", "0.3")}},
       {outside + "position 0.2 of Scene.h lies outside its linear range Scene.r0 [0.5, 1]" + after,
        outside + "position 0.2 of Scene.h lies outside its linear range Scene.r1 [2, 0.3]" + after}},
      {"Cylindrical", "initial_angle: -2\n        initial_position: 2",
       {{rot, limits("-1", "1")}, {lin, limits("0", "3")}},
       {outside + "angle -2 of Scene.h lies outside its rotational range Scene.r0 [-1, 1]" + after}},
  };
  for (const auto& c : cases) {
    std::string text = kTwoBodies + member("h", c.joint, "[a.c, b.c]", "        " + c.initial + "\n");
    for (std::size_t i = 0; i < c.ranges.size(); ++i)
      text += member("r" + std::to_string(i), c.ranges[i].first, "[a.c, b.c]", c.ranges[i].second);
    tavrin::testing::LogCapture log;
    MappedLoad load;
    load.map(text);
    EXPECT_TRUE(load.diagnostics().empty()) << text << ::testing::PrintToString(load.diagnostics());
    std::vector<std::string> warnings;
    for (const auto& line : log.lines())
      if (line.find("lies outside") != std::string::npos) warnings.push_back(line.substr(line.find("Model.tavrin")));
    EXPECT_EQ(warnings, c.warnings) << text;
  }
}

TEST(MotorsTest, WholeTurnsBringTheEnginesStartToTheModelsAngleAndLiveAsLongAsTheirJoint) {
  constexpr double kPi = 3.141592653589793, kTurn = 2 * kPi;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
  struct Row {
    double angle, coordinate, turns;
  };
  // On the fold the engine's start lies on either side: the turns follow it.
  const Row rows[] = {
      {0.5, 0.5, 0},           {kPi, kPi, 0},           {-kPi, -kPi, 0},          {-kPi, kPi, -kTurn},
      {kPi, -kPi, kTurn},      {3 * kPi, kPi, kTurn},   {3 * kPi, -kPi, 2 * kTurn}, {4.0, 4.0 - kTurn, kTurn},
      {-4.0, kTurn - 4.0, -kTurn}, {10.0, 10.0 - 2 * kTurn, 2 * kTurn}, {4.0, 4.0 - kTurn + 0.01, kTurn},
      {kNaN, 0, 0},            {kInf, 0, 0},            {0.5, kNaN, 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(turnsBetween(row.angle, row.coordinate), row.turns) << row.angle << " from " << row.coordinate;

  zelk::ref_ptr<zelk::Hinge> joint = new zelk::Hinge(nullptr, nullptr, nullptr, nullptr);
  recordJointTurns(*joint, kTurn);
  EXPECT_EQ(turnsOf(*joint), kTurn);
  EXPECT_TRUE(anyJointTurns());
  recordJointTurns(*joint, 0);
  EXPECT_EQ(turnsOf(*joint), 0);
  // A joint made after the recorded one has gone (perhaps at its address)
  // has no turns.
  recordJointTurns(*joint, kTurn);
  joint = nullptr;
  zelk::ref_ptr<zelk::Hinge> next = new zelk::Hinge(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(turnsOf(*next), 0);
}

// A motor in the root on a hinge of a sub-system: every joint of the tree
// exists before the first motor is mapped.
TEST(MotorsTest, MotorInTheRootOnASubSystemHinge) {
  MappedLoad load;
  auto root = load.map("Inner is Physics3D.System:\n"
                       "    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
                       "        c is Physics3D.Charges.MateConnector\n"
                       "    pin is Physics3D.Charges.MateConnector\n"
                       "    h is Physics3D.Interactions.Hinge:\n        charges: [pin, a.c]\n"
                       "        enable_snap: false\n"
                       "Scene is Physics3D.System:\n    inner is Inner\n"
                       "    m is Physics3D.Interactions.RotationalVelocityMotor:\n"
                       "        charges: [inner.pin, inner.a.c]\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  EXPECT_TRUE(root->getConstraints().empty());
  EXPECT_EQ(placeOf(root->getAssemblies()[0], "Scene.m"), "own Scene.inner.h");
}

}  // namespace
}  // namespace zelktavrin::test

namespace zelktavrin::test {
namespace {

// Stepped after the mapping, the motor turns the hinge at its target speed
// until the range stops it.
TEST(MotorsTest, SteppingDrivesTheHingeIntoItsRange) {
  MappedLoad load;
  auto root = load.map(kTwoBodies + mate("h", "Hinge") +
                       member("m", "RotationalVelocityMotor", "[a.c, b.c]", "        target_speed: 2\n") +
                       member("r", "RotationalRange", "[a.c, b.c]", "        start: -1\n        end: 0.5\n"));
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto* hinge = hingeOf(root);
  ASSERT_TRUE(hinge);
  load.simulation->add(root.get());
  load.simulation->setTimeStep(0.01);
  for (int i = 0; i < 10; ++i) load.simulation->stepForward();
  EXPECT_NEAR(hinge->getAngle(), 0.2, 1e-9);
  for (int i = 0; i < 40; ++i) load.simulation->stepForward();
  EXPECT_NEAR(hinge->getAngle(), 0.5, 1e-9);
}

}  // namespace
}  // namespace zelktavrin::test
