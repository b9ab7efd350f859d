#pragma once

#include <ruvo/Message.h>
#include <ruvo/ValueType.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace ruvo {

/// One typed sensor value. The payload member that `type` names is filled;
/// the payload starts all zero, so the bytes a kind does not fill read as zero.
struct SensorValue {
  ValueType type = ValueType::Angle;
  union {
    std::array<double, 3> vec3{}; // first, so that the whole payload starts zero
    double scalar;
    bool flag;
  };
};

/// The server's sensor reply: per robot the joint angles, angular velocities
/// and torques, the robot's own position and orientation, and its named
/// sensors, with the simulated time. Readers copy out of the wire message.
/// A robot, sensor or index the message does not hold, or a Vec3 with fewer
/// than three numbers, makes a reader throw `std::runtime_error`.
class SensorMessage final : public WireMessage<protobuf::SensorMessage> {
public:
  using WireMessage::WireMessage;

  /// Simulated time (s); 0.0 when the message carries no simulation variables.
  double simulatedTime() const;

  std::vector<double> angles(const std::string& robot) const;
  std::vector<double> angularVelocities(const std::string& robot) const;
  std::vector<double> torques(const std::string& robot) const;
  /// The first `position` entry of the robot's own sensors.
  std::array<double, 3> objectPosition(const std::string& robot) const;
  /// The first `rpy` entry of the robot's own sensors (roll, pitch, yaw).
  std::array<double, 3> objectRPY(const std::string& robot) const;

  /// An `activated` value of a named sensor.
  bool sensorBool(const std::string& robot, const std::string& sensor, int index) const;
  /// An `angle`, `angularVelocity1d` or `torque1d` value of a named sensor.
  double sensorDouble(const std::string& robot, const std::string& sensor, int index) const;
  /// A three-number value of a named sensor (position, orientation, 3D kinds).
  std::array<double, 3> sensorVec3(const std::string& robot, const std::string& sensor,
                                   int index) const;
  /// Every value of a named sensor in wire order; fails as a whole on a
  /// value no reader returns (`force1d`, or none set).
  std::vector<SensorValue> sensor(const std::string& robot, const std::string& sensor) const;

private:
  const protobuf::SensorMessage::Object& object(const std::string& robot) const;
  const protobuf::SensorMessage::Sensor& value(const std::string& robot, const std::string& sensor,
                                               int index) const;
  std::array<double, 3> objectSensor(const std::string& robot,
                                     protobuf::SensorMessage::Sensor::ValueCase kind,
                                     const char* what) const;
};

/// Hands a message that is a `SensorMessage` over as one, without copying.
/// Any other message yields an empty pointer and is released.
std::unique_ptr<SensorMessage> toSensorMessage(std::unique_ptr<Message> message);

} // namespace ruvo
