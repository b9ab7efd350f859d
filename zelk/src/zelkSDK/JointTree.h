#pragma once

#include <zelk/Constraint.h>
#include <zelk/RigidBody.h>

#include <unordered_map>
#include <vector>

namespace zelkSDK {

/// The bodies that hang through a tree of joints from the world, from a body
/// the solve does not push around (a static or kinematic one), or from the
/// root of a tree that hangs from nothing held, and how the solve places them
/// after the joints' coordinates have moved.
///
/// A joint's coordinates start where its attachment frames stand when they
/// are first asked for, or when it is recorded here (zelk::JointFrames: the
/// angle about, and the distance along, the second frame's Z axis from it to
/// the first frame). Each joint is recorded when it enters the simulation
/// (when its assembly is added; one added to an assembly held already, at the
/// next step), and recorded afresh when it is switched on while the
/// simulation holds it (at the next step, before its coordinates move): the
/// pose of its first body relative to its second (or the world), and its
/// coordinates where the frames stand then, a rotational one within half a
/// turn of the coordinate the joint had, if it had one (so a joint left at
/// 10 rad keeps its turns, and one on the fold at ±π keeps the side it was
/// read at, whichever side the frames' rounding gives now). The ranges on
/// when a joint enters clamp its coordinates as they stand; one switched on
/// later first counts a rotational coordinate in the whole turn of where it
/// stands that the enabled ranges hold (zelk::Constraint::stepKinematics). A
/// record is forgotten when its joint leaves the simulation, and one whose
/// attachment to the world has moved since (with its assembly) moves along
/// with it, so the joint holds its body where it held it relative to that
/// attachment.
/// Each step, walking breadth-first over the enabled joints, from the world
/// and the static and kinematic bodies first, then from each top not reached
/// yet (a body that is no enabled joint's first body), then from each body
/// not reached yet (a loop of joints has no top), both in the simulation's
/// order of bodies, each body reached for the first time is placed by its
/// joint: at the recorded relative pose, moved by how far each coordinate has
/// gone since, about or along the Z axis of the joint's second attachment
/// frame (a rotational coordinate turns, a translational one slides). A
/// joint without coordinates (lock, ball) holds the recorded pose. The body's velocities are the parent's carried to the
/// body plus the joint's own coordinate speeds. A joint that reaches a body
/// placed already (one that closes a loop) moves nothing.
///
/// So a tree that hangs from nothing held has its top as its root, whatever
/// the order or names of its bodies (a robot's root link: the mapping makes
/// a joint's first charge, a URDF joint's parent link, its second body; of
/// several tops, the first in the simulation's order), which moves by its own
/// velocity alone, as a body without joints does; the rest of the tree
/// follows it through the joints. In a tree with one top a joint moves the
/// bodies on its first body's side only.
class JointTree {
public:
  /// Takes the simulation's flat lists; joints recorded before and still held
  /// keep their records, new ones are recorded from the poses and
  /// coordinates they have now.
  void rebuild(const zelk::Vector<zelk::RigidBody*>& bodies, const zelk::Vector<zelk::Constraint*>& constraints);
  /// Records a joint that enters the simulation with both its bodies (or
  /// the world) as rebuild() will find it, before the next rebuild: one with
  /// the same body (or the world) on both sides places nothing and only has
  /// its coordinates.
  void enter(zelk::Constraint* joint);
  /// Forgets the record of a joint that leaves the simulation; rebuild()
  /// must come before the next walk.
  void forget(const zelk::Constraint* joint) { mRecords.erase(joint); }
  /// Records afresh, where their frames stand now, the joints switched on
  /// since they were recorded and on now; before the joints' coordinates
  /// step.
  void takeSwitchedOn();

  /// Finds the bodies the joints place this step: `placed[i]` tells whether
  /// body i of the list given to `rebuild` is one. Moves nothing.
  void walk(std::vector<char>& placed);
  /// Places them, parents first, from where the roots (which the walk leaves
  /// to their own velocities) are now.
  void place();

private:
  struct Record {
    zelk::ConstraintRef joint;
    /// First body's world pose times the inverse of the second's, when recorded.
    zelk::AffineMatrix4x4 relative;
    /// The second attachment frame in its body's coordinates (in the world's
    /// for a world attachment): its Z axis is the joint's axis.
    zelk::AffineMatrix4x4 axis, axisInverse;
    std::vector<double> start;  ///< the coordinates when recorded
    unsigned switchOns = 0;  ///< the joint's switch-ons when recorded
    /// The world pose of the joint's attachment to the world, if it has one,
    /// as `relative` and `axis` stand for it.
    zelk::AffineMatrix4x4 world;
  };
  struct Link {
    Record* record;
    int first, second;  ///< node indices; the world is the last node
  };

  Record& recordOf(zelk::Constraint* joint);
  static void take(Record& record);
  static void follow(Record& record);
  void placeChild(const Link& link, bool childIsFirst);

  const zelk::Vector<zelk::RigidBody*>* mBodies = nullptr;
  std::unordered_map<const zelk::Constraint*, Record> mRecords;
  std::vector<Link> mLinks;
  std::vector<std::vector<int>> mAdjacent;  ///< per node, the links that touch it
  std::vector<int> mQueue;
  std::vector<char> mReached;
  std::vector<char> mCarried;  ///< per node, whether it is an enabled joint's first body
  std::vector<std::pair<const Link*, bool>> mOrder;  ///< the links to place, and whether the child is first
};

}  // namespace zelkSDK
