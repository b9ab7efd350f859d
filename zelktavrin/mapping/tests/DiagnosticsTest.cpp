// Each mapping diagnostic that a model can cause, loaded through the real
// load path, at its file, line and column with its exact text.
#include <sys/stat.h>

#include <gmock/gmock.h>

#include <tavrin/Physics3D/System.h>
#include <zelktavrin/InputFiles.h>

#include "LogCapture.h"
#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// A row of the table below: a model text and the complete list of diagnostics that loading it must
// give. An empty list is a claim too: the model must then load without a single diagnostic.
struct DiagnosticCase {
  // Printed only when the row fails. The loop that uses it sets no trace of its own, so without
  // this text a failure would not tell which model it came from.
  const char* name;
  // Lines and columns in the expected texts count from 1 in this text. A member indented by four
  // spaces on the second line is at 2:5, and one indented by eight on the third is at 3:9, so
  // adding a line or changing an indent here moves the expected position.
  const char* source;
  std::vector<std::string> expected;
};

// Some rows rest on their numbers. The diagonal 1, 1, -1 passes e00 = 1 and e00 * e11 = 1 and
// fails at the determinant, -1; the rod fails one step earlier, since 0.833333 * 0 - 0 * 0 is 0.
// The index 4294967298 is 2^32 + 2: cut to 32 bits it would read as 2, a valid corner among three
// vertices, so the row holds only if the range is checked on the wide value.
const DiagnosticCase kCases[] = {
    {"typed root that is neither system nor body", "Gear:\n    teeth is Real: 12\n",
     {"DIR/Model.tavrin:1:1 Expected Simulated Model to inherit one of Physics3D.System or Physics3D.Bodies.RigidBody"}},
    {"body without geometry or tensor, declared inline with the bundle's type",
     "Scene is Physics3D.System:\n    empty is Physics3D.Bodies.RigidBody\n",
     {"DIR/Model.tavrin:2:5 A rigid body without geometries must have explicit mass and inertia tensor"}},
    {"body type declared in the same document",
     "Arm is Physics3D.Bodies.RigidBody:\n    inertia.mass: 2\nScene is Physics3D.System:\n    arm is Arm\n",
     {"DIR/Model.tavrin:1:1 A rigid body without geometries must have explicit mass and inertia tensor"}},
    {"negative mass",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n        inertia.mass: -1\n"
     "        box is Physics3D.Charges.Box\n",
     {"DIR/Model.tavrin:2:5 A rigid body's mass cannot be negative"}},
    {"tensor not positive definite",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n        inertia.tensor.e00: 1\n"
     "        inertia.tensor.e11: 1\n        inertia.tensor.e22: -1\n",
     {"DIR/Model.tavrin:3:9 A rigid body's inertia tensor must be positive definite: that of Scene.body is not "
      "(its determinant is -1)"}},
    // As an export writes a thin rod whose tensor lost its small moment.
    {"tensor not positive definite, body declared as a model of its own",
     "Scene_rod is Physics3D.Bodies.RigidBody:\n    inertia.tensor.e00: 0.833333\n    inertia.tensor.e11: 0.000000\n"
     "    inertia.tensor.e22: 0.833333\n    inertia.mass: 10.000000\nScene is Physics3D.System:\n"
     "    Scene_rod is Scene_rod\n",
     {"DIR/Model.tavrin:2:5 A rigid body's inertia tensor must be positive definite: that of Scene.Scene_rod is not "
      "(e00 * e11 - e01 * e01 is 0)"}},
    {"body made inside a member that is not a system",
     "Holder:\n    body is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
     "Scene is Physics3D.System:\n    holder is Holder\n    listed is Physics3D.Bodies.RigidBody: holder.body\n",
     {"DIR/Model.tavrin:2:5 Body Scene.holder.body must be placed in a System"}},
    {"material written inline in a bundle-typed geometry",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box:\n"
     "            material becomes Physics.Charges.Material:\n                density: 2000\n",
     {"DIR/Model.tavrin:4:13 Material \"Scene.body.box.material\" must be unique, make it a const model"}},
    {"relative mesh path",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
     "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n            path: \"meshes/a.obj\"\n",
     {"DIR/Model.tavrin:3:9 Path meshes/a.obj is not absolute"}},
    {"mesh file that does not exist",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
     "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n            path: \"/nonexistent/a.obj\"\n",
     {"DIR/Model.tavrin:3:9 Mesh file \"/nonexistent/a.obj\" of Scene.body not found"}},
    {"mesh path that is a device",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
     "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n            path: \"/dev/zero\"\n",
     {"DIR/Model.tavrin:3:9 Invalid mesh file \"/dev/zero\" of Scene.body: it is not a regular file"}},
    {"mesh of a package that no package path maps",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
     "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n            path: \"package://arm/meshes/a.stl\"\n",
     {"DIR/Model.tavrin:3:9 Package \"arm\" of mesh \"package://arm/meshes/a.stl\" of Scene.body has no "
      "Urdf.PackagePath"}},
    {"triangle mesh index out of range",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
     "        mesh is Physics3D.Charges.TriMesh:\n"
     "            vertices: [Math.Vec3.X_AXIS(), Math.Vec3.Y_AXIS(), Math.Vec3.Z_AXIS()]\n"
     "            indices: [0, 1, -1]\n",
     {"DIR/Model.tavrin:3:9 Unknown Error with error code 10"}},
    {"triangle mesh index beyond 32 bits",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
     "        mesh is Physics3D.Charges.TriMesh:\n"
     "            vertices: [Math.Vec3.X_AXIS(), Math.Vec3.Y_AXIS(), Math.Vec3.Z_AXIS()]\n"
     "            indices: [0, 1, 4294967298]\n",
     {"DIR/Model.tavrin:3:9 Unknown Error with error code 10"}},
    {"convex mesh the builder refuses",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
     "        hull is Physics3D.Charges.ConvexMesh\n",
     {"DIR/Model.tavrin:3:9 Unknown Error with error code 10"}},
    {"box of a negative and a huge size",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n        inertia.mass: 1\n"
     "        box is Physics3D.Charges.Box:\n            size: Math.Vec3.from_xyz(-1, 1e308, 1e308)\n",
     {"DIR/Model.tavrin:5:13 The size of Scene.body.box cannot be used: x is -1; it must not be negative"}},
    {"box whose volume is not finite",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n        inertia.mass: 1\n"
     "        box is Physics3D.Charges.Box:\n            size: Math.Vec3.from_xyz(1, 1e308, 1e308)\n",
     {"DIR/Model.tavrin:5:13 The size of Scene.body.box cannot be used: its volume or inertia is too large to be "
      "a finite number"}},
    {"cylinder of negative radius",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n        inertia.mass: 1\n"
     "        can is Physics3D.Charges.Cylinder:\n            radius: -0.5\n",
     {"DIR/Model.tavrin:5:13 The radius of Scene.body.can cannot be used: radius is -0.5; it must not be negative"}},
    {"capsule of infinite height",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n        inertia.mass: 1\n"
     "        pill is Physics3D.Charges.Capsule:\n            height: Math.INF\n",
     {"DIR/Model.tavrin:5:13 The height of Scene.body.pill cannot be used: height is inf; it must be finite"}},
    {"sphere of not-a-number radius",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n        inertia.mass: 1\n"
     "        ball is Physics3D.Charges.Sphere:\n            radius: Math.Functions.sqrt(-1)\n",
     {"DIR/Model.tavrin:5:13 The radius of Scene.body.ball cannot be used: radius is nan; it must be finite"}},
    // The body is given its tensor: flat shapes give none.
    {"zero sizes are flat shapes, not errors",
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n        inertia.mass: 1\n"
     "        inertia.tensor.e00: 1\n        inertia.tensor.e11: 1\n        inertia.tensor.e22: 1\n"
     "        box is Physics3D.Charges.Box:\n            size: Math.Vec3.from_xyz(0, 1, 1)\n"
     "        ball is Physics3D.Charges.Sphere:\n            radius: 0\n",
     {}},
    {"a body that does not move needs neither mass nor a positive definite tensor",
     "Scene is Physics3D.System:\n    held is Physics3D.Bodies.RigidBody:\n        is_dynamic: false\n"
     "    flat is Physics3D.Bodies.RigidBody:\n        is_dynamic: false\n        inertia.mass: 1\n"
     "        inertia.tensor.e00: 1\n        inertia.tensor.e11: 1\n        inertia.tensor.e22: -1\n",
     {}},
    {"a clean model", "const Steel is Physics.Charges.Material:\n    density: 7800\n"
     "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
     "        box is Physics3D.Charges.Box:\n            material: Steel\n",
     {}},
};

