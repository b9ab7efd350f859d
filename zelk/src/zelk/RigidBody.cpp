#include <zelk/MergedBody.h>
#include <zelk/ObserverFrame.h>
#include <zelk/RigidBody.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk {

namespace {

// The volume integrals of a solid: ∫dV, ∫p dV and ∫p pᵀ dV, in some frame.
struct Moments {
  double volume = 0;
  Vec3 first;
  Matrix3x3 second{0, 0, 0, 0, 0, 0, 0, 0, 0};

  void add(const Moments& o, double weight) {
    volume += weight * o.volume;
    first += o.first * weight;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) second(i, j) += weight * o.second(i, j);
  }

  // The same solid seen from the frame that `placement` (rotation and
  // translation only) places this one in.
  Moments placed(const AffineMatrix4x4& placement) const {
    const AffineMatrix4x4 rotation = AffineMatrix4x4::rotate(placement.getRotate());
    const Vec3 t = placement.getTranslate();
    // Rows of the stored block are the images of the axes: p' = p·R + t.
    Matrix3x3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r(i, j) = rotation(i, j);
    Moments out;
    out.volume = volume;
    const Vec3 f = first * r;
    out.first = f + t * volume;
    const Matrix3x3 turned = r.transpose() * second * r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out.second(i, j) = turned(i, j) + f[i] * t[j] + t[i] * f[j] + volume * t[i] * t[j];
    return out;
  }
};

// A solid centred at its frame's origin whose second moment is diagonal.
Moments centred(double volume, const Vec3& diagonal) {
  Moments m;
  m.volume = volume;
  m.second = Matrix3x3::diag(diagonal);
  return m;
}

// A closed triangle mesh, counter-clockwise seen from outside, summed as
// tetrahedra from a point near the mesh (so far-off meshes lose no digits).
// A mesh wound inside out counts as the solid it bounds.
Moments meshMoments(const VectorPOD<Vec3>& vertices, const VectorPOD<std::uint32_t>& indices) {
  Moments m;
  if (vertices.empty()) return m;
  Vec3 low = vertices.front(), high = low;
  for (const Vec3& v : vertices)
    for (int i = 0; i < 3; ++i) {
      low[i] = std::min(low[i], v[i]);
      high[i] = std::max(high[i], v[i]);
    }
  const Vec3 o = (low + high) * 0.5;
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    if (indices[t] >= vertices.size() || indices[t + 1] >= vertices.size() || indices[t + 2] >= vertices.size())
      continue;
    const Vec3 a = vertices[indices[t]] - o, b = vertices[indices[t + 1]] - o, c = vertices[indices[t + 2]] - o;
    const double v = (a * (b ^ c)) / 6.0;
    const Vec3 s = a + b + c;
    m.volume += v;
    m.first += s * (v / 4.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        m.second(i, j) += v / 20.0 * (a[i] * a[j] + b[i] * b[j] + c[i] * c[j] + s[i] * s[j]);
  }
  if (m.volume < 0) {
    Moments flipped;
    flipped.add(m, -1);
    m = flipped;
  }
  return m.placed(AffineMatrix4x4::translate(o));
}

// The moments of a shape in its own frame; a group's children at their
// places in it. Shapes without volume give none.
Moments shapeMoments(const zelkCollide::Shape& shape) {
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
      return meshMoments(mesh.getVertices(), mesh.getIndices());
    }
    case Shape::CONVEX: {
      const auto& hull = static_cast<const Convex&>(shape);
      return meshMoments(hull.getVertices(), hull.getIndices());
    }
    case Shape::GROUP: {
      Moments sum;
      for (const auto& child : static_cast<const Group&>(shape).getChildren())
        sum.add(shapeMoments(*child).placed(child->getLocalTransform()), 1);
      return sum;
    }
    default:
      return {};
  }
}

}  // namespace

void MassProperties::setMass(double mass, bool autoGenerate) {
  mMass = mass;
  mAutoGenerateMask = autoGenerate ? (mAutoGenerateMask | MASS) : (mAutoGenerateMask & ~unsigned(MASS));
}

void MassProperties::setInertiaTensor(const SPDMatrix3x3& tensor, bool autoGenerate) {
  mInertia = tensor;
  mAutoGenerateMask = autoGenerate ? (mAutoGenerateMask | INERTIA) : (mAutoGenerateMask & ~unsigned(INERTIA));
}

RigidBody::RigidBody(const Name& name) : Object(name), mFrame(new Frame()), mCmFrame(new Frame()) {
  mFrame->setRigidBody(this);
  mCmFrame->setRigidBody(this);
  mCmFrame->setParent(mFrame.get());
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

// Mass times volume integrals of the geometries that carry mass, in the body
// frame, then what the mask asks for: the mass, the centre of mass (the cm
// frame's origin; its axes stay) and the tensor about the centre of mass in
// the cm frame's axes. A given mass scales the geometries' density to it.
void RigidBody::updateMassProperties() const {
  MassProperties& properties = mMassProperties;
  const unsigned mask = properties.getAutoGenerateMask();
  if ((mask & (MassProperties::MASS | MassProperties::CM_OFFSET | MassProperties::INERTIA)) == 0) return;
  Moments body;
  for (const auto& geometry : mGeometries) {
    if (!geometry->getEnableMassProperties()) continue;
    Moments own;
    for (const auto& shape : geometry->getShapes()) own.add(shapeMoments(*shape).placed(shape->getLocalTransform()), 1);
    body.add(own.placed(geometry->getLocalTransform()), geometry->getMaterial()->getBulkMaterial()->getDensity());
  }
  const double mass = body.volume;
  if (!(mass > 0) || !std::isfinite(mass)) return;
  if (mask & MassProperties::MASS) properties.mMass = mass;
  if (mask & MassProperties::CM_OFFSET) {
    AffineMatrix4x4 cm = mCmFrame->getLocalMatrix();
    cm.setTranslate(body.first / mass);
    mCmFrame->setLocalMatrix(cm);
  }
  if (mask & MassProperties::INERTIA) {
    // The second moment about the centre of mass, then I = tr(C)·1 − C.
    const AffineMatrix4x4& cm = mCmFrame->getLocalMatrix();
    const Vec3 p = cm.getTranslate();
    Matrix3x3 c;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        c(i, j) = body.second(i, j) - body.first[i] * p[j] - p[i] * body.first[j] + mass * p[i] * p[j];
    const double trace = c(0, 0) + c(1, 1) + c(2, 2);
    Matrix3x3 inertia;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) inertia(i, j) = (i == j ? trace : 0.0) - c(i, j);
    const AffineMatrix4x4 rotation = AffineMatrix4x4::rotate(cm.getRotate());
    Matrix3x3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r(i, j) = rotation(i, j);
    const double scale = (mask & MassProperties::MASS) ? 1.0 : properties.mMass / mass;
    Matrix3x3 turned = r * inertia * r.transpose();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) turned(i, j) *= scale;
    properties.mInertia = SPDMatrix3x3(turned);
  }
}

bool RigidBody::add(zelkCollide::Geometry* geometry, bool) {
  if (!geometry || geometry->getRigidBody()) return false;
  geometry->setRigidBody(this);
  mGeometries.push_back(geometry);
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
