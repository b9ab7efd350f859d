/*
 * Turns engine shapes into OpenSceneGraph drawables. addShape is the way in: it places the shape,
 * then uses the first source that applies, which is its render data, its children if it is a group
 * (by calling itself), or its type. Triangle meshes from each of these go through makeMesh, which
 * checks indices and vertices before it makes a drawable; boxes and round shapes go through
 * addPrimitive. A part that fails a check is logged and left out while its siblings are still
 * drawn. Texture paths travel back up the calls so that the caller can record the first shape's.
 */
#include <zelkOSG/VisualSupport.h>

#include <osg/LineWidth>
#include <osg/ShapeDrawable>
#include <osg/TexGen>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <osgUtil/SmoothingVisitor>

#include <spdlog/spdlog.h>

#include <cmath>

namespace zelkOSG::detail {
namespace {

bool finite(const zelk::Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

/// A size that can be drawn: finite and not negative.
bool drawable(double size) { return std::isfinite(size) && size >= 0.0; }

// Narrows to float for vertices; transforms go through the Matrixd overload in the header and stay
// in double.
osg::Vec3 toOsg(const zelk::Vec3& v) { return {float(v[0]), float(v[1]), float(v[2])}; }

void setColor(osg::Geometry& geometry, const osg::Vec4& color) {
  // One colour bound to the whole geometry. A second call replaces the first, which is how a
  // diffuse colour takes over from the white that makeMesh sets.
  osg::ref_ptr<osg::Vec4Array> colors = new osg::Vec4Array(1, &color);
  geometry.setColorArray(colors.get(), osg::Array::BIND_OVERALL);
}

/// Colour and texture of a render material. Returns the texture path when
/// its image was read and applied.
std::optional<std::string> applyMaterial(osg::Geometry& geometry, const zelkCollide::RenderMaterial& material) {
  if (material.hasDiffuseColor()) {
    const zelk::Vec4f& c = material.getDiffuseColor();
    setColor(geometry, osg::Vec4(c[0], c[1], c[2], c[3]));
  }
  const std::string& path = material.getTexturePath();
  if (path.empty()) return std::nullopt;
  osg::ref_ptr<osg::Image> image = osgDB::readRefImageFile(path);
  if (!image) {
    SPDLOG_WARN("Cannot read the texture image {}; the visual stays untextured", path);
    return std::nullopt;
  }
  osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image.get());
  // Object-linear coordinates are positions in the object, not values from 0 to 1, so the image
  // has to repeat: with the default planes s is x, and x = 2.5 samples the image at 0.5.
  texture->setWrap(osg::Texture::WRAP_S, osg::Texture::REPEAT);
  texture->setWrap(osg::Texture::WRAP_T, osg::Texture::REPEAT);
  osg::ref_ptr<osg::TexGen> texGen = new osg::TexGen();
  texGen->setMode(osg::TexGen::OBJECT_LINEAR);
  osg::StateSet* state = geometry.getOrCreateStateSet();
  state->setTextureAttributeAndModes(0, texture.get());
  state->setTextureAttributeAndModes(0, texGen.get());
  return path;
}

std::optional<std::string> addRenderData(osg::Group& parent, const zelkCollide::RenderData& data,
                                         const std::string& owner) {
  osg::ref_ptr<osg::Geometry> mesh = makeMesh(data.vertices, data.indices, owner);
  if (!mesh) return std::nullopt;
  parent.addChild(mesh.get());
  const zelkCollide::RenderMaterial* material = data.getRenderMaterial();
  // An empty result means that no texture was applied, not that nothing was drawn: the mesh is
  // already in place and may have its diffuse colour.
  return material ? applyMaterial(*mesh, *material) : std::nullopt;
}

void addPrimitive(osg::Group& parent, osg::Shape* shape, float detailRatio) {
  osg::ref_ptr<osg::TessellationHints> hints = new osg::TessellationHints();
  // A ratio that is zero, negative, infinite or NaN falls back to 1, the plain tessellation,
  // rather than losing the shape.
  hints->setDetailRatio(std::isfinite(detailRatio) && detailRatio > 0.0f ? detailRatio : 1.0f);
  parent.addChild(new osg::ShapeDrawable(shape, hints.get()));
}

void warnNotDrawn(const zelkCollide::Shape& shape, const std::string& owner, const char* why) {
  SPDLOG_WARN("A {} shape of geometry \"{}\" is not drawn: {}", shape.getTypeName(), owner, why);
}

/// A cylinder or capsule: the engine's stand along Y, OpenSceneGraph's along Z.
template <typename EngineShape, typename OsgShape>
void addAlongY(osg::Group& parent, const zelkCollide::Shape& shape, float detailRatio, const std::string& owner) {
  // The cast is unchecked: the caller must have matched the shape's type to EngineShape.
  const auto& s = static_cast<const EngineShape&>(shape);
  if (!drawable(s.getRadius()) || !drawable(s.getHeight())) return warnNotDrawn(shape, owner, "bad size");
  osg::ref_ptr<OsgShape> drawn = new OsgShape(osg::Vec3(), float(s.getRadius()), float(s.getHeight()));
  // The turn is about the centre, which lies at the origin, so a cylinder of height 2 that spanned
  // z = -1 to 1 then spans y = -1 to 1.
  osg::Quat zToY;
  zToY.makeRotate(osg::Vec3(0, 0, 1), osg::Vec3(0, 1, 0));
  drawn->setRotation(zToY);
  addPrimitive(parent, drawn.get(), detailRatio);
}

/// Draws a shape without render data from its type.
void addByType(osg::Group& parent, const zelkCollide::Shape& shape, float detailRatio, const std::string& owner) {
  using zelkCollide::Shape;
  switch (shape.getType()) {
    case Shape::BOX: {
      zelk::Vec3 h = static_cast<const zelkCollide::Box&>(shape).getHalfExtents();
      if (!drawable(h[0]) || !drawable(h[1]) || !drawable(h[2])) return warnNotDrawn(shape, owner, "bad size");
      // osg::Box takes full side lengths where the engine keeps halves: a half extent of 0.5
      // becomes a side of 1.
      addPrimitive(parent, new osg::Box(osg::Vec3(), float(2 * h[0]), float(2 * h[1]), float(2 * h[2])), detailRatio);
      return;
    }
    case Shape::SPHERE: {
      double r = static_cast<const zelkCollide::Sphere&>(shape).getRadius();
      if (!drawable(r)) return warnNotDrawn(shape, owner, "bad radius");
      addPrimitive(parent, new osg::Sphere(osg::Vec3(), float(r)), detailRatio);
      return;
    }
    case Shape::CYLINDER:
      return addAlongY<zelkCollide::Cylinder, osg::Cylinder>(parent, shape, detailRatio, owner);
    case Shape::CAPSULE:
      return addAlongY<zelkCollide::Capsule, osg::Capsule>(parent, shape, detailRatio, owner);
    case Shape::CONVEX: {
      const auto& c = static_cast<const zelkCollide::Convex&>(shape);
      // makeMesh logs its own refusals, so a null result is passed over here without a second
      // warning.
      if (auto mesh = makeMesh(c.getVertices(), c.getIndices(), owner)) parent.addChild(mesh.get());
      return;
    }
    case Shape::TRIMESH: {
      const auto& t = static_cast<const zelkCollide::Trimesh&>(shape);
      if (auto mesh = makeMesh(t.getVertices(), t.getIndices(), owner)) parent.addChild(mesh.get());
      return;
    }
    default:
      warnNotDrawn(shape, owner, "no drawing for its type");
  }
}

}  // namespace

// Tests all sixteen elements, so a NaN anywhere in the matrix is enough to refuse it.
bool isFinite(const zelk::AffineMatrix4x4& m) {
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(m.ptr()[i])) return false;
  return true;
}

