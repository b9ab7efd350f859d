#pragma once

// Warnings of what a save leaves out of the scene it writes, each said once
// per save (ExportLeftOut.cpp).

#include <zelkSDK/Assembly.h>

#include <string>
#include <vector>

namespace zelktavrin::detail {

/// A save keeps the engine scene, and the signals of a model are model
/// objects: none of them is written. A load of the save has the inputs and
/// outputs that its bodies and joints declare by their classes, under new
/// names and without reference ids, and nothing else: no robot input or
/// output, no signal that a system of the model holds itself. Said once per
/// save, with how many, when the assembly (or one it gathers) was mapped from
/// a model that is still loaded, or is a sub-assembly of such a load; a
/// scene built by hand has no model to lose.
void warnOfSignalsLeftOut(zelkSDK::Assembly& assembly, const std::string& saved);

/// The engine joints of a kind no model writes (none of the mates' engine
/// classes, plain or slack), by name.
void warnOfJointsLeftOut(const std::vector<std::string>& names, const std::string& saved);

/// The motors that drive units of the power line (velocity constraints), by
/// name: they go with the line, which no save writes.
void warnOfLineMotorsLeftOut(const std::vector<std::string>& names, const std::string& saved);

/// The frictions written without their orientation, as the save holds no
/// body or geometry that orients them (a sub-assembly saved alone, or one
/// of two loads in one simulation): each names its contact model and what
/// orients it.
void warnOfOrientationsLeftOut(const std::vector<std::string>& frictions, const std::string& saved);

/// The terrains of the assembly tree and the shovels that dig into them:
/// a save writes neither.
void warnOfTerrainsLeftOut(const zelkSDK::Assembly& assembly, const std::string& saved);

/// The visuals of the bodies of the models the assembly was mapped from (as
/// for its signals), and `renderData`, the geometries whose render data the
/// save did not write.
void warnOfVisualsLeftOut(zelkSDK::Assembly& assembly, const std::string& saved,
                          const std::vector<std::string>& renderData);

}  // namespace zelktavrin::detail
