/*
 * Stores the signals on their way into and out of the simulation, and warns when they pile up or
 * are released unapplied. An input listener joins, then for each step calls beginTake, goes
 * through the positions it was given, takes out what it keeps, and calls endTake, which releases
 * what has been passed over often enough. Input signals sit in parallel arrays addressed by
 * position minus `base`, so a signal taken out leaves a marked slot and the others keep their
 * positions. Output signals sit in a list of blocks, one per listener, and a refresh replaces one
 * block and drops those without an owner.
 */
#include <zelktavrin/SignalQueues.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

#include <spdlog/spdlog.h>

#include <tavrin/Object.h>
#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/InputSignal.h>

namespace zelktavrin::detail {

// The first look past the limit only starts the timer. A warning needs a later look at least a
// second on with no take between: the first comes at 65,537 signals, the next at 69,633 if nothing
// is taken. A burst that then stops growing is therefore not looked at again.
void QueueGrowthWatch::look(std::size_t size, const char* queue) {
  nextLook_ = size + kLookEvery;
  const Clock::time_point now = now_();
  if (!since_ || takes_ != takesSeen_) {
    // Taken from since the last look: it is drained, and watched afresh.
    takesSeen_ = takes_;
    since_ = now;
    return;
  }
  if (now - *since_ < std::chrono::seconds(1) || (warned_ && now - *warned_ < std::chrono::seconds(1))) return;
  warned_ = now;
  SPDLOG_WARN("{} holds {} signals that no one has taken; is a listener draining it?", queue, size);
}

// A repeat counts as already reported only if address, reason and owner all match. The owner is
// compared in both directions because a new target may be allocated at the address of a dead one.
// A null target has no owner to compare, so its reason alone decides. A target released for a
// different reason is warned about again.
void ReleaseReport::released(const std::shared_ptr<tavrin::Physics::Signals::Input>& target, Clock::time_point now,
                             const Why& why) {
  auto found = reported.find(target.get());
  if (found != reported.end() && found->second.reason == why.reason &&
      (!target || (!found->second.owner.expired() && !found->second.owner.owner_before(target) &&
                   !target.owner_before(found->second.owner)))) {
    // An entry in `reported` means a warning has already been logged, so `lastLine` is set by now
    // and tick() can dereference it.
    ++unreported;
    return tick(now);
  }
  if (found == reported.end())
    gone.beforeAdding(reported, [](const auto& entry) { return entry.first && entry.second.owner.expired(); });
  // The null target's entry has an empty owner, which counts as expired; the test on `entry.first`
  // above keeps it from being taken for a dead one.
  reported[target.get()] = {target, why.reason};
  const std::string name = target ? target->getName() : "null";
  const std::string assembly = why.assembly.empty() ? std::string() : fmt::format(" \"{}\"", why.assembly);
  switch (why.reason) {
    case Reason::NoModel:
      SPDLOG_WARN("Input signal for {} was released: its target belongs to no model that an input listener of its "
                  "queue was made for",
                  name);
      break;
    case Reason::LoadLeft:
      SPDLOG_WARN("Input signal for {} was released: its load is not in the input listener's assembly{} now: it has "
                  "left, and its signals apply again from the step it joins again",
                  name, assembly);
      break;
    case Reason::LoadNotJoined:
      SPDLOG_WARN("Input signal for {} was released: its load is not in the input listener's assembly{} now: it has "
                  "not joined yet, and its signals apply from the step it joins",
                  name, assembly);
      break;
    case Reason::LoadGone:
      SPDLOG_WARN("Input signal for {} was released: its load is not in the input listener's assembly{} now: it is "
                  "gone, as the engine has deleted it, and its signals apply to nothing",
                  name, assembly);
      break;
  }
  // The first summary comes a second after the first warning at the earliest.
  if (!lastLine) lastLine = now;
}

void ReleaseReport::summarise(Clock::time_point now) {
  if (unreported == 0) return;
  SPDLOG_WARN("Released {} more input signals whose targets were reported above: no input listener of their queue "
              "serves them",
              unreported);
  unreported = 0;
  lastLine = now;
}

}  // namespace zelktavrin::detail

