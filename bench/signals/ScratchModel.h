#pragma once

// A model of the signal benchmarks' own, loaded from a scratch file and
// mapped as zelktavrin-sim does.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "LoadAndMap.h"

namespace bench {

/// Loads `text` from a scratch file named after `stem` and maps it; the
/// simulation steps by 0.01 s. loadAndMap's status: 0 when clean.
inline int loadScratchModel(const std::string& text, const std::string& stem, zelktavrin::tools::LoadedModel& loaded) {
  const auto file =
      std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + ".tavrin");
  std::ofstream(file) << text;
  zelktavrin::tools::LoadOptions options;
  options.bundles = TAVRIN_BUNDLES_DIR;
  options.file = file.string();
  std::ostringstream diagnostics;
  const int status = zelktavrin::tools::loadAndMap(options, "signals_bench", loaded, diagnostics);
  std::filesystem::remove(file);
  if (status == 0) loaded.simulation->setTimeStep(0.01);
  return status;
}

}  // namespace bench
