/*
 * Sorts outputs into the classes that have a reader, logs readings that fail, and rewrites the
 * last signal of an output in place when nobody else can notice. The listener's constructor
 * classifies each output once and turns the class into a reader. On each refresh the send
 * functions first try a refill here, and create a new signal when it returns false. A refill can
 * succeed only after the listener has cleared its own list and had the queue release the last
 * signals, since either would still count as a holder.
 */
#include "OutputReading.h"

#include <string>

#include <spdlog/spdlog.h>

#include <tavrin/DriveTrain/Signals/TorqueConverterLockedUpOutput.h>
#include <tavrin/DriveTrain/Signals/TorqueConverterPumpTorqueOutput.h>
#include <tavrin/DriveTrain/Signals/TorqueConverterTurbineTorqueOutput.h>
#include <tavrin/Any.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Physics/Signals/ActivatedOutput.h>
#include <tavrin/Physics/Signals/AngleOutput.h>
#include <tavrin/Physics/Signals/AngularVelocity1DOutput.h>
#include <tavrin/Physics/Signals/BoolOutput.h>
#include <tavrin/Physics/Signals/BoolValue.h>
#include <tavrin/Physics/Signals/EngagedOutput.h>
#include <tavrin/Physics/Signals/Force1DOutput.h>
#include <tavrin/Physics/Signals/FractionOutput.h>
#include <tavrin/Physics/Signals/IntOutput.h>
#include <tavrin/Physics/Signals/InteractionEnabledOutput.h>
#include <tavrin/Physics/Signals/LinearVelocity1DOutput.h>
#include <tavrin/Physics/Signals/Position1DOutput.h>
#include <tavrin/Physics/Signals/RelativeVelocity1DOutput.h>
#include <tavrin/Physics/Signals/Torque1DOutput.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Physics/Signals/Vec3Value.h>
#include <tavrin/Physics3D/Signals/AngularVelocity3DOutput.h>
#include <tavrin/Physics3D/Signals/LinearVelocity3DOutput.h>
#include <tavrin/Physics3D/Signals/MateConnector/Acceleration3DOutput.h>
#include <tavrin/Physics3D/Signals/MateConnector/AngularAcceleration3DOutput.h>
#include <tavrin/Physics3D/Signals/MateConnector/PositionOutput.h>
#include <tavrin/Physics3D/Signals/MateConnector/RPYOutput.h>
#include <tavrin/Physics3D/Signals/Position3DOutput.h>
#include <tavrin/Physics3D/Signals/RPYOutput.h>

