// Snapping through the load: models written in the language load with their
// mates closed, the same way whatever their declaration order, bit for bit on
// every load, and models that break the solver's assumptions still load.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "SnapLoopModels.h"
#include "SnapTestSupport.h"

namespace tavrin::Physics3D::test {
namespace {

namespace fs = std::filesystem;
using loops::fourBarBlocks;
using loops::sliderCrank;
using ::testing::ElementsAre;

Vec v(double x, double y, double z) { return Math::Vec3::from_xyz(x, y, z); }

std::string pendulumText() {
  std::ifstream in(fs::path(TAVRIN_EXAMPLES_DIR) / "pendulum" / "Pendulum.tavrin");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SnapLoadTest, PendulumHangsAtItsReleaseAngle) {
  SnapLoad pendulum;
  ASSERT_TRUE(pendulum.load(pendulumText()));
  ASSERT_EQ(pendulum.diagnostics(), "");
  auto rod = pendulum.at<Bodies::RigidBody>("rod")->kinematics()->local_transform();
  expectNear(numbers(*rod),
             {-0.75 * std::sin(0.5236), 0, -0.001 - 0.75 * std::cos(0.5236), 0, std::sin(0.5236 / 2), 0,
              std::cos(0.5236 / 2)},
             1e-12, "rod");
  EXPECT_LT(distance(pendulum.origin("pivot"), pendulum.origin("rod.top")), 1e-12);
}

// Fixed A with its connector at (1, 0, 0), axis z, normal x; B with its
// connector at (0, 0.5, 0), axis y, normal z; the hinge counts from A to B.
std::string pairModel(bool aFixed, const std::string& hingeLines, const std::string& rangeLines,
                      const std::string& kind = "Hinge") {
  std::string text = R"(Pair is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: )" + std::string(aFixed ? "false" : "true") +
                     R"(
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(1, 0, 0)
            main_axis: Math.Vec3.from_xyz(0, 0, 1)
            normal: Math.Vec3.from_xyz(1, 0, 0)
    b is Physics3D.Bodies.RigidBody:
        is_dynamic: )" + std::string(aFixed ? "true" : "false") +
                     R"(
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 0.5, 0)
            main_axis: Math.Vec3.from_xyz(0, 1, 0)
            normal: Math.Vec3.from_xyz(0, 0, 1)
    hinge is Physics3D.Interactions.)" + kind + R"(:
        charges: [a.c, b.c]
)" + hingeLines;
  if (!rangeLines.empty()) {
    text += "    range is Physics3D.Interactions.RotationalRange:\n        charges: [a.c, b.c]\n" + rangeLines;
  }
  return text;
}

// A range of `type` named `name` on the hinge's connectors.
std::string rangeOn(const std::string& name, const std::string& type, double start, double end) {
  std::ostringstream text;
  text << "    " << name << " is Physics3D.Interactions." << type << ":\n        charges: [a.c, b.c]\n        start: "
       << start << "\n        end: " << end << "\n";
  return text.str();
}

// A second range on the hinge's connectors, after the range of pairModel.
std::string secondRange(double start, double end) { return rangeOn("second", "RotationalRange", start, end); }

TEST(SnapLoadTest, TwoBodyHingeClosesAtItsAngle) {
  struct Row {
    const char* what;
    std::string hinge;
    std::string range;
    double angle;
  };
  const Row rows[] = {
      {"no setting", "", "", 0},
      {"initial angle 0.5", "        initial_angle: 0.5\n", "", 0.5},
      {"range [0.2, 1]", "", "        start: 0.2\n        end: 1\n", 0.2},
      {"range [-1, -0.2]", "", "        start: -1\n        end: -0.2\n", -0.2},
      {"range [-0.5, 0.5]", "", "        start: -0.5\n        end: 0.5\n", 0},
      // Beyond π, at its nearest limit: 5.5 rad, measured on the circle.
      {"range [5.5, 7]", "", "        start: 5.5\n        end: 7\n", 5.5 - 2 * 3.141592653589793},
      // Two ranges: the angle nearest 0 inside both, whichever comes first.
      {"ranges [3.5, 5] and [0.5, 4]", "", "        start: 3.5\n        end: 5\n" + secondRange(0.5, 4),
       3.5 - 2 * 3.141592653589793},
      {"ranges [0.5, 4] and [3.5, 5]", "", "        start: 0.5\n        end: 4\n" + secondRange(3.5, 5),
       3.5 - 2 * 3.141592653589793},
      {"ranges [-1, 1] and [0.2, 4]", "", "        start: -1\n        end: 1\n" + secondRange(0.2, 4), 0.2},
  };
  for (bool aFixed : {true, false}) {
    for (const auto& row : rows) {
      std::string what = std::string(row.what) + (aFixed ? ", A fixed" : ", B fixed");
      SnapLoad pair;
      ASSERT_TRUE(pair.load(pairModel(aFixed, row.hinge, row.range))) << what;
      ASSERT_EQ(pair.diagnostics(), "") << what;
      EXPECT_LT(distance(pair.origin("a.c"), pair.origin("b.c")), 1e-12) << what;
      EXPECT_LT(distance(pair.axis("a.c"), pair.axis("b.c")), 1e-12) << what;
      EXPECT_NEAR(pair.angle("a.c", "b.c"), row.angle, 1e-12) << what;
      // The fixed body stays where the model put it.
      auto held = pair.world(aFixed ? "a" : "b");
      expectNear(numbers(*held), {0, 0, 0, 0, 0, 0, 1}, 0, what);
    }
  }
}

// The pair joined by a Prismatic or a Cylindrical that the model gives no
// initial position, held by linear ranges (a cylindrical joint also by a
// rotational one, [0.2, 1]): it slides to the position nearest 0 inside all of
// them, whichever comes first; where they leave none, to the first that
// excludes 0, as it alone would.
TEST(SnapLoadTest, TwoBodySlideStartsInsideAllItsLinearRanges) {
  using Ranges = std::vector<std::pair<double, double>>;
  struct Row {
    Ranges ranges;
    double position;
  };
  const Row rows[] = {
      {{}, 0},
      {{{0.5, 2}}, 0.5},
      {{{-2, -0.5}}, -0.5},
      {{{2, 0.5}}, 0.5},
      {{{0.5, 2}, {1, 3}}, 1},
      {{{1, 3}, {0.5, 2}}, 1},
      {{{-1, 1}, {0.2, 4}}, 0.2},
      {{{-3, -1}, {-2, 2}}, -1},
      {{{-1, 1}, {-2, 2}}, 0},
      {{{0.5, 2}, {3, 4}}, 0.5},
      {{{-1, 1}, {3, 4}, {0.5, 2}}, 3},
  };
  for (const std::string kind : {"Prismatic", "Cylindrical"}) {
    for (bool aFixed : {true, false}) {
      for (const auto& row : rows) {
        std::string what = kind + (aFixed ? ", A fixed," : ", B fixed,");
        std::string ranges = kind == "Cylindrical" ? rangeOn("turn", "RotationalRange", 0.2, 1) : "";
        for (std::size_t i = 0; i < row.ranges.size(); ++i) {
          ranges += rangeOn("r" + std::to_string(i), "LinearRange", row.ranges[i].first, row.ranges[i].second);
          what += " [" + std::to_string(row.ranges[i].first) + ", " + std::to_string(row.ranges[i].second) + "]";
        }
        SnapLoad pair;
        ASSERT_TRUE(pair.load(pairModel(aFixed, ranges, "", kind))) << what;
        ASSERT_EQ(pair.diagnostics(), "") << what;
        EXPECT_LT(distance(pair.axis("a.c"), pair.axis("b.c")), 1e-12) << what;
        EXPECT_NEAR((pair.origin("b.c") - pair.origin("a.c")) * pair.axis("a.c"), row.position, 1e-12) << what;
        EXPECT_NEAR(pair.angle("a.c", "b.c"), kind == "Cylindrical" ? 0.2 : 0, 1e-12) << what;
        expectNear(numbers(*pair.world(aFixed ? "a" : "b")), {0, 0, 0, 0, 0, 0, 1}, 0, what);
      }
    }
  }
}

