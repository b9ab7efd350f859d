#include <zelktavrin/SignalQueues.h>

#include <algorithm>

#include <spdlog/spdlog.h>

#include <tavrin/Physics/Signals/Input.h>

namespace zelktavrin::detail {

void QueueGrowthWatch::warn(std::size_t size, const char* queue) {
  SPDLOG_WARN("{} holds {} signals that no one has taken; is a listener draining it?", queue, size);
  while (nextWarning < size) nextWarning *= 2;
}

void ReleaseReport::released(const std::shared_ptr<tavrin::Physics::Signals::Input>& target, Clock::time_point now) {
  auto found = reported.find(target.get());
  if (found != reported.end() && (!target || (!found->second.expired() && !found->second.owner_before(target) &&
                                              !target.owner_before(found->second)))) {
    ++unreported;
    return tick(now);
  }
  if (found == reported.end())
    gone.beforeAdding(reported, [](const auto& entry) { return entry.first && entry.second.expired(); });
  reported[target.get()] = target;
  SPDLOG_WARN("Input signal for {} was released: its target belongs to no model that an input listener of its queue "
              "was made for",
              target ? target->getName() : "null");
  // The first summary comes a second after the first warning at the earliest.
  if (!lastLine) lastLine = now;
}

void ReleaseReport::summarise(Clock::time_point now) {
  if (unreported == 0) return;
  SPDLOG_WARN("Released {} more input signals whose targets were reported above: they belong to no model that an "
              "input listener of their queue was made for",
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
  watch.rearm();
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

void OutputSignalQueue::release(std::uint64_t listener) {
  // Another listener's signals stay, in their order.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i] == 0 || marks[i] == listener) continue;
    signals[kept] = std::move(signals[i]);
    marks[kept++] = marks[i];
  }
  signals.resize(kept);
  marks.resize(kept);
  watch.rearm();
}

void OutputSignalQueue::refill(std::uint64_t listener, std::vector<OutputSignalPtr>& fresh) {
  if (signals.empty()) {
    std::swap(signals, fresh);
    marks.assign(signals.size(), listener);
  } else {
    marks.resize(signals.size(), 0);
    signals.insert(signals.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    marks.resize(signals.size(), listener);
  }
  fresh.clear();
  watch.grew(signals.size(), name);
}

void OutputSignalQueue::leave(std::uint64_t listener) {
  std::replace(marks.begin(), marks.end(), listener, std::uint64_t{0});
}

}  // namespace zelktavrin
