// The terrain material native: the mapping keeps the engine's default
// terrain material for exactly the name "default".
#include <tavrin/Terrain/TerrainMaterial.h>

namespace tavrin::Terrain {

// The name as given, byte for byte: no trimming, and case counts.
bool TerrainMaterial::is_default_terrain_material() const { return unique_name() == "default"; }

}  // namespace tavrin::Terrain
