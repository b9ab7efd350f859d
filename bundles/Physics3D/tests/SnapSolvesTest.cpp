// The three solves that close a loop by turning (and sliding) frames that are
// already held, one operation at a time on models loaded with snapping
// switched off on the mates under test: what each takes, the lines each
// writes when it refuses, that a refusal moves nothing, and, over seeded
// random configurations, that an answer of true always leaves the mate closed.
#include <cmath>
#include <limits>

#include <gmock/gmock.h>

#include <tavrin/Physics3D/Interactions/LinearRange.h>
#include <tavrin/Physics3D/Interactions/RotationalRange.h>

#include "SnapTestSupport.h"

namespace tavrin::Physics3D::test {
namespace {

using ::tavrin::Physics3D::Snap::SnapDOF;
using ::tavrin::Physics3D::Snap::SnapDOFType;
using Lines = std::vector<std::string>;

constexpr double kPi = 3.141592653589793;

Vec v(double x, double y, double z) { return Math::Vec3::from_xyz(x, y, z); }

const std::string kNaN = "Math.Functions.inf() - Math.Functions.inf()";

// What the frames' transforms hold: the position and rotation objects (a
// write replaces them) and their numbers.
struct Poses {
  std::vector<const Object*> objects;
  std::vector<std::vector<double>> values;
  bool operator==(const Poses&) const = default;
};

Poses poses(const Snap::Snap& solver) {
  Poses out;
  for (const auto& [object, frame] : solver.frames()) {
    const auto& t = frame->m_transform;
    out.objects.push_back(t->position().get());
    out.objects.push_back(t->rotation().get());
    out.values.push_back(numbers(*t));
  }
  return out;
}

std::shared_ptr<SnapDOF> dof(Prepared& m, SnapDOFType type, const std::string& connector, const std::string& frame,
                             const std::string& mate) {
  return std::make_shared<SnapDOF>(type, m.connector(connector), m.frame(frame).get(), m.mate(mate).get());
}

// The part of a - b across the unit axis.
double apartAcross(const Vec& a, const Vec& b, const Vec& axis) {
  auto d = a - b;
  return (d - axis * (d * axis))->length();
}

// --- Circle intersection -------------------------------------------------

TEST(SnapCircleTest, TwoCrossingCirclesAndEveryRefusal) {
  SnapLoad model;
  model.load("M is Physics3D.System:\n    hinge is Physics3D.Interactions.Hinge\n");
  auto mate = model.at<Interactions::Mate>("hinge");
  const double h = std::sqrt(3.0) / 2;
  struct Row {
    const char* what;
    double r1, r2;
    Vec d;
    Vec first, second;  // null when it refuses
    Lines lines;
  };
  const std::string head = "try_solve_for_circle_intersection trace ";
  const Row rows[] = {
      {"unit circles one apart", 1, 1, v(1, 0, 0), v(0.5, -h, 0), v(0.5, h, 0), {}},
      // d × n points along +x: the first solution lies on that side.
      {"along y, the first towards d × n", 1.5, 1.5, v(0, 2, 0), v(std::sqrt(1.25) / 1.5, 1 / 1.5, 0),
       v(-std::sqrt(1.25) / 1.5, 1 / 1.5, 0), {}},
      {"circles that touch", 1, 1, v(2, 0, 0), nullptr, nullptr,
       {head + "SNAP failed to rotated frames for mate: M.hinge", head + "Unsolvable second degree equation"}},
      {"too far apart", 1, 1, v(3, 0, 0), nullptr, nullptr, {head + "Rotate frames did not reach, too far apart"}},
      {"one inside the other", 3, 1, v(1, 0, 0), nullptr, nullptr,
       {head + "SNAP failed to rotated frames for mate: M.hinge",
        head + "Rotate frames did not reach, too close to each other"}},
      {"zero radius before the centres", 1e-8, 1, v(1e-8, 0, 0), nullptr, nullptr,
       {head + "SNAP failed to rotated frames for mate: M.hinge", head + "Zero radius rotation is not possible"}},
      {"same centres", 1, 1, v(1e-8, 0, 0), nullptr, nullptr,
       {head + "SNAP failed to rotated frames for mate: M.hinge",
        head + "Rotate frames failed since both rotation centers are the same"}},
  };
  for (const auto& row : rows) {
    SnapLogCapture log;
    auto untouched = v(9, 9, 9);
    std::pair<Vec, Vec> solutions{untouched, untouched};
    bool solved = Snap::try_solve_for_circle_intersection(row.r1, row.r2, row.d, v(0, 0, 1), solutions, mate);
    EXPECT_EQ(log.lines(), row.lines) << row.what;
    EXPECT_EQ(solved, row.first != nullptr) << row.what;
    if (!row.first) {
      EXPECT_EQ(solutions.first, untouched) << row.what;
      EXPECT_EQ(solutions.second, untouched) << row.what;
      continue;
    }
    EXPECT_LT(distance(solutions.first, row.first), 1e-12) << row.what;
    EXPECT_LT(distance(solutions.second, row.second), 1e-12) << row.what;
  }
}

// --- One rotation -------------------------------------------------------

// Fixed a carries the static connector; b turns about the root's connector
// `axis` (the origin, +z). `pivot` is the hinge that left b its DOF.
std::string oneModel(const std::string& still, const std::string& moving, const std::string& movingAxis,
                     const std::string& extra) {
  return R"(M is Physics3D.System:
    axis is Physics3D.Charges.MateConnector
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector:
            position: )" + still + R"(
        e is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 1, 0)
    b is Physics3D.Bodies.RigidBody:
        p is Physics3D.Charges.MateConnector
        c is Physics3D.Charges.MateConnector:
            position: )" + moving + R"(
            main_axis: )" + movingAxis + R"(
    hinge is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
        enable_snap: false
    backwards is Physics3D.Interactions.Hinge:
        charges: [b.c, a.c]
        enable_snap: false
    ball is Physics3D.Interactions.Ball:
        charges: [a.c, b.c]
        enable_snap: false
    tie is Physics3D.Interactions.Hinge:
        charges: [a.c, a.e]
        enable_snap: false
    tie_swapped is Physics3D.Interactions.Hinge:
        charges: [a.e, a.c]
        enable_snap: false
    pivot is Physics3D.Interactions.Hinge:
        charges: [b.p, axis]
        enable_snap: false
    fits is Physics3D.Interactions.RotationalRange:
        charges: [b.p, axis]
        start: 1.5
        end: 1.6
    misses is Physics3D.Interactions.RotationalRange:
        charges: [b.p, axis]
        start: -1.6
        end: -1.5
)" + extra;
}

