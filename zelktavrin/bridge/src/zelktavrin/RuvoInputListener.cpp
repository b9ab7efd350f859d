#include <zelktavrin/RuvoInputListener.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <optional>
#include <utility>

#include <fmt/format.h>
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

// How many names of robots it does not serve a listener keeps, to say each
// once, and how much of each name a log line shows: the names come from the
// network.
constexpr std::size_t kMaxUnservedNames = 256;
constexpr std::size_t kShownNameBytes = 200;
// How many served robots a warning lists.
constexpr std::size_t kListedRobots = 10;

// A robot name from a control message as a log line shows it: on one line
// (control characters escaped) and cut short, at a character's start, when
// it is long.
std::string shownName(const std::string& name) {
  std::size_t end = std::min(name.size(), kShownNameBytes);
  while (end < name.size() && end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  std::string shown;
  shown.reserve(end);
  for (std::size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) fmt::format_to(std::back_inserter(shown), "\\x{:02x}", c);
    else shown += name[i];
  }
  if (end < name.size()) fmt::format_to(std::back_inserter(shown), "... ({} bytes)", name.size());
  return shown;
}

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

// The control of one robot, gathered from either form of a control message:
// one number for each of its control targets, each target once however many
// of its robot inputs list it, then handed to each input in its own order.
struct RobotControl {
  RobotControl(const ruvo::ControlMessage& message, const RobotAndInput& robot)
      : message(message), robot(robot.name), inputs(robot.inputs), targets(robot_targets(inputs)),
        eventNames(control_event_names(targets)), numbers(targets.size()) {}

  const ruvo::ControlMessage& message;
  const std::string& robot;
  const RobotInputs& inputs;
  std::vector<RobotTarget> targets;
  ControlEventNames eventNames;
  // The number the message gives each target, by its place in `targets`.
  std::vector<std::optional<double>> numbers;
  bool valuesForm = false;

  // The place of a target in `targets`, tried first at `hint`: the place
  // after the input's previous target, which it is unless its robot's
  // inputs share targets or an input lists one twice.
  std::size_t placeOf(const Input* target, std::size_t hint) const {
    if (hint < targets.size() && targets[hint].target.get() == target) return hint;
    for (std::size_t i = 0; i < targets.size(); ++i)
      if (targets[i].target.get() == target) return i;
    return targets.size();
  }

  // The names of the robot's inputs, for the warnings.
  std::string inputNames() const {
    std::string names;
    for (const auto& input : inputs) names += (names.empty() ? "" : ", ") + input->getName();
    return names;
  }

