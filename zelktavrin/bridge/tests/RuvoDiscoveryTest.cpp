// Robot discovery: short names, the robots of a scene in their order with
// their inputs and outputs, and the wire kinds of controls and sensors.
#include <map>
#include <random>
#include <regex>
#include <string>
#include <unordered_set>
#include <vector>

#include <gmock/gmock.h>

#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Robotics/Signals/RobotInput.h>
#include <tavrin/Robotics/Signals/RobotOutput.h>
#include <zelktavrin/RuvoDiscovery.h>

#include "LoadTesting.h"
#include "LogCapture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ruvo::ValueType;
using tavrin::Robotics::Signals::RobotInput;
using tavrin::testing::LogCapture;

TEST(RuvoDiscovery, StripPrefixKeepsWhatFollowsTheLastInnerDotOfEachLine) {
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"scene.arm.robot", "robot"},
      {"a.b.", "b."},
      {"robot", "robot"},
      {"x.", "x."},
      {".x", ".x"},
      {"", ""},
      {".", "."},
      {"a..b", "b"},
      {"..x", "x"},
      {"scene.arm\nworld.base", "arm\nbase"},
      {"a.b\r\nc.d\n", "b\r\nd\n"},
      {"plain\n.x.y", "plain\ny"},
      {"a.b\n\nc", "b\n\nc"},
  };
  const std::regex reference("(.+\\.)(.+)");
  for (const auto& c : cases) {
    EXPECT_EQ(strip_prefix_from_name(c.name), c.expected) << c.name;
    EXPECT_EQ(std::regex_replace(c.name, reference, "$2"), c.expected) << "reference for " << c.name;
  }
}

// A name far longer than any model writes: the regular expression's
// recursion would exhaust the stack here.
TEST(RuvoDiscovery, StripPrefixOfAVeryLongName) {
  std::string name(100000, 'a');
  name[50000] = '.';
  name[99990] = '.';
  EXPECT_EQ(strip_prefix_from_name(name), std::string(9, 'a'));
  std::string dotless(100000, 'b');
  EXPECT_EQ(strip_prefix_from_name(dotless), dotless);
}

// R3 sits inside R1; R2 has only an output; R4 only an input; two robots of
// the short name "arm" with an output each; an input held by a plain system.
const char* kScene = R"(Inner is Robotics.Robots.Robot:
    t is Physics.Signals.Torque1DInput
    input is Robotics.Signals.RobotInput:
        targets: [t]
    output is Robotics.Signals.RobotOutput
Outer is Robotics.Robots.Robot:
    a is Physics.Signals.AngleInput
    input is Robotics.Signals.RobotInput:
        targets: [a]
    output is Robotics.Signals.RobotOutput
    r3 is Inner
Scene is Physics3D.System:
    r1 is Outer
    r2 is Robotics.Robots.Robot:
        output is Robotics.Signals.RobotOutput
    r4 is Robotics.Robots.Robot:
        input is Robotics.Signals.RobotInput
    stray is Robotics.Signals.RobotInput
    left is Physics3D.System:
        arm is Robotics.Robots.Robot:
            output is Robotics.Signals.RobotOutput
    right is Physics3D.System:
        arm is Robotics.Robots.Robot:
            output is Robotics.Signals.RobotOutput
)";

template <typename Entry>
std::vector<std::string> namesOf(const std::vector<Entry>& list) {
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry.name);
  return names;
}

