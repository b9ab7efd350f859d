#pragma once

#include <ruvo/SensorMessage.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace ruvo {

class AddSensorValuesBuilder;
class AddSensorBuilder;

/// Top level of the sensor message builder: the simulated time and the
/// choice of a robot. The three views lead a caller through the sensible
/// order: robot values after `object`, named-sensor values after `withSensor`.
///
///   auto message = SensorMessageBuilderImpl::builder();
///   message->object("arm").withAngles({0.1, 0.2})
///       .withSensor("gripper").withActivated(true);
///   auto built = message->withSimulatedTime(0.5).build();
class SensorMessageBuilder {
public:
  /// Finds or adds the robot's entry and makes it the current robot.
  virtual AddSensorValuesBuilder& object(const std::string& name) = 0;
  /// Simulated time (s); a later call overwrites.
  virtual AddSensorValuesBuilder& withSimulatedTime(double time) = 0;
  virtual ~SensorMessageBuilder() = default;
};

/// Robot level. The three joint lists replace their list; `withPosition` and
/// `withRPY` append the robot's own position and orientation.
class AddSensorValuesBuilder {
public:
  virtual AddSensorValuesBuilder& object(const std::string& name) = 0;
  virtual AddSensorValuesBuilder& withAngles(const std::vector<double>& values) = 0;
  virtual AddSensorValuesBuilder& withAngularVelocities(const std::vector<double>& values) = 0;
  virtual AddSensorValuesBuilder& withTorques(const std::vector<double>& values) = 0;
  virtual AddSensorValuesBuilder& withPosition(const std::array<double, 3>& xyz) = 0;
  virtual AddSensorValuesBuilder& withRPY(const std::array<double, 3>& rpy) = 0;
  /// Finds or adds the named sensor of the current robot, empties it and
  /// makes it the current sensor.
  virtual AddSensorBuilder& withSensor(const std::string& name) = 0;
  /// Hands the wire message over without copying it.
  virtual std::unique_ptr<SensorMessage> build() = 0;
  virtual ~AddSensorValuesBuilder() = default;
};

/// Named-sensor level: each setter appends one value to the current sensor.
class AddSensorBuilder {
public:
  virtual AddSensorBuilder& withAngle(double value) = 0;
  virtual AddSensorBuilder& withAngularVelocity1d(double value) = 0;
  virtual AddSensorBuilder& withTorque1d(double value) = 0;
  virtual AddSensorBuilder& withPosition_(const std::array<double, 3>& xyz) = 0;
  virtual AddSensorBuilder& withRPY_(const std::array<double, 3>& rpy) = 0;
  virtual AddSensorBuilder& withActivated(bool value) = 0;
  virtual AddSensorBuilder& withAcceleration3d(const std::array<double, 3>& value) = 0;
  virtual AddSensorBuilder& withForce3d(const std::array<double, 3>& value) = 0;
  virtual AddSensorBuilder& withTorque3d(const std::array<double, 3>& value) = 0;
  virtual AddSensorBuilder& withAngularAcceleration3d(const std::array<double, 3>& value) = 0;
  virtual AddSensorBuilder& withVelocity3d(const std::array<double, 3>& value) = 0;
  virtual AddSensorBuilder& withAngularVelocity3d(const std::array<double, 3>& value) = 0;
  virtual std::unique_ptr<SensorMessage> build() = 0;
  virtual AddSensorValuesBuilder& object(const std::string& name) = 0;

protected:
  ~AddSensorBuilder() = default; // never deleted through this view
};

/// The one implementation of the three views, reached only through them. It
/// writes straight into the wire message; the current robot and sensor point
/// into the message's maps, whose entries keep their addresses while others
/// are added. A robot-level call before any `object`, a sensor-level call
/// before any `withSensor`, and any use after `build` throw
/// `std::runtime_error` and write nothing.
class SensorMessageBuilderImpl final : private SensorMessageBuilder,
                                       private AddSensorValuesBuilder,
                                       private AddSensorBuilder {
public:
  /// A builder whose message has `messageType` 3, no robots and no time.
  static std::unique_ptr<SensorMessageBuilder> builder();

  explicit SensorMessageBuilderImpl(std::unique_ptr<protobuf::SensorMessage> message);
  ~SensorMessageBuilderImpl() override;

private:
  using Sensor = protobuf::SensorMessage::Sensor;
  using Vec3 = protobuf::SensorMessage::Vec3;

  AddSensorValuesBuilder& object(const std::string& name) override;
  AddSensorValuesBuilder& withSimulatedTime(double time) override;
  AddSensorValuesBuilder& withAngles(const std::vector<double>& values) override;
  AddSensorValuesBuilder& withAngularVelocities(const std::vector<double>& values) override;
  AddSensorValuesBuilder& withTorques(const std::vector<double>& values) override;
  AddSensorValuesBuilder& withPosition(const std::array<double, 3>& xyz) override;
  AddSensorValuesBuilder& withRPY(const std::array<double, 3>& rpy) override;
  AddSensorBuilder& withSensor(const std::string& name) override;
  std::unique_ptr<SensorMessage> build() override;

  AddSensorBuilder& withAngle(double value) override;
  AddSensorBuilder& withAngularVelocity1d(double value) override;
  AddSensorBuilder& withTorque1d(double value) override;
  AddSensorBuilder& withPosition_(const std::array<double, 3>& xyz) override;
  AddSensorBuilder& withRPY_(const std::array<double, 3>& rpy) override;
  AddSensorBuilder& withActivated(bool value) override;
  AddSensorBuilder& withAcceleration3d(const std::array<double, 3>& value) override;
  AddSensorBuilder& withForce3d(const std::array<double, 3>& value) override;
  AddSensorBuilder& withTorque3d(const std::array<double, 3>& value) override;
  AddSensorBuilder& withAngularAcceleration3d(const std::array<double, 3>& value) override;
  AddSensorBuilder& withVelocity3d(const std::array<double, 3>& value) override;
  AddSensorBuilder& withAngularVelocity3d(const std::array<double, 3>& value) override;

  protobuf::SensorMessage& message();
  protobuf::SensorMessage::Object& currentObject();
  /// Appends a value to the current sensor.
  Sensor& addValue();
  /// Appends a value whose Vec3 member `member` holds exactly `xyz`.
  AddSensorBuilder& addVec3(Vec3* (Sensor::*member)(), const std::array<double, 3>& xyz);

  std::unique_ptr<protobuf::SensorMessage> message_;
  protobuf::SensorMessage::Object* object_ = nullptr;
  protobuf::SensorMessage::Sensors* sensor_ = nullptr;
};

} // namespace ruvo