const std::string kZ = "Math.Vec3.from_xyz(0, 0, 1)";

TEST(SnapRotateOneFrameTest, TurnsTheMovingRadiusOntoTheStaticOne) {
  struct Row {
    const char* what;
    std::string moving;
    const char* mate;
    const char* dofRange;  // a range of the DOF's own mate, or none
    double turn;
    bool closes;
    std::string movingAxis = kZ;
  };
  const Row rows[] = {
      {"a quarter turn back", xyz(v(0, 1, 0)), "hinge", nullptr, -kPi / 2, true},
      // A ball joins the two points alone.
      {"a ball whatever its connectors' axes", xyz(v(0, 1, 0)), "ball", nullptr, -kPi / 2, true,
       "Math.Vec3.from_xyz(0, 0, -1)"},
      {"opposite radii turn by +π", xyz(v(-1, 0, 0)), "hinge", nullptr, kPi, true},
      {"only the distance from the axis counts", xyz(v(1, 0, 5)), "hinge", nullptr, 0, true},
      {"the moving connector may be the first", xyz(v(0, 1, 0)), "backwards", nullptr, -kPi / 2, true},
      // The DOF counts from its mate's first connector: the range sees 0 - θ.
      {"a DOF range holding the turn seen from its first connector", xyz(v(0, 1, 0)), "hinge", "fits", -kPi / 2,
       true},
      // Both connectors meet the turning frame at the root: the first stays.
      {"a tie keeps the first connector", xyz(v(0, 1, 0)), "tie", nullptr, -kPi / 2, false},
      {"a tie keeps the first connector, swapped", xyz(v(0, 1, 0)), "tie_swapped", nullptr, kPi / 2, false},
  };
  for (const auto& row : rows) {
    Prepared m(oneModel(xyz(v(1, 0, 0)), row.moving, row.movingAxis, ""));
    auto turning = dof(m, SnapDOFType::Rotational, "b.p", "b", "pivot");
    if (row.dofRange) turning->m_rotationalRanges.insert(m.model.at<Interactions::RotationalRange>(row.dofRange).get());
    ASSERT_TRUE(m.solver.rotateOneFrame(turning, m.mate(row.mate))) << row.what;
    EXPECT_NEAR(turnAboutZ(m.model, "b"), row.turn, 1e-12) << row.what;
    if (row.closes) {
      EXPECT_LT(apartAcross(m.model.origin("a.c"), m.model.origin("b.c"), v(0, 0, 1)), 1e-12) << row.what;
    }
  }
}

