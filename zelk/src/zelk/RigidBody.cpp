#include <zelk/MergedBody.h>
#include <zelk/ObserverFrame.h>
#include <zelk/RigidBody.h>

#include <algorithm>

namespace zelk {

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
