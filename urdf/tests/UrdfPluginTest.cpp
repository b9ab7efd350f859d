// The plugin: its interface, the document it returns, its rejections and the
// source text of its documents.

#include <console_bridge/console.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <map>
#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/VarAssignment.h>
#include <tavrin/Parser.h>

#include <UrdfPlaces.h>

#include "UrdfTestSupport.h"

namespace tavrin::Plugins::Urdf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace testing;

// `count` links, each written with a form feed after its name.
std::string formFedLinks(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "<link\fname=\"l" + std::to_string(i) + "\"/>";
  return text;
}

// `levels` elements, each inside the one before.
std::string deep(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "<x>";
  for (std::size_t i = 0; i < levels; ++i) text += "</x>";
  return text;
}

TEST(UrdfPlugin, ServesUrdfFilesByTheirText) {
  UrdfPlugin plugin;
  EXPECT_THAT(plugin.extensions(), ElementsAre(".urdf"));
  EXPECT_TRUE(plugin.keyShouldBeSource());
}

TEST(UrdfPlugin, TheRobotModelIsNamedByImportOrRobotElement) {
  struct Case {
    const char* name;
    std::shared_ptr<Import> import;
    const char* model;
  };
  const Case cases[] = {
      {.name = "no import", .import = nullptr, .model = "arm"},
      {.name = "import without as", .import = importOf("robots/arm.urdf"), .model = "arm"},
      {.name = "import as", .import = importOf("robots/arm.urdf", {"tools", "Gripper"}), .model = "Gripper"},
  };
  for (const Case& c : cases) {
    auto imported = importUrdf(robot(link("base"), "arm"), c.import);
    ASSERT_TRUE(imported) << c.name;
    EXPECT_THAT(imported.modelNames(), ElementsAre(c.model, "base")) << c.name;
  }
}

TEST(UrdfPlugin, TheDocumentHoldsTheRobotThenTheLinksByName) {
  auto imported = importUrdf(robot(link("zeta") + link("alpha") + joint("j", "continuous", "zeta", "alpha"), "arm"),
                             importOf("/somewhere/else/arm.urdf"));
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported.document()->getSourceId(), "/somewhere/else/arm.urdf");
  EXPECT_TRUE(imported.document()->getNamespace().empty());
  EXPECT_THAT(imported.modelNames(), ElementsAre("arm", "alpha", "zeta"));
  auto arm = imported.model("arm");
  EXPECT_EQ(arm->extendsSegmentsAsString(), "Robotics.Robots.Robot");
  EXPECT_EQ(arm->getOwningDocument(), nullptr);
  // The robot element's place in the file.
  EXPECT_EQ(arm->getNameToken().line, 1u);
  EXPECT_EQ(arm->getNameToken().column, 1u);
}

// Names are taken as they are: a robot named like a link gives two models of
// that name.
TEST(UrdfPlugin, ARobotNamedLikeALinkKeepsBothNames) {
  auto imported = importUrdf(robot(link("base"), "base"));
  ASSERT_TRUE(imported);
  EXPECT_THAT(imported.modelNames(), ElementsAre("base", "base"));
}

