#pragma once

// Warnings of what a save leaves out of the scene it writes, each said once
// per save by name (ExportLeftOut.cpp).

#include <zelkSDK/Assembly.h>

#include <string>
#include <vector>

namespace zelktavrin::detail {

/// The terrains of the assembly tree and the shovels that dig into them:
/// a save writes neither.
void warnOfTerrainsLeftOut(const zelkSDK::Assembly& assembly, const std::string& saved);

/// The visuals of the bodies of the model the assembly was mapped from, and
/// `renderData`, the geometries whose render data the save did not write.
void warnOfVisualsLeftOut(zelkSDK::Assembly& assembly, const std::string& saved,
                          const std::vector<std::string>& renderData);

}  // namespace zelktavrin::detail
