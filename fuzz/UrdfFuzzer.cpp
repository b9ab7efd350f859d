// A URDF document through the URDF import of a model that uses it, the
// mapping and one step.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelktavrin::fuzz;
  if (size <= kMaxInputBytes) importMapAndStep(text(data, size), ".urdf");
  return 0;
}