// The same pair with main axes that are not of unit length, and of two
// different lengths: an initial position or a range's start is a length
// along the axis, as the joint reads it, whichever side moves.
TEST(SnapLoadTest, ASlideCountsInLengthsAlongTheAxisWhateverTheMainAxesLength) {
  struct Row {
    const char* kind;
    std::string lines, ranges;
  };
  const Row rows[] = {
      {"Prismatic", "        initial_position: 0.7\n", ""},
      {"Prismatic", "", rangeOn("r", "LinearRange", 0.7, 2)},
      {"Cylindrical", "        initial_position: 0.7\n        initial_angle: 0.3\n", ""},
      {"Cylindrical", "", rangeOn("r", "LinearRange", 0.7, 2)},
  };
  for (bool aFixed : {true, false}) {
    for (const auto& row : rows) {
      const std::string what = std::string(row.kind) + (row.lines.empty() ? ", range [0.7, 2]" : ", initial 0.7") +
                               (aFixed ? ", A fixed" : ", B fixed");
      std::string text = pairModel(aFixed, row.lines, "", row.kind) + row.ranges;
      for (const auto& [unit, scaled] : {std::pair<std::string, std::string>{"(0, 0, 1)", "(0, 0, 0.4)"},
                                         std::pair<std::string, std::string>{"(0, 1, 0)", "(0, 2.5, 0)"}}) {
        const std::string axis = "main_axis: Math.Vec3.from_xyz";
        const auto at = text.find(axis + unit);
        ASSERT_NE(at, std::string::npos) << unit;
        text.replace(at + axis.size(), unit.size(), scaled);
      }
      SnapLoad pair;
      ASSERT_TRUE(pair.load(text)) << what;
      ASSERT_EQ(pair.diagnostics(), "") << what;
      auto axis = pair.axis("a.c")->normal();
      EXPECT_LT(distance(axis, pair.axis("b.c")->normal()), 1e-12) << what;
      auto gap = pair.origin("b.c") - pair.origin("a.c");
      EXPECT_NEAR(gap * axis, 0.7, 1e-12) << what;
      EXPECT_LT((gap - axis * (gap * axis))->length(), 1e-12) << what;
    }
  }
}

// A range switched off (`enabled: false`) bounds nothing in the engine, so it
// starts nothing either: the pair's hinge or sliding joint starts where its
// enabled ranges alone put it, before or after the one switched off.
TEST(SnapLoadTest, ARangeSwitchedOffStartsNothing) {
  struct Row {
    double own[2], off[2];
    bool offFirst;
    double start;
  };
  const Row rows[] = {
      {{-1, 1}, {3.5, 5}, false, 0},   {{0.5, 3}, {3.5, 5}, false, 0.5}, {{0.5, 4}, {3.5, 5}, false, 0.5},
      {{0.5, 4}, {3.5, 5}, true, 0.5}, {{-6, 6}, {3.5, 5}, false, 0},    {{-3, -0.5}, {0.5, 1}, true, -0.5},
  };
  for (const std::string kind : {"Hinge", "Prismatic"}) {
    const std::string type = kind == "Hinge" ? "RotationalRange" : "LinearRange";
    for (const auto& row : rows) {
      const std::string own = rangeOn("own", type, row.own[0], row.own[1]);
      const std::string off = rangeOn("band", type, row.off[0], row.off[1]) + "        enabled: false\n";
      const std::string what = kind + "\n" + (row.offFirst ? off + own : own + off);
      SnapLoad pair;
      ASSERT_TRUE(pair.load(pairModel(true, row.offFirst ? off + own : own + off, "", kind))) << what;
      ASSERT_EQ(pair.diagnostics(), "") << what;
      if (kind == "Hinge") EXPECT_NEAR(pair.angle("a.c", "b.c"), row.start, 1e-12) << what;
      else EXPECT_NEAR((pair.origin("b.c") - pair.origin("a.c")) * pair.axis("a.c"), row.start, 1e-12) << what;
      // Alone, the range switched off starts nothing.
      SnapLoad alone;
      ASSERT_TRUE(alone.load(pairModel(true, off, "", kind))) << what;
      EXPECT_NEAR(kind == "Hinge" ? alone.angle("a.c", "b.c")
                                  : (alone.origin("b.c") - alone.origin("a.c")) * alone.axis("a.c"),
                  0, 1e-12)
          << what;
    }
  }
}

// A chain of hinges from a fixed base, with a branch held by a Lock and one
// sliding on a Prismatic; some initial values given, some not. Each block is
// one declaration, so the model can be written in any order.
std::vector<std::string> chainBlocks() {
  auto link = [](const std::string& name) {
    return "    " + name + R"( is Physics3D.Bodies.RigidBody:
        p is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 0, 0.5)
            main_axis: Math.Vec3.from_xyz(0, 1, 0)
            normal: Math.Vec3.from_xyz(1, 0, 0)
        d is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 0, -0.5)
            main_axis: Math.Vec3.from_xyz(0, 1, 0)
            normal: Math.Vec3.from_xyz(1, 0, 0)
        s is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0.2, 0, 0)
            main_axis: Math.Vec3.from_xyz(1, 0, 0)
            normal: Math.Vec3.from_xyz(0, 0, 1)
)";
  };
  auto mate = [](const std::string& name, const std::string& kind, const std::string& first,
                 const std::string& second, const std::string& extra) {
    return "    " + name + " is Physics3D.Interactions." + kind + ":\n        charges: [" + first + ", " + second +
           "]\n" + extra;
  };
  return {
      R"(    base is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 0, 1)
            main_axis: Math.Vec3.from_xyz(0, 1, 0)
            normal: Math.Vec3.from_xyz(1, 0, 0)
)",
      link("l1"),
      link("l2"),
      link("l3"),
      link("l4"),
      link("locked"),
      link("slider"),
      mate("h1", "Hinge", "base.c", "l1.p", "        initial_angle: 0.3\n"),
      mate("h2", "Hinge", "l1.d", "l2.p", ""),
      mate("h3", "Hinge", "l2.d", "l3.p", "        initial_angle: -0.4\n"),
      mate("h4", "Hinge", "l3.d", "l4.p", ""),
      mate("lock", "Lock", "l1.s", "locked.p", ""),
      mate("slide", "Prismatic", "l2.s", "slider.s", "        initial_position: 0.25\n"),
  };
}

std::string chainModel(const std::vector<std::size_t>& order) {
  auto blocks = chainBlocks();
  std::string text = "Chain is Physics3D.System:\n";
  for (auto i : order) text += blocks[i];
  return text;
}

std::map<std::string, std::vector<double>> chainPoses(const std::vector<std::size_t>& order) {
  SnapLoad chain;
  EXPECT_TRUE(chain.load(chainModel(order)));
  EXPECT_EQ(chain.diagnostics(), "");
  std::map<std::string, std::vector<double>> poses;
  for (const char* body : {"l1", "l2", "l3", "l4", "locked", "slider"}) poses[body] = numbers(*chain.world(body));
  // Every mate is closed.
  for (auto [first, second] : std::vector<std::pair<const char*, const char*>>{
           {"base.c", "l1.p"}, {"l1.d", "l2.p"}, {"l2.d", "l3.p"}, {"l3.d", "l4.p"}, {"l1.s", "locked.p"}}) {
    EXPECT_LT(distance(chain.origin(first), chain.origin(second)), 1e-12) << first << " " << second;
  }
  EXPECT_NEAR(chain.angle("base.c", "l1.p"), 0.3, 1e-12);
  EXPECT_NEAR(chain.angle("l2.d", "l3.p"), -0.4, 1e-12);
  auto slid = chain.origin("slider.s") - chain.origin("l2.s");
  EXPECT_NEAR(slid * chain.axis("l2.s"), 0.25, 1e-12);
  return poses;
}

TEST(SnapLoadTest, DeclarationOrderDoesNotChangeTheChain) {
  std::vector<std::size_t> forward(chainBlocks().size());
  std::iota(forward.begin(), forward.end(), 0);
  std::vector<std::size_t> reverse(forward.rbegin(), forward.rend());
  std::vector<std::size_t> shuffled = {9, 2, 11, 0, 6, 12, 4, 7, 1, 10, 5, 3, 8};
  ASSERT_EQ(shuffled.size(), forward.size());
  auto expected = chainPoses(forward);
  for (const auto& order : {reverse, shuffled}) {
    auto poses = chainPoses(order);
    for (const auto& [body, pose] : expected) expectNear(poses[body], pose, 1e-12, body);
  }
}

// Free bodies only: which frame is held first decides where the model ends up.
const char* kFreeStar = R"(Star is Physics3D.System:
    hub is Physics3D.Bodies.RigidBody:
        n is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 1, 0)
            main_axis: Math.Vec3.from_xyz(0, 0, 1)
        e is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(1, 0, 0)
            main_axis: Math.Vec3.from_xyz(0, 1, 0)
    arm is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0.3, 0.2, 0.1)
            main_axis: Math.Vec3.from_xyz(1, 1, 0)
            normal: Math.Vec3.from_xyz(0, 0, 1)
        d is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(-0.3, 0, 0)
    leg is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, -0.7, 0.2)
            main_axis: Math.Vec3.from_xyz(0, 1, 1)
    tip is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0.1, 0.1, 0.1)
    h1 is Physics3D.Interactions.Hinge:
        charges: [hub.n, arm.c]
        initial_angle: 0.7
    h2 is Physics3D.Interactions.Hinge:
        charges: [leg.c, hub.e]
    ball is Physics3D.Interactions.Ball:
        charges: [arm.d, tip.c]
)";

