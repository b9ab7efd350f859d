#pragma once

#include <zelkPowerLine/PowerLine.h>
#include <zelkSDK/Assembly.h>

#include <zelktavrin/InputSignalListener.h>

namespace zelktavrin {

/// What the application of one step's signals reads: the live assembly and
/// power line (null when missing or deleted) and the power line's connectors.
struct InputSignalListener::Step {
  zelkSDK::Assembly* assembly = nullptr;
  zelkPowerLine::PowerLine* powerLine = nullptr;
  DriveTrainConnectors connectors;
};

}  // namespace zelktavrin
