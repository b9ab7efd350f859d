#pragma once

#include <zelk/Name.h>
#include <zelk/Referenced.h>
#include <zelk/StandIn.h>

namespace zelk {

/// A named engine object.
class Object : public Referenced {
public:
  explicit Object(Name name = {}) : mName(std::move(name)) {}

  void setName(const Name& name);
  const Name& getName() const { return mName; }

#if ZELK_STANDIN_EXTRAS
  /// Grows whenever any object is renamed, so that name indexes can tell
  /// when they must be rebuilt.
  static unsigned long getNameRevision();
#endif

protected:
  ~Object() override = default;

private:
  Name mName;
};

/// An object that takes part in a simulation (listeners and similar).
class Component : public Object {
public:
  using Object::Object;

protected:
  ~Component() override = default;
};

/// Initialises the engine's libraries; a second call does nothing.
void init();
/// Ends the engine's life; `isInitialized` is false afterwards.
void shutdown();
/// True between `init` and `shutdown`.
bool isInitialized();

/// Initialises the engine for the lifetime of a scope.
class AutoInit {
public:
  AutoInit() { init(); }
  ~AutoInit() { shutdown(); }
  AutoInit(const AutoInit&) = delete;
  AutoInit& operator=(const AutoInit&) = delete;
};

}  // namespace zelk
