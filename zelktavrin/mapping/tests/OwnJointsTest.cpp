// Motors, ranges and springs that get a joint of their own, written on a
// mate's connectors in the other order, on connectors that a mate of
// another kind joins, or on connectors no mate joins: the load warns of each
// once, where its charges are written, and checks the range of such a joint
// where it stands when the load ends. A save writes each such joint as the
// interaction it is, on its own connectors with no mate: the reload makes
// the same joints, in the order the original's engine holds them, warns
// nothing the original did not, and its bodies move as the original's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <fmt/format.h>

#include <zelk/Joints.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

#include "LogCapture.h"
#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

constexpr double kTimeStep = 0.01;

std::vector<std::string> robotBundles() {
  std::vector<std::string> bundles;
  for (const char* bundle : {"Physics1D", "DriveTrain", "Robotics"})
    bundles.push_back((fs::path(TAVRIN_BUNDLES_DIR) / bundle).string());
  return bundles;
}

/// A model loaded and mapped into a simulation of its own, with the
/// warnings of its load ("DIR" for its scratch directory).
struct Scene {
  explicit Scene(const std::string& text, std::vector<std::string> bundles = {}) : load(std::move(bundles)) {
    tavrin::testing::LogCapture log;
    assembly = load.map(text);
    const std::string dir = load.scratch.path().string();
    for (std::string line : log.lines()) {
      if (line.rfind("warning ", 0) != 0) continue;
      line = line.substr(8);
      for (auto at = line.find(dir); at != std::string::npos; at = line.find(dir)) line.replace(at, dir.size(), "DIR");
      warnings.push_back(line);
    }
    load.simulation->setTimeStep(kTimeStep);
    load.simulation->add(assembly.get());
  }
  void steps(int count) {
    for (int i = 0; i < count; ++i) load.simulation->stepForward();
  }
  std::string exported() {
    ZelkToTavrinMapper exporter(load.simulation.get(), ZelkToTavrinTrimeshMode::INLINE, 17);
    return exporter.assemblyToTavrin(assembly);
  }

  MappedLoad load;
  zelk::ref_ptr<zelkSDK::Assembly> assembly;
  std::vector<std::string> warnings;
};

