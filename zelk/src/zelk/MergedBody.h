#pragma once

#include <zelk/RigidBody.h>

namespace zelk {

/// Bodies that move as one, joined by edges.
class MergedBody : public Object {
public:
  /// An edge that joins two bodies without any further interaction.
  class EmptyEdgeInteraction : public Referenced {
  public:
    EmptyEdgeInteraction(RigidBody* rb1, RigidBody* rb2) : mRb1(rb1), mRb2(rb2) {}
    RigidBody* getRigidBody1() const { return mRb1.get(); }
    RigidBody* getRigidBody2() const { return mRb2.get(); }

  protected:
    ~EmptyEdgeInteraction() override = default;

  private:
    ref_ptr<RigidBody> mRb1, mRb2;
  };

  MergedBody() = default;

  /// Adds an edge; a null edge or one missing a body is refused (false).
  bool add(EmptyEdgeInteraction* edge);
  const Vector<ref_ptr<EmptyEdgeInteraction>>& getEdges() const { return mEdges; }
  /// Every body of the edges, each once, in the order first met.
  Vector<RigidBody*> getRigidBodies() const;

protected:
  ~MergedBody() override = default;

private:
  Vector<ref_ptr<EmptyEdgeInteraction>> mEdges;
};

using MergedBodyRef = ref_ptr<MergedBody>;

}  // namespace zelk
