#include <zelk/MergedBody.h>
#include <zelk/ObserverFrame.h>
#include <zelk/RigidBody.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk {

namespace {

// A solid's mass, its centre of mass and the spread of its mass about that
// centre, ∫(p − c)(p − c)ᵀ dm, in some frame. Kept about the solid's own
// centre, so that a solid far from the frame's origin loses no digits.
struct MassPart {
  double mass = 0;
  Vec3 centre;
  Matrix3x3 spread{0, 0, 0, 0, 0, 0, 0, 0, 0};

  // The same solid seen from the frame that `placement` (rotation and
  // translation only) places this one in.
  MassPart placed(const AffineMatrix4x4& placement) const {
    const AffineMatrix4x4 rotation = AffineMatrix4x4::rotate(placement.getRotate());
    // Rows of the stored block are the images of the axes: p' = p·R + t.
    Matrix3x3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r(i, j) = rotation(i, j);
    MassPart out;
    out.mass = mass;
    out.centre = centre * r + placement.getTranslate();
    out.spread = r.transpose() * spread * r;
    return out;
  }
};

// Solids added about their common centre (parallel axes). Each is taken
// relative to the first one's centre, so solids close to each other and far
// from the origin keep their digits.
class MassSum {
public:
  // Adds `part` with its mass times `density`; one without mass adds nothing.
  void add(const MassPart& part, double density = 1) {
    const double m = part.mass * density;
    if (!(m > 0) || !std::isfinite(m)) return;
    if (mMass == 0) mReference = part.centre;
    const Vec3 d = part.centre - mReference;
    mMass += m;
    mFirst += d * m;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) mSpread(i, j) += density * part.spread(i, j) + m * d[i] * d[j];
  }