TEST(SnapRotateOneFrameTest, RefusesWithItsLinesAndMovesNothing) {
  const std::string head = "rotateOneFrame trace ";
  struct Row {
    const char* what;
    std::string still, moving, movingAxis, extra;
    const char* dofRange;
    bool cutTree;
    Lines lines;
  };
  const Row rows[] = {
      {"radii differ", xyz(v(1, 0, 0)), xyz(v(0, 1.0000002, 0)), kZ, "", nullptr, false,
       {head + "Rotational dof can't satisfy mate: M.hinge since the rotated position would not align."}},
      {"both connectors on the axis, at one point", xyz(v(0, 0, 0)), xyz(v(0, 0, 0)), kZ, "", nullptr, false,
       {head + "Rotational dof can't satisfy mate: M.hinge. Can't rotate a zero length vector."}},
      {"opposite main axes", xyz(v(1, 0, 0)), xyz(v(0, 1, 0)), "Math.Vec3.from_xyz(0, 0, -1)", "", nullptr, false,
       {head + "SNAP failed to rotated frames for mate: M.hinge",
        head + "Rotation axes of the mate connectors does not point in the same direction"}},
      {"a mate range the turn would leave", xyz(v(1, 0, 0)), xyz(v(std::cos(0.5), -std::sin(0.5), 0)), kZ,
       "    narrow is Physics3D.Interactions.RotationalRange:\n        charges: [a.c, b.c]\n"
       "        start: -0.1\n        end: 0.1\n",
       nullptr, false, {}},
      {"a DOF range the turn would leave", xyz(v(1, 0, 0)), xyz(v(0, 1, 0)), kZ, "", "misses", false, {}},
      {"no common ancestor", xyz(v(1, 0, 0)), xyz(v(0, 1, 0)), kZ, "", nullptr, true,
       {head + "SNAP failed to rotated frames for mate: M.hinge",
        head + "M.a.c, M.b.c and M.b.p does not have a common ancestor"}},
      {"a non-finite position", xyz(v(1, 0, 0)), "Math.Vec3.from_xyz(" + kNaN + ", 1, 0)", kZ, "", nullptr, false,
       {}},
  };
  for (const auto& row : rows) {
    Prepared m(oneModel(row.still, row.moving, row.movingAxis, row.extra));
    auto turning = dof(m, SnapDOFType::Rotational, "b.p", "b", "pivot");
    if (row.dofRange) turning->m_rotationalRanges.insert(m.model.at<Interactions::RotationalRange>(row.dofRange).get());
    if (row.cutTree) m.frame("a")->m_parent = nullptr;
    auto before = poses(m.solver);
    SnapLogCapture log;
    EXPECT_FALSE(m.solver.rotateOneFrame(turning, m.mate("hinge"))) << row.what;
    EXPECT_EQ(log.lines(), row.lines) << row.what;
    EXPECT_TRUE(poses(m.solver) == before) << row.what;
  }
}

// --- Two rotations ------------------------------------------------------

// p turns about the root's k1, q about k2; p carries A, q carries B. The
// hinge and the cylindrical join A and B; `wide_second` and `none` are
// ranges for dof1 (held by no mate's set).
struct TwoSetup {
  std::string o1 = xyz(v(0, 1, 0));
  std::string o2 = xyz(v(4, -2, 0));
  std::string axis2 = kZ;
  std::string a = xyz(v(0, 7.5, 0));
  std::string b = xyz(v(-2.5, -2, 0));
  std::string mainA = kZ;
  std::string mainB = kZ;
  std::string extra;
};

std::string twoModel(const TwoSetup& s) {
  return R"(M is Physics3D.System:
    k1 is Physics3D.Charges.MateConnector:
        position: )" + s.o1 + R"(
    k2 is Physics3D.Charges.MateConnector:
        position: )" + s.o2 + R"(
        main_axis: )" + s.axis2 + R"(
    p is Physics3D.Bodies.RigidBody:
        a is Physics3D.Charges.MateConnector:
            position: )" + s.a + R"(
            main_axis: )" + s.mainA + R"(
    q is Physics3D.Bodies.RigidBody:
        b is Physics3D.Charges.MateConnector:
            position: )" + s.b + R"(
            main_axis: )" + s.mainB + R"(
    hinge is Physics3D.Interactions.Hinge:
        charges: [p.a, q.b]
        enable_snap: false
    slider is Physics3D.Interactions.Cylindrical:
        charges: [p.a, q.b]
        enable_snap: false
    ball is Physics3D.Interactions.Ball:
        charges: [p.a, q.b]
        enable_snap: false
    wide_second is Physics3D.Interactions.RotationalRange:
        charges: [k1, k2]
        start: -1.5
        end: -0.5
    none is Physics3D.Interactions.RotationalRange:
        charges: [k1, k2]
        start: -0.3
        end: -0.2
)" + s.extra;
}

// In-line: pivots (0, 0, 0) and (0, 3, 0), both connector axes along x, A at
// (1, 0, 0) and B at (-1, 3, 0), so both levers lie along their axes.
TwoSetup inLine() {
  TwoSetup s;
  s.o1 = xyz(v(0, 0, 0));
  s.o2 = xyz(v(0, 3, 0));
  s.a = xyz(v(1, 0, 0));
  s.b = xyz(v(-1, 3, 0));
  s.mainA = s.mainB = "Math.Vec3.from_xyz(1, 0, 0)";
  return s;
}

// The connectors' axes across each other and the rotation axes.
TwoSetup crossed() {
  TwoSetup s;
  s.mainA = "Math.Vec3.from_xyz(0, 1, 0)";
  s.mainB = "Math.Vec3.from_xyz(0, 1, 1)";
  return s;
}

