#include <zelktavrin/RuvoInputListener.h>

#include <cmath>
#include <exception>
#include <unordered_map>
#include <utility>

#include <spdlog/spdlog.h>

#include <ruvo/ControlMessage.h>
#include <ruvo/ErrorMessageBuilder.h>
#include <ruvo/HandshakeMessageBuilder.h>
#include <ruvo/ResetMessageBuilder.h>
#include <ruvo/Server.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Signals/AngleValue.h>
#include <tavrin/Physics/Signals/AngularVelocity1DValue.h>
#include <tavrin/Physics/Signals/Force1DValue.h>
#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/Torque1DValue.h>
#include <tavrin/Robotics/Signals/RobotInput.h>
#include <tavrin/Robotics/Signals/RobotInputSignal.h>
#include <tavrin/Robotics/Signals/RobotOutput.h>
#include <tavrin/Robotics/Signals/Sensor.h>
#include <zelktavrin/SignalQueues.h>

namespace zelktavrin {

namespace {

using ruvo::ValueType;
using tavrin::Physics::Signals::Input;
using tavrin::Physics::Signals::RealValue;
using RealValues = std::vector<std::shared_ptr<RealValue>>;

void do_nothing(const double&) {}

const char* const kNotImplemented = "Sorry, but answering your message is not implemented on this server yet";

// A real value of the wire kind of a control.
std::shared_ptr<RealValue> wrap(ValueType kind, double value) {
  using namespace tavrin::Physics::Signals;
  switch (kind) {
    case ValueType::Angle: return AngleValue::create(value);
    case ValueType::AngularVelocity1D: return AngularVelocity1DValue::create(value);
    case ValueType::Torque1D: return Torque1DValue::create(value);
    default: return Force1DValue::create(value);
  }
}

// The control event names of each robot name's Boolean targets: the robot
// inputs listed under one name are addressed together.
template <typename Robots>
std::unordered_map<std::string, ControlEventNames> eventNamesByRobot(const Robots& robots) {
  std::unordered_map<std::string, std::vector<const tavrin::Robotics::Signals::RobotInput*>> inputs;
  for (const auto& robot : robots) {
    if (robot.input) inputs[robot.name].push_back(robot.input.get());
  }
  std::unordered_map<std::string, ControlEventNames> names;
  for (const auto& [name, list] : inputs) names.emplace(name, control_event_names(list));
  return names;
}

// The control of one robot, gathered from either form of a control message.
struct RobotControl {
  const ruvo::ControlMessage& message;
  const std::string& robot;
  const tavrin::Robotics::Signals::RobotInput& input;
  const ControlEventNames& eventNames;
  RealValues values;
  std::vector<bool> events;

  // The name of the control event of a Boolean target.
  const std::string& eventOf(const Input& target) const { return eventNames.at(&target); }

  // The state of the control event of a Boolean target; false (with a
  // warning) when the message lacks it, which costs the robot its signal.
  bool takeEvent(const Input& target) {
    const std::string& event = eventOf(target);
    if (!message.hasControlEvent(robot, event)) {
      SPDLOG_WARN("Control message for robot {} lacks the control event {} - no signal for this robot", robot, event);
      return false;
    }
    events.push_back(message.controlEvent(robot, event));
    return true;
  }

  // One value per target (Boolean targets included, whose value is not
  // used), or one per listed control as the handshake lists them.
  bool fromValues(const std::vector<double>& numbers) {
    const auto targets = input.targets();
    std::size_t controls = 0;
    for (const auto& target : targets) {
      ValueType kind;
      controls += target && control_type_from(target->type(), kind);
    }
    const bool perTarget = numbers.size() == targets.size();
    if (!perTarget && numbers.size() != controls) {
      SPDLOG_WARN("ControlMessage contained {} values, but target {} requires {} value targets - will not "
                  "propagate signal!",
                  numbers.size(), input.getName(), targets.size());
      return false;
    }
    std::size_t next = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const auto& target = targets[i];
      if (!target) continue;
      ValueType kind;
      if (control_type_from(target->type(), kind)) {
        values.push_back(wrap(kind, numbers[perTarget ? i : next++]));
      } else if (is_boolean_kind(target->type())) {
        if (!takeEvent(*target)) return false;
      } else {
        SPDLOG_WARN("Ignoring Ruvo control {} - control type {} not supported", target->getName(), target->type());
      }
    }
    return true;
  }

