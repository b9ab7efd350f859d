#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tavrin::Physics::Signals {
class InputSignal;
class OutputSignal;
}  // namespace tavrin::Physics::Signals

namespace zelktavrin {

using InputSignalPtr = std::shared_ptr<tavrin::Physics::Signals::InputSignal>;
using OutputSignalPtr = std::shared_ptr<tavrin::Physics::Signals::OutputSignal>;

namespace detail {

/// Logs one warning when a queue grows past 65,536 signals without being
/// emptied, and another each time the count doubles after that. Nothing is
/// dropped: the warning only points at a sender whose queue no one drains.
class QueueGrowthWatch {
 public:
  static constexpr std::size_t kFirstWarning = 65536;

  void grew(std::size_t size, const char* queue) {
    if (size > nextWarning) warn(size, queue);
  }
  void rearm() { nextWarning = kFirstWarning; }

 private:
  void warn(std::size_t size, const char* queue);
  std::size_t nextWarning = kFirstWarning;
};

/// What both signal queues are: the signals in sending order, handed over
/// whole or read in place.
template <typename Signal>
class SignalQueue {
 public:
  using SignalPtr = std::shared_ptr<Signal>;

  void send(SignalPtr signal) {
    signals.push_back(std::move(signal));
    watch.grew(signals.size(), name);
  }
  /// Hands the whole array over, in sending order; the queue is empty after.
  std::vector<SignalPtr> popSignals() {
    watch.rearm();
    return std::exchange(signals, {});
  }
  /// Valid until the next operation that changes the queue.
  const std::vector<SignalPtr>& getSignals() const { return signals; }
  /// Releases every signal; the storage stays for the next round.
  void clear() {
    signals.clear();
    watch.rearm();
  }
  bool empty() const { return signals.empty(); }
  std::size_t size() const { return signals.size(); }

 protected:
  explicit SignalQueue(const char* name) : name(name) {}

  std::vector<SignalPtr> signals;
  QueueGrowthWatch watch;
  const char* name;
};

}  // namespace detail

/// Input signals waiting to be applied to the engine, in sending order. The
/// Python caller and the remote-control bridge send; the input signal
/// listener pops them all once per step, before collision detection.
///
/// A queue never drops, reorders or blocks; it shares ownership of every
/// signal it holds, a null one included. Single-thread: no operation locks,
/// so every party must use it on the thread that steps the simulation.
class InputSignalQueue : public detail::SignalQueue<tavrin::Physics::Signals::InputSignal> {
 public:
  static std::shared_ptr<InputSignalQueue> create() { return std::shared_ptr<InputSignalQueue>(new InputSignalQueue()); }

  /// As the base's, and forgets which listeners passed the signals over.
  std::vector<InputSignalPtr> popSignals() {
    passes.clear();
    return SignalQueue::popSignals();
  }
  void clear() {
    passes.clear();
    SignalQueue::clear();
  }

  // --- Between the input signal listeners that share the queue --------------
  // A listener applies only the signals for its own model and puts the others
  // back, in front, for the listeners of the same step that run after it;
  // the queue remembers which listeners passed each one over.

  /// The listeners that passed one signal over, by the numbers join() gave
  /// them, in the order they did.
  using Passes = std::vector<std::uint64_t>;

  /// Hands every signal over as popSignals does, with the listeners that
  /// passed each over (`passedBy` covers a prefix of `taken`: those after it
  /// were passed over by none).
  void take(std::vector<InputSignalPtr>& taken, std::vector<Passes>& passedBy) {
    taken = popSignalsKeepingPasses();
    passedBy = std::exchange(passes, {});
  }
  /// Puts signals passed over back in front of those sent since, in their
  /// order, each with the listeners that passed it over.
  void putBack(std::vector<InputSignalPtr> passed, std::vector<Passes> passedBy) {
    if (passed.empty()) return;
    passes.resize(signals.size());
    signals.insert(signals.begin(), std::make_move_iterator(passed.begin()), std::make_move_iterator(passed.end()));
    passes.insert(passes.begin(), std::make_move_iterator(passedBy.begin()), std::make_move_iterator(passedBy.end()));
  }

  /// The input signal listeners that share the queue, made and not yet
  /// destroyed; join() gives each a number no other listener of the queue
  /// had.
  std::uint64_t join() {
    ++listeners_;
    return ++joined_;
  }
  void leave() { --listeners_; }
  std::size_t listeners() const { return listeners_; }

 private:
  InputSignalQueue() : SignalQueue("Input signal queue") {}
  std::vector<InputSignalPtr> popSignalsKeepingPasses() { return SignalQueue::popSignals(); }

  /// The listeners that passed each signal over, for a prefix of the signals.
  std::vector<Passes> passes;
  std::size_t listeners_ = 0;
  std::uint64_t joined_ = 0;
};

/// The output signals of the last step, in the order the output signal
/// listener made them: it clears and refills the queue after every step, and
/// the Python caller and the remote-control output listener read it.
///
/// Same policy as the input queue; single-thread, no locks.
class OutputSignalQueue : public detail::SignalQueue<tavrin::Physics::Signals::OutputSignal> {
 public:
  static std::shared_ptr<OutputSignalQueue> create() {
    return std::shared_ptr<OutputSignalQueue>(new OutputSignalQueue());
  }

 private:
  OutputSignalQueue() : SignalQueue("Output signal queue") {}
};

}  // namespace zelktavrin
