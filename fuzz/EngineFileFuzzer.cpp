// An engine file through the engine-file import of a model that uses it.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelktavrin::fuzz;
  if (size > kMaxInputBytes) return 0;
  const auto file = writeScratch("Input.azelk", text(data, size));
  loadMapAndStep(writeScratch("Imports.tavrin", "import \"" + file.string() +
                                                    "\" as Imported\nScene is Physics3D.System:\n"
                                                    "    imported is Imported\n"));
  return 0;
}