std::optional<std::string> addShape(osg::Group& parent, const zelkCollide::Shape& shape, float detailRatio,
                                    const std::string& owner) {
  const zelk::AffineMatrix4x4& local = shape.getLocalTransform();
  // For a group this drops the children too, since they are placed relative to this transform.
  if (!isFinite(local)) {
    warnNotDrawn(shape, owner, "its transform is not finite");
    return std::nullopt;
  }
  // Takes a reference on `parent`, so the caller must already hold it in a ref pointer; with a
  // count of zero, the release at the end of this call would delete it.
  osg::ref_ptr<osg::Group> at = &parent;
  // A shape at the identity goes straight under `parent`, which saves a transform node.
  if (!(local == zelk::AffineMatrix4x4())) {
    at = new osg::MatrixTransform(toOsg(local));
    parent.addChild(at.get());
  }
  // Render data wins over the type for good: if its mesh is refused, the shape is left undrawn
  // rather than drawn from its type.
  if (const zelkCollide::RenderData* data = shape.getRenderData()) return addRenderData(*at, *data, owner);
  if (const auto* group = dynamic_cast<const zelkCollide::Group*>(&shape)) {
    std::optional<std::string> first;
    bool isFirst = true;
    for (const auto& child : group->getChildren()) {
      // Drawn under `at`, so the transforms of nested groups multiply along the way down.
      auto texture = addShape(*at, *child, detailRatio, owner);
      // Keeps the first child's answer even when it is empty: a plain child followed by a textured
      // one reports no texture.
      if (isFirst) first = std::move(texture);
      isFirst = false;
    }
    return first;
  }
  addByType(*at, shape, detailRatio, owner);
  return std::nullopt;
}

