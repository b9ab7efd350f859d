#pragma once

#include <zelk/Math.h>
#include <zelk/Object.h>
#include <zelkStream/Serializable.h>

namespace zelkSDK {

class Simulation;

/// Base of the objects a simulation calls back. Which callbacks run is
/// chosen by the activation mask, read at every call.
class EventListener : public zelk::Component, public zelkStream::Serializable {
public:
  explicit EventListener(int mask) : mMask(mask) {}

  virtual void setMask(int mask) { mMask = mask; }
  int getMask() const { return mMask; }
  /// Called by the simulation right after it took the listener in.
  virtual void addNotification() {}
  /// Called by the simulation when it lets the listener go.
  virtual void removeNotification() {}
  virtual zelkStream::StorageAgent* getStorageAgent() const { return nullptr; }
  virtual const char* getClassName() const { return "zelkSDK::EventListener"; }
  virtual void store(zelkStream::OutputArchive&) const {}
  virtual void restore(zelkStream::InputArchive&) {}

  /// The simulation holding the listener, or null.
  Simulation* getSimulation() const { return mSimulation; }
  int getPriority() const { return mPriority; }

protected:
  ~EventListener() override = default;

private:
  friend class Simulation;
  Simulation* mSimulation = nullptr;
  int mPriority = 0;
  int mMask;
};

using EventListenerRef = zelk::ref_ptr<EventListener>;

/// Step callbacks, each with the simulation time (s): `preCollide` and `pre`
/// get the time at the start of the step, `post` and `last` the time after it.
class StepEventListener : public EventListener {
public:
  enum ActivationMask { PRE_COLLIDE = 1, PRE_STEP = 2, POST_STEP = 4, LAST_STEP = 8, DEFAULT = 14, ALL = 15 };

  explicit StepEventListener(int mask = DEFAULT) : EventListener(mask) {}

  const char* getClassName() const override { return "zelkSDK::StepEventListener"; }
  virtual void preCollide(const zelk::TimeStamp&) {}
  virtual void pre(const zelk::TimeStamp&) {}
  virtual void post(const zelk::TimeStamp&) {}
  virtual void last(const zelk::TimeStamp&) {}

protected:
  ~StepEventListener() override = default;
};

using StepEventListenerRef = zelk::ref_ptr<StepEventListener>;

/// Listener for viewer input. Events are delivered by a viewer, not by the
/// simulation's step.
class GuiEventListener : public EventListener {
public:
  enum ActivationMask { MOUSE_MOTION = 1, MOUSE = 2, UPDATE = 4, KEYBOARD = 8, DEFAULT = 15 };

  explicit GuiEventListener(int mask = DEFAULT) : EventListener(mask) {}

  const char* getClassName() const override { return "zelkSDK::GuiEventListener"; }
  /// True when the key was handled.
  virtual bool keyboard(int /*key*/, unsigned /*modKeyMask*/, float /*x*/, float /*y*/, bool /*keydown*/) { return false; }
  virtual void update(float /*x*/, float /*y*/) {}

protected:
  ~GuiEventListener() override = default;
};

}  // namespace zelkSDK
