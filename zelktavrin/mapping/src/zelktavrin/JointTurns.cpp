#include <zelktavrin/JointTurns.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>
#include <numbers>
#include <unordered_map>

#include <zelk/Referenced.h>

namespace zelktavrin {

namespace {

struct TurnsEntry {
  zelk::observer_ptr<const zelk::Constraint> joint;
  double turns = 0;
};

struct TurnsRecords {
  std::mutex mutex;
  std::unordered_map<const zelk::Constraint*, TurnsEntry> entries;
  /// How many entries the last sweep for gone joints left: the next sweeps
  /// when the entries have doubled since, so recording stays cheap.
  std::size_t swept = 0;
  std::atomic<bool> any{false};
};

TurnsRecords& turnsRecords() {
  static TurnsRecords* all = new TurnsRecords();  // outlives every static that maps or reads
  return *all;
}

}  // namespace

double turnsBetween(double angle, double coordinate) {
  constexpr double kTurn = 2 * std::numbers::pi;
  if (!std::isfinite(angle) || !std::isfinite(coordinate)) return 0;
  return std::round((angle - coordinate) / kTurn) * kTurn;
}

double turnsInsideRanges(double coordinate, const tavrin::Physics3D::Snap::RangesStart& ranges, double slack,
                         double preferred) {
  constexpr double kTurn = 2 * std::numbers::pi;
  if (!std::isfinite(coordinate)) return 0;
  if (ranges.leavesNoValue()) {
    const auto start = ranges.value();
    return start ? turnsBetween(*start, coordinate) : 0;
  }
  const double low = ranges.low() - slack, high = ranges.high() + slack;
  // The turns (counted in turns) whose angles lie inside, from `first` to
  // `last`; the count of the fold's own side, 0, wins a tie on nearness.
  const double first = std::ceil((low - coordinate) / kTurn), last = std::floor((high - coordinate) / kTurn);
  if (first <= last) {
    const double nearest = std::clamp(std::round((preferred - coordinate) / kTurn), first, last);
    const double unturned = std::clamp(0.0, first, last);
    const bool nearer =
        std::abs(coordinate + nearest * kTurn - preferred) < std::abs(coordinate + unturned * kTurn - preferred);
    return (nearer ? nearest : unturned) * kTurn;
  }
  // The overlap lies between two turns of the coordinate (both limits are
  // finite here): the nearer of the turn below it and the one above.
  const double below = last, above = first;
  const double under = low - (coordinate + below * kTurn), over = coordinate + above * kTurn - high;
  return (over < under ? above : below) * kTurn;
}

void recordJointTurns(const zelk::Constraint& joint, double turns) {
  TurnsRecords& all = turnsRecords();
  std::lock_guard lock(all.mutex);
  if (all.entries.size() >= 2 * all.swept + 16) {
    std::erase_if(all.entries, [](const auto& entry) { return entry.second.joint.get() == nullptr; });
    all.swept = all.entries.size();
  }
  if (turns == 0) all.entries.erase(&joint);
  else all.entries[&joint] = TurnsEntry{&joint, turns};
  all.any.store(!all.entries.empty(), std::memory_order_release);
}

bool anyJointTurns() { return turnsRecords().any.load(std::memory_order_acquire); }

double readingOf(const zelk::Constraint& joint, bool rotational) {
  if (const auto* one = dynamic_cast<const zelk::Constraint1DOF*>(&joint))
    return one->getAngle() + (rotational ? turnsOf(joint) : 0.0);
  if (const auto* two = dynamic_cast<const zelk::Constraint2DOF*>(&joint))
    return rotational ? two->getAngle(zelk::Constraint2DOF::SECOND) + turnsOf(joint)
                      : two->getAngle(zelk::Constraint2DOF::FIRST);
  return std::numeric_limits<double>::quiet_NaN();
}

double turnsOf(const zelk::Constraint& joint) {
  TurnsRecords& all = turnsRecords();
  if (!all.any.load(std::memory_order_acquire)) return 0;
  std::lock_guard lock(all.mutex);
  auto found = all.entries.find(&joint);
  return found != all.entries.end() && found->second.joint.get() == &joint ? found->second.turns : 0;
}

}  // namespace zelktavrin
