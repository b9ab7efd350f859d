#pragma once

// Robot discovery for remote control: the robots of an evaluated scene, the
// names a controller addresses them by, their controls and sensor kinds in the
// terms of the Ruvo protocol. Nothing is cached here. The input listener keeps
// a scene's robots with inputs, and the output listener its robots' names,
// until the scene is replaced; the handshake runs anew for every request, so
// a scene replaced between two messages takes effect at the next.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <ruvo/ValueType.h>

namespace tavrin::Core {
class Object;
}
namespace tavrin::Physics::Signals {
class Input;
class Output;
}  // namespace tavrin::Physics::Signals
namespace tavrin::Robotics::Signals {
class RobotInput;
class RobotOutput;
class RobotOutputSignal;
}  // namespace tavrin::Robotics::Signals

using RobotInputs = std::vector<std::shared_ptr<tavrin::Robotics::Signals::RobotInput>>;

/// A robot's name (robot_names) with its robot inputs (at least one, none
/// null), in the order the walk found them: a controller addresses them
/// together.
struct RobotAndInput {
  std::string name;
  RobotInputs inputs;
};

/// A robot's name (robot_names) with its robot inputs and the robot output
/// that answers for it; the inputs may be empty or the output null, not both.
/// `robot` is the robot itself, never null.
struct RobotAndInputOutput {
  std::string name;
  RobotInputs inputs;
  std::shared_ptr<tavrin::Robotics::Signals::RobotOutput> output;
  std::shared_ptr<tavrin::Core::Object> robot;
};

/// The name after its last dot that has a character on both sides, line by
/// line ('\n' and '\r' end a line): "scene.arm.robot" gives "robot", "a.b."
/// gives "b.", and "robot", "x." and ".x" stay as they are. One pass, no
/// allocation beyond the result.
std::string strip_prefix_from_name(std::string name);

/// The short name of the robot that owns a robot input or output, or empty
/// (with a warning) when its owner is not a robot.
std::string robot_name_from(const tavrin::Core::Object& object);

/// One entry per robot of the scene that owns a robot input, with every
/// robot input it owns, under its name (robot_names): sub-systems before the
/// system that holds them, depth first, in member order; a robot comes where
/// its first input is found. A robot input whose owner is not a robot draws a
/// warning and stands in no entry.
std::vector<RobotAndInput> createRobotInputList(const std::shared_ptr<tavrin::Core::Object>& scene);
/// Every robot input of the scene in that order, whether in a robot or not.
RobotInputs findRobotInputs(const std::shared_ptr<tavrin::Core::Object>& scene);

/// The robots of the scene, one entry per robot that owns a robot input or
/// output, under its name (robot_names): those with an input in input order,
/// each with every input it owns and the first of its outputs that the walk
/// found, then the robots that have only an output, in the order the walk
/// found them. With `notes`, robot inputs and outputs outside a robot, a
/// robot's further outputs and robots without output are logged.
std::vector<RobotAndInputOutput> createRobotInputOutputList(const std::shared_ptr<tavrin::Core::Object>& scene,
                                                            bool notes = true);

/// The name a controller addresses each of these robots by, given by their
/// full names, in their order. A robot keeps its short name unless another of
/// them has the same; such robots are told apart by the shortest end of their
/// full name, from just after a dot, that ends the full name of no other of
/// them ("left.arm" and "right.arm" for "Cell.left.arm" and
/// "Cell.right.arm"), else by the whole full name; a name still taken gets
/// "#2", "#3" and so on after the full name. No name of `taken` is given, no
/// two robots share a name, and the same robots always get the same names.
std::vector<std::string> robot_names(const std::vector<std::string>& fullNames,
                                     std::unordered_set<std::string> taken = {});

/// The short names of the scene's robots that hold neither a robot input nor
/// a robot output, which a remote controller therefore never sees (an
/// imported URDF robot has none until the model adds them): depth first, in
/// member order, each system entered once.
std::vector<std::string> findRobotsWithoutSignals(const std::shared_ptr<tavrin::Core::Object>& scene);

/// A target of a robot's inputs with the first of them that lists it.
struct RobotTarget {
  const tavrin::Robotics::Signals::RobotInput* input;
  std::shared_ptr<tavrin::Physics::Signals::Input> target;
};

/// Each target of a robot's inputs once, in the order the inputs list them:
/// a target is one control (or control event) of the robot, however many of
/// its inputs list it. Empty entries are passed over.
std::vector<RobotTarget> robot_targets(const RobotInputs& inputs);

/// The controls of a robot: the names (reference id, else object name) and
/// wire kinds of its inputs' targets of the kinds a controller can drive,
/// each target once (robot_targets), as two parallel lists. Empty without
/// inputs. A target of a kind that is neither such a kind nor Boolean (a
/// control event) is warned about: the robot will not move over Ruvo while
/// its input holds it.
std::pair<std::vector<std::string>, std::vector<ruvo::ValueType>> get_inputs(const RobotInputs& inputs);

/// The control event name of each Boolean target of the robot inputs that a
/// controller addresses under one robot name, by target. A target keeps its
/// short name (what follows the last inner dot of its name) unless another
/// target's short name is the same; such targets are told apart by their
/// reference id where it is not empty and no other of them carries it, else
/// by the shortest end of their name, from just after a dot, that ends the
/// name of no other of them (the whole name when none does). A name still
/// taken gets "#2", "#3" and so on after the whole name. A target listed
/// twice has one name; no two targets share one.
using ControlEventNames = std::unordered_map<const tavrin::Physics::Signals::Input*, std::string>;
ControlEventNames control_event_names(const RobotInputs& inputs);
/// The same for the robot's targets as robot_targets lists them.
ControlEventNames control_event_names(const std::vector<RobotTarget>& targets);

/// The wire kind under which a sensor output is reported (`Multiple`, with a
/// warning, for kinds without one of their own).
ruvo::ValueType get_sensor_type_from(const tavrin::Physics::Signals::Output& output);

/// The wire kind of a control target, when it is of a kind a controller can
/// drive (angle, angular velocity, torque, force); quiet otherwise.
bool control_type_from(std::int64_t model_kind, ruvo::ValueType& kind);

/// Whether a model kind is the Boolean kind, whose targets are control events.
bool is_boolean_kind(std::int64_t model_kind);

/// The wire kind of a robot output's joint source: that of the list of the
/// sensor message that carries its place (JointSlots.h); every joint source
/// has one, so true.
bool joint_sensor_type_from(const tavrin::Physics::Signals::Output& output, ruvo::ValueType& kind);

/// The full name of the robot whose output made the signal, or empty (with a
/// warning) when the output is not in a robot.
std::string full_robot_name_from(const tavrin::Robotics::Signals::RobotOutputSignal& signal);
