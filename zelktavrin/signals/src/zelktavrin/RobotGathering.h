#pragma once

// How the output listener gathers its robot outputs' signals from one
// refresh's signals, as RobotOutput::process does, without copying the
// signals or indexing them from scratch for every robot output.
//
// The index it gathers by is one for all the robot outputs of a listener:
// every name that one of them asks for gets a slot (a name asked twice, by
// one robot output or by two, shares the first one's), and the step's
// signals whose source has one of the names are chained per slot in list
// order, so a source takes its matches in list order at the cost of one
// lookup per signal, once for all the robot outputs. A refresh costs the
// signals plus the names asked for, not their product. Empty entries and
// signals without a source match nothing.
//
// A caller that gathers every step keeps one index and hands it back each
// time: the table of names is made again only when the names asked for
// change, and a signal whose source bears the very name that the source of
// the signal at the same place of the last list bore takes that one's slot
// without a lookup.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tavrin/ObjectName.h>

namespace tavrin::Physics::Signals {
class OutputSignal;
}
namespace tavrin::Robotics::Signals {
class RobotOutput;
class RobotOutputSignal;
}

namespace zelktavrin {

class SourceIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  /// How many robot outputs are gathered from the next `build` on, each
  /// known by its number, from 0.
  void setRobots(std::size_t robots);
  std::size_t robots() const { return robots_.size(); }
  /// Sets the names that robot output `robot` gathers by (the text is copied
  /// when it differs from the names it had). Every robot output sets its
  /// names before each `build`: the names of a robot output change with its
  /// sources.
  void setNames(std::size_t robot, const std::vector<std::string_view>& names);
  /// Indexes `signals` by the names set, for every robot output at once; the
  /// list must outlive the reads that follow.
  void build(const std::vector<std::shared_ptr<tavrin::Physics::Signals::OutputSignal>>& signals);
  /// Chains the signal at position `i` of the list too: one appended since
  /// `build` (a robot output signal just gathered), so that the robot
  /// outputs gathered after it see it, as they would in a list built anew.
  void add(std::size_t i);

  /// The name at position `k` of a robot output's names.
  const std::string& name(std::size_t robot, std::size_t k) const { return robots_[robot].names[k]; }
  /// The first signal (as a position in the list) of the name at position
  /// `k` of a robot output's names, and the one after `i` of the same name;
  /// kNone past the last.
  std::size_t first(std::size_t robot, std::size_t k) const {
    const auto& slots = robots_[robot].slotAt;
    return k < slots.size() ? first_[slots[k]] : kNone;
  }
  std::size_t next(std::size_t i) const { return next_[i]; }
  const std::shared_ptr<tavrin::Physics::Signals::OutputSignal>& signal(std::size_t i) const { return (*signals_)[i]; }
  /// Whether the name at position `k` of a robot output's names, a source
  /// that cannot be gathered, is met for the first time since that robot
  /// output's names were last changed: it is said once.
  bool firstUnsupported(std::size_t robot, std::size_t k);

 private:
  /// Makes the table of slots anew for every robot output's names.
  void makeSlots();
  /// Chains signal `i` of the list to its slot.
  void chain(std::size_t i);

  /// What is kept for one robot output: its names, the slot of each, and
  /// whether each was said to be an unsupported source.
  struct Robot {
    std::vector<std::string> names;
    std::vector<std::size_t> slotAt;
    std::vector<bool> unsupportedSaid;
  };
  std::vector<Robot> robots_;
  /// Whether the names set differ from those the table was made for.
  bool namesChanged_ = true;
  /// The slot of each name, by its text (views of the robot outputs' names).
  std::unordered_map<std::string_view, std::size_t> slots_;
  // The first and last signal of each slot's chain, and each signal's next.
  std::vector<std::size_t> first_, last_, next_;
  const std::vector<std::shared_ptr<tavrin::Physics::Signals::OutputSignal>>* signals_ = nullptr;
  // The name of the source of the signal at each place of the last list,
  // and its slot (which follows from the text alone).
  struct Seen {
    bool known = false;
    tavrin::Core::ObjectName name;
    std::size_t slot = kNone;
  };
  std::vector<Seen> seen_;
};

/// The names a robot output gathers its readings by: those of its joint
/// sources, its object sources and each sensor's outputs, in that order,
/// empty entries skipped. The views are of names of objects the robot output
/// holds, and stay valid while those objects keep their names.
void appendSourceNames(const tavrin::Robotics::Signals::RobotOutput& robot, std::vector<std::string_view>& out);

/// What RobotOutput::process(robot, signals) gives for the robot output
/// numbered `number` in `index`, which was built over the signals with the names that
/// appendSourceNames gives for it; a joint source of a kind a robot output
/// does not carry is said once for the index, not at every refresh.
std::shared_ptr<tavrin::Robotics::Signals::RobotOutputSignal> gatherRobotSignal(
    const std::shared_ptr<tavrin::Robotics::Signals::RobotOutput>& robot, std::size_t number, SourceIndex& index);

/// The same for a robot output gathered alone: `index` is built over
/// `signals` for it as robot output 0, and a caller that gathers every
/// refresh keeps it.
std::shared_ptr<tavrin::Robotics::Signals::RobotOutputSignal> gatherRobotSignal(
    const std::shared_ptr<tavrin::Robotics::Signals::RobotOutput>& robot,
    const std::vector<std::shared_ptr<tavrin::Physics::Signals::OutputSignal>>& signals, SourceIndex& index);

}  // namespace zelktavrin
