/*
 * Turns fuzz inputs into files on disk and drives them through a load, the mapping and one
 * simulation step. An input that is not itself a model is written beside a small model that
 * imports it by path, and that model then takes the same route as a direct one. Diagnostics go to
 * a local stream that is read only to judge how the load ended.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <spdlog/spdlog.h>
#include <unistd.h>

#include "LoadAndMap.h"

namespace zelktavrin::fuzz {

namespace fs = std::filesystem;

namespace {

struct Scratch {
  // The process id in the name keeps fuzz processes running side by side out of each other's
  // files.
  Scratch() : path(fs::temp_directory_path() / ("zelktavrin-fuzz-" + std::to_string(::getpid()))) {
    fs::create_directories(path);
    // Diagnostics and refusals are logged by the thousand; only a finding
    // matters.
    spdlog::set_level(spdlog::level::off);
  }
  ~Scratch() {
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

}  // namespace

const fs::path& scratch() {
  // Built on the first call, which also turns logging off; std::abort skips static destructors, so
  // the folder then stays behind.
  static Scratch folder;
  return folder.path;
}

fs::path writeScratch(const std::string& name, std::string_view bytes) {
  fs::path file = scratch() / name;
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // a caller loads the path.
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

void loadMapAndStep(const fs::path& model) {
  tools::LoadOptions options;
  options.bundles = ZT_FUZZ_BUNDLES_DIR;
  options.file = model.string();
  tools::LoadedModel loaded;
  std::ostringstream diagnostics;
  const int status = tools::loadAndMap(options, "fuzz", loaded, diagnostics);
  // Loads never fail silently: every load ends with a model or with a
  // diagnostic.
  if (status == 2 || (status == 0 && !loaded.root) || (status == 1 && diagnostics.str().empty())) {
    std::fprintf(stderr, "fuzz: a load ended with status %d, %s model and %s diagnostic\n", status,
                 loaded.root ? "a" : "no", diagnostics.str().empty() ? "no" : "a");
    std::abort();
  }
  loaded.simulation->stepForward();
}

void importMapAndStep(std::string_view bytes, const std::string& extension) {
  const fs::path file = writeScratch("Input" + extension, bytes);
  loadMapAndStep(writeScratch("Imports.tavrin", "import \"" + file.string() +
                                                    "\" as Imported\nScene is Physics3D.System:\n"
                                                    "    imported is Imported\n"));
}

}  // namespace zelktavrin::fuzz
