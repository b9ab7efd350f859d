// Every output that a class of the standard bundles declares and enables by
// default reads: one scene holds an object of each class that has such an
// output, is mapped and stepped once, and the output listener must give a
// value for each of its outputs. The list of classes is checked against the
// bundle sources, so a class that gains an output is tested here too.

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavrin/Physics/Interactions/Interaction.h>
#include <tavrin/Physics/Signals/BoolInputSignal.h>
#include <tavrin/Physics/Signals/BoolValue.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/RealValue.h>

#include "SignalTestSupport.h"

namespace zelktavrin::test {
namespace {

namespace PS = tavrin::Physics::Signals;

// The object of each class in the scene below, and whether a model can
// switch it off (every interaction can). Switched off, an object's enabled
// output reads false and its other outputs read as the engine or the model
// gives them, or not at all, without a word. The engine holds the switch of
// most (Off::Engine), which a signal to the enable input turns on again;
// for the generic interactions, which the engine has no counterpart of, and
// the drive-train parts, whose power-line connectors have no switch, the
// enabled output reads the model's (Off::Model).
enum class Off { Cannot, Engine, Model };

struct ClassRow {
  const char* name;
  const char* path;
  Off off = Off::Cannot;
};

const ClassRow kClasses[] = {
    {"Physics.Interactions.Interaction", "interaction", Off::Model},
    {"Physics.Interactions.Interaction1DOF", "interaction_1dof", Off::Model},
    {"Physics3D.Bodies.RigidBody", "a"},
    {"Physics3D.Interactions.Mate", "mate", Off::Model},
    {"Physics3D.Interactions.Ball", "ball", Off::Engine},
    {"Physics3D.Interactions.Cylindrical", "cylindrical", Off::Engine},
    {"Physics3D.Interactions.Hinge", "hinge", Off::Engine},
    {"Physics3D.Interactions.Lock", "lock", Off::Engine},
    {"Physics3D.Interactions.Prismatic", "prismatic", Off::Engine},
    {"Physics3D.Interactions.VelocityMotor", "velocity_motor", Off::Model},
    {"Physics3D.Interactions.RotationalVelocityMotor", "rotational_motor", Off::Engine},
    {"Physics3D.Interactions.LinearVelocityMotor", "linear_motor", Off::Engine},
    {"Physics3D.Interactions.TorqueMotor", "torque_motor", Off::Engine},
    {"Physics3D.Interactions.ForceMotor", "force_motor", Off::Engine},
    {"Physics3D.Interactions.SpringInteraction1DOF", "spring", Off::Model},
    {"Physics3D.Interactions.TorsionSpring", "torsion_spring", Off::Engine},
    {"Physics3D.Interactions.LinearSpring", "linear_spring", Off::Engine},
    {"Physics3D.Interactions.RangeInteraction1DOF", "range", Off::Model},
    {"Physics3D.Interactions.RotationalRange", "rotational_range", Off::Engine},
    {"Physics3D.Interactions.LinearRange", "linear_range", Off::Engine},
    {"Physics1D.Bodies.RotationalBody", "body_1d"},
    {"Physics1D.Interactions.VelocityMotor", "velocity_motor_1d", Off::Model},
    {"Physics1D.Interactions.RotationalVelocityMotor", "rotational_motor_1d", Off::Engine},
    {"DriveTrain.Shaft", "s1"},
    {"DriveTrain.CombustionEngine", "engine", Off::Model},
    {"DriveTrain.TorqueMotor", "drive_torque", Off::Model},
    {"DriveTrain.Gear", "gear", Off::Model},
    {"DriveTrain.FlexibleGear", "flexible_gear", Off::Model},
    {"DriveTrain.ViscousGear", "viscous_gear", Off::Model},
    {"DriveTrain.GearBox", "gear_box", Off::Model},
    {"DriveTrain.ManualClutch", "clutch", Off::Model},
    {"DriveTrain.AutomaticClutch", "automatic_clutch", Off::Model},
    {"DriveTrain.EmpiricalTorqueConverter", "converter", Off::Model},
    {"Robotics.Links.RigidLink", "link"},
    {"Robotics.Links.RigidBoxLink", "box_link"},
    {"Robotics.Links.RigidTriMeshLink", "mesh_link"},
    {"Robotics.EndEffectors.VacuumGripper", "gripper"},
    {"Robotics.EndEffectors.SixDofSuctionCupJoint", "cup_joint", Off::Engine},
    {"Vehicles.Tracks.RigidCylindricalRoadWheelBody", "wheel"},
};

const std::string kScene = R"(CupBody is Physics3D.Bodies.RigidBody:
    box is Physics3D.Charges.Box
Scene is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        box is Physics3D.Charges.Box
        c1 is Physics3D.Charges.MateConnector
        c2 is Physics3D.Charges.MateConnector
        c3 is Physics3D.Charges.MateConnector
        c4 is Physics3D.Charges.MateConnector
        c5 is Physics3D.Charges.MateConnector
        c6 is Physics3D.Charges.MateConnector
        c7 is Physics3D.Charges.MateConnector
        c8 is Physics3D.Charges.MateConnector
        c9 is Physics3D.Charges.MateConnector
    b is Physics3D.Bodies.RigidBody:
        box is Physics3D.Charges.Box
        c1 is Physics3D.Charges.MateConnector
        c2 is Physics3D.Charges.MateConnector
        c3 is Physics3D.Charges.MateConnector
        c4 is Physics3D.Charges.MateConnector
        c5 is Physics3D.Charges.MateConnector
        c6 is Physics3D.Charges.MateConnector
        c7 is Physics3D.Charges.MateConnector
        c8 is Physics3D.Charges.MateConnector
        c9 is Physics3D.Charges.MateConnector
    interaction is Physics.Interactions.Interaction
    interaction_1dof is Physics.Interactions.Interaction1DOF
    hinge is Physics3D.Interactions.Hinge:
        charges: [a.c1, b.c1]
        enable_snap: false
    rotational_motor is Physics3D.Interactions.RotationalVelocityMotor:
        charges: [a.c1, b.c1]
    torque_motor is Physics3D.Interactions.TorqueMotor:
        charges: [a.c1, b.c1]
    torsion_spring is Physics3D.Interactions.TorsionSpring:
        charges: [a.c1, b.c1]
    rotational_range is Physics3D.Interactions.RotationalRange:
        charges: [a.c1, b.c1]
    prismatic is Physics3D.Interactions.Prismatic:
        charges: [a.c2, b.c2]
        enable_snap: false
    linear_motor is Physics3D.Interactions.LinearVelocityMotor:
        charges: [a.c2, b.c2]
    force_motor is Physics3D.Interactions.ForceMotor:
        charges: [a.c2, b.c2]
    linear_spring is Physics3D.Interactions.LinearSpring:
        charges: [a.c2, b.c2]
    linear_range is Physics3D.Interactions.LinearRange:
        charges: [a.c2, b.c2]
    ball is Physics3D.Interactions.Ball:
        charges: [a.c3, b.c3]
        enable_snap: false
    cylindrical is Physics3D.Interactions.Cylindrical:
        charges: [a.c4, b.c4]
        enable_snap: false
    lock is Physics3D.Interactions.Lock:
        charges: [a.c5, b.c5]
        enable_snap: false
    cup_joint is Robotics.EndEffectors.SixDofSuctionCupJoint:
        charges: [a.c6, b.c6]
        enable_snap: false
    mate is Physics3D.Interactions.Mate:
        charges: [a.c7, b.c7]
    velocity_motor is Physics3D.Interactions.VelocityMotor:
        charges: [a.c8, b.c8]
    spring is Physics3D.Interactions.SpringInteraction1DOF:
        charges: [a.c8, b.c8]
    range is Physics3D.Interactions.RangeInteraction1DOF:
        charges: [a.c8, b.c8]
    body_1d is Physics1D.Bodies.RotationalBody
    s1 is DriveTrain.Shaft
    s2 is DriveTrain.Shaft
    s3 is DriveTrain.Shaft
    s4 is DriveTrain.Shaft
    s5 is DriveTrain.Shaft
    s6 is DriveTrain.Shaft
    s7 is DriveTrain.Shaft
    s8 is DriveTrain.Shaft
    s9 is DriveTrain.Shaft
    s10 is DriveTrain.Shaft
    s11 is DriveTrain.Shaft
    s12 is DriveTrain.Shaft
    s13 is DriveTrain.Shaft
    s14 is DriveTrain.Shaft
    engine is DriveTrain.CombustionEngine:
        charges: [s1.input]
    gear is DriveTrain.Gear:
        charges: [s1.output, s2.input]
    flexible_gear is DriveTrain.FlexibleGear:
        charges: [s2.output, s3.input]
    viscous_gear is DriveTrain.ViscousGear:
        charges: [s3.output, s4.input]
    gear_box is DriveTrain.GearBox:
        charges: [s4.output, s5.input]
    clutch is DriveTrain.ManualClutch:
        charges: [s5.output, s6.input]
    automatic_clutch is DriveTrain.AutomaticClutch:
        charges: [s6.output, s7.input]
    converter is DriveTrain.EmpiricalTorqueConverter:
        charges: [s7.output, s8.input]
    differential is DriveTrain.Differential:
        charges: [s8.output, s9.input, s10.input]
    limited_slip is DriveTrain.TorqueLimitedSlipDifferential:
        charges: [s9.output, s11.input, s12.input]
    mate_1d is Physics1D.Interactions.Mate:
        charges: [s11.output, s13.input]
    velocity_motor_1d is Physics1D.Interactions.VelocityMotor:
        charges: [s12.output]
    rotational_motor_1d is Physics1D.Interactions.RotationalVelocityMotor:
        charges: [s13.output]
    drive_torque is DriveTrain.TorqueMotor:
        charges: [a.c9, s14.input]
    link is Robotics.Links.RigidLink:
        inertia.mass: 1
        inertia.tensor: Physics3D.Bodies.Inertia.symmetric_tensor(Math.Vec3.from_xyz(1, 1, 1), 0, 0, 0)
    box_link is Robotics.Links.RigidBoxLink
    mesh_link is Robotics.Links.RigidTriMeshLink:
        contact_geometry.path: "MESH"
    cup is Robotics.EndEffectors.SuctionCup:
        body becomes CupBody
        gripper_connector.redirected_parent: a
    gripper is Robotics.EndEffectors.VacuumGripper:
        suction_cups: [cup]
    wheel is Vehicles.Tracks.RigidCylindricalRoadWheelBody
)";

const std::string kTetrahedron = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

// The standard bundles' classes that have an output member enabled by
// default, their own or a base's, read from the bundle sources: a class is
// a line "Name" or "Name is Base" at the start of a line, an output member a
// line "    name is ...Output" or "    name becomes ...Output" under it,
// switched off by "        enabled: false" in its block.
std::set<std::string> classesWithOutputs() {
  namespace fs = std::filesystem;
  const fs::path root(TAVRIN_BUNDLES_DIR);
  struct Class {
    std::string base;
    std::string space;
    std::map<std::string, bool> outputs;  // by member name: enabled
  };
  std::map<std::string, Class> classes;
  const std::regex classLine(R"(^([A-Z]\w*)(?: is ([\w.]+))?:?\s*$)");
  const std::regex outputLine(R"(^    (\w+) (?:is|becomes) [\w.]*Output\b.*$)");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path relative = fs::relative(entry.path(), root);
    const std::string first = relative.begin()->string();
    if (!entry.is_regular_file() || entry.path().extension() != ".tavrin" || first == "codegen" ||
        first == "testing" || entry.path().filename() == "config.tavrin" ||
        relative.string().find("/tests/") != std::string::npos)
      continue;
    std::string space;
    for (const auto& part : relative.parent_path()) space += (space.empty() ? "" : ".") + part.string();
    std::ifstream in(entry.path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string current;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::smatch match;
      if (std::regex_match(lines[i], match, classLine)) {
        current = space + "." + match[1].str();
        classes[current] = Class{match[2].str(), space, {}};
        continue;
      }
      if (current.empty() || !std::regex_match(lines[i], match, outputLine)) continue;
      bool enabled = true;
      for (std::size_t j = i + 1; j < lines.size() && lines[j].starts_with("        "); ++j)
        if (lines[j].starts_with("        enabled: false")) enabled = false;
      classes[current].outputs[match[1].str()] = enabled;
    }
  }
  auto baseOf = [&](const Class& c) -> const Class* {
    if (c.base.empty()) return nullptr;
    auto found = classes.find(c.base.find('.') == std::string::npos ? c.space + "." + c.base : c.base);
    return found == classes.end() ? nullptr : &found->second;
  };
  std::set<std::string> withOutputs;
  for (const auto& [name, c] : classes) {
    if (name.find(".Signals.") != std::string::npos) continue;
    // The nearest declaration of each member wins.
    std::map<std::string, bool> outputs;
    int depth = 0;
    for (const Class* at = &c; at && depth < 32; at = baseOf(*at), ++depth)
      for (const auto& [member, enabled] : at->outputs) outputs.emplace(member, enabled);
    for (const auto& [member, enabled] : outputs)
      if (enabled) withOutputs.insert(name);
  }
  return withOutputs;
}

