// Imported robots evaluate into the bundle's classes: every robot of the
// URDF corpus that the import's own tests read, and a small hand-written arm
// whose limits and connectors read back as written.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include <tavrin/Api.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/TavrinContext.h>
#include <tavrin/TavrinContextInternal.h>
#include <UrdfPlugin.h>

#include "RoboticsTestSupport.h"

namespace tavrin::Robotics::test {
namespace {

namespace fs = std::filesystem;
using tavrin::Core::Api::TavrinContext;

const fs::path kCorpus = "/usr/share/doc/dart/data";

// The files urdfdom itself refuses (see the import's corpus tests), and the
// one whose mesh file is missing, which the import reports.
bool refusedByUrdfdom(const fs::path& path) {
  for (const char* file : {"urdf/test/invalid.urdf", "urdf/test/testWorld.urdf", "sdf/atlas/atlas_v3.urdf",
                           "urdf/test/missing_mesh.urdf"}) {
    if (path == kCorpus / file) return true;
  }
  return false;
}

struct Loaded {
  std::unique_ptr<TavrinContext> context;
  std::shared_ptr<Object> root;
  std::vector<std::string> diagnostics;
};

// Loads the robot of a URDF file through a model that imports it, as a user
// would, with the standard bundles and the URDF plugin registered.
Loaded loadRobot(const fs::path& urdf) {
  Loaded out;
  out.context = std::make_unique<TavrinContext>(std::vector<std::string>{TAVRIN_BUNDLES_DIR});
  registerStandardBundles(*out.context->internal->evaluatorContext());
  registerPlugin(std::make_shared<tavrin::Plugins::Urdf::UrdfPlugin>(), *out.context);
  const std::string text = "import \"" + urdf.string() + "\" as Imported\n\nCell is Imported\n";
  out.root = tavrin::Core::Api::loadModelFromString(text, std::string("Cell"), *out.context);
  ErrorFormatter formatter;
  for (const auto& error : out.context->getErrors()) out.diagnostics.push_back(formatter.format(*error));
  return out;
}

TEST(UrdfRobots, EveryCorpusRobotEvaluatesIntoRoboticsObjects) {
  if (!fs::exists(kCorpus / "urdf")) GTEST_SKIP() << "dart-doc is not installed (scripts/setup)";
  std::size_t robots = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    if (entry.path().extension() != ".urdf" || refusedByUrdfdom(entry.path())) continue;
    SCOPED_TRACE(entry.path().string());
    auto loaded = loadRobot(entry.path());
    EXPECT_THAT(loaded.diagnostics, ::testing::IsEmpty());
    EXPECT_TRUE(std::dynamic_pointer_cast<Robots::Robot>(loaded.root));
    if (loaded.root) {
      auto links = loaded.root->getValues<Links::RigidLink>();
      EXPECT_FALSE(links.empty());
    }
    ++robots;
  }
  EXPECT_GE(robots, 11u);
}

TEST(UrdfRobots, TwoLinkArmReadsBackItsLimitsAndConnectors) {
  const fs::path file = fs::path(::testing::TempDir()) / "two_link_arm.urdf";
  std::ofstream(file) << R"(<robot name="arm">
  <link name="base"><inertial><mass value="2"/><inertia ixx="1" iyy="1" izz="1" ixy="0" ixz="0" iyz="0"/></inertial></link>
  <link name="upper"><inertial><mass value="1"/><inertia ixx="1" iyy="1" izz="1" ixy="0" ixz="0" iyz="0"/></inertial></link>
  <joint name="J" type="revolute">
    <parent link="base"/><child link="upper"/>
    <origin xyz="0 0 0.5"/><axis xyz="0 1 0"/>
    <limit lower="-1.25" upper="2.5" effort="30" velocity="1"/>
  </joint>
</robot>
)";
  auto loaded = loadRobot(file);
  ASSERT_THAT(loaded.diagnostics, ::testing::IsEmpty());
  ASSERT_TRUE(loaded.root);
  auto joint = std::dynamic_pointer_cast<Joints::HingeJoint>(loaded.root->getDynamic("J").asObject());
  ASSERT_TRUE(joint && joint->range() && joint->actuator() && joint->mate());
  EXPECT_EQ(joint->range()->start(), -1.25);
  EXPECT_EQ(joint->range()->end(), 2.5);
  EXPECT_EQ(joint->actuator()->min_effort(), -30.0);
  EXPECT_EQ(joint->actuator()->max_effort(), 30.0);
  auto links = joint->links();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0]->getName(), loaded.root->getDynamic("base").asObject()->getName());
  const auto charges = joint->mate()->charges();
  ASSERT_EQ(charges.size(), 2u);
  EXPECT_EQ(charges[0], links[0]->end());
  EXPECT_EQ(charges[1], links[1]->start());
  EXPECT_EQ(links[0]->end()->position()->z(), 0.5);
  EXPECT_EQ(links[1]->start()->main_axis()->y(), 1.0);
}

}  // namespace
}  // namespace tavrin::Robotics::test