TEST(SnapRotateFramesTest, TakesTheFirstCandidateThatKeepsItsRanges) {
  TwoSetup opposite;
  opposite.axis2 = "Math.Vec3.from_xyz(0, 0, -1)";
  TwoSetup travel = inLine();
  travel.extra = "    travel is Physics3D.Interactions.LinearRange:\n        charges: [p.a, q.b]\n"
                 "        start: 4\n        end: 6\n";
  const double first1 = 2.8928826644962700, first2 = 0.5325040983018505;
  const double second1 = std::atan2(3.3, 5.6) - kPi / 2, second2 = std::atan2(6.3, 1.6) - kPi;
  struct Row {
    const char* what;
    TwoSetup setup;
    const char* mate;
    const char* dofRange;
    double turn1, turn2;
    Vec meetA, meetB;  // where A and B end
  };
  const Row rows[] = {
      {"the first circle solution", {}, "hinge", nullptr, first1, first2, v(-1.6, -5.3, 0), v(-1.6, -5.3, 0)},
      {"the second when the first leaves dof1's range", {}, "hinge", "wide_second", second1, second2,
       v(5.6, 4.3, 0), v(5.6, 4.3, 0)},
      // dof2's angle is measured about its own axis: -0.53 about -z.
      {"opposite rotation axes", opposite, "hinge", nullptr, first1, first2, v(-1.6, -5.3, 0), v(-1.6, -5.3, 0)},
      // A ball joins the two points alone: where the circles cross.
      {"a ball whatever its connectors' axes", crossed(), "ball", nullptr, first1, first2, v(-1.6, -5.3, 0),
       v(-1.6, -5.3, 0)},
      {"in line, the first candidate", inLine(), "slider", nullptr, kPi / 2, kPi / 2, v(0, 1, 0), v(0, 2, 0)},
      {"in line, the second when the first leaves the mate's travel", travel, "slider", nullptr, -kPi / 2,
       -kPi / 2, v(0, -1, 0), v(0, 4, 0)},
  };
  for (const auto& row : rows) {
    Prepared m(twoModel(row.setup));
    auto dof1 = dof(m, SnapDOFType::Rotational, "k1", "p", row.mate);
    auto dof2 = dof(m, SnapDOFType::Rotational, "k2", "q", row.mate);
    if (row.dofRange) dof1->m_rotationalRanges.insert(m.model.at<Interactions::RotationalRange>(row.dofRange).get());
    ASSERT_TRUE(m.solver.rotateFrames(dof1, dof2, m.mate(row.mate))) << row.what;
    EXPECT_NEAR(turnAboutZ(m.model, "p"), row.turn1, 1e-9) << row.what;
    EXPECT_NEAR(turnAboutZ(m.model, "q"), row.turn2, 1e-9) << row.what;
    EXPECT_LT(distance(m.model.origin("p.a"), row.meetA), 1e-9) << row.what;
    EXPECT_LT(distance(m.model.origin("q.b"), row.meetB), 1e-9) << row.what;
  }
}

TEST(SnapRotateFramesTest, RefusesWithItsLinesAndMovesNothing) {
  const std::string head = "rotateFrames trace ";
  TwoSetup tilted;
  tilted.axis2 = xyz(v(std::sin(0.1 * kPi / 180), 0, std::cos(0.1 * kPi / 180)));
  TwoSetup short_;
  short_.a = xyz(v(0, 2, 0));
  short_.b = xyz(v(3, -2, 0));
  TwoSetup offLine = inLine();
  offLine.b = xyz(v(-1, 4, 0));
  TwoSetup notFinite;
  notFinite.a = "Math.Vec3.from_xyz(" + kNaN + ", 7.5, 0)";
  struct Row {
    const char* what;
    TwoSetup setup;
    const char* mate;
    const char* dofRange;
    bool cutTree;
    Lines lines;
  };
  const Lines rangeLimits = {head + "SNAP failed to rotate frames for mate: M.hinge, due to range limits"};
  const Row rows[] = {
      {"no common ancestor", {}, "hinge", nullptr, true,
       {head + "SNAP failed to rotated frames for mate: M.hinge",
        head + "M.p.a, M.q.b, M.k1 and M.k2 does not have a common ancestor"}},
      {"axes 0.1 degrees apart", tilted, "hinge", nullptr, false,
       {head + "SNAP failed to rotated frames for mate: M.hinge",
        head + "Rotation axes of the rotational degrees of freedom are not parallel."}},
      {"a hinge that could only close in line", inLine(), "hinge", nullptr, false,
       {head + "SNAP failed to rotated frames for mate: M.hinge",
        head + "The mate type can't be solved for this current situation"}},
      {"a hinge whose connectors' axes cross", crossed(), "hinge", nullptr, false,
       {head + "SNAP failed to rotated frames for mate: M.hinge",
        head + "The mate type can't be solved for this current situation"}},
      {"links that cannot reach", short_, "hinge", nullptr, false,
       {"try_solve_for_circle_intersection trace Rotate frames did not reach, too far apart"}},
      {"both candidates leave dof1's range", {}, "hinge", "none", false, rangeLimits},
      {"in line, neither candidate ends on a line", offLine, "slider", nullptr, false,
       {head + "SNAP failed to rotate frames for mate: M.slider, due to range limits"}},
      {"a non-finite lever", notFinite, "hinge", nullptr, false,
       {"try_solve_for_circle_intersection trace SNAP failed to rotated frames for mate: M.hinge",
        "try_solve_for_circle_intersection trace Unsolvable second degree equation"}},
  };
  for (const auto& row : rows) {
    Prepared m(twoModel(row.setup));
    auto dof1 = dof(m, SnapDOFType::Rotational, "k1", "p", row.mate);
    auto dof2 = dof(m, SnapDOFType::Rotational, "k2", "q", row.mate);
    if (row.dofRange) dof1->m_rotationalRanges.insert(m.model.at<Interactions::RotationalRange>(row.dofRange).get());
    if (row.cutTree) m.frame("p")->m_parent = nullptr;
    auto before = poses(m.solver);
    SnapLogCapture log;
    EXPECT_FALSE(m.solver.rotateFrames(dof1, dof2, m.mate(row.mate))) << row.what;
    EXPECT_EQ(log.lines(), row.lines) << row.what;
    EXPECT_TRUE(poses(m.solver) == before) << row.what;
  }
}