// Runs the rows independently: a failed expectation does not end the loop, so one run shows all
// the rows that differ.
TEST(MappingDiagnosticsTest, EachCodeAtItsPosition) {
  for (const auto& c : kCases) {
    // A new load for each row, because the whole diagnostics list is compared below and entries
    // left from an earlier model would make the next row fail.
    MappedLoad load;
    load.map(c.source);
    // The match is on the full list, in order and with exact text, so an extra diagnostic fails a
    // row just as a missing one does.
    EXPECT_THAT(load.diagnostics(), ElementsAreArray(c.expected)) << c.name;
  }
}

// A body type of another bundle's document: the diagnostic goes to the
// assignment that made the body, in the user's file.
// A mesh file in another format than those the engine reads is refused by
// its name before it is read, naming it and the formats read; a file whose
// content does not match its extension, or that the reader refuses for a
// bound, is code 6 naming the format its extension gives, with the reason.
TEST(MappingDiagnosticsTest, MeshFilesOfOtherFormats) {
  // Holds the two input files. Their full paths go into both the model text and the expected
  // messages, since the directory is known only at run time.
  ScratchDir files;
  const fs::path ply = files.write("part.ply", "ply\nformat ascii 1.0\n");
  // The content is 23 bytes, shorter than the 84 bytes that come before the first triangle of a
  // binary STL, and it does not begin with "solid", so neither form of the format fits. The space
  // after \x04 ends the hex escape; a letter a to f directly behind it would be taken into the
  // escape.
  const fs::path fake = files.write("part.stl", "PK\x03\x04 a zip named as STL");
  // Must exist before the model is mapped, because the log line checked at the end is written
  // during that call.
  tavrin::testing::LogCapture log;
  MappedLoad load;
  load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n        inertia.mass: 1\n"
           "        a is Physics3D.Charges.ExternalTriMeshGeometry:\n            path: \"" + ply.string() + "\"\n"
           "        b is Physics3D.Charges.ExternalTriMeshGeometry:\n            path: \"" + fake.string() + "\"\n");
  // Compared without regard to order: the test asks for exactly these two diagnostics, not for the
  // geometries to be mapped in the order they are written.
  EXPECT_THAT(load.diagnostics(),
              UnorderedElementsAreArray({"DIR/Model.tavrin:4:9 Mesh file \"" + ply.string() +
                                    "\" of Scene.body is in no format read here; the formats read are STL (.stl), "
                                    "COLLADA (.dae) and Wavefront OBJ (.obj)",
                                "DIR/Model.tavrin:6:9 Invalid .stl file \"" + fake.string() +
                                    "\" of Scene.body: it is not an STL file: neither a binary STL of 84 + 50 bytes "
                                    "a triangle nor text beginning with \"solid\""}));
  // The reason has to reach the log as well, in the same line as the file's path; two separate
  // lines holding one part each would not match.
  EXPECT_THAT(log.lines(), Contains(AllOf(HasSubstr(fake.string()), HasSubstr("it is not an STL file"))));
}