namespace zelktavrin::reading {

namespace {

template <typename T>
bool is(const tavrin::Physics::Signals::Output& output) {
  return tavrin::Core::as<T>(&output) != nullptr;
}

}  // namespace

// The first test that matches decides, so a new class that derives from one listed here has to be
// tested before it.
OutputClass classifyOutput(const tavrin::Physics::Signals::Output& output) {
  namespace PS = tavrin::Physics::Signals;
  namespace S3 = tavrin::Physics3D::Signals;
  namespace DTS = tavrin::DriveTrain::Signals;
  // The four specific Boolean classes are looked for only inside this branch, ahead of the general
  // answer that ends it; moving that answer up would hide them from their own readers.
  if (is<PS::BoolOutput>(output)) {
    if (is<DTS::TorqueConverterLockedUpOutput>(output)) return OutputClass::LockedUp;
    if (is<PS::EngagedOutput>(output)) return OutputClass::Engaged;
    if (is<PS::ActivatedOutput>(output)) return OutputClass::Activated;
    if (is<PS::InteractionEnabledOutput>(output)) return OutputClass::InteractionEnabled;
    return OutputClass::OtherBool;
  }
  if (is<PS::IntOutput>(output)) return OutputClass::Int;
  if (is<PS::Force1DOutput>(output)) return OutputClass::Force1D;
  if (is<PS::AngleOutput>(output)) return OutputClass::Angle;
  if (is<PS::Torque1DOutput>(output)) return OutputClass::Torque1D;
  if (is<PS::Position1DOutput>(output)) return OutputClass::Position1D;
  if (is<PS::AngularVelocity1DOutput>(output)) return OutputClass::AngularVelocity1D;
  if (is<PS::LinearVelocity1DOutput>(output)) return OutputClass::LinearVelocity1D;
  if (is<PS::FractionOutput>(output)) return OutputClass::Fraction;
  if (is<PS::RelativeVelocity1DOutput>(output)) return OutputClass::RelativeVelocity1D;
  if (is<S3::Position3DOutput>(output)) return OutputClass::Position3D;
  if (is<S3::RPYOutput>(output)) return OutputClass::RPY;
  if (is<S3::LinearVelocity3DOutput>(output)) return OutputClass::LinearVelocity3D;
  if (is<S3::AngularVelocity3DOutput>(output)) return OutputClass::AngularVelocity3D;
  if (is<S3::MateConnector::PositionOutput>(output)) return OutputClass::ConnectorPosition;
  if (is<S3::MateConnector::RPYOutput>(output)) return OutputClass::ConnectorRPY;
  if (is<S3::MateConnector::AngularAcceleration3DOutput>(output)) return OutputClass::ConnectorAngularAcceleration;
  if (is<S3::MateConnector::Acceleration3DOutput>(output)) return OutputClass::ConnectorAcceleration;
  if (is<DTS::TorqueConverterPumpTorqueOutput>(output)) return OutputClass::PumpTorque;
  if (is<DTS::TorqueConverterTurbineTorqueOutput>(output)) return OutputClass::TurbineTorque;
  // The listener has no reader for this class, so such an output is passed over in each refresh
  // without an error.
  return OutputClass::None;
}

// Logs on every call. Saying a failure only once is up to the caller:
// OutputSignalListener::corrupt() asks reportFailure() first.
void corrupt(const tavrin::Physics::Signals::Output& output) {
  SPDLOG_ERROR("Corrupt simulation unable to process output for {}", output.getName());
}

void unsupported(const char* prefix, const tavrin::Physics::Signals::Output& output, const tavrin::Core::Object* source,
                 Wording wording) {
  std::string type;
  // Both the source and its declaration may be null; the type then stays empty and the message
  // still goes out.
  if (source)
    if (auto declaration = source->getType()) type = declaration->getName();
  SPDLOG_ERROR("{}{} does not support the type of the source. {} This error should have been found by {}.", prefix,
               output.getName(), type, wording == Wording::Old ? "KespToZelkMapper" : "TavrinToZelkMapper");
}

void unsupportedNoType(const char* prefix, const tavrin::Physics::Signals::Output& output) {
  SPDLOG_ERROR("{}{} does not support the type of the source. This error should have been found by TavrinToZelkMapper.",
               prefix, output.getName());
}

namespace {

using VOS = tavrin::Physics::Signals::ValueOutputSignal;

// The value of the kept signal when a refill may write into it; else null.
// The copies taken here count once each among the holders.
std::shared_ptr<tavrin::Physics::Signals::Value> refillable(const std::shared_ptr<VOS>& kept,
                                                            const tavrin::Core::ClassRecord& kind,
                                                            const tavrin::Physics::Signals::Output* output) {
  // The caller's reference adds no holder, so a count of 1 means the slot alone has the signal. If
  // a program kept last step's signal the count is 2, and the refill is refused. A null `kept` is
  // the normal case at an output's first reading.
  if (!kept || kept.use_count() != 1 || kept->source().get() != output) return nullptr;
  std::shared_ptr<tavrin::Physics::Signals::Value> value = kept->value();
  // Two holders are expected: the signal and the local copy just taken. Class records are compared
  // by address, so a value of a derived class is refused as well. The counts can be relied on only
  // while no other thread copies or drops these pointers.
  if (!value || value.use_count() != 2 || &value->classRecord() != &kind) return nullptr;
  return value;
}

// Property names for setDynamic, built once instead of at every refill.
const std::string kValue = "value", kX = "x", kY = "y", kZ = "z";

}  // namespace

bool refillReal(const std::shared_ptr<VOS>& kept, const tavrin::Core::ClassRecord& kind, double value,
                const tavrin::Physics::Signals::Output* output) {
  auto held = refillable(kept, kind, output);
  if (!held) return false;
  // All checks come before the write, so a false return leaves the kept signal as it was.
  held->setDynamic(kValue, tavrin::Core::Any(value));
  return true;
}

bool refillVec3(const std::shared_ptr<VOS>& kept, const tavrin::Core::ClassRecord& kind, double x, double y, double z,
                const tavrin::Physics::Signals::Output* output) {
  auto held = refillable(kept, kind, output);
  if (!held) return false;
  // The cast relies on `kind` being a kind of Vec3Value, as refillable() has just matched the
  // value's class to it.
  std::shared_ptr<tavrin::Math::Vec3> vector = static_cast<tavrin::Physics::Signals::Vec3Value&>(*held).value();
  // The vector is a third shared object, counted like the value: one holder is the Vec3Value, the
  // other this local copy. Someone who kept only the vector makes it 3, and the listener then
  // builds a new one.
  if (!vector || vector.use_count() != 2 || &vector->classRecord() != &tavrin::Math::Vec3::kClassRecord) return false;
  vector->setDynamic(kX, tavrin::Core::Any(x));
  vector->setDynamic(kY, tavrin::Core::Any(y));
  vector->setDynamic(kZ, tavrin::Core::Any(z));
  return true;
}

bool refillBool(const std::shared_ptr<VOS>& kept, bool value, const tavrin::Physics::Signals::Output* output) {
  // The class is fixed here because sendBool() creates no other kind of value.
  auto held = refillable(kept, tavrin::Physics::Signals::BoolValue::kClassRecord, output);
  if (!held) return false;
  held->setDynamic(kValue, tavrin::Core::Any(value));
  return true;
}

}  // namespace zelktavrin::reading
