#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <tavrin/ObjectName.h>
#include <zelk/ElementaryConstraint.h>
#include <zelkPowerLine/PowerLine.h>
#include <zelkSDK/Assembly.h>

#include <zelktavrin/EngineLookup.h>
#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/detail/ClassTests.h>
#include <zelktavrin/detail/GoneEntries.h>

namespace zelktavrin {

/// What the application of one step's signals reads: the live assembly and
/// power line (null when missing or deleted) and the power line's connectors.
struct InputSignalListener::Step {
  zelkSDK::Assembly* assembly = nullptr;
  zelkPowerLine::PowerLine* powerLine = nullptr;
  DriveTrainConnectors connectors;
};

}  // namespace zelktavrin

namespace zelktavrin::detail {

/// What the application of real or Boolean values keeps for one target from
/// one step to the next, nothing of the engine's: the target last seen (a
/// memo whose target is gone is dropped), the source's engine name, and the
/// entry of the listener's snapshot of secondary constraints for that name,
/// with the controller it was found to be.
struct TargetMemo {
  enum class Kind : unsigned char { None, Real, Bool };
  Kind kind = Kind::None;
  ClassMemo target;
  EngineName name;
  /// The snapshot's entry for the source's name, found once per name and scope.
  tavrin::Core::ObjectName secondaryName;
  std::size_t secondaryScope = 0;
  bool secondaryFound = false;
  zelk::ElementaryConstraint* secondary = nullptr;
  /// The last entry cast to a controller class, that class, and what the
  /// cast gave.
  const void* castFrom = nullptr;
  const std::type_info* castTo = nullptr;
  void* cast = nullptr;
  /// Whether an enable signal was told that the engine cannot switch the
  /// target's interaction.
  bool notSwitchableSaid = false;
};

struct TargetMemos {
  /// A robot input's memos by target position, kept for that robot input.
  struct Robot {
    std::weak_ptr<const void> owner;
    std::vector<TargetMemo> targets;
  };
  std::unordered_map<const void*, Robot> robots;
  /// The memos of the targets of directly queued signals, by address; each
  /// memo tells a new target at an old address apart.
  std::unordered_map<const void*, TargetMemo> direct;
  /// The scope of the listener's model that a target belongs to (negative
  /// for none, until the next step, as InputSignalListener::holds() tells
  /// why), by address; the owner tells a new target at an old address apart.
  struct Holding {
    std::weak_ptr<const void> owner;
    int scope = -1;
    /// The step in which a target of no scope was found so.
    std::uint64_t step = 0;
  };
  std::unordered_map<const void*, Holding> holding;
  /// When each map forgets the targets gone.
  GoneEntries robotsGone, directGone, holdingGone;
};

}  // namespace zelktavrin::detail
