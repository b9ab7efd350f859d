// Debug rendering: connector frames as axes on their bodies, rotational
// ranges as spiral pieces.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <zelkCollide/Shape.h>

#include "ViewerTestSupport.h"

namespace zelktavrin::test {
namespace {

using ::testing::IsEmpty;
constexpr double kPi = std::numbers::pi;
constexpr double kClimb = TavrinToOsgMapper::kSpiralClimb;

// Points of one piece: the two centres and n + 2 rim points, n being the
// whole part of 30 / span, and that of 0.01 rad below it.
TEST(DebugRenderingTest, SpiralPiecePoints) {
  struct Row {
    double start, end;
    std::size_t points;
  };
  for (const Row& row : {Row{0, kPi, 13}, Row{0, 1, 34}, Row{2, 3, 34}, Row{0, 0.1, 304}, Row{0, 1e-6, 3004},
                         Row{0, 0.01, 3004}, Row{0, 0, 4}}) {
    SCOPED_TRACE(testing::Message() << row.start << " to " << row.end);
    const auto points = TavrinToOsgMapper::spiralCakePoints(row.start, row.end);
    ASSERT_EQ(points.size(), row.points);
    EXPECT_EQ(points.front(), zelk::Vec3(0, 0, kClimb * row.start));
    EXPECT_EQ(points.back(), zelk::Vec3(0, 0, kClimb * row.end));
  }
  // From 0 to pi: rim points every pi/10, each one step above its own angle.
  const auto points = TavrinToOsgMapper::spiralCakePoints(0, kPi);
  for (std::size_t i = 1; i <= 11; ++i) {
    const double angle = (i - 1) * kPi / 10;
    EXPECT_NEAR(points[i][0], 0.05 * std::cos(angle), 1e-15);
    EXPECT_NEAR(points[i][1], 0.05 * std::sin(angle), 1e-15);
    EXPECT_NEAR(points[i][2], kClimb * (angle + kPi / 10), 1e-15);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THAT(TavrinToOsgMapper::spiralCakePoints(nan, 1), IsEmpty());
  EXPECT_EQ(TavrinToOsgMapper::generateConvexSpiralCake(0, 0), nullptr);
  EXPECT_EQ(TavrinToOsgMapper::generateConvexSpiralCake(0, nan), nullptr);
  EXPECT_NE(TavrinToOsgMapper::generateConvexSpiralCake(0, 1e-6), nullptr);
}

// A body to draw ranges on, and what was drawn on it.
class RangeDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
             "        contact is Physics3D.Charges.Box\n");
    body = load.mapper->lookupZelkRigidBody(load.at<tavrin::Physics3D::Bodies::RigidBody>("body")).get();
    ASSERT_NE(body, nullptr);
  }

  // The (lowest, highest) heights of each piece drawn, in order.
  std::vector<std::pair<double, double>> draw(double start, double end, bool flag = true) {
    osg::ref_ptr<osg::Group> root = new osg::Group();
    TavrinToOsgMapper mapper(load.mapper, root.get(), std::make_shared<tavrin::ErrorReporter>(), flag);
    const std::size_t before = body->getGeometries().size();
    mapper.debugRenderRange(body, new zelk::Frame(), start, end);
    std::vector<std::pair<double, double>> pieces;
    const auto& geometries = body->getGeometries();
    for (std::size_t i = before; i < geometries.size(); ++i) {
      const auto* hull = dynamic_cast<const zelkCollide::Convex*>(geometries[i]->getShape());
      EXPECT_NE(hull, nullptr);
      EXPECT_TRUE(geometries[i]->getEnableCollisions());  // pieces keep the engine's default
      double low = INFINITY, high = -INFINITY;
      for (const auto& v : hull->getVertices()) {
        low = std::min(low, v[2]);
        high = std::max(high, v[2]);
      }
      pieces.emplace_back(low, high);
    }
    EXPECT_EQ(root->getNumChildren(), pieces.size());
    return pieces;
  }

  MappedLoad load = viewerLoad();
  zelk::RigidBody* body = nullptr;
};

TEST_F(RangeDrawing, PiecesOfARange) {
  // 0 to 7: pieces 0 to pi, pi to 2 pi, 2 pi to 7, each topped one step above its end.
  auto pieces = draw(0, 7);
  ASSERT_EQ(pieces.size(), 3u);
  const double starts[] = {0, kPi, 2 * kPi}, ends[] = {kPi, 2 * kPi, 7};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(pieces[i].first, kClimb * starts[i], 1e-12);
    EXPECT_GT(pieces[i].second, kClimb * ends[i]);
    EXPECT_LT(pieces[i].second, kClimb * (ends[i] + 0.35));
  }
  EXPECT_EQ(draw(1, 0), draw(0, 1));
  EXPECT_EQ(draw(0, kPi).size(), 1u);
  EXPECT_THAT(draw(0.5, 0.5), IsEmpty());
  EXPECT_THAT(draw(0, std::numeric_limits<double>::quiet_NaN()), IsEmpty());
  EXPECT_THAT(draw(0, 7, false), IsEmpty());
  // Up to 64 whole pieces and the last are drawn whole.
  EXPECT_EQ(draw(-100, 100).size(), 64u);
  EXPECT_EQ(draw(0, 64.5 * kPi).size(), 65u);
}

