// The solver's work list: a pass looks only at the mates whose frames were
// held or whose DOFs changed since their last look, unless trace logging is
// on, when it looks at every mate. Both must give the same poses, bit for
// bit, and the same warnings, on every kind of model.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Bodies/RigidBodyKinematics.h>

#include "SnapLoopModels.h"
#include "SnapTestSupport.h"

namespace tavrin::Physics3D::test {
namespace {

// A fixed base and `links` free links hinged one to the next, declared
// forward or backward; every third hinge has a range that excludes 0.
std::string hingeChain(int links, bool reverse) {
  std::vector<std::string> blocks;
  for (int i = 0; i < links; ++i) {
    const std::string n = std::to_string(i);
    std::string block = "    b" + n + " is Physics3D.Bodies.RigidBody:\n";
    block += "        top is Physics3D.Charges.MateConnector:\n            position: Math.Vec3.from_xyz(0, 0, 0.5)\n";
    block += "        bottom is Physics3D.Charges.MateConnector:\n"
             "            position: Math.Vec3.from_xyz(0.1, 0, -0.5)\n";
    const std::string previous = i == 0 ? "base.c" : "b" + std::to_string(i - 1) + ".bottom";
    block += "    h" + n + " is Physics3D.Interactions.Hinge:\n        charges: [" + previous + ", b" + n + ".top]\n";
    if (i % 3 == 2) {
      block += "    r" + n + " is Physics3D.Interactions.RotationalRange:\n        charges: [" + previous + ", b" + n +
               ".top]\n        start: 0.2\n        end: 0.9\n";
    }
    blocks.push_back(block);
  }
  std::string text = "Chain is Physics3D.System:\n    base is Physics3D.Bodies.RigidBody:\n"
                     "        is_dynamic: false\n        c is Physics3D.Charges.MateConnector\n";
  if (reverse) {
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) text += *it;
  } else {
    for (const auto& block : blocks) text += block;
  }
  return text;
}

std::string fourBars(int count) {
  std::string text = "FourBars is Physics3D.System:\n";
  for (int i = 0; i < count; ++i) {
    for (const auto& block : loops::fourBarBlocks("6.5", std::to_string(i), std::to_string(2 * i))) text += block;
  }
  return text;
}

// Free bodies only: nothing is held, so frames are forced; a nested system
// has its own mates, and a loop that cannot close stays open.
const char* kForcedAndNested = R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector
        d is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(1, 0, 0)
    b is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector
        d is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 3, 0)
    ab is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
    ba is Physics3D.Interactions.Prismatic:
        charges: [a.d, b.d]
    sub is Physics3D.System:
        c is Physics3D.Charges.MateConnector
        x is Physics3D.Bodies.RigidBody:
            c is Physics3D.Charges.MateConnector
        y is Physics3D.Bodies.RigidBody:
            c is Physics3D.Charges.MateConnector:
                position: Math.Vec3.from_xyz(0, 0, 2)
        inner is Physics3D.Interactions.Hinge:
            charges: [sub.x.c, sub.y.c]
            initial_angle: 0.4
    outer is Physics3D.Interactions.Hinge:
        charges: [a.d, sub.c]
)";

// A robot of links on hinge joints with ranges, the first link fixed.
std::string robot(int links) {
  std::string text = "Serial is Robotics.Robots.Robot:\n";
  for (int i = 0; i < links; ++i) {
    const std::string n = std::to_string(i);
    text += "    l" + n + " is Robotics.Links.RigidLink:\n";
    if (i == 0) text += "        is_dynamic: false\n";
    text += "        end.position.z: 0.5\n";
    if (i > 0) {
      text += "    j" + n + " is Robotics.Joints.HingeJoint:\n        links: [l" + std::to_string(i - 1) + ", l" + n +
              "]\n        range.start: 0.1\n        range.end: 1\n";
    }
  }
  return text;
}

// Every pose of the loaded tree (systems and bodies, in member order) as
// numbers, and the solver's warnings.
struct Outcome {
  std::vector<std::vector<double>> poses;
  std::vector<std::string> warnings;
  std::string diagnostics;
};

void collectPoses(const std::shared_ptr<Object>& object, std::vector<std::vector<double>>& poses,
                  std::unordered_set<const Object*>& seen) {
  if (!object || !seen.insert(object.get()).second) return;
  std::shared_ptr<Math::AffineTransform> transform;
  if (auto system = std::dynamic_pointer_cast<System>(object)) transform = system->local_transform();
  if (auto body = std::dynamic_pointer_cast<Bodies::RigidBody>(object)) {
    transform = body->kinematics() ? body->kinematics()->local_transform() : nullptr;
  }
  if (transform && transform->position() && transform->rotation()) poses.push_back(numbers(*transform));
  Object::ObjectList fields;
  object->extractObjectFieldsTo(fields);
  for (const auto& field : fields) collectPoses(field, poses, seen);
}

Outcome loadWith(const std::string& text, spdlog::level::level_enum level) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1 << 16);
  sink->set_pattern("%l %v");
  auto logger = std::make_shared<spdlog::logger>("work list", sink);
  logger->set_level(level);
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(logger);
  Outcome outcome;
  {
    SnapLoad model;
    model.load(text);
    outcome.diagnostics = model.diagnostics();
    std::unordered_set<const Object*> seen;
    collectPoses(model.root, outcome.poses, seen);
  }
  spdlog::set_default_logger(previous);
  for (const auto& line : sink->last_formatted()) {
    if (line.rfind("trace", 0) != 0 && line.rfind("debug", 0) != 0) outcome.warnings.push_back(line);
  }
  return outcome;
}

// The number of poses compared.
std::size_t expectSameOutcome(const std::string& text, const std::string& what) {
  const Outcome everyMate = loadWith(text, spdlog::level::trace);
  const Outcome marked = loadWith(text, spdlog::level::info);
  EXPECT_EQ(marked.diagnostics, everyMate.diagnostics) << what;
  EXPECT_EQ(marked.warnings, everyMate.warnings) << what;
  EXPECT_EQ(marked.poses.size(), everyMate.poses.size()) << what;
  if (marked.poses.size() != everyMate.poses.size()) return 0;
  for (std::size_t i = 0; i < marked.poses.size(); ++i) {
    // Bit for bit: the same operations in the same order.
    EXPECT_EQ(marked.poses[i], everyMate.poses[i]) << what << ", pose " << i;
  }
  return marked.poses.size();
}

TEST(SnapWorkListTest, LookingOnlyAtMarkedMatesGivesWhatLookingAtAllGives) {
  const std::vector<std::pair<std::string, std::string>> models = {
      {"forward chain", hingeChain(14, false)},
      {"reverse chain", hingeChain(14, true)},
      {"four-bar loops", fourBars(3)},
      {"slider crank", loops::sliderCrank()},
      {"forced frames and a nested system", kForcedAndNested},
      {"robot", robot(9)},
  };
  for (const auto& [what, text] : models) EXPECT_GT(expectSameOutcome(text, what), 2u) << what;
}

TEST(SnapWorkListTest, TheExamplesSnapAlikeEitherWay) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TAVRIN_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".tavrin") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    expectSameOutcome(text.str(), entry.path().filename().string());
    ++files;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace tavrin::Physics3D::test
