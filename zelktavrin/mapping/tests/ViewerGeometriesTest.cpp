// The record of the geometries a viewer added: each leaves its body's mass,
// and a geometry gone is none of them, also one made at its address since.
#include <vector>

#include <gtest/gtest.h>

#include <zelk/RigidBody.h>
#include <zelkCollide/Geometry.h>
#include <zelktavrin/ViewerGeometries.h>

namespace zelktavrin {
namespace {

TEST(ViewerGeometriesTest, AViewersGeometryWeighsNothingAndIsForgottenWhenGone) {
  zelk::RigidBodyRef body = new zelk::RigidBody("body");
  body->add(new zelkCollide::Geometry(new zelkCollide::Box(0.5, 0.5, 0.5)));
  const double mass = body->getMassProperties()->getMass();
  zelkCollide::GeometryRef shown = new zelkCollide::Geometry(new zelkCollide::Sphere(2));
  markAsViewerGeometry(*shown);
  body->add(shown.get());
  EXPECT_TRUE(isViewerGeometry(*shown));
  EXPECT_EQ(body->getMassProperties()->getMass(), mass);
  EXPECT_FALSE(isViewerGeometry(*body->getGeometries().front()));

  // Many shown and let go, each followed by a model's geometry, which the
  // allocator is free to place where the shown one stood (and does, here).
  for (int i = 0; i < 1000; ++i) {
    zelkCollide::GeometryRef gone = new zelkCollide::Geometry();
    markAsViewerGeometry(*gone);
    gone = nullptr;
    zelkCollide::GeometryRef own = new zelkCollide::Geometry();
    ASSERT_FALSE(isViewerGeometry(*own)) << i;
  }
  EXPECT_TRUE(isViewerGeometry(*shown));
}

}  // namespace
}  // namespace zelktavrin