  MassPart sum() const {
    MassPart out;
    if (!(mMass > 0)) return out;
    const Vec3 shift = mFirst / mMass;
    out.mass = mMass;
    out.centre = mReference + shift;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out.spread(i, j) = mSpread(i, j) - mMass * shift[i] * shift[j];
    return out;
  }

private:
  double mMass = 0;
  Vec3 mReference, mFirst;
  Matrix3x3 mSpread{0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// A solid centred at its frame's origin whose spread is diagonal.
MassPart centred(double volume, const Vec3& diagonal) {
  MassPart m;
  m.mass = volume;
  m.spread = Matrix3x3::diag(diagonal);
  return m;
}

// Below this share of the sum of the tetrahedra's sizes, what a mesh's
// tetrahedra add up to is rounding noise: its faces cancel out.
constexpr double kCancelledVolume = 1e-9;

// A closed triangle mesh, counter-clockwise seen from outside, summed as
// tetrahedra from a point near the mesh (so far-off meshes lose no digits).
// A mesh wound inside out counts as the solid it bounds; one whose faces
// cancel out (each matched by one turned the other way, or all in a plane
// through that point) bounds none.
MassPart meshPart(const VectorPOD<Vec3>& vertices, const VectorPOD<std::uint32_t>& indices) {
  if (vertices.empty()) return {};
  Vec3 low = vertices.front(), high = low;
  for (const Vec3& v : vertices)
    for (int i = 0; i < 3; ++i) {
      low[i] = std::min(low[i], v[i]);
      high[i] = std::max(high[i], v[i]);
    }
  const Vec3 o = (low + high) * 0.5;
  double volume = 0, size = 0;
  Vec3 first;
  Matrix3x3 second(0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    if (indices[t] >= vertices.size() || indices[t + 1] >= vertices.size() || indices[t + 2] >= vertices.size())
      continue;
    const Vec3 a = vertices[indices[t]] - o, b = vertices[indices[t + 1]] - o, c = vertices[indices[t + 2]] - o;
    const double v = (a * (b ^ c)) / 6.0;
    const Vec3 s = a + b + c;
    volume += v;
    size += std::abs(v);
    first += s * (v / 4.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        second(i, j) += v / 20.0 * (a[i] * a[j] + b[i] * b[j] + c[i] * c[j] + s[i] * s[j]);
  }
  if (!(std::abs(volume) > kCancelledVolume * size) || !std::isfinite(volume)) return {};
  // Turned inside out: every integral changes its sign.
  const double sign = volume < 0 ? -1.0 : 1.0;
  volume *= sign;
  first = first * sign;
  MassPart part;
  part.mass = volume;
  const Vec3 shift = first / volume;
  part.centre = o + shift;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) part.spread(i, j) = sign * second(i, j) - volume * shift[i] * shift[j];
  return part;
}

// The solid a shape bounds, in its own frame; a group's children at their
// places in it. Shapes without volume give none.
MassPart shapePart(const zelkCollide::Shape& shape) {
  using namespace zelkCollide;
  constexpr double pi = std::numbers::pi;
  switch (shape.getType()) {
    case Shape::BOX: {
      const Vec3 h = static_cast<const Box&>(shape).getHalfExtents();
      const double v = 8 * h.x() * h.y() * h.z();
      return centred(v, Vec3(h.x() * h.x(), h.y() * h.y(), h.z() * h.z()) * (v / 3));
    }
    case Shape::SPHERE: {
      const double r = static_cast<const Sphere&>(shape).getRadius();
      const double v = 4.0 / 3.0 * pi * r * r * r;
      return centred(v, Vec3(1, 1, 1) * (v * r * r / 5));
    }
    case Shape::CYLINDER: {
      const auto& c = static_cast<const Cylinder&>(shape);
      const double r = c.getRadius(), h = c.getHeight();
      const double v = pi * r * r * h;
      return centred(v, Vec3(v * r * r / 4, v * h * h / 12, v * r * r / 4));
    }
    case Shape::CAPSULE: {
      // A cylinder along Y and two half balls on its ends.
      const auto& c = static_cast<const Capsule&>(shape);
      const double r = c.getRadius(), h = c.getHeight();
      const double cylinder = pi * r * r * h, half = 2.0 / 3.0 * pi * r * r * r;
      const double across = cylinder * r * r / 4 + 2 * half * r * r / 5;
      const double along = cylinder * h * h / 12 + 2 * half * (h * h / 4 + 3 * h * r / 8 + r * r / 5);
      return centred(cylinder + 2 * half, Vec3(across, along, across));
    }
    case Shape::TRIMESH: {
      const auto& mesh = static_cast<const Trimesh&>(shape);
      return meshPart(mesh.getVertices(), mesh.getIndices());
    }
    case Shape::CONVEX: {
      const auto& hull = static_cast<const Convex&>(shape);
      return meshPart(hull.getVertices(), hull.getIndices());
    }
    case Shape::GROUP: {
      MassSum sum;
      for (const auto& child : static_cast<const Group&>(shape).getChildren())
        sum.add(shapePart(*child).placed(child->getLocalTransform()));
      return sum.sum();
    }
    default:
      return {};
  }
}

template <typename Visit>
void visitShapeInputs(const zelkCollide::Shape& shape, Visit& visit) {
  visit(shape.getRevision());
  if (shape.getType() == zelkCollide::Shape::GROUP)
    for (const auto& child : static_cast<const zelkCollide::Group&>(shape).getChildren())
      visitShapeInputs(*child, visit);
}

}  // namespace

MassProperties& MassProperties::operator=(const MassProperties& other) {
  const std::uint64_t revision = mRevision;
  mMass = other.mMass;
  mInertia = other.mInertia;
  mSetMass = other.mSetMass;
  mSetInertia = other.mSetInertia;
  mAutoGenerateMask = other.mAutoGenerateMask;
  mRevision = revision + 1;
  return *this;
}

void MassProperties::setMass(double mass, bool autoGenerate) {
  mMass = mSetMass = mass;
  mAutoGenerateMask = autoGenerate ? (mAutoGenerateMask | MASS) : (mAutoGenerateMask & ~unsigned(MASS));
  ++mRevision;
}

void MassProperties::setInertiaTensor(const SPDMatrix3x3& tensor, bool autoGenerate) {
  mInertia = mSetInertia = tensor;
  mAutoGenerateMask = autoGenerate ? (mAutoGenerateMask | INERTIA) : (mAutoGenerateMask & ~unsigned(INERTIA));
  ++mRevision;
}

RigidBody::RigidBody(const Name& name) : Object(name), mFrame(new Frame()), mCmFrame(new Frame()) {
  mFrame->setRigidBody(this);
  mCmFrame->setRigidBody(this);
  mCmFrame->setParent(mFrame.get());
  mCmRevisionLeft = mCmFrame->getRevision();
}

RigidBody::~RigidBody() {
  for (const auto& g : mGeometries) g->setRigidBody(nullptr);
}

void RigidBody::setPosition(const Vec3& p) {
  AffineMatrix4x4 m = getTransform();
  m.setTranslate(p);
  mFrame->setMatrix(m);
}

void RigidBody::setRotation(const Quat& q) {
  AffineMatrix4x4 m = getTransform();
  m.setRotate(q);
  mFrame->setMatrix(m);
}

// The structure is walked in a fixed order, each object's revision covering
// what it holds (a geometry its list of shapes, a group its children), so an
// unchanged sequence means nothing was changed.
template <typename Visit>
void RigidBody::visitMassInputs(Visit&& visit) const {
  visit(mMassProperties.mRevision);
  visit(mCmFrame->getRevision());
  visit(mGeometriesRevision);
  for (const auto& geometry : mGeometries) {
    visit(geometry->getRevision());
    visit(geometry->getFrame()->getRevision());
    visit(geometry->getMaterial()->getBulkMaterial()->getRevision());
    for (const auto& shape : geometry->getShapes()) visitShapeInputs(*shape, visit);
  }
}

void RigidBody::updateMassProperties() const {
  std::size_t at = 0;
  bool same = !mMassInputs.empty();
  visitMassInputs([&](std::uint64_t revision) {
    same = same && at < mMassInputs.size() && mMassInputs[at] == revision;
    ++at;
  });
  if (same && at == mMassInputs.size()) return;
  computeMassProperties();
  mMassInputs.clear();
  visitMassInputs([this](std::uint64_t revision) { mMassInputs.push_back(revision); });
}

// The geometries that carry mass, each about its own centre of mass, in the
// body frame; then what the mask asks for: the mass, the centre of mass (the
// cm frame's origin; its axes stay) and the tensor about the centre of mass
// in the cm frame's axes. A given mass scales the geometries' density to it.
// What is not computed is what was set.
void RigidBody::computeMassProperties() const {
  MassProperties& properties = mMassProperties;
  // A translation of the cm frame not left by the computation was set.
  if (mCmFrame->getRevision() != mCmRevisionLeft && mCmFrame->getLocalTranslate() != mCmOffsetLeft)
    mSetCmOffset = mCmFrame->getLocalTranslate();
  const unsigned mask = properties.getAutoGenerateMask();
  MassSum sum;
  if (mask & (MassProperties::MASS | MassProperties::CM_OFFSET | MassProperties::INERTIA)) {
    for (const auto& geometry : mGeometries) {
      if (!geometry->getEnableMassProperties()) continue;
      const double density = geometry->getMaterial()->getBulkMaterial()->getDensity();
      if (!(density > 0)) continue;
      MassSum own;
      for (const auto& shape : geometry->getShapes()) own.add(shapePart(*shape).placed(shape->getLocalTransform()));
      sum.add(own.sum().placed(geometry->getLocalTransform()), density);
    }
  }
  const MassPart body = sum.sum();
  const bool solid = body.mass > 0 && std::isfinite(body.mass);
  const bool computeMass = solid && (mask & MassProperties::MASS);
  const bool computeCm = solid && (mask & MassProperties::CM_OFFSET);
  const bool computeInertia = solid && (mask & MassProperties::INERTIA);

  properties.mMass = computeMass ? body.mass : properties.mSetMass;
  const Vec3 cm = computeCm ? body.centre : mSetCmOffset;
  if (mCmFrame->getLocalTranslate() != cm) mCmFrame->setLocalTranslate(cm);
  mCmOffsetLeft = cm;
  mCmRevisionLeft = mCmFrame->getRevision();

  if (!computeInertia) {
    properties.mInertia = properties.mSetInertia;
    return;
  }
  // The spread about the cm frame's origin (parallel axes), then
  // I = tr(C)·1 − C, turned into the cm frame's axes.
  const AffineMatrix4x4& cmMatrix = mCmFrame->getLocalMatrix();
  const Vec3 d = body.centre - cm;
  Matrix3x3 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c(i, j) = body.spread(i, j) + body.mass * d[i] * d[j];
  const double trace = c(0, 0) + c(1, 1) + c(2, 2);
  Matrix3x3 inertia;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia(i, j) = (i == j ? trace : 0.0) - c(i, j);
  const AffineMatrix4x4 rotation = AffineMatrix4x4::rotate(cmMatrix.getRotate());
  Matrix3x3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(i, j) = rotation(i, j);
  const double scale = computeMass ? 1.0 : properties.mSetMass / body.mass;
  Matrix3x3 turned = r * inertia * r.transpose();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) turned(i, j) *= scale;
  properties.mInertia = SPDMatrix3x3(turned);
}

