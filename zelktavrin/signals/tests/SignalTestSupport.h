#pragma once

// What the signal tests share: a scene loaded from model source through the
// load path and mapped, with every standard bundle the signals read, and the
// two listeners made on it with fresh queues.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/OutputSignal.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <zelktavrin/InputSignalListener.h>
#include <zelkModel/SuctionGripper.h>
#include <zelktavrin/OutputSignalListener.h>

#include "LogCapture.h"
#include "MappingTestSupport.h"
#include "WarningLog.h"

namespace zelktavrin::test {

inline std::vector<std::string> signalBundles() {
  std::vector<std::string> paths;
  for (const char* bundle : {"Physics1D", "DriveTrain", "Robotics"})
    paths.push_back((fs::path(TAVRIN_BUNDLES_DIR) / bundle).string());
  return paths;
}

// A body hinged to the world, as the start of a scene of its own.
inline const std::string kBodyAndHinge =
    "Scene is Physics3D.System:\n"
    "    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
    "        c is Physics3D.Charges.MateConnector\n"
    "    h is Physics3D.Interactions.Hinge:\n        charges: [a.c, Physics3D.Charges.World]\n"
    "        enable_snap: false\n";

// Two bodies with a hinge and a prismatic carrying motors and springs, a
// disabled motor and crossed effort limits on a joint of their own, and a
// drive train: engine → s1 → gear → s2 → gear box → s3 → clutch → s4 →
// automatic clutch → s5 → converter → s6, a velocity motor on s6 and a
// torque motor on a body connector and s1; a vacuum gripper with a cup on a
// and one without cups, which the engine lacks; inputs and outputs whose sources
// the tables refuse, and the outputs of mate connectors.
inline const std::string kSignalScene = R"(CupBody is Physics3D.Bodies.RigidBody:
    box is Physics3D.Charges.Box
Scene is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        box is Physics3D.Charges.Box
        c is Physics3D.Charges.MateConnector
        p is Physics3D.Charges.MateConnector
        q is Physics3D.Charges.MateConnector
    b is Physics3D.Bodies.RigidBody:
        box is Physics3D.Charges.Box
        c is Physics3D.Charges.MateConnector
        p is Physics3D.Charges.MateConnector
        q is Physics3D.Charges.MateConnector
    h is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
        enable_snap: false
    vm is Physics3D.Interactions.RotationalVelocityMotor:
        charges: [a.c, b.c]
    tm is Physics3D.Interactions.TorqueMotor:
        charges: [a.c, b.c]
        min_effort: -10
        max_effort: 10
    ts is Physics3D.Interactions.TorsionSpring:
        charges: [a.c, b.c]
    pr is Physics3D.Interactions.Prismatic:
        charges: [a.p, b.p]
        enable_snap: false
    lm is Physics3D.Interactions.LinearVelocityMotor:
        charges: [a.p, b.p]
    fm is Physics3D.Interactions.ForceMotor:
        charges: [a.p, b.p]
        min_effort: -10
        max_effort: 10
    ls is Physics3D.Interactions.LinearSpring:
        charges: [a.p, b.p]
    off is Physics3D.Interactions.RotationalVelocityMotor:
        charges: [a.q, b.q]
        enabled: false
    crossed is Physics3D.Interactions.TorqueMotor:
        charges: [a.q, b.q]
        min_effort: 5
        max_effort: 3
    s1 is DriveTrain.Shaft
    s2 is DriveTrain.Shaft
    s3 is DriveTrain.Shaft
    s4 is DriveTrain.Shaft
    s5 is DriveTrain.Shaft
    s6 is DriveTrain.Shaft
    engine is DriveTrain.CombustionEngine:
        charges: [s1.input]
    gear is DriveTrain.Gear:
        charges: [s1.output, s2.input]
    gearbox is DriveTrain.GearBox:
        charges: [s2.output, s3.input]
        reverse_gears: [3, 4]
        forward_gears: [4, 2.5, 1.5, 1]
    clutch is DriveTrain.ManualClutch:
        charges: [s3.output, s4.input]
    auto is DriveTrain.AutomaticClutch:
        charges: [s4.output, s5.input]
    converter is DriveTrain.EmpiricalTorqueConverter:
        charges: [s5.output, s6.input]
    motor is Physics1D.Interactions.RotationalVelocityMotor:
        charges: [s6.output]
    dtm is DriveTrain.TorqueMotor:
        charges: [a.c, s1.output]
        min_effort: -10
        max_effort: 10
    cup is Robotics.EndEffectors.SuctionCup:
        body becomes CupBody
        gripper_connector.redirected_parent: a
    gripper is Robotics.EndEffectors.VacuumGripper:
        suction_cups: [cup]
    lost is Robotics.EndEffectors.VacuumGripper
    loose_torque is Physics.Signals.Torque1DInput
    loose_fraction is Physics.Signals.FractionInput
    loose_gear is Physics.Signals.IntInput
    loose_velocity is Physics3D.Signals.LinearVelocity3DInput
    loose_lock_up is DriveTrain.Signals.TorqueConverterLockUpInput
    plain_switch is Physics.Signals.BoolInput
    odd_bool is Physics.Signals.BoolOutput:
        source: gripper
    loose_bool is Physics.Signals.BoolOutput
    loose_int is Physics.Signals.IntOutput
    loose_position is Physics3D.Signals.Position3DOutput
    loose_speed is Physics3D.Signals.LinearVelocity3DOutput
    pump is DriveTrain.Signals.TorqueConverterPumpTorqueOutput:
        torque_converter: converter
    turbine is DriveTrain.Signals.TorqueConverterTurbineTorqueOutput:
        torque_converter: converter
    at_world is Physics3D.Signals.MateConnector.PositionOutput:
        source: a.c
    at_b is Physics3D.Signals.MateConnector.PositionOutput:
        source: a.c
        relative_to: b.c
    turn_q is Physics3D.Signals.MateConnector.RPYOutput:
        source: a.c
        relative_to: a.q
    speed_b is Physics3D.Signals.MateConnector.LinearVelocity3DOutput:
        source: a.c
        relative_to: b.c
    spin is Physics3D.Signals.MateConnector.AngularVelocity3DOutput:
        source: a.c
    push is Physics3D.Signals.MateConnector.Acceleration3DOutput:
        source: a.c
    twist is Physics3D.Signals.MateConnector.AngularAcceleration3DOutput:
        source: b.c
    quiet is Physics.Signals.AngleOutput:
        enabled: false
)";

