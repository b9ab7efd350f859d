#pragma once

// The messages of the output readings, shared by the listener's source files.

#include <memory>

#include <tavrin/Object.h>
#include <tavrin/Physics/Signals/Output.h>
#include <zelk/Object.h>
#include <zelkSDK/Assembly.h>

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

/// The engine object of the memo's model object that `find` looks up by
/// name in the assemblies (always the same kind T for one memo), kept while
/// no engine object anywhere has been renamed and no assembly has gained or
/// lost content since: an object added, removed or renamed between steps is
/// looked up anew at the next.
template <typename T, typename Find>
T* inEngine(detail::ClassMemo& memo, Find&& find) {
  const unsigned long names = zelk::Object::getNameRevision();
  const unsigned long content = zelkSDK::Assembly::getContentRevision();
  if (memo.engineNames != names || memo.engineContent != content) {
    memo.engine = static_cast<void*>(find());
    memo.engineNames = names;
    memo.engineContent = content;
  }
  return static_cast<T*>(memo.engine);
}

/// The entry of a snapshot map that `find` gives for the memo's model object,
/// looked up once: the map does not change while the listener lives.
template <typename T, typename Find>
T* inSnapshot(detail::ClassMemo& memo, Find&& find) {
  if (!memo.secondaryFound) {
    memo.secondary = static_cast<void*>(find());
    memo.secondaryFound = true;
  }
  return static_cast<T*>(memo.secondary);
}

}  // namespace zelktavrin::reading
