/*
 * Gives a terrain its box geometry and keeps its materials and shovels. The box is fixed in the
 * constructor from the grid size and depth. Library materials go to the controller as its default,
 * while engine materials sit in a separate list searched by slot number.
 */
#include <zelkTerrain/Terrain.h>

#include <algorithm>

namespace zelkTerrain {

Terrain::Terrain(std::size_t resolutionX, std::size_t resolutionY, double elementSize, double maxDepth)
    : mResolutionX(resolutionX), mResolutionY(resolutionY), mElementSize(elementSize), mMaxDepth(maxDepth) {
  double hx = 0.5 * double(resolutionX) * elementSize;
  double hy = 0.5 * double(resolutionY) * elementSize;
  // The floor keeps the box from being flat: a depth of 0 still gives a half height of 0.001.
  double hz = std::max(0.5 * maxDepth, 1e-3);
  // Moved down by its half height, the box has its top at z = 0: a maxDepth of 2 spans z from -2
  // to 0.
  mGeometry = new zelkCollide::Geometry(new zelkCollide::Box(hx, hy, hz),
                                        zelk::AffineMatrix4x4::translate(0.0, 0.0, -hz));
  mGeometry->setName("TerrainGeometry");
}

const std::vector<std::string>& Terrain::getAvailableLibraryMaterials() {
  static const std::vector<std::string> names{"dirt_1", "gravel_1", "iron_pellets", "sand_1", "wet_sand_1"};
  return names;
}

bool Terrain::loadLibraryMaterial(const std::string& name) {
  const auto& names = getAvailableLibraryMaterials();
  if (std::find(names.begin(), names.end(), name) == names.end()) return false;
  mLibraryMaterial = name;
  mController.setDefaultTerrainMaterial(new TerrainMaterial(name));
  return true;
}

void Terrain::setMaterial(zelk::Material* material, int type) {
  // A slot already in the list is overwritten, so each type appears at most once and getMaterial
  // can stop at the first match.
  for (auto& [t, m] : mMaterials)
    if (t == type) {
      m = material;
      return;
    }
  mMaterials.emplace_back(type, material);
}

zelk::Material* Terrain::getMaterial(int type) const {
  for (const auto& [t, m] : mMaterials)
    if (t == type) return m.get();
  return nullptr;
}

bool Terrain::add(Shovel* shovel) {
  if (!shovel) return false;
  zelk::ref_ptr<Shovel> ref(shovel);
  if (std::find(mShovels.begin(), mShovels.end(), ref) != mShovels.end()) return false;
  mShovels.push_back(ref);
  return true;
}

}  // namespace zelkTerrain
