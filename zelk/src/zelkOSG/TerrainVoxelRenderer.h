#pragma once

#include <zelk/Math.h>
#include <zelkOSG/Visual.h>
#include <zelkSDK/EventListener.h>
#include <zelkTerrain/Terrain.h>

#include <osg/Group>
#include <osg/ref_ptr>

namespace zelkOSG {

/// Draws a terrain while it is a listener of a simulation. The engine's
/// terrain is flat, so this draws its grid of nx × ny elements once, at the
/// surface of the terrain's geometry (its frame's z = 0), and follows that
/// geometry; a grid finer than 1,024 lines a side is drawn every few elements.
/// The height and soil-particle settings are recorded, with no effect on the
/// flat drawing. The node (kind "terrain") is made under the group at
/// construction and shown only while the renderer is in a simulation.
class TerrainVoxelRenderer : public zelkSDK::EventListener {
public:
  /// Refuses a null terrain or group with std::invalid_argument.
  TerrainVoxelRenderer(zelkTerrain::Terrain* terrain, osg::Group* group);

  /// Colouring by height within `range` (m).
  void setRenderHeights(bool enable, const zelk::Range<double>& range);
  bool getRenderHeights() const { return mRenderHeights; }
  const zelk::Range<double>& getRenderHeightsRange() const { return mHeightsRange; }
  void setRenderSoilParticlesMesh(bool enable) { mRenderSoilParticlesMesh = enable; }
  bool getRenderSoilParticlesMesh() const { return mRenderSoilParticlesMesh; }

  zelkTerrain::Terrain* getTerrain() const { return mTerrain.get(); }
  VisualNode* getNode() const { return mNode.get(); }

  void addNotification() override;
  void removeNotification() override;
  const char* getClassName() const override { return "zelkOSG::TerrainVoxelRenderer"; }

protected:
  ~TerrainVoxelRenderer() override = default;

private:
  zelkTerrain::TerrainRef mTerrain;
  osg::ref_ptr<VisualNode> mNode;
  bool mRenderHeights = false;
  zelk::Range<double> mHeightsRange;
  bool mRenderSoilParticlesMesh = false;
};

using TerrainVoxelRendererRef = zelk::ref_ptr<TerrainVoxelRenderer>;

}  // namespace zelkOSG