// --- Rotation and translation --------------------------------------------

// The sub-system s turns about its connector h (the origin, +z), hinged to
// fixed ground; the block inside it slides along its connector t and carries
// X; Y sits on the ground. The carriage c instead slides along the ground's
// rail and carries the arm, which turns about its connector h and carries X2.
struct SlideSetup {
  std::string x = xyz(v(0, 0.5, 0));
  std::string y = xyz(v(1, 0, 0));
  std::string slide = "Math.Vec3.from_xyz(1, 0, 0)";
  std::string extra;
};

std::string slideModel(const SlideSetup& s) {
  return R"(M is Physics3D.System:
    ground is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        o is Physics3D.Charges.MateConnector
        y is Physics3D.Charges.MateConnector:
            position: )" + s.y + R"(
        y2 is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(1, 0.3, 0)
        rail is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(1, 0, 0)
    s is Physics3D.System:
        h is Physics3D.Charges.MateConnector
        block is Physics3D.Bodies.RigidBody:
            t is Physics3D.Charges.MateConnector:
                main_axis: )" + s.slide + R"(
            x is Physics3D.Charges.MateConnector:
                position: )" + s.x + R"(
    c is Physics3D.System:
        t is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(1, 0, 0)
        arm is Physics3D.Bodies.RigidBody:
            h is Physics3D.Charges.MateConnector
            x is Physics3D.Charges.MateConnector:
                position: Math.Vec3.from_xyz(0.5, 0, 0)
    hinge is Physics3D.Interactions.Hinge:
        charges: [ground.o, s.h]
        enable_snap: false
    slide is Physics3D.Interactions.Prismatic:
        charges: [s.h, s.block.t]
        enable_snap: false
    ball is Physics3D.Interactions.Ball:
        charges: [s.block.x, ground.y]
        enable_snap: false
    ball_swapped is Physics3D.Interactions.Ball:
        charges: [ground.y, s.block.x]
        enable_snap: false
    carriage_ball is Physics3D.Interactions.Ball:
        charges: [c.arm.x, ground.y2]
        enable_snap: false
    turn_back is Physics3D.Interactions.RotationalRange:
        charges: [ground.o, s.h]
        start: -3
        end: -1
    no_turn is Physics3D.Interactions.RotationalRange:
        charges: [ground.o, s.h]
        start: 0.1
        end: 0.2
)" + s.extra;
}

struct SlideDofs {
  std::shared_ptr<SnapDOF> turn, slide;
};

SlideDofs sliderCrankDofs(Prepared& m) {
  return {dof(m, SnapDOFType::Rotational, "s.h", "s", "hinge"),
          dof(m, SnapDOFType::Translational, "s.block.t", "s.block", "slide")};
}

