#pragma once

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

}  // namespace detail

/// Input signals waiting to be applied to the engine, in sending order. The
/// Python caller and the remote-control bridge send; the input signal
/// listener pops them all once per step, before collision detection.
///
/// A queue never drops, reorders or blocks; it shares ownership of every
/// signal it holds, a null one included. Single-thread: no operation locks,
/// so every party must use it on the thread that steps the simulation.
class InputSignalQueue {
 public:
  static std::shared_ptr<InputSignalQueue> create() { return std::shared_ptr<InputSignalQueue>(new InputSignalQueue()); }

  void send(InputSignalPtr signal) {
    signals.push_back(std::move(signal));
    watch.grew(signals.size(), "Input signal queue");
  }
  /// Hands the whole array over, in sending order; the queue is empty after.
  std::vector<InputSignalPtr> popSignals() {
    watch.rearm();
    return std::exchange(signals, {});
  }
  /// Valid until the next operation that changes the queue.
  const std::vector<InputSignalPtr>& getSignals() const { return signals; }
  /// Releases every signal; the storage stays for the next round.
  void clear() {
    signals.clear();
    watch.rearm();
  }
  bool empty() const { return signals.empty(); }
  std::size_t size() const { return signals.size(); }

 private:
  InputSignalQueue() = default;

  std::vector<InputSignalPtr> signals;
  detail::QueueGrowthWatch watch;
};

/// The output signals of the last step, in the order the output signal
/// listener made them: it clears and refills the queue after every step, and
/// the Python caller and the remote-control output listener read it.
///
/// Same policy as the input queue; single-thread, no locks.
class OutputSignalQueue {
 public:
  static std::shared_ptr<OutputSignalQueue> create() {
    return std::shared_ptr<OutputSignalQueue>(new OutputSignalQueue());
  }

  void send(OutputSignalPtr signal) {
    signals.push_back(std::move(signal));
    watch.grew(signals.size(), "Output signal queue");
  }
  std::vector<OutputSignalPtr> popSignals() {
    watch.rearm();
    return std::exchange(signals, {});
  }
  const std::vector<OutputSignalPtr>& getSignals() const { return signals; }
  void clear() {
    signals.clear();
    watch.rearm();
  }
  bool empty() const { return signals.empty(); }
  std::size_t size() const { return signals.size(); }

 private:
  OutputSignalQueue() = default;

  std::vector<OutputSignalPtr> signals;
  detail::QueueGrowthWatch watch;
};

}  // namespace zelktavrin
