#include <zelktavrin/JointTurns.h>

#include <atomic>
#include <cmath>
#include <cstddef>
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

double turnsOf(const zelk::Constraint& joint) {
  TurnsRecords& all = turnsRecords();
  if (!all.any.load(std::memory_order_acquire)) return 0;
  std::lock_guard lock(all.mutex);
  auto found = all.entries.find(&joint);
  return found != all.entries.end() && found->second.joint.get() == &joint ? found->second.turns : 0;
}

}  // namespace zelktavrin
