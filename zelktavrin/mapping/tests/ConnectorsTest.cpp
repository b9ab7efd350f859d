// Mate connectors as joint frames and as observer frames.
#include <cmath>

#include <gmock/gmock.h>

#include <tavrin/Physics3D/Charges/MateConnector.h>

#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

using tavrin::Physics3D::Charges::MateConnector;

void expectNear(const zelk::Vec3& actual, const zelk::Vec3& expected, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << what << " component " << i;
}

struct FrameCase {
  const char* name;
  const char* axes;  // lines of the connector
  zelk::Vec3 zAxis, xAxis;
  std::size_t parallelReports;
};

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
    if (end == std::string::npos) end = axes.size();
    lines += "            " + axes.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return "Scene is Physics3D.System:\n    local_transform.position.x: 5\n    body is Physics3D.Bodies.RigidBody:\n"
         "        box is Physics3D.Charges.Box\n        kinematics.local_transform.position.y: 7\n"
         "        at is Physics3D.Charges.MateConnector:\n            position: Math.Vec3.from_xyz(1, 2, 3)\n" +
         lines;
}

TEST(MateConnectorFrameTest, AxesAndParallelTest) {
  for (const auto& c : kFrameCases) {
    MappedLoad load;
    load.map(connectorSource(c.axes));
    ASSERT_TRUE(load.diagnostics().empty()) << c.name << ::testing::PrintToString(load.diagnostics());
    auto frame = load.mapper->mapMateConnector(load.at<MateConnector>("body.at"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->getParent(), nullptr) << c.name;
    // A connector on a body is placed relative to the body, whatever its pose.
    expectNear(frame->getLocalTranslate(), {1, 2, 3}, c.name);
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

TEST(MateConnectorFrameTest, ConnectorOnATranslatedSystemIsInWorldCoordinates) {
  MappedLoad load;
  load.map("Scene is Physics3D.System:\n    local_transform.position: Math.Vec3.from_xyz(1, 2, 3)\n"
           "    at is Physics3D.Charges.MateConnector:\n        position: Math.Vec3.from_xyz(1, 0, 0)\n"
           "    redirected is Physics3D.Charges.RedirectedMateConnector:\n        position: Math.Vec3.from_xyz(1, 0, 0)\n");
  auto frame = load.mapper->mapMateConnector(load.at<MateConnector>("at"));
  EXPECT_EQ(frame->getParent(), nullptr);
  expectNear(frame->getLocalTranslate(), {2, 2, 3}, "system connector");
  // A redirected connector without parent body stays in its own placement.
  auto redirected = load.mapper->mapMateConnector(load.at<MateConnector>("redirected"));
  expectNear(redirected->getLocalTranslate(), {1, 0, 0}, "redirected connector");
}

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
  expectNear(frame->getPosition(), {11, 0, 4}, "observer frame");
}

}  // namespace
}  // namespace zelktavrin::test
