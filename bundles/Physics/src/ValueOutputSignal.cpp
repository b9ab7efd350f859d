// The value output signal's natives: create and the from_ functions build a
// signal around a value of one kind (registered nowhere, never initialised);
// the as_ readers give the value back only as its own kind.
#include <stdexcept>
#include <string>

#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Signals/Acceleration3DValue.h>
#include <tavrin/Physics/Signals/AngleValue.h>
#include <tavrin/Physics/Signals/AngularAcceleration3DValue.h>
#include <tavrin/Physics/Signals/AngularVelocity1DValue.h>
#include <tavrin/Physics/Signals/AngularVelocity3DValue.h>
#include <tavrin/Physics/Signals/BoolValue.h>
#include <tavrin/Physics/Signals/DistanceValue.h>
#include <tavrin/Physics/Signals/Force1DValue.h>
#include <tavrin/Physics/Signals/Force3DValue.h>
#include <tavrin/Physics/Signals/FractionValue.h>
#include <tavrin/Physics/Signals/IntValue.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/Position3DValue.h>
#include <tavrin/Physics/Signals/RealValue.h>
#include <tavrin/Physics/Signals/RPYvalue.h>
#include <tavrin/Physics/Signals/Torque1DValue.h>
#include <tavrin/Physics/Signals/Torque3DValue.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Physics/Signals/Vec3Value.h>
#include <tavrin/Physics/Signals/Velocity1DValue.h>
#include <tavrin/Physics/Signals/Velocity3DValue.h>
#include <tavrin/RecyclingAllocator.h>

namespace tavrin::Physics::Signals {

namespace {

using Vec3Ptr = std::shared_ptr<tavrin::Math::Vec3>;

// The value as a Kind (or a kind derived from it); otherwise, also for an
// empty value, the reader's error naming the accepted kind.
template <typename Kind>
const Kind& accepted(const std::shared_ptr<Value>& value, const char* kind) {
  // The cast works on the raw pointer and yields null on a mismatch, so one test covers both a
  // wrong kind and an empty value. The reference returned points into the object that the caller's
  // shared pointer owns and must not outlive it. The readers below take the number or vector out
  // within the same expression, which keeps even a temporary pointer alive long enough.
  if (auto* held = tavrin::Core::as<Kind>(value.get())) return *held;
  // The name is passed in as text and is not tied to the template argument by the compiler. A
  // reader that changes one must change the other, or the message will name the wrong kind.
  throw std::runtime_error(std::string("Value is not a Physics::Signals::") + kind + "!");
}

}  // namespace

// The common end of all from_ functions, and also the way to wrap a value that has no from_
// function here, such as a RealValue. Neither pointer is checked: an empty output is simply stored
// as the source, and an empty value only shows when a reader is called, which then throws.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::create(std::shared_ptr<Value> value,
                                                             std::shared_ptr<Output> output) {
  auto signal = tavrin::Core::makeRecycled<ValueOutputSignal>();
  // Both pointers arrive by value and are moved on, which hands over the caller's reference
  // without counting it up and down again.
  signal->value_ = std::move(value);
  signal->source_ = std::move(output);
  return signal;
}

// The from_ functions differ only in the kind of value they wrap. That choice fixes which reader
// will later accept the signal: one made here is read with as_angle, while as_torque_1d asks for a
// Torque1DValue. The double is passed on as it is, with no conversion of units or check of range.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_angle(double value, std::shared_ptr<Output> output) {
  return create(AngleValue::create(value), std::move(output));
}
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_angular_velocity_1d(double value,
                                                                               std::shared_ptr<Output> output) {
  return create(AngularVelocity1DValue::create(value), std::move(output));
}
// Distance and angle are both plain doubles, so the compiler cannot notice a call to the wrong
// from_ function. The mistake surfaces only when a reader asks for the other kind.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_distance(double value, std::shared_ptr<Output> output) {
  return create(DistanceValue::create(value), std::move(output));
}
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_force_1d(double value, std::shared_ptr<Output> output) {
  return create(Force1DValue::create(value), std::move(output));
}
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_velocity_1d(double value, std::shared_ptr<Output> output) {
  return create(Velocity1DValue::create(value), std::move(output));
}
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_torque_1d(double value, std::shared_ptr<Output> output) {
  return create(Torque1DValue::create(value), std::move(output));
}
// The number is not limited to 0 to 1 at this point; 1.5 is handed to the value just like 0.5.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_fraction(double value, std::shared_ptr<Output> output) {
  return create(FractionValue::create(value), std::move(output));
}
// From here on the payload is a vector held by shared pointer. The pointer is moved into the
// value's create and is not tested for null first.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_acceleration_3d(Vec3Ptr value,
                                                                           std::shared_ptr<Output> output) {
  return create(Acceleration3DValue::create(std::move(value)), std::move(output));
}
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_angular_acceleration_3d(Vec3Ptr value,
                                                                                   std::shared_ptr<Output> output) {
  return create(AngularAcceleration3DValue::create(std::move(value)), std::move(output));
}
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_angular_velocity_3d(Vec3Ptr value,
                                                                               std::shared_ptr<Output> output) {
  return create(AngularVelocity3DValue::create(std::move(value)), std::move(output));
}
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_force_3d(Vec3Ptr value, std::shared_ptr<Output> output) {
  return create(Force3DValue::create(std::move(value)), std::move(output));
}
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_torque_3d(Vec3Ptr value, std::shared_ptr<Output> output) {
  return create(Torque3DValue::create(std::move(value)), std::move(output));
}
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_velocity_3d(Vec3Ptr value, std::shared_ptr<Output> output) {
  return create(Velocity3DValue::create(std::move(value)), std::move(output));
}
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_position_3d(Vec3Ptr value, std::shared_ptr<Output> output) {
  return create(Position3DValue::create(std::move(value)), std::move(output));
}
// Roll, pitch and yaw travel in an ordinary Vec3, so only the kind of the value tells them from a
// position or a force. The type is spelled RPYvalue with a small v, and the reader's error message
// uses the same spelling.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_rpy(Vec3Ptr value, std::shared_ptr<Output> output) {
  return create(RPYvalue::create(std::move(value)), std::move(output));
}
// Stays a 64-bit integer all the way and never passes through double, which would lose exactness
// above 2 to the power 53: 9007199254740993 would come back as 9007199254740992.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_int(std::int64_t value, std::shared_ptr<Output> output) {
  return create(IntValue::create(value), std::move(output));
}
// The parameter is a bool, so a number passed by a native caller is converted before it arrives: 2
// becomes true.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::from_bool(bool value, std::shared_ptr<Output> output) {
  return create(BoolValue::create(value), std::move(output));
}