namespace zelktavrin {

// The four arrays must stay the same length, as one index serves them all. `sentAfter` records the
// number of takes so far: a signal sent after take 2 gets 2, so takes 3 and later can see it.
void InputSignalQueue::send(InputSignalPtr signal) {
  changed();
  signals.push_back(std::move(signal));
  sentAfter.push_back(takes);
  gone.push_back(0);
  awayFrom.push_back(Reason::NoModel);
  ++live;
  watch.grew(live, "Input signal queue");
}

std::vector<InputSignalPtr> InputSignalQueue::popSignals() {
  std::vector<InputSignalPtr> popped;
  if (front == 0 && live == signals.size()) {
    // Nothing in it is gone: the array changes hands.
    popped.swap(signals);
  } else {
    popped.reserve(live);
    for (std::size_t i = front; i < signals.size(); ++i)
      if (!gone[i]) popped.push_back(std::move(signals[i]));
  }
  // After a swap the other arrays still have their old lengths, and after a move the slots hold
  // null pointers; clearing brings everything back in step.
  clear();
  return popped;
}

const std::vector<InputSignalPtr>& InputSignalQueue::getSignals() const {
  if (flat) return *flat;
  if (front == 0 && live == signals.size()) return *(flat = &signals);
  view.clear();
  view.reserve(live);
  for (std::size_t i = front; i < signals.size(); ++i)
    if (!gone[i]) view.push_back(signals[i]);
  return *(flat = &view);
}

void InputSignalQueue::clear() {
  changed();
  dropAll();
  live = 0;
  byModel.clear();
  open.clear();
  // Must follow dropAll(), which moves `base`.
  sortedTo = base;
  sortedCount = 0;
  watch.taken();
}

// Numbers start at 1. The 0 put in `lastTakes` stands for "has not taken yet" and keeps the
// minimum at 0, so a newcomer's chance to see the queued signals counts before others release them
// on a first pass.
std::uint64_t InputSignalQueue::join() {
  takers.emplace(++joined, 0);
  lastTakes.insert(0);
  return joined;
}

void InputSignalQueue::leave(std::uint64_t listener) {
  if (auto taker = takers.find(listener); taker != takers.end()) {
    // Erases through an iterator, because erasing by value would also remove the equal entries of
    // other listeners that have not taken yet.
    lastTakes.erase(lastTakes.find(taker->second));
    takers.erase(taker);
  }
  auto models = namedBy.find(listener);
  if (models == namedBy.end()) return;
  for (const tavrin::Core::Object* model : models->second)
    if (auto entry = named.find(model); entry != named.end() && --entry->second.by == 0) named.erase(entry);
  namedBy.erase(models);
}

// `namedBy` holds bare pointers; the shared pointer in `named` keeps them valid until the last
// listener naming the model leaves. Only a model new to the set raises the revision, since signals
// for it may have been filed nowhere until now.
void InputSignalQueue::serves(std::uint64_t listener, std::shared_ptr<const tavrin::Core::Object> model) {
  if (!model) return;
  auto& models = namedBy[listener];
  if (std::find(models.begin(), models.end(), model.get()) != models.end()) return;
  models.push_back(model.get());
  Named& entry = named[model.get()];
  if (entry.by++ == 0) {
    entry.model = std::move(model);
    ++namedRevision;
  }
}

void InputSignalQueue::beginTake(std::uint64_t listener, const std::vector<const tavrin::Core::Object*>* only,
                                 Take& take) {
  watch.taken();
  take.number = ++takes;
  // The signals sent before the taker's last take, and those sent before
  // the last take of each of the others, have been passed over by all whom
  // it concerns.
  std::uint64_t previous = 0;
  auto taker = takers.find(listener);
  if (taker != takers.end()) {
    previous = taker->second;
    // Its own entry is removed first, so that the minimum read next is that of the other
    // listeners.
    lastTakes.erase(lastTakes.find(previous));
  }
  const std::uint64_t others = lastTakes.empty() ? std::numeric_limits<std::uint64_t>::max() : *lastTakes.begin();
  // Suppose A made take 1, B made take 2, and then a signal is sent, marked 2. At A's take 3 the
  // bound is max(1, 2) = 2, so it stays; at B's take 4 it is max(2, 3) = 3, so it goes. With a
  // single listener the bound is the largest integer, and whatever it does not keep goes at once.
  take.releasedBefore = std::max(previous, others);
  if (taker != takers.end()) {
    taker->second = take.number;
    lastTakes.insert(take.number);
  }
  take.held = live != 0;
  take.from = base + front;
  take.to = base + signals.size();
  take.positions.clear();
  take.every = !only;
  if (!only || !live) return;
  sortOut();
  // The lists read, with the gone ones dropped, merged in sending order.
  std::size_t lists = 0;
  // Each list is in ascending order, so merging it into the positions gathered so far keeps
  // sending order. `only` must name a model once, or its positions would be gathered twice.
  const auto read = [&](std::vector<std::uint64_t>& list) {
    const std::size_t before = take.positions.size();
    std::size_t kept = 0;
    for (const std::uint64_t position : list)
      if (at(position)) {
        list[kept++] = position;
        take.positions.push_back(position);
      }
    sortedCount -= list.size() - kept;
    list.resize(kept);
    if (take.positions.size() == before) return;
    if (lists++ > 0)
      std::inplace_merge(take.positions.begin(), take.positions.begin() + static_cast<std::ptrdiff_t>(before),
                         take.positions.end());
  };
  read(open);
  for (const tavrin::Core::Object* model : *only)
    if (auto list = byModel.find(model); list != byModel.end()) read(list->second);
}

void InputSignalQueue::sortOut() {
  // With 100 live signals the lists are rebuilt once they hold more than 1,224 entries, which
  // bounds the memory used by lists that are seldom read.
  if (sortedRevision != namedRevision || sortedCount > 2 * live + 1024) {
    // The models named have changed, or the lists hold mostly gone signals.
    byModel.clear();
    open.clear();
    sortedCount = 0;
    sortedTo = base + front;
    sortedRevision = namedRevision;
  }
  const std::uint64_t end = base + signals.size();
  for (std::uint64_t position = std::max(sortedTo, base + front); position < end; ++position)
    if (at(position)) sortOut(position);
  sortedTo = end;
}

void InputSignalQueue::sortOut(std::uint64_t position) {
  const InputSignalPtr& signal = signals[position - base];
  std::shared_ptr<const tavrin::Core::Object> target = signal ? signal->target() : nullptr;
  // A target without an owner belongs where its source does, which may be
  // set again: it is asked each time.
  bool shared = !target || !target->getOwner();
  const tavrin::Core::Object* model = nullptr;
  // Walks up the chain of owners. One named model on the way files the signal under it; a second
  // one, such as a named model inside another named model, makes it shared and ends the walk.
  for (auto at = std::move(target); at && !shared; at = at->getOwner()) {
    if (!named.count(at.get())) continue;
    if (model) shared = true;
    model = at.get();
  }
  if (shared) open.push_back(position);
  else if (model) byModel[model].push_back(position);
  else return;
  ++sortedCount;
}

// The position must still be present, as at() tells: a second call for it would lower `live`
// twice. The slot itself stays until dropFront() or dropAll() reclaims it.
InputSignalPtr InputSignalQueue::takeOut(std::uint64_t position) {
  const std::size_t i = position - base;
  changed();
  gone[i] = 1;
  --live;
  return std::move(signals[i]);
}

// NoModel is ignored so that a listener that does not serve the target cannot erase the more
// telling reason noted by another.
void InputSignalQueue::passedOver(std::uint64_t position, Reason why) {
  if (why != Reason::NoModel) awayFrom[position - base] = why;
}

// A null signal goes unreported. The report comes before takeOut(), which empties the slot. When
// the noted reason replaces the caller's, no assembly is named, because the caller's may not be
// the one the load is away from.
void InputSignalQueue::release(std::uint64_t position, const detail::ReleaseReport::Why& why) {
  const std::size_t i = position - base;
  // A load away from one listener's assembly is what the warning tells,
  // whichever listener of the queue lets the signal go.
  if (signals[i])
    releases_.released(signals[i]->target(), detail::ReleaseReport::Clock::now(),
                       why.reason == Reason::NoModel && awayFrom[i] != Reason::NoModel
                           ? detail::ReleaseReport::Why{awayFrom[i], {}}
                           : why);
  takeOut(position).reset();
}

void InputSignalQueue::endTake(const Take& take) {
  // The signals sent since the take began are not its own to release.
  const std::size_t to =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max(take.to, base) - base, signals.size()));
  // Taking the larger of `take.to` and `base` keeps the unsigned subtraction from wrapping if the
  // queue was emptied during the take. `sentAfter` never decreases along the queue, so the first
  // signal too recent to release ends the loop.
  for (; front < to; ++front) {
    if (gone[front]) continue;
    if (!(sentAfter[front] < take.releasedBefore)) break;
    release(base + front);
  }
  // Runs even when nothing was released, so that an earlier count still gets its summary line.
  releases_.tick();
  dropFront();
}