TEST(RuvoDiscovery, RobotsComeDepthFirstWithOutputOnlyRobotsLast) {
  tavrin::bundletest::Load load;
  load.root = tavrin::Core::Api::loadModelFromString(kScene, "Scene", load.context);
  ASSERT_EQ(load.diagnostics(), "");
  {
    LogCapture log;
    auto inputs = createRobotInputList(load.root);
    EXPECT_THAT(namesOf(inputs), ElementsAre("r3", "r1", "r4"));
    EXPECT_EQ(inputs[1].inputs.at(0)->getName(), "Scene.r1.input");
    EXPECT_THAT(log.lines(), ::testing::Contains("warning Scene.stray is not in a Robot - it will be ignored"));
  }
  LogCapture log;
  auto robots = createRobotInputOutputList(load.root);
  ASSERT_THAT(namesOf(robots), ElementsAre("r3", "r1", "r4", "r2", "left.arm", "right.arm"));
  EXPECT_EQ(robots[0].output->getName(), "Scene.r1.r3.output");
  EXPECT_EQ(robots[1].output->getName(), "Scene.r1.output");
  EXPECT_FALSE(robots[2].output);
  EXPECT_THAT(robots[3].inputs, IsEmpty());
  EXPECT_EQ(robots[4].output->getName(), "Scene.left.arm.output");
  EXPECT_EQ(robots[5].output->getName(), "Scene.right.arm.output");
  for (const auto& robot : robots) EXPECT_EQ(robot.robot, robot.output ? robot.output->getOwner() : robot.inputs[0]->getOwner());
  std::vector<std::string> notes;
  for (const auto& line : log.lines()) {
    if (!line.starts_with("debug")) notes.push_back(line);
  }
  EXPECT_THAT(notes, ::testing::UnorderedElementsAre(
                         "warning Scene.stray is not in a Robot - it will be ignored",
                         "info No RobotOutput in robot r4 - can only send signals to this robot"));
  // Quiet, for the listeners that name the robots again.
  LogCapture quiet;
  EXPECT_THAT(namesOf(createRobotInputOutputList(load.root, false)), ElementsAre("r3", "r1", "r4", "r2", "left.arm", "right.arm"));
  for (const auto& line : quiet.lines()) EXPECT_TRUE(line.starts_with("debug")) << line;
}

TEST(RuvoDiscovery, EmptyScenesAndScenesWithoutRobots) {
  EXPECT_THAT(createRobotInputList(nullptr), IsEmpty());
  tavrin::bundletest::Load load("Scene is Physics3D.System:\n    inner is Physics3D.System\n");
  ASSERT_EQ(load.diagnostics(), "");
  LogCapture log;
  EXPECT_THAT(createRobotInputOutputList(load.root), IsEmpty());
  for (const auto& line : log.lines()) EXPECT_TRUE(line.starts_with("debug")) << line;
}

// Two robot inputs of one robot: one entry with both, and the output. The
// robot's controls are both inputs' targets, each once.
TEST(RuvoDiscovery, TheInputsOfARobotAreOneEntry) {
  tavrin::bundletest::Load load(R"(Scene is Robotics.Robots.Robot:
    a is Physics.Signals.AngleInput
    b is Physics.Signals.AngleInput
    c is Physics.Signals.Torque1DInput
    first is Robotics.Signals.RobotInput:
        targets: [a, b]
    second is Robotics.Signals.RobotInput:
        targets: [c, a]
    output is Robotics.Signals.RobotOutput
)");
  ASSERT_EQ(load.diagnostics(), "");
  LogCapture log;
  auto robots = createRobotInputOutputList(load.root);
  ASSERT_THAT(namesOf(robots), ElementsAre("Scene"));
  const auto first = load.at<RobotInput>("first"), second = load.at<RobotInput>("second");
  ASSERT_THAT(robots[0].inputs, UnorderedElementsAre(first, second));
  EXPECT_TRUE(robots[0].output);
  EXPECT_THAT(namesOf(createRobotInputList(load.root)), ElementsAre("Scene"));
  // The inputs' targets in the order the inputs were found, each once.
  const std::vector<std::string> inOrder = robots[0].inputs[0] == first
                                               ? std::vector<std::string>{"Scene.a", "Scene.b", "Scene.c"}
                                               : std::vector<std::string>{"Scene.c", "Scene.a", "Scene.b"};
  EXPECT_EQ(get_inputs(robots[0].inputs).first, inOrder);
  for (const auto& line : log.lines()) EXPECT_TRUE(line.starts_with("debug")) << line;
}

