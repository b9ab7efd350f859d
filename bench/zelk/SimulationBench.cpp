// Cost of one simulation step in the stand-in engine: 1,000 bodies, 1,000
// hinges with their motors, ranges and locks in use, and 10 listeners spread
// over the four phases that look up engine objects by name as the signal
// listeners do.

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

void BM_RecursiveLookup(benchmark::State& state) {
  zelkSDK::AssemblyRef root;
  zelkSDK::SimulationRef sim = makeScene(root);
  zelk::Name name("body999");
  for (auto _ : state) benchmark::DoNotOptimize(root->getRigidBody(name, true));
}
BENCHMARK(BM_RecursiveLookup);

}  // namespace
