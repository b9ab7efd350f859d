#pragma once

#include <ruvo/Message.h>
#include <ruvo/ValueType.h>

#include <memory>
#include <string>
#include <vector>

namespace ruvo {

/// The server's answer to a handshake request: the robots with their
/// controls, joint sensors, named sensors, own sensors and control events,
/// and the simulation time step. Readers that take a robot (event, sensor)
/// throw `std::runtime_error` when the message does not hold that name.
class HandshakeMessage final : public WireMessage<protobuf::HandshakeMessage> {
public:
  struct SimulationSettings {
    double timeStep = 0.0; ///< Simulation time step (s).
  };

  using WireMessage::WireMessage;

  /// A time step of 0.0 when the message carries no settings.
  SimulationSettings simulationSettings() const;
  ValueType controlType() const;
  /// Robot names in byte order, so that the same message lists them alike.
  std::vector<std::string> objects() const;
  std::vector<std::string> controlsInOrder(const std::string& robot) const;
  std::vector<ValueType> controlTypesInOrder(const std::string& robot) const;
  std::vector<std::string> jointSensorsInOrder(const std::string& robot) const;
  std::vector<ValueType> jointSensors(const std::string& robot) const;
  std::vector<ValueType> objectSensors(const std::string& robot) const;
  /// Event names in byte order.
  std::vector<std::string> controlEvents(const std::string& robot) const;
  ValueType controlEvent(const std::string& robot, const std::string& event) const;
  /// The kinds of the named sensor's values.
  std::vector<ValueType> sensors(const std::string& robot, const std::string& sensor) const;

private:
  const protobuf::HandshakeMessage::Object& object(const std::string& robot) const;
};

/// Hands a message that is a `HandshakeMessage` over as one, without copying.
/// Any other message yields an empty pointer and is released.
std::unique_ptr<HandshakeMessage> toHandshakeMessage(std::unique_ptr<Message> message);

} // namespace ruvo
