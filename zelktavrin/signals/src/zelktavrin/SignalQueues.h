#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <zelktavrin/detail/GoneEntries.h>

namespace tavrin::Physics::Signals {
class Input;
class InputSignal;
class OutputSignal;
}  // namespace tavrin::Physics::Signals

namespace zelktavrin {

using InputSignalPtr = std::shared_ptr<tavrin::Physics::Signals::InputSignal>;
using OutputSignalPtr = std::shared_ptr<tavrin::Physics::Signals::OutputSignal>;

namespace detail {

/// Watches a queue for signals that pile up because nothing takes from it:
/// when it holds more than 65,536 signals and no one has taken any for a
/// second, one warning, and at most one a second while that lasts. A queue
/// that a listener drains, however many signals pass through it in a step,
/// never warns. Nothing is dropped: the warning only points at a sender whose
/// queue no one drains. A send costs one comparison until the queue holds
/// more than the limit; past it the clock is read every 4,096 signals.
class QueueGrowthWatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = Clock::time_point (*)();
  static constexpr std::size_t kLimit = 65536;
  static constexpr std::size_t kLookEvery = 4096;

  explicit QueueGrowthWatch(Now now = &Clock::now) : now_(now) {}

  /// A signal was added; the queue holds `size`.
  void grew(std::size_t size, const char* queue) {
    if (size >= nextLook_) look(size, queue);
  }
  /// Signals were taken from the queue: popped, taken by a listener,
  /// cleared, or replaced by a listener's refresh.
  void taken() {
    ++takes_;
    nextLook_ = kLimit + 1;
  }
  /// The clock the watch reads; a test gives one of its own.
  void setClock(Now now) { now_ = now; }

 private:
  void look(std::size_t size, const char* queue);

  Now now_;
  std::size_t nextLook_ = kLimit + 1;
  /// How many takes there were, and how many at the last look.
  std::uint64_t takes_ = 0, takesSeen_ = 0;
  /// Since when the queue has held too many signals with no take seen.
  std::optional<Clock::time_point> since_;
  std::optional<Clock::time_point> warned_;
};

/// Reports the input signals that the listeners of a queue release because
/// none of them serves their target: one warning for each target the first
/// time a signal for it is released for a reason, naming it and why; later
/// releases are counted and summed up in one line at most once a second, and
/// the count left at the end in one last line. The targets reported are
/// remembered while they live, so the report is bounded by the live targets.
class ReleaseReport {
 public:
  using Clock = std::chrono::steady_clock;

  /// Why a signal was released, as the listener that released it found.
  enum class Reason : unsigned char {
    /// Its target belongs to no model the listener serves.
    NoModel,
    /// Its target's load was in the listener's assembly and has left it.
    LoadLeft,
    /// Its target's load has not been in the listener's assembly, which
    /// gathers loads, yet.
    LoadNotJoined,
  };
  struct Why {
    Reason reason = Reason::NoModel;
    /// The name of the listener's assembly, for a load away from it.
    std::string_view assembly;
  };

  ReleaseReport() = default;
  ReleaseReport(const ReleaseReport&) = delete;
  ReleaseReport& operator=(const ReleaseReport&) = delete;
  ~ReleaseReport() { summarise(); }

  /// Reports one signal for `target` released at `now`.
  void released(const std::shared_ptr<tavrin::Physics::Signals::Input>& target, Clock::time_point now,
                const Why& why);
  void released(const std::shared_ptr<tavrin::Physics::Signals::Input>& target, Clock::time_point now) {
    released(target, now, Why());
  }
  /// Sums up the releases not yet reported when a second has passed since
  /// the last line; cheap when there are none.
  void tick(Clock::time_point now) {
    if (unreported != 0 && now - *lastLine >= std::chrono::seconds(1)) summarise(now);
  }
  void tick() {
    if (unreported != 0) tick(Clock::now());
  }

 private:
  void summarise(Clock::time_point now = Clock::now());