TEST(MappingDiagnosticsTest, TypeInAnotherDocumentPointsAtTheAssignment) {
  ScratchDir parts;
  // Makes the folder a bundle named Parts, the name the model uses in Parts.Arm. Physics3D has to
  // be among the dependencies because Arm inherits its RigidBody.
  parts.write("Parts/config.tavrin",
              "config is BundleConfig:\n    name: \"Parts\"\n    version: \"1.0\"\n"
              "    dependencies: [\"Math\", \"Physics\", \"Physics3D\"]\n");
  // Gives a mass but neither geometry nor tensor, so the type is incomplete by itself and the
  // fault does not depend on anything the user's model adds.
  parts.write("Parts/Arm.tavrin", "Arm is Physics3D.Bodies.RigidBody:\n    inertia.mass: 2\n");
  // The bundle folder is handed over at construction, so its files have to be written before this
  // line and the model naming Parts can be mapped only after it.
  MappedLoad load({(parts.path() / "Parts").string()});
  // The body named first has a box and must stay without a diagnostic; only arm may be reported.
  load.map("Scene is Physics3D.System:\n    first is Physics3D.Bodies.RigidBody:\n"
           "        box is Physics3D.Charges.Box\n    arm is Parts.Arm\n");
  EXPECT_THAT(load.diagnostics(),
              ElementsAreArray({"DIR/Model.tavrin:4:5 A rigid body without geometries must have explicit mass and "
                                "inertia tensor"}));
}

