/*
 * Answers a waiting client with the readings of an output queue, packed into one sensor message.
 * Each call of `last` checks the thread and whether a reply is due, then sends a pending reset or
 * the message built from the queue, and turns a failure into an error reply. Building sorts robot
 * signals by owner: robots in the table filled by `setRobots` go out under their table names,
 * others under names kept distinct from those. Plain value signals are sent only when the queue
 * holds no robot signal. The queue is read as it stands, so it must be refilled before the call.
 */
#include <zelktavrin/RuvoOutputListener.h>

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <ruvo/ErrorMessageBuilder.h>
#include <ruvo/ResetMessageBuilder.h>
#include <ruvo/SensorMessageBuilder.h>
#include <ruvo/Server.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Signals/Acceleration3DValue.h>
#include <tavrin/Physics/Signals/AngleValue.h>
#include <tavrin/Physics/Signals/AngularAcceleration3DValue.h>
#include <tavrin/Physics/Signals/AngularVelocity1DValue.h>
#include <tavrin/Physics/Signals/AngularVelocity3DValue.h>
#include <tavrin/Physics/Signals/BoolValue.h>
#include <tavrin/Physics/Signals/IntValue.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/Position3DValue.h>
#include <tavrin/Physics/Signals/RPYvalue.h>
#include <tavrin/Physics/Signals/RealValue.h>
#include <tavrin/Physics/Signals/Torque1DValue.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Physics/Signals/Velocity3DValue.h>
#include <tavrin/Robotics/Robots/Robot.h>
#include <tavrin/Robotics/Signals/RobotOutput.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>
#include <tavrin/Robotics/Signals/SensorValues.h>
#include <zelktavrin/SignalQueues.h>