TEST(SnapRotateTranslateFramesTest, TurnsThenSlidesOntoTheTarget) {
  const double h = std::sqrt(3.0) / 2;
  SlideSetup touching;
  touching.x = xyz(v(0.5, 1, 0));
  SlideSetup longAxis;
  longAxis.slide = "Math.Vec3.from_xyz(2, 0, 0)";
  // A rail tilted out of the plane lifts X by as much as it slides in it.
  SlideSetup tiltedAxis;
  tiltedAxis.slide = "Math.Vec3.from_xyz(1, 0, 1)";
  tiltedAxis.y = xyz(v(1, 0, h));
  SlideSetup tiltedBelow = tiltedAxis;
  tiltedBelow.y = xyz(v(1, 0, -h));
  struct Row {
    const char* what;
    SlideSetup setup;
    const char* mate;
    bool firstConnector;
    const char* turnRange;
    double turn, slid;  // slid: the block's offset along s's x axis
  };
  const Row rows[] = {
      {"the first cut", {}, "ball", true, nullptr, -kPi / 6, h},
      {"X as the second connector", {}, "ball_swapped", false, nullptr, -kPi / 6, h},
      {"the second cut when the first turns out of range", {}, "ball", true, "turn_back", -5 * kPi / 6, -h},
      {"a line that touches the circle", touching, "ball", true, nullptr, -kPi / 2, -0.5},
      // The slide is along the unit in-plane direction, whatever the axis.
      {"a slide axis of length 2", longAxis, "ball", true, nullptr, -kPi / 6, h},
      {"a slide axis tilted out of the circle plane", tiltedAxis, "ball", true, nullptr, -kPi / 6, h},
      {"the level cut on a tilted axis, whatever the side test", tiltedBelow, "ball", true, nullptr, -5 * kPi / 6, -h},
  };
  for (const auto& row : rows) {
    Prepared m(slideModel(row.setup));
    auto dofs = sliderCrankDofs(m);
    if (row.turnRange) dofs.turn->m_rotationalRanges.insert(m.model.at<Interactions::RotationalRange>(row.turnRange).get());
    ASSERT_TRUE(m.solver.rotateTranslateFrames(dofs.turn, dofs.slide, m.mate(row.mate), row.firstConnector))
        << row.what;
    EXPECT_NEAR(turnAboutZ(m.model, "s"), row.turn, 1e-12) << row.what;
    auto block = m.model.at<Bodies::RigidBody>("s.block")->kinematics()->local_transform()->position();
    EXPECT_NEAR(block->x(), row.slid, 1e-12) << row.what;
    EXPECT_LT(distance(m.model.origin("s.block.x"), m.model.origin("ground.y")), 1e-12) << row.what;
  }
}

TEST(SnapRotateTranslateFramesTest, ASlideThatCarriesThePivotTurnsAboutItsNewPlace) {
  // The arm turns inside the carriage, and the carriage's slide does not
  // turn with it: X2 must reach Y2 = (1, 0.3) from a pivot slid along x.
  // The cut at 1.4 points X2 away from Y2, so the one at 0.6 is taken.
  Prepared m(slideModel({}));
  auto turn = dof(m, SnapDOFType::Rotational, "c.arm.h", "c.arm", "carriage_ball");
  auto slide = dof(m, SnapDOFType::Translational, "c.t", "c", "carriage_ball");
  ASSERT_TRUE(m.solver.rotateTranslateFrames(turn, slide, m.mate("carriage_ball"), true));
  EXPECT_NEAR(turnAboutZ(m.model, "c.arm"), std::atan2(0.3, 0.4), 1e-12);
  EXPECT_NEAR(m.model.world("c")->position()->x(), 0.6, 1e-12);
  EXPECT_LT(distance(m.model.origin("c.arm.x"), m.model.origin("ground.y2")), 1e-12);
}

TEST(SnapRotateTranslateFramesTest, RefusesWithItsLinesAndMovesNothing) {
  const std::string head = "rotateTranslateFrames trace ";
  const std::string failed = head + "SNAP failed to rotate and translate frames for mate: M.ball";
  SlideSetup far;
  far.x = xyz(v(0, 2, 0));
  SlideSetup alongAxis;
  alongAxis.slide = kZ;
  SlideSetup onAxis;
  onAxis.y = xyz(v(0, 0, 3));
  SlideSetup offLevel;
  offLevel.slide = "Math.Vec3.from_xyz(1, 0, 1)";
  SlideSetup raised;
  raised.y = xyz(v(1, 0, 2e-4));
  SlideSetup notFinite;
  notFinite.y = "Math.Vec3.from_xyz(" + kNaN + ", 0, 0)";
  struct Row {
    const char* what;
    SlideSetup setup;
    const char* turnRange;
    bool cutTree;
    Lines lines;
  };
  const Row rows[] = {
      {"no common ancestor", {}, nullptr, true,
       {failed, head + "M.s.block.x, M.ground.y, M.s.h and M.s.block.t does not have a common ancestor"}},
      {"a slide along the rotation axis", alongAxis, nullptr, false,
       {failed, head + "There is no vector to move along in the circle plane."}},
      {"the target on the rotation axis", onAxis, nullptr, false,
       {failed, head + "Vector to rotate has zero radius."}},
      {"a slide line that misses the circle", far, nullptr, false,
       {failed, head + " Translational dof does not cut circle of rotational dof."}},
      {"a tilted slide that lifts X off the target at both cuts", offLevel, nullptr, false,
       {failed, head + "The slide does not bring the connectors level along the rotation axis."}},
      {"a target raised off the circle plane of a flat slide", raised, nullptr, false,
       {failed, head + "The slide does not bring the connectors level along the rotation axis."}},
      {"both cuts turn out of range", {}, "no_turn", false, {failed + ", due to range limits"}},
      {"a non-finite target", notFinite, nullptr, false, {failed + ", due to range limits"}},
  };
  for (const auto& row : rows) {
    Prepared m(slideModel(row.setup));
    auto dofs = sliderCrankDofs(m);
    if (row.turnRange) dofs.turn->m_rotationalRanges.insert(m.model.at<Interactions::RotationalRange>(row.turnRange).get());
    if (row.cutTree) m.frame("ground")->m_parent = nullptr;
    auto before = poses(m.solver);
    SnapLogCapture log;
    EXPECT_FALSE(m.solver.rotateTranslateFrames(dofs.turn, dofs.slide, m.mate("ball"), true)) << row.what;
    EXPECT_EQ(log.lines(), row.lines) << row.what;
    EXPECT_TRUE(poses(m.solver) == before) << row.what;
  }
}

