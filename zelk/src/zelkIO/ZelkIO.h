#pragma once

#include <zelkSDK/Assembly.h>
#include <zelkSDK/Simulation.h>

#include <functional>
#include <string>

namespace zelkIO {

/// What `readFile` does besides filling the assembly.
enum ReadFlags : unsigned {
  /// Put the file's materials and contact materials into the simulation's manager.
  READ_MATERIALS = 1,
  /// Add the filled assembly to the simulation.
  ADD_TO_SIMULATION = 2,
  /// Disable the file's collision-group pairs in the simulation's space.
  READ_DISABLED_PAIRS = 4,
  /// Give the objects the UUIDs stored in the file (else fresh ones).
  KEEP_UUIDS = 8,
  READ_DEFAULT = READ_MATERIALS | READ_DISABLED_PAIRS | KEEP_UUIDS,  ///< 13
};

/// Reads an engine file (".zelk" binary, ".azelk" text) into `assembly`: its
/// name, frame, bodies, geometries with their shapes and materials,
/// constraints with their rows and controllers, observer frames and
/// sub-assemblies. The simulation may be null. Returns false, logs the
/// reason and leaves the assembly and simulation untouched when the file is
/// missing, unreadable, of another extension or malformed (unparsable, a
/// broken reference, a bad UUID, a mesh that fails validation).
bool readFile(const std::string& path, zelkSDK::Simulation* simulation, zelkSDK::Assembly* assembly,
              unsigned flags = READ_DEFAULT);

/// The whole turns (a multiple of 2π) by which the writer of a scene counts a
/// joint's rotational coordinate above the engine's own.
using JointTurns = std::function<double(const zelk::Constraint&)>;

/// Writes `assembly` (and, with a simulation, its material manager's
/// materials, contact materials and the space's disabled pairs) to `path`,
/// binary or text by extension. Power lines, terrains and tracks are written
/// as plain assemblies of their bodies and constraints; constraints of other
/// kinds than the nine joints are skipped. Each joint's coordinates are
/// written with their whole turns, the rotational ones (with the limits and
/// positions of the controllers on them) counted as `turns` says, else as the
/// engine counts them. False, with a logged reason, when the file cannot be
/// written or the extension is neither.
bool writeFile(const std::string& path, const zelkSDK::Simulation* simulation, const zelkSDK::Assembly* assembly,
               const JointTurns& turns = {});

}  // namespace zelkIO
