#pragma once

#include <ruvo/HandshakeMessage.h>
#include <ruvo/ValueType.h>

#include <memory>
#include <string>
#include <vector>

namespace ruvo {

class AddRobotBuilder;
class AddHandshakeSensorBuilder;

/// Top level of the handshake builder: message-wide settings and the choice
/// of a robot. The three views lead a caller through the only sensible order:
/// robot operations after `withRobot`, sensor operations after `withSensor`.
///
///   auto message = HandshakeMessageBuilderImpl::builder()
///                      ->withControlType(ValueType::Angle)
///                      .withRobot("arm").withControlsInOrder({"j1", "j2"})
///                      .withSensor("gripper").withTypesInOrder({ValueType::Activated})
///                      .build();
class HandshakeMessageBuilder {
public:
  virtual std::unique_ptr<HandshakeMessage> build() = 0;
  virtual HandshakeMessageBuilder&
  withSimulationSettings(const HandshakeMessage::SimulationSettings& settings) = 0;
  virtual HandshakeMessageBuilder& withControlType(const ValueType& kind) = 0;
  /// Finds or adds the robot's entry and makes it the current robot.
  virtual AddRobotBuilder& withRobot(const std::string& name) = 0;
  virtual ~HandshakeMessageBuilder() = default;
};

/// Robot level. Name lists replace their list; kind lists append to theirs.
class AddRobotBuilder {
public:
  virtual std::unique_ptr<HandshakeMessage> build() = 0;
  virtual AddRobotBuilder& withControlsInOrder(const std::vector<std::string>& names) = 0;
  virtual AddRobotBuilder& withControlTypesInOrder(const std::vector<ValueType>& kinds) = 0;
  virtual AddRobotBuilder& withJointSensorsInOrder(const std::vector<std::string>& names) = 0;
  virtual AddRobotBuilder& withJointSensors(const std::vector<ValueType>& kinds) = 0;
  /// Finds or adds the named sensor of the current robot and makes it current.
  virtual AddHandshakeSensorBuilder& withSensor(const std::string& name) = 0;
  /// Inserts the event or overwrites its earlier kind.
  virtual AddRobotBuilder& withControlEvent(const std::string& event, const ValueType& kind) = 0;
  virtual AddRobotBuilder& withObjectSensors(const std::vector<ValueType>& kinds) = 0;
  virtual AddRobotBuilder& withRobot(const std::string& name) = 0;
  virtual ~AddRobotBuilder() = default;
};

/// Sensor level: the kinds of the current sensor's values.
class AddHandshakeSensorBuilder {
public:
  virtual std::unique_ptr<HandshakeMessage> build() = 0;
  /// Appends the kinds and returns to robot level.
  virtual AddRobotBuilder& withTypesInOrder(const std::vector<ValueType>& kinds) = 0;
  virtual ~AddHandshakeSensorBuilder() = default;
};

/// The one implementation of the three views. It writes straight into the
/// wire message; the current robot and sensor point into the message's maps,
/// whose entries keep their addresses while others are added. Using it after
/// `build` throws `std::runtime_error`.
class HandshakeMessageBuilderImpl final : public HandshakeMessageBuilder,
                                          private AddRobotBuilder,
                                          private AddHandshakeSensorBuilder {
public:
  /// A builder whose message has `messageType` 1 and `version` CURRENT_VERSION.
  static std::unique_ptr<HandshakeMessageBuilder> builder();

  explicit HandshakeMessageBuilderImpl(std::unique_ptr<protobuf::HandshakeMessage> message);

  std::unique_ptr<HandshakeMessage> build() override;
  HandshakeMessageBuilder&
  withSimulationSettings(const HandshakeMessage::SimulationSettings& settings) override;
  HandshakeMessageBuilder& withControlType(const ValueType& kind) override;
  AddRobotBuilder& withRobot(const std::string& name) override;

private:
  AddRobotBuilder& withControlsInOrder(const std::vector<std::string>& names) override;
  AddRobotBuilder& withControlTypesInOrder(const std::vector<ValueType>& kinds) override;
  AddRobotBuilder& withJointSensorsInOrder(const std::vector<std::string>& names) override;
  AddRobotBuilder& withJointSensors(const std::vector<ValueType>& kinds) override;
  AddHandshakeSensorBuilder& withSensor(const std::string& name) override;
  AddRobotBuilder& withControlEvent(const std::string& event, const ValueType& kind) override;
  AddRobotBuilder& withObjectSensors(const std::vector<ValueType>& kinds) override;
  AddRobotBuilder& withTypesInOrder(const std::vector<ValueType>& kinds) override;

  protobuf::HandshakeMessage& message();
  protobuf::HandshakeMessage::Object& robot();

  std::unique_ptr<protobuf::HandshakeMessage> message_;
  protobuf::HandshakeMessage::Object* robot_ = nullptr;
  protobuf::HandshakeMessage::Sensors* sensor_ = nullptr;
};

} // namespace ruvo
