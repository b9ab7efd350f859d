#pragma once

#include <zelk/Material.h>
#include <zelk/RigidBody.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/LinkedSegment.h>

#include <cstdint>
#include <functional>


namespace zelkVehicle {

/// One link of a track: a body, its length along the belt and the half
/// extents (height/2, width/2, length/2) of its box.
class TrackNode : public zelkSDK::LinkedSegment {
public:
  TrackNode(zelk::RigidBody* body, double length, const zelk::Vec3& halfExtents)
      : zelkSDK::LinkedSegment(body), mLength(length), mHalfExtents(halfExtents) {}
  double getLength() const { return mLength; }
  const zelk::Vec3& getHalfExtents() const { return mHalfExtents; }

protected:
  ~TrackNode() override = default;

private:
  double mLength;
  zelk::Vec3 mHalfExtents;
};

using TrackNodeRef = zelk::ref_ptr<TrackNode>;

/// A wheel the belt wraps around: a body, a radius and the wheel's frame
/// relative to the body (its Y axis is the rotation axis).
class TrackWheel : public zelk::Referenced {
public:
  enum Model { SPROCKET = 0, IDLER = 1, ROLLER = 2 };
  enum Property { MERGE_NODES = 1, SPLIT_SEGMENTS = 2, MOVE_NODES_TO_ROTATION_PLANE = 8, MOVE_NODES_TO_WHEEL = 16 };

  TrackWheel(int model, double radius, zelk::RigidBody* body, const zelk::Matrix4x4& relative)
      : mModel(model), mRadius(radius), mBody(body), mRelative(relative) {}
  int getModel() const { return mModel; }
  double getRadius() const { return mRadius; }
  zelk::RigidBody* getRigidBody() const { return mBody.get(); }
  const zelk::AffineMatrix4x4& getLocalTransform() const { return mRelative; }
  void setEnableProperty(int property, bool enable) {
    mProperties = enable ? (mProperties | unsigned(property)) : (mProperties & ~unsigned(property));
  }
  bool getEnableProperty(int property) const { return (mProperties & unsigned(property)) == unsigned(property); }

protected:
  ~TrackWheel() override = default;

private:
  int mModel;
  double mRadius;
  zelk::RigidBodyRef mBody;
  zelk::AffineMatrix4x4 mRelative;
  unsigned mProperties = 0;
};

using TrackWheelRef = zelk::ref_ptr<TrackWheel>;

/// Settings of a track's hinges and of how links meet wheels.
class TrackProperties {
public:
  void setTransformNodesToWheelsOverlap(double v) { mOverlap = v; }
  double getTransformNodesToWheelsOverlap() const { return mOverlap; }
  void setEnableOnInitializeMergeNodesToWheels(bool v) { mMergeOnInit = v; }
  bool getEnableOnInitializeMergeNodesToWheels() const { return mMergeOnInit; }
  void setEnableOnInitializeTransformNodesToWheels(bool v) { mTransformOnInit = v; }
  bool getEnableOnInitializeTransformNodesToWheels() const { return mTransformOnInit; }
  void setEnableHingeRange(bool v) { mHingeRangeEnabled = v; }
  bool getEnableHingeRange() const { return mHingeRangeEnabled; }
  void setHingeRangeRange(double lower, double upper) { mHingeRange = zelk::Range<double>(lower, upper); }
  const zelk::Range<double>& getHingeRangeRange() const { return mHingeRange; }
  void setHingeCompliance(double v) { mHingeCompliance = v; }
  double getHingeCompliance() const { return mHingeCompliance; }
  void setHingeDamping(double v) { mHingeDamping = v; }
  double getHingeDamping() const { return mHingeDamping; }
  void setStabilizingHingeFrictionParameter(double v) { mStabilizingFriction = v; }
  double getStabilizingHingeFrictionParameter() const { return mStabilizingFriction; }
  void setMinStabilizingHingeNormalForce(double v) { mMinStabilizingForce = v; }
  double getMinStabilizingHingeNormalForce() const { return mMinStabilizingForce; }
  void setNodesToWheelsMergeThreshold(double v) { mMergeThreshold = v; }
  double getNodesToWheelsMergeThreshold() const { return mMergeThreshold; }
  void setNodesToWheelsSplitThreshold(double v) { mSplitThreshold = v; }
  double getNodesToWheelsSplitThreshold() const { return mSplitThreshold; }
  void setNumNodesIncludedInAverageDirection(std::uint64_t n) { mNumNodesAverage = n; }
  std::uint64_t getNumNodesIncludedInAverageDirection() const { return mNumNodesAverage; }

private:
  double mOverlap = 0.0;
  bool mMergeOnInit = false;
  bool mTransformOnInit = true;
  bool mHingeRangeEnabled = false;
  zelk::Range<double> mHingeRange{-0.5, 0.5};
  double mHingeCompliance = 1e-10;
  double mHingeDamping = 2.0 / 60.0;
  double mStabilizingFriction = 0.0;
  double mMinStabilizingForce = 100.0;
  double mMergeThreshold = -0.1;
  double mSplitThreshold = -0.05;
  std::uint64_t mNumNodesAverage = 3;
};

/// Settings for merging runs of links into one body.
class TrackInternalMergeProperties {
public:
  enum ContactReduction { NONE = 0, MINIMAL = 1, MODERATE = 2, AGGRESSIVE = 3 };