namespace zelktavrin {

namespace {

namespace signals = tavrin::Physics::Signals;
using ruvo::AddSensorBuilder;

// The three components of a vector value; zeros for a value without vector.
std::array<double, 3> xyz(const signals::Vec3Value& value) {
  auto v = value.value();
  return v ? std::array<double, 3>{v->x(), v->y(), v->z()} : std::array<double, 3>{0, 0, 0};
}

using tavrin::Core::as;

// Adds one value to the open sensor by the value's class; `name` is what the
// warnings call it.
void withSensorValue(const signals::Value& value, AddSensorBuilder& sensor, const std::string& name) {
  // The first matching class wins. RealValue and IntValue come after the specific kinds, because a
  // value that also matched one of them would go out as an angle if they were tested first.
  if (auto v = as<signals::AngularVelocity1DValue>(value)) sensor.withAngularVelocity1d(v->value());
  else if (auto v = as<signals::AngleValue>(value)) sensor.withAngle(v->value());
  else if (auto v = as<signals::Torque1DValue>(value)) sensor.withTorque1d(v->value());
  else if (auto v = as<signals::Position3DValue>(value)) sensor.withPosition_(xyz(*v));
  else if (auto v = as<signals::RPYvalue>(value)) sensor.withRPY_(xyz(*v));
  else if (auto v = as<signals::AngularAcceleration3DValue>(value)) sensor.withAngularAcceleration3d(xyz(*v));
  else if (auto v = as<signals::Acceleration3DValue>(value)) sensor.withAcceleration3d(xyz(*v));
  else if (auto v = as<signals::AngularVelocity3DValue>(value)) sensor.withAngularVelocity3d(xyz(*v));
  else if (auto v = as<signals::Velocity3DValue>(value)) sensor.withVelocity3d(xyz(*v));
  else if (auto v = as<signals::BoolValue>(value)) sensor.withActivated(v->value());
  else if (auto v = as<signals::RealValue>(value)) {
    // One flag serves all calls, so the warning names just the first such value; later ones go out
    // as angles without a line in the log.
    static bool warned = false;
    if (!warned) {
      SPDLOG_WARN("Unknown Sensor RealValue type for {} - sending as angle!", name);
      warned = true;
    }
    sensor.withAngle(v->value());
  } else if (auto v = as<signals::IntValue>(value)) {
    static bool warned = false;
    if (!warned) {
      SPDLOG_WARN("Unknown Sensor IntValue type for {} - sending as angle!", name);
      warned = true;
    }
    sensor.withAngle(static_cast<double>(v->value()));
  } else {
    // This warning has no flag and repeats for each such value. The caller has already opened the
    // sensor, so it stays in the message without this value.
    SPDLOG_WARN("Unknown Sensor Value type for {} - skipping", name);
  }
}

// The name of a sensor record without its robot's full name and the one
// character after it; a record named exactly like the robot keeps its name.
std::string sensorName(const std::string& record, const std::string& robot) {
  // With record "Scene.arm.wrist" and robot "Scene.arm" the prefix is 9 characters and substr(10)
  // gives "wrist". The strict size test matters: for equal names substr would start past the end
  // and throw.
  if (!robot.empty() && record.size() > robot.size() && record.compare(0, robot.size(), robot) == 0)
    return record.substr(robot.size() + 1);
  return record;
}

void addRobot(ruvo::SensorMessageBuilder& builder, const std::string& name,
              const tavrin::Robotics::Signals::RobotOutputSignal& signal) {
  auto& robot = builder.object(name)
                    .withAngles(signal.angles())
                    .withAngularVelocities(signal.angular_velocities())
                    .withTorques(signal.torques());
  for (const auto& value : signal.object_values()) {
    if (!value) continue;
    if (auto rpy = as<signals::RPYvalue>(*value)) robot.withRPY(xyz(*rpy));
    else if (auto position = as<signals::Position3DValue>(*value)) robot.withPosition(xyz(*position));
    else SPDLOG_WARN("Ignoring object_value {} with unsupported type", value->getName());
  }
  const auto records = signal.sensor_values();
  if (records.empty()) return;
  // Records are matched against the full name, since `name` may be shortened: for a robot
  // "Scene.left.arm" sent as "left.arm", the record "Scene.left.arm.wrist" becomes the sensor
  // "wrist".
  const std::string robotName = full_robot_name_from(signal);
  for (const auto& record : records) {
    if (!record) continue;
    const std::string recordName = record->name();
    // The sensor is opened before its values are looked at, so a record without usable values
    // still opens one.
    auto& sensor = robot.withSensor(sensorName(recordName, robotName));
    for (const auto& value : record->values()) {
      if (value) withSensorValue(*value, sensor, recordName);
    }
  }
}

// Robot output signals of robots that a listener's table does not name, each
// with its robot.
using UnnamedRobots = std::vector<
    std::pair<const tavrin::Robotics::Signals::RobotOutputSignal*, std::shared_ptr<const tavrin::Core::Object>>>;

// Adds the signals of robots not among `names`, named by robot_names among
// themselves, none of them under a name of `names`.
void addUnnamedRobots(ruvo::SensorMessageBuilder& builder, const UnnamedRobots& robots,
                      const RuvoOutputListener::RobotNames& names) {
  // Keyed by address, so two signals of one robot share a name: for signals of arm, cart and arm
  // again the places are 0, 1 and 0, and robot_names gets two full names.
  std::unordered_map<const tavrin::Core::Object*, std::size_t> at;  // each robot's place among them
  std::vector<std::string> fullNames;
  for (const auto& [signal, robot] : robots) {
    if (at.emplace(robot.get(), fullNames.size()).second) fullNames.push_back(robot->getName());
  }
  std::unordered_set<std::string> taken;
  for (const auto& entry : names) taken.insert(entry.second.name);
  const auto given = robot_names(fullNames, std::move(taken));
  for (const auto& [signal, robot] : robots) addRobot(builder, given[at.at(robot.get())], *signal);
}

}  // namespace

// The server pointer is copied, so the listener shares ownership and a later change of the
// caller's pointer does not reach it.
RuvoOutputListener::RuvoOutputListener(std::shared_ptr<ruvo::Server>& server, std::shared_ptr<OutputSignalQueue> queue)
    : zelkSDK::StepEventListener(LAST_STEP), server(server), output_queue(std::move(queue)) {
  setName("RuvoOutputListener");
}

RuvoOutputListener::~RuvoOutputListener() = default;

void RuvoOutputListener::post(const zelk::TimeStamp& time) { SPDLOG_WARN("::post({})", time); }

// The table of `setRobots` is not consulted, so the result can differ from the name sent:
// "Scene.left.arm" gives "arm" here even if the table says "left.arm".
std::string RuvoOutputListener::robot_name_from(const tavrin::Robotics::Signals::RobotOutputSignal& signal) const {
  return strip_prefix_from_name(full_robot_name_from(signal));
}

void RuvoOutputListener::setRobots(const std::vector<RobotAndInputOutput>& robots) {
  names_by_robot.clear();
  for (const auto& robot : robots) {
    // The entry holds the robot as well as its address, so the key cannot come to mean another
    // object while the table lives. A robot listed twice keeps its last entry.
    if (robot.robot) names_by_robot[robot.robot.get()] = {robot.name, robot.robot, robot.output};
  }
}

std::unique_ptr<ruvo::SensorMessage> RuvoOutputListener::sensorMessage(const OutputSignalQueue& queue, double time,
                                                                       const RobotNames& names) {
  auto builder = ruvo::SensorMessageBuilderImpl::builder();
  const auto& list = queue.getSignals();
  // Set by any robot output signal, even one that is then ignored, so a queue with such a signal
  // never falls back to the plain "signals" object.
  bool robots = false;
  // Robots not among `names`: the first one's signal, named at once when it
  // is the only one (the usual case without the scene's robots), then all.
  UnnamedRobots unnamed;
  const tavrin::Robotics::Signals::RobotOutputSignal* firstUnnamed = nullptr;
  std::shared_ptr<const tavrin::Core::Object> firstRobot;
  for (const auto& signal : list) {
    auto robot = signal ? as<tavrin::Robotics::Signals::RobotOutputSignal>(*signal) : nullptr;
    if (!robot) continue;
    robots = true;
    const auto source = robot->source();
    auto owner = source ? source->getOwner() : nullptr;
    // The test of `owner` keeps a null owner from counting as a match. A robot listed without an
    // output has none of its signals sent, because a null output never equals the source that led
    // to the owner.
    if (const auto known = names.find(owner.get()); owner && known != names.end()) {
      // Only the output that answers for the robot, as the handshake describes it.
      if (known->second.output == source) addRobot(*builder, known->second.name, *robot);
    } else if (!tavrin::Core::isA<tavrin::Robotics::Robots::Robot>(owner)) {
      SPDLOG_WARN("{} is not in a Robot - it will be ignored", source ? source->getName() : std::string());
    } else if (!firstUnnamed) {
      firstUnnamed = robot;
      firstRobot = std::move(owner);
    } else {
      if (unnamed.empty()) unnamed.emplace_back(firstUnnamed, firstRobot);
      unnamed.emplace_back(robot, std::move(owner));
    }
  }
  // A lone robot may take its short name directly only while the table is empty. Otherwise the
  // name could clash: with "arm" in the table, "Other.arm" has to go out as "Other.arm".
  if (!unnamed.empty()) addUnnamedRobots(*builder, unnamed, names);
  else if (firstUnnamed && names.empty()) addRobot(*builder, strip_prefix_from_name(firstRobot->getName()), *firstUnnamed);
  else if (firstUnnamed) addUnnamedRobots(*builder, {{firstUnnamed, firstRobot}}, names);
  if (!robots && !list.empty()) {
    auto* object = &builder->object("signals");
    for (const auto& signal : list) {
      auto valued = signal ? as<signals::ValueOutputSignal>(*signal) : nullptr;
      if (!valued) continue;
      auto source = valued->source();
      const std::string name = source ? source->getName() : std::string();
      auto& sensor = object->withSensor(name);
      if (auto value = valued->value()) withSensorValue(*value, sensor, name);
    }
  }
  return builder->withSimulatedTime(time).build();
}

void RuvoOutputListener::last(const zelk::TimeStamp& time) {
  if (owner_thread != std::thread::id() && std::this_thread::get_id() != owner_thread) {
    SPDLOG_ERROR("RuvoOutputListener called off the thread that steps the simulation - nothing sent");
    return;
  }
  if (!server) return;
  // The text outlives the handlers, so the error reply is sent after them, under a try of its own.
  std::string failure;
  try {
    // Without a request waiting there is nothing to answer. A pending reset stays pending for the
    // next call.
    if (server->must_recv()) {
      SPDLOG_WARN("Must recv - skipping signal output");
      return;
    }
    if (reset_pending) {
      auto reset = ruvo::ResetMessageBuilder::builder()->build();
      SPDLOG_TRACE("Sending ResetMessage - skipping signal output");
      // The flag falls only when the send succeeds, so a reset that did not go out is tried again
      // at the next owed reply.
      if (server->send(*reset)) reset_pending = false;
      return;
    }
    // Thrown to reach the handler below, so the client gets an error reply instead of waiting for
    // one.
    if (!output_queue) throw std::runtime_error("no output queue");
    server->send(*sensorMessage(*output_queue, time, names_by_robot));
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  SPDLOG_ERROR("Could not send the sensor values: {}", failure);
  try {
    // Asked again because the failure may have come after the reply went out; a second reply must
    // not follow it.
    if (server->must_send())
      server->send(*ruvo::ErrorMessageBuilder::builder()->withMessage("Could not send the sensor values: " + failure).build());
  } catch (const std::exception& e) {
    SPDLOG_ERROR("Could not send the error reply: {}", e.what());
  }
}

}  // namespace zelktavrin
