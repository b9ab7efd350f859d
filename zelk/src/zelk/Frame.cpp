/*
 * Walks the parent chain, to refuse cycles and to turn local matrices into world ones and back.
 */
#include <zelk/Frame.h>
#include <zelk/RigidBody.h>

namespace zelk {

bool Frame::setParent(Frame* parent) {
  // Starts at `parent` itself, so a frame cannot become its own parent; null detaches it.
  for (const Frame* f = parent; f; f = f->mParent.get())
    if (f == this) return false;
  mParent = parent;
  return true;
}

AffineMatrix4x4 Frame::getMatrix() const {
  AffineMatrix4x4 m = mLocal;
  for (const Frame* f = mParent.get(); f; f = f->mParent.get()) m = AffineMatrix4x4::mult(m, f->mLocal);
  return m;
}

void Frame::setMatrix(const AffineMatrix4x4& world) {
  mLocal = mParent ? AffineMatrix4x4::mult(world, mParent->getMatrix().inverse()) : world;
  ++mRevision;
}

void Frame::setRigidBody(RigidBody* body) { mBody = body; }

}  // namespace zelk