// --- Seeded random sweeps ------------------------------------------------

void set(const std::shared_ptr<Object>& object, const char* member, std::shared_ptr<Object> value) {
  object->setDynamic(member, Core::Any(std::move(value)));
}

// Places a frame's transform at a random pose; returns it.
std::shared_ptr<Math::AffineTransform> place(Sweep& sweep, const std::shared_ptr<Snap::SnapFrame>& frame) {
  auto pose = Math::AffineTransform::from(sweep.point(), sweep.rotation());
  set(frame->m_transform, "position", pose->position());
  set(frame->m_transform, "rotation", pose->rotation());
  return pose;
}

// Puts a connector at a world point with a world main axis and normal,
// given the world pose of its owner.
void put(Prepared& m, const std::string& connector, const std::shared_ptr<Math::AffineTransform>& ownerWorld,
         const Vec& point, const Vec& axis, const Vec& normal) {
  auto back = ownerWorld->inverse();
  auto c = m.connector(connector);
  set(c, "position", back->transform_vec3_point(point));
  set(c, "main_axis", back->transform_vec3_vector(axis));
  set(c, "normal", back->transform_vec3_vector(normal));
}

// A point turned about the line through origin along the unit axis.
Vec turned(const Vec& point, const Vec& origin, const Vec& axis, double angle) {
  return origin + Math::Quat::angle_axis(angle, axis)->rotate(point - origin);
}

TEST(SnapSolveSweepTest, OneRotationClosesOrMovesNothing) {
  Sweep sweep(2101);
  Prepared m(oneModel(xyz(v(1, 0, 0)), xyz(v(0, 1, 0)), kZ, ""));
  auto identity = Math::AffineTransform::create();
  int closed = 0;
  for (int i = 0; i < 300; ++i) {
    auto a = place(sweep, m.frame("a"));
    auto b = place(sweep, m.frame("b"));
    auto axis = sweep.unit();
    auto origin = sweep.point();
    // The DOF's connector sits on the root; its axis may be of any length.
    put(m, "axis", identity, origin, axis * sweep.real(0.2, 3), sweep.across(axis));
    auto still = sweep.point();
    auto moving = turned(still, origin, axis, sweep.real(-kPi, kPi)) + axis * sweep.real(-2, 2);
    if (sweep.chance(0.2)) moving = moving + sweep.across(axis) * 1e-3;  // off the circle
    auto mainAxis = sweep.chance(0.1) ? sweep.unit() : axis;
    put(m, "a.c", a, still, axis, sweep.across(axis));
    put(m, "b.c", b, moving, mainAxis * sweep.real(0.5, 2), sweep.across(axis));
    auto turning = dof(m, SnapDOFType::Rotational, "axis", "b", "pivot");
    auto before = poses(m.solver);
    if (m.solver.rotateOneFrame(turning, m.mate("hinge"))) {
      ++closed;
      EXPECT_LT(apartAcross(m.model.origin("a.c"), m.model.origin("b.c"), axis), 1e-9) << "configuration " << i;
    } else {
      EXPECT_TRUE(poses(m.solver) == before) << "configuration " << i;
    }
  }
  EXPECT_GT(closed, 100) << "the sweep must exercise the closing path";
}

TEST(SnapSolveSweepTest, TwoRotationsCloseOrMoveNothing) {
  Sweep sweep(2102);
  Prepared m(twoModel({}));
  auto identity = Math::AffineTransform::create();
  int closed = 0;
  for (int i = 0; i < 300; ++i) {
    bool inLine = sweep.chance(0.4);
    auto p = place(sweep, m.frame("p"));
    auto q = place(sweep, m.frame("q"));
    auto z = sweep.unit();
    auto o1 = sweep.point();
    auto o2 = sweep.point();
    put(m, "k1", identity, o1, z * sweep.real(0.2, 3), sweep.across(z));
    put(m, "k2", identity, o2, z * (sweep.chance(0.3) ? -1.0 : 1.0) * sweep.real(0.2, 3), sweep.across(z));
    Vec qa, qb, ma, mb;
    if (inLine) {
      // Levers along the connector axes, which lie in the rotation plane.
      ma = sweep.across(z);
      mb = sweep.across(z);
      qa = o1 + ma * sweep.real(-2, 2) + z * sweep.real(-2, 2);
      qb = o2 + mb * sweep.real(-2, 2) + z * sweep.real(-2, 2);
      if (sweep.chance(0.2)) qb = qb + sweep.across(z) * 0.1;
    } else {
      ma = mb = z;
      qa = o1 + sweep.across(z) * sweep.real(0.5, 4) + z * sweep.real(-2, 2);
      qb = o2 + sweep.across(z) * sweep.real(0.5, 4) + z * sweep.real(-2, 2);
    }
    put(m, "p.a", p, qa, ma * sweep.real(0.5, 2), sweep.across(ma));
    put(m, "q.b", q, qb, mb * sweep.real(0.5, 2), sweep.across(mb));
    const char* mateName = inLine ? "slider" : "hinge";
    auto dof1 = dof(m, SnapDOFType::Rotational, "k1", "p", mateName);
    auto dof2 = dof(m, SnapDOFType::Rotational, "k2", "q", mateName);
    auto before = poses(m.solver);
    if (!m.solver.rotateFrames(dof1, dof2, m.mate(mateName))) {
      EXPECT_TRUE(poses(m.solver) == before) << "configuration " << i;
      continue;
    }
    ++closed;
    auto a = m.model.origin("p.a");
    auto b = m.model.origin("q.b");
    if (!inLine) {
      EXPECT_LT(apartAcross(a, b, z), 1e-9) << "configuration " << i;
      continue;
    }
    // On a line parallel to the pivot line.
    auto pivots = (o2 - o1);
    pivots = (pivots - z * (pivots * z))->normal();
    auto gap = b - a;
    gap = gap - z * (gap * z);
    EXPECT_LT((gap - pivots * (gap * pivots))->length(), 1e-9) << "configuration " << i;
  }
  EXPECT_GT(closed, 100) << "the sweep must exercise the closing path";
}

