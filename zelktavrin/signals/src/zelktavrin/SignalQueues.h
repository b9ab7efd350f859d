#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <zelktavrin/detail/GoneEntries.h>

namespace tavrin::Core {
class Object;
}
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
    /// Its target's load is gone for good: the engine has deleted every
    /// copy of it (or its model has gone).
    LoadGone,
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

}  // namespace detail

/// Input signals waiting to be applied to the engine, in sending order. The
/// Python caller and the remote-control bridge send; the input signal
/// listeners take them once per step, before collision detection.
///
/// A queue never drops, reorders or blocks; it shares ownership of every
/// signal it holds, a null one included. Single-thread: no operation locks,
/// so every party must use it on the thread that steps the simulation.
class InputSignalQueue {
 public:
  static std::shared_ptr<InputSignalQueue> create() { return std::shared_ptr<InputSignalQueue>(new InputSignalQueue()); }
  InputSignalQueue(const InputSignalQueue&) = delete;
  InputSignalQueue& operator=(const InputSignalQueue&) = delete;

  /// Appends the signal at the back.
  void send(InputSignalPtr signal);
  /// Hands every signal over, in sending order; the queue is empty after.
  std::vector<InputSignalPtr> popSignals();
  /// Every signal in sending order, valid until the next operation that
  /// changes the queue.
  const std::vector<InputSignalPtr>& getSignals() const;
  /// Releases every signal.
  void clear();
  bool empty() const { return live == 0; }
  std::size_t size() const { return live; }
  /// The watch of signals that pile up.
  detail::QueueGrowthWatch& growthWatch() { return watch; }

  // --- Between the input signal listeners that share the queue --------------
  // A listener takes the signals for its own model and leaves the others for
  // the listeners that take after it. Every take has a number, and the queue
  // knows each listener's last take: a signal sent before a listener's last
  // take was passed over by it, unless it kept it. A signal is released at the
  // take after which every listener of the queue has passed it over, or at the
  // second take of one that passed it over.
  //
  // A listener that serves only models it names (the load of its own
  // assembly) looks only at the signals whose targets belong to them, and at
  // those no model tells apart (a null one, one without a target, one whose
  // target has no owner, or belongs to two models named by listeners): the
  // queue keeps the signals by the model named by a listener that their
  // targets belong to, sorted out once per signal. So each such take costs
  // what its own signals cost, however many other listeners share the queue.
  // Any other listener looks at every signal, as one alone on its queue does.

  /// One listener's take.
  struct Take {
    /// The number of this take.
    std::uint64_t number = 0;
    /// Signals sent before the take of this number are released if not kept.
    std::uint64_t releasedBefore = 0;
    /// Whether the queue held a signal.
    bool held = false;
    /// The signals to look at, by position, in sending order: every one from
    /// `from` to `to` (those gone passed over), or those of `positions`.
    bool every = true;
    std::uint64_t from = 0, to = 0;
    std::vector<std::uint64_t> positions;
  };

  /// The input signal listeners that share the queue, made and not yet
  /// destroyed; join() gives each a number no other listener of the queue
  /// had, which it takes and leaves by.
  std::uint64_t join();
  void leave(std::uint64_t listener);
  std::size_t listeners() const { return takers.size(); }

  /// Names `model` as one whose signals the listener may serve, as long as
  /// it is of the queue, and keeps it alive that long.
  void serves(std::uint64_t listener, std::shared_ptr<const tavrin::Core::Object> model);
  /// Starts a take. With `only`, the listener looks at the signals of those
  /// models (each named by serves()) and the signals no model tells apart;
  /// without, at every signal.
  void beginTake(std::uint64_t listener, const std::vector<const tavrin::Core::Object*>* only, Take& take);
  /// The signal at the position; null when it is gone (kept or released).
  InputSignalPtr* at(std::uint64_t position) {
    const std::uint64_t i = position - base;
    return i < signals.size() && !gone[i] ? &signals[i] : nullptr;
  }
  /// Whether the take releases the signal at the position, when not kept.
  bool releasedBy(const Take& take, std::uint64_t position) const {
    return sentAfter[position - base] < take.releasedBefore;
  }
  /// Takes the signal at the position out of the queue: kept, or dropped.
  InputSignalPtr takeOut(std::uint64_t position);
  /// Notes why a listener passed over the signal at the position, when its
  /// load is away from the listener's assembly, for the warning of its
  /// release by any listener.
  void passedOver(std::uint64_t position, detail::ReleaseReport::Reason why);
  /// Releases the signal at the position, reporting its target and why.
  void release(std::uint64_t position, const detail::ReleaseReport::Why& why = {});
  /// Ends the take: releases, in sending order, what it releases and the
  /// listener has not kept.
  void endTake(const Take& take);

  /// Where the listeners report the signals they release.
  detail::ReleaseReport& releases() { return releases_; }

 private:
  using Reason = detail::ReleaseReport::Reason;
  InputSignalQueue() = default;

  /// Makes the signals gone from the front go, and the storage with them.
  void dropFront();
  /// Makes every signal go, moving `base` past them.
  void dropAll();
  /// Sorts out the signals not yet sorted, or all anew when the models named
  /// have changed.
  void sortOut();
  /// Files the signal at the position: under the model named by a listener
  /// that its target belongs to, among those no model tells apart, or
  /// nowhere when its target belongs to no model named.
  void sortOut(std::uint64_t position);
  void changed() { flat = nullptr; }

  /// From `front` on, the signals in sending order, with the number of takes
  /// before each was sent and whether it is gone; `base` is the position of
  /// the first. A signal keeps its position while it is queued.
  std::vector<InputSignalPtr> signals;
  std::vector<std::uint64_t> sentAfter;
  std::vector<char> gone;
  /// Why a listener passed over each signal, when its load is away from
  /// that listener's assembly (NoModel otherwise).
  std::vector<detail::ReleaseReport::Reason> awayFrom;
  std::size_t front = 0;
  std::uint64_t base = 0;
  std::size_t live = 0;
  /// What getSignals() gives: `signals` while nothing in it is gone, `view`
  /// otherwise; null until asked after a change.
  mutable const std::vector<InputSignalPtr>* flat = nullptr;
  mutable std::vector<InputSignalPtr> view;

  /// Each listener's last take (0 before its first), and all of them, sorted.
  std::unordered_map<std::uint64_t, std::uint64_t> takers;
  std::multiset<std::uint64_t> lastTakes;
  std::uint64_t joined = 0;
  std::uint64_t takes = 0;

  /// The models the listeners named, with how many name each; a change to
  /// the set sorts the signals out anew.
  struct Named {
    std::shared_ptr<const tavrin::Core::Object> model;
    std::size_t by = 0;
  };
  std::unordered_map<const tavrin::Core::Object*, Named> named;
  std::unordered_map<std::uint64_t, std::vector<const tavrin::Core::Object*>> namedBy;
  std::uint64_t namedRevision = 0, sortedRevision = 0;
  /// The positions of the signals sorted out, by model, and of those no
  /// model tells apart; the positions before `sortedTo` are sorted out.
  /// Gone ones are dropped as they are read, and all of them when they are
  /// many.
  std::unordered_map<const tavrin::Core::Object*, std::vector<std::uint64_t>> byModel;
  std::vector<std::uint64_t> open;
  std::uint64_t sortedTo = 0;
  std::size_t sortedCount = 0;

  detail::QueueGrowthWatch watch;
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
