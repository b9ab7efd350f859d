#include <zelktavrin/SignalQueues.h>

#include <algorithm>
#include <iterator>
#include <string>

#include <spdlog/spdlog.h>

#include <tavrin/Physics/Signals/Input.h>

namespace zelktavrin::detail {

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

void ReleaseReport::released(const std::shared_ptr<tavrin::Physics::Signals::Input>& target, Clock::time_point now,
                             const Why& why) {
  auto found = reported.find(target.get());
  if (found != reported.end() && found->second.reason == why.reason &&
      (!target || (!found->second.owner.expired() && !found->second.owner.owner_before(target) &&
                   !target.owner_before(found->second.owner)))) {
    ++unreported;
    return tick(now);
  }
  if (found == reported.end())
    gone.beforeAdding(reported, [](const auto& entry) { return entry.first && entry.second.owner.expired(); });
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

std::size_t InputSignalQueue::Take::passedOverBy(std::uint64_t first) const {
  return 1 + static_cast<std::size_t>(others.end() - std::lower_bound(others.begin(), others.end(), first));
}

void InputSignalQueue::take(std::uint64_t listener, Take& take) {
  take.signals.clear();
  take.firstPassed.clear();
  std::swap(take.signals, signals);
  std::swap(take.firstPassed, marks);
  watch.taken();
  take.number = ++takes;
  take.previous = 0;
  take.others.clear();
  for (auto& [number, last] : takers) {
    if (number != listener) {
      take.others.push_back(last);
      continue;
    }
    take.previous = last;
    last = take.number;
  }
  std::sort(take.others.begin(), take.others.end());
}

void InputSignalQueue::putBack(std::vector<InputSignalPtr>& passed, std::vector<std::uint64_t>& firstPassed) {
  if (passed.empty()) return;
  if (signals.empty()) {
    // Nothing was sent since the take: the arrays change hands whole.
    marks.clear();
    std::swap(signals, passed);
    std::swap(marks, firstPassed);
  } else {
    marks.resize(signals.size());
    signals.insert(signals.begin(), std::make_move_iterator(passed.begin()), std::make_move_iterator(passed.end()));
    marks.insert(marks.begin(), firstPassed.begin(), firstPassed.end());
  }
  passed.clear();
  firstPassed.clear();
}

std::uint64_t InputSignalQueue::join() {
  takers.emplace_back(++joined, 0);
  return joined;
}

void InputSignalQueue::leave(std::uint64_t listener) {
  std::erase_if(takers, [&](const auto& taker) { return taker.first == listener; });
}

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
    blocks.splice(blocks.end(), blocks, block);
  } else {
    block = blocks.insert(blocks.end(), Block{listener, {}});
    owned.emplace(listener, block);
  }
  count -= block->signals.size();
  block->signals.clear();
  block->signals.swap(fresh);
  count += block->signals.size();
  dropLoose();
  watch.taken();
}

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
