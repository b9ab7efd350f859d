#pragma once

// How the output listener gathers a robot output's signal from one refresh's
// signals, as RobotOutput::process does, without copying the signals or
// indexing them from scratch every refresh.
//
// The index it gathers by. Every name it is
// asked for gets a slot (a name asked twice shares the first one's), and the
// step's signals whose source has one of the names are chained per slot in
// list order, so a source takes its matches in list order at the cost of one
// lookup per signal. Empty entries and signals without a source match nothing.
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

  // Indexes `signals`, which must outlive the reads that follow, by `names`
  // (the text is copied when it differs from the last call's).
  void build(const std::vector<std::string_view>& names,
             const std::vector<std::shared_ptr<tavrin::Physics::Signals::OutputSignal>>& signals);

  // The name asked for at position `k` of the last build.
  const std::string& name(std::size_t k) const { return names_[k]; }
  // The first signal (as a position in the list) of the name at position
  // `k`, and the one after `i` of the same name; kNone past the last.
  std::size_t first(std::size_t k) const { return first_[slotAt_[k]]; }
  std::size_t next(std::size_t i) const { return next_[i]; }
  const std::shared_ptr<tavrin::Physics::Signals::OutputSignal>& signal(std::size_t i) const { return (*signals_)[i]; }
  // Whether the name at position `k`, a source that cannot be gathered, is
  // met for the first time since the names were last set: it is said once.
  bool firstUnsupported(std::size_t k);

 private:
  // Whether `names` are the names the table was made for.
  bool sameNames(const std::vector<std::string_view>& names) const;

  std::vector<std::string> names_;
  // For each name, whether it was said to be an unsupported source.
  std::vector<bool> unsupportedSaid_;
  // The slot of each name, by its text (views of names_), and by position.
  std::unordered_map<std::string_view, std::size_t> slots_;
  std::vector<std::size_t> slotAt_;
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

/// What RobotOutput::process(robot, signals) gives, reading the signals where
/// they are and indexing them in `index`, which a caller that gathers every
/// refresh keeps; a joint source of a kind a robot output does not carry is
/// said once for the index, not at every refresh.
std::shared_ptr<tavrin::Robotics::Signals::RobotOutputSignal> gatherRobotSignal(
    const std::shared_ptr<tavrin::Robotics::Signals::RobotOutput>& robot,
    const std::vector<std::shared_ptr<tavrin::Physics::Signals::OutputSignal>>& signals, SourceIndex& index);

}  // namespace zelktavrin