  // One value per control as the handshake lists them, or, for a robot of
  // one robot input, one per target in the order the input lists them
  // (Boolean targets included, whose value is not used). A robot of several
  // robot inputs takes no list of one per target: the model's text does not
  // fix the order of its inputs, so it could only be read in the
  // handshake's order, which no controller can tell from the model.
  bool fromValues(const std::vector<double>& values) {
    valuesForm = true;
    std::size_t controls = 0;
    for (const auto& entry : targets) {
      ValueType kind;
      controls += control_type_from(entry.target->type(), kind);
    }
    const bool several = inputs.size() > 1;
    const bool perTarget = values.size() != controls && values.size() == targets.size();
    if (perTarget && several) {
      SPDLOG_WARN("ControlMessage contained {} values for robot {}, one per target of its robot inputs {}, but a "
                  "robot of several robot inputs takes {}, one per control in the handshake's controlsInOrder: the "
                  "model's text does not fix the order of its inputs - will not propagate signal!",
                  values.size(), robot, inputNames(), controls);
      return false;
    }
    if (!perTarget && values.size() != controls) {
      if (several || controls == targets.size()) {
        SPDLOG_WARN("ControlMessage contained {} values, but target {} requires {} (one per control, in "
                    "controlsInOrder) - will not propagate signal!",
                    values.size(), inputNames(), controls);
      } else {
        SPDLOG_WARN("ControlMessage contained {} values, but target {} requires {} (one per control, in "
                    "controlsInOrder) or {} (one per target) - will not propagate signal!",
                    values.size(), inputNames(), controls, targets.size());
      }
      return false;
    }
    std::size_t next = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const Input& target = *targets[i].target;
      ValueType kind;
      if (control_type_from(target.type(), kind)) numbers[i] = values[perTarget ? i : next++];
      else if (!is_boolean_kind(target.type()))
        SPDLOG_WARN("Ignoring Ruvo control {} - control type {} not supported", target.getName(), target.type());
    }
    return true;
  }

  // Each joint kind from its own array, front to back.
  void fromArrays() {
    struct Array {
      std::vector<double> entries;
      std::size_t next = 0;
      const char* missing;
    } angles{message.angles(robot), 0, "Not enough angles in control message for robot {}"},
        speeds{message.angularVelocities(robot), 0, "Not enough angular velocities in control message for robot {}"},
        torques{message.torques(robot), 0, "Not enough torques in control message for robot {}"};
    for (std::size_t i = 0; i < targets.size(); ++i) {
      ValueType kind;
      if (!control_type_from(targets[i].target->type(), kind)) continue;
      Array* array = kind == ValueType::Angle               ? &angles
                     : kind == ValueType::AngularVelocity1D ? &speeds
                     : kind == ValueType::Torque1D          ? &torques
                                                            : nullptr;
      if (!array) continue;  // a force takes nothing from the arrays
      if (array->next >= array->entries.size()) {
        SPDLOG_WARN(fmt::runtime(array->missing), robot);
        continue;
      }
      numbers[i] = array->entries[array->next++];
    }
  }

  // A number from the network that is no finite number never reaches a joint.
  bool finite() const {
    for (const auto& number : numbers) {
      if (number && !std::isfinite(*number)) {
        SPDLOG_WARN("Control message for robot {} holds a value that is not a finite number - no signal for this "
                    "robot",
                    robot);
        return false;
      }
    }
    return true;
  }

  // The signal of one robot input: its targets' numbers in its order and the
  // states of its control events. A control event the message lacks costs
  // the input its signal in the values form; the arrays form leaves it out,
  // which leaves the input's switches as they are.
  std::shared_ptr<tavrin::Robotics::Signals::RobotInputSignal> signalOf(
      const std::shared_ptr<tavrin::Robotics::Signals::RobotInput>& input) const {
    RealValues values;
    std::vector<bool> events;
    std::size_t next = 0;
    for (const auto& target : input->targets()) {
      if (!target) continue;
      const std::size_t place = placeOf(target.get(), next);
      next = place + 1;
      ValueType kind;
      if (control_type_from(target->type(), kind)) {
        if (place < numbers.size() && numbers[place]) values.push_back(wrap(kind, *numbers[place]));
      } else if (is_boolean_kind(target->type())) {
        const std::string& event = eventNames.at(target.get());
        if (message.hasControlEvent(robot, event)) {
          events.push_back(message.controlEvent(robot, event));
        } else if (valuesForm) {
          SPDLOG_WARN("Control message for robot {} lacks the control event {} - no signal for its robot input {}",
                      robot, event, input->getName());
          return nullptr;
        }
      }
    }
    return tavrin::Robotics::Signals::RobotInputSignal::from_values(std::move(values), std::move(events), input);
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
      // A sensor's Boolean reading travels as `activated`, which the
      // handshake describes as `Multiple`; that is no fault to warn of.
      if (out) kinds.push_back(is_boolean_kind(out->type()) ? ValueType::Multiple : get_sensor_type_from(*out));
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
  forgetRobots();
}