// Robots keep their short names unless another robot has the same; those
// are told apart by as much of their full names as tells them apart.
TEST(RuvoDiscovery, RobotNames) {
  struct Case {
    const char* name;
    std::vector<std::string> fullNames, taken, expected;
  } cases[] = {
      {"distinct short names", {"Scene.arm", "Scene.cart", "Scene.r1.r3"}, {}, {"arm", "cart", "r3"}},
      {"two cells", {"TwoArms.left.arm", "TwoArms.right.arm"}, {}, {"left.arm", "right.arm"}},
      {"deeper, beside a unique name", {"Scene.cell1.a.arm", "Scene.tool", "Scene.cell2.a.arm"}, {},
       {"cell1.a.arm", "tool", "cell2.a.arm"}},
      {"one ends the other", {"Scene.arm", "Scene.left.arm"}, {}, {"Scene.arm", "left.arm"}},
      {"a name still taken", {"Scene.arm", "Scene.arm", "Scene.left.arm"}, {}, {"Scene.arm", "Scene.arm#2", "left.arm"}},
      {"no dot", {"arm", "Scene.arm"}, {}, {"arm", "Scene.arm"}},
      {"taken elsewhere", {"Other.arm", "Other.cart"}, {"arm", "Other.arm"}, {"Other.arm#2", "cart"}},
      {"none", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(robot_names(c.fullNames, {c.taken.begin(), c.taken.end()}), c.expected);
  }
}

// The rule of robot_names as the README gives it, spelt out the plain way:
// for each robot whose short name is shared or taken, the ends of its full
// name are tried against every other such robot's full name.
std::vector<std::string> namesByTheRule(const std::vector<std::string>& fullNames,
                                        std::unordered_set<std::string> taken) {
  std::vector<std::string> shorts, names(fullNames.size());
  std::map<std::string, int> count;
  for (const auto& name : fullNames) ++count[shorts.emplace_back(strip_prefix_from_name(name))];
  std::vector<std::size_t> clashing;
  for (std::size_t i = 0; i < fullNames.size(); ++i) {
    if (count[shorts[i]] == 1 && !taken.contains(shorts[i])) taken.insert(names[i] = shorts[i]);
    else clashing.push_back(i);
  }
  const auto ends = [](const std::string& name, const std::string& end) {
    return name == end || (name.size() > end.size() && name.ends_with("." + end));
  };
  for (std::size_t i : clashing) {
    const std::string& full = fullNames[i];
    std::string name = full;
    for (std::size_t dot = full.rfind('.'); dot != std::string::npos && dot > 0; dot = full.rfind('.', dot - 1)) {
      const std::string path = full.substr(dot + 1);
      if (path.size() <= shorts[i].size()) continue;
      bool endsOther = false;
      for (std::size_t j : clashing) endsOther = endsOther || (j != i && ends(fullNames[j], path));
      if (!endsOther) {
        name = path;
        break;
      }
    }
    if (taken.contains(name)) name = full;
    for (int k = 2; taken.contains(name); ++k) name = full + "#" + std::to_string(k);
    taken.insert(names[i] = name);
  }
  return names;
}

// Random scenes of colliding names (copies of robots at several depths, the
// same full name twice, names taken elsewhere) are named as the rule says,
// the same every time.
TEST(RuvoDiscovery, RobotNamesFollowTheRuleInScenesOfCollidingNames) {
  std::mt19937 random(106);
  const std::vector<std::string> parts{"arm", "a", "cell", "left", "right", "robot", "x"};
  std::size_t robots = 0;
  for (int scene = 0; scene < 200; ++scene) {
    std::vector<std::string> fullNames;
    const int count = 1 + static_cast<int>(random() % 30);
    for (int r = 0; r < count; ++r) {
      std::string name = "Scene";
      for (int depth = static_cast<int>(random() % 4); depth >= 0; --depth) name += "." + parts[random() % parts.size()];
      fullNames.push_back(name);
    }
    std::unordered_set<std::string> taken;
    if (random() % 3 == 0) taken = {"arm", "Scene.arm", "Scene.arm#2", "left.arm"};
    SCOPED_TRACE(::testing::PrintToString(fullNames));
    const auto names = robot_names(fullNames, taken);
    EXPECT_EQ(names, namesByTheRule(fullNames, taken));
    EXPECT_EQ(robot_names(fullNames, taken), names);
    std::unordered_set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    for (const auto& name : names) EXPECT_FALSE(taken.contains(name)) << name;
    robots += names.size();
  }
  EXPECT_GT(robots, 2000u);
}

// Robots found as robots: two copies of one robot are two entries, each with
// its own input and output, told apart at any depth, while a robot of a name
// no other has keeps it and a robot's two inputs stay one entry.
TEST(RuvoDiscovery, RobotsOfOneShortNameAreEntriesOfTheirOwn) {
  tavrin::bundletest::Load load(R"(Arm is Robotics.Robots.Robot:
    speed is Physics.Signals.AngularVelocity1DInput
    angle is Physics.Signals.AngleOutput
    input is Robotics.Signals.RobotInput:
        targets: [speed]
    output is Robotics.Signals.RobotOutput:
        joint_sources: [angle]
Holder is Physics3D.System:
    arm is Arm
Cell is Physics3D.System:
    a is Holder
Tool is Robotics.Robots.Robot:
    a is Physics.Signals.AngleInput
    b is Physics.Signals.AngleInput
    first is Robotics.Signals.RobotInput:
        targets: [a]
    second is Robotics.Signals.RobotInput:
        targets: [b]
    output is Robotics.Signals.RobotOutput
    spare is Robotics.Signals.RobotOutput
Scene is Physics3D.System:
    cell1 is Cell
    tool is Tool
    cell2 is Cell
)");
  ASSERT_EQ(load.diagnostics(), "");
  LogCapture log;
  const auto robots = createRobotInputOutputList(load.root);
  ASSERT_THAT(namesOf(robots), ElementsAre("cell1.a.arm", "tool", "cell2.a.arm"));
  for (std::size_t i : {0, 2}) {
    const auto& robot = robots[i];
    const std::string path = (i == 0 ? "cell1" : "cell2") + std::string(".a.arm");
    EXPECT_THAT(robot.inputs, ElementsAre(load.at<RobotInput>(path + ".input")));
    EXPECT_EQ(robot.output, load.at<tavrin::Robotics::Signals::RobotOutput>(path + ".output"));
  }
  EXPECT_THAT(robots[1].inputs, UnorderedElementsAre(load.at<RobotInput>("tool.first"), load.at<RobotInput>("tool.second")));
  // One of the tool's outputs answers for it; the model's text does not fix which.
  const std::string answers = robots[1].output->getName();
  ASSERT_THAT(answers, ::testing::AnyOf("Scene.tool.output", "Scene.tool.spare"));
  const std::string other = answers == "Scene.tool.output" ? "Scene.tool.spare" : "Scene.tool.output";
  EXPECT_THAT(namesOf(createRobotInputList(load.root)), ElementsAre("cell1.a.arm", "tool", "cell2.a.arm"));
  std::vector<std::string> notes;
  for (const auto& line : log.lines()) {
    if (!line.starts_with("debug")) notes.push_back(line);
  }
  // The robot's second output is no robot skipped.
  EXPECT_THAT(notes, ElementsAre("warning Robot Scene.tool has more than one RobotOutput: " + answers +
                                 " answers for it, " + other + " is left out"));
}

TEST(RuvoDiscovery, ControlsOfARobotInput) {
  tavrin::bundletest::Load load(R"(Scene is Robotics.Robots.Robot:
    angle is Physics.Signals.AngleInput:
        reference_id: "shoulder"
    grip is Physics.Signals.BoolInput
    torque is Physics.Signals.Torque1DInput
    speed is Physics.Signals.AngularVelocity1DInput
    force is Physics.Signals.Force1DInput
    slide is Physics.Signals.Position1DInput
    input is Robotics.Signals.RobotInput:
        targets: [angle, grip, torque, speed, force, slide]
)");
  ASSERT_EQ(load.diagnostics(), "");
  LogCapture log;
  auto [names, kinds] = get_inputs({load.at<RobotInput>("input")});
  EXPECT_THAT(names, ElementsAre("shoulder", "Scene.torque", "Scene.speed", "Scene.force"));
  EXPECT_THAT(kinds, ElementsAre(ValueType::Angle, ValueType::Torque1D, ValueType::AngularVelocity1D,
                                 ValueType::Force1D));
  // The Boolean target is a control event; the position target leaves the
  // robot undriven, and the warning says how to keep it drivable.
  EXPECT_THAT(log.lines(),
              ElementsAre("warning Unsupported Ruvo control type for target Scene.slide. Robot Scene will not move "
                          "over Ruvo: Ruvo carries angle, angular velocity, torque and force targets, and Boolean "
                          "ones as control events; leave this target out of the targets of Scene.input to keep the "
                          "robot drivable"));
  auto none = get_inputs({});
  EXPECT_THAT(none.first, IsEmpty());
  EXPECT_THAT(none.second, IsEmpty());
}

// Control event names: short names where no other Boolean target of the
// robot shares them, else reference ids, else as much of the path as tells
// the namesakes apart; never one name for two targets.
TEST(RuvoDiscovery, ControlEventNames) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;       // reference id lines of the robot
    std::vector<std::string> inputs;    // the targets of each robot input
    std::vector<std::string> expected;  // the Boolean targets' names, in order
  } cases[] = {
      {"no namesakes: short names, ids or not", {"grip.reference_id: \"hand\""}, {"[angle, grip, shoulder.on]"},
       {"grip", "on"}},
      {"namesakes with ids", {"shoulder.on.reference_id: \"shoulder_on\"", "elbow.on.reference_id: \"elbow_on\""},
       {"[shoulder.on, elbow.on, grip]"}, {"shoulder_on", "elbow_on", "grip"}},
      {"namesakes without ids", {}, {"[shoulder.on, elbow.on]"}, {"shoulder.on", "elbow.on"}},
      {"one id", {"elbow.on.reference_id: \"elbow_on\""}, {"[shoulder.on, elbow.on]"}, {"shoulder.on", "elbow_on"}},
      {"as deep as needed", {}, {"[upper.x.on, x.on, lower.x.on]"}, {"upper.x.on", "r4.x.on", "lower.x.on"}},
      {"a shared id tells nothing apart",
       {"shoulder.on.reference_id: \"on2\"", "elbow.on.reference_id: \"on2\"", "wrist.on.reference_id: \"w\""},
       {"[shoulder.on, elbow.on, wrist.on]"}, {"shoulder.on", "elbow.on", "w"}},
      {"an id that another target's name holds", {"shoulder.on.reference_id: \"grip\""},
       {"[grip, shoulder.on, elbow.on]"}, {"grip", "shoulder.on", "elbow.on"}},
      {"a target listed twice is one event", {}, {"[grip, grip]"}, {"grip", "grip"}},
      {"namesakes in two inputs of one robot", {}, {"[shoulder.on]", "[elbow.on, grip]"},
       {"shoulder.on", "elbow.on", "grip"}},
  };
  // One robot a case, all in one scene.
  std::string text = R"(Part is Physics3D.System:
    on is Physics.Signals.BoolInput