std::vector<std::vector<double>> starPoses() {
  SnapLoad star;
  EXPECT_TRUE(star.load(kFreeStar));
  std::vector<std::vector<double>> poses;
  for (const char* body : {"hub", "arm", "leg", "tip"}) poses.push_back(numbers(*star.world(body)));
  return poses;
}

TEST(SnapLoadTest, SameModelSamePosesBitForBit) {
  auto first = starPoses();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(starPoses(), first) << "load " << i;
}

TEST(SnapLoadTest, ModelsThatBreakAssumptionsStillLoad) {
  struct Row {
    const char* what;
    const char* text;
    std::vector<std::string> warnings;
  };
  const Row rows[] = {
      {"range bound 1e300", R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector
    b is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector
    hinge is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
    range is Physics3D.Interactions.RotationalRange:
        charges: [a.c, b.c]
        start: 0.2
        end: 1e300
)",
       {}},
      {"NaN initial angle", R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector
    b is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector
    hinge is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
        initial_angle: Math.Functions.inf() - Math.Functions.inf()
)",
       {}},
      {"redirected parent not collected", R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector
    b is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.RedirectedMateConnector:
            ghost is Physics3D.Bodies.RigidBody
            redirected_parent: b.c.ghost
    hinge is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
)",
       {"warning Excluding mate M.hinge from SNAP, missing corresponding frame for M.b.c.ghost"}},
      {"kinematically controlled body held only in the list", R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector:
            ghost is Physics3D.Bodies.RigidBody
    b is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector
    kinematically_controlled: [a.c.ghost]
    hinge is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
)",
       {}},
      {"a mate that cannot close", R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector
    b is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 0.5, 0)
    hinge is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
)",
       {"warning SNAP could not close mate M.hinge: connectors 0.5 apart"}},
  };
  for (const auto& row : rows) {
    LogCapture log;
    SnapLoad model;
    model.load(row.text);
    EXPECT_EQ(model.diagnostics(), "") << row.what;
    auto warnings = linesStarting(log, "warning");
    ASSERT_EQ(warnings.size(), row.warnings.size()) << row.what << "\n" << model.diagnostics();
    for (std::size_t i = 0; i < warnings.size(); ++i) EXPECT_THAT(warnings[i], ::testing::StartsWith(row.warnings[i])) << row.what;
    // Nothing non-finite reaches a pose.
    if (!model.root) continue;
    for (const char* body : {"a", "b"}) {
      if (!model.root->getObject(body)) continue;
      for (double x : numbers(*model.world(body))) EXPECT_TRUE(std::isfinite(x)) << row.what << " " << body;
    }
  }
}

// The four-bar as one model, its blocks in the given order.
std::string fourBar(const std::string& link, const std::vector<std::size_t>& order) {
  auto blocks = fourBarBlocks(link);
  std::string text = "FourBar is Physics3D.System:\n";
  for (auto i : order) text += blocks[i];
  return text;
}

TEST(SnapLoadTest, FourBarClosesAtTheFirstCircleSolutionInAnyOrder) {
  const double pi = 3.141592653589793;
  std::vector<std::size_t> order(fourBarBlocks("6.5").size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::vector<std::size_t>> orders = {order, {order.rbegin(), order.rend()}};
  std::mt19937 random(21);
  for (int i = 0; i < 6; ++i) {
    std::shuffle(order.begin(), order.end(), random);
    orders.push_back(order);
  }
  std::map<std::string, std::vector<double>> first;
  for (const auto& each : orders) {
    LogCapture log;
    SnapLoad model;
    ASSERT_TRUE(model.load(fourBar("6.5", each)));
    ASSERT_EQ(model.diagnostics(), "");
    EXPECT_THAT(linesStarting(log, "trace Satisfying"),
                ElementsAre("trace Satisfying FourBar.closing by rotating FourBar.coupler.p and FourBar.rocker.p"));
    EXPECT_LT(distance(model.origin("coupler.e"), v(-1.6, -5.3, 0)), 1e-12);
    EXPECT_LT(distance(model.origin("rocker.e"), v(-1.6, -5.3, 0)), 1e-12);
    EXPECT_NEAR(turnAboutZ(model, "crank"), pi / 2, 1e-12);
    EXPECT_NEAR(turnAboutZ(model, "rocker"), 0.5325040983018505, 1e-12);
    EXPECT_NEAR(turnAboutZ(model, "coupler"), std::remainder(pi / 2 + 2.8928826644962700, 2 * pi), 1e-12);
    std::map<std::string, std::vector<double>> poses;
    for (const char* body : {"crank", "coupler", "rocker"}) poses[body] = numbers(*model.world(body));
    if (first.empty()) first = poses;
    for (const auto& [body, pose] : first) expectNear(poses[body], pose, 1e-12, body);
  }
}

TEST(SnapLoadTest, AFourBarThatCannotReachStaysOpenWhereItWasPlaced) {
  const double pi = 3.141592653589793;
  LogCapture log;
  SnapLoad model;
  ASSERT_TRUE(model.load(fourBar("2", {0, 1, 2, 3, 4, 5, 6, 7})));
  ASSERT_EQ(model.diagnostics(), "");
  auto warnings = linesStarting(log, "warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], ::testing::StartsWith("warning SNAP could not close mate FourBar.closing:"));
  expectNear(numbers(*model.world("crank")), {0, 0, 0, 0, 0, std::sin(pi / 4), std::cos(pi / 4)}, 1e-12, "crank");
  expectNear(numbers(*model.world("coupler")), {0, 1, 0, 0, 0, std::sin(pi / 4), std::cos(pi / 4)}, 1e-12,
             "coupler");
  expectNear(numbers(*model.world("rocker")), {4, -2, 0, 0, 0, 0, 1}, 1e-12, "rocker");
}

// The slide carries the turning arm: its DOFs come turn first.
const char* kCarriage = R"(Carriage is Physics3D.System:
    ground is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        rail is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(1, 0, 0)
            normal: Math.Vec3.from_xyz(0, 1, 0)
        y is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(1, 0.3, 0)
    cart is Physics3D.System:
        t is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(1, 0, 0)
            normal: Math.Vec3.from_xyz(0, 1, 0)
        pin is Physics3D.Charges.MateConnector
        arm is Physics3D.Bodies.RigidBody:
            h is Physics3D.Charges.MateConnector
            x is Physics3D.Charges.MateConnector:
                position: Math.Vec3.from_xyz(0.5, 0, 0)
        hinge is Physics3D.Interactions.Hinge:
            charges: [cart.pin, cart.arm.h]
    slide is Physics3D.Interactions.Prismatic:
        charges: [ground.rail, cart.t]
    ball is Physics3D.Interactions.Ball:
        charges: [cart.arm.x, ground.y]
)";

// A rod hinged at one end inside a held sub-system, its other end on a post.
std::string held(const std::string& ball) {
  return R"(Held is Physics3D.System:
    post is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 1, 1)
    holder is Physics3D.System:
        local_transform.position: Math.Vec3.from_xyz(0, 0, 1)
        pivot is Physics3D.Charges.MateConnector
        rod is Physics3D.Bodies.RigidBody:
            h is Physics3D.Charges.MateConnector
            e is Physics3D.Charges.MateConnector:
                position: Math.Vec3.from_xyz(1, 0, 0)
        hinge is Physics3D.Interactions.Hinge:
            charges: [holder.pivot, holder.rod.h]
    ball is Physics3D.Interactions.Ball:
        charges: )" + ball + "\n";
}

// The slider-crank with its slide's main axes 2 long and a linear range
// [0.2, 1] on it: the block starts at 0.2, and the turn and slide that close
// the ball bring it to 0.866, inside the range.
std::string longRailSliderCrank() {
  std::string text = sliderCrank("[arm.block.x, ground.y]");
  const std::string unit = "main_axis: Math.Vec3.from_xyz(1, 0, 0)";
  for (auto at = text.find(unit); at != std::string::npos; at = text.find(unit, at)) {
    text.replace(at, unit.size(), "main_axis: Math.Vec3.from_xyz(2, 0, 0)");
  }
  return text + "    travel is Physics3D.Interactions.LinearRange:\n        charges: [arm.rail, arm.block.s]\n"
                "        start: 0.2\n        end: 1\n";
}