std::vector<std::string> bundlesOfTheScene() {
  auto paths = signalBundles();
  paths.push_back((std::filesystem::path(TAVRIN_BUNDLES_DIR) / "Vehicles").string());
  return paths;
}

TEST(StandardOutputsTest, TheTableHoldsEveryClassWithAnOutput) {
  std::set<std::string> listed;
  for (const auto& row : kClasses) listed.insert(row.name);
  EXPECT_EQ(listed, classesWithOutputs());
}

// The scene with every object that can be switched off switched off.
std::string switchedOff(std::string scene) {
  for (const auto& row : kClasses) {
    if (row.off == Off::Cannot) continue;
    const auto at = scene.find("\n    " + std::string(row.path) + " is ");
    if (at == std::string::npos) {
      ADD_FAILURE() << row.path << " is not in the scene";
      continue;
    }
    auto end = scene.find('\n', at + 1);
    if (scene[end - 1] != ':') scene.insert(end++, ":");
    scene.insert(end, "\n        enabled: false");
  }
  return scene;
}

// How the scene is stepped: as declared; with every object that can be
// switched off switched off in the model; or so, and then switched on by a
// signal to each one's enable input before the step. Those whose switch lives
// in the model alone are sent one before each of two steps, and one warning
// for each says why it cannot be switched.
enum class Mode { AsDeclared, SwitchedOff, SwitchedOn };