// urdfdom rejects some texts outright and reads others with complaints,
// dropping what it could not read; both are refused with ImportedFileNotFound
// at the import, and the log names the file and urdfdom's reasons. A name or
// mesh file name that model source cannot carry is refused too.
// A reason that concerns one element of the file is placed at that element
// (`element`, the text it begins with); any other at the import.
TEST(UrdfPlugin, InvalidDescriptionsAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
    const char* element = nullptr;
  };
  const Case cases[] = {
      {.name = "not XML", .text = "This is not a valid URDF file.", .reason = "Error document empty"},
      {.name = "two root links", .text = robot(link("a") + link("b")), .reason = "Two root links found: [a] and [b]"},
      {.name = "revolute without limit",
       .text = robot(link("a") + link("b") + joint("j", "revolute", "a", "b")),
       .reason = "Joint [j] is of type REVOLUTE but it does not specify limits"},
      {.name = "joint from a link to itself",
       .text = robot(link("a") + link("b") + joint("j", "fixed", "a", "a")),
       .reason = "Joint [j] has link [a] as both its parent and its child",
       .element = "<joint name=\"j\""},
      // urdfdom would link these into a loop that it never frees.
      {.name = "joints forming a loop",
       .text = robot(link("a") + link("b") + link("c") + joint("j1", "fixed", "a", "b") +
                     joint("j2", "continuous", "b", "c") + joint("j3", "fixed", "c", "b")),
       .reason = "Joint [j3] makes link [b] its own ancestor: the joints form a loop",
       .element = "<joint name=\"j3\""},
      {.name = "a loop beside the root",
       .text = robot(link("a") + link("b") + link("c") + joint("j1", "fixed", "b", "c") +
                     joint("j2", "fixed", "c", "b")),
       .reason = "Joint [j2] makes link [b] its own ancestor: the joints form a loop",
       .element = "<joint name=\"j2\""},
      {.name = "a joint naming a missing child link",
       .text = robot(link("a") + joint("j", "fixed", "a", "head") + link("b")),
       .reason = "[head]",
       .element = "<joint name=\"j\""},
      {.name = "a joint naming a missing parent link",
       .text = robot(link("a") + link("b") + joint("k", "continuous", "a", "b") + joint("j", "fixed", "hip", "b")),
       .reason = "[hip]",
       .element = "<joint name=\"j\""},
      {.name = "a link named twice",
       .text = robot(link("a") + link("b") + joint("j", "fixed", "a", "b") + link("b", unitInertial())),
       .reason = "'b'",
       .element = "<link name=\"b\"><inertial>"},
      {.name = "a joint named twice",
       .text = robot(link("a") + link("b") + link("c") + joint("j", "fixed", "a", "b") + joint("j", "fixed", "a", "c")),
       .reason = "'j'",
       .element = "<joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"c\"/>"},
      {.name = "no robot element", .text = "<robot_not/>", .reason = "Could not find the 'robot' element"},
      {.name = "unreadable mass",
       .text = robot(link("a",
                          "<inertial><mass value=\"abc\"/><inertia ixx=\"1\" ixy=\"0\" ixz=\"0\" iyy=\"1\" "
                          "iyz=\"0\" izz=\"1\"/></inertial>")),
       .reason = "Inertial: mass [abc] is not a float"},
      {.name = "broken collision",
       .text = robot(link("a", "<collision><geometry><box size=\"1 2\"/></geometry></collision>")),
       .reason = "Could not parse collision element for Link [a]"},
      {.name = "empty link name", .text = robot(link("")), .reason = "a link has an empty name"},
      {.name = "empty robot name", .text = robot(link("a"), ""), .reason = "the robot has an empty name"},
      {.name = "back quote in a link name",
       .text = robot(link("a`b")),
       .reason = "a link name \"a`b\" holds a back quote or a line break"},
      {.name = "line break in a joint name",
       .text = robot(link("a") + link("b") + joint("j&#10;k", "continuous", "a", "b")),
       .reason = "a joint name \"j\nk\" holds a back quote or a line break"},
      // urdfdom's XML parser would recurse once a level until the stack
      // runs out.
      {.name = "elements nested deeper than the limit inside a link",
       .text = robot(link("a", deep(100'000))),
       .reason = "its elements are nested deeper than 100 levels"},
      // TinyXML ends the instruction at its first '>' and recurses through
      // the elements after it.
      {.name = "nesting hidden after a processing instruction",
       .text = robot(link("a", "<?x >" + deep(100'000))),
       .reason = "it holds a processing instruction"},
      {.name = "links written with form feeds",
       .text = robot(formFedLinks(kMaxUrdfLinks + 1)),
       .reason = "the robot has 20001 links, more than the 20000 a robot may have"},
      {.name = "a comment that never ends inside a link",
       .text = robot(link("a", "<!-- " + deep(10))),
       .reason = "it is not well-formed XML (line 1: a comment that does not end)"},
      {.name = "double quote in a mesh file name",
       .text = robot(link("a", "<collision><geometry><mesh filename=\"x&quot;y.stl\"/></geometry></collision>")),
       .reason = "the mesh file name \"x\"y.stl\" of link a holds a double quote or a line break"},
      // An axis of no length gives a moving joint no direction; the first
      // such joint of the file is named, whatever the joints' names.
      {.name = "a revolute joint about a zero axis",
       .text = robot(link("a", unitInertial()) + link("b", unitInertial()) +
                     joint("j", "revolute", "a", "b", "<axis xyz=\"0 0 0\"/>" + limit(-1, 1, 1))),
       .reason = "the axis 0 0 0 of joint j has no length, so it gives the joint no direction",
       .element = "<joint name=\"j\""},
      {.name = "a prismatic and a continuous joint along zero axes",
       .text = robot(link("a", unitInertial()) + link("b", unitInertial()) + link("c", unitInertial()) +
                     joint("z", "prismatic", "a", "b", "<axis xyz=\"-0 0.0 0e5\"/>" + limit(0, 1, 1)) +
                     joint("c", "continuous", "b", "c", "<axis xyz=\"0 0 0\"/>")),
       .reason = "the axis -0 0 0 of joint z has no length, so it gives the joint no direction",
       .element = "<joint name=\"z\""},
      // The square of its length, by which it would be made a unit vector, is
      // no normal number.
      {.name = "a revolute joint about an axis too short to have a direction",
       .text = robot(link("a", unitInertial()) + link("b", unitInertial()) +
                     joint("j", "revolute", "a", "b", "<axis xyz=\"1e-300 0 1e-160\"/>" + limit(-1, 1, 1))),
       .reason = "the axis 1e-300 0 1e-160 of joint j is too short to be made a unit vector, so it gives the joint no "
                 "direction",
       .element = "<joint name=\"j\""},
  };
  UrdfPlugin plugin;
  for (const Case& c : cases) {
    LogCapture log;
    ErrorReporter reporter;
    auto document = plugin.parse(c.text, importOf("robots/bad.urdf"), reporter);
    EXPECT_EQ(document, nullptr) << c.name;
    if (document) document->unbind();
    ASSERT_EQ(reporter.getErrorCount(), 1u) << c.name;
    const auto& error = *reporter.getErrors().front();
    EXPECT_EQ(static_cast<int>(error.getErrorCode()), 10023) << c.name;
    EXPECT_EQ(static_cast<const StringParameterError&>(error).getStringParameter(), "robots/bad.urdf") << c.name;
    EXPECT_THAT(log.text(), HasSubstr("error: Could not import URDF file \"robots/bad.urdf\": ")) << c.name;
    EXPECT_THAT(log.text(), HasSubstr(c.reason)) << c.name;
    if (c.element) {
      EXPECT_THAT(ErrorFormatter().format(error), HasSubstr(c.reason)) << c.name;
      EXPECT_EQ(error.getSourceId(), "robots/bad.urdf") << c.name;
      EXPECT_EQ(error.getLine(), 1u) << c.name;
      EXPECT_EQ(error.getColumn(), c.text.find(c.element) + 1) << c.name;
    } else {
      EXPECT_NE(error.getSourceId(), "robots/bad.urdf") << c.name;
    }
  }
  // The plugin is left as it was: the next description imports.
  auto imported = importUrdf(plugin, robot(link("a")));
  EXPECT_TRUE(imported);
}

// Runs `body` on a thread of `bytes` of stack and waits for it.
void onThreadWithStack(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto run = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// The nesting limit counts every level, the robot and link elements too: a
// document at the limit imports, on the main thread and on a thread with a
// small stack alike (512 kB; a Python thread has 2 MB or more here); one
// level more is refused unparsed, naming the limit.
TEST(UrdfPlugin, NestingUpToTheLimitImports) {
  ASSERT_EQ(kMaxUrdfDepth, 100u);
  // robot, link and 98 more levels
  const std::string atTheLimit = robot(link("a", unitInertial() + deep(kMaxUrdfDepth - 2)));
  EXPECT_TRUE(importUrdf(atTheLimit));
  onThreadWithStack(512 << 10, [&] { EXPECT_TRUE(importUrdf(atTheLimit)); });
  LogCapture log;
  EXPECT_FALSE(importUrdf(robot(link("a", deep(kMaxUrdfDepth - 1)))));
  EXPECT_THAT(log.text(), HasSubstr("its elements are nested deeper than 100 levels"));
}

// A robot may have up to the limit of links; one more is refused before
// urdfdom reads it, naming the limit.
TEST(UrdfPlugin, LinksUpToTheLimitImport) {
  auto chain = [](std::size_t links) {
    std::string body;
    for (std::size_t i = 0; i < links; ++i) body += link("l" + std::to_string(i));
    for (std::size_t i = 1; i < links; ++i)
      body += joint("j" + std::to_string(i), "continuous", "l" + std::to_string(i - 1), "l" + std::to_string(i));
    return robot(body);
  };
  Imported imported = importUrdf(chain(kMaxUrdfLinks));
  EXPECT_TRUE(imported);
  LogCapture log;
  EXPECT_FALSE(importUrdf(chain(kMaxUrdfLinks + 1)));
  EXPECT_THAT(log.text(), HasSubstr("the robot has 20001 links, more than the 20000 a robot may have"));
}

TEST(UrdfPlugin, ARefusalWithoutImportNamesTheText) {
  LogCapture log;
  UrdfPlugin plugin;
  ErrorReporter reporter;
  EXPECT_EQ(plugin.parse("<robot", nullptr, reporter), nullptr);
  EXPECT_EQ(reporter.getErrorCount(), 0u) << "without an import there is no place to report at";
  EXPECT_THAT(log.text(), HasSubstr("error: Could not import URDF text: "));
}

// urdfdom's messages reach the log while it parses, and its console is left
// as it was found.
TEST(UrdfPlugin, UrdfdomsConsoleGoesToTheLogDuringAParse) {
  console_bridge::OutputHandler* handler = console_bridge::getOutputHandler();
  console_bridge::LogLevel level = console_bridge::getLogLevel();
  LogCapture log;
  auto imported = importUrdf(robot(link("a") + link("b")));
  EXPECT_FALSE(imported);
  EXPECT_THAT(log.text(), HasSubstr("error: urdfdom: Failed to find root link: Two root links found"));
  EXPECT_EQ(console_bridge::getOutputHandler(), handler);
  EXPECT_EQ(console_bridge::getLogLevel(), level);
}

// A value that overflows on the way (an absurd axis turned by the origin)
// cannot be written as a number: the import is refused, naming the member.
TEST(UrdfPlugin, ANonFiniteValueIsRefused) {
  LogCapture log;
  auto imported = importUrdf(
      robot(link("a") + link("b") +
            joint("j", "continuous", "a", "b", "<origin rpy=\"1 1 1\"/><axis xyz=\"1.7e308 1.7e308 1.7e308\"/>")),
      importOf("big.urdf"));
  EXPECT_FALSE(imported);
  EXPECT_THAT(log.text(), HasSubstr("error: Could not import URDF file \"big.urdf\": the value of end.main_axis."));
  EXPECT_THAT(log.text(), HasSubstr("is not a finite number"));
}

// Names that are keywords or no plain identifiers are written back-quoted,
// and a mesh file name that begins with "@" stays the file's name: the
// printed document reads back to the same members and annotations.
TEST(UrdfPlugin, ThePrintedDocumentReadsBackTheSame) {
  const std::string text = robot(
      link("/wam_base",
           unitInertial() + "<visual><geometry><mesh filename=\"package://wam/base.dae\"/></geometry></visual>" +
               "<collision><geometry><mesh filename=\"@meshes/base.stl\"/></geometry></collision>") +
          link("is", unitInertial()) + link("link with space") + link("1st", unitInertial()) +
          link("\xC3\xA4rm", unitInertial()) + link("tab\tand&#13;return", unitInertial()) +
          joint("/j0", "fixed", "/wam_base", "link with space") +
          joint("cr", "continuous", "/wam_base", "tab\tand\rreturn") +
          joint("arm.j1", "revolute", "/wam_base", "is", limit(-0.5, 0.5, 2)) +
          joint("is", "prismatic", "is", "1st", limit(0, 1, 3)) + joint("\xC3\xA4", "continuous", "1st", "\xC3\xA4rm"),
      "my robot");
  LogCapture log;  // the renaming of joint "is"
  auto imported = importUrdf(text);
  ASSERT_TRUE(imported);
  const std::string source = imported.source();
  ASSERT_THAT(syntaxErrors(source), IsEmpty()) << source;

  ErrorReporter reporter;
  Imported reread(Parser::parseDocument(source, "printed", reporter));
  EXPECT_EQ(reread.modelNames(), imported.modelNames());
  for (const auto& name : imported.modelNames()) EXPECT_EQ(flatten(reread.model(name)), flatten(imported.model(name)));
  EXPECT_THAT(flatten(reread.model("/wam_base")), ::testing::Contains("contact_geometry.path = \"@meshes/base.stl\""));
  const auto annotations = reread.model("/wam_base")->getAnnotations();
  ASSERT_EQ(annotations.size(), 1u);
  EXPECT_EQ(annotations.front()->asString(), "package://wam/base.dae");
}

}  // namespace
}  // namespace tavrin::Plugins::Urdf

namespace tavrin::Plugins::Urdf {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using namespace testing;

// A multi-line description as a URDF file writes it: each link's mesh in
// its own collision element (the base has a box in a second one), named relative to the file, absolutely, by a
// package, and relative to a folder above.
const char* const placedRobot =
    "<?xml version=\"1.0\"?>\n"                                                               // 1
    "<robot name=\"arm\">\n"                                                                  // 2
    "  <link name=\"base\">\n"                                                                // 3
    "    <inertial><mass value=\"1\"/><inertia ixx=\"1\" ixy=\"0\" ixz=\"0\" iyy=\"1\" iyz=\"0\" izz=\"1\"/></inertial>\n"  // 4
    "    <visual><geometry><mesh filename=\"meshes/base.dae\"/></geometry></visual>\n"        // 5
    "    <collision>\n"                                                                       // 6
    "      <geometry><mesh filename=\"meshes/base.stl\"/></geometry>\n"                       // 7
    "    </collision><collision><geometry><box size=\"1 1 1\"/></geometry></collision>\n"       // 8
    "  </link>\n"                                                                             // 9
    "  <link name=\"tip\"><collision><geometry>\n"                                            // 10
    "    <mesh filename=\"/abs/tip.stl\"/></geometry></collision></link>\n"                   // 11
    "  <link name=\"pkg\"><visual><geometry><mesh filename=\"package://arm/pkg.stl\"/></geometry></visual>"
    "<collision><geometry>\n"                                                                // 12
    "    <mesh filename=\"package://arm/pkg.stl\"/></geometry></collision></link>\n"          // 13
    "  <link name=\"up\"><collision><geometry>\n"                                             // 14
    "    <mesh filename=\"../shared/up.stl\"/></geometry></collision></link>\n"               // 15
    "  <joint name=\"j\" type=\"fixed\"><parent link=\"base\"/><child link=\"tip\"/></joint>\n"  // 16
    "  <joint name=\"k\" type=\"fixed\"><parent link=\"tip\"/><child link=\"pkg\"/></joint>\n"   // 17
    "  <joint name=\"l\" type=\"fixed\"><parent link=\"pkg\"/><child link=\"up\"/></joint>\n"    // 18
    "  <link name=\"look\"><visual><geometry><mesh filename=\"package://arm/look.dae\"/></geometry></visual>\n"  // 19
    "    <visual><geometry><mesh filename=\"package://arm/look.dae\"/></geometry></visual>\n"      // 20
    "    <visual><geometry><mesh filename=\"package://eye/look.dae\"/></geometry></visual></link>\n"  // 21
    "  <joint name=\"m\" type=\"fixed\"><parent link=\"up\"/><child link=\"look\"/></joint>\n"   // 22
    "</robot>\n";

// Relative mesh names are resolved against the URDF file's folder, as URDF
// tools do; absolute and package names stay as written. The document is
// the file's, and its members carry the lines of their elements.
TEST(UrdfPlugin, MeshNamesResolveAgainstTheFileAndMembersKeepTheirLines) {
  LogCapture log;
  UrdfPlugin plugin;
  ErrorReporter reporter;
  Imported imported(plugin.parse(placedRobot, importOf("/robots/arm/arm.urdf"), reporter));
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported.document()->getSourceId(), "/robots/arm/arm.urdf");
  EXPECT_THAT(flatten(imported.model("base")), Contains("contact_geometry.path = \"/robots/arm/meshes/base.stl\""));
  EXPECT_THAT(flatten(imported.model("tip")), Contains("contact_geometry.path = \"/abs/tip.stl\""));
  EXPECT_THAT(flatten(imported.model("pkg")), Contains("contact_geometry.path = \"package://arm/pkg.stl\""));
  EXPECT_THAT(flatten(imported.model("up")), Contains("contact_geometry.path = \"/robots/shared/up.stl\""));

  auto base = imported.model("base");
  EXPECT_EQ(base->getNameToken().line, 3u);
  EXPECT_EQ(base->getNameToken().column, 3u);
  std::map<std::string, size_t> lines;
  for (const auto& member : base->getMembers()) {
    auto assignment = member->asVarAssignment();
    if (!assignment) continue;
    lines[assignment->getTargetSegments().front().lexeme] = assignment->getTargetSegments().front().line;
    for (const auto& nested : assignment->getMembers())
      lines[nested->getTargetSegments().front().lexeme] = nested->getTargetSegments().front().line;
  }
  EXPECT_EQ(lines["inertia"], 4u);
  EXPECT_EQ(lines["contact_geometry"], 6u);
  EXPECT_EQ(lines["path"], 7u);
  EXPECT_EQ(lines["contact_geometry_2"], 8u);  // at its own collision element
  EXPECT_EQ(lines["end"], 16u);  // the joint's connector member
  EXPECT_TRUE(imported.document()->isConverted());

  // The package names of visual meshes stay on their link for the mapping,
  // once each, at their mesh element; a name the collision mesh has too is
  // left to that geometry.
  auto visualMeshes = [&](const std::string& link) {
    std::vector<std::string> found;
    for (const auto& annotation : imported.model(link)->getAnnotations())
      found.push_back(annotation->getIdentifier().lexeme + " " + annotation->asString() + " " +
                      std::to_string(annotation->getIdentifier().line) + ":" +
                      std::to_string(annotation->getIdentifier().column));
    return found;
  };
  EXPECT_THAT(visualMeshes("look"), ElementsAre("urdf_visual_mesh package://arm/look.dae 19:39",
                                                "urdf_visual_mesh package://eye/look.dae 21:23"));
  EXPECT_THAT(visualMeshes("pkg"), IsEmpty());
  EXPECT_THAT(visualMeshes("base"), IsEmpty());

  // Each collision mesh file that does not exist is named once per link,
  // with the link, at its mesh element; package names wait for their
  // package path. A missing visual mesh is only named in the log.
  EXPECT_THAT(log.text(), HasSubstr("warning: /robots/arm/arm.urdf:5:23 Visual mesh file "
                                    "\"/robots/arm/meshes/base.dae\" of link base not found"));
  std::vector<std::string> diagnostics;
  ErrorFormatter formatter;
  for (const auto& error : reporter.getErrors()) diagnostics.push_back(formatter.format(*error));
  EXPECT_THAT(diagnostics,
              ElementsAre("/robots/arm/arm.urdf:7:17 Mesh file \"/robots/arm/meshes/base.stl\" of link base not found",
                          "/robots/arm/arm.urdf:11:5 Mesh file \"/abs/tip.stl\" of link tip not found",
                          "/robots/arm/arm.urdf:15:5 Mesh file \"/robots/shared/up.stl\" of link up not found"));
}

}  // namespace
}  // namespace tavrin::Plugins::Urdf
