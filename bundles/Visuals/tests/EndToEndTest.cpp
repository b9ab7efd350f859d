// Visuals through the language context: what an untouched geometry and
// material hold, and the placement a model gives.
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Visuals/Bundle.h>

#include "LoadTesting.h"

namespace tavrin::bundletest {
namespace {

namespace Geometries = tavrin::Visuals::Geometries;

// Whether every component of the transform is still at its declared
// default: a transform the model never placed.
bool unplaced(const tavrin::Math::AffineTransform& transform) {
  const auto& p = *transform.position();
  const auto& r = *transform.rotation();
  return p.isDefault("x") && p.isDefault("y") && p.isDefault("z") && r.isDefault("x") && r.isDefault("y") &&
         r.isDefault("z") && r.isDefault("w");
}

// An untouched visual has a transform, the identity, whose components are
// all at their defaults (not placed); sizes are positive and meshes are not scaled.
TEST(VisualsDefaults, AreUsableAndUnplaced) {
  Load load(R"(Look:
    box is Visuals.Geometries.Box
    ball is Visuals.Geometries.Sphere
    can is Visuals.Geometries.Cylinder
    mesh is Visuals.Geometries.ExternalTriMeshGeometry
    hull is Visuals.Geometries.ConvexMesh
    paint is Visuals.Materials.TextureMaterial
    placed is Visuals.Geometries.Geometry:
        local_transform.position.z: 2
)");
  ASSERT_EQ(load.diagnostics(), "");
  for (const char* member : {"box", "ball", "can", "mesh", "hull"}) {
    auto geometry = load.at<Geometries::Geometry>(member);
    ASSERT_TRUE(geometry);
    auto transform = geometry->local_transform();
    ASSERT_TRUE(transform && transform->position() && transform->rotation()) << member;
    EXPECT_EQ(transform->position()->z(), 0.0) << member;
    EXPECT_EQ(transform->rotation()->w(), 1.0) << member;
    EXPECT_TRUE(unplaced(*transform)) << member;
    EXPECT_TRUE(geometry->material()) << member;
  }
  auto placed = load.at<Geometries::Geometry>("placed");
  ASSERT_TRUE(placed && placed->local_transform());
  EXPECT_EQ(placed->local_transform()->position()->z(), 2.0);
  EXPECT_FALSE(unplaced(*placed->local_transform()));

  auto box = load.at<Geometries::Box>("box");
  EXPECT_GT(box->size()->x(), 0.0);
  EXPECT_GT(box->size()->y(), 0.0);
  EXPECT_GT(box->size()->z(), 0.0);
  EXPECT_GT(load.at<Geometries::Sphere>("ball")->radius(), 0.0);
  auto can = load.at<Geometries::Cylinder>("can");
  EXPECT_GT(can->radius(), 0.0);
  EXPECT_GT(can->height(), 0.0);
  auto scale = load.at<Geometries::ExternalTriMeshGeometry>("mesh")->scale();
  ASSERT_TRUE(scale);
  EXPECT_EQ((std::vector<double>{scale->x(), scale->y(), scale->z()}), (std::vector<double>{1, 1, 1}));
  EXPECT_TRUE(load.at<Geometries::ConvexMesh>("hull")->vertices().empty());
  auto paint = load.at<tavrin::Visuals::Materials::TextureMaterial>("paint");
  EXPECT_EQ(paint->scale_u(), 1.0);
  EXPECT_EQ(paint->scale_v(), 1.0);
}

}  // namespace
}  // namespace tavrin::bundletest
