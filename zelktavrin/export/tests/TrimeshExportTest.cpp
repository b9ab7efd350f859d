// The three trimesh modes: OBJ files, inline arrays, and UUIDs for the shape
// cache.

#include <gtest/gtest.h>
#include <tavrin/Document.h>
#include <tavrin/NodeToStringVisitor.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "ExportScene.h"
#include "ExportTestSupport.h"

namespace zelktavrin {
namespace {

using testing::contains;
using testing::flatten;
using testing::linesStartingWith;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

/// An assembly with one body "hull" whose geometry "mesh" holds `mesh`, with
/// render data, and a second geometry "lid" holding a box.
struct MeshScene {
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("ship");
  zelk::RigidBodyRef hull = new zelk::RigidBody("hull");
  zelk::ref_ptr<zelkCollide::Trimesh> mesh;
  // The arguments are half extents: a 1 here is exported as a size of 2.000000, which the tests
  // below check on x.
  zelkCollide::ShapeRef lid = new zelkCollide::Box(1, 1, 1);

  explicit MeshScene(std::size_t triangles) : mesh(testing::gridMesh(triangles)) {
    auto* geometry = new zelkCollide::Geometry("mesh");
    geometry->add(mesh);
    mesh->setRenderData(new zelkCollide::RenderData());
    geometry->setLocalTransform(zelk::AffineMatrix4x4::translate(0, 0, 2));
    hull->add(geometry);
    // Added after "mesh", so its exported name ends in 1 ("hull_lid_1") while the mesh is
    // "hull_mesh_0". Swapping the two would break the names the tests look up.
    auto* box = new zelkCollide::Geometry("lid");
    box->add(lid);
    hull->add(box);
    assembly->add(hull);
  }
};

// Returns an empty folder under the test temp directory. Leftovers of an earlier run are deleted
// first, as an old OBJ file would let the `fs::exists` checks pass without an export. Each test
// needs its own `name`, or one would delete another's files.
fs::path freshFolder(const std::string& name) {
  fs::path folder = fs::path(::testing::TempDir()) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(TrimeshExport, InlineWritesIndicesAndVerticesOfALargeMesh) {
  MeshScene scene(100000);
  ASSERT_TRUE(scene.mesh);
  ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::INLINE);
  const std::string text = exporter.assemblyToTavrin(scene.assembly);
  tavrin::ErrorReporter reporter;
  // Parsing the text again checks that it is valid and lets the array elements be counted on nodes
  // instead of in a very long string.
  auto reparsed = testing::owned(tavrin::Parser::parseDocument(text, "t", reporter));
  EXPECT_EQ(reporter.getErrorCount(), 0u);
  auto model = tavrin::dynCast<tavrin::ModelDeclaration>(reparsed->findFirstMember("hull_mesh_0"));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->extendsSegmentsAsString(), "Physics3D.Charges.TriMesh");
  // Gives 0 when the member is missing or is not an array, so a wrong export fails the size checks
  // below instead of dereferencing null.
  auto arrayOf = [&](const std::string& name) -> std::size_t {
    auto member = tavrin::dynCast<tavrin::VarAssignment>(model->findFirstMember(name));
    auto array = member ? tavrin::dynCast<tavrin::Array>(member->getValue()) : nullptr;
    return array ? array->getElements().size() : 0;
  };
  // Three indices per triangle: 100000 * 3 = 300000. The vertices below count one element per
  // vertex, not one per coordinate.
  EXPECT_EQ(arrayOf("indices"), 300000u);
  EXPECT_EQ(arrayOf("vertices"), scene.mesh->getVertices().size());
  // Its render data has no model form outside the shape cache: no visual
  // is written that would show nothing.
  EXPECT_FALSE(reparsed->findFirstMember("hull_visual_mesh_0"));
}

TEST(TrimeshExport, InlineMeshValues) {
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("a");
  zelk::RigidBodyRef body = new zelk::RigidBody("b");
  auto* geometry = new zelkCollide::Geometry("g");
  geometry->add(zelkUtil::TrimeshReaderWriter::createTrimesh({{0, 0, 0}, {1, 0, 0}, {0, -1.5, 0}}, {0, 1, 2}));
  body->add(geometry);
  assembly->add(body);
  // The last argument is the number of digits after the decimal point, which is why the expected
  // numbers read 0.0 and -1.5.
  ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::INLINE, 1);
  const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(assembly)));
  EXPECT_TRUE(contains(lines, "b_g_0.indices = [0, 1, 2]"));
  EXPECT_TRUE(contains(lines,
                       "b_g_0.vertices = [Math.Vec3.from_xyz(0.0, 0.0, 0.0), "
                       "Math.Vec3.from_xyz(1.0, 0.0, 0.0), Math.Vec3.from_xyz(0.0, -1.5, 0.0)]"));
}

