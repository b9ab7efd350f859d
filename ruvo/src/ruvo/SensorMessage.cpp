/*
 * Answers queries on one sensor message by finding the robot, then the sensor, then the index, and
 * copying the result out. Readers of a single named value share `value` for the lookup and then
 * check which member of the wire value is set, while `sensor` converts a whole list. The robot's
 * own position and orientation have no name or index and are searched by kind. A failed lookup or
 * a wrong kind ends in an exception, not in a default value.
 */
#include <ruvo/SensorMessage.h>

#include <ruvo/WireLookup.h>

#include <optional>

namespace ruvo {
namespace {

using Sensor = protobuf::SensorMessage::Sensor;
using Vec3 = protobuf::SensorMessage::Vec3;

/// The kind a reader reports for a wire value; none for `force1d` and for a
/// value with no member set, which no reader returns.
std::optional<ValueType> kindOf(const Sensor& sensor) {
  // Without a default label the compiler can warn when the wire format gains a kind that is not
  // listed here.
  switch (sensor.value_case()) {
  case Sensor::kAngle: return ValueType::Angle;
  case Sensor::kAngularVelocity1D: return ValueType::AngularVelocity1D;
  case Sensor::kTorque1D: return ValueType::Torque1D;
  case Sensor::kPosition: return ValueType::Position;
  case Sensor::kRpy: return ValueType::RPY;
  case Sensor::kActivated: return ValueType::Activated;
  case Sensor::kAcceleration3D: return ValueType::Acceleration3D;
  case Sensor::kForce3D: return ValueType::Force3D;
  case Sensor::kTorque3D: return ValueType::Torque3D;
  case Sensor::kAngularAcceleration3D: return ValueType::AngularAcceleration3D;
  case Sensor::kVelocity3D: return ValueType::Velocity3D;
  case Sensor::kAngularVelocity3D: return ValueType::AngularVelocity3D;
  case Sensor::kForce1D:
  case Sensor::VALUE_NOT_SET: return std::nullopt;
  }
  // Reached only when the case holds a number outside the enumerators above.
  return std::nullopt;
}

// Points into `sensor`, so the result must not outlive it. Null means the value is not a
// three-number kind: `sensorVec3` turns that into an error, `convert` goes on to the flag and the
// scalars.
const Vec3* vec3Of(const Sensor& sensor) {
  switch (sensor.value_case()) {
  case Sensor::kPosition: return &sensor.position();
  case Sensor::kRpy: return &sensor.rpy();
  case Sensor::kAcceleration3D: return &sensor.acceleration3d();
  case Sensor::kForce3D: return &sensor.force3d();
  case Sensor::kTorque3D: return &sensor.torque3d();
  case Sensor::kAngularAcceleration3D: return &sensor.angularacceleration3d();
  case Sensor::kVelocity3D: return &sensor.velocity3d();
  case Sensor::kAngularVelocity3D: return &sensor.angularvelocity3d();
  default: return nullptr;
  }
}

/// The first three numbers of a Vec3; a shorter one is refused rather than
/// read past its end.
std::array<double, 3> threeOf(const Vec3& vec) {
  // Only a lower bound: {1, 2} throws, while {1, 2, 3, 4} yields {1, 2, 3}.
  if (vec.arr_size() < 3)
    throw std::runtime_error(
        fmt::format("Vec3 holds {} numbers, expected 3: {}", vec.arr_size(), vec.ShortDebugString()));
  return {vec.arr(0), vec.arr(1), vec.arr(2)};
}

// Other kinds throw, `force1d` included, although its name suggests a single number.
double scalarOf(const Sensor& sensor) {
  switch (sensor.value_case()) {
  case Sensor::kAngle: return sensor.angle();
  case Sensor::kAngularVelocity1D: return sensor.angularvelocity1d();
  case Sensor::kTorque1D: return sensor.torque1d();
  default: throw std::runtime_error("Not a double: " + sensor.DebugString());
  }
}

SensorValue convert(const Sensor& sensor) {
  // This check comes first and decides what the branches below can meet. Of the twelve kinds it
  // lets through, eight have a Vec3 and one is the flag; the remaining three are exactly those
  // `scalarOf` reads.
  std::optional<ValueType> kind = kindOf(sensor);
  if (!kind)
    throw std::runtime_error("Return not implemented for " + sensor.DebugString());
  SensorValue value;
  value.type = *kind;
  if (const Vec3* vec = vec3Of(sensor))
    value.vec3 = threeOf(*vec);
  else if (*kind == ValueType::Activated)
    value.flag = sensor.activated();
  else
    value.scalar = scalarOf(sensor);
  return value;
}

} // namespace

const protobuf::SensorMessage::Object& SensorMessage::object(const std::string& robot) const {
  return detail::findRobot(message_->objects(), robot);
}

const Sensor& SensorMessage::value(const std::string& robot, const std::string& sensor,
                                   int index) const {
  const auto& values = detail::findOfRobot(object(robot).sensors(), sensor, "Sensor", robot).sensor();
  // With two values, indexes 0 and 1 pass, while -1 and 2 throw. An empty list refuses every
  // index.
  if (index < 0 || index >= values.size())
    throw std::runtime_error(fmt::format("Index {} out of range for sensor \"{}\" of robot \"{}\" "
                                         "holding {} values",
                                         index, sensor, robot, values.size()));
  return values.Get(index);
}

double SensorMessage::simulatedTime() const {
  // Protobuf returns a default instance for an unset submessage, so no presence check is needed.
  return message_->simvars().simulatedtime();
}

std::vector<double> SensorMessage::angles(const std::string& robot) const {
  return detail::toVector(object(robot).anglesensors());
}

std::vector<double> SensorMessage::angularVelocities(const std::string& robot) const {
  return detail::toVector(object(robot).angularvelocitysensors());
}

std::vector<double> SensorMessage::torques(const std::string& robot) const {
  return detail::toVector(object(robot).torquesensors());
}

// `kind` must be one for which `vec3Of` returns a pointer, since the result is dereferenced
// unchecked; both callers pass such a kind.
std::array<double, 3> SensorMessage::objectSensor(const std::string& robot, Sensor::ValueCase kind,
                                                  const char* what) const {
  // The first match wins: for rpy, position, position, a search for the position returns the
  // second entry.
  for (const Sensor& sensor : object(robot).objectsensors())
    if (sensor.value_case() == kind)
      return threeOf(*vec3Of(sensor));
  throw std::runtime_error(std::string(what) + " not found in " + debugString());
}

std::array<double, 3> SensorMessage::objectPosition(const std::string& robot) const {
  return objectSensor(robot, Sensor::kPosition, "Position");
}

std::array<double, 3> SensorMessage::objectRPY(const std::string& robot) const {
  return objectSensor(robot, Sensor::kRpy, "RPY");
}

bool SensorMessage::sensorBool(const std::string& robot, const std::string& sensor,
                               int index) const {
  const Sensor& entry = value(robot, sensor, index);
  // The generated getter returns false when another member is set, which would look like a real
  // reading of false.
  if (entry.value_case() != Sensor::kActivated)
    throw std::runtime_error("Not a bool: " + entry.DebugString());
  return entry.activated();
}

double SensorMessage::sensorDouble(const std::string& robot, const std::string& sensor,
                                   int index) const {
  return scalarOf(value(robot, sensor, index));
}

std::array<double, 3> SensorMessage::sensorVec3(const std::string& robot, const std::string& sensor,
                                                int index) const {
  const Sensor& entry = value(robot, sensor, index);
  const Vec3* vec = vec3Of(entry);
  if (vec == nullptr)
    throw std::runtime_error("Not a Vec3: " + entry.DebugString());
  return threeOf(*vec);
}

std::vector<SensorValue> SensorMessage::sensor(const std::string& robot,
                                               const std::string& sensor) const {
  const auto& values = detail::findOfRobot(object(robot).sensors(), sensor, "Sensor", robot).sensor();
  std::vector<SensorValue> result;
  result.reserve(values.size());
  // One entry that `convert` refuses throws away the values gathered so far. A sensor without
  // values gives an empty vector.
  for (const Sensor& entry : values)
    result.push_back(convert(entry));
  return result;
}

std::unique_ptr<SensorMessage> toSensorMessage(std::unique_ptr<Message> message) {
  // On a mismatch the by-value parameter still owns the message and destroys it.
  return downcastMessage<SensorMessage>(message);
}

} // namespace ruvo