osg::ref_ptr<osg::Geometry> makeMesh(const zelk::VectorPOD<zelk::Vec3>& vertices,
                                     const zelk::VectorPOD<std::uint32_t>& indices, const std::string& owner) {
  if (indices.size() % 3 != 0) {
    SPDLOG_WARN("A mesh of geometry \"{}\" is not drawn: {} indices are not whole triangles", owner, indices.size());
    return nullptr;
  }
  // Drawing reads vertices by index with no check of its own, so each index is tested here: 4
  // vertices allow 0 to 3.
  for (std::uint32_t i : indices)
    if (i >= vertices.size()) {
      SPDLOG_WARN("A mesh of geometry \"{}\" is not drawn: index {} is not below its {} vertices", owner, i,
                  vertices.size());
      return nullptr;
    }
  // An empty list passes both checks above, so a mesh with no triangles ends here without a
  // warning.
  if (indices.empty()) return nullptr;
  osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array();
  points->reserve(vertices.size());
  // Copies each vertex in order, including those no triangle uses. That keeps the indices valid
  // and the count equal to the source's, which VisualUpdater compares before it moves the points.
  for (const auto& v : vertices) {
    if (!finite(v)) {
      SPDLOG_WARN("A mesh of geometry \"{}\" is not drawn: a vertex is not finite", owner);
      return nullptr;
    }
    points->push_back(toOsg(v));
  }
  osg::ref_ptr<osg::Geometry> mesh = new osg::Geometry();
  mesh->setUseVertexBufferObjects(true);
  mesh->setVertexArray(points.get());
  mesh->addPrimitiveSet(new osg::DrawElementsUInt(GL_TRIANGLES, indices.begin(), indices.end()));
  setColor(*mesh, osg::Vec4(1, 1, 1, 1));
  // Needs the points and triangles in place, as the normals are worked out from the triangles that
  // meet at each vertex.
  osgUtil::SmoothingVisitor::smooth(*mesh);
  return mesh;
}

osg::ref_ptr<osg::Geometry> makeAxes(float size, float lineWidth) {
  osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array();
  osg::ref_ptr<osg::Vec4Array> colors = new osg::Vec4Array();
  const osg::Vec4 rgb[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  // Each axis adds its origin and its tip, both in the axis colour: size 2 gives (0,0,0) to
  // (2,0,0) in red first. Three axes make the 6 vertices drawn below.
  for (int axis = 0; axis < 3; ++axis) {
    osg::Vec3 tip;
    tip[axis] = size;
    points->push_back(osg::Vec3());
    points->push_back(tip);
    colors->push_back(rgb[axis]);
    colors->push_back(rgb[axis]);
  }
  osg::ref_ptr<osg::Geometry> axes = new osg::Geometry();
  axes->setVertexArray(points.get());
  axes->setColorArray(colors.get(), osg::Array::BIND_PER_VERTEX);
  axes->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 6));
  osg::StateSet* state = axes->getOrCreateStateSet();
  // The lines have no normals, so lighting would spoil their colours.
  state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
  // NaN fails the comparison too, so it gives a width of 1 just as zero or a negative width does.
  state->setAttributeAndModes(new osg::LineWidth(lineWidth > 0.0f ? lineWidth : 1.0f));
  return axes;
}

}  // namespace zelkOSG::detail