bool RigidBody::add(zelkCollide::Geometry* geometry, bool) {
  if (!geometry || geometry->getRigidBody()) return false;
  geometry->setRigidBody(this);
  mGeometries.push_back(geometry);
  ++mGeometriesRevision;
  return true;
}

bool RigidBody::add(zelkCollide::Geometry* geometry, const AffineMatrix4x4& localTransform, bool incrementalMassUpdate) {
  if (!geometry || geometry->getRigidBody()) return false;
  geometry->setLocalTransform(localTransform);
  return add(geometry, incrementalMassUpdate);
}

bool RigidBody::remove(zelkCollide::Geometry* geometry) {
  auto it = std::find(mGeometries.begin(), mGeometries.end(), ref_ptr<zelkCollide::Geometry>(geometry));
  if (it == mGeometries.end()) return false;
  geometry->setRigidBody(nullptr);
  mGeometries.erase(it);
  ++mGeometriesRevision;
  return true;
}

zelkCollide::Geometry* RigidBody::getGeometry(const Name& name) const {
  for (const auto& g : mGeometries)
    if (g->getName() == name) return g.get();
  return nullptr;
}

void RigidBody::integrate(double dt) {
  if (Frame* parent = mFrame->getParent()) {
    AffineMatrix4x4 world = parent->getMatrix();
    integrate(dt, world, world.inverse());
  } else {
    integrate(dt, AffineMatrix4x4(), AffineMatrix4x4());
  }
}

