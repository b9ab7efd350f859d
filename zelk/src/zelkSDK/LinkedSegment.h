#pragma once

#include <zelk/RigidBody.h>

namespace zelkSDK {

/// One link of a chain of bodies.
class LinkedSegment : public zelk::Referenced {
public:
  explicit LinkedSegment(zelk::RigidBody* body) : mBody(body) {}
  zelk::RigidBody* getRigidBody() const { return mBody.get(); }

protected:
  ~LinkedSegment() override = default;

private:
  zelk::RigidBodyRef mBody;
};

}  // namespace zelkSDK
