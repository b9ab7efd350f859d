#pragma once

// Between the engine objects and the messages of the file schema. Internal to
// the engine library: it includes the generated schema header.

#include "zelk_file.pb.h"

#include <zelkIO/ZelkIO.h>

#include <zelkSDK/Assembly.h>
#include <zelkSDK/Simulation.h>

#include <string>

namespace zelkIO::detail {

constexpr unsigned FORMAT_VERSION = 1;

/// The message of an assembly and, with a simulation, its materials,
/// contact materials and disabled pairs; its joints' rotational coordinates
/// counted as `turns` says (writeFile).
file::File toMessage(const zelkSDK::Simulation* simulation, const zelkSDK::Assembly& assembly,
                     const JointTurns& turns = {});

/// Builds the objects of a message into `assembly` (and the simulation, by
/// `flags`). On failure `error` says why and nothing was changed.
bool fromMessage(const file::File& message, unsigned flags, zelkSDK::Simulation* simulation,
                 zelkSDK::Assembly* assembly, std::string& error);

}  // namespace zelkIO::detail