void InputSignalQueue::dropAll() {
  base += signals.size();
  signals.clear();
  sentAfter.clear();
  gone.clear();
  awayFrom.clear();
  front = 0;
}

// Erasing the front shifts all that follows, so it waits until the passed slots are over 1,024 and
// more than half: 1,025 of 2,000 are cut, 1,025 of 3,000 are not. Raising `base` by the same
// amount keeps the remaining positions valid.
void InputSignalQueue::dropFront() {
  if (front == signals.size()) {
    dropAll();
  } else if (front > 1024 && 2 * front > signals.size()) {
    const auto cut = static_cast<std::ptrdiff_t>(front);
    signals.erase(signals.begin(), signals.begin() + cut);
    sentAfter.erase(sentAfter.begin(), sentAfter.begin() + cut);
    gone.erase(gone.begin(), gone.begin() + cut);
    awayFrom.erase(awayFrom.begin(), awayFrom.begin() + cut);
    base += front;
    front = 0;
  } else {
    return;
  }
  changed();
}

// Clearing `flat` gives up its shared ownership of the signals but keeps its storage for the next
// read.
void OutputSignalQueue::changed() {
  if (view == &flat) flat.clear();
  view = nullptr;
}

void OutputSignalQueue::dropLoose() {
  for (auto block : loose) {
    count -= block->signals.size();
    blocks.erase(block);
  }
  loose.clear();
}

