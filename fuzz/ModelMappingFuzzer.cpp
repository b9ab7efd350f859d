// A model document through the load, the mapping and one step of the
// simulation.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelktavrin::fuzz;
  if (size > kMaxInputBytes) return 0;
  loadMapAndStep(writeScratch("Model.tavrin", text(data, size)));
  return 0;
}
