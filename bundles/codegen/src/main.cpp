// The bundle class generator: reads a bundle's .tavrin sources (with those of
// the bundles it builds on) and writes its native bundle unit.
//
//   tavrin-bundlegen --bundle DIR [--dependency DIR]... --out DIR [--units N]
//                    [--native-on-init Bundle::Class]... [--native-construct Bundle::Class]...
//                    [--foreign-as-empty Bundle[::Class[::native]]]...
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BundleModel.h"
#include "Emit.h"

int main(int argc, char** argv) {
  using namespace tavrin::codegen;
  BundleInput bundle;
  std::vector<BundleInput> dependencies;
  NativeHooks natives;
  std::filesystem::path out;
  int units = 1;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string arg = argv[i];
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + arg);
      std::string value = argv[++i];
      if (arg == "--bundle") bundle.root = value;
      else if (arg == "--dependency") dependencies.push_back({value});
      else if (arg == "--out") out = value;
      else if (arg == "--units") units = std::stoi(value);
      else if (arg == "--native-on-init") natives.onInit.push_back(value);
      else if (arg == "--native-construct") natives.construct.push_back(value);
      else if (arg == "--foreign-as-empty") natives.foreignAsEmpty.push_back(value);
      else throw std::runtime_error("unknown option " + arg);
    }
    if (bundle.root.empty() || out.empty()) throw std::runtime_error("--bundle and --out are required");
    emitBundle(readBundle(bundle, dependencies, natives), out, units);
  } catch (const std::exception& e) {
    std::cerr << "tavrin-bundlegen: " << e.what() << "\n";
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