  /// The targets reported, by address, with the reason last said; the
  /// owner tells a new target at an old address apart.
  struct Reported {
    std::weak_ptr<const void> owner;
    Reason reason = Reason::NoModel;
  };
  std::unordered_map<const void*, Reported> reported;
  GoneEntries gone;
  /// Releases not yet summed up, and when the last summary (or the first
  /// warning) was logged.
  std::size_t unreported = 0;
  std::optional<Clock::time_point> lastLine;
};

/// The input queue's storage: the signals in sending order, handed over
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
    marks.clear();
    watch.taken();
    return std::exchange(signals, {});
  }
  /// Valid until the next operation that changes the queue.
  const std::vector<SignalPtr>& getSignals() const { return signals; }
  /// Releases every signal; the storage stays for the next round.
  void clear() {
    marks.clear();
    signals.clear();
    watch.taken();
  }
  bool empty() const { return signals.empty(); }
  std::size_t size() const { return signals.size(); }
  /// The watch of signals that pile up.
  QueueGrowthWatch& growthWatch() { return watch; }

 protected:
  explicit SignalQueue(const char* name) : name(name) {}

  std::vector<SignalPtr> signals;
  /// For a prefix of the signals, a number that the queue's listeners keep
  /// for each (0 past the prefix); forgotten with the signals.
  std::vector<std::uint64_t> marks;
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

  // --- Between the input signal listeners that share the queue --------------
  // A listener applies only the signals for its own model and puts the others
  // back, in front, for the listeners that take after it. Every take has a
  // number, and the queue knows each listener's last take; a signal put back
  // carries as its mark the number of the take that first passed it over. As
  // a signal stays in the queue from then on, every listener whose last take
  // came at or after that number has passed it over: each signal costs the
  // same whatever the queue holds, and the arrays change hands by swapping,
  // so that their storage serves the next step.

  /// What one listener takes at once.
  struct Take {
    /// The signals, in sending order.
    std::vector<InputSignalPtr> signals;
    /// For a prefix of the signals, the take that first passed each over.
    std::vector<std::uint64_t> firstPassed;
    /// The number of this take, and of the taker's previous one (0 before
    /// its first).
    std::uint64_t number = 0;
    std::uint64_t previous = 0;
    /// The last takes of the other listeners of the queue, in order.
    std::vector<std::uint64_t> others;

    /// The take that first passed signal i over: this one when none did.
    std::uint64_t firstPassOf(std::size_t i) const {
      return i < firstPassed.size() && firstPassed[i] != 0 ? firstPassed[i] : number;
    }
    /// Whether the taker passed over, before this take, a signal first
    /// passed over at take `first`.
    bool passedOverBefore(std::uint64_t first) const { return previous >= first; }
    /// How many listeners, the taker included, have passed over a signal
    /// first passed over at take `first`.
    std::size_t passedOverBy(std::uint64_t first) const;
  };

  /// Hands every signal over, in sending order, with what the take needs to
  /// tell who passed them over; `take` gives the queue its emptied arrays.
  void take(std::uint64_t listener, Take& take);
  /// Puts signals passed over back in front of those sent since, in their
  /// order, each with the take that first passed it over; the two arrays
  /// come back empty.
  void putBack(std::vector<InputSignalPtr>& passed, std::vector<std::uint64_t>& firstPassed);

  /// The input signal listeners that share the queue, made and not yet
  /// destroyed; join() gives each a number no other listener of the queue
  /// had, which it takes and leaves by.
  std::uint64_t join();
  void leave(std::uint64_t listener);
  std::size_t listeners() const { return takers.size(); }

  /// Where the listeners report the signals they release.
  detail::ReleaseReport& releases() { return releases_; }

 private:
  InputSignalQueue() : SignalQueue("Input signal queue") {}

  /// Each listener's number and the number of its last take (0 before its
  /// first).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> takers;
  std::uint64_t joined = 0;
  std::uint64_t takes = 0;
  detail::ReleaseReport releases_;
};

/// The output signals of the last step, in the order the output signal
/// listeners made them: after every step each listener replaces its own
/// signals with those of the step, and the Python caller and the
/// remote-control output listener read the queue.
///
/// The queue shares ownership of every signal it holds, a null one
/// included; a signal sent to it directly stays until it is popped or
/// cleared, or until a listener's refresh. Single-thread: no operation
/// locks; readers must not read it during a refresh.
class OutputSignalQueue {
 public:
  static std::shared_ptr<OutputSignalQueue> create() {
    return std::shared_ptr<OutputSignalQueue>(new OutputSignalQueue());
  }
  OutputSignalQueue(const OutputSignalQueue&) = delete;
  OutputSignalQueue& operator=(const OutputSignalQueue&) = delete;

  /// Appends the signal at the back.
  void send(OutputSignalPtr signal);
  /// Hands every signal over, in queue order; the queue is empty after.
  std::vector<OutputSignalPtr> popSignals();
  /// Every signal in queue order, valid until the next operation that
  /// changes the queue. Made when first asked after a change.
  const std::vector<OutputSignalPtr>& getSignals() const;
  /// Releases every signal.
  void clear();
  bool empty() const { return count == 0; }
  std::size_t size() const { return count; }
  /// The watch of signals that pile up.
  detail::QueueGrowthWatch& growthWatch() { return watch; }

  // --- Between the output signal listeners that share the queue -------------
  // A refresh replaces the listener's own signals of its last refresh, and
  // those that no listener sent, with its new ones, at the back: after a step
  // the queue holds every listener's signals of that step, in the order the
  // listeners refreshed. The queue of one listener is cleared and refilled.
  // Each listener's signals are kept apart, so that a refresh costs what the
  // listener's own signals cost, however many other listeners share the queue.

  /// Releases the signals that the listener sent, and those no listener sent.
  void release(std::uint64_t listener);
  /// Puts the signals of the listener's refresh, in their order, in place of
  /// its last ones, at the back; `fresh` comes back empty, with storage for
  /// the next one.
  void refill(std::uint64_t listener, std::vector<OutputSignalPtr>& fresh);

  /// The output signal listeners that share the queue: join() gives each a
  /// number no other listener of the queue had. The signals of one that
  /// leaves become no one's, and go at the next refresh.
  std::uint64_t join() { return ++joined; }
  void leave(std::uint64_t listener);

 private:
  OutputSignalQueue() = default;

  /// The signals one listener sent at its last refresh (owner its number), or
  /// signals no listener sent (owner 0), in queue order.
  struct Block {
    std::uint64_t owner = 0;
    std::vector<OutputSignalPtr> signals;
  };
  using Blocks = std::list<Block>;

  /// Forgets the array getSignals() made.
  void changed();
  /// Releases the blocks no listener owns.
  void dropLoose();

  Blocks blocks;
  std::unordered_map<std::uint64_t, Blocks::iterator> owned;
  std::vector<Blocks::iterator> loose;
  std::size_t count = 0;
  std::uint64_t joined = 0;
  /// What getSignals() gives until the next change: one block's signals, or
  /// `flat` holding every block's.
  mutable const std::vector<OutputSignalPtr>* view = nullptr;
  mutable std::vector<OutputSignalPtr> flat;
  detail::QueueGrowthWatch watch;
};

}  // namespace zelktavrin