// The loops a turn closes through the load: which solve closes each, and
// where the moved frames end.
TEST(SnapLoadTest, LoopsCloseByTurningAndSliding) {
  const double pi = 3.141592653589793;
  const double h = std::sqrt(3.0) / 2;
  struct Row {
    const char* what;
    std::string text;
    std::string satisfying;
    std::vector<std::pair<const char*, double>> turns;  // about z, in world
    const char* slid;                                   // a frame, and its x in its parent
    double slide;
    std::pair<const char*, const char*> closed;
  };
  const Row rows[] = {
      {"slider-crank", sliderCrank("[arm.block.x, ground.y]"),
       "trace Satisfying SliderCrank.ball by rotating SliderCrank.arm.h and translating SliderCrank.arm.block.s",
       {{"arm", -pi / 6}}, "arm.block", h, {"arm.block.x", "ground.y"}},
      {"slider-crank from the second connector", sliderCrank("[ground.y, arm.block.x]"),
       "trace Satisfying SliderCrank.ball by rotating SliderCrank.arm.h and translating SliderCrank.arm.block.s",
       {{"arm", -pi / 6}}, "arm.block", h, {"arm.block.x", "ground.y"}},
      {"slider-crank along main axes 2 long, in a linear range", longRailSliderCrank(),
       "trace Satisfying SliderCrank.ball by rotating SliderCrank.arm.h and translating SliderCrank.arm.block.s",
       {{"arm", -pi / 6}}, "arm.block", h, {"arm.block.x", "ground.y"}},
      {"a carriage carrying the turning arm", kCarriage,
       "trace Satisfying Carriage.ball by rotating Carriage.cart.arm.h and translating Carriage.cart.t",
       {{"cart.arm", std::atan2(0.3, 0.4)}, {"cart", 0}}, "cart", 0.6, {"cart.arm.x", "ground.y"}},
      {"a rod in a held sub-system", held("[holder.rod.e, post.c]"),
       "trace Satisfying Held.ball by rotating Held.holder.rod.h ", {{"holder.rod", pi / 2}}, nullptr, 0,
       {"holder.rod.e", "post.c"}},
      {"a rod in a held sub-system, from the second connector", held("[post.c, holder.rod.e]"),
       "trace Satisfying Held.ball by rotating Held.holder.rod.h ", {{"holder.rod", pi / 2}}, nullptr, 0,
       {"holder.rod.e", "post.c"}},
  };
  for (const auto& row : rows) {
    LogCapture log;
    SnapLoad model;
    ASSERT_TRUE(model.load(row.text)) << row.what;
    ASSERT_EQ(model.diagnostics(), "") << row.what;
    EXPECT_THAT(linesStarting(log, "trace Satisfying"), ElementsAre(row.satisfying)) << row.what;
    EXPECT_THAT(linesStarting(log, "warning"), ::testing::IsEmpty()) << row.what;
    for (const auto& [path, turn] : row.turns) EXPECT_NEAR(turnAboutZ(model, path), turn, 1e-12) << row.what << " " << path;
    if (row.slid) {
      auto object = model.root->getObject(row.slid);
      std::shared_ptr<Math::AffineTransform> local;
      if (auto body = std::dynamic_pointer_cast<Bodies::RigidBody>(object)) local = body->kinematics()->local_transform();
      else local = std::dynamic_pointer_cast<System>(object)->local_transform();
      EXPECT_NEAR(local->position()->x(), row.slide, 1e-12) << row.what;
    }
    EXPECT_LT(distance(model.origin(row.closed.first), model.origin(row.closed.second)), 1e-12) << row.what;
  }
}