/// The vacuum system of the engine gripper named after the model gripper.
inline zelkModel::VacuumSystem* vacuumOf(zelkSDK::Assembly& assembly, const std::string& gripper) {
  auto* engine = dynamic_cast<zelkModel::SuctionGripper*>(assembly.getAssembly(zelk::Name(gripper), true));
  return engine ? engine->getVacuumSystem() : nullptr;
}

/// A mapped scene with an input and an output listener on fresh queues. The
/// listeners are made on first use, so that a test can change the engine
/// objects (stand-ins for what no model produces) before they take their
/// snapshots.
class SignalScene : public MappedLoad {
 public:
  explicit SignalScene(const std::string& source) : MappedLoad(signalBundles()) {
    map(source);
    EXPECT_TRUE(diagnostics().empty()) << ::testing::PrintToString(diagnostics());
  }

  InputSignalListener& input() {
    if (!inputListener) inputListener = new InputSignalListener(assembly.get(), inputQueue);
    return *inputListener;
  }
  OutputSignalListener& output() {
    if (!outputListener) outputListener = new OutputSignalListener(assembly.get(), root, outputQueue);
    return *outputListener;
  }

  /// Sends the signals and runs one pre-collide callback of the input listener.
  void apply(const std::vector<InputSignalPtr>& signals) {
    input();
    for (const auto& signal : signals) inputQueue->send(signal);
    inputListener->preCollide(0.0);
  }

  /// The object of that full name (the root's name, then a member path), of class T.
  template <typename T = tavrin::Physics::Signals::Input>
  std::shared_ptr<T> in(const std::string& name) const {
    const std::string prefix = root ? root->getName() + "." : std::string();
    return at<T>(name.starts_with(prefix) ? name.substr(prefix.size()) : name);
  }

  /// The value signals of one refresh whose source is the output of that full name.
  std::vector<std::shared_ptr<tavrin::Physics::Signals::ValueOutputSignal>> read(const std::string& path) {
    output().syncOutputSignals();
    auto source = in<tavrin::Physics::Signals::Output>(path);
    std::vector<std::shared_ptr<tavrin::Physics::Signals::ValueOutputSignal>> found;
    for (const auto& signal : outputQueue->getSignals())
      if (signal && signal->source() == source)
        found.push_back(std::dynamic_pointer_cast<tavrin::Physics::Signals::ValueOutputSignal>(signal));
    return found;
  }

  std::shared_ptr<InputSignalQueue> inputQueue = InputSignalQueue::create();
  std::shared_ptr<OutputSignalQueue> outputQueue = OutputSignalQueue::create();
  zelk::ref_ptr<InputSignalListener> inputListener;
  zelk::ref_ptr<OutputSignalListener> outputListener;
};

}  // namespace zelktavrin::test