void OutputSignalQueue::send(OutputSignalPtr signal) {
  changed();
  // Direct sends in a row share one block. The block of a listener that has left also has owner 0,
  // so if it is last they join it and go with it at the next refresh.
  if (blocks.empty() || blocks.back().owner != 0) {
    blocks.emplace_back();
    loose.push_back(std::prev(blocks.end()));
  }
  blocks.back().signals.push_back(std::move(signal));
  ++count;
  watch.grew(count, "Output signal queue");
}

std::vector<OutputSignalPtr> OutputSignalQueue::popSignals() {
  std::vector<OutputSignalPtr> popped;
  Block* only = nullptr;
  std::size_t filled = 0;
  for (auto& block : blocks) {
    if (block.signals.empty()) continue;
    only = &block;
    if (++filled > 1) break;
  }
  if (filled == 1) {
    // One block holds them all: its array changes hands.
    popped.swap(only->signals);
  } else if (filled > 1) {
    popped.reserve(count);
    for (auto& block : blocks)
      popped.insert(popped.end(), std::make_move_iterator(block.signals.begin()),
                    std::make_move_iterator(block.signals.end()));
  }
  changed();
  // Blocks owned by listeners are emptied but stay in the list, because `owned` holds iterators to
  // them.
  for (auto& block : blocks) block.signals.clear();
  dropLoose();
  count = 0;
  watch.taken();
  return popped;
}

const std::vector<OutputSignalPtr>& OutputSignalQueue::getSignals() const {
  if (view) return *view;
  const Block* only = nullptr;
  std::size_t filled = 0;
  for (const auto& block : blocks) {
    if (block.signals.empty()) continue;
    only = &block;
    if (++filled > 1) break;
  }
  // With one filled block its own array is handed out without copying; with none, `flat` is
  // returned empty.
  if (filled == 1) return *(view = &only->signals);
  flat.clear();
  flat.reserve(count);
  for (const auto& block : blocks) flat.insert(flat.end(), block.signals.begin(), block.signals.end());
  return *(view = &flat);
}

void OutputSignalQueue::clear() {
  changed();
  for (auto& block : blocks) block.signals.clear();
  dropLoose();
  count = 0;
  watch.taken();
}

void OutputSignalQueue::release(std::uint64_t listener) {
  changed();
  if (auto found = owned.find(listener); found != owned.end()) {
    count -= found->second->signals.size();
    found->second->signals.clear();
  }
  dropLoose();
  watch.taken();
}

void OutputSignalQueue::refill(std::uint64_t listener, std::vector<OutputSignalPtr>& fresh) {
  changed();
  Blocks::iterator block;
  if (auto found = owned.find(listener); found != owned.end()) {
    block = found->second;
    // Splicing moves the block to the back without invalidating the iterator in `owned`.
    blocks.splice(blocks.end(), blocks, block);
  } else {
    block = blocks.insert(blocks.end(), Block{listener, {}});
    owned.emplace(listener, block);
  }
  // The old signals are subtracted before they are cleared and the new ones added after the swap:
  // of 10 signals, 4 replaced by 6 makes 12, and dropLoose() then subtracts any without an owner.
  // Clearing before swapping is what hands `fresh` back empty with the old storage.
  count -= block->signals.size();
  block->signals.clear();
  block->signals.swap(fresh);
  count += block->signals.size();
  dropLoose();
  watch.taken();
}

// The array getSignals() gave stays valid: no signal moves, and a block erased here is empty,
// which is never the one handed out.
void OutputSignalQueue::leave(std::uint64_t listener) {
  auto found = owned.find(listener);
  if (found == owned.end()) return;
  const Blocks::iterator block = found->second;
  owned.erase(found);
  if (block->signals.empty()) {
    blocks.erase(block);
    return;
  }
  // Its signals stay where they are, no one's, until the next refresh.
  block->owner = 0;
  loose.push_back(block);
}

}  // namespace zelktavrin
