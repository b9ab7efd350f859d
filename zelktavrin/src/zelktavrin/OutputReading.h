#pragma once

// The messages of the output readings, shared by the listener's source files.

#include <memory>

#include <tavrin/Object.h>
#include <tavrin/Physics/Signals/Output.h>

namespace zelktavrin::reading {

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
  return dynamic_cast<const tavrin::Core::Object*>(source.get());
}

/// The same without the source's type.
void unsupportedNoType(const char* prefix, const tavrin::Physics::Signals::Output& output);

}  // namespace zelktavrin::reading