void RigidBody::integrate(double dt, const AffineMatrix4x4& parentWorld, const AffineMatrix4x4& parentWorldInverse) {
  if (mMotionControl == STATIC) return;
  // Velocities are world quantities: step the world pose, then express it
  // in the parent again.
  bool rooted = mFrame->getParent() != nullptr;
  AffineMatrix4x4 m = rooted ? AffineMatrix4x4::mult(mFrame->getLocalMatrix(), parentWorld) : mFrame->getLocalMatrix();
  m.setTranslate(m.getTranslate() + mVelocity * dt);
  double rate = mAngularVelocity.length();
  if (rate > 0.0) {
    Quat q = m.getRotate() * Quat(rate * dt, mAngularVelocity);
    q.normalize();
    m.setRotate(q);
  }
  mFrame->setLocalMatrix(rooted ? AffineMatrix4x4::mult(m, parentWorldInverse) : m);
}

bool MergedBody::add(EmptyEdgeInteraction* edge) {
  if (!edge || !edge->getRigidBody1() || !edge->getRigidBody2()) return false;
  mEdges.push_back(edge);
  return true;
}

Vector<RigidBody*> MergedBody::getRigidBodies() const {
  Vector<RigidBody*> bodies;
  auto addOnce = [&bodies](RigidBody* b) {
    if (std::find(bodies.begin(), bodies.end(), b) == bodies.end()) bodies.push_back(b);
  };
  for (const auto& e : mEdges) {
    addOnce(e->getRigidBody1());
    addOnce(e->getRigidBody2());
  }
  return bodies;
}

