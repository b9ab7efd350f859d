/*
 * Reads what a handshake declares for each robot: its controls, sensors and events, plus the
 * settings common to the whole message. Per-robot readers first find the robot's entry, which
 * throws when absent, then copy the wanted field out, turning wire numbers into ValueType where
 * needed.
 */
#include <ruvo/HandshakeMessage.h>

#include <ruvo/WireLookup.h>

namespace ruvo {

const protobuf::HandshakeMessage::Object& HandshakeMessage::object(const std::string& robot) const {
  return detail::findRobot(message_->objects(), robot);
}

HandshakeMessage::SimulationSettings HandshakeMessage::simulationSettings() const {
  // Protobuf returns a default instance for an unset submessage, so absent settings do not throw
  // here.
  return {message_->simsettings().timestep()};
}

ValueType HandshakeMessage::controlType() const {
  // The cast keeps the number as it is, so ValueType and the wire enum must agree on their values.
  return static_cast<ValueType>(message_->controltype());
}

std::vector<std::string> HandshakeMessage::objects() const {
  return detail::sortedKeys(message_->objects());
}

std::vector<std::string> HandshakeMessage::controlsInOrder(const std::string& robot) const {
  return detail::toVector(object(robot).controlsinorder());
}

std::vector<ValueType> HandshakeMessage::controlTypesInOrder(const std::string& robot) const {
  return detail::toValueTypes(object(robot).controltypesinorder());
}

std::vector<std::string> HandshakeMessage::jointSensorsInOrder(const std::string& robot) const {
  return detail::toVector(object(robot).jointsensorsinorder());
}

std::vector<ValueType> HandshakeMessage::jointSensors(const std::string& robot) const {
  return detail::toValueTypes(object(robot).jointsensors());
}

std::vector<ValueType> HandshakeMessage::objectSensors(const std::string& robot) const {
  return detail::toValueTypes(object(robot).objectsensors());
}

std::vector<std::string> HandshakeMessage::controlEvents(const std::string& robot) const {
  // Gives the event names only; controlEvent looks up the type of one.
  return detail::sortedKeys(object(robot).controlevents());
}

ValueType HandshakeMessage::controlEvent(const std::string& robot, const std::string& event) const {
  return static_cast<ValueType>(
      detail::findOfRobot(object(robot).controlevents(), event, "Control event", robot));
}

std::vector<ValueType> HandshakeMessage::sensors(const std::string& robot,
                                                 const std::string& sensor) const {
  // Two lookups, robot and then sensor; one sensor name can map to several value types.
  const auto& entry = detail::findOfRobot(object(robot).sensors(), sensor, "Sensor", robot);
  return detail::toValueTypes(entry.types());
}

std::unique_ptr<HandshakeMessage> toHandshakeMessage(std::unique_ptr<Message> message) {
  // The helper gets the pointer as an lvalue, so a message it does not take over is freed when
  // this function returns.
  return downcastMessage<HandshakeMessage>(message);
}

} // namespace ruvo
