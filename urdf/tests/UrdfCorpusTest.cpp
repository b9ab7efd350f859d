// Real robots: the URDF files of Debian's dart-doc package, which the set-up
// script installs. Each test is skipped when the package is missing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tavrin/Annotation.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Files.h>
#include <tavrin/Parser.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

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

// The value of an attribute `name="..."` within `element`, read as a number.
std::optional<double> attributeValue(std::string_view element, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t at = element.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const char* first = element.data() + at + key.size();
  double value = 0;
  if (std::from_chars(first, element.data() + element.size(), value).ec != std::errc()) return std::nullopt;
  return value;
}

// The text from `open` up to the end of the element it opens (its "/>" or
// `close`), from `from` on; empty when there is none.
std::string_view elementAt(std::string_view text, size_t from, const std::string& open, const std::string& close) {
  const size_t begin = text.find(open, from);
  if (begin == std::string_view::npos) return {};
  const size_t tagEnd = text.find('>', begin);
  if (tagEnd == std::string_view::npos) return {};
  if (text[tagEnd - 1] == '/') return text.substr(begin, tagEnd + 1 - begin);
  const size_t end = text.find(close, tagEnd);
  return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end + close.size() - begin);
}

// Each link's mass and six tensor entries as the file writes them, read from
// its text directly: link name to {mass, ixx, iyy, izz, ixy, ixz, iyz}.
std::map<std::string, std::array<double, 7>> fileInertials(const std::string& text) {
  std::map<std::string, std::array<double, 7>> out;
  for (size_t from = 0;;) {
    const std::string_view link = elementAt(text, from, "<link ", "</link>");
    if (link.empty()) return out;
    from = static_cast<size_t>(link.data() - text.data()) + link.size();
    const size_t nameAt = link.find("name=\"") + 6;
    const std::string name(link.substr(nameAt, link.find('"', nameAt) - nameAt));
    const std::string_view inertial = elementAt(link, 0, "<inertial>", "</inertial>");
    if (inertial.empty()) continue;
    const std::string_view mass = elementAt(inertial, 0, "<mass ", "</mass>");
    const std::string_view inertia = elementAt(inertial, 0, "<inertia ", "</inertia>");
    std::array<double, 7> values{};
    int i = 0;
    values[i++] = attributeValue(mass, "value").value_or(0);
    for (const char* entry : {"ixx", "iyy", "izz", "ixy", "ixz", "iyz"})
      values[i++] = attributeValue(inertia, entry).value_or(0);
    out.emplace(name, values);
  }
}

// The value of `path = number` among a model's lines, as the language reads
// the number's text.
std::optional<double> memberValue(const std::vector<std::string>& lines, const std::string& path) {
  for (const auto& line : withPrefix(lines, path + " = ")) {
    double value = 0;
    const char* first = line.data() + path.size() + 3;
    if (std::from_chars(first, line.data() + line.size(), value).ec == std::errc()) return value;
  }
  return std::nullopt;
}

// Every link with inertial data of its own keeps the file's mass and tensor,
// each entry to 1e-12 relative however small (the KR5's palm, whose entries
// need more than ten decimals). A link whose mass the import counts with a
// welded neighbour is noted so and left out.
TEST(UrdfCorpus, EveryLinkKeepsTheInertiaOfTheFile) {
  SKIP_WITHOUT_CORPUS();
  size_t links = 0, small = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".urdf" || isRefused(entry.path())) continue;
    auto imported = importFile(entry.path());
    ASSERT_TRUE(imported) << entry.path();
    for (const auto& [name, file] : fileInertials(Internal::fileGetContents(entry.path()))) {
      const auto model = imported.model(name);
      size_t welded = 0;
      for (const auto& annotation : model->getAnnotations())
        welded += annotation->getIdentifier().lexeme == "urdf_welded_mass";
      if (welded > 1) continue;
      const auto lines = flatten(model);
      if (!memberValue(lines, "inertia.mass")) continue;  // counted with a welded link
      ++links;
      const char* paths[] = {"inertia.mass",      "inertia.tensor.e00", "inertia.tensor.e11", "inertia.tensor.e22",
                             "inertia.tensor.e01", "inertia.tensor.e02", "inertia.tensor.e12"};
      for (int i = 0; i < 7; ++i) {
        const auto value = memberValue(lines, paths[i]);
        ASSERT_TRUE(value) << entry.path() << " " << name << " " << paths[i];
        EXPECT_NEAR(*value, file[i], 1e-12 * std::abs(file[i])) << entry.path() << " " << name << " " << paths[i];
        small += file[i] != 0 && std::abs(file[i]) < 1e-6;
      }
    }
  }
  EXPECT_GE(links, 90u);
  EXPECT_GT(small, 0u);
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