// The text streamed from the meshes is the text of the document: the same
// numbers at every precision, a value that is not a number as 0, infinities
// as Math.INF and Math.NEG_INF, a convex hull's vertices, and a mesh written
// inline because its OBJ file could not be written.
TEST(TrimeshExport, StreamedTextIsTheDocumentsText) {
  const double inf = std::numeric_limits<double>::infinity();
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("a");
  zelk::RigidBodyRef body = new zelk::RigidBody("b");
  auto* odd = new zelkCollide::Geometry("odd");
  // The first vertex has a NaN, a negative zero and a huge value, the second both infinities, the
  // third a tiny and a large fraction. The second triangle reuses the same vertices in reverse
  // order, so index order matters.
  odd->add(new zelkCollide::Trimesh({{std::nan(""), -0.0, 1e300}, {inf, -inf, 0.1}, {-1.25, 2.5e-7, 123456789.5}},
                                    {0, 1, 2, 2, 1, 0}));
  body->add(odd);
  auto* grid = new zelkCollide::Geometry("grid");
  grid->add(testing::gridMesh(5000));
  body->add(grid);
  auto* hull = new zelkCollide::Geometry("hull");
  hull->add(zelkUtil::ConvexReaderWriter::createConvex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  body->add(hull);
  auto* empty = new zelkCollide::Geometry("empty");
  // No vertices and no triangles: both ways of writing must also agree on empty arrays.
  empty->add(new zelkCollide::Trimesh({}, {}));
  body->add(empty);
  assembly->add(body);
  // The reference text: builds the whole document and prints it through the visitor, with no
  // streaming of mesh data by the exporter. The tests compare `assemblyToTavrin` with it.
  auto documentText = [&](ZelkToTavrinMapper& exporter) {
    std::ostringstream out;
    tavrin::NodeToStringVisitor writer(out, "    ", false);
    testing::owned(exporter.assemblyToDocument(assembly))->accept(writer);
    return out.str();
  };
  for (std::uint32_t precision : {0u, 1u, 6u, 17u, ZelkToTavrinMapper::kMaxPrecision}) {
    ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::INLINE, precision);
    const std::string text = documentText(exporter);
    // The same exporter converts the same assembly three times in each round, so nothing kept from
    // one export, such as recorded UUIDs or used names, may change the next.
    EXPECT_EQ(exporter.assemblyToTavrin(assembly), text) << precision;
    std::ostringstream streamed;
    exporter.assemblyToTavrin(assembly, streamed);
    EXPECT_EQ(streamed.str(), text) << precision;
  }
  // This folder is never created, so the OBJ files cannot be written and the meshes fall back to
  // inline arrays. No precision is passed, and the numbers come out with six digits.
  ZelkToTavrinMapper unwritable((fs::path(::testing::TempDir()) / "no" / "such" / "folder").string(), false);
  const std::string text = documentText(unwritable);
  // The NaN has become 0.000000 and the negative zero has kept its sign. The expected text stops
  // before the third coordinate, 1e300, whose fixed notation would run to hundreds of digits.
  EXPECT_NE(text.find("    indices: [0, 1, 2, 2, 1, 0]\n    vertices: [Math.Vec3.from_xyz(0.000000, -0.000000, "),
            std::string::npos)
      << text.substr(0, 2000);
  EXPECT_NE(text.find("Math.Vec3.from_xyz(Math.INF, Math.NEG_INF, 0.100000)"), std::string::npos);
  EXPECT_EQ(unwritable.assemblyToTavrin(assembly), text);
}

TEST(TrimeshExport, ObjFileReadsBackToTheSameMesh) {
  MeshScene scene(100000);
  const fs::path folder = freshFolder("export_obj_absolute");
  ZelkToTavrinMapper exporter(folder.string(), false);
  const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(scene.assembly)));
  // With `false` as the second constructor argument the document carries the full path, so the
  // expected path is made absolute as well.
  const fs::path file = fs::absolute(folder / "hull_mesh_0.obj");
  EXPECT_TRUE(contains(lines, "hull_mesh_0 is Physics3D.Charges.ExternalTriMeshGeometry"));
  EXPECT_TRUE(contains(lines, "hull_mesh_0.path = \"" + file.string() + "\""));
  auto read = zelkUtil::TrimeshReaderWriter::createTrimesh(file.string());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->getIndices(), scene.mesh->getIndices());
  // Compared exactly, without a tolerance: the coordinates must come through the text of the OBJ
  // file unchanged, whatever precision the document uses.
  EXPECT_EQ(read->getVertices(), scene.mesh->getVertices());
  // The box beside it keeps its size members.
  EXPECT_TRUE(contains(lines, "hull_lid_1.size.x = 2.000000"));
}

TEST(TrimeshExport, RelativeObjPathNamesTheFileAlone) {
  MeshScene scene(2);
  const fs::path folder = freshFolder("export_obj_relative");
  ZelkToTavrinMapper exporter(folder.string(), true);
  const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(scene.assembly)));
  // With `true` the path is the bare file name behind an @, without the folder, although the file
  // itself is still written into `folder`.
  EXPECT_TRUE(contains(lines, "hull_mesh_0.path = @\"hull_mesh_0.obj\""));
  EXPECT_TRUE(fs::exists(folder / "hull_mesh_0.obj"));
}