TEST(SnapLoadTest, ATurnAndASlideOnOppositeSidesLeaveTheMateOpen) {
  LogCapture log;
  SnapLoad model;
  ASSERT_TRUE(model.load(R"(Apart is Physics3D.System:
    ground is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        o is Physics3D.Charges.MateConnector
        rail is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(1, 0, 0)
            normal: Math.Vec3.from_xyz(0, 1, 0)
    crank is Physics3D.Bodies.RigidBody:
        p is Physics3D.Charges.MateConnector
        tip is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(1, 0, 0)
    slider is Physics3D.Bodies.RigidBody:
        s is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(1, 0, 0)
            normal: Math.Vec3.from_xyz(0, 1, 0)
        pin is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 0.5, 0)
    hinge is Physics3D.Interactions.Hinge:
        charges: [ground.o, crank.p]
    slide is Physics3D.Interactions.Prismatic:
        charges: [ground.rail, slider.s]
    ball is Physics3D.Interactions.Ball:
        charges: [crank.tip, slider.pin]
)"));
  ASSERT_EQ(model.diagnostics(), "");
  EXPECT_THAT(linesStarting(log, "trace Satisfying"), ::testing::IsEmpty());
  auto warnings = linesStarting(log, "warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], ::testing::StartsWith("warning SNAP could not close mate Apart.ball:"));
  expectNear(numbers(*model.world("crank")), {0, 0, 0, 0, 0, 0, 1}, 0, "crank");
  expectNear(numbers(*model.world("slider")), {0, 0, 0, 0, 0, 0, 1}, 0, "slider");
}

// A turn closes a loop only where it brings the connectors together: one
// that lines them up across its axis but leaves them apart along it (a rod's
// end or a rocker's pin off the plane of its circle) leaves the mate open
// with the warning, and the frames it would have turned where they stood.
TEST(SnapLoadTest, ATurnThatLeavesTheConnectorsApartAlongItsAxisLeavesTheMateOpen) {
  std::string offPlane = fourBar("6.5", {0, 1, 2, 3, 4, 5, 6, 7});
  const std::string rockerEnd = "position: Math.Vec3.from_xyz(-6.5, 0, 0)";
  offPlane.replace(offPlane.find(rockerEnd), rockerEnd.size(), "position: Math.Vec3.from_xyz(-6.5, 0, 0.3)");
  std::string raisedPost = held("[holder.rod.e, post.c]");
  const std::string post = "position: Math.Vec3.from_xyz(0, 1, 1)";
  raisedPost.replace(raisedPost.find(post), post.size(), "position: Math.Vec3.from_xyz(0, 1, 1.3)");
  struct Row {
    const char* what;
    std::string text;
    const char* warning;
    std::vector<const char*> unturned;
  };
  const Row rows[] = {
      {"a four-bar whose rocker pin lies 0.3 off the plane", offPlane,
       "warning SNAP could not close mate FourBar.closing:", {"rocker"}},
      {"a rod whose post lies 0.3 above its circle", raisedPost, "warning SNAP could not close mate Held.ball:",
       {"holder.rod"}},
  };
  for (const auto& row : rows) {
    LogCapture log;
    SnapLoad model;
    ASSERT_TRUE(model.load(row.text)) << row.what;
    ASSERT_EQ(model.diagnostics(), "") << row.what;
    EXPECT_THAT(linesStarting(log, "warning"), ElementsAre(::testing::StartsWith(row.warning))) << row.what;
    for (const char* path : row.unturned) EXPECT_EQ(turnAboutZ(model, path), 0) << row.what << " " << path;
  }
}

// Random slider-cranks against closures worked out here, by another road
// than the solve's: an arm turns about the axis n through the ground's origin
// and carries a rail; a block slides along it and carries x; a ball joins x
// to the ground's y. With the block u along the rail, x stands at
// p(u) = rail + u â + x in the arm, so the loop closes where n · p(u) = n · y
// (level) and |p(u)| = |y| across n (on y's circle). The roots of the second
// are found by scanning and halving, and a closure counts where its u keeps
// the travel range (written in the count of the slide's charges). The load
// must close the ball at one of those (no warning, the connectors met) or,
// where there is none, warn and leave the block at the start of its range.
TEST(SnapLoadTest, RandomSliderCranksCloseExactlyWhereAClosureKeepsTheirRange) {
  std::mt19937 random(1280);
  auto real = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  auto chance = [&](double p) { return real(0, 1) < p; };
  auto unit = [&] {
    while (true) {
      auto p = v(real(-1, 1), real(-1, 1), real(-1, 1));
      if (p->length() > 0.1 && p->length() <= 1) return p->normal();
    }
  };
  auto across = [](const Vec& p, const Vec& axis) { return p - axis * (p * axis); };
  int closed = 0, open = 0;
  for (int i = 0; i < 300; ++i) {
    auto n = unit();
    auto hingeNormal = across(unit(), n)->normal();
    auto inPlane = across(unit(), n)->normal();
    auto a = chance(0.5) ? inPlane : (inPlane * std::cos(real(-0.6, 0.6)) + n * std::sin(real(-0.6, 0.6)))->normal();
    if (a * n != 0 && std::abs(a * n) < 0.05) a = inPlane;  // tilted, or flat exactly
    auto railNormal = across(unit(), a)->normal();
    const double length = real(0.5, 3.3);
    auto rail = v(real(-1, 1), real(-1, 1), real(-1, 1));
    auto x = v(real(-1, 1), real(-1, 1), real(-1, 1));
    auto p = [&](double u) { return rail + a * u + x; };
    // y: on a closure's circle and level (a closure at u*), off level by a
    // clear amount, or at a random radius.
    const double uStar = real(-3, 3);
    auto direction = across(unit(), n)->normal();
    auto y = n * (n * p(uStar)) + direction * across(p(uStar), n)->length();
    if (chance(0.25)) y = y + n * (chance(0.5) ? 1 : -1) * real(1e-3, 0.5);
    else if (chance(0.3)) y = n * (n * p(uStar)) + direction * real(0.05, 4);
    const bool railFirst = chance(0.5), xFirst = chance(0.5);
    const double sign = railFirst ? 1 : -1;  // the model's count of u
    // Ranges anywhere, or about u* alone, so that which cut keeps the range
    // decides.
    double low = real(-3, 3), high = real(-3, 3);
    if (low > high) std::swap(low, high);
    if (chance(0.3)) {
      low = sign * uStar - real(0.01, 0.3);
      high = sign * uStar + real(0.01, 0.3);
    }

    // The closures: |p(u)|² - |y|² across n is convex in u, so its least
    // value is found by golden sections, and a root on either side of it by
    // halving.
    const double r2 = across(y, n) * across(y, n);
    auto f = [&](double u) { return across(p(u), n) * across(p(u), n) - r2; };
    double lo = -20, hi = 20;
    const double golden = (std::sqrt(5.0) - 1) / 2;
    for (int k = 0; k < 200 && hi - lo > 1e-12; ++k) {
      const double left = hi - golden * (hi - lo), right = lo + golden * (hi - lo);
      if (f(left) < f(right)) hi = right;
      else lo = left;
    }
    const double least = (lo + hi) / 2;
    std::vector<double> roots;
    for (double far : {-20.0, 20.0}) {
      if (!(f(least) < 0 && f(far) > 0)) continue;
      double in = least, out = far;
      for (int k = 0; k < 200 && std::abs(out - in) > 1e-15; ++k) (f((in + out) / 2) < 0 ? in : out) = (in + out) / 2;
      roots.push_back((in + out) / 2);
    }
    std::vector<double> inside;
    // Near a touch the two cuts merge, and the tolerances decide.
    bool unclear = r2 < 1e-4 || std::abs(f(least)) < 1e-6 || (roots.size() == 2 && std::abs(roots[1] - roots[0]) < 1e-3);
    for (double u : roots) {
      const double level = std::abs(n * (p(u) - y));
      unclear = unclear || (level > 1e-9 && level < 1e-3);
      if (level > 1e-9) continue;
      const double count = sign * u;
      unclear = unclear || std::min(std::abs(count - low), std::abs(count - high)) < 1e-6;
      if (count >= low && count <= high) inside.push_back(u);
    }
    if (unclear) continue;

    std::ostringstream model;
    model.precision(17);
    auto connector = [&](const char* name, const std::string& indent, const Vec& at, const Vec& axis,
                         const Vec& normal) {
      model << indent << name << " is Physics3D.Charges.MateConnector:\n" << indent << "    position: " << xyz(at)
            << "\n" << indent << "    main_axis: " << xyz(axis) << "\n" << indent << "    normal: " << xyz(normal)
            << "\n";
    };
    model << "SliderCrank is Physics3D.System:\n    ground is Physics3D.Bodies.RigidBody:\n"
             "        is_dynamic: false\n";
    connector("o", "        ", v(0, 0, 0), n, hingeNormal);
    model << "        y is Physics3D.Charges.MateConnector:\n            position: " << xyz(y)
          << "\n    arm is Physics3D.System:\n";
    connector("h", "        ", v(0, 0, 0), n, hingeNormal);
    connector("rail", "        ", rail, a * length, railNormal);
    model << "        block is Physics3D.Bodies.RigidBody:\n";
    connector("s", "            ", v(0, 0, 0), a * length, railNormal);
    model << "            x is Physics3D.Charges.MateConnector:\n                position: " << xyz(x) << "\n";
    const std::string slide = railFirst ? "[arm.rail, arm.block.s]" : "[arm.block.s, arm.rail]";
    model << "        slide is Physics3D.Interactions.Prismatic:\n            charges: " << slide
          << "\n        travel is Physics3D.Interactions.LinearRange:\n            charges: " << slide
          << "\n            start: " << low << "\n            end: " << high
          << "\n    hinge is Physics3D.Interactions.Hinge:\n        charges: [ground.o, arm.h]\n"
             "    ball is Physics3D.Interactions.Ball:\n        charges: "
          << (xFirst ? "[arm.block.x, ground.y]" : "[ground.y, arm.block.x]") << "\n";

    LogCapture log;
    SnapLoad crank;
    ASSERT_TRUE(crank.load(model.str())) << model.str();
    ASSERT_EQ(crank.diagnostics(), "") << model.str();
    const double u = (crank.origin("arm.block.s") - crank.origin("arm.rail")) * crank.axis("arm.rail")->normal();
    const double gap = distance(crank.origin("arm.block.x"), crank.origin("ground.y"));
    const auto warnings = linesStarting(log, "warning SNAP could not close mate SliderCrank.ball");
    if (!inside.empty()) {
      ++closed;
      EXPECT_THAT(warnings, ::testing::IsEmpty()) << "crank " << i << "\n" << model.str();
      EXPECT_LT(gap, 1e-9) << "crank " << i << "\n" << model.str();
      double nearest = std::numeric_limits<double>::infinity();
      for (double at : inside) nearest = std::min(nearest, std::abs(at - u));
      EXPECT_LT(nearest, 1e-7) << "crank " << i << ": the block stands at " << u << "\n" << model.str();
    } else {
      ++open;
      EXPECT_EQ(warnings.size(), 1u) << "crank " << i << ": gap " << gap << "\n" << model.str();
      const double start = low > 0 ? low : high < 0 ? high : 0.0;
      EXPECT_NEAR(u, sign * start, 1e-9) << "crank " << i << "\n" << model.str();
    }
  }
  EXPECT_GT(closed, 60) << "the sweep must close cranks";
  EXPECT_GT(open, 60) << "the sweep must leave cranks open";
}

// --- Loops closed by a ball, whatever its connectors' axes ----------------

// The text with the first `from` in it replaced.
void replaceFirst(std::string& text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
}

// The rod of `held` in its holder turned 0.7 rad about x, closed by a `kind`
// named loop between the rod's end and the post's connector, which stands
// where the rod's end does at 1 rad: drawn as the post's (main axis z, normal
// x), or given the axes the rod's end has there.
std::string turnedHeld(const std::string& kind, bool rodEndAxes,
                       const std::string& charges = "[holder.rod.e, post.c]") {
  const double tilt = 0.7;
  auto tilted = [&](double x, double y, double z) {
    return v(x, y * std::cos(tilt) - z * std::sin(tilt), y * std::sin(tilt) + z * std::cos(tilt));
  };
  std::string text = held(charges);
  std::string post = "position: " + xyz(v(0, 0, 1) + tilted(std::cos(1.0), std::sin(1.0), 0));
  if (rodEndAxes) {
    post += "\n            main_axis: " + xyz(tilted(0, 0, 1)) + "\n            normal: " +
            xyz(tilted(std::cos(1.0), std::sin(1.0), 0));
  }
  replaceFirst(text, "position: Math.Vec3.from_xyz(0, 1, 1)", post);
  replaceFirst(text, "local_transform.position: Math.Vec3.from_xyz(0, 0, 1)\n",
               "local_transform.position: Math.Vec3.from_xyz(0, 0, 1)\n"
               "        local_transform.rotation: Math.Quat.angle_axis(0.7, Math.Vec3.from_xyz(1, 0, 0))\n");
  replaceFirst(text, "ball is Physics3D.Interactions.Ball", "loop is Physics3D.Interactions." + kind);
  return text;
}

// The four-bar of links 1, 3 and 3 closed by a `kind`, its coupler-side
// connector's main axis x (normal z) when `crossed`, as drawn otherwise.
std::string fourBarClosedBy(const std::string& kind, bool crossed) {
  std::string text = fourBar("3", {0, 1, 2, 3, 4, 5, 6, 7});
  replaceFirst(text, "closing is Physics3D.Interactions.Hinge", "closing is Physics3D.Interactions." + kind);
  if (crossed) {
    replaceFirst(text, "position: Math.Vec3.from_xyz(3, 0, 0)\n",
                 "position: Math.Vec3.from_xyz(3, 0, 0)\n"
                 "            main_axis: Math.Vec3.from_xyz(1, 0, 0)\n"
                 "            normal: Math.Vec3.from_xyz(0, 0, 1)\n");
  }
  return text;
}

// A ball joins two points and holds no axis: a loop it closes by one turn or
// two closes where its connectors meet, whatever their axes. A hinge or a
// lock holds its connectors' axes together, so where the turn cannot bring
// them together it leaves the loop open with the warning, its bodies where
// they were placed.
TEST(SnapLoadTest, ABallClosesALoopWhateverItsConnectorsAxes) {
  SnapLoad reference;
  ASSERT_TRUE(reference.load(fourBarClosedBy("Hinge", false)));
  ASSERT_EQ(reference.diagnostics(), "");
  ASSERT_LT(distance(reference.origin("coupler.e"), reference.origin("rocker.e")), 1e-12);
  const double joint = reference.angle("crank.e", "coupler.p"), pin = reference.angle("ground.b", "rocker.p");
  struct Angle {
    const char* first;
    const char* second;
    double angle;
  };
  struct Row {
    const char* what;
    std::string text;
    std::pair<const char*, const char*> ends;
    const char* warning;  // null where the loop closes
    std::vector<Angle> angles;
  };
  const std::pair<const char*, const char*> rodEnds{"holder.rod.e", "post.c"}, barEnds{"coupler.e", "rocker.e"};
  const char* rodApart = "warning SNAP could not close mate Held.loop: connectors 0.95885";
  const char* barApart = "warning SNAP could not close mate FourBar.closing: connectors 6.0827";
  const Row rows[] = {
      {"a ball to the post's connector as drawn", turnedHeld("Ball", false), rodEnds, nullptr,
       {{"holder.pivot", "holder.rod.h", 1}}},
      {"a ball from the post's connector as drawn", turnedHeld("Ball", false, "[post.c, holder.rod.e]"), rodEnds,
       nullptr, {{"holder.pivot", "holder.rod.h", 1}}},
      {"a ball to the post's connector given the rod end's axes", turnedHeld("Ball", true), rodEnds, nullptr,
       {{"holder.pivot", "holder.rod.h", 1}}},
      {"a hinge to the post's connector given the rod end's axes", turnedHeld("Hinge", true), rodEnds, nullptr,
       {{"holder.pivot", "holder.rod.h", 1}}},
      {"a hinge to the post's connector as drawn", turnedHeld("Hinge", false), rodEnds, rodApart,
       {{"holder.pivot", "holder.rod.h", 0}}},
      {"a lock to the post's connector as drawn", turnedHeld("Lock", false), rodEnds, rodApart,
       {{"holder.pivot", "holder.rod.h", 0}}},
      {"a four-bar closed by a ball, its coupler-side main axis x", fourBarClosedBy("Ball", true), barEnds, nullptr,
       {{"crank.e", "coupler.p", joint}, {"ground.b", "rocker.p", pin}}},
      {"a four-bar closed by a ball as drawn", fourBarClosedBy("Ball", false), barEnds, nullptr,
       {{"crank.e", "coupler.p", joint}, {"ground.b", "rocker.p", pin}}},
      {"a four-bar closed by a hinge, its coupler-side main axis x", fourBarClosedBy("Hinge", true), barEnds, barApart,
       {{"crank.e", "coupler.p", 0}, {"ground.b", "rocker.p", 0}}},
      {"a four-bar closed by a lock, its coupler-side main axis x", fourBarClosedBy("Lock", true), barEnds, barApart,
       {{"crank.e", "coupler.p", 0}, {"ground.b", "rocker.p", 0}}},
  };
  for (const auto& row : rows) {
    LogCapture log;
    SnapLoad model;
    ASSERT_TRUE(model.load(row.text)) << row.what;
    ASSERT_EQ(model.diagnostics(), "") << row.what;
    const auto warnings = linesStarting(log, "warning");
    if (row.warning) {
      EXPECT_THAT(warnings, ElementsAre(::testing::StartsWith(row.warning))) << row.what;
    } else {
      EXPECT_THAT(warnings, ::testing::IsEmpty()) << row.what;
      EXPECT_LT(distance(model.origin(row.ends.first), model.origin(row.ends.second)), 1e-12) << row.what;
    }
    for (const auto& [first, second, angle] : row.angles) {
      EXPECT_NEAR(model.angle(first, second), angle, 1e-12) << row.what << ": " << first << " to " << second;
    }
  }
}

// Where a single rotational range from low to high starts a hinge the model
// gives no initial angle.
double startOf(bool ranged, double low, double high) { return !ranged ? 0 : low > 0 ? low : high < 0 ? high : 0; }

// Whether the angle lies in [low, high] on the circle, and whether it lies
// so near a limit that the checks' slack decides.
bool insideOnCircle(double angle, double low, double high) {
  const double turn = 2 * Sweep::kPi;
  for (double k = -2; k <= 2; ++k) {
    if (angle + k * turn >= low && angle + k * turn <= high) return true;
  }
  return false;
}
bool nearLimit(double angle, double low, double high) {
  const double turn = 2 * Sweep::kPi;
  return std::abs(std::remainder(angle - low, turn)) < 1e-6 || std::abs(std::remainder(angle - high, turn)) < 1e-6;
}

// A number and a rotation as model source, to the last digit.
std::string digits(double x) {
  std::ostringstream out;
  out.precision(17);
  out << x;
  return out.str();
}
std::string quatText(const std::shared_ptr<Math::Quat>& q) {
  return "Math.Quat.from_xyzw(" + digits(q->x()) + ", " + digits(q->y()) + ", " + digits(q->z()) + ", " + digits(q->w()) + ")";
}

// A connector's lines in model source.
std::string connectorText(const std::string& name, const std::string& indent, const Vec& at, const Vec& axis,
                          const Vec& normal) {
  return indent + name + " is Physics3D.Charges.MateConnector:\n" + indent + "    position: " + xyz(at) + "\n" +
         indent + "    main_axis: " + xyz(axis) + "\n" + indent + "    normal: " + xyz(normal) + "\n";
}

std::string rangeText(const std::string& name, const std::string& indent, const std::string& charges, double low,
                      double high) {
  return indent + name + " is Physics3D.Interactions.RotationalRange:\n" + indent + "    charges: " + charges + "\n" +
         indent + "    start: " + digits(low) + "\n" + indent + "    end: " + digits(high) + "\n";
}

// Random held rods against closures found here by search rather than by the
// solve's projection: a holder placed at random, most often turned too,
// carries a pivot O with a random axis n̂ and normal x̂ (ŷ = n̂ × x̂); a rod
// hinged there carries its end e, balled to a fixed post's connector c, and
// both of the ball's connectors get random axes. With the holder's pose T and
// turn R, at hinge angle θ the end stands at E(θ) = b + cos θ u + sin θ w in
// world, b = T(O + e_z n̂), u = R(e_x x̂ + e_y ŷ), w = R(e_x ŷ - e_y x̂), so the
// loop closes where |E(θ) - c| vanishes: its least value is found by scanning
// and golden sections, and a closure counts where θ keeps the hinge's range.
// The load must close the ball there (no warning, the connectors met) or,
// where there is none, warn and leave the rod at the start of its range.
TEST(SnapLoadTest, RandomHeldRodsClosedByABallCloseExactlyWhereAClosureKeepsTheirRange) {
  constexpr double kPi = Sweep::kPi;
  Sweep sweep(1340);
  int closed = 0, open = 0;
  for (int i = 0; i < 200; ++i) {
    auto holderAt = sweep.point();
    auto holderTurn = sweep.chance(0.75) ? sweep.rotation() : Math::Quat::angle_axis(0, v(0, 0, 1));
    auto pivot = sweep.point(1);
    auto n = sweep.unit();
    auto x = sweep.across(n);
    auto y = n->cross(x);
    auto e = sweep.point(2);
    while (std::hypot(e->x(), e->y()) < 0.1) e = sweep.point(2);
    auto b = holderAt + holderTurn->rotate(pivot + n * e->z());
    auto u = holderTurn->rotate(x * e->x() + y * e->y());
    auto w = holderTurn->rotate(y * e->x() - x * e->y());
    // The post's connector where the end stands at a turn, now and then off
    // its circle's plane or anywhere.
    const double turn = sweep.real(-kPi, kPi);
    auto c = b + u * std::cos(turn) + w * std::sin(turn);
    if (sweep.chance(0.2)) c = c + holderTurn->rotate(n) * (sweep.chance(0.5) ? 1 : -1) * sweep.real(1e-3, 0.5);
    else if (sweep.chance(0.15)) c = sweep.point();
    const bool ranged = sweep.chance(0.7);
    double low = sweep.real(-3, 3), high = sweep.real(-3, 3);
    if (low > high) std::swap(low, high);
    if (sweep.chance(0.5)) {
      low = turn - sweep.real(0.01, 0.5);
      high = turn + sweep.real(0.01, 0.5);
    }
    const bool rodFirst = sweep.chance(0.5);
    auto rodAxis = sweep.unit(), postAxis = sweep.unit();

    // The least distance from the post's connector to the end's circle, in
    // plain numbers.
    const double bc[3] = {b->x() - c->x(), b->y() - c->y(), b->z() - c->z()};
    const double un[3] = {u->x(), u->y(), u->z()}, wn[3] = {w->x(), w->y(), w->z()};
    auto apart = [&](double theta) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) {
        const double d = bc[k] + std::cos(theta) * un[k] + std::sin(theta) * wn[k];
        sum += d * d;
      }
      return std::sqrt(sum);
    };
    const int steps = 360;
    const double step = 2 * kPi / steps;
    double best = -kPi;
    for (int k = 1; k < steps; ++k) {
      if (apart(-kPi + k * step) < apart(best)) best = -kPi + k * step;
    }
    double lo = best - step, hi = best + step;
    const double golden = (std::sqrt(5.0) - 1) / 2;
    for (int k = 0; k < 200 && hi - lo > 1e-13; ++k) {
      const double left = hi - golden * (hi - lo), right = lo + golden * (hi - lo);
      if (apart(left) < apart(right)) hi = right;
      else lo = left;
    }
    const double at = (lo + hi) / 2, least = apart(at);
    if (least > 1e-7 && least < 1e-4) continue;
    if (ranged && nearLimit(at, low, high)) continue;
    const bool closes = least <= 1e-7 && (!ranged || insideOnCircle(at, low, high));

    std::string model = "Held is Physics3D.System:\n    post is Physics3D.Bodies.RigidBody:\n"
                        "        is_dynamic: false\n" +
                        connectorText("c", "        ", c, postAxis, sweep.across(postAxis)) +
                        "    holder is Physics3D.System:\n        local_transform.position: " + xyz(holderAt) +
                        "\n        local_transform.rotation: " + quatText(holderTurn) + "\n" +
                        connectorText("pivot", "        ", pivot, n, x) +
                        "        rod is Physics3D.Bodies.RigidBody:\n"
                        "            h is Physics3D.Charges.MateConnector\n" +
                        connectorText("e", "            ", e, rodAxis, sweep.across(rodAxis)) +
                        "        hinge is Physics3D.Interactions.Hinge:\n"
                        "            charges: [holder.pivot, holder.rod.h]\n";
    if (ranged) model += rangeText("range", "        ", "[holder.pivot, holder.rod.h]", low, high);
    model += std::string("    ball is Physics3D.Interactions.Ball:\n        charges: ") +
             (rodFirst ? "[holder.rod.e, post.c]" : "[post.c, holder.rod.e]") + "\n";

    LogCapture log;
    SnapLoad rod;
    ASSERT_TRUE(rod.load(model)) << model;
    ASSERT_EQ(rod.diagnostics(), "") << model;
    const double angle = rod.angle("holder.pivot", "holder.rod.h");
    const double gap = distance(rod.origin("holder.rod.e"), rod.origin("post.c"));
    const auto warnings = linesStarting(log, "warning SNAP could not close mate Held.ball");
    if (closes) {
      ++closed;
      EXPECT_THAT(warnings, ::testing::IsEmpty()) << "rod " << i << "\n" << model;
      EXPECT_LT(gap, 1e-9) << "rod " << i << "\n" << model;
      EXPECT_LT(std::abs(std::remainder(angle - at, 2 * kPi)), 1e-6) << "rod " << i << "\n" << model;
    } else {
      ++open;
      EXPECT_EQ(warnings.size(), 1u) << "rod " << i << ": gap " << gap << "\n" << model;
      // An angle read from two normals near 0 is good to about 2^-26.
      EXPECT_LT(std::abs(std::remainder(angle - startOf(ranged, low, high), 2 * kPi)), 1e-7)
          << "rod " << i << "\n" << model;
    }
  }
  EXPECT_GT(closed, 55) << "the sweep must close rods";
  EXPECT_GT(open, 40) << "the sweep must leave rods open";
}

