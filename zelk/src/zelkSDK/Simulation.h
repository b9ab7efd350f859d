#pragma once

#include <zelk/DynamicsSystem.h>
#include <zelk/StandIn.h>
#include <zelkCollide/Geometry.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/EventListener.h>
#include <zelkSDK/JointTree.h>
#include <zelkSDK/MaterialManager.h>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zelkSDK {

/// Assemblies, listeners, materials and the time. One step (`stepForward`):
///   1. every step listener's `preCollide`  (mask bit 1)
///   2. collision detection                 (nothing: this engine detects no contacts)
///   3. every `pre`                         (mask bit 2)
///   4. the solve, by ideal kinematics: joint angles (motors, locks, ranges),
///      the power lines' units; dynamic and kinematic bodies move by their
///      velocities, except those that hang through joints from the world or a
///      static or kinematic body, which then take the poses their joints give
///      (`JointTree`); a joint switched off takes its coordinates where its
///      frames then stand, whole turns counted; observer frames difference
///      their poses
///   5. every `post`                        (mask bit 4)
///   6. every `last`                        (mask bit 8)
/// Within a phase, higher priority first, equal priorities in the order
/// added. A listener added during a phase is first called in the next phase
/// (of the same step); a listener removed during a phase is not called again,
/// not even later in that phase.
class Simulation : public zelk::Referenced {
public:
  Simulation();

  /// Refuses null and an assembly already held (false). The joints it holds
  /// are recorded here (JointTree): their coordinates where their frames
  /// stand, each rotational one keeping the turns it had, if read before.
  /// An add costs what the assembly holds, not what the simulation holds:
  /// the flat lists of the whole contents are made again once, before the
  /// next step (a joint of the assembly to a body outside it is recorded by
  /// making them at once).
  bool add(Assembly* assembly);
  /// False when not held. The records of the joints it holds are forgotten
  /// at once, at the cost of what it holds, not what the simulation holds.
  bool remove(Assembly* assembly);
  /// The assemblies held, in the order they were added.
  const zelk::Vector<AssemblyRef>& getAssemblies() const {
    closeHoles();
    return mAssemblies;
  }

  /// Holds the listener and calls its `addNotification`. Refuses null and a
  /// listener already held (false).
  bool add(EventListener* listener, int priority = 0);
  /// Calls `removeNotification` and lets the listener go; false when not held.
  bool remove(EventListener* listener);
  /// The listeners held, in calling order.
  zelk::Vector<EventListener*> getEventListeners() const;

  MaterialManager* getMaterialManager() const { return mMaterialManager.get(); }
  zelkCollide::Space* getSpace() const { return mSpace.get(); }
  zelk::DynamicsSystem* getDynamicsSystem() const { return mDynamics.get(); }
  bool setTimeStep(double dt) { return mDynamics->getTimeGovernor()->setTimeStep(dt); }
  double getTimeStep() const { return mDynamics->getTimeGovernor()->getTimeStep(); }
  zelk::TimeStamp getTimeStamp() const { return mDynamics->getTimeGovernor()->getTimeStamp(); }
#if ZELK_STANDIN_EXTRAS
  std::uint64_t getStepCount() const { return mStepCount; }
#endif

  /// One step; false (and nothing done) when called from inside a step. An
  /// exception from a listener ends the step and reaches the caller; the
  /// simulation can step again afterwards.
  bool stepForward();
#if ZELK_STANDIN_EXTRAS
  /// True while a step runs (from inside a listener's callback).
  bool isStepping() const { return mStepping; }
#endif
  /// The most steps one `stepTo` takes: a call cannot be interrupted, so a
  /// target far away (or a tiny time step) is refused instead of running
  /// for hours.
  static constexpr std::uint64_t kMaxStepsPerStepTo = 1'000'000;
  /// Steps until the time reaches `t` (within half a step). Throws
  /// std::invalid_argument, before any step, when `t` is not finite or when
  /// reaching it would take more than kMaxStepsPerStepTo steps; the text
  /// names the target and the number of steps.
  void stepTo(zelk::TimeStamp t);

protected:
  ~Simulation() override;

private:
  struct Entry {
    EventListenerRef listener;
    StepEventListener* step;  // null for listeners that take no step callbacks
    int priority;
    std::uint64_t order;
    bool active;
  };
  enum Phase { PRE_COLLIDE = 1, PRE = 2, POST = 4, LAST = 8 };

  void runStep();
  void runPhase(Phase phase, zelk::TimeStamp t);
  void settleListeners();
  void insertSorted(Entry entry);
  void refreshContents();
  void collect(Assembly* assembly);
  /// The assembly and every assembly inside it, in mTree.
  const std::vector<const Assembly*>& treeOf(const Assembly& assembly);
  /// Records the joints of a newly added assembly; false when one of them
  /// reaches a body outside it, which only the whole contents tell about.
  bool recordJointsOf(const Assembly& assembly);
  void solve(double dt);

  /// Closes the holes that removes left in mAssemblies, in one pass.
  void closeHoles() const;

  // The assemblies held, in the order they were added. A remove leaves an
  // empty reference in its place, which the next read of the list or the
  // next step closes, so that removing one does not move all the others.
  mutable zelk::Vector<AssemblyRef> mAssemblies;
  mutable std::unordered_map<const Assembly*, std::size_t> mHeld;  // each one's place in mAssemblies
  mutable std::size_t mHoles = 0;
  zelk::Vector<Entry> mListeners;
  zelk::Vector<Entry> mPending;
  std::uint64_t mNextOrder = 0;
  bool mInPhase = false;
  bool mStepping = false;
  std::uint64_t mStepCount = 0;

  // Flat lists of what the solve touches, rebuilt when any assembly changes.
  unsigned long mContentRevision = ~0ul;
  zelk::Vector<zelk::RigidBody*> mBodies;
  zelk::Vector<zelk::Constraint*> mConstraints;
  zelk::Vector<zelk::ObserverFrame*> mObservers;
  zelk::Vector<Assembly*> mAllAssemblies;
  JointTree mJointTree;
  std::vector<char> mPlaced;  // per body of mBodies: placed by its joint this step
  // Scratch lists of treeOf and recordJointsOf.
  std::vector<const Assembly*> mTree;
  std::unordered_set<const zelk::RigidBody*> mAddedBodies;

  zelk::ref_ptr<MaterialManager> mMaterialManager;
  zelk::ref_ptr<zelkCollide::Space> mSpace;
  zelk::ref_ptr<zelk::DynamicsSystem> mDynamics;
};

using SimulationRef = zelk::ref_ptr<Simulation>;

}  // namespace zelkSDK