// The one query here that answers instead of throwing: an empty value or another kind gives false.
// Ask it before as_real when the kind is not known. Like accepted, it also says yes to kinds
// derived from RealValue.
bool ValueOutputSignal::is_real() const { return tavrin::Core::as<RealValue>(value().get()) != nullptr; }

// The readers mirror the from_ functions: each names one kind, lets accepted check it and returns
// the content unchanged. Nothing is converted between kinds, so a signal holding a Force1DValue
// makes as_angle throw "Value is not a Physics::Signals::AngleValue!" unless that kind derives
// from AngleValue.
double ValueOutputSignal::as_real() const { return accepted<RealValue>(value(), "RealValue").value(); }
double ValueOutputSignal::as_angle() const { return accepted<AngleValue>(value(), "AngleValue").value(); }
double ValueOutputSignal::as_angular_velocity_1d() const {
  return accepted<AngularVelocity1DValue>(value(), "AngularVelocity1DValue").value();
}
double ValueOutputSignal::as_distance() const { return accepted<DistanceValue>(value(), "DistanceValue").value(); }
double ValueOutputSignal::as_force_1d() const { return accepted<Force1DValue>(value(), "Force1DValue").value(); }
double ValueOutputSignal::as_velocity_1d() const {
  return accepted<Velocity1DValue>(value(), "Velocity1DValue").value();
}
double ValueOutputSignal::as_torque_1d() const { return accepted<Torque1DValue>(value(), "Torque1DValue").value(); }
double ValueOutputSignal::as_fraction() const { return accepted<FractionValue>(value(), "FractionValue").value(); }

// Only the kind of the value is checked, not the vector inside it, so callers should be ready for
// an empty pointer if the value was made with one. Whether a more specific vector kind is accepted
// here depends on whether it derives from Vec3Value.
Vec3Ptr ValueOutputSignal::as_vec3() const { return accepted<Vec3Value>(value(), "Vec3Value").value(); }
Vec3Ptr ValueOutputSignal::as_acceleration_3d() const {
  return accepted<Acceleration3DValue>(value(), "Acceleration3DValue").value();
}
Vec3Ptr ValueOutputSignal::as_angular_acceleration_3d() const {
  return accepted<AngularAcceleration3DValue>(value(), "AngularAcceleration3DValue").value();
}
Vec3Ptr ValueOutputSignal::as_angular_velocity_3d() const {
  return accepted<AngularVelocity3DValue>(value(), "AngularVelocity3DValue").value();
}
Vec3Ptr ValueOutputSignal::as_force_3d() const { return accepted<Force3DValue>(value(), "Force3DValue").value(); }
Vec3Ptr ValueOutputSignal::as_torque_3d() const { return accepted<Torque3DValue>(value(), "Torque3DValue").value(); }
Vec3Ptr ValueOutputSignal::as_velocity_3d() const {
  return accepted<Velocity3DValue>(value(), "Velocity3DValue").value();
}
Vec3Ptr ValueOutputSignal::as_position_3d() const {
  return accepted<Position3DValue>(value(), "Position3DValue").value();
}
// Asks for the kind that from_rpy wraps. The three angles come back in one vector, in the order in
// which they were put in.
Vec3Ptr ValueOutputSignal::as_rpy() const { return accepted<RPYvalue>(value(), "RPYvalue").value(); }

// Looks for an IntValue and does not round or parse other kinds. The full 64-bit range comes back,
// matching from_int.
std::int64_t ValueOutputSignal::as_int() const { return accepted<IntValue>(value(), "IntValue").value(); }
// A false result is the stored value and never a sign of failure; a missing or different value
// throws, so callers can tell the two apart.
bool ValueOutputSignal::as_bool() const { return accepted<BoolValue>(value(), "BoolValue").value(); }

}  // namespace tavrin::Physics::Signals
