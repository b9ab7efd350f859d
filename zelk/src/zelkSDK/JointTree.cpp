#include <zelkSDK/JointTree.h>

#include <zelk/JointFrames.h>

#include <unordered_set>

namespace zelkSDK {
namespace {

zelk::AffineMatrix4x4 worldOf(const zelk::RigidBody* body) { return body ? body->getTransform() : zelk::AffineMatrix4x4(); }

/// Where the joint's attachment to the world stands; the origin for a joint
/// between two bodies.
zelk::AffineMatrix4x4 worldAttachmentOf(const zelk::AttachmentPair& pair) {
  for (const zelk::Attachment* side : {pair.getAttachment1(), pair.getAttachment2()})
    if (!side->getRigidBody() && side->getFrame()) return side->getFrame()->getMatrix();
  return {};
}

}  // namespace

JointTree::Record& JointTree::recordOf(zelk::Constraint* joint) {
  auto [at, fresh] = mRecords.try_emplace(joint);
  Record& record = at->second;
  if (!fresh) {
    follow(record);
    return record;
  }
  record.joint = joint;
  take(record);
  joint->meetRangeSwitchOns();
  return record;
}

void JointTree::take(Record& record) {
  const zelk::AttachmentPair& pair = *record.joint->getAttachmentPair();
  const zelk::JointFrames frames(pair);
  record.relative = frames.relative;
  record.axis = frames.axis;
  record.axisInverse = frames.axisInverse;
  record.world = worldAttachmentOf(pair);
  record.switchOns = record.joint->switchOns();
  // The coordinates where the attachment frames are, a rotational one with
  // the turns it had (read before the add, kept from a simulation the joint
  // left, or stepped before it was switched off).
  record.joint->takeCoordinates(frames);
  record.start.clear();
  for (const auto& angle : pair.getAngles()) record.start.push_back(angle->getValue());
}

// One switched on and off again since the last step is left as it is: it
// places nothing, and its next switch-on counts.
void JointTree::takeSwitchedOn() {
  for (const Link& link : mLinks) {
    const zelk::Constraint& joint = *link.record->joint;
    if (link.record->switchOns != joint.switchOns() && joint.isEnabled()) take(*link.record);
  }
}

// The attachment to the world moved by D (its pose now is its pose then
// times D), with the assembly that lists the joint: the body on the other
// side moves by D too. On the second side the world's attachment frame is the
// axis and the first body's pose is taken relative to the world, on the first
// side the second body's pose is; both are carried by D.
void JointTree::follow(Record& record) {
  const zelk::AttachmentPair& pair = *record.joint->getAttachmentPair();
  const zelk::AffineMatrix4x4 now = worldAttachmentOf(pair);
  if (now == record.world) return;
  const zelk::AffineMatrix4x4 moved = zelk::AffineMatrix4x4::mult(record.world.inverse(), now);
  if (!pair.getAttachment2()->getRigidBody()) {
    record.relative = zelk::AffineMatrix4x4::mult(record.relative, moved);
    record.axis = now;
    record.axisInverse = now.inverse();
  } else {
    record.relative = zelk::AffineMatrix4x4::mult(moved.inverse(), record.relative);
  }
  record.world = now;
}

void JointTree::enter(zelk::Constraint* joint) {
  if (joint->getBodyAt(0) == joint->getBodyAt(1)) {
    joint->ensureCoordinates();
    joint->meetRangeSwitchOns();
  } else {
    recordOf(joint);
  }
}

void JointTree::rebuild(const zelk::Vector<zelk::RigidBody*>& bodies,
                        const zelk::Vector<zelk::Constraint*>& constraints) {
  mBodies = &bodies;
  const int world = static_cast<int>(bodies.size());
  std::unordered_map<const zelk::RigidBody*, int> index;
  for (int i = 0; i < world; ++i) index.emplace(bodies[i], i);
  auto node = [&](const zelk::RigidBody* body) {
    if (!body) return world;
    auto found = index.find(body);
    return found == index.end() ? -1 : found->second;
  };

  mLinks.clear();
  mAdjacent.assign(bodies.size() + 1, {});
  std::unordered_set<const zelk::Constraint*> held;
  for (zelk::Constraint* joint : constraints) {
    held.insert(joint);
    const int first = node(joint->getBodyAt(0)), second = node(joint->getBodyAt(1));
    // A joint on a body the simulation does not hold, or with one body on both
    // sides, places nothing.
    if (first < 0 || second < 0 || first == second) {
      joint->ensureCoordinates();
      continue;
    }
    mLinks.push_back({&recordOf(joint), first, second});
    const int link = static_cast<int>(mLinks.size()) - 1;
    mAdjacent[first].push_back(link);
    mAdjacent[second].push_back(link);
  }
  std::erase_if(mRecords, [&held](const auto& entry) { return !held.contains(entry.first); });
}

void JointTree::walk(std::vector<char>& placed) {
  const zelk::Vector<zelk::RigidBody*>& bodies = *mBodies;
  const int world = static_cast<int>(bodies.size());
  placed.assign(bodies.size(), 0);
  mReached.assign(bodies.size() + 1, 0);
  mOrder.clear();
  mQueue.clear();
  mQueue.push_back(world);
  mReached[world] = 1;
  for (int i = 0; i < world; ++i)
    if (bodies[i]->getMotionControl() != zelk::RigidBody::DYNAMICS) {
      mQueue.push_back(i);
      mReached[i] = 1;
    }
  // A body that is some enabled joint's first body hangs from that joint's
  // second: a tree's top is a body that is none's.
  mCarried.assign(bodies.size() + 1, 0);
  for (const Link& link : mLinks)
    if (link.record->joint->isEnabled()) mCarried[link.first] = 1;
  // The held trees first; then each tree that hangs from nothing held, from
  // its top (the first in the list, where it has several), which moves by its
  // own velocity; then what is left (loops of joints without a top), from
  // its first body in the list.
  int top = 0, rest = 0;
  auto nextRoot = [&](int& from, bool topsOnly) {
    while (from < world && (mReached[from] || mAdjacent[from].empty() || (topsOnly && mCarried[from]))) ++from;
    return from;
  };
  for (std::size_t next = 0;; ++next) {
    if (next == mQueue.size()) {
      int root = nextRoot(top, true);
      if (root == world) root = nextRoot(rest, false);
      if (root == world) break;
      mQueue.push_back(root);
      mReached[root] = 1;
    }
    const int from = mQueue[next];
    for (int index : mAdjacent[from]) {
      const Link& link = mLinks[index];
      if (!link.record->joint->isEnabled()) continue;
      const bool childIsFirst = link.second == from;
      const int child = childIsFirst ? link.first : link.second;
      if (mReached[child]) continue;  // the way in, or a joint that closes a loop
      mOrder.emplace_back(&link, childIsFirst);
      mReached[child] = 1;
      placed[child] = 1;
      mQueue.push_back(child);
    }
  }
}

void JointTree::place() {
  for (const auto& [link, childIsFirst] : mOrder) placeChild(*link, childIsFirst);
}

void JointTree::placeChild(const Link& link, bool childIsFirst) {
  const Record& record = *link.record;
  const zelk::AttachmentPair& pair = *record.joint->getAttachmentPair();
  zelk::RigidBody* first = pair.getAttachment1()->getRigidBody();
  zelk::RigidBody* second = pair.getAttachment2()->getRigidBody();
  zelk::RigidBody* parent = childIsFirst ? second : first;
  zelk::RigidBody* child = childIsFirst ? first : second;

  // The joint's own motion since it was recorded, in the axis frame, and its
  // speeds now.
  zelk::AffineMatrix4x4 motion;
  double turnSpeed = 0.0, slideSpeed = 0.0;
  const auto& angles = pair.getAngles();
  for (std::size_t i = 0; i < angles.size(); ++i) {
    const double moved = angles[i]->getValue() - record.start[i];
    const zelk::AffineMatrix4x4 step =
        angles[i]->getType() == zelk::Angle::ROTATIONAL
            ? zelk::AffineMatrix4x4::rotate(zelk::Quat(moved, zelk::Vec3::Z_AXIS()))
            : zelk::AffineMatrix4x4::translate(0, 0, moved);
    motion = zelk::AffineMatrix4x4::mult(motion, step);
    (angles[i]->getType() == zelk::Angle::ROTATIONAL ? turnSpeed : slideSpeed) += angles[i]->getSpeed();
  }
  // First body = relative · axis⁻¹ · motion · axis · second body.
  const zelk::AffineMatrix4x4 firstFromSecond = zelk::AffineMatrix4x4::mult(
      record.relative,
      zelk::AffineMatrix4x4::mult(record.axisInverse, zelk::AffineMatrix4x4::mult(motion, record.axis)));
  const zelk::AffineMatrix4x4 parentWorld = worldOf(parent);
  child->getFrame()->setMatrix(
      zelk::AffineMatrix4x4::mult(childIsFirst ? firstFromSecond : firstFromSecond.inverse(), parentWorld));

  // Velocities: the parent's, carried to the child's origin, plus the joint's
  // (the first body's relative to the second; the reverse for a second child).
  const bool parentMoves = parent && parent->getMotionControl() != zelk::RigidBody::STATIC;  // a static body never does
  const zelk::Vec3 parentVelocity = parentMoves ? parent->getVelocity() : zelk::Vec3();
  const zelk::Vec3 parentSpin = parentMoves ? parent->getAngularVelocity() : zelk::Vec3();
  const zelk::AffineMatrix4x4 axisWorld = zelk::AffineMatrix4x4::mult(record.axis, worldOf(second));
  zelk::Vec3 direction = axisWorld.transform3x3(zelk::Vec3::Z_AXIS());
  direction.normalize();
  const double sign = childIsFirst ? 1.0 : -1.0;
  const zelk::Vec3 spin = direction * (sign * turnSpeed);
  const zelk::Vec3 at = child->getPosition();
  child->setAngularVelocity(parentSpin + spin);
  child->setVelocity(parentVelocity + (parentSpin ^ (at - parentWorld.getTranslate())) +
                     (spin ^ (at - axisWorld.getTranslate())) + direction * (sign * slideSpeed));
}

}  // namespace zelkSDK
