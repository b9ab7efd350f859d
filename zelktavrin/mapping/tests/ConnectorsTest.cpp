// Mate connectors as joint frames and as observer frames.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include <gmock/gmock.h>

#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <zelktavrin/MappingSupport.h>

#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

using tavrin::Physics3D::Charges::MateConnector;

// Compares component by component with an absolute tolerance of 1e-12, because the values have
// been through normalising and rotating and need not match to the last bit. The message names the
// case and the component that is off.
void expectNear(const zelk::Vec3& actual, const zelk::Vec3& expected, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << what << " component " << i;
}

// One connector and the frame it must give. The lines in axes carry no indentation, since
// connectorSource adds it, and the last one has no line break.
struct FrameCase {
  const char* name;
  const char* axes;  // lines of the connector
  // Where the frame's own z and x axes must point after its rotation, as unit vectors.
  zelk::Vec3 zAxis, xAxis;
  // Expected error count after mapping; a non-zero value also makes the test compare the message
  // text.
  std::size_t parallelReports;
};

// The normal only has to lie off the main axis: for (1, 0, 1) against Z the part along Z is
// dropped and (1, 0, 0) remains. A normal along the axis leaves nothing, so x stays at (1, 0, 0).
// Only the same direction is reported; the opposite one gives the same frame silently.
const FrameCase kFrameCases[] = {
    {"Z main, X normal", "main_axis: Math.Vec3.Z_AXIS()\nnormal: Math.Vec3.X_AXIS()", {0, 0, 1}, {1, 0, 0}, 0},
    {"X main, Y normal", "main_axis: Math.Vec3.X_AXIS()\nnormal: Math.Vec3.Y_AXIS()", {1, 0, 0}, {0, 1, 0}, 0},
    {"normal with a component along the main axis", "main_axis: Math.Vec3.Z_AXIS()\nnormal: Math.Vec3.from_xyz(1, 0, 1)",
     {0, 0, 1}, {1, 0, 0}, 0},
    {"axes not of unit length", "main_axis: Math.Vec3.from_xyz(0, 3, 0)\nnormal: Math.Vec3.from_xyz(0, 0, 5)", {0, 1, 0},
     {0, 0, 1}, 0},
    {"parallel normal", "main_axis: Math.Vec3.Z_AXIS()\nnormal: Math.Vec3.from_xyz(0, 0, 2)", {0, 0, 1}, {1, 0, 0}, 1},
    {"opposite normal", "main_axis: Math.Vec3.Z_AXIS()\nnormal: Math.Vec3.from_xyz(0, 0, -1)", {0, 0, 1}, {1, 0, 0}, 0},
};

std::string connectorSource(const std::string& axes) {
  std::string lines;
  std::size_t start = 0;
  while (start < axes.size()) {
    auto end = axes.find('\n', start);
    // The last line ends without a line break. Left at npos, end + 1 would wrap to 0 and the loop
    // would start over.
    if (end == std::string::npos) end = axes.size();
    lines += "            " + axes.substr(start, end - start) + "\n";
    start = end + 1;
  }
  // The system's x of 5 and the body's y of 7 are there to be ignored: if either leaked into the
  // frame, the position would no longer be (1, 2, 3).
  return "Scene is Physics3D.System:\n    local_transform.position.x: 5\n    body is Physics3D.Bodies.RigidBody:\n"
         "        box is Physics3D.Charges.Box\n        kinematics.local_transform.position.y: 7\n"
         "        at is Physics3D.Charges.MateConnector:\n            position: Math.Vec3.from_xyz(1, 2, 3)\n" +
         lines;
}