// Random four-bars against closures found here by search, in the four-bar's
// own coordinates, with every hinge about z: fixed ground pivots a and b, a
// crank driven to a random angle α about a carrying the coupler's pivot p, a
// coupler carrying the ball's end c, and a rocker about b carrying the ball's
// other end r, both ends with random axes. With the rocker turned by φ its
// end stands at b + Rz(φ) r, and the loop closes where that lies |c| from p
// across z, and level with p + c along it: the roots in φ are found by
// scanning and halving, the coupler's turn follows from each, and a closure
// counts where the joint's and the pin's angles keep their ranges. Half the
// four-bars stand in a sub-system placed and turned at random. The load must
// close the ball at one of the closures or, where there is none, warn and
// leave the coupler and the rocker at the starts of their ranges.
TEST(SnapLoadTest, RandomFourBarsClosedByABallCloseExactlyWhereAClosureKeepsTheirRanges) {
  constexpr double kPi = Sweep::kPi;
  Sweep sweep(1341);
  auto rz = [](double t, const Vec& p) {
    return v(p->x() * std::cos(t) - p->y() * std::sin(t), p->x() * std::sin(t) + p->y() * std::cos(t), p->z());
  };
  auto planar = [&](double size) {
    while (true) {
      auto p = v(sweep.real(-size, size), sweep.real(-size, size), 0);
      if (p->length() > 0.3) return p;
    }
  };
  int closed = 0, open = 0;
  for (int i = 0; i < 150; ++i) {
    auto a = v(sweep.real(-2, 2), sweep.real(-2, 2), sweep.real(-1, 1));
    const double drive = sweep.real(-kPi, kPi);
    auto crankEnd = planar(2) + v(0, 0, sweep.real(-0.5, 0.5));
    auto p = a + rz(drive, crankEnd);
    auto c = planar(3) + v(0, 0, sweep.real(-0.5, 0.5));
    auto r = planar(3);
    // The rocker's pivot where a closure at coupler turn ψ and rocker turn φ
    // puts the ends together, level; now and then off level, or anywhere.
    const double psi = sweep.real(-kPi, kPi), phi = sweep.real(-kPi, kPi);
    auto meet = p + rz(psi, c) - rz(phi, r);
    auto b = v(meet->x(), meet->y(), sweep.real(-1, 1));
    if (sweep.chance(0.15)) b = planar(5) + v(0, 0, b->z());
    r = r + v(0, 0, p->z() + c->z() - b->z());
    if (sweep.chance(0.2)) r = r + v(0, 0, (sweep.chance(0.5) ? 1 : -1) * sweep.real(1e-3, 0.5));
    struct Range {
      bool on;
      double low, high;
    };
    auto range = [&](double around) {
      Range out{sweep.chance(0.6), sweep.real(-3, 3), sweep.real(-3, 3)};
      if (out.low > out.high) std::swap(out.low, out.high);
      if (sweep.chance(0.5)) {
        out.low = around - sweep.real(0.01, 0.5);
        out.high = around + sweep.real(0.01, 0.5);
      }
      return out;
    };
    const Range jointRange = range(std::remainder(psi - drive, 2 * kPi)), pinRange = range(phi);
    const bool couplerFirst = sweep.chance(0.5);
    const bool placed = sweep.chance(0.5);
    auto couplerAxis = sweep.unit(), rockerAxis = sweep.unit();

    // f(φ) = |b + Rz(φ) r - p|² - |c|² across z, a sinusoid in φ: its roots
    // by scanning and halving, where it does not come near touching 0.
    const double c2 = c->x() * c->x() + c->y() * c->y();
    const double bpx = b->x() - p->x(), bpy = b->y() - p->y(), rx = r->x(), ry = r->y();
    // From p to the rocker's end across z, the rocker turned by t.
    auto toEnd = [&](double t) {
      return std::pair{bpx + std::cos(t) * rx - std::sin(t) * ry, bpy + std::sin(t) * rx + std::cos(t) * ry};
    };
    auto f = [&](double t) {
      const auto [dx, dy] = toEnd(t);
      return dx * dx + dy * dy - c2;
    };
    const int steps = 2000;
    const double step = 2 * kPi / steps;
    double least = f(-kPi), most = least;
    std::vector<double> roots;
    for (int k = 0; k < steps; ++k) {
      double t0 = -kPi + k * step, t1 = t0 + step;
      least = std::min(least, f(t1));
      most = std::max(most, f(t1));
      if ((f(t0) < 0) == (f(t1) < 0)) continue;
      for (int h = 0; h < 100 && t1 - t0 > 1e-15; ++h) {
        const double mid = (t0 + t1) / 2;
        ((f(mid) < 0) == (f(t0) < 0) ? t0 : t1) = mid;
      }
      roots.push_back((t0 + t1) / 2);
    }
    if (std::abs(least) < 1e-3 || std::abs(most) < 1e-3 || std::hypot(bpx, bpy) < 1e-3) continue;
    const double level = std::abs(p->z() + c->z() - b->z() - r->z());
    if (level > 1e-9 && level < 1e-3) continue;
    struct Closure {
      double joint, pin;
    };
    std::vector<Closure> closures;
    bool unclear = false;
    for (double t : roots) {
      const auto [dx, dy] = toEnd(t);
      const double joint = std::remainder(std::atan2(dy, dx) - std::atan2(c->y(), c->x()) - drive, 2 * kPi);
      for (const auto& [range, angle] : {std::pair{jointRange, joint}, std::pair{pinRange, t}}) {
        unclear = unclear || (range.on && nearLimit(angle, range.low, range.high));
      }
      const bool keeps = (!jointRange.on || insideOnCircle(joint, jointRange.low, jointRange.high)) &&
                         (!pinRange.on || insideOnCircle(t, pinRange.low, pinRange.high));
      if (level <= 1e-9 && keeps) closures.push_back({joint, t});
    }
    if (unclear) continue;

    const std::string in = placed ? "linkage." : "";
    const std::string indent = placed ? "        " : "    ";
    std::string bodies;
    auto body = [&](const std::string& name, const std::string& lines) {
      bodies += indent + name + " is Physics3D.Bodies.RigidBody:\n" + lines;
    };
    auto at = [&](const std::string& name, const Vec& point) {
      return indent + "    " + name + " is Physics3D.Charges.MateConnector:\n" + indent + "        position: " +
             xyz(point) + "\n";
    };
    auto mate = [&](const std::string& name, const std::string& kind, const std::string& first,
                    const std::string& second) {
      return indent + name + " is Physics3D.Interactions." + kind + ":\n" + indent + "    charges: [" + in + first +
             ", " + in + second + "]\n";
    };
    body("ground", indent + "    is_dynamic: false\n" + at("a", a) + at("b", b));
    body("crank", at("p", v(0, 0, 0)) + at("e", crankEnd));
    body("coupler", at("p", v(0, 0, 0)) +
                        connectorText("e", indent + "    ", c, couplerAxis, sweep.across(couplerAxis)));
    body("rocker", at("p", v(0, 0, 0)) + connectorText("e", indent + "    ", r, rockerAxis, sweep.across(rockerAxis)));
    bodies += mate("drive", "Hinge", "ground.a", "crank.p") + indent + "    initial_angle: " + digits(drive) + "\n";
    bodies += mate("joint", "Hinge", "crank.e", "coupler.p") + mate("pin", "Hinge", "ground.b", "rocker.p");
    bodies += couplerFirst ? mate("closing", "Ball", "coupler.e", "rocker.e")
                           : mate("closing", "Ball", "rocker.e", "coupler.e");
    auto ranged = [&](const std::string& name, const Range& range, const std::string& charges) {
      if (range.on) bodies += rangeText(name, indent, charges, range.low, range.high);
    };
    ranged("joint_range", jointRange, "[" + in + "crank.e, " + in + "coupler.p]");
    ranged("pin_range", pinRange, "[" + in + "ground.b, " + in + "rocker.p]");
    std::string model = "FourBar is Physics3D.System:\n";
    if (placed) {
      model += "    linkage is Physics3D.System:\n        local_transform.position: " + xyz(sweep.point()) +
               "\n        local_transform.rotation: " + quatText(sweep.rotation()) + "\n";
    }
    model += bodies;

    LogCapture log;
    SnapLoad linkage;
    ASSERT_TRUE(linkage.load(model)) << model;
    ASSERT_EQ(linkage.diagnostics(), "") << model;
    const double joint = linkage.angle(in + "crank.e", in + "coupler.p");
    const double pin = linkage.angle(in + "ground.b", in + "rocker.p");
    const double gap = distance(linkage.origin(in + "coupler.e"), linkage.origin(in + "rocker.e"));
    const auto warnings = linesStarting(log, "warning SNAP could not close mate FourBar." + in + "closing");
    auto off = [&](double angle, double expected) { return std::abs(std::remainder(angle - expected, 2 * kPi)); };
    if (!closures.empty()) {
      ++closed;
      EXPECT_THAT(warnings, ::testing::IsEmpty()) << "four-bar " << i << "\n" << model;
      EXPECT_LT(gap, 1e-9) << "four-bar " << i << "\n" << model;
      double nearest = std::numeric_limits<double>::infinity();
      for (const auto& closure : closures) {
        nearest = std::min(nearest, std::max(off(joint, closure.joint), off(pin, closure.pin)));
      }
      EXPECT_LT(nearest, 1e-7) << "four-bar " << i << ": joint " << joint << ", pin " << pin << "\n" << model;
    } else {
      ++open;
      EXPECT_EQ(warnings.size(), 1u) << "four-bar " << i << ": gap " << gap << "\n" << model;
      EXPECT_LT(off(joint, startOf(jointRange.on, jointRange.low, jointRange.high)), 1e-7)
          << "four-bar " << i << "\n" << model;
      EXPECT_LT(off(pin, startOf(pinRange.on, pinRange.low, pinRange.high)), 1e-7) << "four-bar " << i << "\n"
                                                                                    << model;
    }
  }
  EXPECT_GT(closed, 30) << "the sweep must close four-bars";
  EXPECT_GT(open, 35) << "the sweep must leave four-bars open";
}

