#pragma once

// The messages of the output readings, shared by the listener's source files.

#include <memory>

#include <typeinfo>

#include <tavrin/Math/Vec3.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <zelk/ElementaryConstraint.h>

#include <zelktavrin/EngineLookup.h>
#include <zelktavrin/OutputSignalListener.h>
#include <zelktavrin/detail/ClassTests.h>

namespace zelktavrin::reading {

/// The output classes the readings tell apart, in the order they are
/// tested; an output belongs to one at most. An object never changes its
/// class, so the listener classifies each output once.
enum class OutputClass : unsigned char {
  None,
  LockedUp,
  Engaged,
  Activated,
  InteractionEnabled,
  OtherBool,
  Int,
  Force1D,
  Angle,
  Torque1D,
  Position1D,
  AngularVelocity1D,
  LinearVelocity1D,
  Fraction,
  RelativeVelocity1D,
  Position3D,
  RPY,
  LinearVelocity3D,
  AngularVelocity3D,
  ConnectorPosition,
  ConnectorRPY,
  ConnectorAngularAcceleration,
  ConnectorAcceleration,
  PumpTorque,
  TurbineTorque,
};

OutputClass classifyOutput(const tavrin::Physics::Signals::Output& output);

/// "Corrupt simulation unable to process output for {}" with the output's name.
void corrupt(const tavrin::Physics::Signals::Output& output);

/// Which mapper the unsupported-source message says should have caught it.
enum class Wording { Current, Old };

/// `prefix`, the output's name, then that the source's type (the name of its
/// model declaration, empty without a source) is not supported.
void unsupported(const char* prefix, const tavrin::Physics::Signals::Output& output,
                 const tavrin::Core::Object* source, Wording wording = Wording::Current);

/// A source (held as one of its traits) as the model object it is; null for none.
template <typename Trait>
const tavrin::Core::Object* objectOf(const std::shared_ptr<Trait>& source) {
  return tavrin::Core::as<tavrin::Core::Object>(source.get());
}

/// The same without the source's type.
void unsupportedNoType(const char* prefix, const tavrin::Physics::Signals::Output& output);

/// Gives `kept`, the signal last sent for `output`, the reading `value` in
/// place when it can stand for a new signal of a value of the class `kind`
/// (a kind of RealValue): no one else holds the signal or its value, the
/// value is exactly of that class and the signal's source is `output`.
/// Whether it did; otherwise the reader makes a new signal, so a signal or
/// value someone kept never changes.
bool refillReal(const std::shared_ptr<tavrin::Physics::Signals::ValueOutputSignal>& kept, const tavrin::Core::ClassRecord& kind,
                double value, const tavrin::Physics::Signals::Output* output);
/// The same for a kind of Vec3Value, whose vector no one else may hold either.
bool refillVec3(const std::shared_ptr<tavrin::Physics::Signals::ValueOutputSignal>& kept, const tavrin::Core::ClassRecord& kind,
                double x, double y, double z, const tavrin::Physics::Signals::Output* output);
/// The same for a BoolValue.
bool refillBool(const std::shared_ptr<tavrin::Physics::Signals::ValueOutputSignal>& kept, bool value,
                const tavrin::Physics::Signals::Output* output);

}  // namespace zelktavrin::reading

namespace zelktavrin {

/// What the output listener keeps for one output from one refresh to the
/// next: nothing of the engine's, only what the model and the listener's own
/// snapshot give, and the signal it sent last.
struct OutputSignalListener::Slot {
  std::shared_ptr<tavrin::Physics::Signals::Output> output;
  Reader read = nullptr;
  /// The scope (EngineLookup) of the output's model; none until its load is
  /// in the listener's assembly.
  std::size_t scope = EngineLookup::kNoScope;
  /// The engine name of the object read (the source, or a connector).
  EngineName name;
  /// The snapshot's entry for the source's name, found once per name.
  tavrin::Core::ObjectName secondaryName;
  bool secondaryFound = false;
  zelk::ElementaryConstraint* secondary = nullptr;
  /// The joint whose secondary constraints hold `holderFor`, found once.
  const zelk::ElementaryConstraint* holderFor = nullptr;
  zelk::observer_ptr<zelk::Constraint> holder;
  /// The signal sent last.
  std::shared_ptr<tavrin::Physics::Signals::ValueOutputSignal> kept;
  /// Whether the read that runs failed, and whether the last one did (so
  /// that its failure was logged already).
  bool failed = false;
  bool reported = false;
  /// Whether it was asked if the output's source was left out with a body
  /// the load refused, and the answer: such an output is never read.
  bool leftOutAsked = false;
  bool leftOut = false;

  /// The snapshot's entry named like the object.
  zelk::ElementaryConstraint* secondaryOf(const EngineLookup& engine, const tavrin::Core::Object& object) {
    const tavrin::Core::ObjectName& name = object.getObjectName();
    if (!secondaryFound || !secondaryName.sharesTextWith(name)) {
      secondary = engine.secondary(name.str());
      secondaryName = name;
      secondaryFound = true;
    }
    return secondary;
  }

  /// The joint whose secondary constraints hold `entry`, as a T.
  template <typename T>
  T* holderOf(const EngineLookup& engine, const zelk::ElementaryConstraint* entry) {
    if (entry != holderFor) {
      holder = engine.holderOf(entry);
      holderFor = entry;
    }
    return dynamic_cast<T*>(holder.get());
  }
};

/// The slot's output as its class T, whose source() a reader reads (the
/// slot's class is a parameter: it is private to the listener).
template <typename T, typename Slot>
const T& outputAs(const Slot& slot) {
  return static_cast<const T&>(*slot.output);
}

template <typename Kind>
void OutputSignalListener::sendReal(double value, Slot& slot) {
  using VOS = tavrin::Physics::Signals::ValueOutputSignal;
  if (!reading::refillReal(slot.kept, Kind::kClassRecord, value, slot.output.get()))
    slot.kept = VOS::create(Kind::create(value), slot.output);
  fresh.push_back(slot.kept);
}

template <typename Kind>
void OutputSignalListener::sendVec3(const zelk::Vec3& value, Slot& slot) {
  using VOS = tavrin::Physics::Signals::ValueOutputSignal;
  if (!reading::refillVec3(slot.kept, Kind::kClassRecord, value.x(), value.y(), value.z(), slot.output.get()))
    slot.kept = VOS::create(Kind::create(tavrin::Math::Vec3::from_xyz(value.x(), value.y(), value.z())), slot.output);
  fresh.push_back(slot.kept);
}

}  // namespace zelktavrin
