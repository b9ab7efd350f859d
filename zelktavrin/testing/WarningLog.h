#pragma once

#include <spdlog/spdlog.h>

#include "LogCapture.h"

namespace zelktavrin::test {

// The log lines from warnings up, which a load's own trace and debug lines
// would push out of the capture.
class WarningLog : public tavrin::testing::LogCapture {
 public:
  WarningLog() { spdlog::default_logger()->set_level(spdlog::level::warn); }
};

}  // namespace zelktavrin::test
