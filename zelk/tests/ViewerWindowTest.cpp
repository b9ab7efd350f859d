// The one test that draws: a windowed application under a virtual display
// (ctest runs it through xvfb-run) renders one box, and the frame read back
// after the draw shows it in the middle of the background.

#include <zelkOSG/ExampleApplication.h>
#include <zelkOSG/Visual.h>
#include <zelkSDK/Assembly.h>

#include <gtest/gtest.h>

#include <array>

namespace {

using Pixel = std::array<int, 3>;

Pixel pixelAt(const osg::Image& image, int x, int y) {
  const unsigned char* p = image.data(x, y);
  return {p[0], p[1], p[2]};
}

TEST(ViewerWindow, DrawsOneBoxOverTheBackground) {
  zelk::ref_ptr<zelkOSG::ExampleApplication> app =
      new zelkOSG::ExampleApplication(zelkOSG::ExampleApplication::Mode::Windowed);
  app->setSceneLoader([](zelkOSG::ExampleApplication& a) {
    zelkSDK::AssemblyRef scene = new zelkSDK::Assembly("scene");
    zelk::RigidBodyRef body = new zelk::RigidBody("body");
    zelkCollide::GeometryRef box = new zelkCollide::Geometry(new zelkCollide::Box(0.5, 0.5, 0.5));  // 1 m
    body->add(box.get(), false);
    scene->add(body.get());
    a.getSimulation()->add(scene.get());
    zelkOSG::createVisual(box.get(), a.getRoot());
    return true;
  });
  ASSERT_TRUE(app->reloadScene());
  ASSERT_TRUE(app->realize(320, 240)) << "no display: run through xvfb-run";
  app->setCaptureFrames(true);
  for (int i = 0; i < 5 && !app->isDone(); ++i) app->frame();

  const osg::Image* image = app->getCapturedFrame();
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->s(), 320);
  ASSERT_EQ(image->t(), 240);
  const Pixel background{51, 51, 102};
  EXPECT_NE(pixelAt(*image, 160, 120), background);
  for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 239}, {319, 239}})
    EXPECT_EQ(pixelAt(*image, x, y), background) << "corner " << x << ", " << y;
}

}  // namespace