// Maps the scene, steps once and checks what each row's outputs read: one
// signal each, the enabled output true, unless switched off, when the
// enabled output reads false and every other output at most one signal. No
// error or warning may be logged.
class StandardOutputsReadTest : public ::testing::TestWithParam<Mode> {};

TEST_P(StandardOutputsReadTest, EveryOutputEnabledByDefaultReadsAfterAStep) {
  const Mode mode = GetParam();
  const bool off = mode == Mode::SwitchedOff;
  MappedLoad load(bundlesOfTheScene());
  std::string scene = mode == Mode::AsDeclared ? kScene : switchedOff(kScene);
  scene.replace(scene.find("MESH"), 4, load.scratch.write("tetrahedron.obj", kTetrahedron).string());
  tavrin::testing::LogCapture log;
  load.map(scene);
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto queue = OutputSignalQueue::create();
  zelk::ref_ptr<OutputSignalListener> listener = new OutputSignalListener(load.assembly.get(), load.root, queue);
  auto inputs = InputSignalQueue::create();
  zelk::ref_ptr<InputSignalListener> switcher = new InputSignalListener(load.assembly.get(), inputs);
  load.simulation->add(load.assembly.get());
  ASSERT_TRUE(load.simulation->add(listener.get(), OutputSignalListener_RECOMMENDED_PRIO));
  ASSERT_TRUE(load.simulation->add(switcher.get(), InputSignalListener_RECOMMENDED_PRIO));
  std::set<std::string> expected;
  for (int step = 0; step < (mode == Mode::SwitchedOn ? 2 : 1); ++step) {
    for (const auto& row : kClasses) {
      if (mode != Mode::SwitchedOn || row.off == Off::Cannot || (step > 0 && row.off == Off::Engine)) continue;
      auto input = load.root->getObject(std::string(row.path) + ".enable_interaction_input");
      ASSERT_TRUE(input) << row.path;
      inputs->send(PS::BoolInputSignal::create(true, std::dynamic_pointer_cast<PS::Input>(input)));
      if (row.off != Off::Model) continue;
      const std::string name = load.root->getObject(row.path)->getName();
      expected.insert("warning Input " + input->getName() + " cannot switch " + name + " (" + row.name +
                      ") while the simulation runs: " +
                      (std::string(row.name).starts_with("DriveTrain.")
                           ? "it is a part of the drive train's power line, which has no switch"
                           : "the engine has no counterpart of its plain class, so its switch lives in the model alone"));
    }
    load.simulation->stepForward();
  }

  for (const auto& row : kClasses) {
    if (mode != Mode::AsDeclared && row.off == Off::Cannot) continue;
    SCOPED_TRACE(row.name);
    auto object = load.root->getObject(row.path);
    ASSERT_TRUE(object) << row.path;
    std::string type = object->getTypeList().back();
    for (std::size_t at; (at = type.find("::")) != std::string::npos;) type.replace(at, 2, ".");
    type.erase(0, type.starts_with("tavrin.") ? 7 : 0);
    EXPECT_EQ(type, row.name);
    // Every class a model can switch off says what it reads then.
    EXPECT_EQ(tavrin::Core::isA<tavrin::Physics::Interactions::Interaction>(*object), row.off != Off::Cannot);
    tavrin::Core::Object::EntryList members;
    object->extractEntriesTo(members);
    for (const auto& [member, value] : members) {
      auto output = value.isObject() ? tavrin::Core::as<PS::Output>(value.asObject()) : nullptr;
      if (!output || !output->enabled()) continue;
      std::vector<std::shared_ptr<PS::ValueOutputSignal>> read;
      for (const auto& signal : queue->getSignals())
        if (signal && signal->source() == output)
          read.push_back(std::dynamic_pointer_cast<PS::ValueOutputSignal>(signal));
      if (member == "interaction_enabled_output") {
        ASSERT_EQ(read.size(), 1u) << row.path << "." << member;
        auto enabled = std::dynamic_pointer_cast<PS::BoolValue>(read[0]->value());
        ASSERT_TRUE(enabled) << row.path << "." << member;
        EXPECT_EQ(enabled->value(), !off && !(mode == Mode::SwitchedOn && row.off == Off::Model))
            << row.path << "." << member;
      } else if (mode != Mode::AsDeclared && row.off == Off::Model) {
        EXPECT_LE(read.size(), 1u) << row.path << "." << member;
      } else if (off) {
        EXPECT_LE(read.size(), 1u) << row.path << "." << member;
        // Switched off, it exerts nothing.
        for (const auto& signal : read) {
          auto effort = std::dynamic_pointer_cast<PS::RealValue>(signal->value());
          if (effort && (member == "torque_output" || member == "force_output")) {
            EXPECT_EQ(effort->value(), 0.0) << row.path << "." << member;
          }
        }
      } else {
        EXPECT_EQ(read.size(), 1u) << row.path << "." << member;
      }
    }
  }
  std::vector<std::string> problems;
  std::multiset<std::string> said;
  for (const auto& line : log.lines()) {
    if (expected.count(line)) said.insert(line);
    else if (line.starts_with("error") || line.starts_with("warning")) problems.push_back(line);
  }
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  // Once each, however often it is asked.
  EXPECT_EQ(said, std::multiset<std::string>(expected.begin(), expected.end()));
}

INSTANTIATE_TEST_SUITE_P(AsDeclaredSwitchedOffAndOn, StandardOutputsReadTest,
                         ::testing::Values(Mode::AsDeclared, Mode::SwitchedOff, Mode::SwitchedOn),
                         [](const auto& info) {
                           switch (info.param) {
                             case Mode::AsDeclared: return "AsDeclared";
                             case Mode::SwitchedOff: return "SwitchedOff";
                             case Mode::SwitchedOn: return "SwitchedOn";
                           }
                           return "";
                         });

}  // namespace
}  // namespace zelktavrin::test