TEST(MateConnectorFrameTest, AxesAndParallelTest) {
  for (const auto& c : kFrameCases) {
    MappedLoad load;
    load.map(connectorSource(c.axes));
    // No diagnostics may exist yet, so the parallel report checked below comes from the
    // mapMateConnector call.
    ASSERT_TRUE(load.diagnostics().empty()) << c.name << ::testing::PrintToString(load.diagnostics());
    auto frame = load.mapper->mapMateConnector(load.at<MateConnector>("body.at"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->getParent(), nullptr) << c.name;
    // A connector on a body is placed relative to the body, whatever its pose.
    expectNear(frame->getLocalTranslate(), {1, 2, 3}, c.name);
    // The rotation is checked by what it does to two axes, not by its four numbers, because q and
    // -q are the same rotation.
    const zelk::Quat q = frame->getLocalRotate();
    expectNear(q.rotate({0, 0, 1}), c.zAxis, std::string(c.name) + " z");
    expectNear(q.rotate({1, 0, 0}), c.xAxis, std::string(c.name) + " x");
    EXPECT_EQ(load.mapper->getErrorReporter()->getErrorCount(), c.parallelReports) << c.name;
    if (c.parallelReports) {
      EXPECT_THAT(load.diagnostics(),
                  ::testing::ElementsAre("DIR/Model.tavrin:6:9 main_axis and normal in MateConnector must not be parallel"));
    }
  }
}

// The frame rotation through the Math bundle's own objects, composed as the
// mapping composes it: the plain-value rotation must equal it to the bit.
zelk::Quat rotationThroughMath(const zelk::Vec3& mainAxis, const zelk::Vec3& normal, bool& parallel) {
  using tavrin::Math::Quat;
  using tavrin::Math::Vec3;
  auto z = Vec3::from_xyz(mainAxis.x(), mainAxis.y(), mainAxis.z())->normal();
  auto n = Vec3::from_xyz(normal.x(), normal.y(), normal.z());
  // Length of the normal along the unit main axis; subtracting that much of z leaves the part at
  // right angles. For z (0, 0, 1) and normal (1, 0, 1) it is 1, which gives x = (1, 0, 0).
  const double along = n->dot(z);
  auto x = Vec3::from_xyz(n->x() - z->x() * along, n->y() - z->y() * along, n->z() - z->z() * along)->normal();
  // One-sided on purpose of the expected reports: the same direction gives a dot product of 1 and
  // a difference of 0, the opposite one gives -1 and a difference of 2, so it does not count as
  // parallel.
  parallel = std::abs(n->normal()->dot(z) - 1.0) < DBL_EPSILON;
  // Two turns build the frame: q1 brings Z onto the main axis, then q2 spins about that axis until
  // the turned X meets x.
  auto q1 = Quat::from_to(Vec3::Z_AXIS(), z);
  auto q2 = Quat::angle_axis(Vec3::angle_between_vectors(q1->rotate(Vec3::X_AXIS()), x, z), z);
  const zelk::Quat a(q1->x(), q1->y(), q1->z(), q1->w()), b(q2->x(), q2->y(), q2->z(), q2->w());
  // The quaternion product b times a, which turns by a first and by b second. Keep the order of
  // the terms: floating-point sums depend on it, and the result is compared bit by bit.
  return {a.w() * b.x() + b.w() * a.x() + b.y() * a.z() - b.z() * a.y(),
          a.w() * b.y() + b.w() * a.y() + b.z() * a.x() - b.x() * a.z(),
          a.w() * b.z() + b.w() * a.z() + b.x() * a.y() - b.y() * a.x(),
          a.w() * b.w() - a.x() * b.x() - a.y() * b.y() - a.z() * b.z()};
}

// Unlike ==, this accepts a NaN that equals itself in every bit and tells 0.0 from -0.0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MateConnectorFrameTest, PlainRotationEqualsTheMathBundleToTheBit) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Besides ordinary axes, these cover a main axis opposite to Z, parallel and opposite normals,
  // zero vectors, lengths whose squares underflow (1e-300) or overflow (1e200), and NaN and
  // infinite components.
  const struct {
    zelk::Vec3 mainAxis, normal;
  } cases[] = {
      {{0, 0, 1}, {1, 0, 0}},        {{1, 0, 0}, {0, 1, 0}},         {{0, 3, 0}, {0, 0, 5}},
      {{0, 0, 1}, {1, 0, 1}},        {{0.3, -0.4, 0.5}, {1, 2, -3}}, {{-0.1, 0.7, 0.2}, {0.9, 0.1, 0.4}},
      {{0, 0, -1}, {1, 0, 0}},       {{0, 0, -2}, {0, 1, 0}},        {{0, 0, 1}, {0, 0, 2}},
      {{0, 0, 1}, {0, 0, -1}},       {{0, 1, 0}, {0, 1, 0}},         {{0, 0, 0}, {1, 0, 0}},
      {{0, 0, 1}, {0, 0, 0}},        {{1e-300, 0, 0}, {0, 1, 0}},    {{1e200, 1e200, 0}, {0, 0, 1}},
      {{nan, 0, 1}, {1, 0, 0}},      {{0, 0, 1}, {inf, 0, 0}},       {{-inf, 0, 0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    // The flag starts as true, so a connectorRotation that failed to write it would show up
    // wherever false is expected.
    bool expectedParallel = false, parallel = !expectedParallel;
    const zelk::Quat expected = rotationThroughMath(c.mainAxis, c.normal, expectedParallel);
    const zelk::Quat actual = connectorRotation(c.mainAxis, c.normal, parallel);
    const std::string what = ::testing::PrintToString(std::vector<double>{c.mainAxis.x(), c.mainAxis.y(),
                                                                          c.mainAxis.z(), c.normal.x(), c.normal.y(),
                                                                          c.normal.z()});
    EXPECT_EQ(parallel, expectedParallel) << what;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(sameBits(actual[i], expected[i])) << what << " component " << i;
  }
}

TEST(MateConnectorFrameTest, ConnectorOnATranslatedSystemIsInWorldCoordinates) {
  MappedLoad load;
  load.map("Scene is Physics3D.System:\n    local_transform.position: Math.Vec3.from_xyz(1, 2, 3)\n"
           "    at is Physics3D.Charges.MateConnector:\n        position: Math.Vec3.from_xyz(1, 0, 0)\n"
           "    redirected is Physics3D.Charges.RedirectedMateConnector:\n        position: Math.Vec3.from_xyz(1, 0, 0)\n");
  auto frame = load.mapper->mapMateConnector(load.at<MateConnector>("at"));
  EXPECT_EQ(frame->getParent(), nullptr);
  // The system's (1, 2, 3) plus the connector's (1, 0, 0).
  expectNear(frame->getLocalTranslate(), {2, 2, 3}, "system connector");
  // A redirected connector without parent body stays in its own placement.
  auto redirected = load.mapper->mapMateConnector(load.at<MateConnector>("redirected"));
  expectNear(redirected->getLocalTranslate(), {1, 0, 0}, "redirected connector");
}

// The owner is neither a body nor a system, which is reported at the connector's own declaration,
// yet the caller still gets a frame and not null.
TEST(MateConnectorFrameTest, ConnectorOwnedByAPlainObjectReportsCode15) {
  MappedLoad load;
  load.map("Holder:\n    at is Physics3D.Charges.MateConnector\nScene is Physics3D.System:\n    holder is Holder\n");
  auto frame = load.mapper->mapMateConnector(load.at<MateConnector>("holder.at"));
  EXPECT_TRUE(frame);
  EXPECT_THAT(load.diagnostics(), ::testing::ElementsAre("DIR/Model.tavrin:2:5 MateConnector Scene.holder.at must be "
                                                         "placed in a RigidBody or System"));
}

TEST(ObserverFrameTest, SystemConnectorIsStaticAtItsWorldPlacement) {
  MappedLoad load;
  load.map("Scene is Physics3D.System:\n    inner is Physics3D.System:\n"
           "        local_transform.position: Math.Vec3.from_xyz(0, 0, 4)\n"
           "        at is Physics3D.Charges.MateConnector:\n            position: Math.Vec3.from_xyz(1, 0, 0)\n"
           "    local_transform.position: Math.Vec3.from_xyz(10, 0, 0)\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  zelk::ref_ptr<zelk::ObserverFrame> frame = load.mapper->mapMateConnectorToObserverFrame(load.at<MateConnector>("inner.at"));
  EXPECT_EQ(frame->getRigidBody(), nullptr);
  EXPECT_EQ(frame->getName().str(), "Scene.inner.at");
  // Both systems' offsets add up: x is 10 + 1 and z is 4. With no rigid body to follow, the frame
  // keeps this world position.
  expectNear(frame->getPosition(), {11, 0, 4}, "observer frame");
}

}  // namespace
}  // namespace zelktavrin::test
