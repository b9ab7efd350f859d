/*
 * Holds the settings of the friction models as a small hierarchy: how the friction is solved, the
 * directions it is laid out by and, for one model, the normal force. Every model descends from the
 * reference-counted FrictionModel, and the oriented ones also inherit OrientedFrictionData, which
 * has no count of its own. FrictionModel adds no kind tag, so code holding the base pointer has to
 * tell the models apart by their dynamic type.
 */
#pragma once

#include <zelk/Frame.h>
#include <zelk/Math.h>
#include <zelk/Referenced.h>

namespace zelk {

/// How a contact material's friction is computed and solved.
class FrictionModel : public Referenced {
public:
  enum SolveType { NOT_DEFINED = 0, DIRECT = 1, ITERATIVE = 2, SPLIT = 3, DIRECT_AND_ITERATIVE = 4 };

  // Any int is stored as given, so callers are expected to pass a SolveType value.
  void setSolveType(int solveType) { mSolveType = solveType; }
  int getSolveType() const { return mSolveType; }

protected:
  explicit FrictionModel(int solveType) : mSolveType(solveType) {}
  // Protected here and in the derived models, so outside code can neither delete a model nor put
  // one on the stack.
  ~FrictionModel() override = default;

private:
  int mSolveType;
};

using FrictionModelRef = ref_ptr<FrictionModel>;

/// Reference frame and primary direction of an oriented friction model; a
/// null frame means world coordinates.
class OrientedFrictionData {
public:
  OrientedFrictionData(Frame* frame, const Vec3& direction) : mFrame(frame), mDirection(direction) {}
  Frame* getReferenceFrame() const { return mFrame.get(); }
  void setReferenceFrame(Frame* frame) { mFrame = frame; }
  const Vec3& getPrimaryDirection() const { return mDirection; }
  void setPrimaryDirection(const Vec3& d) { mDirection = d; }

private:
  // The reference keeps the frame alive for as long as the model points to it.
  ref_ptr<Frame> mFrame;
  // Kept exactly as given, without being normalised.
  Vec3 mDirection;
};

class IterativeProjectedConeFriction : public FrictionModel {
public:
  explicit IterativeProjectedConeFriction(int solveType = SPLIT) : FrictionModel(solveType) {}
  void setEnableDirectExactConeProjection(bool enable) { mExactCone = enable; }
  bool getEnableDirectExactConeProjection() const { return mExactCone; }

protected:
  ~IterativeProjectedConeFriction() override = default;

private:
  bool mExactCone = true;
};

class OrientedIterativeProjectedConeFrictionModel : public IterativeProjectedConeFriction, public OrientedFrictionData {
public:
  OrientedIterativeProjectedConeFrictionModel(Frame* frame, const Vec3& direction, int solveType = SPLIT)
      : IterativeProjectedConeFriction(solveType), OrientedFrictionData(frame, direction) {}

protected:
  ~OrientedIterativeProjectedConeFrictionModel() override = default;
};

// Adds no state. A dynamic cast to this type also matches the scaled, oriented and constant-force
// models below, so code that treats them differently has to test the more derived types first.
class BoxFrictionModel : public FrictionModel {
public:
  explicit BoxFrictionModel(int solveType = SPLIT) : FrictionModel(solveType) {}

protected:
  ~BoxFrictionModel() override = default;
};

class ScaleBoxFrictionModel : public BoxFrictionModel {
public:
  explicit ScaleBoxFrictionModel(int solveType = SPLIT) : BoxFrictionModel(solveType) {}

protected:
  ~ScaleBoxFrictionModel() override = default;
};

class OrientedBoxFrictionModel : public BoxFrictionModel, public OrientedFrictionData {
public:
  OrientedBoxFrictionModel(Frame* frame, const Vec3& direction, int solveType = SPLIT)
      : BoxFrictionModel(solveType), OrientedFrictionData(frame, direction) {}

protected:
  ~OrientedBoxFrictionModel() override = default;
};

// Derives from ScaleBoxFrictionModel, so a cast to OrientedBoxFrictionModel fails on it; a cast to
// OrientedFrictionData reaches every oriented model.
class OrientedScaleBoxFrictionModel : public ScaleBoxFrictionModel, public OrientedFrictionData {
public:
  OrientedScaleBoxFrictionModel(Frame* frame, const Vec3& direction, int solveType = SPLIT)
      : ScaleBoxFrictionModel(solveType), OrientedFrictionData(frame, direction) {}

protected:
  ~OrientedScaleBoxFrictionModel() override = default;
};

/// Box friction whose bound comes from a fixed normal force (N), optionally
/// scaled with the penetration depth.
class ConstantNormalForceOrientedBoxFrictionModel : public OrientedBoxFrictionModel {
public:
  ConstantNormalForceOrientedBoxFrictionModel(double normalForce, Frame* frame, const Vec3& direction,
                                              int solveType = SPLIT, bool scaleWithDepth = false)
      : OrientedBoxFrictionModel(frame, direction, solveType), mNormalForce(normalForce),
        mScaleWithDepth(scaleWithDepth) {}

  void setNormalForceMagnitude(double f) { mNormalForce = f; }
  double getNormalForceMagnitude() const { return mNormalForce; }
  void setEnableScaleWithDepth(bool enable) { mScaleWithDepth = enable; }
  bool getEnableScaleWithDepth() const { return mScaleWithDepth; }

protected:
  ~ConstantNormalForceOrientedBoxFrictionModel() override = default;

private:
  double mNormalForce;
  bool mScaleWithDepth;
};

}  // namespace zelk
