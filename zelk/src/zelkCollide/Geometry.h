#pragma once

#include <zelk/Frame.h>
#include <zelk/Material.h>
#include <zelk/Object.h>
#include <zelkCollide/Shape.h>

#include <cstdint>

namespace zelk {
class RigidBody;
}

namespace zelkCollide {

/// Collision-group membership of a geometry: ids and names, each in the
/// order first added.
class CollisionGroupSet {
public:
  bool add(std::uint32_t id) { return mIds.insert(id); }
  bool add(const zelk::Name& name) { return mNames.insert(name); }
  bool remove(std::uint32_t id) { return mIds.erase(id); }
  bool remove(const zelk::Name& name) { return mNames.erase(name); }
  bool contains(std::uint32_t id) const { return mIds.contains(id); }
  bool contains(const zelk::Name& name) const { return mNames.contains(name); }
  const zelk::SetVector<std::uint32_t>& getIds() const { return mIds; }
  const zelk::SetVector<zelk::Name>& getNames() const { return mNames; }

private:
  zelk::SetVector<std::uint32_t> mIds;
  zelk::SetVector<zelk::Name> mNames;
};

struct CollisionGroupManager {
  static bool hasGroup(const CollisionGroupSet& set, std::uint32_t id) { return set.contains(id); }
  static bool hasGroup(const CollisionGroupSet& set, const zelk::Name& name) { return set.contains(name); }
};

/// A set of shapes that collides as one, with a material and group
/// memberships. Its frame is placed relative to its body's frame once a body
/// holds it, else in the world.
class Geometry : public zelk::Object, public zelkStream::Serializable {
public:
  explicit Geometry(const zelk::Name& name = {});
  explicit Geometry(Shape* shape);
  Geometry(Shape* shape, const zelk::AffineMatrix4x4& shapeTransform);

  /// Adds a top-level shape placed at `m` in the geometry's frame. A null
  /// shape, or one already held by a geometry, is refused (false).
  bool add(Shape* shape, const zelk::AffineMatrix4x4& m = {});
  /// Removes a shape, top-level or a child of a group shape; false when not found.
  bool remove(Shape* shape);
  /// The first top-level shape, or null.
  Shape* getShape() const { return mShapes.empty() ? nullptr : mShapes.front().get(); }
  const zelk::Vector<ShapeRef>& getShapes() const { return mShapes; }

  zelk::Frame* getFrame() const { return mFrame.get(); }
  const zelk::AffineMatrix4x4& getLocalTransform() const { return mFrame->getLocalMatrix(); }
  void setLocalTransform(const zelk::AffineMatrix4x4& m) { mFrame->setLocalMatrix(m); }
  zelk::AffineMatrix4x4 getTransform() const { return mFrame->getMatrix(); }

  void setEnableCollisions(bool enable) { mEnableCollisions = enable; }
  bool getEnableCollisions() const { return mEnableCollisions; }
  void setEnableMassProperties(bool enable) {
    mEnableMassProperties = enable;
    ++mRevision;
  }
  bool getEnableMassProperties() const { return mEnableMassProperties; }
  /// A sensor reports contacts without responding to them.
  void setSensor(bool sensor, bool onlyGeometryContacts = false) {
    mSensor = sensor;
    mSensorOnlyGeometryContacts = onlyGeometryContacts;
  }
  bool isSensor() const { return mSensor; }
  bool getSensorOnlyGeometryContacts() const { return mSensorOnlyGeometryContacts; }

  /// Null restores the default material.
  void setMaterial(zelk::Material* material) {
    mMaterial = material;
    ++mRevision;
  }
  /// The material set, else the engine's default material; never null.
  zelk::Material* getMaterial() const;
  bool hasDefaultMaterial() const { return !mMaterial; }

  /// Joins a collision group. `propagate` is recorded for callers that ask.
  void addGroup(const zelk::Name& name, bool propagate = false) { mGroups.add(name); mPropagateGroups = propagate; }
  void addGroup(std::uint32_t id) { mGroups.add(id); }
  void removeGroup(const zelk::Name& name) { mGroups.remove(name); }
  const CollisionGroupSet& getGroupsSet() const { return mGroups; }
  bool getPropagateGroups() const { return mPropagateGroups; }

  zelk::RigidBody* getRigidBody() const { return mBody.get(); }
  /// Called by RigidBody::add/remove; parents the frame to the body's frame.
  void setRigidBody(zelk::RigidBody* body);

#if ZELK_STANDIN_EXTRAS
  /// Grows whenever the geometry's top-level shapes, its material or whether
  /// it counts in the mass properties change (its placement is its frame's,
  /// the shapes' and the material's own are theirs).
  std::uint64_t getRevision() const { return mRevision; }
#endif

protected:
  ~Geometry() override;

private:
  zelk::ref_ptr<zelk::Frame> mFrame;
  zelk::Vector<ShapeRef> mShapes;
  zelk::ref_ptr<zelk::Material> mMaterial;
  CollisionGroupSet mGroups;
  zelk::observer_ptr<zelk::RigidBody> mBody;
  bool mEnableCollisions = true;
  bool mEnableMassProperties = true;
  bool mSensor = false;
  bool mSensorOnlyGeometryContacts = false;
  bool mPropagateGroups = false;
  std::uint64_t mRevision = 0;
};

using GeometryRef = zelk::ref_ptr<Geometry>;

/// What the space holds of disabled group pairs at one moment.
class DisabledCollisionsState {
public:
  using IdPair = std::pair<std::uint32_t, std::uint32_t>;
  using NamePair = std::pair<zelk::Name, zelk::Name>;
  DisabledCollisionsState(zelk::Vector<IdPair> ids, zelk::Vector<NamePair> names)
      : mIds(std::move(ids)), mNames(std::move(names)) {}
  const zelk::Vector<IdPair>& getDisabledIds() const { return mIds; }
  const zelk::Vector<NamePair>& getDisabledNames() const { return mNames; }

private:
  zelk::Vector<IdPair> mIds;
  zelk::Vector<NamePair> mNames;
};

/// The collision space. There is no collision detection in this engine; the
/// space keeps the pairs of groups that must not collide, unordered, in the
/// order first disabled.
class Space : public zelk::Referenced {
public:
  void setEnablePair(const zelk::Name& a, const zelk::Name& b, bool enable);
  void setEnablePair(std::uint32_t a, std::uint32_t b, bool enable);
  bool getEnablePair(const zelk::Name& a, const zelk::Name& b) const;
  bool getEnablePair(std::uint32_t a, std::uint32_t b) const;
  DisabledCollisionsState findDisabledCollisionsState() const;

protected:
  ~Space() override = default;

private:
  template <typename T>
  static std::pair<T, T> key(const T& a, const T& b) { return b < a ? std::pair{b, a} : std::pair{a, b}; }

  zelk::Vector<std::pair<zelk::Name, zelk::Name>> mNamePairs;
  zelk::Vector<std::pair<std::uint32_t, std::uint32_t>> mIdPairs;
};

}  // namespace zelkCollide
