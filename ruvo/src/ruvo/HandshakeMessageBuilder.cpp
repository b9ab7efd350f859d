/*
 * Fills one wire message in place while the caller chains calls, then gives that message away. A
 * single object plays all three builder views, so a step returns the same object under the
 * interface that fits the next step, and the place reached in the message is kept in `robot_` and
 * `sensor_`. Each step goes through `message()` or `robot()`, which throw when there is no message
 * or no current robot to work on.
 */
#include <ruvo/HandshakeMessageBuilder.h>

#include <ruvo/WireLookup.h>

#include <stdexcept>

namespace ruvo {

std::unique_ptr<HandshakeMessageBuilder> HandshakeMessageBuilderImpl::builder() {
  auto message = std::make_unique<protobuf::HandshakeMessage>();
  message->set_messagetype(protobuf::HandshakeMessageType);
  message->set_version(protobuf::CURRENT_VERSION);
  return std::make_unique<HandshakeMessageBuilderImpl>(std::move(message));
}

HandshakeMessageBuilderImpl::HandshakeMessageBuilderImpl(
    std::unique_ptr<protobuf::HandshakeMessage> message)
    : message_(std::move(message)) {}

protobuf::HandshakeMessage& HandshakeMessageBuilderImpl::message() {
  if (!message_)
    throw std::runtime_error("Handshake message builder used after build");
  return *message_;
}

// The views reach robot level only through `withRobot`; `build` clears the
// current entries, which then point into the handed-over message.
protobuf::HandshakeMessage::Object& HandshakeMessageBuilderImpl::robot() {
  // Called for its check alone: after `build` both pointers are null, and this reports the use
  // after build instead of a missing robot.
  message();
  if (robot_ == nullptr)
    throw std::runtime_error("Handshake message builder has no current robot");
  return *robot_;
}

std::unique_ptr<HandshakeMessage> HandshakeMessageBuilderImpl::build() {
  message();
  // Cleared because the next owner may change or destroy the message these point into. The move
  // below leaves `message_` null, which is what `message()` tests.
  robot_ = nullptr;
  sensor_ = nullptr;
  return std::make_unique<HandshakeMessage>(std::move(message_));
}

HandshakeMessageBuilder& HandshakeMessageBuilderImpl::withSimulationSettings(
    const HandshakeMessage::SimulationSettings& settings) {
  message().mutable_simsettings()->set_timestep(settings.timeStep);
  return *this;
}

HandshakeMessageBuilder& HandshakeMessageBuilderImpl::withControlType(const ValueType& kind) {
  // The cast keeps the number, so both enums must number their kinds alike.
  message().set_controltype(static_cast<protobuf::ValueType>(kind));
  return *this;
}

AddRobotBuilder& HandshakeMessageBuilderImpl::withRobot(const std::string& name) {
  // The map's `operator[]` adds an empty entry for a new name, so a robot named without further
  // calls still appears in the message.
  robot_ = &(*message().mutable_objects())[name];
  return *this;
}

AddRobotBuilder&
HandshakeMessageBuilderImpl::withControlsInOrder(const std::vector<std::string>& names) {
  // `Assign` drops the earlier names: {"j1", "j2"} followed by {"j3"} leaves only "j3".
  robot().mutable_controlsinorder()->Assign(names.begin(), names.end());
  return *this;
}

AddRobotBuilder&
HandshakeMessageBuilderImpl::withControlTypesInOrder(const std::vector<ValueType>& kinds) {
  detail::appendValueTypes(robot().mutable_controltypesinorder(), kinds);
  return *this;
}

AddRobotBuilder&
HandshakeMessageBuilderImpl::withJointSensorsInOrder(const std::vector<std::string>& names) {
  robot().mutable_jointsensorsinorder()->Assign(names.begin(), names.end());
  return *this;
}

AddRobotBuilder& HandshakeMessageBuilderImpl::withJointSensors(const std::vector<ValueType>& kinds) {
  detail::appendValueTypes(robot().mutable_jointsensors(), kinds);
  return *this;
}

AddHandshakeSensorBuilder& HandshakeMessageBuilderImpl::withSensor(const std::string& name) {
  sensor_ = &(*robot().mutable_sensors())[name];
  return *this;
}

AddRobotBuilder& HandshakeMessageBuilderImpl::withControlEvent(const std::string& event,
                                                               const ValueType& kind) {
  (*robot().mutable_controlevents())[event] = static_cast<protobuf::ValueType>(kind);
  return *this;
}

AddRobotBuilder&
HandshakeMessageBuilderImpl::withObjectSensors(const std::vector<ValueType>& kinds) {
  detail::appendValueTypes(robot().mutable_objectsensors(), kinds);
  return *this;
}

AddRobotBuilder& HandshakeMessageBuilderImpl::withTypesInOrder(const std::vector<ValueType>& kinds) {
  message();
  if (sensor_ == nullptr)
    throw std::runtime_error("Handshake message builder has no current sensor");
  // Choosing the same sensor again and adding one more kind extends its list, so one kind and then
  // another gives two.
  detail::appendValueTypes(sensor_->mutable_types(), kinds);
  return *this;
}

} // namespace ruvo