// The loop fixtures as sub-systems of one model, each closing on its own.
std::string allLoops() {
  std::string text = "Loops is Physics3D.System:\n";
  const std::pair<const char*, std::string> parts[] = {{"four_bar", fourBar("6.5", {0, 1, 2, 3, 4, 5, 6, 7})},
                                                        {"slider_crank", sliderCrank("[arm.block.x, ground.y]")},
                                                        {"carriage", kCarriage},
                                                        {"held", held("[holder.rod.e, post.c]")}};
  for (const auto& [name, part] : parts) {
    text += "    " + std::string(name) + " is Physics3D.System:\n";
    std::istringstream lines(part.substr(part.find('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
      // Paths are read from the root: the part's charges move one level down.
      auto open = line.find("charges: [");
      if (open != std::string::npos) {
        std::string charges = line.substr(open + 10);
        line = line.substr(0, open + 10);
        std::istringstream each(charges.substr(0, charges.find(']')));
        std::string separator;
        for (std::string charge; std::getline(each, charge, ',');) {
          line += separator + name + "." + charge.substr(charge.find_first_not_of(' '));
          separator = ", ";
        }
        line += "]";
      }
      text += "    " + line + "\n";
    }
  }
  return text;
}

TEST(SnapLoadTest, LoopsAsSubSystemsCloseOnTheirOwn) {
  LogCapture log;
  SnapLoad model;
  ASSERT_TRUE(model.load(allLoops()));
  ASSERT_EQ(model.diagnostics(), "");
  EXPECT_EQ(linesStarting(log, "trace Satisfying").size(), 4u);
  EXPECT_THAT(linesStarting(log, "warning"), ::testing::IsEmpty());
}

// Every object of a snapped tree is freed with its context: the solver keeps
// nothing, its records hold no cycle, and no member a load sets makes one.
TEST(SnapLoadTest, SnappedLoadsLeaveNothingBehind) {
  for (const std::string& text : {pendulumText(), std::string(kFreeStar),
                                  chainModel({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), allLoops()}) {
    for (int i = 0; i < 100; ++i) {
      std::vector<std::weak_ptr<Object>> objects;
      {
        SnapLoad load;
        ASSERT_TRUE(load.load(text));
        ASSERT_EQ(load.diagnostics(), "");
        for (const auto& object : load.context.getRegisteredObjects()) objects.push_back(object);
      }
      for (const auto& object : objects) ASSERT_TRUE(object.expired()) << "load " << i << " kept an object";
    }
  }
}

}  // namespace
}  // namespace tavrin::Physics3D::test