// A package path is not resolved out of its package's folder, and the
// mapping refuses the mesh path at the geometry, naming path and package.
TEST(MappingDiagnosticsTest, MeshPathLeavingItsPackage) {
  // Urdf is loaded for its PackagePath type, which ties the package name arm to a folder in the
  // model below.
  MappedLoad load({std::string(TAVRIN_BUNDLES_DIR) + "/Urdf"});
  load.map("Scene is Physics3D.System:\n    package is Urdf.PackagePath:\n        name: \"arm\"\n"
           "        path: \"/data/arm\"\n    body is Physics3D.Bodies.RigidBody:\n"
           "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n"
           "            path: \"package://arm/meshes/../../../etc/passwd\"\n");
  EXPECT_THAT(load.diagnostics(),
              ElementsAreArray({"DIR/Model.tavrin:6:9 Path package://arm/meshes/../../../etc/passwd leaves the "
                                "folder of package arm"}));
}

// A mesh file is read only when it is a regular file of at most the limit:
// a FIFO, a directory and a file one byte too large are each refused with
// code 6 naming the reason, and an error line naming the path, without
// reading (a FIFO with no writer would block the load for good).
TEST(MappingDiagnosticsTest, MeshFilesThatAreNotRead) {
  ScratchDir files;
  const fs::path fifo = files.path() / "mesh.fifo";
  // Fatal on failure: without the FIFO the path would not exist, and the case would meet the
  // diagnostic for a missing file instead.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Written empty and then grown by the next line, which needs an existing file to resize.
  const fs::path huge = files.write("huge.obj", "");
  fs::resize_file(huge, kMaxInputFileBytes + 1);  // sparse: no disk is used
  // A directory whose name ends in .obj, so its name alone would pass as a format that is read and
  // the refusal has to come from the kind of file.
  const fs::path folder = files.path() / "folder.obj";
  fs::create_directories(folder);
  // The FIFO's extension is no mesh format, so its text says "mesh file" where the other two say
  // ".obj file". The sizes are written out as 536870912, which is 512 * 1024 * 1024, and one more,
  // so a change of kMaxInputFileBytes has to be carried into this text.
  struct Case {
    fs::path path;
    const char* logged;
    // Holds the message without its position. The three cases share one model layout, so the loop
    // puts the same 3:9 in front.
    std::string diagnostic;
  } cases[] = {
      {fifo, "is not a regular file", "Invalid mesh file \"" + fifo.string() + "\" of Scene.body: it is not a regular file"},
      {folder, "is not a regular file",
       "Invalid .obj file \"" + folder.string() + "\" of Scene.body: it is not a regular file"},
      {huge, "bytes, more than the",
       "Invalid .obj file \"" + huge.string() +
           "\" of Scene.body: it holds 536870913 bytes, more than the 536870912 bytes a mesh file may hold"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop and ahead of the mapping, so that the line found below comes from
    // this path and not from an earlier case.
    tavrin::testing::LogCapture log;
    MappedLoad load;
    load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
             "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n            path: \"" +
             c.path.string() + "\"\n");
    EXPECT_THAT(load.diagnostics(), ElementsAreArray({"DIR/Model.tavrin:3:9 " + c.diagnostic})) << c.path;
    // Severity, path and reason must stand in one log line. Other lines may be present, since only
    // one match is required.
    EXPECT_THAT(log.lines(), Contains(AllOf(HasSubstr("error The mesh file \"" + c.path.string() + "\""),
                                            HasSubstr(c.logged))))
        << c.path;
  }
}

// A mesh file that exists but yields no triangle, whatever its format, is an
// invalid file of that format, with the reason the reader gives; so is one
// whose corners the geometry's scale carries past the largest number.
TEST(MappingDiagnosticsTest, UnreadableMeshFiles) {
  ScratchDir files;
  // The count field says 4 triangles, which needs 84 + 4 * 50 = 284 bytes, but the file has 80 + 4
  // + 60 = 144. The explicit length 4 keeps the zero bytes of the count; built from the bare
  // literal, the string would end at the first of them. The header is all spaces, so the file
  // cannot pass as text STL either.
  files.write("truncated.stl", std::string(80, ' ') + std::string("\x04\0\0\0", 4) + std::string(60, '\0'));
  files.write("noise.dae", "\x7f\x01\x02 not a mesh \xff\xfe");
  // A readable file with finite corners. Only the scale given in the model spoils it: 10 * 1e308
  // is beyond the largest double, about 1.8e308, and becomes infinite. The upper-case extension
  // must still be taken as .obj, as the expected message shows.
  files.write("far.OBJ", "v 0 0 0\nv 10 0 0\nv 0 1 0\nf 1 2 3\n");
  const std::string dir = files.path().string();
  MappedLoad load;
  load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
           "        a is Physics3D.Charges.ExternalTriMeshGeometry:\n            path: \"" + dir + "/truncated.stl\"\n"
           "        b is Physics3D.Charges.ExternalTriMeshGeometry:\n            path: \"" + dir + "/noise.dae\"\n"
           "        c is Physics3D.Charges.ExternalTriMeshGeometry:\n            path: \"" + dir + "/far.OBJ\"\n"
           "            scale: Math.Vec3.from_xyz(1e308, 1, 1)\n");
  EXPECT_THAT(load.diagnostics(),
              UnorderedElementsAre("DIR/Model.tavrin:3:9 Invalid .stl file \"" + dir +
                                       "/truncated.stl\" of Scene.body: it is not an STL file: neither a binary STL "
                                       "of 84 + 50 bytes a triangle nor text beginning with \"solid\"",
                                   "DIR/Model.tavrin:5:9 Invalid .dae file \"" + dir +
                                       "/noise.dae\" of Scene.body: it is not well-formed XML (line 1: not "
                                       "well-formed (invalid token))",
                                   "DIR/Model.tavrin:7:9 Invalid .obj file \"" + dir +
                                       "/far.OBJ\" of Scene.body: a corner is not finite once scaled and placed"));
}