/// What names a body or joint across a save: the engine's name with its dots
/// as the export writes them; a reload's joins it to its holders' names.
std::string keyOf(const zelk::Object& object, bool reloaded) {
  std::string name = object.getName().str();
  if (reloaded) return name.substr(name.rfind('.') + 1);
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

std::string kindOf(const zelk::Constraint& joint) {
  if (dynamic_cast<const zelk::Hinge*>(&joint)) return "hinge";
  if (dynamic_cast<const zelk::Prismatic*>(&joint)) return "prismatic";
  if (dynamic_cast<const zelk::CylindricalJoint*>(&joint)) return "cylindrical";
  if (dynamic_cast<const zelk::BallJoint*>(&joint)) return "ball";
  if (dynamic_cast<const zelk::LockJoint*>(&joint)) return "lock";
  return "other";
}

template <typename Visit>
void forEachAssembly(const zelkSDK::Assembly& assembly, Visit visit) {
  visit(assembly);
  for (const auto& sub : assembly.getAssemblies()) forEachAssembly(*sub, visit);
}

/// Each assembly's joints in the engine's order, by kind and key.
std::vector<std::string> jointsOf(const zelkSDK::Assembly& root, bool reloaded) {
  std::vector<std::string> joints;
  forEachAssembly(root, [&](const zelkSDK::Assembly& assembly) {
    std::string line = keyOf(assembly, reloaded) + ":";
    for (const auto& joint : assembly.getConstraints()) line += " " + kindOf(*joint) + " " + keyOf(*joint, reloaded);
    joints.push_back(line);
  });
  return joints;
}

struct Pose {
  zelk::Vec3 position;
  zelk::Quat rotation;
};

std::map<std::string, Pose> posesOf(const zelkSDK::Assembly& root, bool reloaded) {
  std::map<std::string, Pose> poses;
  forEachAssembly(root, [&](const zelkSDK::Assembly& assembly) {
    for (const auto& body : assembly.getRigidBodies())
      poses[keyOf(*body, reloaded)] = {body->getPosition(), body->getRotation()};
  });
  return poses;
}

std::vector<std::string> keys(const std::map<std::string, Pose>& poses) {
  std::vector<std::string> names;
  for (const auto& [name, pose] : poses) names.push_back(name);
  return names;
}

/// How far apart two scenes' bodies stand: the largest distance between a
/// body's positions, or between the points a unit from its origin along its
/// axes.
double apart(const std::map<std::string, Pose>& a, const std::map<std::string, Pose>& b) {
  double worst = 0;
  for (const auto& [name, pose] : a) {
    const auto found = b.find(name);
    if (found == b.end()) return INFINITY;
    worst = std::max(worst, (pose.position - found->second.position).length());
    for (const zelk::Vec3& axis : {zelk::Vec3::X_AXIS(), zelk::Vec3::Y_AXIS(), zelk::Vec3::Z_AXIS()})
      worst = std::max(worst, (pose.rotation.rotate(axis) - found->second.rotation.rotate(axis)).length());
  }
  return worst;
}

/// What a warning says, without where or of what: a joint of its own, a
/// joint outside its range, a mate the snapping could not close, or else its
/// text.
std::string warningKind(const std::string& warning) {
  for (const char* kind : {"a joint of its own", "lies outside", "could not close"})
    if (warning.find(kind) != std::string::npos) return kind;
  return warning;
}

std::map<std::string, int> warningKinds(const std::vector<std::string>& warnings) {
  std::map<std::string, int> kinds;
  for (const auto& warning : warnings) ++kinds[warningKind(warning)];
  return kinds;
}

/// The key of the interaction each warning of a joint of its own names.
std::set<std::string> ownJointKeys(const std::vector<std::string>& warnings) {
  std::set<std::string> names;
  for (const auto& warning : warnings) {
    if (warningKind(warning) != "a joint of its own") continue;
    std::istringstream words(warning);
    std::string place, name;
    words >> place >> name;
    std::replace(name.begin(), name.end(), '.', '_');
    names.insert(name);
  }
  return names;
}

/// Saves the scene at 17 digits and loads the save: the reload holds each
/// assembly's joints in the original's order, warns of as many joints of
/// their own, and its bodies stand where the original's do, then and after
/// 50 steps of both. Saved at its load, the reload warns of nothing else the
/// original did not. Saved after it `stepped`, a joint that closes a loop may
/// stand apart from where its coordinate says, which the reload then may
/// say (a mate its snapping cannot close, a joint outside its range), of a
/// mate of the model, never of a joint of its own.
void expectTheSaveReloadsTheScene(Scene& original, bool stepped, const std::vector<std::string>& bundles = {}) {
  const std::string text = original.exported();
  Scene reload(text, bundles);
  ASSERT_THAT(reload.load.diagnostics(), ::testing::IsEmpty()) << text;
  EXPECT_EQ(jointsOf(*reload.assembly, true), jointsOf(*original.assembly, false)) << text;
  auto before = warningKinds(original.warnings), after = warningKinds(reload.warnings);
  const std::string said = ::testing::PrintToString(reload.warnings);
  EXPECT_EQ(after["a joint of its own"], before["a joint of its own"]) << said;
  for (const auto& [kind, count] : after)
    if (!stepped || (kind != "could not close" && kind != "lies outside")) {
      EXPECT_LE(count, before[kind]) << kind << said << text;
    }
  const auto own = ownJointKeys(original.warnings);
  for (const auto& warning : reload.warnings) {
    const auto at = warning.find("could not close mate ");
    if (at == std::string::npos) continue;
    const std::string name = warning.substr(at + 21, warning.find(':', at) - at - 21);
    EXPECT_FALSE(own.contains(name.substr(name.rfind('.') + 1))) << warning;
  }
  auto expected = posesOf(*original.assembly, false), actual = posesOf(*reload.assembly, true);
  ASSERT_EQ(keys(actual), keys(expected));
  EXPECT_LE(apart(actual, expected), 1e-9) << "at the reload\n" << text;
  original.steps(50);
  reload.steps(50);
  EXPECT_LE(apart(posesOf(*reload.assembly, true), posesOf(*original.assembly, false)), 1e-9)
      << "after 50 steps\n" << text;
}

zelk::Constraint* jointNamed(const zelkSDK::Assembly& root, const std::string& name) {
  zelk::Constraint* found = nullptr;
  forEachAssembly(root, [&](const zelkSDK::Assembly& assembly) {
    for (const auto& joint : assembly.getConstraints())
      if (joint->getName().str() == name) found = joint.get();
  });
  return found;
}

zelk::RigidBody* bodyNamed(const zelkSDK::Assembly& root, const std::string& name) {
  zelk::RigidBody* found = nullptr;
  forEachAssembly(root, [&](const zelkSDK::Assembly& assembly) {
    for (const auto& body : assembly.getRigidBodies())
      if (body->getName().str() == name) found = body.get();
  });
  return found;
}

const std::string kBodies =
    "Scene is Physics3D.System:\n"
    "    base is Physics3D.Bodies.RigidBody:\n        is_dynamic: false\n"
    "        c is Physics3D.Charges.MateConnector:\n            position: Math.Vec3.from_xyz(0.5, 0, 0)\n"
    "    b is Physics3D.Bodies.RigidBody:\n        inertia.mass: 1.0\n"
    "        kinematics.local_transform.position: Math.Vec3.from_xyz(0.5, 0, 0)\n"
    "        box is Physics3D.Charges.Box:\n            size: Math.Vec3.from_xyz(0.1, 0.1, 0.1)\n"
    "        c is Physics3D.Charges.MateConnector\n";

std::string member(const std::string& name, const std::string& type, const std::string& charges,
                   const std::string& more = "") {
  return "    " + name + " is Physics3D.Interactions." + type + ":\n        charges: " + charges + "\n" + more;
}

/// The arm of the examples, its shoulder driven at -1 rad/s, with the range
/// [0.3, 1.0] on its shoulder written on `charges`.
std::string armWithRange(const std::string& charges) {
  std::ifstream in(fs::path(TAVRIN_EXAMPLES_DIR) / "arm" / "Arm.tavrin");
  std::stringstream source;
  source << in.rdbuf();
  std::string text = source.str();
  const std::string written = "        range.charges: [base, upper.start]\n";
  const auto at = text.find(written);
  if (at == std::string::npos) ADD_FAILURE() << "the arm writes its range otherwise";
  else
    text.replace(at, written.size(),
                 "        range.charges: " + charges +
                     "\n        range.start: 0.3\n        range.end: 1.0\n        actuator.target_speed: -1.0\n");
  return text;
}

/// Where the model writes the charges of `name`: the line after the
/// interaction's own (as `member` writes it), or else the first line that
/// holds `name`, at the line's first segment.
std::string chargesPlace(const std::string& text, const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::size_t found = lines.size();
  for (std::size_t i = 0; i + 1 < lines.size() && found == lines.size(); ++i)
    if (lines[i].rfind("    " + name + " is ", 0) == 0) found = i + 1;
  for (std::size_t i = 0; i < lines.size() && found == lines.size(); ++i)
    if (lines[i].find(name) != std::string::npos) found = i;
  if (found >= lines.size()) return "nowhere";
  return fmt::format("DIR/Model.tavrin:{}:{}", found + 1, lines[found].find_first_not_of(' ') + 1);
}

struct Row {
  std::string name, model;
  std::vector<std::string> bundles;
  /// Each warning of the load: the interaction at whose charges it is placed
  /// (chargesPlace), and what it says.
  std::vector<std::pair<std::string, std::string>> warnings;
  /// The engine's joints of each assembly that holds some, in the engine's
  /// order.
  std::vector<std::string> joints;
  /// What the scene reads after it steps, and the reading.
  std::function<double(Scene&)> read;
  double reads;
};

// Each row loads its model, checks the load's warnings, the engine's joints
// and a reading after stepping, then saves a fresh load of the model and
// loads the save (expectTheSaveReloadsTheScene).
TEST(OwnJointsTest, EachIsSaidCheckedAndSavedAsItIs) {
  auto shoulderAfterTwoSeconds = [](Scene& scene) {
    scene.steps(200);
    auto* joint = dynamic_cast<zelk::Hinge*>(jointNamed(*scene.assembly, "Arm.arm.shoulder.mate"));
    return joint ? joint->getAngle() : NAN;
  };
  // Where the joint of `name` stands after 50 steps.
  auto standsAfter50 = [](const std::string& name) {
    return [name](Scene& scene) {
      scene.steps(50);
      auto* joint = dynamic_cast<zelk::Constraint1DOF*>(jointNamed(*scene.assembly, name));
      return joint ? joint->getAngle() : NAN;
    };
  };
  // How high the body stands after `steps`.
  auto heightAfter = [](int steps) {
    return [steps](Scene& scene) {
      scene.steps(steps);
      auto* body = bodyNamed(*scene.assembly, "Scene.b");
      return body ? body->getPosition().z() : NAN;
    };
  };
  const std::string ownOf = " acts on a joint of its own";
  const std::string outside = ": the range moves the joint inside once the simulation steps";
  const std::vector<Row> rows = {
      {"a range on the arm's shoulder written the other way round: its joint of its own holds nothing",
       armWithRange("[upper.start, base]"),
       robotBundles(),
       {{"range.charges", "Arm.arm.shoulder.range joins the connectors of mate Arm.arm.shoulder.mate in the other "
                          "order, so it acts on a joint of its own, not on Arm.arm.shoulder.mate"},
        {"range.charges", "The angle 0 at which the joint of Arm.arm.shoulder.range stands lies outside its "
                          "rotational range Arm.arm.shoulder.range [0.3, 1]" + outside}},
       {"Arm_arm_shoulder: hinge Arm_arm_shoulder_mate hinge Arm_arm_shoulder_range",
        "Arm_arm_elbow: hinge Arm_arm_elbow_mate"},
       shoulderAfterTwoSeconds,
       -2.0},
      {"the same range written as its mate is: it starts the shoulder at 0.3 and holds it there",
       armWithRange("[base, upper.start]"),
       robotBundles(),
       {},
       {"Arm_arm_shoulder: hinge Arm_arm_shoulder_mate", "Arm_arm_elbow: hinge Arm_arm_elbow_mate"},
       shoulderAfterTwoSeconds,
       0.3},
      {"a motor written the other way round from its mate",
       kBodies + member("h", "Hinge", "[base.c, b.c]") +
           member("m", "RotationalVelocityMotor", "[b.c, base.c]", "        target_speed: 1\n"),
       {},
       {{"m", "Scene.m joins the connectors of mate Scene.h in the other order, so it acts on a joint of its own, not "
              "on Scene.h"}},
       {"Scene: hinge Scene_h hinge Scene_m"},
       standsAfter50("Scene.h"),
       0},
      {"a spring written the other way round from its mate",
       kBodies + member("p", "Prismatic", "[base.c, b.c]") +
           member("s", "LinearSpring", "[b.c, base.c]", "        position: 0.2\n"),
       {},
       {{"s", "Scene.s joins the connectors of mate Scene.p in the other order, so it acts on a joint of its own, not "
              "on Scene.p"}},
       {"Scene: prismatic Scene_p prismatic Scene_s"},
       standsAfter50("Scene.p"),
       0},
      {"a motor on the connectors of a ball",
       kBodies + member("j", "Ball", "[base.c, b.c]") +
           member("m", "TorqueMotor", "[base.c, b.c]", "        default_torque: 1\n"),
       {},
       {{"m", "Scene.m" + ownOf + ", not on mate Scene.j, which joins its connectors: only a Hinge or a Cylindrical "
              "takes a rotational motor, range or spring"}},
       {"Scene: ball Scene_j hinge Scene_m"},
       heightAfter(50),
       0},
      {"a linear range from the world to a body, no mate on those connectors: its joint stands outside it",
       kBodies + member("r", "LinearRange", "[Physics3D.Charges.World, b.c]", "        start: 0.8\n        end: 1.5\n"),
       {},
       {{"r", "Scene.r" + ownOf + ": no mate joins its connectors"},
        {"r", "The position 0 at which the joint of Scene.r stands lies outside its linear range Scene.r "
              "[0.8, 1.5]" + outside}},
       {"Scene: prismatic Scene_r"},
       heightAfter(1),
       0.8},
      {"a rotational range and a linear motor on the same connectors, no mate: a joint each",
       kBodies + member("limit", "RotationalRange", "[base.c, b.c]", "        start: -0.5\n        end: 0.5\n") +
           member("push", "LinearVelocityMotor", "[base.c, b.c]", "        target_speed: 1.08\n"),
       {},
       {{"push", "Scene.push" + ownOf + ": no mate joins its connectors"},
        {"limit", "Scene.limit" + ownOf + ": no mate joins its connectors"}},
       {"Scene: prismatic Scene_push hinge Scene_limit"},
       heightAfter(50),
       0.54},
      {"a motor on its mate's connectors in the same order configures the mate's controller",
       kBodies + member("h", "Hinge", "[base.c, b.c]") +
           member("m", "RotationalVelocityMotor", "[base.c, b.c]", "        target_speed: 1\n"),
       {},
       {},
       {"Scene: hinge Scene_h"},
       standsAfter50("Scene.h"),
       0.5},
      {"a second motor on its mate's connectors in the same order drives the mate beside the first",
       kBodies + member("h", "Hinge", "[base.c, b.c]") +
           member("m", "RotationalVelocityMotor", "[base.c, b.c]", "        target_speed: 1\n") +
           member("n", "RotationalVelocityMotor", "[base.c, b.c]", "        target_speed: 2\n"),
       {},
       {},
       {"Scene: hinge Scene_h"},
       standsAfter50("Scene.h"),
       1.0},
      {"a second spring on its mate's connectors in the same order holds the mate beside the first",
       kBodies + member("p", "Prismatic", "[base.c, b.c]") +
           member("s", "LinearSpring", "[base.c, b.c]", "        position: 0.2\n") +
           member("t", "LinearSpring", "[base.c, b.c]", "        position: 0.4\n"),
       {},
       {},
       {"Scene: prismatic Scene_p"},
       standsAfter50("Scene.p"),
       0.4},
      {"a second linear and rotational motor on a cylindrical mate's connectors",
       kBodies + member("y", "Cylindrical", "[base.c, b.c]") +
           member("l", "LinearVelocityMotor", "[base.c, b.c]", "        target_speed: 1\n") +
           member("r", "RotationalVelocityMotor", "[base.c, b.c]", "        target_speed: 1\n") +
           member("l2", "LinearVelocityMotor", "[base.c, b.c]", "        target_speed: -1\n") +
           member("r2", "RotationalVelocityMotor", "[base.c, b.c]", "        target_speed: 3\n"),
       {},
       {},
       {"Scene: cylindrical Scene_y"},
       [](Scene& scene) {
         scene.steps(50);
         auto* joint = dynamic_cast<zelk::CylindricalJoint*>(jointNamed(*scene.assembly, "Scene.y"));
         return joint ? joint->getAngle(zelk::Constraint2DOF::FIRST) + 10 * joint->getAngle(zelk::Constraint2DOF::SECOND)
                      : NAN;
       },
       -0.5 + 10 * 1.5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Scene scene(row.model, row.bundles);
    ASSERT_THAT(scene.load.diagnostics(), ::testing::IsEmpty());
    std::vector<std::string> warnings;
    for (const auto& [at, text] : row.warnings) warnings.push_back(chargesPlace(row.model, at) + " " + text);
    EXPECT_EQ(scene.warnings, warnings);
    auto joints = jointsOf(*scene.assembly, false);
    std::erase_if(joints, [](const std::string& line) { return line.back() == ':'; });
    EXPECT_EQ(joints, row.joints);
    EXPECT_NEAR(row.read(scene), row.reads, 1e-9);

    Scene fresh(row.model, row.bundles);
    expectTheSaveReloadsTheScene(fresh, false, row.bundles);
  }
}

// A save writes a joint as the interaction of its own only where the engine
// holds one: a hinge whose rows hold no force and whose one controller in use
// bears its name. Switched off by itself (as a signal to the range switches
// it), or its joint switched off, the range is written off, and reloads off
// with its joint. A row that holds force, a controller named otherwise or a
// second one in use make the joint a mate's again, written as before.
TEST(OwnJointsTest, AJointIsSavedAsItsInteractionOnlyWhereItCarriesNothingElse) {
  struct Case {
    std::string name;
    std::function<void(zelk::Hinge&)> change;
    bool asInteraction, on;
  };
  const Case cases[] = {
      {"as the load made it", [](zelk::Hinge&) {}, true, true},
      {"its range switched off by itself", [](zelk::Hinge& hinge) { hinge.getRange1D()->setEnable(false); }, true,
       false},
      {"its joint switched off by itself", [](zelk::Hinge& hinge) { hinge.setEnable(false); }, true, false},
      {"a row that holds force", [](zelk::Hinge& hinge) { hinge.setForceRange(zelk::Range<double>(-1, 1), 3); },
       false, true},
      {"its range named otherwise", [](zelk::Hinge& hinge) { hinge.getRange1D()->setName(zelk::Name("other")); },
       false, true},
      {"its motor in use as well", [](zelk::Hinge& hinge) { hinge.getMotor1D()->setEnable(true); }, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(kBodies + member("r", "RotationalRange", "[base.c, b.c]", "        start: -0.5\n        end: 0.5\n"));
    auto* hinge = dynamic_cast<zelk::Hinge*>(jointNamed(*scene.assembly, "Scene.r"));
    ASSERT_TRUE(hinge);
    c.change(*hinge);
    const std::string text = scene.exported();
    EXPECT_EQ(text.find("\nScene_r is Physics3D.Interactions.RotationalRange:\n") != std::string::npos,
              c.asInteraction)
        << text;
    EXPECT_EQ(text.find("\nScene_r is Physics3D.Interactions.Hinge:\n") != std::string::npos, !c.asInteraction)
        << text;
    if (!c.asInteraction) continue;
    Scene reload(text);
    ASSERT_THAT(reload.load.diagnostics(), ::testing::IsEmpty());
    auto* again = dynamic_cast<zelk::Hinge*>(jointNamed(*reload.assembly, "Scene.Scene_r"));
    ASSERT_TRUE(again) << text;
    EXPECT_EQ(again->getEnable(), c.on);
    EXPECT_EQ(again->getRange1D()->getEnable(), c.on);
    EXPECT_EQ(again->getRange1D()->getRange().lower(), -0.5);
    EXPECT_EQ(again->getRange1D()->getRange().upper(), 0.5);
    for (unsigned row = 0; row < again->getNumRows(); ++row) {
      EXPECT_EQ(again->getForceRange(row).lower(), 0);
      EXPECT_EQ(again->getForceRange(row).upper(), 0);
    }
  }
}

// --- A seeded random sweep -----------------------------------------------------

/// Uniform numbers from a seeded generator, the same on every platform.
class Pick {
 public:
  explicit Pick(std::uint32_t seed) : generator(seed) {}
  double real(double low, double high) { return low + (high - low) * (generator() / 4294967296.0); }
  /// To three decimals, as the model writes it.
  double written(double low, double high) { return std::round(real(low, high) * 1000) / 1000; }
  int integer(int low, int high) { return low + static_cast<int>(generator() % static_cast<std::uint32_t>(high - low + 1)); }
  bool chance(double p) { return real(0, 1) < p; }
  template <typename T>
  const T& among(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(integer(0, static_cast<int>(items.size()) - 1))];
  }

 private:
  std::mt19937 generator;
};

std::string vec(double x, double y, double z) { return fmt::format("Math.Vec3.from_xyz({:.3f}, {:.3f}, {:.3f})", x, y, z); }

std::string randomAxis(Pick& pick) {
  return vec(pick.real(-1, 1), pick.real(-1, 1), pick.real(-1, 1) + 2);  // never zero
}

/// A random scene: a static base and two to four bodies, some in a
/// sub-system; a chain of mates of every kind from the base through every
/// body, and one or two more that close loops, each mate's connectors
/// meeting where the bodies stand; then one to four motors, ranges and
/// springs, each on a mate's connectors in the other order, in the same
/// order, or on two connectors no mate joins (the world's among them). A
/// mate's own motor and spring on one DOF are taken once: a second would sit
/// beside it, which a save does not keep.
std::string randomScene(Pick& pick) {
  const int count = pick.integer(2, 4);
  std::vector<std::string> names = {"base"};
  for (int i = 0; i < count; ++i) names.push_back("b" + std::to_string(i));
  std::map<std::string, bool> inner;
  std::map<std::string, zelk::Vec3> at;
  std::map<std::string, std::string> connectors;
  for (const auto& name : names) {
    inner[name] = name != "base" && pick.chance(0.4);
    at[name] = name == "base" ? zelk::Vec3() : zelk::Vec3(pick.written(-2, 2), pick.written(-2, 2), pick.written(-2, 2));
    for (int c = 0; c < 2; ++c)
      connectors[name] += fmt::format(
          "        f{} is Physics3D.Charges.MateConnector:\n            position: {}\n            main_axis: {}\n", c,
          vec(pick.real(-0.3, 0.3), pick.real(-0.3, 0.3), pick.real(-0.3, 0.3)), randomAxis(pick));
  }
  // A charge as the system that declares the interaction names it.
  auto charge = [&](const std::string& body, const std::string& connector, bool inInner) {
    return (!inInner && inner[body] ? "inner." : "") + body + "." + connector;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 1; i < names.size(); ++i)
    pairs.emplace_back(names[static_cast<std::size_t>(pick.integer(0, static_cast<int>(i) - 1))], names[i]);
  for (int loops = pick.integer(1, 2); loops > 0; --loops) {
    const auto first = pick.among(names);
    auto second = pick.among(names);
    while (second == first) second = pick.among(names);
    pairs.emplace_back(first, second);
  }
  struct Mate {
    std::string kind, first, second;  // bodies
    std::string connector;
  };
  std::vector<Mate> mates;
  std::map<bool, std::string> interactions;  // in the sub-system, in the root
  const std::vector<std::string> kinds = {"Hinge", "Prismatic", "Cylindrical", "Ball", "Lock"};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [first, second] = pairs[i];
    const zelk::Vec3 point(pick.written(-2, 2), pick.written(-2, 2), pick.written(-2, 2));
    const std::string axis = randomAxis(pick), connector = "j" + std::to_string(i);
    for (const auto& body : {first, second}) {
      const zelk::Vec3 local = point - at[body];
      connectors[body] += fmt::format(
          "        {} is Physics3D.Charges.MateConnector:\n            position: {}\n            main_axis: {}\n",
          connector, vec(local.x(), local.y(), local.z()), axis);
    }
    const bool inInner = inner[first] && inner[second] && pick.chance(0.7);
    const std::string kind = pick.among(kinds);
    interactions[inInner] += member("m" + std::to_string(i), kind,
                                    "[" + charge(first, connector, inInner) + ", " + charge(second, connector, inInner) +
                                        "]",
                                    pick.chance(0.3) ? "        enable_snap: false\n" : "");
    mates.push_back({kind, first, second, connector});
  }
  struct Controller {
    const char* type;
    bool rotational;
    const char* family;
    const char* values;
  };
  const std::vector<Controller> controllers = {
      {"RotationalVelocityMotor", true, "motor", "        target_speed: {v}\n"},
      {"TorqueMotor", true, "motor", "        default_torque: {v}\n"},
      {"LinearVelocityMotor", false, "motor", "        target_speed: {v}\n"},
      {"ForceMotor", false, "motor", "        default_force: {v}\n"},
      {"RotationalRange", true, "range", "        start: {lo}\n        end: {hi}\n"},
      {"LinearRange", false, "range", "        start: {lo}\n        end: {hi}\n"},
      {"TorsionSpring", true, "spring", "        angle: {v}\n"},
      {"LinearSpring", false, "spring", "        position: {v}\n"},
  };
  std::map<std::string, bool> taken;  // mate, family and DOF
  for (int k = pick.integer(1, 4), j = 0; j < k; ++j) {
    const Controller& controller = pick.among(controllers);
    const double how = pick.real(0, 1);
    std::string first, second, firstConnector, secondConnector;
    if (how < 0.7) {
      const std::size_t index = static_cast<std::size_t>(pick.integer(0, static_cast<int>(mates.size()) - 1));
      const Mate& mate = mates[index];
      firstConnector = secondConnector = mate.connector;
      first = mate.first;
      second = mate.second;
      if (how < 0.4) {
        std::swap(first, second);
      } else {
        const bool takes = mate.kind == "Cylindrical" || mate.kind == (controller.rotational ? "Hinge" : "Prismatic");
        const std::string slot = std::to_string(index) + controller.family + std::to_string(controller.rotational);
        if (takes && controller.family != std::string("range") && std::exchange(taken[slot], true)) continue;
      }
    } else {
      first = pick.among(names);
      second = pick.among(names);
      firstConnector = "f" + std::to_string(pick.integer(0, 1));
      secondConnector = "f" + std::to_string(pick.integer(0, 1));
      if (first == second && firstConnector == secondConnector) continue;
    }
    const bool inInner = inner[first] && inner[second] && pick.chance(0.7);
    std::string charges = "[" + charge(first, firstConnector, inInner) + ", " +
                          charge(second, secondConnector, inInner) + "]";
    if (how >= 0.9 && !inInner) charges = "[Physics3D.Charges.World, " + charge(second, secondConnector, false) + "]";
    const double low = std::round(pick.real(-1, 1) * 100) / 100;
    interactions[inInner] +=
        member("k" + std::to_string(j), controller.type, charges,
               fmt::format(fmt::runtime(controller.values), fmt::arg("v", std::round(pick.real(-1, 1) * 100) / 100),
                           fmt::arg("lo", low), fmt::arg("hi", low + std::round(pick.real(0.1, 1.5) * 100) / 100)));
  }

  std::string text;
  const bool anyInner = std::any_of(inner.begin(), inner.end(), [](const auto& entry) { return entry.second; });
  for (const bool system : anyInner ? std::vector<bool>{true, false} : std::vector<bool>{false}) {
    text += system ? "Inner is Physics3D.System:\n" : "Scene is Physics3D.System:\n";
    if (!system && anyInner) text += "    inner is Inner\n";
    for (const auto& name : names) {
      if (inner[name] != system) continue;
      text += "    " + name + " is Physics3D.Bodies.RigidBody:\n";
      if (name == "base") text += "        is_dynamic: false\n";
      else
        text += "        inertia.mass: 1.0\n        kinematics.local_transform.position: " +
                vec(at[name].x(), at[name].y(), at[name].z()) +
                "\n        box is Physics3D.Charges.Box:\n            size: Math.Vec3.from_xyz(0.1, 0.1, 0.1)\n";
      text += connectors[name];
    }
    text += interactions[system];
  }
  return text;
}

// Random scenes whose controllers sit on reversed or unjoined connectors and
// whose joints close loops, each stepped 50 times, saved at 17 digits and
// reloaded: the reload holds each assembly's joints in the original's
// order, warns nothing the original did not, and its bodies stand and move
// as the original's. (A larger run by hand: ZT_OWN_JOINT_SCENES=2000.)
TEST(OwnJointsTest, RandomScenesWithLoopsReloadAsTheyWereSaved) {
  const char* wanted = std::getenv("ZT_OWN_JOINT_SCENES");
  const int scenes = wanted ? std::atoi(wanted) : 40;
  int loaded = 0;
  for (int seed = 1; seed <= scenes; ++seed) {
    Pick pick(static_cast<std::uint32_t>(seed));
    const std::string text = randomScene(pick);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
    Scene original(text);
    // Ranges that leave a joint no value are a diagnostic of the model.
    if (!original.load.diagnostics().empty()) continue;
    ++loaded;
    original.steps(50);
    expectTheSaveReloadsTheScene(original, true);
  }
  EXPECT_GE(loaded, scenes * 9 / 10);
}

}  // namespace
}  // namespace zelktavrin::test
