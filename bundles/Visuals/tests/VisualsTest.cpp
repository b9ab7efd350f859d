// The nine Visuals classes: their table, vertices that keep a place for
// every element, values of each kind, members that keep only their class,
// and registration.
#include <tavrin/Visuals/Bundle.h>

#include "BundleTesting.h"
#include "Visuals_internal.h"

namespace tavrin::bundletest {
namespace {

namespace Geometries = tavrin::Visuals::Geometries;

class VisualsTest : public BundleTest {};

TEST_F(VisualsTest, ClassTable) {
  const std::string g = "tavrin::Visuals::Geometries::";
  const Names placed{"local_transform", "material"};
  // In each row, members holding a scalar, string or array stand only in the first name list,
  // while those holding an object stand in both. So Sphere has radius in the first list only, and
  // Box has size in both.
  const ClassRow rows[] = {
      {"Visuals::Geometries::Geometry", {g + "Geometry"}, placed, placed},
      {"Visuals::Geometries::Box", {g + "Geometry", g + "Box"}, {"local_transform", "material", "size"},
       {"local_transform", "material", "size"}},
      {"Visuals::Geometries::Sphere", {g + "Geometry", g + "Sphere"}, {"local_transform", "material", "radius"},
       placed},
      {"Visuals::Geometries::Cylinder", {g + "Geometry", g + "Cylinder"},
       {"height", "local_transform", "material", "radius"}, placed},
      {"Visuals::Geometries::TriMeshGeometry", {g + "Geometry", g + "TriMeshGeometry"}, placed, placed},
      {"Visuals::Geometries::ConvexMesh", {g + "Geometry", g + "TriMeshGeometry", g + "ConvexMesh"},
       {"local_transform", "material", "vertices"}, placed},
      {"Visuals::Geometries::ExternalTriMeshGeometry",
       {g + "Geometry", g + "TriMeshGeometry", g + "ExternalTriMeshGeometry"},
       {"local_transform", "material", "path", "scale"},
       {"local_transform", "material", "scale"}},
      {"Visuals::Materials::Material", {"tavrin::Visuals::Materials::Material"}, {}, {}},
      {"Visuals::Materials::TextureMaterial",
       {"tavrin::Visuals::Materials::Material", "tavrin::Visuals::Materials::TextureMaterial"},
       {"path", "repeat", "scale_u", "scale_v"},
       {}},
  };
  for (const auto& row : rows) checkRow(row);
}

TEST_F(VisualsTest, VerticesKeepAPlaceForEveryElement) {
  auto mesh = make<Geometries::ConvexMesh>("Visuals::Geometries::ConvexMesh");
  auto a = make("Math::Vec3");
  auto b = make("Math::Vec3");
  // The Vec2 is an object of the wrong class for this array. Its slot becomes null instead of
  // being dropped, so the size stays 3 and b keeps index 2. Reading the array back gives an
  // undefined Any at index 1.
  mesh->setDynamic("vertices", Any(Any::Array{Any(a), Any(make("Math::Vec2")), Any(b)}));
  ASSERT_EQ(mesh->vertices().size(), 3u);
  EXPECT_FALSE(mesh->vertices()[1]);
  EXPECT_EQ(mesh->getDynamic("vertices"), Any(Any::Array{Any(a), Any(), Any(b)}));
  // A value that is no array throws, but the old elements are gone afterwards. This differs from
  // the scalar members tested below, which keep their value when a set fails.
  EXPECT_EQ(failure([&] { mesh->setDynamic("vertices", Any("points")); }), "Any does not represent an Array");
  EXPECT_TRUE(mesh->vertices().empty());
}

TEST_F(VisualsTest, ValuesOfEachKind) {
  auto sphere = make<Geometries::Sphere>("Visuals::Geometries::Sphere");
  // An Int given to a Real member is widened, so 2 reads back as 2.0. The reverse courtesy does
  // not exist for Bool: the Int 1 given to repeat below throws.
  sphere->setDynamic("radius", Any(2L));
  EXPECT_EQ(sphere->getDynamic("radius"), Any(2.0));
  auto texture = make<tavrin::Visuals::Materials::TextureMaterial>("Visuals::Materials::TextureMaterial");
  texture->setDynamic("repeat", Any(true));
  EXPECT_EQ(failure([&] { texture->setDynamic("repeat", Any(1L)); }), "Any does not represent a Bool");
  EXPECT_TRUE(texture->repeat()) << "the value stays";
  texture->setDynamic("path", Any("/a.png"));
  EXPECT_EQ(failure([&] { texture->setDynamic("path", Any(1.0)); }), "Any does not represent a String");
  EXPECT_EQ(texture->path(), "/a.png");

  auto box = make<Geometries::Box>("Visuals::Geometries::Box");
  // An object of the wrong class does not throw as a wrong scalar does. The member becomes null
  // and reads back as undefined.
  box->setDynamic("material", Any(make("Physics::Charges::Material")));
  EXPECT_FALSE(box->material()) << "a physics material is no render material";
  EXPECT_TRUE(box->getDynamic("material").isUndefined());
  // The cast wraps the texture as a plain Object, so the setter has to find the material class at
  // run time. The member then points to the same instance, not to a copy.
  box->setDynamic("material", Any(std::shared_ptr<Object>(texture)));
  EXPECT_EQ(box->material(), texture);
  box->setDynamic("size", Any(make("Math::Quat")));
  EXPECT_FALSE(box->size());
  EXPECT_EQ(objectFields(*box).size(), 3u) << "the empty size keeps its place";

  // A plain material keeps any name among its fields.
  auto material = make("Visuals::Materials::Material");
  // The class declares no member of this name, yet the value is stored and listed among the
  // entries. Calling the name as a method gives undefined instead of throwing.
  material->setDynamic("colour", Any("red"));
  EXPECT_EQ(material->getDynamic("colour"), Any("red"));
  EXPECT_EQ(entryNames(*material), Names{"colour"});
  EXPECT_TRUE(material->callDynamic("colour", {}).isUndefined());
}

TEST_F(VisualsTest, Registration) {
  checkRegistration(&Visuals_register_factories,
                    {"Visuals::Geometries::Box", "Visuals::Geometries::ConvexMesh", "Visuals::Geometries::Cylinder",
                     "Visuals::Geometries::ExternalTriMeshGeometry", "Visuals::Geometries::Geometry",
                     "Visuals::Geometries::Sphere", "Visuals::Geometries::TriMeshGeometry",
                     "Visuals::Materials::Material", "Visuals::Materials::TextureMaterial"});
  // The map names have the form ClassDesc::mapName builds: bundle, levels and class joined by
  // double underscores. Both maps are empty because neither class has a native method.
  EXPECT_TRUE(tavrin::Visuals::Geometries::Visuals__Geometries__Box__methodMap.empty());
  EXPECT_TRUE(tavrin::Visuals::Materials::Visuals__Materials__Material__methodMap.empty());
}

}  // namespace
}  // namespace tavrin::bundletest