// The mapping must survive an engine that is down: it reports one diagnostic without file or
// position, hence ":0:0", and still returns an assembly that holds nothing but the empty power
// line.
TEST(MappingDiagnosticsTest, EngineNotInitialised) {
  MappedLoad load;
  // Comes after the MappedLoad is built and before the mapping, so only the mapping itself meets
  // the engine in its stopped state.
  zelk::shutdown();
  auto assembly = load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody\n");
  // Restarted before the first check, so the engine is up again for the checks and for the tests
  // that follow in the same process, whatever the checks find.
  zelk::init();
  EXPECT_THAT(load.diagnostics(), ElementsAreArray({":0:0 ZELK is not initialized, did you forget zelkInit?"}));
  // Fatal because the next line reads element 0.
  ASSERT_EQ(assembly->getAssemblies().size(), 1u);
  EXPECT_EQ(assembly->getAssemblies()[0]->getName().str(), "TavrinPowerLine");
  EXPECT_TRUE(assembly->getRigidBodies().empty());
  EXPECT_TRUE(load.simulation->getEventListeners().empty());
}

TEST(MappingDiagnosticsTest, FailedLoadMapsThePlainObject) {
  MappedLoad load;
  auto assembly = load.map("Scene is Physics3D.System:\n    body is Nowhere.Body\n");
  // Makes sure that the load really failed; with an empty list the loop below would check nothing
  // and pass.
  ASSERT_FALSE(load.diagnostics().empty());
  for (const auto& line : load.diagnostics()) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("rigid body")));
  ASSERT_EQ(assembly->getAssemblies().size(), 1u);
  EXPECT_EQ(assembly->getAssemblies()[0]->getName().str(), "TavrinPowerLine");
  // The diagnostics come from loading the model. The mapper's own reporter stays at 0, which shows
  // that mapping the plain object in place of the failed scene added no error.
  EXPECT_EQ(load.mapper->getErrorReporter()->getErrorCount(), 0u);
}

}  // namespace
}  // namespace zelktavrin::test

namespace zelktavrin::test {
namespace {

// A system member's assignment, in the document that holds it, whatever the
// mapper's own source id; a key without assignment reports nothing.
TEST(MappingDiagnosticsTest, ReportAtASystemMember) {
  MappedLoad load;
  // This model gives no diagnostic by itself, so the list checked at the end holds only what the
  // two direct calls below report.
  load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
           "    fn helper() -> Real\n");
  // The calls below need the object as a System; the cast gives null if the root is of another
  // class, which the next line stops on.
  auto scene = std::dynamic_pointer_cast<tavrin::Physics3D::System>(load.root);
  ASSERT_TRUE(scene);
  load.mapper->reportErrorFromKey("body", tavrin::zelkerror::MissingBodyMateConnector, *scene);
  // No member has this name, so there is no assignment to point at. The call must leave the list
  // as it is, which the single expected entry below confirms.
  load.mapper->reportErrorFromKey("nothing", tavrin::zelkerror::MissingBodyMateConnector, *scene);
  EXPECT_THAT(load.diagnostics(),
              ElementsAreArray({"DIR/Model.tavrin:2:5 Interaction must have at least one mateconnector belonging to a "
                                "RigidBody"}));
}

}  // namespace
}  // namespace zelktavrin::test
