// Package paths through the language context: the mesh paths they rewrite
// when the evaluated model is initialised, how far the rewriting reaches, and
// the log lines that say where to look when something is missing.
#include <filesystem>
#include <fstream>
#include <optional>
#include <unordered_set>
#include <string>

#include <gmock/gmock.h>

#include <ExternalPlugins.h>
#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/Physics3D/Bundle.h>
#include <tavrin/RuntimeContext.h>
#include <tavrin/TavrinContextInternal.h>
#include <tavrin/Urdf/Bundle.h>

#include "LogCapture.h"

namespace tavrin::Urdf {
namespace {

namespace fs = std::filesystem;
using tavrin::Core::Object;
using tavrin::Core::Api::TavrinContext;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The log from info up: the bundle search's trace lines would crowd the
// capture's buffer.
struct Capture : tavrin::testing::LogCapture {
  // The base capture is constructed before this body runs, so the level set here is the one in
  // force for the test. The tests declare the Capture ahead of the Load so that what the load logs
  // is captured too.
  Capture() { spdlog::default_logger()->set_level(spdlog::level::info); }
};

// One load in a context of its own, as the load path makes it.
struct Load {
  // Both registrations enter factories into this context, so they must be done before load()
  // evaluates a model that names the bundle classes.
  Load() : context(std::vector<std::string>{TAVRIN_BUNDLES_DIR}) {
    registerStandardBundles(*context.internal->evaluatorContext());
    zelktavrin::register_external_plugins(context);
  }
  // Keeps the result in `root` for meshPath() and the tests. `model` names the class to evaluate
  // when the text declares several. The check on the diagnostics is not fatal, so callers still
  // assert that the returned object exists before they use it.
  std::shared_ptr<Object> load(const std::string& text, const std::optional<std::string>& model = std::nullopt) {
    root = tavrin::Core::Api::loadModelFromString(text, model, context);
    std::string diagnostics;
    ErrorFormatter formatter;
    for (const auto& error : context.getErrors()) diagnostics += formatter.format(*error) + "\n";
    EXPECT_EQ(diagnostics, "");
    return root;
  }
  // The path of the external trimesh geometry at `member` below the root.
  std::string meshPath(const std::string& member) const {
    // Needs a load() that returned an object, since `root` is dereferenced here. `member` may be a
    // dotted path such as "cell.near.mesh". The cast gives null both for no object and for an
    // object of another class.
    auto geometry = std::dynamic_pointer_cast<Physics3D::Charges::ExternalTriMeshGeometry>(root->getObject(member));
    if (!geometry) {
      // Records the failure and hands back an empty string instead of dereferencing null, so the
      // remaining rows or checks of the test still run.
      ADD_FAILURE() << member << " is no external trimesh geometry";
      return {};
    }
    return geometry->path();
  }
  // Declared before `root`, so it is destroyed after it: the Load lets go of the evaluated objects
  // while their context still exists.
  TavrinContext context;
  std::shared_ptr<Object> root;
};

// A System holding one package path and one body with one mesh.
std::string robotWith(const std::string& name, const std::string& path, const std::string& mesh) {
  // Indentation is part of the model's syntax here. The text ends with a complete line, so a
  // caller can append lines indented by four spaces to give Robot further members. The three
  // arguments are pasted between quotes without escaping, so they must not contain a quote.
  return "Robot is Physics3D.System:\n"
         "    package is Urdf.PackagePath:\n"
         "        name: \"" + name + "\"\n"
         "        path: \"" + path + "\"\n"
         "    link is Physics3D.Bodies.RigidBody:\n"
         "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n"
         "            path: \"" + mesh + "\"\n";
}

TEST(PackagePathInit, RewritesTheBytesOfItsPrefix) {
  struct Case {
    const char* name;
    const char* path;
    const char* mesh;
    // Equal to `mesh` in the rows where nothing may be rewritten.
    const char* expected;
  } cases[] = {
      {"arm", "/data/arm", "package://arm/meshes/base.stl", "/data/arm/meshes/base.stl"},
      {"arm", "/data/arm", "package://arm2/x.stl", "package://arm2/x.stl"},
      {"arm", "/data/arm", "PACKAGE://arm/x.stl", "PACKAGE://arm/x.stl"},
      {"arm", "/data/arm", "package://arm", "package://arm"},
      {"arm", "/data/arm", "/already/absolute.stl", "/already/absolute.stl"},
      {"arm", "", "package://arm/x.stl", "/x.stl"},
      // A relative folder would depend on where the process runs.
      {"arm", "data/arm", "package://arm/x.stl", "package://arm/x.stl"},
      {"arm", "/data/arm/", "package://arm/x.stl", "/data/arm//x.stl"},
      {"arm", "/data/arm", "package://arm/meshes/../base.stl", "/data/arm/meshes/../base.stl"},
      // Out of the package's folder: left as it is, for the mapping to refuse.
      {"arm", "/data/arm", "package://arm/../../secret.txt", "package://arm/../../secret.txt"},
      {"arm", "/data/arm", "package://arm/meshes/../../x.stl", "package://arm/meshes/../../x.stl"},
      {"arm", "/data/arm", "package://arm//../x.stl", "package://arm//../x.stl"},
  };
  for (const auto& c : cases) {
    Capture log;
    Load robot;
    // A failed assertion returns from the whole test, so a row that does not load ends the loop; a
    // wrong path below is recorded and the next row still runs.
    ASSERT_TRUE(robot.load(robotWith(c.name, c.path, c.mesh))) << c.mesh;
    EXPECT_EQ(robot.meshPath("link.mesh"), c.expected) << c.name << " at \"" << c.path << "\" on " << c.mesh;
  }
}

// Sub-systems at any depth are reached; a sibling of the holding System is
// not.
TEST(PackagePathInit, ReachesTheBodiesBelowItsSystemOnly) {
  Load world;
  // The package path is a member of Cell. Arm hangs two Systems below it through Middle, and once
  // more beside Cell as `sibling`, so the same class is seen both inside and outside the reach.
  // The Box in `near` puts a geometry without a mesh path in the way of the walk. "World" picks
  // the root among the four declared classes.
  ASSERT_TRUE(world.load(R"(Arm is Physics3D.System:
    link is Physics3D.Bodies.RigidBody:
        mesh is Physics3D.Charges.ExternalTriMeshGeometry:
            path: "package://arm/arm.stl"
Middle is Physics3D.System:
    arm is Arm
Cell is Physics3D.System:
    package is Urdf.PackagePath:
        name: "arm"
        path: "/data/arm"
    middle is Middle
    near is Physics3D.Bodies.RigidBody:
        block is Physics3D.Charges.Box
        mesh is Physics3D.Charges.ExternalTriMeshGeometry:
            path: "package://arm/near.stl"
World is Physics3D.System:
    cell is Cell
    sibling is Arm
)",
                         "World"));
  EXPECT_EQ(world.meshPath("cell.middle.arm.link.mesh"), "/data/arm/arm.stl");
  EXPECT_EQ(world.meshPath("cell.near.mesh"), "/data/arm/near.stl");
  // Same class and same text as cell.middle.arm, yet untouched: the rewriting changes the
  // evaluated objects one by one, not the class they come from.
  EXPECT_EQ(world.meshPath("sibling.link.mesh"), "package://arm/arm.stl");
}

TEST(PackagePathInit, WithoutAnOwningSystemItLogsAndRewritesNothing) {
  Capture log;
  Load top;
  // The load itself succeeds with empty diagnostics: a package path without a System around it is
  // reported in the log and not as an error of the context.
  ASSERT_TRUE(top.load("Top is Urdf.PackagePath:\n    name: \"arm\"\n    path: \"/data/arm\"\n"));
  // A plain string in Contains has to equal a whole captured line, level included, so any change
  // to the wording of the message must be repeated here.
  EXPECT_THAT(log.lines(), Contains("error When resolving URDF packagepath with name arm, owner of PackagePath is "
                                    "requried to be a Physics3D::System"));
}

// Each warns about the other; the one initialised first rewrites, and the
// other finds nothing left to rewrite.
TEST(PackagePathInit, ADuplicateNameWarnsAndOneRewrites) {
  Capture log;
  Load robot;
  // The appended lines are indented by four spaces, which makes `again` a second package path of
  // the same Robot.
  ASSERT_TRUE(robot.load(robotWith("arm", "/data/first", "package://arm/x.stl") +
                         "    again is Urdf.PackagePath:\n        name: \"arm\"\n        path: \"/data/second\"\n"));
  // Which of the two is initialised first is left open, so either folder is accepted.
  EXPECT_THAT(robot.meshPath("link.mesh"), ::testing::AnyOf("/data/first/x.stl", "/data/second/x.stl"));
  // The object is given by its path from the root class, followed by its quoted folder, so the two
  // clashing entries can be told apart.
  EXPECT_THAT(log.lines(), Contains("warning Package path with name arm was defined multiple times: Robot.again:\"/data/second\""));
  EXPECT_THAT(log.lines(), Contains("warning Package path with name arm was defined multiple times: Robot.package:\"/data/first\""));
}

TEST(PackagePathInit, RunsOncePerObject) {
  Capture log;
  Load robot;
  // The folder does not exist on purpose: each run of the initialisation would log a line that
  // names it, which makes the runs countable.
  ASSERT_TRUE(robot.load(robotWith("arm", "/no/such/directory", "package://arm/x.stl")));
  auto package = robot.root->getObject("package");
  ASSERT_TRUE(package);
  package->triggerOnInit(*robot.context.internal->getRuntimeContext());
  // Loading has already initialised the package once, and the call above asks for it again. A
  // second run would bring the count to 2.
  size_t lines = 0;
  // The comparison adds 0 or 1, so this counts lines and not occurrences within a line.
  for (const auto& line : log.lines()) lines += line.find("/no/such/directory") != std::string::npos;
  EXPECT_EQ(lines, 1u);
  // A missing folder is reported but does not stop the rewriting.
  EXPECT_EQ(robot.meshPath("link.mesh"), "/no/such/directory/x.stl");
}

// Each failure is one error line that names what to look for.
TEST(PackagePathInit, FailuresNameWhereToLook) {
  const fs::path directory = fs::temp_directory_path() / "tavrin-package-path-test";
  fs::create_directories(directory / "meshes");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the first model is loaded.
  std::ofstream(directory / "meshes" / "present.stl") << "solid x\nendsolid x\n";

  struct Case {
    std::string path;
    std::string mesh;
    // Every string listed must occur in the single error line.
    std::vector<std::string> named;  // empty: no error line at all
  } cases[] = {
      {directory.string(), "package://arm/meshes/present.stl", {}},
      {directory.string(),
       "package://arm/meshes/missing.stl",
       {"arm", "\"" + directory.string() + "\"", "\"" + directory.string() + "/meshes/missing.stl\""}},
      {"/no/such/directory", "package://arm/meshes/base.stl", {"arm", "\"/no/such/directory\""}},
      {"meshes/arm", "package://arm/meshes/base.stl", {"arm", "\"meshes/arm\"", "not absolute"}},
      {directory.string(),
       "package://arm/meshes/../../present.stl",
       {"arm", "\"package://arm/meshes/../../present.stl\"", "leads out of the package directory"}},
  };
  // The rows go from no failure to a missing file, a missing folder, a relative folder and a path
  // that climbs out. In the last one "meshes" goes down to level 1, and the two ".." lead to 0 and
  // then to -1, above the package.
  for (const auto& c : cases) {
    Capture log;
    Load robot;
    ASSERT_TRUE(robot.load(robotWith("arm", c.path, c.mesh)));
    std::vector<std::string> errors;
    // Searching backwards from position 0 can match at the start of the line alone, so this is a
    // test for the level prefix and ignores "error " further inside a message.
    for (const auto& line : log.lines())
      if (line.rfind("error ", 0) == 0) errors.push_back(line);
    if (c.named.empty()) {
      EXPECT_THAT(errors, IsEmpty()) << c.mesh;
      continue;
    }
    // Has to be fatal because errors[0] is read next. It also rules out a second line for the same
    // cause, such as one for the file after one for its missing folder.
    ASSERT_EQ(errors.size(), 1u) << c.mesh;
    for (const auto& part : c.named) EXPECT_THAT(errors[0], HasSubstr(part)) << c.mesh;
  }
  fs::remove_all(directory);
}

TEST(PackagePathInit, TheMappingNamesAnUnmappedPackage) {
  Capture log;
  EXPECT_TRUE(PackagePath::logUnmappedPackage("package://wam/meshes/link.stl"));
  EXPECT_FALSE(PackagePath::logUnmappedPackage("/data/wam/meshes/link.stl"));
  // Two calls but one line: a path without the scheme logs nothing.
  ASSERT_EQ(log.lines().size(), 1u);
  // The spaces around "wam" make the package's name count as a word of its own; the name inside
  // the quoted path would not match.
  EXPECT_THAT(log.lines()[0], AllOf(HasSubstr("error "), HasSubstr(" wam "), HasSubstr("\"package://wam/meshes/link.stl\""),
                                    HasSubstr("No package path")));
  EXPECT_EQ(PackagePath::packageNameOf("package://wam"), "wam");
  // The next "/" follows the scheme at once, so the name is empty. The result is the same as for a
  // path without the scheme below, so an empty name does not tell the two apart.
  EXPECT_EQ(PackagePath::packageNameOf("package:///x"), "");
  EXPECT_EQ(PackagePath::packageNameOf("wam/x"), "");
  // Counting levels below the package: here ".." goes from 0 to -1. In the next path "." stays at
  // 0, "a" gives 1, and the two ".." give 0 and -1; the final "b" does not make up for having been
  // above. "a/../b" runs 1, 0, 1 and stays inside.
  EXPECT_TRUE(PackagePath::leavesPackage("package://wam/.."));
  EXPECT_TRUE(PackagePath::leavesPackage("package://wam/./a/../../b"));
  EXPECT_FALSE(PackagePath::leavesPackage("package://wam/a/../b"));
  EXPECT_FALSE(PackagePath::leavesPackage("package://wam"));
  // Without the scheme there is no package to leave, whatever the dots do.
  EXPECT_FALSE(PackagePath::leavesPackage("/data/../x"));
}

// The robots of Debian's dart-doc corpus, imported and given the directory
// of their package: every collision mesh names a file that exists.
TEST(PackagePathInit, CorpusRobotsResolveTheirMeshes) {
  const fs::path corpus = "/usr/share/doc/dart/data/urdf";
  // Without the corpus the test is reported as skipped and not as passed.
  if (!fs::exists(corpus)) GTEST_SKIP() << "dart-doc is not installed (scripts/setup)";
  struct Case {
    const char* urdf;
    // The name used in the mesh paths, which need not be the folder's name: the wam robot asks for
    // "herb_description" but its files lie in "wam".
    const char* package;
    const char* directory;
    size_t meshes;
  } cases[] = {
      {"drchubo/drchubo.urdf", "drchubo", "drchubo", 52},
      {"wam/wam.urdf", "herb_description", "wam", 8},
  };
  for (const auto& c : cases) {
    Capture log;
    Load cell;
    // The imported robot is wrapped in a System that also holds the package path, because a
    // package path reaches what lies below its owner. "Cell" selects the wrapper as the root.
    ASSERT_TRUE(cell.load("import \"" + (corpus / c.urdf).string() + "\" as Imported\n"
                          "Cell is Physics3D.System:\n"
                          "    package is Urdf.PackagePath:\n"
                          "        name: \"" + c.package + "\"\n"
                          "        path: \"" + (corpus / c.directory).string() + "\"\n"
                          "    robot is Imported\n",
                          "Cell"))
        << c.urdf;
    // A set of pointers, so an object that can be reached in several ways is counted once.
    std::unordered_set<std::shared_ptr<Object>> objects;
    cell.root->extractNestedObjectFieldsTo(objects);
    size_t meshes = 0;
    for (const auto& object : objects) {
      auto mesh = std::dynamic_pointer_cast<Physics3D::Charges::ExternalTriMeshGeometry>(object);
      if (!mesh) continue;
      ++meshes;
      EXPECT_TRUE(fs::exists(mesh->path())) << c.urdf << ": " << mesh->path();
      EXPECT_EQ(mesh->path().find("package://"), std::string::npos) << c.urdf << ": " << mesh->path();
    }
    // Without this count the loop would also pass when it finds no mesh at all.
    EXPECT_EQ(meshes, c.meshes) << c.urdf;
    // Warnings are let through; a line that begins with the error level is not.
    for (const auto& line : log.lines()) EXPECT_EQ(line.rfind("error ", 0), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tavrin::Urdf
