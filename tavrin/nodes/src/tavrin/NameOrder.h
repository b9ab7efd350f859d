#pragma once

// The order in which a system compares its bodies' names when it chooses
// its reference body (the body whose name is smallest): byte by byte, each
// byte a signed 8-bit value, so bytes 0x80 to 0xFF sort before ASCII, and B
// before a. The exporter follows it to know which body a load will choose.

#include <algorithm>
#include <string_view>

namespace tavrin {

inline bool nameBefore(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<signed char>(x) < static_cast<signed char>(y);
  });
}

}  // namespace tavrin
