#pragma once

// Wall-clock milliseconds since a point, for the counters a benchmark reports
// of parts it times itself.
#include <chrono>

namespace bench {

inline double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
