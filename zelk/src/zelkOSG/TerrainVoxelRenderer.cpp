/*
 * Shows a terrain as a flat, coloured grid that is built once, in the constructor, from the
 * terrain's resolution and element size. The node joins the caller's group at once and stays
 * there; the notifications for entering and leaving a simulation only switch its node mask.
 */
#include <zelkOSG/TerrainVoxelRenderer.h>
#include <zelkOSG/VisualSupport.h>

#include <osg/PolygonOffset>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zelkOSG {
namespace {

constexpr std::size_t MAX_LINES = 1024;

/// The flat surface: a quad, and the grid lines on it every `stride` elements.
osg::ref_ptr<osg::Geometry> makeGrid(std::size_t nx, std::size_t ny, double elementSize) {
  float hx = float(0.5 * double(nx) * elementSize), hy = float(0.5 * double(ny) * elementSize);
  osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array();
  // The corners must stay the first four points: the colour fill and both draw calls below rely on
  // it. A grid of 2 × 2 elements has 4 corners and 6 lines, 16 points in all.
  points->push_back({-hx, -hy, 0});
  points->push_back({hx, -hy, 0});
  points->push_back({hx, hy, 0});
  points->push_back({-hx, hy, 0});
  auto lines = [&](std::size_t n, bool alongY) {
    // Rounds up, so the loop draws at most 1024 lines: 1024 elements give a stride of 1, 1025 give
    // 2 and 2500 give 3.
    std::size_t stride = std::max<std::size_t>(1, (n + MAX_LINES - 1) / MAX_LINES);
    auto line = [&](std::size_t i) {
      // Shifts the index so that the grid is centred on the origin: 4 elements of 0.5 put the
      // lines at -1, -0.5, 0, 0.5 and 1.
      float at = float(double(i) * elementSize) - (alongY ? hx : hy);
      points->push_back(alongY ? osg::Vec3(at, -hy, 0) : osg::Vec3(-hx, at, 0));
      points->push_back(alongY ? osg::Vec3(at, hy, 0) : osg::Vec3(hx, at, 0));
    };
    for (std::size_t i = 0; i < n; i += stride) line(i);
    line(n);  // the far edge, also when the stride skips past it
  };
  lines(nx, true);
  lines(ny, false);
  osg::ref_ptr<osg::Geometry> grid = new osg::Geometry();
  grid->setVertexArray(points.get());
  const osg::Vec4 soil(0.55f, 0.45f, 0.3f, 1), line(0.35f, 0.3f, 0.2f, 1);
  osg::ref_ptr<osg::Vec4Array> colors = new osg::Vec4Array(points->size());
  std::fill(colors->begin(), colors->end(), line);
  std::fill_n(colors->begin(), 4, soil);
  grid->setColorArray(colors.get(), osg::Array::BIND_PER_VERTEX);
  grid->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
  grid->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 4, GLsizei(points->size() - 4)));
  osg::StateSet* state = grid->getOrCreateStateSet();
  // The grid has no normals, so lighting could not shade it properly; without it the vertex
  // colours show as given.
  state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
  state->setAttributeAndModes(new osg::PolygonOffset(1.0f, 1.0f));  // the lines stay on top of the quad
  return grid;
}

}  // namespace

TerrainVoxelRenderer::TerrainVoxelRenderer(zelkTerrain::Terrain* terrain, osg::Group* group)
    : zelkSDK::EventListener(0), mTerrain(terrain) {
  if (!terrain) throw std::invalid_argument("zelkOSG::TerrainVoxelRenderer: terrain is null");
  if (!group) throw std::invalid_argument("zelkOSG::TerrainVoxelRenderer: group is null");
  mNode = new VisualNode(VisualInfo{.kind = VisualKind::Terrain, .name = terrain->getName().str()});
  double size = terrain->getElementSize();
  // Rejects NaN, infinity, zero and negative sizes. The node then stays without a grid but still
  // exists, so the code below and the notifications work unchanged.
  if (std::isfinite(size) && size > 0.0)
    mNode->addChild(makeGrid(terrain->getResolutionX(), terrain->getResolutionY(), size).get());
  else
    SPDLOG_WARN("Terrain \"{}\" is not drawn: its element size {} is not a positive number", terrain->getName(), size);
  if (const zelkCollide::Geometry* geometry = terrain->getGeometry()) detail::follow(*mNode, geometry);
  mNode->setNodeMask(0);  // shown while in a simulation
  group->addChild(mNode.get());
}

void TerrainVoxelRenderer::setRenderHeights(bool enable, const zelk::Range<double>& range) {
  mRenderHeights = enable;
  mHeightsRange = range;
}

// Sets all mask bits, so each traversal may enter the node again. The grid is not rebuilt, and a
// terrain can leave and return any number of times.
void TerrainVoxelRenderer::addNotification() { mNode->setNodeMask(~0u); }

// OSG traversals skip a node whose mask is 0, so it is hidden without leaving the group.
void TerrainVoxelRenderer::removeNotification() { mNode->setNodeMask(0); }

}  // namespace zelkOSG