TEST(TrimeshExport, FailedObjExportIsWrittenInline) {
  MeshScene scene(2);
  ZelkToTavrinMapper exporter((fs::path(::testing::TempDir()) / "no" / "such" / "folder").string(), false);
  const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(scene.assembly)));
  EXPECT_TRUE(linesStartingWith(lines, "hull_mesh_0.path").empty());
  EXPECT_TRUE(contains(lines, "hull_mesh_0 is Physics3D.Charges.TriMesh"));
  // Two triangles that share the edge from 0 to 102. The numbers fit a grid with 101 vertices per
  // row: 0 and 1 in the first row, 101 and 102 next to them in the second.
  EXPECT_TRUE(contains(lines, "hull_mesh_0.indices = [0, 1, 102, 0, 102, 101]"));
}

TEST(TrimeshExport, ObjFileNamesArePortableAndDistinct) {
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("a");
  // Two names that differ in the document but become the same file name once the slash is replaced
  // by an underscore.
  for (const char* name : {"x/y", "x_y"}) {
    zelk::RigidBodyRef body = new zelk::RigidBody(name);
    auto* geometry = new zelkCollide::Geometry("m");
    geometry->add(testing::gridMesh(2));
    body->add(geometry);
    assembly->add(body);
  }
  const fs::path folder = freshFolder("export_obj_names");
  ZelkToTavrinMapper exporter(folder.string(), true);
  const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(assembly)));
  EXPECT_TRUE(contains(lines, "x/y_m_0.path = @\"x_y_m_0.obj\""));
  // "x/y" came first and took "x_y_m_0.obj", so this mesh gets the suffix _2. Only the file name
  // changes: the model keeps its own name, and its path must point at the renamed file, or both
  // models would load one mesh.
  EXPECT_TRUE(contains(lines, "x_y_m_0.path = @\"x_y_m_0_2.obj\""));
  EXPECT_TRUE(fs::exists(folder / "x_y_m_0_2.obj"));
}

TEST(TrimeshExport, CachedModeNamesShapesByUuid) {
  MeshScene scene(2);
  ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::CACHED);
  const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(scene.assembly)));
  const std::string mesh = "\"" + scene.mesh->getUuid().str() + "\"";
  EXPECT_TRUE(contains(lines, "hull_mesh_0 is Physics3D.Charges.ContactGeometry"));
  EXPECT_TRUE(contains(lines, "hull_mesh_0 @uuid = " + mesh));
  EXPECT_TRUE(linesStartingWith(lines, "hull_mesh_0.indices").empty());
  // Unlike inline mode, cached mode does write a visual for the render data. It carries the UUID
  // of the collision mesh, so both models lead to the same cached shape.
  EXPECT_TRUE(contains(lines, "hull_visual_mesh_0 @uuid = " + mesh));
  // The box needs no cache entry: its size members describe it completely, so it gets no UUID
  // annotation.
  EXPECT_TRUE(linesStartingWith(lines, "hull_lid_1 @uuid").empty());
  EXPECT_TRUE(contains(lines, "hull_lid_1.size.x = 2.000000"));
}

TEST(TrimeshExport, CachedModeCanRegenerateShapeUuids) {
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("a");
  zelk::RigidBodyRef body = new zelk::RigidBody("b");
  auto* geometry = new zelkCollide::Geometry();  // unnamed: named by shape UUID
  auto mesh = testing::gridMesh(2);
  geometry->add(mesh);
  body->add(geometry);
  assembly->add(body);
  // Must be read before the export, which gives the shape object itself a new UUID.
  const zelk::Uuid before = mesh->getUuid();
  // The arguments after the mode are six digits, keep the body positions, and regenerate the shape
  // UUIDs.
  ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::CACHED, 6, false, true);
  const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(assembly)));
  const std::string after = mesh->getUuid().str();
  EXPECT_NE(after, before.str());
  // The model's name and its annotation both hold the new UUID, so the shape has to be renumbered
  // before its name is formed. With the old UUID in the annotation, a lookup by the shape's
  // current UUID would not match.
  EXPECT_TRUE(contains(lines, "b_" + after + " @uuid = \"" + after + "\""));
}

TEST(TrimeshExport, OtherModeValuesNameTheMeshBaseOnly) {
  MeshScene scene(2);
  // A mode value outside the ones used above is not refused: the mesh is exported as the base
  // type, with no indices.
  ZelkToTavrinMapper exporter(nullptr, static_cast<ZelkToTavrinTrimeshMode>(5));
  const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(scene.assembly)));
  EXPECT_TRUE(contains(lines, "hull_mesh_0 is Physics3D.Charges.TriMeshGeometry"));
  EXPECT_TRUE(linesStartingWith(lines, "hull_mesh_0.indices").empty());
}

}  // namespace
}  // namespace zelktavrin
