// Cost of one simulation step in the stand-in engine: 1,000 bodies, 1,000
// hinges with their motors, ranges and locks in use, and 10 listeners spread
// over the four phases that look up engine objects by name as the signal
// listeners do; and of a step of 10,000 hinges, a fifth of them switched off.

#include <zelk/Joints.h>
#include <zelkSDK/Simulation.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kBodies = 1000;
constexpr int kListeners = 10;

/// Looks up a body and a joint by name in its phase, like the input and
/// output signal listeners.
class LookupListener : public zelkSDK::StepEventListener {
public:
  LookupListener(int mask, zelkSDK::Assembly* root, int index)
      : StepEventListener(mask), mRoot(root), mBody("body" + std::to_string(index)),
        mJoint("hinge" + std::to_string(index)) {}
  void preCollide(const zelk::TimeStamp&) override { touch(); }
  void pre(const zelk::TimeStamp&) override { touch(); }
  void post(const zelk::TimeStamp&) override { touch(); }
  void last(const zelk::TimeStamp&) override { touch(); }

private:
  void touch() {
    auto* body = mRoot->getRigidBody(mBody, true);
    auto* joint = dynamic_cast<zelk::Constraint1DOF*>(mRoot->getConstraint(mJoint, true));
    if (body && joint) joint->getMotor1D()->setSpeed(body->getVelocity()[0] + 0.1);
    benchmark::DoNotOptimize(joint);
  }
  zelkSDK::Assembly* mRoot;
  zelk::Name mBody, mJoint;
};

/// Ten sub-assemblies of 100 bodies each, every body hinged to the previous
/// one (the first to the world).
zelkSDK::SimulationRef makeScene(zelkSDK::AssemblyRef& root) {
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  sim->setTimeStep(0.01);
  root = new zelkSDK::Assembly(zelk::Name("root"));
  zelk::RigidBody* previous = nullptr;
  zelkSDK::Assembly* group = nullptr;
  for (int i = 0; i < kBodies; ++i) {
    if (i % 100 == 0) {
      group = new zelkSDK::Assembly(zelk::Name("group" + std::to_string(i / 100)));
      root->add(group);
    }
    auto* body = new zelk::RigidBody(zelk::Name("body" + std::to_string(i)));
    body->setVelocity(zelk::Vec3(0.1, 0, 0));
    body->setAngularVelocity(zelk::Vec3(0, 0, 0.05));
    group->add(body);
    auto* hinge = new zelk::Hinge(body, body->getFrame(), previous, previous ? previous->getFrame() : nullptr);
    hinge->setName(zelk::Name("hinge" + std::to_string(i)));
    hinge->getMotor1D()->setEnable(true);
    hinge->getMotor1D()->setSpeed(0.5);
    hinge->getRange1D()->setEnable(i % 2 == 0);
    hinge->getRange1D()->setRange(-1.0, 1.0);
    hinge->getLock1D()->setEnable(i % 7 == 0);
    group->add(hinge);
    previous = body;
  }
  sim->add(root.get());
  const int masks[] = {1, 2, 4, 8, 15};
  for (int i = 0; i < kListeners; ++i)
    sim->add(new LookupListener(masks[i % 5], root.get(), i * 97 % kBodies), 100 - i % 3);
  return sim;
}

void BM_Step(benchmark::State& state) {
  zelkSDK::AssemblyRef root;
  zelkSDK::SimulationRef sim = makeScene(root);
  sim->stepForward();  // builds the flat lists and name indexes
  for (auto _ : state) sim->stepForward();
  state.counters["bodies"] = kBodies;
  state.counters["joints"] = kBodies;
  state.counters["listeners"] = kListeners;
}
BENCHMARK(BM_Step)->Unit(benchmark::kMicrosecond);

/// 100 chains of 100 bodies, each body hinged to the previous one (the first
/// to the world) at a connector half a metre off its origin, turned by its
/// motor; every fifth hinge (1 in `offEvery`, none for 0) switched off, so
/// that the bodies beyond it move by their own velocities.
zelkSDK::SimulationRef makeChains(zelkSDK::AssemblyRef& root, int offEvery) {
  constexpr int kChains = 100, kLinks = 100;
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  sim->setTimeStep(0.01);
  root = new zelkSDK::Assembly(zelk::Name("root"));
  for (int c = 0; c < kChains; ++c) {
    auto* chain = new zelkSDK::Assembly(zelk::Name("chain" + std::to_string(c)));
    root->add(chain);
    zelk::RigidBody* previous = nullptr;
    for (int i = 0; i < kLinks; ++i) {
      auto* body = new zelk::RigidBody(zelk::Name("body" + std::to_string(c * kLinks + i)));
      body->setPosition(zelk::Vec3(i, c, 0));
      body->setAngularVelocity(zelk::Vec3(0, 0, 0.05));
      chain->add(body);
      zelk::AffineMatrix4x4 at;
      at.setTranslate(-0.5, 0, 0);
      auto* own = new zelk::Frame();
      own->setParent(body->getFrame());
      own->setLocalMatrix(at);
      auto* other = new zelk::Frame();
      at.setTranslate(previous ? 0.5 : i - 0.5, previous ? 0 : c, 0);
      if (previous) other->setParent(previous->getFrame());
      other->setLocalMatrix(at);
      auto* hinge = new zelk::Hinge(body, own, previous, other);
      hinge->getMotor1D()->setEnable(true);
      hinge->getMotor1D()->setSpeed(0.01 * (i % 7));
      hinge->setEnable(offEvery == 0 || i % offEvery != offEvery - 1);
      chain->add(hinge);
      previous = body;
    }
  }
  sim->add(root.get());
  return sim;
}

void BM_StepWithJointsOff(benchmark::State& state) {
  zelkSDK::AssemblyRef root;
  zelkSDK::SimulationRef sim = makeChains(root, static_cast<int>(state.range(0)));
  sim->stepForward();  // builds the flat lists and the joint records
  for (auto _ : state) sim->stepForward();
  state.counters["joints"] = 10000;
}
BENCHMARK(BM_StepWithJointsOff)->Arg(5)->ArgName("off_every")->Unit(benchmark::kMicrosecond);

void BM_RecursiveLookup(benchmark::State& state) {
  zelkSDK::AssemblyRef root;
  zelkSDK::SimulationRef sim = makeScene(root);
  zelk::Name name("body999");
  for (auto _ : state) benchmark::DoNotOptimize(root->getRigidBody(name, true));
}
BENCHMARK(BM_RecursiveLookup);

}  // namespace