  void setEnableMerge(bool v) { mEnableMerge = v; }
  bool getEnableMerge() const { return mEnableMerge; }
  void setContactReduction(int v) { mContactReduction = v; }
  int getContactReduction() const { return mContactReduction; }
  void setEnableLockToReachMergeCondition(bool v) { mLockToMerge = v; }
  bool getEnableLockToReachMergeCondition() const { return mLockToMerge; }
  void setLockToReachMergeConditionCompliance(double v) { mLockCompliance = v; }
  double getLockToReachMergeConditionCompliance() const { return mLockCompliance; }
  void setLockToReachMergeConditionDamping(double v) { mLockDamping = v; }
  double getLockToReachMergeConditionDamping() const { return mLockDamping; }
  void setNumNodesPerMergeSegment(std::uint64_t n) { mNodesPerSegment = n; }
  std::uint64_t getNumNodesPerMergeSegment() const { return mNodesPerSegment; }

private:
  bool mEnableMerge = false;
  int mContactReduction = MINIMAL;
  bool mLockToMerge = false;
  double mLockCompliance = 1e-11;
  double mLockDamping = 3.0 / 60.0;
  std::uint64_t mNodesPerSegment = 3;
};

/// A closed belt of links around wheels, itself an assembly holding the link
/// bodies. `initialize` makes the links: their length is the belt's length
/// (2π·largest wheel radius + twice the largest distance between wheel
/// bodies, or 0.1 per link without wheels) divided by the link count.
class Track : public zelkSDK::Assembly {
public:
  using NodeCallback = std::function<void(const TrackNode&)>;

  Track(std::size_t numberOfNodes, double width, double thickness, double initialDistanceTension = 0.0);

  std::size_t getNumberOfNodes() const { return mNumberOfNodes; }
  double getWidth() const { return mWidth; }
  double getThickness() const { return mThickness; }
  double getInitialDistanceTension() const { return mTension; }

  /// Refuses null and a repeat (false).
  bool add(TrackWheel* wheel);
  using zelkSDK::Assembly::add;
  const zelk::Vector<TrackWheelRef>& getWheels() const { return mWheels; }

  /// Makes the link bodies (once) and calls `onNode` for each, in order.
  /// False when the links were already made.
  bool initialize(const NodeCallback& onNode = {});
  bool isInitialized() const { return !mNodes.empty(); }
  /// The links, first to last.
  const zelk::Vector<TrackNodeRef>& nodes() const { return mNodes; }

  void setMaterial(zelk::Material* material);
  zelk::Material* getMaterial() const { return mMaterial.get(); }
  /// Puts every link geometry (now and later) into the collision group.
  void addGroup(const zelk::Name& name);
  const zelk::Vector<zelk::Name>& getGroups() const { return mGroups; }

  TrackProperties* getProperties() { return &mProperties; }
  TrackInternalMergeProperties* getInternalMergeProperties() { return &mMergeProperties; }

protected:
  ~Track() override = default;

private:
  std::size_t mNumberOfNodes;
  double mWidth, mThickness, mTension;
  zelk::Vector<TrackWheelRef> mWheels;
  zelk::Vector<TrackNodeRef> mNodes;
  zelk::MaterialRef mMaterial;
  zelk::Vector<zelk::Name> mGroups;
  TrackProperties mProperties;
  TrackInternalMergeProperties mMergeProperties;
};

using TrackRef = zelk::ref_ptr<Track>;

}  // namespace zelkVehicle
