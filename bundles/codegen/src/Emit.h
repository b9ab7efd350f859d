#pragma once

#include <filesystem>

#include "BundleModel.h"

namespace tavrin::codegen {

// Writes the bundle unit of `bundle` below `outDir`: one header per class
// (include/tavrin/<Bundle>/.../<Class>.h), the bundle header
// include/tavrin/<Bundle>/Bundle.h, `units` class units
// (<Bundle>_classes_<k>.cpp), the wrappers (<Bundle>_wrappers.cpp) and the
// register function (<Bundle>_register.cpp), and the interface fragment of
// the Python module (<Bundle>.i). A file is rewritten only when
// its content changes, so an unchanged source recompiles nothing.
void emitBundle(const BundleDesc& bundle, const std::filesystem::path& outDir, int units);

}  // namespace tavrin::codegen