  // Each joint kind from its own array, front to back; events when present.
  void fromArrays() {
    const auto targets = input.targets();
    for (const auto& target : targets) {
      if (!target || !is_boolean_kind(target->type())) continue;
      const std::string& event = eventOf(*target);
      if (message.hasControlEvent(robot, event)) events.push_back(message.controlEvent(robot, event));
    }
    struct Array {
      std::vector<double> entries;
      std::size_t next = 0;
      const char* missing;
    } angles{message.angles(robot), 0, "Not enough angles in control message for robot {}"},
        speeds{message.angularVelocities(robot), 0, "Not enough angular velocities in control message for robot {}"},
        torques{message.torques(robot), 0, "Not enough torques in control message for robot {}"};
    for (const auto& target : targets) {
      ValueType kind;
      if (!target || !control_type_from(target->type(), kind)) continue;
      Array* array = kind == ValueType::Angle               ? &angles
                     : kind == ValueType::AngularVelocity1D ? &speeds
                     : kind == ValueType::Torque1D          ? &torques
                                                            : nullptr;
      if (!array) continue;  // a force takes nothing from the arrays
      if (array->next >= array->entries.size()) {
        SPDLOG_WARN(fmt::runtime(array->missing), robot);
        continue;
      }
      values.push_back(wrap(kind, array->entries[array->next++]));
    }
  }

  // A number from the network that is no finite number never reaches a joint.
  bool finite() const {
    for (const auto& value : values) {
      if (!std::isfinite(value->value())) {
        SPDLOG_WARN("Control message for robot {} holds a value that is not a finite number - no signal for this "
                    "robot",
                    robot);
        return false;
      }
    }
    return true;
  }
};

// The one kind that all controls of all robots share, else `Multiple`.
ValueType commonControlType(const std::vector<std::vector<ValueType>>& controls) {
  bool chosen = false;
  ValueType type = ValueType::Multiple;
  for (const auto& kinds : controls) {
    for (ValueType kind : kinds) {
      if (!chosen) {
        type = kind;
        chosen = true;
      } else if (kind != type) {
        return ValueType::Multiple;
      }
    }
  }
  return type;
}

void describeOutput(ruvo::AddRobotBuilder& robot, const tavrin::Robotics::Signals::RobotOutput& output) {
  std::vector<ValueType> jointKinds, objectKinds;
  std::vector<std::string> jointNames;
  for (const auto& joint : output.joint_sources()) {
    ValueType kind;
    if (joint && joint_sensor_type_from(*joint, kind)) {
      jointKinds.push_back(kind);
      jointNames.push_back(joint->getName());
    }
  }
  robot.withJointSensors(jointKinds).withJointSensorsInOrder(jointNames);
  for (const auto& source : output.object_sources()) {
    if (source) objectKinds.push_back(get_sensor_type_from(*source));
  }
  robot.withObjectSensors(objectKinds);
  for (const auto& sensor : output.sensors()) {
    if (!sensor) continue;
    std::vector<ValueType> kinds;
    for (const auto& out : sensor->outputs()) {
      if (out) kinds.push_back(get_sensor_type_from(*out));
    }
    std::string name = sensor->reference_id();
    robot.withSensor(name.empty() ? sensor->getName() : name).withTypesInOrder(kinds);
  }
}

const char* kindName(ruvo::protobuf::MessageType kind) {
  switch (kind) {
    case ruvo::protobuf::HandshakeInitMessageType: return "handshake";
    case ruvo::protobuf::ControlMessageType: return "control";
    case ruvo::protobuf::ResetMessageType: return "reset";
    case ruvo::protobuf::ErrorMessageType: return "error";
    case ruvo::protobuf::SensorRequestMessageType: return "sensor request";
    default: return "unserved";
  }
}

}  // namespace

RuvoInputListener::RuvoInputListener(std::shared_ptr<ruvo::Server>& server,
                                     const std::shared_ptr<tavrin::Core::Object>& scene,
                                     std::shared_ptr<InputSignalQueue> queue, double time_step, bool autostepping)
    : server(server),
      scene(scene),
      input_queue(std::move(queue)),
      autostepping_enabled(autostepping),
      time_step(time_step),
      sensor_request_callback(do_nothing) {}

RuvoInputListener::~RuvoInputListener() = default;

void RuvoInputListener::setSensorRequestCallback(std::function<void(const double&)> callback) {
  sensor_request_callback = callback ? std::move(callback) : std::function<void(const double&)>(do_nothing);
}

void RuvoInputListener::updateScene(const std::shared_ptr<tavrin::Core::Object>& newScene) {
  scene = newScene;
  robot_inputs.reset();
}

void RuvoInputListener::updateScene(const std::shared_ptr<tavrin::Core::Object>& newScene,
                                    std::shared_ptr<InputSignalQueue> queue, double timeStep) {
  scene = newScene;
  robot_inputs.reset();
  input_queue = std::move(queue);
  time_step = timeStep;
}

bool RuvoInputListener::preFrame(const double& time) {
  if (!server) return false;
  std::unique_ptr<ruvo::Message> message;
  try {
    if (server->must_send()) return false;
    message = server->receive(false);
    if (!message) {
      ruvo_signal_available = false;
      autostepOffCallback();
      return false;
    }
  } catch (const std::exception& e) {
    SPDLOG_ERROR("Ruvo poll failed: {}", e.what());
    return false;
  } catch (...) {
    SPDLOG_ERROR("Ruvo poll failed");
    return false;
  }
  dispatch(*message, time);
  return true;
}