// A range wider than 64 pieces (a robot joint's default range reaches 1e10
// rad each way) is drawn by 64 of its pieces, those about angle 0 or about
// its end nearest 0, so that they stand beside the connector.
TEST_F(RangeDrawing, AWideRangeIsDrawnAboutTheConnector) {
  struct Row {
    double start, end;
    double anchor;  // the angle the drawn pieces must hold
  };
  for (const Row& row : {Row{-1e10, 1e10, 0}, Row{0, 1e10, 0}, Row{-1e10, 0, 0}, Row{-1e10, 1, 0},
                         Row{-1e300, 1e300, 0}, Row{-70 * kPi, 70 * kPi, 0}, Row{5, 1e10, 5}, Row{-1e10, -5, -5},
                         Row{-1e10, -64 * kPi, -64 * kPi}}) {
    SCOPED_TRACE(testing::Message() << row.start << " to " << row.end);
    const auto pieces = draw(row.start, row.end);
    ASSERT_EQ(pieces.size(), 64u);
    // Each piece starts at its lowest point, one pi after the one before,
    // on the range's own pieces of pi from its start.
    std::vector<double> starts;
    for (const auto& piece : pieces) starts.push_back(piece.first / kClimb);
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_NEAR(starts[i] - starts[i - 1], kPi, 1e-5) << i;
    if (std::abs(row.start) < 1e15) {  // where the angles are fine enough to tell
      EXPECT_NEAR(std::remainder(starts.front() - row.start, kPi), 0.0, 1e-5);
    }
    EXPECT_GE(starts.front(), row.start);
    EXPECT_LE(starts.front(), row.anchor);
    EXPECT_GE(starts.back() + kPi, row.anchor);
    // The highest point of the last piece is one step above its end.
    EXPECT_LE(pieces.back().second, kClimb * (std::min(row.end, starts.back() + kPi) + kPi / 10) + 1e-9);
    if (row.anchor == 0)  // beside the connector: 32 turns climb 0.17 m, 64 twice that
      for (const auto& piece : pieces) {
        EXPECT_LT(std::abs(piece.first), 0.4);
        EXPECT_LT(std::abs(piece.second), 0.4);
      }
  }
}

// Connector frames and ranges drawn from a system, with and without the flag.
TEST(DebugRenderingTest, ConnectorsAndRanges) {
  const std::string model = R"(Sub is Physics3D.System:
    inner is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box
        look is Visuals.Geometries.Box
        marked is Physics3D.Charges.MateConnector:
            .zelk_debug_render_frame: true
Scene is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box
        look is Visuals.Geometries.Box
        marked is Physics3D.Charges.MateConnector:
            .zelk_debug_render_frame: true
            position: Math.Vec3.from_xyz(0, 0, 0.5)
        c1 is Physics3D.Charges.MateConnector
        third is Physics3D.Charges.MateConnector
    b is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box
        look is Visuals.Geometries.Box
        c is Physics3D.Charges.MateConnector
        redirected is Physics3D.Charges.RedirectedMateConnector
    top is Physics3D.Charges.MateConnector:
        .zelk_debug_render_frame: true
    hinge is Physics3D.Interactions.Hinge:
        charges: [a.marked, b.c]
    triple is Physics3D.Interactions.Hinge:
        charges: [a.c1, b.c, a.third]
    range is Physics3D.Interactions.RotationalRange:
        charges: [b.redirected, a.c1]
        start: 0
        end: 7
    linear is Physics3D.Interactions.LinearRange:
        charges: [a.c1, b.c]
        start: 0
        end: 7
    sub is Sub
)";
  struct Row {
    bool flag;
    std::map<std::string, int> axes;
    std::size_t spiralPieces;
  };
  for (const Row& row : {Row{false, {{"Scene.a", 1}, {"Scene.sub.inner", 1}}, 0},
                         Row{true, {{"Scene.a", 2}, {"Scene.b", 1}, {"Scene.sub.inner", 1}}, 3}}) {
    SCOPED_TRACE(row.flag);
    MappedLoad load = viewerLoad();
    load.map(model);
    VisualRun run(load, row.flag);
    EXPECT_TRUE(run.ok);
    std::map<std::string, int> axes;
    std::size_t spirals = 0;
    for (const std::string& node : run.nodes()) {
      if (node.starts_with("axes ")) ++axes[node.substr(5)];
      if (node == "geometry ") ++spirals;
    }
    EXPECT_EQ(axes, row.axes);
    EXPECT_EQ(spirals, row.spiralPieces);
    // The redirected connector has no rigid body to draw on, but its range is
    // drawn on its owner's body.
    auto* b = load.mapper->lookupZelkRigidBody(load.at<tavrin::Physics3D::Bodies::RigidBody>("b")).get();
    std::size_t onB = std::count_if(b->getGeometries().begin(), b->getGeometries().end(), [](const auto& g) {
      return g->getShape() && std::string(g->getShape()->getTypeName()) == "Convex";
    });
    EXPECT_EQ(onB, row.spiralPieces);
  }
}

// The marked connector's axes sit at the connector's pose on its body.
TEST(DebugRenderingTest, AxesAtTheConnector) {
  MappedLoad load = viewerLoad();
  load.map(R"(Scene is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box
        marked is Physics3D.Charges.MateConnector:
            .zelk_debug_render_frame: true
            position: Math.Vec3.from_xyz(0, 0, 0.5)
)");
  VisualRun run(load, false);
  ASSERT_EQ(run.root->getNumChildren(), 1u);
  auto* axes = dynamic_cast<zelkOSG::VisualNode*>(run.root->getChild(0));
  ASSERT_NE(axes, nullptr);
  EXPECT_EQ(axes->getInfo().kind, zelkOSG::VisualKind::Axes);
  EXPECT_NEAR(axes->getMatrix().getTrans().z(), 0.5, 1e-12);
}

}  // namespace
}  // namespace zelktavrin::test