void RuvoInputListener::updateScene(const std::shared_ptr<tavrin::Core::Object>& newScene,
                                    std::shared_ptr<InputSignalQueue> queue, double timeStep) {
  scene = newScene;
  forgetRobots();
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
  std::vector<std::pair<std::vector<std::string>, std::vector<ValueType>>> controls;
  std::vector<std::vector<ValueType>> kinds;
  controls.reserve(robots.size());
  for (const auto& robot : robots) {
    controls.push_back(get_inputs(robot.inputs));
    kinds.push_back(controls.back().second);
  }
  builder->withControlType(commonControlType(kinds));
  builder->withSimulationSettings(ruvo::HandshakeMessage::SimulationSettings{time_step});
  for (std::size_t i = 0; i < robots.size(); ++i) {
    auto& robot = builder->withRobot(robots[i].name);
    robot.withControlsInOrder(controls[i].first).withControlTypesInOrder(controls[i].second);
    if (robots[i].output) describeOutput(robot, *robots[i].output);
    if (robots[i].inputs.empty()) continue;
    const auto targets = robot_targets(robots[i].inputs);
    const ControlEventNames names = control_event_names(targets);
    for (const auto& [input, target] : targets) {
      if (is_boolean_kind(target->type())) robot.withControlEvent(names.at(target.get()), ValueType::Activated);
    }
  }
  server->send(*builder->build());
}

void RuvoInputListener::applyControls(const ruvo::ControlMessage& message) {
  if (!input_queue) {
    SPDLOG_ERROR("RuvoInputListener has no input queue - dropping the control message");
    return;
  }
  if (!robot_inputs) robot_inputs = createRobotInputList(scene);
  std::size_t named = 0;
  for (const auto& robot : *robot_inputs) {
    try {
      if (!message.has_object(robot.name)) {
        SPDLOG_WARN("Robot name {} not found in control message, skipping this robot", robot.name);
        continue;
      }
      ++named;
      RobotControl control(message, robot);
      const auto values = message.values(robot.name);
      if (values.empty()) control.fromArrays();
      else if (!control.fromValues(values)) continue;
      if (!control.finite()) continue;
      for (const auto& input : robot.inputs) {
        if (auto signal = control.signalOf(input)) input_queue->send(std::move(signal));
      }
    } catch (const std::exception& e) {
      SPDLOG_WARN("Could not apply the control of robot {}: {}", robot.name, e.what());
    }
  }
  // The served robots' names differ, so the message names another robot
  // exactly when it holds more than it named of them.
  if (message.robotCount() > named) warnOfUnservedRobots(message);
}

void RuvoInputListener::warnOfUnservedRobots(const ruvo::ControlMessage& message) {
  if (unserved_capped) return;
  if (!served_names) {
    served_names.emplace();
    for (const auto& robot : *robot_inputs) served_names->push_back(robot.name);
    std::sort(served_names->begin(), served_names->end());
  }
  std::optional<std::vector<RobotAndInputOutput>> robots;
  for (const auto& name : message.robots()) {
    if (std::binary_search(served_names->begin(), served_names->end(), name)) continue;
    std::string shown = shownName(name);
    if (unserved_names.contains(shown)) continue;
    if (unserved_names.size() == kMaxUnservedNames) {
      SPDLOG_WARN("Control messages name more than {} robots that this server does not serve; further names are not "
                  "logged",
                  kMaxUnservedNames);
      unserved_capped = true;
      return;
    }
    // A robot with only a RobotOutput is in the handshake, but takes no control.
    if (!robots) robots = createRobotInputOutputList(scene, false);
    const bool readOnly = std::any_of(robots->begin(), robots->end(), [&](const auto& r) { return r.name == name; });
    if (readOnly) {
      SPDLOG_WARN("Control message names robot \"{}\", which has no RobotInput - its controls are ignored", shown);
    } else if (robot_inputs->empty()) {
      SPDLOG_WARN("Control message names robot \"{}\", which this server does not serve - its controls are ignored "
                  "(the served model holds no robot with a RobotInput)",
                  shown);
    } else {
      std::string listed;
      for (std::size_t i = 0; i < robot_inputs->size() && i < kListedRobots; ++i)
        listed += (i ? ", " : "") + (*robot_inputs)[i].name;
      if (robot_inputs->size() > kListedRobots) listed += fmt::format(", ... ({} in all)", robot_inputs->size());
      SPDLOG_WARN("Control message names robot \"{}\", which this server does not serve - its controls are ignored "
                  "(robots served: {})",
                  shown, listed);
    }
    unserved_names.insert(std::move(shown));
  }
}

void RuvoInputListener::forgetRobots() {
  robot_inputs.reset();
  served_names.reset();
  unserved_names.clear();
  unserved_capped = false;
}

}  // namespace zelktavrin
