#include <zelkSDK/Simulation.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>
#include <unordered_set>

namespace zelk {

bool TimeGovernor::setTimeStep(double dt) {
  if (!(dt > 0.0) || !std::isfinite(dt)) return false;
  mTimeStep = dt;
  return true;
}

}  // namespace zelk

namespace zelkSDK {

Simulation::Simulation()
    : mMaterialManager(new MaterialManager()), mSpace(new zelkCollide::Space()), mDynamics(new zelk::DynamicsSystem()) {}

Simulation::~Simulation() {
  for (auto& e : mListeners)
    if (e.active) e.listener->mSimulation = nullptr;
  for (auto& e : mPending)
    if (e.active) e.listener->mSimulation = nullptr;
}

bool Simulation::add(Assembly* assembly) {
  if (!assembly || !mHeld.try_emplace(assembly, mAssemblies.size()).second) return false;
  mAssemblies.push_back(AssemblyRef(assembly));
  // The whole contents are made again before the next step; the joints'
  // coordinates exist from now on, so that they read right before it.
  mContentRevision = ~0ul;
  if (!recordJointsOf(*assembly)) refreshContents();
  return true;
}

bool Simulation::remove(Assembly* assembly) {
  const auto held = mHeld.find(assembly);
  if (held == mHeld.end()) return false;
  // Its joints leave with it: one that comes back is recorded afresh, from
  // where its frames stand then, as if it had never been here.
  for (const Assembly* each : treeOf(*assembly))
    for (const auto& joint : each->getConstraints()) mJointTree.forget(joint.get());
  // Let go last: the list may hold its last reference.
  const AssemblyRef leaving = std::move(mAssemblies[held->second]);
  mHeld.erase(held);
  ++mHoles;
  mContentRevision = ~0ul;
  return true;
}

void Simulation::closeHoles() const {
  if (!mHoles) return;
  std::size_t to = 0;
  for (std::size_t from = 0; from < mAssemblies.size(); ++from) {
    if (!mAssemblies[from].valid()) continue;
    if (to != from) {
      mAssemblies[to] = std::move(mAssemblies[from]);
      mHeld[mAssemblies[to].get()] = to;
    }
    ++to;
  }
  mAssemblies.resize(to);
  mHoles = 0;
}

const std::vector<const Assembly*>& Simulation::treeOf(const Assembly& assembly) {
  mTree.assign(1, &assembly);
  for (std::size_t i = 0; i < mTree.size(); ++i)
    for (const auto& a : mTree[i]->getAssemblies()) mTree.push_back(a.get());
  return mTree;
}

bool Simulation::recordJointsOf(const Assembly& assembly) {
  mAddedBodies.clear();
  for (const Assembly* each : treeOf(assembly))
    for (const auto& b : each->getRigidBodies()) mAddedBodies.insert(b.get());
  const auto inside = [this](const zelk::RigidBody* body) { return !body || mAddedBodies.count(body); };
  for (const Assembly* each : mTree)
    for (const auto& joint : each->getConstraints())
      if (!inside(joint->getBodyAt(0)) || !inside(joint->getBodyAt(1))) return false;
  for (const Assembly* each : mTree)
    for (const auto& joint : each->getConstraints()) mJointTree.enter(joint.get());
  return true;
}

bool Simulation::add(EventListener* listener, int priority) {
  if (!listener || listener->mSimulation) return false;
  listener->mSimulation = this;
  listener->mPriority = priority;
  Entry entry{listener, dynamic_cast<StepEventListener*>(listener), priority, mNextOrder++, true};
  if (mInPhase) mPending.push_back(std::move(entry));
  else insertSorted(std::move(entry));
  listener->addNotification();
  return true;
}

bool Simulation::remove(EventListener* listener) {
  if (!listener || listener->mSimulation != this) return false;
  auto drop = [&](zelk::Vector<Entry>& list) {
    for (auto& e : list)
      if (e.active && e.listener.get() == listener) {
        e.active = false;
        return true;
      }
    return false;
  };
  if (!drop(mListeners) && !drop(mPending)) return false;
  // The entry keeps the listener alive until the phase ends.
  EventListenerRef keep(listener);
  listener->removeNotification();
  listener->mSimulation = nullptr;
  if (!mInPhase) settleListeners();
  return true;
}

zelk::Vector<EventListener*> Simulation::getEventListeners() const {
  zelk::Vector<EventListener*> out;
  for (const auto& e : mListeners)
    if (e.active) out.push_back(e.listener.get());
  for (const auto& e : mPending)
    if (e.active) out.push_back(e.listener.get());
  return out;
}

void Simulation::insertSorted(Entry entry) {
  // Higher priority first; an equal priority goes after those already there.
  auto at = std::upper_bound(mListeners.begin(), mListeners.end(), entry,
                             [](const Entry& a, const Entry& b) { return a.priority > b.priority; });
  mListeners.insert(at, std::move(entry));
}

void Simulation::settleListeners() {
  std::erase_if(mListeners, [](const Entry& e) { return !e.active; });
  zelk::Vector<Entry> pending;
  pending.swap(mPending);
  for (auto& e : pending)
    if (e.active) insertSorted(std::move(e));
}

void Simulation::runPhase(Phase phase, zelk::TimeStamp t) {
  mInPhase = true;
  // Indexing, not iterators: the list does not change shape during a phase,
  // additions wait in mPending.
  for (std::size_t i = 0; i < mListeners.size(); ++i) {
    const Entry& e = mListeners[i];
    if (!e.active || !e.step || !(e.listener->getMask() & phase)) continue;
    switch (phase) {
      case PRE_COLLIDE: e.step->preCollide(t); break;
      case PRE: e.step->pre(t); break;
      case POST: e.step->post(t); break;
      case LAST: e.step->last(t); break;
    }
  }
  mInPhase = false;
  if (!mPending.empty() || std::any_of(mListeners.begin(), mListeners.end(), [](const Entry& e) { return !e.active; }))
    settleListeners();
}

void Simulation::collect(Assembly* assembly) {
  mAllAssemblies.push_back(assembly);
  for (const auto& b : assembly->getRigidBodies()) mBodies.push_back(b.get());
  for (const auto& c : assembly->getConstraints()) mConstraints.push_back(c.get());
  for (const auto& o : assembly->getObserverFrames()) mObservers.push_back(o.get());
  for (const auto& a : assembly->getAssemblies()) collect(a.get());
}

void Simulation::refreshContents() {
  unsigned long revision = Assembly::getContentRevision();
  if (revision == mContentRevision) return;
  mBodies.clear();
  mConstraints.clear();
  mObservers.clear();
  mAllAssemblies.clear();
  closeHoles();
  for (const auto& a : mAssemblies) collect(a.get());
  // An object reachable twice (a body in two assemblies) is stepped once.
  auto unique = [](auto& list) {
    std::unordered_set<const void*> seen;
    std::erase_if(list, [&seen](const auto* p) { return !seen.insert(p).second; });
  };
  unique(mBodies);
  unique(mConstraints);
  unique(mObservers);
  unique(mAllAssemblies);
  mJointTree.rebuild(mBodies, mConstraints);
  mContentRevision = revision;
}

void Simulation::solve(double dt) {
  refreshContents();
  // A joint switched on since the last step holds its bodies where they
  // stand now, its coordinates stepping from there.
  mJointTree.takeSwitchedOn();
  for (auto* o : mObservers) o->storePose();
  for (auto* c : mConstraints) c->stepKinematics(dt);
  for (auto* a : mAllAssemblies) a->stepKinematics(dt);
  mJointTree.walk(mPlaced);
  // Sibling bodies share a parent frame: its world matrix is computed once.
  const zelk::Frame* lastParent = nullptr;
  zelk::AffineMatrix4x4 parentWorld, parentInverse;
  for (std::size_t i = 0; i < mBodies.size(); ++i) {
    zelk::RigidBody* b = mBodies[i];
    if (mPlaced[i]) continue;
    const zelk::Frame* parent = b->getFrame()->getParent();
    if (parent && parent != lastParent) {
      parentWorld = parent->getMatrix();
      parentInverse = parentWorld.inverse();
      lastParent = parent;
    }
    b->integrate(dt, parentWorld, parentInverse);
  }
  mJointTree.place();  // from where the roots have moved
  // A joint switched off reads where its bodies now stand.
  for (auto* c : mConstraints)
    if (!c->isEnabled()) c->followFrames(dt);
  for (auto* o : mObservers) o->update(dt);
}

bool Simulation::stepForward() {
  if (mStepping) return false;
  mStepping = true;
  // A listener may drop the last outside reference; keep the simulation alive
  // to the end of the step (unless nobody held it to begin with).
  bool held = getReferenceCount() > 0;
  if (held) zelk::Referenced::reference();
  try {
    runStep();
  } catch (...) {
    // A listener threw: the step ends there, and the simulation stays able to
    // step (and to be replaced) afterwards.
    mInPhase = false;
    settleListeners();
    mStepping = false;
    if (held) zelk::Referenced::unreference();  // may delete this: nothing after it
    throw;
  }
  mStepping = false;
  if (held) zelk::Referenced::unreference();  // may delete this: nothing after it
  return true;
}

void Simulation::runStep() {
  zelk::TimeGovernor* clock = mDynamics->getTimeGovernor();
  double dt = clock->getTimeStep();
  zelk::TimeStamp start = clock->getTimeStamp();
  runPhase(PRE_COLLIDE, start);
  runPhase(PRE, start);
  solve(dt);
  clock->setTimeStamp(start + dt);
  ++mStepCount;
  zelk::TimeStamp end = clock->getTimeStamp();
  runPhase(POST, end);
  runPhase(LAST, end);
}

void Simulation::stepTo(zelk::TimeStamp t) {
  if (!std::isfinite(t))
    throw std::invalid_argument(fmt::format("stepTo: the target time {} is not finite", t));
  const double dt = getTimeStep();
  const zelk::TimeStamp now = getTimeStamp();
  // The steps that bring the time within half a step of the target.
  const double steps = std::max(0.0, std::ceil((t - now) / dt - 0.5));
  if (!(steps <= static_cast<double>(kMaxStepsPerStepTo)))
    throw std::invalid_argument(fmt::format(
        "stepTo: reaching the target time {} from {} takes {:.15g} steps of {}, more than the {} one call may take", t,
        now, steps, dt, kMaxStepsPerStepTo));
  // Bounded by the count as well: a time too large for the step to change
  // it must not loop for ever.
  for (auto n = static_cast<std::uint64_t>(steps) + 1; n > 0 && getTimeStamp() + dt / 2 < t; --n)
    if (!stepForward()) return;
}

}  // namespace zelkSDK