void RuvoInputListener::dispatch(ruvo::Message& message, const double& time) {
  const auto kind = message.messageType();
  std::string failure;
  try {
    switch (kind) {
      case ruvo::protobuf::HandshakeInitMessageType:
        sendHandshake();
        break;
      case ruvo::protobuf::ControlMessageType:
        // The text form of a message costs more than serving it.
        if (spdlog::should_log(spdlog::level::debug)) SPDLOG_DEBUG("Got control message {}", message.debugString());
        ruvo_signal_available = true;
        if (autostepping_enabled) autostepOnCallback();
        applyControls(static_cast<const ruvo::ControlMessage&>(message));
        break;
      case ruvo::protobuf::ResetMessageType:
        SPDLOG_INFO("Got reset message - reloading scene");
        resetCallback();
        if (server->must_send()) server->send(*ruvo::ResetMessageBuilder::builder()->build());
        break;
      case ruvo::protobuf::ErrorMessageType:
        SPDLOG_ERROR("Got error message - terminating application");
        stopApplicationCallback();
        break;
      case ruvo::protobuf::SensorRequestMessageType:
        sensor_request_callback(time);
        if (server->must_send()) {
          SPDLOG_WARN("Nothing answered the sensor request, replying with error message");
          replyWithErrorIfOwed("No sensor values are available for this request");
        }
        break;
      default:
        // Named by its kind only: its text form is as large as whatever the client sent.
        SPDLOG_WARN("Got not implemented message of kind {}, replying with error message", static_cast<int>(kind));
        replyWithErrorIfOwed(kNotImplemented);
        break;
    }
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  SPDLOG_ERROR("Could not serve the {} request: {}", kindName(kind), failure);
  // A control is answered after the next step, and an error message not at all.
  if (kind != ruvo::protobuf::ControlMessageType && kind != ruvo::protobuf::ErrorMessageType) {
    try {
      replyWithErrorIfOwed(std::string("Could not serve the ") + kindName(kind) + " request: " + failure);
    } catch (const std::exception& e) {
      SPDLOG_ERROR("Could not send the error reply: {}", e.what());
    }
  }
}

void RuvoInputListener::replyWithErrorIfOwed(const std::string& text) {
  if (server->must_send()) server->send(*ruvo::ErrorMessageBuilder::builder()->withMessage(text).build());
}

void RuvoInputListener::sendHandshake() {
  auto builder = ruvo::HandshakeMessageBuilderImpl::builder();
  const auto robots = createRobotInputOutputList(scene);
  const auto eventNames = eventNamesByRobot(robots);
  std::vector<std::pair<std::vector<std::string>, std::vector<ValueType>>> controls;
  std::vector<std::vector<ValueType>> kinds;
  controls.reserve(robots.size());
  for (const auto& robot : robots) {
    controls.push_back(get_inputs(robot.input));
    kinds.push_back(controls.back().second);
  }
  builder->withControlType(commonControlType(kinds));
  builder->withSimulationSettings(ruvo::HandshakeMessage::SimulationSettings{time_step});
  for (std::size_t i = 0; i < robots.size(); ++i) {
    auto& robot = builder->withRobot(robots[i].name);
    robot.withControlsInOrder(controls[i].first).withControlTypesInOrder(controls[i].second);
    if (robots[i].output) describeOutput(robot, *robots[i].output);
    if (robots[i].input) {
      const ControlEventNames& names = eventNames.at(robots[i].name);
      for (const auto& target : robots[i].input->targets()) {
        if (target && is_boolean_kind(target->type()))
          robot.withControlEvent(names.at(target.get()), ValueType::Activated);
      }
    }
  }
  server->send(*builder->build());
}

void RuvoInputListener::applyControls(const ruvo::ControlMessage& message) {
  if (!input_queue) {
    SPDLOG_ERROR("RuvoInputListener has no input queue - dropping the control message");
    return;
  }
  if (!robot_inputs) robot_inputs = findRobotInputs(scene);
  const auto robots = createRobotInputList(*robot_inputs);
  const auto eventNames = eventNamesByRobot(robots);
  for (const auto& robot : robots) {
    try {
      if (!message.has_object(robot.name)) {
        SPDLOG_WARN("Robot name {} not found in control message, skipping this robot", robot.name);
        continue;
      }
      RobotControl control{message, robot.name, *robot.input, eventNames.at(robot.name), {}, {}};
      const auto numbers = message.values(robot.name);
      if (numbers.empty()) control.fromArrays();
      else if (!control.fromValues(numbers)) continue;
      if (!control.finite()) continue;
      input_queue->send(tavrin::Robotics::Signals::RobotInputSignal::from_values(std::move(control.values),
                                                                                 std::move(control.events),
                                                                                 robot.input));
    } catch (const std::exception& e) {
      SPDLOG_WARN("Could not apply the control of robot {}: {}", robot.name, e.what());
    }
  }
}

}  // namespace zelktavrin