ObserverFrame::ObserverFrame(RigidBody* body, const AffineMatrix4x4& relative) : mFrame(new Frame()), mBody(body) {
  mFrame->setLocalMatrix(relative);
  if (body) mFrame->setParent(body->getFrame());
}

Vec3 ObserverFrame::getVelocity() const {
  if (mStepped || !mBody) return mVelocity;
  Vec3 arm = getPosition() - mBody->getPosition();
  return mBody->getVelocity() + (mBody->getAngularVelocity() ^ arm);
}

Vec3 ObserverFrame::getAngularVelocity() const {
  if (mStepped || !mBody) return mAngularVelocity;
  return mBody->getAngularVelocity();
}

void ObserverFrame::storePose() {
  mPrevPosition = getPosition();
  mPrevRotation = getRotation();
  mPrevVelocity = getVelocity();
  mPrevAngularVelocity = getAngularVelocity();
}

void ObserverFrame::update(double dt) {
  if (dt <= 0.0) return;
  Vec3 position = getPosition();
  Quat rotation = getRotation();
  // The world rotation taken during the step: previous, then delta.
  Quat delta = Quat::hamilton(rotation, mPrevRotation.conj());
  if (delta.w() < 0) delta = Quat(-delta.x(), -delta.y(), -delta.z(), -delta.w());
  Vec3 axis(delta.x(), delta.y(), delta.z());
  double sinHalf = axis.length();
  mVelocity = (position - mPrevPosition) / dt;
  mAngularVelocity = sinHalf > 0 ? axis * (2.0 * std::atan2(sinHalf, delta.w()) / (sinHalf * dt)) : Vec3();
  mAcceleration = (mVelocity - mPrevVelocity) / dt;
  mAngularAcceleration = (mAngularVelocity - mPrevAngularVelocity) / dt;
  mStepped = true;
}

Vec3 ObserverFrame::toReference(const ObserverFrame* reference, const Vec3& worldVector) const {
  if (!reference) return worldVector;
  return reference->getRotation().conj().rotate(worldVector);
}

Vec3 ObserverFrame::getRelativePosition(const ObserverFrame* reference) const {
  if (!reference) return getPosition();
  return getPosition() * reference->getMatrix().inverse();
}

Quat ObserverFrame::getRelativeRotation(const ObserverFrame* reference) const {
  if (!reference) return getRotation();
  return getRotation() * reference->getRotation().conj();
}

Vec3 ObserverFrame::getRelativeVelocity(const ObserverFrame* reference) const {
  return toReference(reference, getVelocity() - (reference ? reference->getVelocity() : Vec3()));
}

Vec3 ObserverFrame::getRelativeAngularVelocity(const ObserverFrame* reference) const {
  return toReference(reference, getAngularVelocity() - (reference ? reference->getAngularVelocity() : Vec3()));
}

Vec3 ObserverFrame::getRelativeAcceleration(const ObserverFrame* reference) const {
  return toReference(reference, getAcceleration() - (reference ? reference->getAcceleration() : Vec3()));
}

Vec3 ObserverFrame::getRelativeAngularAcceleration(const ObserverFrame* reference) const {
  return toReference(reference,
                     getAngularAcceleration() - (reference ? reference->getAngularAcceleration() : Vec3()));
}

}  // namespace zelk
