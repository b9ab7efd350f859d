#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include <tavrin/ObjectName.h>
#include <zelkPowerLine/PowerLine.h>
#include <zelkSDK/Assembly.h>

#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/detail/ClassTests.h>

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

/// What the application of real or Boolean values found for one target: the
/// target's class among those of the value's kind, and for the source the
/// target had then its class among those that target class reads and the
/// engine objects found for it (by the source's name, as it was then; a
/// power-line unit while the power line had that many units, which it only
/// ever gains), with the class of the controller found.
struct TargetMemo {
  enum class Kind : unsigned char { None, Real, Bool };
  Kind kind = Kind::None;
  ClassMemo target;
  /// The target class whose source classes `source` answers for.
  int sourceClasses = -1;
  ClassMemo source;
  tavrin::Core::ObjectName sourceName;
  std::size_t units = 0;
  /// The last engine object cast to the controller class the target class
  /// drives, and what the cast gave.
  const void* castFrom = nullptr;
  void* cast = nullptr;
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
};

}  // namespace zelktavrin::detail
