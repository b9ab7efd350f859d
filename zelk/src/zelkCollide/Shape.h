#pragma once

#include <zelk/Math.h>
#include <zelk/Referenced.h>
#include <zelk/StandIn.h>
#include <zelk/Vector.h>
#include <zelkCollide/RenderData.h>
#include <zelkStream/Serializable.h>

#include <cstdint>
#include <string>

namespace zelkCollide {

class Geometry;

/// A collision shape, held by a geometry at a local transform. The type code
/// tells shapes apart without a cast; 0 is a group whose children are shapes.
class Shape : public zelk::Referenced, public zelkStream::Serializable {
public:
  enum Type { GROUP = 0, BOX = 1, CAPSULE = 2, CYLINDER = 3, CONVEX = 4, SPHERE = 6, TRIMESH = 7 };

  int getType() const { return mType; }
  /// "Box", "Cylinder", "Sphere", "Capsule", "Convex", "Trimesh" or "Group".
  virtual const char* getTypeName() const = 0;
  /// A new shape of the same kind and size, with a fresh UUID, not in any geometry.
  virtual zelk::ref_ptr<Shape> clone() const = 0;

  /// The transform from this shape to its geometry's frame.
  const zelk::AffineMatrix4x4& getLocalTransform() const { return mLocalTransform; }
  void setLocalTransform(const zelk::AffineMatrix4x4& m) {
    mLocalTransform = m;
    changed();
  }

  RenderData* getRenderData() const { return mRenderData.get(); }
  void setRenderData(RenderData* data) { mRenderData = data; }

  /// The geometry that holds the shape (directly or through a group); null
  /// when free or after that geometry died.
  Geometry* getGeometry() const { return mGeometry.get(); }
  void setGeometry(Geometry* geometry);

#if ZELK_STANDIN_EXTRAS
  /// Grows whenever the shape's size, form, local transform or (for a
  /// group) children change, so that what is computed from the shape can
  /// tell when it must be computed again.
  std::uint64_t getRevision() const { return mRevision; }
#endif

protected:
  explicit Shape(int type) : mType(type) {}
  /// Copies size, transform and render data; the UUID is fresh and no geometry holds it.
  Shape(const Shape& o);
  ~Shape() override;
  /// Called by every setter of what the shape's volume depends on.
  void changed() { ++mRevision; }

private:
  int mType;
  zelk::AffineMatrix4x4 mLocalTransform;
  zelk::ref_ptr<RenderData> mRenderData;
  zelk::observer_ptr<Geometry> mGeometry;
  std::uint64_t mRevision = 0;
};

using ShapeRef = zelk::ref_ptr<Shape>;

/// Child shapes in order; a child's local transform places it in the group.
class Group : public Shape {
public:
  Group() : Shape(GROUP) {}
  const char* getTypeName() const override { return "Group"; }
  ShapeRef clone() const override;

  void addChild(Shape* shape, const zelk::AffineMatrix4x4& m = {});
  /// Removes a direct child; true when it was one.
  bool removeChild(Shape* shape);
  const zelk::Vector<ShapeRef>& getChildren() const { return mChildren; }

protected:
  ~Group() override = default;

private:
  zelk::Vector<ShapeRef> mChildren;
};

class Box : public Shape {
public:
  explicit Box(const zelk::Vec3& halfExtents) : Shape(BOX), mHalfExtents(halfExtents) {}
  Box(double hx, double hy, double hz) : Box(zelk::Vec3(hx, hy, hz)) {}
  const char* getTypeName() const override { return "Box"; }
  ShapeRef clone() const override { return new Box(*this); }
  const zelk::Vec3& getHalfExtents() const { return mHalfExtents; }
  void setHalfExtents(const zelk::Vec3& h) {
    mHalfExtents = h;
    changed();
  }

protected:
  ~Box() override = default;

private:
  zelk::Vec3 mHalfExtents;
};

/// Axis along the shape's Y.
class Cylinder : public Shape {
public:
  Cylinder(double radius, double height) : Shape(CYLINDER), mRadius(radius), mHeight(height) {}
  const char* getTypeName() const override { return "Cylinder"; }
  ShapeRef clone() const override { return new Cylinder(*this); }
  double getRadius() const { return mRadius; }
  double getHeight() const { return mHeight; }

protected:
  ~Cylinder() override = default;

private:
  double mRadius, mHeight;
};

/// Axis along the shape's Y; the height excludes the end caps.
class Capsule : public Shape {
public:
  Capsule(double radius, double height) : Shape(CAPSULE), mRadius(radius), mHeight(height) {}
  const char* getTypeName() const override { return "Capsule"; }
  ShapeRef clone() const override { return new Capsule(*this); }
  double getRadius() const { return mRadius; }
  double getHeight() const { return mHeight; }

protected:
  ~Capsule() override = default;

private:
  double mRadius, mHeight;
};

class Sphere : public Shape {
public:
  explicit Sphere(double radius) : Shape(SPHERE), mRadius(radius) {}
  const char* getTypeName() const override { return "Sphere"; }
  ShapeRef clone() const override { return new Sphere(*this); }
  double getRadius() const { return mRadius; }

protected:
  ~Sphere() override = default;

private:
  double mRadius;
};

/// Triangle mesh: vertices and three indices per triangle, counter-clockwise
/// seen from outside. Built by zelkUtil::TrimeshReaderWriter, which checks
/// the indices.
class Trimesh : public Shape {
public:
  Trimesh(zelk::VectorPOD<zelk::Vec3> vertices, zelk::VectorPOD<std::uint32_t> indices, std::uint32_t options = 0)
      : Shape(TRIMESH), mVertices(std::move(vertices)), mIndices(std::move(indices)), mOptions(options) {}
  const char* getTypeName() const override { return "Trimesh"; }
  ShapeRef clone() const override { return new Trimesh(*this); }

  const zelk::VectorPOD<zelk::Vec3>& getVertices() const { return mVertices; }
  const zelk::VectorPOD<std::uint32_t>& getIndices() const { return mIndices; }
  std::size_t getNumTriangles() const { return mIndices.size() / 3; }
  std::uint32_t getOptions() const { return mOptions; }
  /// Moves vertex i; the mesh deformer uses this. False for a bad index.
  bool setVertex(std::size_t i, const zelk::Vec3& p);

protected:
  ~Trimesh() override = default;

private:
  zelk::VectorPOD<zelk::Vec3> mVertices;
  zelk::VectorPOD<std::uint32_t> mIndices;
  std::uint32_t mOptions;
};

/// Convex hull: the hull's vertices and its triangles.
class Convex : public Shape {
public:
  Convex(zelk::VectorPOD<zelk::Vec3> vertices, zelk::VectorPOD<std::uint32_t> indices)
      : Shape(CONVEX), mVertices(std::move(vertices)), mIndices(std::move(indices)) {}
  const char* getTypeName() const override { return "Convex"; }
  ShapeRef clone() const override { return new Convex(*this); }
  const zelk::VectorPOD<zelk::Vec3>& getVertices() const { return mVertices; }
  const zelk::VectorPOD<std::uint32_t>& getIndices() const { return mIndices; }
  /// Enclosed volume (0 for a flat hull).
  double getVolume() const;

protected:
  ~Convex() override = default;

private:
  zelk::VectorPOD<zelk::Vec3> mVertices;
  zelk::VectorPOD<std::uint32_t> mIndices;
};

}  // namespace zelkCollide