Pair is Physics3D.System:
    x is Part
Bot is Robotics.Robots.Robot:
    shoulder is Part
    elbow is Part
    wrist is Part
    upper is Pair
    lower is Pair
    x is Part
    grip is Physics.Signals.BoolInput
    angle is Physics.Signals.AngleInput
)";
  std::string scene = "Scene is Physics3D.System:\n";
  for (std::size_t r = 0; r < std::size(cases); ++r) {
    const std::string robot = "r" + std::to_string(r);
    text += "R" + robot + " is Bot:\n";
    for (const auto& line : cases[r].ids) text += "    " + line + "\n";
    for (std::size_t i = 0; i < cases[r].inputs.size(); ++i)
      text += "    in" + std::to_string(i) + " is Robotics.Signals.RobotInput:\n        targets: " +
              cases[r].inputs[i] + "\n";
    scene += "    " + robot + " is R" + robot + "\n";
  }
  text += scene;
  tavrin::bundletest::Load load(text);
  ASSERT_EQ(load.diagnostics(), "");
  for (std::size_t r = 0; r < std::size(cases); ++r) {
    const auto& c = cases[r];
    SCOPED_TRACE(c.name);
    RobotInputs inputs;
    for (std::size_t i = 0; i < c.inputs.size(); ++i)
      inputs.push_back(load.at<RobotInput>("r" + std::to_string(r) + ".in" + std::to_string(i)));
    const auto names = control_event_names(inputs);
    std::vector<std::string> got;
    for (const auto& input : inputs)
      for (const auto& target : input->targets())
        if (auto at = names.find(target.get()); at != names.end()) got.push_back(at->second);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(RuvoDiscovery, SensorKindsByOutputKind) {
  struct Case {
    std::int64_t kind;
    ValueType expected;
  } cases[] = {
      {4, ValueType::Angle},         {7, ValueType::AngularVelocity1D},     {9, ValueType::Torque1D},
      {2, ValueType::Position},      {3, ValueType::RPY},                   {13, ValueType::Acceleration3D},
      {14, ValueType::AngularAcceleration3D}, {6, ValueType::Velocity3D}, {8, ValueType::AngularVelocity3D},
      {11, ValueType::Multiple},     {15, ValueType::Multiple},             {0, ValueType::Multiple},
  };
  for (const auto& c : cases) {
    tavrin::Physics::Signals::Output output;
    output.setName("out");
    output.setDynamic("type", tavrin::Core::Any(c.kind));
    LogCapture log;
    EXPECT_EQ(get_sensor_type_from(output), c.expected) << c.kind;
    if (c.expected == ValueType::Multiple) {
      EXPECT_THAT(log.lines(), ElementsAre("warning Unknown output type " + std::to_string(c.kind) +
                                           " in Sensor out will be set Type to Multiple!"));
    } else {
      EXPECT_THAT(log.lines(), IsEmpty()) << c.kind;
    }
  }
}

}  // namespace
