#pragma once

#include <zelk/Material.h>
#include <zelk/RigidBody.h>
#include <zelkCollide/Geometry.h>

#include <string>
#include <vector>

namespace zelkTerrain {

/// A tool that digs: a body with a top edge, a cutting edge and a cutting
/// direction, in the body's frame.
class Shovel : public zelk::Referenced {
public:
  Shovel(zelk::RigidBody* body, const zelk::Line& topEdge, const zelk::Line& cuttingEdge,
         const zelk::Vec3& cuttingDirection, Shovel* other = nullptr)
      : mBody(body), mTopEdge(topEdge), mCuttingEdge(cuttingEdge), mCuttingDirection(cuttingDirection),
        mOther(other) {}

  zelk::RigidBody* getRigidBody() const { return mBody.get(); }
  const zelk::Line& getTopEdge() const { return mTopEdge; }
  const zelk::Line& getCuttingEdge() const { return mCuttingEdge; }
  const zelk::Vec3& getCuttingDirection() const { return mCuttingDirection; }
  Shovel* getOther() const { return mOther.get(); }

protected:
  ~Shovel() override = default;

private:
  zelk::RigidBodyRef mBody;
  zelk::Line mTopEdge, mCuttingEdge;
  zelk::Vec3 mCuttingDirection;
  zelk::ref_ptr<Shovel> mOther;
};

using ShovelRef = zelk::ref_ptr<Shovel>;

/// Soil properties of a terrain material.
class TerrainMaterial : public zelk::Referenced {
public:
  class BulkProperties {
  public:
    void setDensity(double d) { mDensity = d; }
    double getDensity() const { return mDensity; }

  private:
    double mDensity = 1300.0;  // kg/m^3
  };

  explicit TerrainMaterial(std::string name = "default") : mName(std::move(name)) {}
  const std::string& getName() const { return mName; }
  BulkProperties* getBulkProperties() { return &mBulk; }
  const BulkProperties* getBulkProperties() const { return &mBulk; }

protected:
  ~TerrainMaterial() override = default;

private:
  std::string mName;
  BulkProperties mBulk;
};

class TerrainMaterialController {
public:
  TerrainMaterialController() : mDefault(new TerrainMaterial()) {}
  TerrainMaterial* getDefaultTerrainMaterial() const { return mDefault.get(); }
  void setDefaultTerrainMaterial(TerrainMaterial* m) { if (m) mDefault = m; }

private:
  zelk::ref_ptr<TerrainMaterial> mDefault;
};

/// A grid terrain of nx × ny elements of `elementSize` (m) that can be dug
/// to `maxDepth` (m). Its own geometry is a box covering the grid.
class Terrain : public zelk::Object, public zelkStream::Serializable {
public:
  Terrain(std::size_t resolutionX, std::size_t resolutionY, double elementSize, double maxDepth);

  std::size_t getResolutionX() const { return mResolutionX; }
  std::size_t getResolutionY() const { return mResolutionY; }
  double getElementSize() const { return mElementSize; }
  double getMaximumDepth() const { return mMaxDepth; }

  /// Names of the built-in library materials.
  static const std::vector<std::string>& getAvailableLibraryMaterials();
  /// Makes a library material the default terrain material; false (and no
  /// change) for a name that is not in the library.
  bool loadLibraryMaterial(const std::string& name);
  /// The library material loaded last, or empty.
  const std::string& getLoadedLibraryMaterial() const { return mLibraryMaterial; }

  /// The engine material of one of the terrain's material slots (0 is the
  /// terrain's surface).
  void setMaterial(zelk::Material* material, int type = 0);
  zelk::Material* getMaterial(int type = 0) const;
  TerrainMaterialController* getTerrainMaterialController() { return &mController; }

  zelkCollide::Geometry* getGeometry() const { return mGeometry.get(); }

  bool add(Shovel* shovel);
  const zelk::Vector<ShovelRef>& getShovels() const { return mShovels; }

protected:
  ~Terrain() override = default;

private:
  std::size_t mResolutionX, mResolutionY;
  double mElementSize, mMaxDepth;
  std::string mLibraryMaterial;
  zelk::Vector<std::pair<int, zelk::MaterialRef>> mMaterials;
  TerrainMaterialController mController;
  zelkCollide::GeometryRef mGeometry;
  zelk::Vector<ShovelRef> mShovels;
};

using TerrainRef = zelk::ref_ptr<Terrain>;

}  // namespace zelkTerrain
