// Real robots: the URDF files of Debian's dart-doc package, which the set-up
// script installs. Each test is skipped when the package is missing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Files.h>
#include <tavrin/Parser.h>

#include <algorithm>
#include <filesystem>

#include "UrdfTestSupport.h"

namespace tavrin::Plugins::Urdf {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace testing;

const fs::path corpus = "/usr/share/doc/dart/data";

#define SKIP_WITHOUT_CORPUS() \
  if (!fs::exists(corpus / "urdf")) GTEST_SKIP() << "dart-doc is not installed (scripts/setup)"

// A missing mesh file is a diagnostic beside the document, which
// test/missing_mesh.urdf has: the reporter is not looked at here.
Imported importFile(const fs::path& path) {
  UrdfPlugin plugin;
  ErrorReporter reporter;
  return Imported(plugin.parse(Internal::fileGetContents(path), importOf(path.string()), reporter));
}

// The files urdfdom refuses, with its reason: no XML, a world instead of a
// robot, and a robot whose neck joint names a head link it lacks.
const std::pair<const char*, const char*> refusedFiles[] = {
    {"urdf/test/invalid.urdf", "Error document empty"},
    {"urdf/test/testWorld.urdf", "Could not find the 'robot' element in the xml file"},
    {"sdf/atlas/atlas_v3.urdf", "Failed to build tree: child link [head] of joint [neck_ry] not found"},
};

bool isRefused(const fs::path& path) {
  for (const auto& [file, reason] : refusedFiles)
    if (path == corpus / file) return true;
  return false;
}

size_t countLines(const std::vector<std::string>& lines, const std::string& part) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const auto& line) { return line.find(part) != std::string::npos; });
}

// Every robot of the corpus that urdfdom reads imports, prints as source
// that parses without a syntax diagnostic, and reads back the same.
TEST(UrdfCorpus, EveryRobotImportsAndPrintsAsSourceThatReadsBack) {
  SKIP_WITHOUT_CORPUS();
  size_t robots = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".urdf" || isRefused(entry.path())) continue;
    ++robots;
    auto imported = importFile(entry.path());
    ASSERT_TRUE(imported) << entry.path();
    const std::string source = imported.source();
    EXPECT_THAT(syntaxErrors(source), IsEmpty()) << entry.path();
    ErrorReporter reporter;
    Imported reread(Parser::parseDocument(source, "printed", reporter));
    ASSERT_EQ(reread.modelNames(), imported.modelNames()) << entry.path();
    for (size_t i = 0; i < imported.document()->getMembers().size(); ++i)
      EXPECT_EQ(flatten(reread.document()->getMembers()[i]->asModelDeclaration()),
                flatten(imported.document()->getMembers()[i]->asModelDeclaration()))
          << entry.path() << " model " << i;
  }
  EXPECT_GE(robots, 12u);
}

TEST(UrdfCorpus, FilesUrdfdomRefusesAreRefusedWithItsReason) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [file, reason] : refusedFiles) {
    LogCapture log;
    const fs::path path = corpus / file;
    EXPECT_FALSE(importFile(path)) << file;
    EXPECT_THAT(log.text(), HasSubstr("Could not import URDF file \"" + path.string() + "\": " + reason));
  }
}

TEST(UrdfCorpus, DrchuboHasFiftyTwoMeshLinksOnFiftyOneHinges) {
  SKIP_WITHOUT_CORPUS();
  auto imported = importFile(corpus / "urdf/drchubo/drchubo.urdf");
  ASSERT_TRUE(imported);
  auto names = imported.modelNames();
  ASSERT_EQ(names.size(), 53u);
  EXPECT_EQ(names.front(), "drchubo");

  auto robotLines = flatten(imported.model("drchubo"));
  EXPECT_EQ(countLines(robotLines, " is Robotics.Joints.HingeJoint"), 51u);
  EXPECT_EQ(countLines(robotLines, "_kinematic_lock"), 0u);
  size_t meshes = 0;
  for (size_t i = 1; i < names.size(); ++i) {
    for (const auto& line : flatten(imported.model(names[i])))
      if (line.rfind("contact_geometry.path = ", 0) == 0) {
        EXPECT_THAT(line, StartsWith("contact_geometry.path = \"package://drchubo/meshes/")) << names[i];
        ++meshes;
      }
  }
  EXPECT_EQ(meshes, 52u);
}

// The wam arm's meshes live in a package named differently from its folder;
// its names begin with "/", and its massless world link is welded to the
// base.
TEST(UrdfCorpus, WamKeepsItsPackagePathsAndNames) {
  SKIP_WITHOUT_CORPUS();
  auto imported = importFile(corpus / "urdf/wam/wam.urdf");
  ASSERT_TRUE(imported);
  EXPECT_THAT(flatten(imported.model("/wam_base")),
              Contains("contact_geometry.path = \"package://herb_description/meshes/wam/wam_base_collision.STL\""));
  auto robotLines = flatten(imported.model("wam"));
  EXPECT_THAT(robotLines, Contains("`/j0`.links = [world, `/wam_base`]"));
  EXPECT_THAT(robotLines, Contains("`/wam_base_world_kinematic_lock`.bodies = [`/wam_base`, world]"));
  EXPECT_THAT(imported.source(), AllOf(HasSubstr("`/wam_base` is Robotics.Links.RigidLink:"),
                                       HasSubstr("world is Robotics.Links.RigidLink")));
}

}  // namespace
}  // namespace tavrin::Plugins::Urdf
