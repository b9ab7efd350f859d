/*
 * Builds a protobuf sensor message through chained calls and hands it over wrapped as a
 * `SensorMessage`. `object` and `withSensor` each store a raw pointer into the message's maps, and
 * the setters write through these pointers. Access goes through `message`, `currentObject` and
 * `addValue`, which throw when the message is gone or the pointer they need is unset. `build`
 * moves the message out, after which those guards reject further calls.
 */
#include <ruvo/SensorMessageBuilder.h>

#include <stdexcept>

namespace ruvo {
namespace {

void setVec3(protobuf::SensorMessage::Vec3& vec, const std::array<double, 3>& xyz) {
  // `Assign` replaces the old contents, so the list holds exactly three numbers even if it was
  // filled before.
  vec.mutable_arr()->Assign(xyz.begin(), xyz.end());
}

} // namespace

std::unique_ptr<SensorMessageBuilder> SensorMessageBuilderImpl::builder() {
  auto message = std::make_unique<protobuf::SensorMessage>();
  message->set_messagetype(protobuf::SensorMessageType);
  // The views are private bases, so the conversion is made here, inside.
  return std::unique_ptr<SensorMessageBuilder>(
      static_cast<SensorMessageBuilder*>(new SensorMessageBuilderImpl(std::move(message))));
}

SensorMessageBuilderImpl::SensorMessageBuilderImpl(std::unique_ptr<protobuf::SensorMessage> message)
    : message_(std::move(message)) {}

SensorMessageBuilderImpl::~SensorMessageBuilderImpl() = default;

protobuf::SensorMessage& SensorMessageBuilderImpl::message() {
  // `build` moves `message_` away and leaves it null, which is what this test detects.
  if (!message_)
    throw std::runtime_error("Sensor message builder used after build");
  return *message_;
}

protobuf::SensorMessage::Object& SensorMessageBuilderImpl::currentObject() {
  // Checked first because `build` also clears `object_`: a late call then reports use after build,
  // not a missing robot.
  message();
  if (object_ == nullptr)
    throw std::runtime_error("Sensor message builder has no current robot");
  return *object_;
}

SensorMessageBuilderImpl::Sensor& SensorMessageBuilderImpl::addValue() {
  message();
  if (sensor_ == nullptr)
    throw std::runtime_error("Sensor message builder has no current sensor");
  // Adds a fresh entry on each call, so `withAngle(1).withAngle(2)` leaves two entries in call
  // order.
  return *sensor_->add_sensor();
}

AddSensorBuilder& SensorMessageBuilderImpl::addVec3(Vec3* (Sensor::*member)(),
                                                   const std::array<double, 3>& xyz) {
  setVec3(*(addValue().*member)(), xyz);
  return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::object(const std::string& name) {
  // `[]` inserts an empty entry for a new name and finds the existing one for a known name, so
  // returning to a robot keeps its earlier values.
  object_ = &(*message().mutable_objects())[name];
  return *this;
}

// Needs no current robot and selects none, though it returns the robot-level view.
AddSensorValuesBuilder& SensorMessageBuilderImpl::withSimulatedTime(double time) {
  message().mutable_simvars()->set_simulatedtime(time);
  return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withAngles(const std::vector<double>& values) {
  currentObject().mutable_anglesensors()->Assign(values.begin(), values.end());
  return *this;
}

AddSensorValuesBuilder&
SensorMessageBuilderImpl::withAngularVelocities(const std::vector<double>& values) {
  currentObject().mutable_angularvelocitysensors()->Assign(values.begin(), values.end());
  return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withTorques(const std::vector<double>& values) {
  currentObject().mutable_torquesensors()->Assign(values.begin(), values.end());
  return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withPosition(const std::array<double, 3>& xyz) {
  // Each call adds its own entry: `withPosition` followed by `withRPY` gives two entries, not one
  // with both fields.
  setVec3(*currentObject().add_objectsensors()->mutable_position(), xyz);
  return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withRPY(const std::array<double, 3>& rpy) {
  setVec3(*currentObject().add_objectsensors()->mutable_rpy(), rpy);
  return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withSensor(const std::string& name) {
  protobuf::SensorMessage::Sensors& sensor = (*currentObject().mutable_sensors())[name];
  // A known name yields its old entry; without the clearing, new values would be appended after
  // the earlier ones.
  sensor.Clear();
  sensor_ = &sensor;
  return *this;
}

std::unique_ptr<SensorMessage> SensorMessageBuilderImpl::build() {
  message();
  // Both pointers lead into the message, whose lifetime the caller controls from here on.
  object_ = nullptr;
  sensor_ = nullptr;
  return std::make_unique<SensorMessage>(std::move(message_));
}

AddSensorBuilder& SensorMessageBuilderImpl::withAngle(double value) {
  addValue().set_angle(value);
  return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withAngularVelocity1d(double value) {
  addValue().set_angularvelocity1d(value);
  return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withTorque1d(double value) {
  addValue().set_torque1d(value);
  return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withActivated(bool value) {
  addValue().set_activated(value);
  return *this;
}

// Appends to the current sensor, while `withPosition` writes to the robot. One class could not
// override both under a single name, since they differ only in return type.
AddSensorBuilder& SensorMessageBuilderImpl::withPosition_(const std::array<double, 3>& xyz) {
  return addVec3(&Sensor::mutable_position, xyz);
}

AddSensorBuilder& SensorMessageBuilderImpl::withRPY_(const std::array<double, 3>& rpy) {
  return addVec3(&Sensor::mutable_rpy, rpy);
}

AddSensorBuilder& SensorMessageBuilderImpl::withAcceleration3d(const std::array<double, 3>& value) {
  return addVec3(&Sensor::mutable_acceleration3d, value);
}

AddSensorBuilder& SensorMessageBuilderImpl::withForce3d(const std::array<double, 3>& value) {
  return addVec3(&Sensor::mutable_force3d, value);
}

AddSensorBuilder& SensorMessageBuilderImpl::withTorque3d(const std::array<double, 3>& value) {
  return addVec3(&Sensor::mutable_torque3d, value);
}

AddSensorBuilder&
SensorMessageBuilderImpl::withAngularAcceleration3d(const std::array<double, 3>& value) {
  return addVec3(&Sensor::mutable_angularacceleration3d, value);
}

AddSensorBuilder& SensorMessageBuilderImpl::withVelocity3d(const std::array<double, 3>& value) {
  return addVec3(&Sensor::mutable_velocity3d, value);
}

AddSensorBuilder&
SensorMessageBuilderImpl::withAngularVelocity3d(const std::array<double, 3>& value) {
  return addVec3(&Sensor::mutable_angularvelocity3d, value);
}

} // namespace ruvo