TEST(SnapSolveSweepTest, RotationAndTranslationCloseOrMoveNothing) {
  Sweep sweep(2103);
  Prepared m(slideModel({}));
  int closed = 0;
  for (int i = 0; i < 300; ++i) {
    // Either the slid block rides on the turning sub-system, or the slid
    // carriage carries the turning arm.
    bool carried = sweep.chance(0.5);
    const std::string turning = carried ? "s" : "c.arm";
    const std::string sliding = carried ? "s.block" : "c";
    const std::string x = carried ? "s.block.x" : "c.arm.x";
    const std::string y = carried ? "ground.y" : "ground.y2";
    const std::string pivot = carried ? "s.h" : "c.arm.h";
    const std::string slide = carried ? "s.block.t" : "c.t";
    auto ground = place(sweep, m.frame("ground"));
    place(sweep, m.frame("s"));
    place(sweep, m.frame("s.block"));
    place(sweep, m.frame("c"));
    place(sweep, m.frame("c.arm"));
    auto n = sweep.unit();
    auto pivotOwner = m.model.ownerWorld(pivot);
    auto slideOwner = m.model.ownerWorld(slide);
    auto xOwner = m.model.ownerWorld(x);
    auto o = sweep.point();
    put(m, pivot, pivotOwner, o, n * sweep.real(0.2, 3), sweep.across(n));
    // Tilted and of any length, or flat; seldom along the rotation axis.
    auto s = sweep.chance(0.2) ? sweep.across(n) : sweep.chance(0.7) ? sweep.across(n) + n * sweep.real(-1, 1)
                                                                        : sweep.unit();
    put(m, slide, slideOwner, sweep.point(), s * sweep.real(0.3, 3), sweep.across(s));
    auto xAt = sweep.point();
    put(m, x, xOwner, xAt, sweep.unit(), sweep.unit());
    // Mostly where a turn and a slide bring x (the slid rail turns with the
    // arm, or the slid carriage carries the pivot), now and then just off it
    // or anywhere.
    auto yAt = sweep.point();
    bool reachable = sweep.chance(0.8);
    if (reachable) {
      const double angle = sweep.real(-kPi, kPi), t = sweep.real(-2, 2);
      auto along = s->normal() * t;
      yAt = carried ? turned(xAt + along, o, n, angle) : turned(xAt, o, n, angle) + along;
      if (sweep.chance(0.2)) {
        yAt = yAt + sweep.unit() * sweep.real(1e-3, 0.1);
        reachable = false;
      }
    }
    put(m, y, ground, yAt, sweep.unit(), sweep.unit());
    const char* mateName = carried ? "ball" : "carriage_ball";
    bool xFirst = sweep.chance(0.5);
    if (!carried) xFirst = true;
    auto rotational = dof(m, SnapDOFType::Rotational, pivot, turning, mateName);
    auto translational = dof(m, SnapDOFType::Translational, slide, sliding, mateName);
    auto before = poses(m.solver);
    auto mate = m.mate(carried && !xFirst ? "ball_swapped" : mateName);
    if (!m.solver.rotateTranslateFrames(rotational, translational, mate, xFirst)) {
      EXPECT_FALSE(reachable) << "configuration " << i;
      EXPECT_TRUE(poses(m.solver) == before) << "configuration " << i;
      continue;
    }
    ++closed;
    // Off the constructed closure, the solve may still meet y within the
    // open distance along the rotation axis.
    EXPECT_LT(distance(m.model.origin(x), m.model.origin(y)), reachable ? 1e-9 : Snap::kOpenDistance)
        << "configuration " << i;
  }
  EXPECT_GT(closed, 100) << "the sweep must exercise the closing path";
}

}  // namespace
}  // namespace tavrin::Physics3D::test
