#pragma once

#include <stdexcept>
#include <string>

namespace tavrin::testing {

// Runs `call` and gives the text of the std::runtime_error it threw, or the
// empty text when it threw nothing.
template <typename F>
std::string thrownBy(F call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace tavrin::testing
