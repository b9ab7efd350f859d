#include <zelk/Joints.h>
#include <zelk/ObserverFrame.h>
#include <zelkSDK/Simulation.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zelk::Name;
using zelk::ref_ptr;
using zelk::Vec3;

/// Records every callback into a shared log as "<name>:<phase>@<time>".
class Probe : public zelkSDK::StepEventListener {
public:
  Probe(std::string name, int mask, std::vector<std::string>* log) : StepEventListener(mask), mName(std::move(name)), mLog(log) {}

  std::function<void(Probe&, const char*)> onCall;
  int added = 0, removed = 0;

  void addNotification() override { ++added; }
  void removeNotification() override { ++removed; }
  void preCollide(const zelk::TimeStamp& t) override { record("preCollide", t); }
  void pre(const zelk::TimeStamp& t) override { record("pre", t); }
  void post(const zelk::TimeStamp& t) override { record("post", t); }
  void last(const zelk::TimeStamp& t) override { record("last", t); }

private:
  void record(const char* phase, double t) {
    mLog->push_back(mName + ":" + phase + "@" + std::to_string(static_cast<int>(t * 100 + 0.5)));
    if (onCall) onCall(*this, phase);
  }
  std::string mName;
  std::vector<std::string>* mLog;
};

class SimulationFixture : public ::testing::Test {
protected:
  void SetUp() override { sim->setTimeStep(0.25); }
  ref_ptr<Probe> probe(const std::string& name, int mask, int priority) {
    ref_ptr<Probe> p = new Probe(name, mask, &log);
    EXPECT_TRUE(sim->add(p.get(), priority));
    return p;
  }
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  std::vector<std::string> log;
};

TEST_F(SimulationFixture, PhasesMasksAndPrioritiesOrderTheCalls) {
  auto a = probe("A", 15, 10);
  auto b = probe("B", 1, 99);
  auto c = probe("C", 1, 100);
  auto d = probe("D", 4, 100);
  auto e = probe("E", 8, 90);
  auto f = probe("F", 15, 10);  // ties with A: after it
  auto g = probe("G", 6, 50);
  g->setMask(2);  // the toggler's pattern: constructed with 6, narrowed to pre
  ASSERT_TRUE(sim->stepForward());
  EXPECT_EQ(log, (std::vector<std::string>{"C:preCollide@0", "B:preCollide@0", "A:preCollide@0", "F:preCollide@0",
                                           "G:pre@0", "A:pre@0", "F:pre@0", "D:post@25", "A:post@25", "F:post@25",
                                           "E:last@25", "A:last@25", "F:last@25"}));
  EXPECT_EQ(a->added, 1);
  EXPECT_EQ(a->getSimulation(), sim.get());
  EXPECT_EQ(a->getPriority(), 10);
  EXPECT_EQ(sim->getTimeStamp(), 0.25);
  EXPECT_EQ(sim->getStepCount(), 1u);
}

TEST_F(SimulationFixture, AddRefusesNullAndRepeats) {
  auto a = probe("A", 15, 0);
  EXPECT_FALSE(sim->add(a.get(), 5));
  EXPECT_FALSE(sim->add(static_cast<zelkSDK::EventListener*>(nullptr), 5));
  zelkSDK::SimulationRef other = new zelkSDK::Simulation();
  EXPECT_FALSE(other->add(a.get(), 0));  // one simulation at a time
  EXPECT_TRUE(sim->remove(a.get()));
  EXPECT_EQ(a->removed, 1);
  EXPECT_EQ(a->getSimulation(), nullptr);
  EXPECT_FALSE(sim->remove(a.get()));
  EXPECT_TRUE(other->add(a.get(), 0));
}

// The assemblies held keep the order of their adds through removes and adds
// again, whether the list is read between them or not, and a step moves the
// bodies of those held then and no others.
TEST(SimulationAssemblies, KeepTheOrderOfTheirAddsAndStepOnlyThoseHeld) {
  ref_ptr<zelkSDK::Simulation> sim = new zelkSDK::Simulation();
  sim->setTimeStep(1.0);
  std::vector<zelkSDK::AssemblyRef> held;
  std::vector<zelk::RigidBodyRef> bodies;
  for (const char* name : {"a", "b", "c", "d"}) {
    held.push_back(new zelkSDK::Assembly(name));
    bodies.push_back(new zelk::RigidBody(name));
    bodies.back()->setVelocity(Vec3(1, 0, 0));
    held.back()->add(bodies.back().get());
  }
  const auto names = [&] {
    std::string out;
    for (const auto& assembly : sim->getAssemblies()) out += assembly->getName().str();
    return out;
  };
  const auto moved = [&] {
    std::string out;
    for (const auto& body : bodies) out += std::to_string(static_cast<int>(body->getPosition().x()));
    return out;
  };
  auto [a, b, c, d] = std::tie(held[0], held[1], held[2], held[3]);
  EXPECT_TRUE(sim->add(a.get()) && sim->add(b.get()) && sim->add(c.get()));
  EXPECT_TRUE(sim->remove(b.get()));
  EXPECT_FALSE(sim->remove(b.get()));
  EXPECT_EQ(names(), "ac");
  EXPECT_TRUE(sim->add(d.get()) && sim->add(b.get()));
  EXPECT_FALSE(sim->add(a.get()));
  EXPECT_TRUE(sim->remove(a.get()) && sim->add(a.get()) && sim->remove(c.get()));  // not read between
  ASSERT_TRUE(sim->stepForward());
  EXPECT_EQ(moved(), "1101");
  EXPECT_EQ(names(), "dba");
  EXPECT_TRUE(sim->remove(d.get()) && sim->add(c.get()) && sim->remove(a.get()) && sim->add(d.get()));
  ASSERT_TRUE(sim->stepForward());
  EXPECT_EQ(moved(), "1212");
  EXPECT_EQ(names(), "bcd");

  // An assembly that only the simulation holds is let go by its remove.
  zelk::observer_ptr<zelkSDK::Assembly> watched(b.get());
  held[1] = nullptr;
  EXPECT_TRUE(sim->remove(watched.get()));
  EXPECT_EQ(watched.get(), nullptr);
  EXPECT_EQ(names(), "cd");
}

TEST_F(SimulationFixture, ListenersAddedDuringAPhaseStartAtTheNextPhase) {
  auto late = ref_ptr<Probe>(new Probe("L", 15, &log));
  auto a = probe("A", 15, 0);
  a->onCall = [&](Probe&, const char* phase) {
    if (std::string(phase) == "pre" && !late->getSimulation()) sim->add(late.get(), 100);
  };
  sim->stepForward();
  // Not called in the phase it was added in, first in post, then first by priority.
  EXPECT_EQ(log, (std::vector<std::string>{"A:preCollide@0", "A:pre@0", "L:post@25", "A:post@25", "L:last@25",
                                           "A:last@25"}));
  EXPECT_EQ(late->added, 1);
}

TEST_F(SimulationFixture, ListenersRemovedDuringAPhaseAreNotCalledAgain) {
  auto a = probe("A", 15, 10);
  auto b = probe("B", 15, 0);
  a->onCall = [&](Probe&, const char* phase) {
    if (std::string(phase) == "pre") sim->remove(b.get());
  };
  sim->stepForward();
  EXPECT_EQ(log, (std::vector<std::string>{"A:preCollide@0", "B:preCollide@0", "A:pre@0", "A:post@25", "A:last@25"}));
  EXPECT_EQ(b->removed, 1);
  EXPECT_EQ(sim->getEventListeners(), (zelk::Vector<zelkSDK::EventListener*>{a.get()}));
}

TEST_F(SimulationFixture, ListenerRemovingItselfWhileOnlyTheSimulationHoldsIt) {
  zelk::observer_ptr<Probe> watch;
  {
    ref_ptr<Probe> self = new Probe("S", 15, &log);
    self->onCall = [this](Probe& p, const char*) { sim->remove(&p); };
    sim->add(self.get(), 0);
    watch = self.get();
  }
  sim->stepForward();
  EXPECT_EQ(log, (std::vector<std::string>{"S:preCollide@0"}));
  EXPECT_EQ(watch.get(), nullptr);  // released at the end of the phase
  EXPECT_TRUE(sim->stepForward());
}

TEST_F(SimulationFixture, StepInsideAStepIsRefused) {
  auto a = probe("A", 1, 0);
  bool nested = true;
  bool stepping = false;
  a->onCall = [&](Probe&, const char*) {
    stepping = sim->isStepping();
    nested = sim->stepForward();
  };
  EXPECT_FALSE(sim->isStepping());
  EXPECT_TRUE(sim->stepForward());
  EXPECT_TRUE(stepping);
  EXPECT_FALSE(nested);
  EXPECT_FALSE(sim->isStepping());
  EXPECT_EQ(sim->getStepCount(), 1u);
}

TEST_F(SimulationFixture, AListenerThatThrowsEndsTheStepButNotTheSimulation) {
  auto a = probe("A", zelkSDK::StepEventListener::PRE_STEP, 0);
  bool fail = true;
  a->onCall = [&](Probe&, const char*) {
    if (fail) throw std::runtime_error("broken");
  };
  EXPECT_THROW(sim->stepForward(), std::runtime_error);
  EXPECT_FALSE(sim->isStepping());
  auto late = probe("late", zelkSDK::StepEventListener::PRE_STEP, 0);  // not held back as if inside a phase
  EXPECT_EQ(sim->getEventListeners().size(), 2u);
  fail = false;
  log.clear();
  EXPECT_TRUE(sim->stepForward());
  EXPECT_EQ(log, (std::vector<std::string>{"A:pre@0", "late:pre@0"}));  // the failed step took no time
}

/// A hinge between a body and the world, in an assembly added to the simulation.
class JointKinematics : public ::testing::Test {
protected:
  void SetUp() override {
    sim->setTimeStep(0.01);
    assembly->add(body.get());
    assembly->add(hinge.get());
    sim->add(assembly.get());
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(sim->stepForward());
  }
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly(Name("scene"));
  zelk::RigidBodyRef body = new zelk::RigidBody(Name("arm"));
  ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(body, body->getFrame(), nullptr, nullptr);
};

TEST_F(JointKinematics, SpeedMotorReachesSpeedTimesTime) {
  auto* motor = hinge->getMotor1D();
  motor->setEnable(true);
  motor->setSpeed(0.5);
  motor->setForceRange(-10, 10, 0);
  steps(200);
  EXPECT_NEAR(hinge->getAngle(), 0.5 * 2.0, 1e-9);
  EXPECT_EQ(hinge->getCurrentSpeed(), 0.5);
  EXPECT_EQ(motor->getCurrentForce(0), 0.0);
}

TEST_F(JointKinematics, LockHoldsAgainstTheMotor) {
  hinge->getMotor1D()->setEnable(true);
  hinge->getMotor1D()->setSpeed(3.0);
  hinge->getLock1D()->setEnable(true);
  hinge->getLock1D()->setPosition(0.3);
  steps(50);
  EXPECT_EQ(hinge->getAngle(), 0.3);
  EXPECT_EQ(hinge->getCurrentSpeed(), 0.0);
}

TEST_F(JointKinematics, RangeClamps) {
  hinge->getMotor1D()->setEnable(true);
  hinge->getMotor1D()->setSpeed(-1.0);
  hinge->getRange1D()->setEnable(true);
  hinge->getRange1D()->setRange(-0.25, 0.5);
  steps(20);
  EXPECT_NEAR(hinge->getAngle(), -0.2, 1e-12);  // still inside
  steps(20);
  EXPECT_EQ(hinge->getAngle(), -0.25);
  EXPECT_EQ(hinge->getCurrentSpeed(), 0.0);
}

TEST_F(JointKinematics, EffortMotorReportsItsForce) {
  auto* motor = hinge->getMotor1D();
  motor->setEnable(true);
  motor->setCompliance(1e-16);
  motor->setSpeed(0.0);
  motor->setForceRange(7.5, 7.5, 0);
  steps(1);
  EXPECT_EQ(motor->getCurrentForce(0), 7.5);
}

TEST_F(JointKinematics, DisabledJointOrControllerDoesNothing) {
  hinge->getMotor1D()->setSpeed(1.0);  // enabled switch still off
  steps(10);
  EXPECT_EQ(hinge->getAngle(), 0.0);
  hinge->getMotor1D()->setEnable(true);
  hinge->setEnable(false);
  steps(10);
  EXPECT_EQ(hinge->getAngle(), 0.0);
}

TEST_F(JointKinematics, AppendedControllerActsOnItsAngle) {
  zelk::Angle* angle = hinge->getAttachmentPair()->getAngles()[0].get();
  ref_ptr<zelk::TargetSpeedController> second =
      new zelk::TargetSpeedController(zelk::ConstraintAngleBasedData(hinge->getAttachmentPair(), angle));
  hinge->addSecondaryConstraint(Name("second"), second);
  second->setEnable(true);
  second->setSpeed(2.0);
  steps(100);
  EXPECT_NEAR(hinge->getAngle(), 2.0, 1e-9);
}

TEST(CylindricalKinematics, DegreesOfFreedomMoveIndependently) {
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  sim->setTimeStep(0.5);
  zelkSDK::AssemblyRef a = new zelkSDK::Assembly();
  ref_ptr<zelk::CylindricalJoint> cyl = new zelk::CylindricalJoint(nullptr, nullptr, nullptr, nullptr);
  a->add(cyl.get());
  sim->add(a.get());
  cyl->getMotor1D(0)->setEnable(true);
  cyl->getMotor1D(0)->setSpeed(0.2);
  cyl->getLock1D(1)->setEnable(true);
  cyl->getLock1D(1)->setPosition(-1.0);
  sim->stepForward();
  sim->stepForward();
  EXPECT_NEAR(cyl->getAngle(0), 0.2, 1e-12);
  EXPECT_EQ(cyl->getAngle(1), -1.0);
}

/// Bodies hung from the world or a static body through joints, stepped at
/// 0.01 s: each joint places its child from its coordinates.
class JointTree : public ::testing::Test {
protected:
  void SetUp() override {
    sim->setTimeStep(0.01);
    sim->add(assembly.get());
  }
  zelk::RigidBody* body(const Vec3& at, int control = zelk::RigidBody::DYNAMICS) {
    zelk::RigidBodyRef b = new zelk::RigidBody();
    b->setPosition(at);
    b->setMotionControl(control);
    assembly->add(b.get());
    return b.get();
  }
  /// A frame at `at` of `body` (of the world when null) whose Z axis is `axis`.
  static zelk::Frame* frame(const zelk::RigidBody* body, const Vec3& at, const Vec3& axis = Vec3(0, 0, 1)) {
    auto* f = new zelk::Frame();
    zelk::Quat q;
    q.setRotate(Vec3(0, 0, 1), axis);
    zelk::AffineMatrix4x4 world(q, at);
    f->setLocalMatrix(body ? zelk::AffineMatrix4x4::mult(world, body->getTransform().inverse()) : world);
    return f;
  }
  template <typename Joint>
  Joint* joint(zelk::RigidBody* first, zelk::RigidBody* second, const Vec3& at, const Vec3& axis = Vec3(0, 0, 1)) {
    ref_ptr<Joint> j = new Joint(first, frame(first, at, axis), second, frame(second, at, axis));
    assembly->add(j.get());
    return j.get();
  }
  template <typename Joint>
  Joint* driven(zelk::RigidBody* first, zelk::RigidBody* second, const Vec3& at, double speed,
                const Vec3& axis = Vec3(0, 0, 1)) {
    Joint* j = joint<Joint>(first, second, at, axis);
    j->getMotor1D()->setEnable(true);
    j->getMotor1D()->setSpeed(speed);
    return j;
  }
  void second() {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(sim->stepForward());
  }
  /// A hinge, a slide and a cylindrical joint, each from the world to a body
  /// of its own, driven for a second: the hinge at 6 rad/s, the slide at
  /// 0.5 m/s along x, the cylindrical joint at 0.3 m/s and -5 rad/s.
  struct DrivenJoints {
    zelk::RigidBody *arm, *slider, *sleeve;
    zelk::Hinge* hinge;
    zelk::Prismatic* rail;
    zelk::CylindricalJoint* shaft;
  };
  DrivenJoints drivenForASecond() {
    DrivenJoints d{};
    d.arm = body(Vec3(1, 0, 0));
    d.hinge = driven<zelk::Hinge>(d.arm, nullptr, Vec3(), 6.0);
    d.slider = body(Vec3(0, 2, 0));
    d.rail = driven<zelk::Prismatic>(d.slider, nullptr, Vec3(0, 2, 0), 0.5, Vec3(1, 0, 0));
    d.sleeve = body(Vec3(0, -2, 0));
    d.shaft = joint<zelk::CylindricalJoint>(d.sleeve, nullptr, Vec3(0, -2, 0));
    for (int dof : {0, 1}) d.shaft->getMotor1D(dof)->setEnable(true);
    d.shaft->getMotor1D(0)->setSpeed(0.3);
    d.shaft->getMotor1D(1)->setSpeed(-5.0);
    second();
    return d;
  }
  /// An empty scene in a new simulation, for a table's next row.
  void restart() {
    sim = new zelkSDK::Simulation();
    assembly = new zelkSDK::Assembly(Name("scene"));
    SetUp();
  }
  static void expectNear(const Vec3& actual, const Vec3& expected) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << "component " << i;
  }
  /// The body's X axis in the world.
  static Vec3 xAxis(const zelk::RigidBody* b) { return b->getRotation().rotate(Vec3(1, 0, 0)); }

  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly(Name("scene"));
};

TEST_F(JointTree, HingeTurnsItsBodyAboutTheAxisThroughTheConnector) {
  zelk::RigidBody* arm = body(Vec3(1, 0, 0));
  driven<zelk::Hinge>(arm, nullptr, Vec3(), 1.0);
  second();
  expectNear(arm->getPosition(), Vec3(std::cos(1.0), std::sin(1.0), 0));
  expectNear(xAxis(arm), Vec3(std::cos(1.0), std::sin(1.0), 0));
  expectNear(arm->getAngularVelocity(), Vec3(0, 0, 1));
  expectNear(arm->getVelocity(), Vec3(-std::sin(1.0), std::cos(1.0), 0));
}

TEST_F(JointTree, WorldAsFirstAttachmentTurnsTheBodyTheOtherWay) {
  zelk::RigidBody* arm = body(Vec3(1, 0, 0));
  driven<zelk::Hinge>(nullptr, arm, Vec3(), 1.0);
  second();
  expectNear(arm->getPosition(), Vec3(std::cos(1.0), -std::sin(1.0), 0));
  expectNear(arm->getAngularVelocity(), Vec3(0, 0, -1));
}

TEST_F(JointTree, PrismaticSlidesAlongItsAxisAndCylindricalDoesBoth) {
  zelk::RigidBody* slider = body(Vec3(0, 2, 0));
  driven<zelk::Prismatic>(slider, nullptr, Vec3(0, 2, 0), 0.5, Vec3(1, 0, 0));
  zelk::RigidBody* screw = body(Vec3(1, 0, 0));
  auto* cylindrical = joint<zelk::CylindricalJoint>(screw, nullptr, Vec3(), Vec3(0, 0, 1));
  for (int dof : {0, 1}) {
    cylindrical->getMotor1D(dof)->setEnable(true);
    cylindrical->getMotor1D(dof)->setSpeed(dof == 0 ? 0.25 : 1.0);
  }
  second();
  expectNear(slider->getPosition(), Vec3(0.5, 2, 0));
  expectNear(xAxis(slider), Vec3(1, 0, 0));
  expectNear(slider->getVelocity(), Vec3(0.5, 0, 0));
  expectNear(screw->getPosition(), Vec3(std::cos(1.0), std::sin(1.0), 0.25));
  expectNear(screw->getVelocity(), Vec3(-std::sin(1.0), std::cos(1.0), 0.25));
}

TEST_F(JointTree, ChainCarriesEachBodyThroughEveryJointAboveIt) {
  zelk::RigidBody* upper = body(Vec3(1, 0, 0));
  zelk::RigidBody* fore = body(Vec3(2, 0, 0));
  zelk::RigidBody* hand = body(Vec3(3, 0, 0));
  zelk::RigidBody* ball = body(Vec3(2, 1, 0));
  driven<zelk::Hinge>(upper, nullptr, Vec3(), 1.0);
  driven<zelk::Hinge>(fore, upper, Vec3(1, 0, 0), 1.0);
  joint<zelk::LockJoint>(hand, fore, Vec3(2.5, 0, 0));  // held as it was
  joint<zelk::BallJoint>(fore, ball, Vec3(2, 0.5, 0));  // the child on the second side
  second();
  const Vec3 elbow(std::cos(1.0), std::sin(1.0), 0);
  const Vec3 along(std::cos(2.0), std::sin(2.0), 0);
  const Vec3 across(-std::sin(2.0), std::cos(2.0), 0);
  expectNear(upper->getPosition(), elbow);
  expectNear(fore->getPosition(), elbow + along);
  expectNear(xAxis(fore), along);
  expectNear(hand->getPosition(), elbow + along * 2.0);
  expectNear(ball->getPosition(), elbow + along + across);
  // Velocities of the motion: ω × r summed down the chain.
  const Vec3 z(0, 0, 1);
  expectNear(fore->getAngularVelocity(), Vec3(0, 0, 2));
  expectNear(fore->getVelocity(), (z ^ fore->getPosition()) + (z ^ along));
  expectNear(hand->getVelocity(), (z ^ hand->getPosition()) + (z ^ (along * 2.0)));
  expectNear(ball->getAngularVelocity(), Vec3(0, 0, 2));
}

TEST_F(JointTree, StaticAndKinematicBodiesAreRootsAndLoopsAndFreeBodiesAreLeftAlone) {
  zelk::RigidBody* post = body(Vec3(0, 0, 0), zelk::RigidBody::STATIC);
  post->setRotation(zelk::Quat(std::numbers::pi / 2, Vec3(0, 0, 1)));
  zelk::RigidBody* door = body(Vec3(0, 1, 0));
  zelk::RigidBody* wing = body(Vec3(0, 2, 0));
  zelk::RigidBody* anchor = body(Vec3(5, 5, 5), zelk::RigidBody::STATIC);
  zelk::RigidBody* free = body(Vec3(9, 0, 0));
  free->setVelocity(Vec3(1, 0, 0));
  driven<zelk::Hinge>(door, post, Vec3(), 1.0);
  zelk::Hinge* wingHinge = driven<zelk::Hinge>(wing, door, Vec3(0, 1, 0), 1.0);
  // Closes a loop: the wing, held to the static anchor, reached first from there.
  joint<zelk::LockJoint>(wing, anchor, Vec3(0, 2, 0));
  // A kinematic cart moves by its velocity and carries its pole along.
  zelk::RigidBody* cart = body(Vec3(0, -5, 0), zelk::RigidBody::KINEMATICS);
  cart->setVelocity(Vec3(1, 0, 0));
  zelk::RigidBody* pole = body(Vec3(0, -4, 0));
  driven<zelk::Hinge>(pole, cart, Vec3(0, -5, 0), 1.0);
  second();
  expectNear(cart->getPosition(), Vec3(1, -5, 0));
  expectNear(pole->getPosition(), Vec3(1 - std::sin(1.0), -5 + std::cos(1.0), 0));
  expectNear(pole->getVelocity(), Vec3(1 - std::cos(1.0), -std::sin(1.0), 0));
  expectNear(door->getPosition(), Vec3(-std::sin(1.0), std::cos(1.0), 0));
  expectNear(wing->getPosition(), Vec3(0, 2, 0));
  expectNear(wing->getVelocity(), Vec3());
  EXPECT_NEAR(wingHinge->getAngle(), 1.0, 1e-9);  // its coordinate moves all the same
  expectNear(free->getPosition(), Vec3(10, 0, 0));
  expectNear(anchor->getPosition(), Vec3(5, 5, 5));
}

// A tree that hangs from nothing held follows its top, which moves by its
// own velocities alone: nothing moves in a step that drives nothing, and a
// driven joint turns the rest of the tree about it.
TEST_F(JointTree, ATreeHeldByNothingFollowsItsTop) {
  zelk::RigidBody* base = body(Vec3(0, 0, 0));
  zelk::RigidBody* arm = body(Vec3(2, 0, 0));
  zelk::Hinge* shoulder = driven<zelk::Hinge>(arm, base, Vec3(1, 0, 0), 0.0);
  zelk::RigidBody* tip = body(Vec3(0, 5, 0));
  zelk::RigidBody* stem = body(Vec3(1, 5, 0));
  driven<zelk::Hinge>(stem, tip, Vec3(0, 5, 0), 1.0);
  ASSERT_TRUE(sim->stepForward());
  expectNear(base->getPosition(), Vec3());
  expectNear(arm->getPosition(), Vec3(2, 0, 0));
  expectNear(xAxis(arm), Vec3(1, 0, 0));

  base->setVelocity(Vec3(0, 1, 0));
  base->setAngularVelocity(Vec3(0, 0, 0.5));
  shoulder->getMotor1D()->setSpeed(1.0);
  second();
  EXPECT_NEAR(shoulder->getAngle(), 1.0, 1e-9);
  expectNear(base->getPosition(), Vec3(0, 1, 0));
  expectNear(xAxis(base), Vec3(std::cos(0.5), std::sin(0.5), 0));
  const Vec3 elbow = Vec3(0, 1, 0) + Vec3(std::cos(0.5), std::sin(0.5), 0);
  expectNear(arm->getPosition(), elbow + Vec3(std::cos(1.5), std::sin(1.5), 0));
  expectNear(xAxis(arm), Vec3(std::cos(1.5), std::sin(1.5), 0));
  const Vec3 z(0, 0, 1);
  expectNear(arm->getAngularVelocity(), Vec3(0, 0, 1.5));
  expectNear(arm->getVelocity(), Vec3(0, 1, 0) + ((z * 0.5) ^ (arm->getPosition() - Vec3(0, 1, 0))) +
                                     (z ^ (arm->getPosition() - elbow)));
  // The tip came first: it stays, and the stem turns about it.
  expectNear(tip->getPosition(), Vec3(0, 5, 0));
  expectNear(stem->getPosition(), Vec3(std::cos(1.01), 5 + std::sin(1.01), 0));
}

// Three bodies a, b, c on the x axis, hinged about z between neighbours
// (joints given as first body, second body), each joint driven at 1 rad/s,
// added to the simulation in the row's order: the tree follows its top, the
// body that is no enabled joint's first body, wherever that top comes in the
// order; of several tops the first in the order, and a loop without a top
// follows its first body. Only the bodies the row names stay where they were.
TEST_F(JointTree, ATreeHeldByNothingFollowsItsTopWhereverItComesInTheOrder) {
  struct Row {
    const char* name;
    const char* order;  ///< the bodies in the order they are added
    std::vector<std::pair<char, char>> joints;
    const char* still;  ///< the bodies that do not move
    char off = 0;       ///< the first body of a joint switched off, if any
  } rows[] = {
      {"a chain added tip first", "cba", {{'b', 'a'}, {'c', 'b'}}, "a"},
      {"a chain that hangs from its middle", "abc", {{'a', 'b'}, {'c', 'b'}}, "b"},
      {"two tops, the later one first in the order", "bca", {{'b', 'a'}, {'b', 'c'}}, "c"},
      {"a top carried only by a joint switched off", "cba", {{'b', 'a'}, {'a', 'c'}}, "ac", 'a'},
      {"a loop without a top", "bac", {{'b', 'a'}, {'c', 'b'}, {'a', 'c'}}, "b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart();
    std::map<char, zelk::RigidBody*> bodies;
    auto at = [](char name) { return Vec3(name - 'a', 0, 0); };
    for (const char* name = row.order; *name; ++name) bodies[*name] = body(at(*name));
    for (auto [first, second] : row.joints) {
      zelk::Hinge* hinge = driven<zelk::Hinge>(bodies[first], bodies[second], (at(first) + at(second)) * 0.5, 1.0);
      if (first == row.off) hinge->setEnable(false);
    }
    second();
    for (auto [name, b] : bodies) {
      SCOPED_TRACE(std::string("body ") + name);
      if (std::strchr(row.still, name)) {
        expectNear(b->getPosition(), at(name));
        expectNear(xAxis(b), Vec3(1, 0, 0));
      } else {
        EXPECT_GT((b->getPosition() - at(name)).length(), 0.1);
      }
    }
  }
}

TEST_F(JointTree, CoordinatesStartWhereTheAttachmentFramesAre) {
  // An arm already turned 0.3 rad about the hinge at its end.
  zelk::RigidBody* arm = body(Vec3(std::cos(0.3), std::sin(0.3), 0));
  arm->setRotation(zelk::Quat(0.3, Vec3(0, 0, 1)));
  auto* end = new zelk::Frame();
  end->setLocalTranslate(Vec3(-1, 0, 0));
  ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(arm, end, nullptr, frame(nullptr, Vec3()));
  assembly->add(hinge.get());
  // A slider 0.5 m out along its rail, driven back into its range's end.
  zelk::RigidBody* slider = body(Vec3(0.5, 2, 0));
  ref_ptr<zelk::Prismatic> rail = new zelk::Prismatic(slider, frame(slider, Vec3(0.5, 2, 0), Vec3(1, 0, 0)), nullptr,
                                                      frame(nullptr, Vec3(0, 2, 0), Vec3(1, 0, 0)));
  assembly->add(rail.get());
  rail->getMotor1D()->setEnable(true);
  rail->getMotor1D()->setSpeed(-1.0);
  rail->getRange1D()->setEnable(true);
  rail->getRange1D()->setRange(0.25, 2.0);
  ASSERT_TRUE(sim->stepForward());
  EXPECT_NEAR(hinge->getAngle(), 0.3, 1e-12);
  expectNear(arm->getPosition(), Vec3(std::cos(0.3), std::sin(0.3), 0));
  EXPECT_NEAR(rail->getAngle(), 0.49, 1e-12);
  second();
  EXPECT_EQ(rail->getAngle(), 0.25);
  expectNear(slider->getPosition(), Vec3(0.25, 2, 0));
}

// Joints that enter a simulation with their assembly have their coordinates
// from then on, before any step: the angle between their frames, folded
// into (-π, π].
// A joint has its coordinates before any simulation holds it, where its
// frames stand when they are first read (on the fold, ±π, as atan2 gives
// it); a simulation that records the joint keeps them, its turns included:
// when its assembly is added, when it is added inside an assembly already
// held, and when it comes back from another simulation.
TEST(JointCoordinates, ExistBeforeTheAddAndKeepTheirTurns) {
  constexpr double kPi = std::numbers::pi;
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly(Name("scene"));
  zelkSDK::AssemblyRef later = new zelkSDK::Assembly(Name("later"));
  std::vector<std::pair<ref_ptr<zelk::Hinge>, zelk::RigidBodyRef>> hinges;
  const double turns[] = {0.3, 4.0, -4.0, kPi, -kPi, 2.5};
  for (double turned : turns) {
    zelk::RigidBodyRef arm = new zelk::RigidBody();
    arm->setPosition(Vec3(std::cos(turned), std::sin(turned), 0));
    arm->setRotation(zelk::Quat(turned, Vec3(0, 0, 1)));
    zelkSDK::Assembly* into = turned == 2.5 ? later.get() : assembly.get();
    into->add(arm.get());
    auto* end = new zelk::Frame();
    end->setLocalTranslate(Vec3(-1, 0, 0));
    hinges.emplace_back(new zelk::Hinge(arm.get(), end, nullptr, new zelk::Frame()), arm);
    into->add(hinges.back().first.get());
  }
  auto expectCoordinates = [&](const char* when) {
    for (std::size_t i = 0; i < hinges.size(); ++i)
      EXPECT_NEAR(hinges[i].first->getAngle(), std::remainder(turns[i], 2 * kPi), 1e-12) << turns[i] << " " << when;
  };
  expectCoordinates("before any add");
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  ASSERT_TRUE(sim->add(assembly.get()));
  expectCoordinates("once the assembly is added");
  ASSERT_TRUE(assembly->add(later.get()));
  expectCoordinates("added inside an assembly held");
  ASSERT_TRUE(sim->stepForward());
  expectCoordinates("after a step");

  // Locked 10 rad on, then in a simulation of its own: no turn is lost.
  zelk::Hinge* hinge = hinges[0].first.get();
  hinge->getLock1D()->setEnable(true);
  hinge->getLock1D()->setPosition(10.0);
  ASSERT_TRUE(sim->stepForward());
  const Vec3 at = hinges[0].second->getPosition();
  hinge->getLock1D()->setEnable(false);
  ASSERT_TRUE(sim->remove(assembly.get()));
  zelkSDK::SimulationRef next = new zelkSDK::Simulation();
  ASSERT_TRUE(next->add(assembly.get()));
  EXPECT_NEAR(hinge->getAngle(), 10.0, 1e-12);
  ASSERT_TRUE(next->stepForward());
  EXPECT_NEAR(hinge->getAngle(), 10.0, 1e-12);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(hinges[0].second->getPosition()[i], at[i], 1e-12) << i;
  EXPECT_NEAR(at[0], std::cos(10.0), 1e-12);
}

// A joint read before its assembly enters a simulation that holds other
// assemblies, then turned by hand: the add takes its coordinate where its
// frames stand, and it reads that before any step and holds its body there
// in the step, whether it joins bodies of its own assembly or a body of an
// assembly held already.
TEST(JointCoordinates, TakenAtTheAddWhateverTheSimulationHolds) {
  for (bool reachesOut : {false, true}) {
    SCOPED_TRACE(reachesOut ? "to a body held already" : "within its assembly");
    zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
    sim->setTimeStep(0.01);
    std::vector<zelkSDK::AssemblyRef> others;
    for (int i = 0; i < 3; ++i) {
      others.push_back(new zelkSDK::Assembly(Name("other")));
      zelk::RigidBodyRef body = new zelk::RigidBody();
      others.back()->add(body.get());
      others.back()->add(ref_ptr<zelk::Hinge>(new zelk::Hinge(body.get(), new zelk::Frame(), nullptr, new zelk::Frame())).get());
      ASSERT_TRUE(sim->add(others.back().get()));
    }
    zelk::RigidBodyRef post = new zelk::RigidBody();
    post->setMotionControl(zelk::RigidBody::STATIC);
    others[1]->add(post.get());
    zelkSDK::AssemblyRef arm = new zelkSDK::Assembly(Name("arm"));
    zelk::RigidBodyRef link = new zelk::RigidBody();
    link->setPosition(Vec3(1, 0, 0));
    arm->add(link.get());
    if (!reachesOut) arm->add(post.get());
    auto* end = new zelk::Frame();
    end->setLocalTranslate(Vec3(-1, 0, 0));
    ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(link.get(), end, post.get(), new zelk::Frame());
    arm->add(hinge.get());
    EXPECT_NEAR(hinge->getAngle(), 0.0, 1e-12);
    link->setPosition(Vec3(std::cos(0.7), std::sin(0.7), 0));
    link->setRotation(zelk::Quat(0.7, Vec3(0, 0, 1)));
    ASSERT_TRUE(sim->add(arm.get()));
    EXPECT_NEAR(hinge->getAngle(), 0.7, 1e-12);
    ASSERT_TRUE(sim->stepForward());
    EXPECT_NEAR(hinge->getAngle(), 0.7, 1e-12);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(link->getPosition()[i], Vec3(std::cos(0.7), std::sin(0.7), 0)[i], 1e-12);
  }
}

// A hand-made arm: its upper link hinged to the world at the origin (the
// world the hinge's second side), its forearm hinged to the upper link, a
// slider on a rail whose first side is the world, and an observer frame on
// no body; two bays, the second turned a quarter about Z, in "robots". Moved
// into bay 2 by each way, the arm stands at once, and after each step, where
// one added straight there and driven in the same steps stands, and that is
// where the arm alone at the origin stands, carried by bay 2's placement.
TEST(MovedAssembly, StandsWhereItLiesAsIfAddedThereFirst) {
  struct Cell {
    zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
    zelkSDK::AssemblyRef robots = new zelkSDK::Assembly(Name("robots"));
    zelkSDK::AssemblyRef bays[3] = {nullptr, new zelkSDK::Assembly(Name("bay1")), new zelkSDK::Assembly(Name("bay2"))};
    zelkSDK::AssemblyRef arm = new zelkSDK::Assembly(Name("arm"));
    std::vector<zelk::RigidBodyRef> bodies;
    std::vector<zelk::Constraint1DOF*> joints;
    ref_ptr<zelk::ObserverFrame> mark = new zelk::ObserverFrame(nullptr, zelk::AffineMatrix4x4::translate(1, 1, 0));

    Cell() {
      sim->setTimeStep(0.1);
      bays[1]->getFrame()->setLocalTranslate(3, 0, 0);
      bays[2]->getFrame()->setLocalMatrix(
          zelk::AffineMatrix4x4(zelk::Quat(std::numbers::pi / 2, Vec3(0, 0, 1)), Vec3(-3, 2, 0)));
      robots->add(bays[1].get());
      robots->add(bays[2].get());
      sim->add(robots.get());
      const auto link = [this](const Vec3& at) {
        bodies.push_back(new zelk::RigidBody());
        bodies.back()->setMotionControl(zelk::RigidBody::DYNAMICS);
        bodies.back()->setPosition(at);
        arm->add(bodies.back().get());
        return bodies.back().get();
      };
      const auto frameAt = [](const Vec3& at, const Vec3& axis) {
        zelk::Quat q;
        q.setRotate(Vec3(0, 0, 1), axis);
        auto* frame = new zelk::Frame();
        frame->setLocalMatrix(zelk::AffineMatrix4x4(q, at));
        return frame;
      };
      zelk::RigidBody* upper = link(Vec3(0, 0, 0.25));
      zelk::RigidBody* fore = link(Vec3(0, 0, 0.7));
      zelk::RigidBody* slider = link(Vec3(1, 0, 0));
      const Vec3 y(0, 1, 0);
      joints.push_back(new zelk::Hinge(upper, frameAt(Vec3(0, 0, -0.25), y), nullptr, frameAt(Vec3(), y)));
      joints.push_back(new zelk::Hinge(fore, frameAt(Vec3(0, 0, -0.2), y), upper, frameAt(Vec3(0, 0, 0.25), y)));
      joints.push_back(new zelk::Prismatic(nullptr, frameAt(Vec3(1, 0, 0), Vec3(1, 0, 0)), slider, frameAt(Vec3(), Vec3(1, 0, 0))));
      for (zelk::Constraint1DOF* joint : joints) {
        arm->add(joint);
        joint->getMotor1D()->setEnable(true);
      }
      arm->add(mark.get());
    }
    bool step(double speed) {
      for (std::size_t i = 0; i < joints.size(); ++i) joints[i]->getMotor1D()->setSpeed(speed / double(i + 1));
      return sim->stepForward();
    }
  };
  struct Call {
    const char* what;  // "+1", "+2": add to a bay; "-1": remove from bay 1; "+s", "-s": add to, remove from
                       // the simulation's top level; "b": bay 1 into bay 2; "": a step
    double speed;
  };
  const std::vector<std::pair<const char*, std::vector<Call>>> ways = {
      {"a first add", {{"+2", 0}, {"", 0.6}, {"", -0.3}}},
      {"a move by add", {{"+1", 0}, {"", 0.6}, {"", 0.6}, {"+2", 0}, {"", -0.3}}},
      {"remove, then add", {{"+1", 0}, {"", 0.6}, {"-1", 0}, {"+2", 0}, {"", -0.3}}},
      {"remove, a step, then add", {{"+1", 0}, {"", 0.6}, {"-1", 0}, {"", 0.6}, {"+2", 0}, {"", -0.3}}},
      {"from the top level", {{"+s", 0}, {"", 0.6}, {"-s", 0}, {"+2", 0}, {"", -0.3}}},
      {"from the top level, a step between", {{"+s", 0}, {"", 0.6}, {"-s", 0}, {"", 0.6}, {"+2", 0}, {"", -0.3}}},
      {"the bay itself moved", {{"+1", 0}, {"", 0.6}, {"b", 0}, {"", -0.3}}},
  };
  const auto expectSame = [](const zelk::AffineMatrix4x4& actual, const zelk::AffineMatrix4x4& expected,
                             const std::string& what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual(i / 4, i % 4), expected(i / 4, i % 4), 1e-9) << what << ", element " << i;
  };
  for (const auto& [name, calls] : ways) {
    SCOPED_TRACE(name);
    const bool bayMoved = std::string(name) == "the bay itself moved";
    Cell c, reference, alone;
    if (bayMoved) {
      reference.bays[2]->add(reference.bays[1].get());
      reference.bays[1]->add(reference.arm.get());
    } else {
      reference.bays[2]->add(reference.arm.get());
    }
    alone.sim->add(alone.arm.get());
    const zelk::AffineMatrix4x4 place = reference.arm->getFrame()->getMatrix();
    bool inside = false, arrived = false;
    for (const Call& call : calls) {
      const std::string what = call.what;
      if (what.empty()) {
        ASSERT_TRUE(c.step(call.speed));
        if (inside) {
          reference.step(call.speed);
          alone.step(call.speed);
        }
      } else {
        bool done = false;
        if (what == "+1" || what == "+2") done = c.bays[what[1] - '0']->add(c.arm.get());
        if (what == "-1") done = c.bays[1]->remove(c.arm.get());
        if (what == "+s") done = c.sim->add(c.arm.get());
        if (what == "-s") done = c.sim->remove(c.arm.get());
        if (what == "b") done = c.bays[2]->add(c.bays[1].get());
        ASSERT_TRUE(done) << what;
        inside = what[0] == '+' || what == "b";
        arrived = what == "+2" || what == "b";
      }
      if (!arrived) continue;
      SCOPED_TRACE(what.empty() ? "a step" : what);
      for (std::size_t i = 0; i < c.bodies.size(); ++i) {
        expectSame(c.bodies[i]->getTransform(), reference.bodies[i]->getTransform(), "body " + std::to_string(i));
        expectSame(reference.bodies[i]->getTransform(),
                   zelk::AffineMatrix4x4::mult(alone.bodies[i]->getTransform(), place),
                   "the reference's body " + std::to_string(i));
      }
      for (std::size_t i = 0; i < c.joints.size(); ++i)
        EXPECT_NEAR(c.joints[i]->getAngle(), alone.joints[i]->getAngle(), 1e-12) << "joint " << i;
      expectSame(c.mark->getMatrix(), reference.mark->getMatrix(), "observer frame");
    }
  }
}

TEST_F(JointTree, DisabledJointLetsItsBodyGoAndCoordinatesSetBetweenStepsPlaceIt) {
  zelk::RigidBody* arm = body(Vec3(1, 0, 0));
  zelk::Hinge* hinge = driven<zelk::Hinge>(arm, nullptr, Vec3(), 0.0);
  hinge->getLock1D()->setEnable(true);
  hinge->getLock1D()->setPosition(std::numbers::pi);
  ASSERT_TRUE(sim->stepForward());
  expectNear(arm->getPosition(), Vec3(-1, 0, 0));
  hinge->setEnable(false);
  arm->setVelocity(Vec3(0, 1, 0));
  second();
  expectNear(arm->getPosition(), Vec3(-1, 1, 0));
}

// A link hinged to the world at the origin, which its motor turns and stops,
// and a part lying free 0.2 m beyond the link's tip, which a lock (or a ball
// joint) between the tip and the part picks. Switched on while the simulation
// runs, the joint holds the part where it lies then, at the first pick and at
// one after a release, and the part turns with the link from there; switched
// off, it leaves the part where it was let go; one on from the start holds
// the part where it lay when it entered the simulation.
TEST_F(JointTree, AJointSwitchedOnHoldsThePartWhereItLiesThen) {
  struct Row {
    const char* name;
    bool onFromTheStart;
    // 't': the link turned by the angle and stopped; '+', '-': the joint
    // switched on, off, and a step.
    std::vector<std::pair<char, double>> script;
  } rows[] = {
      {"the pick", false, {{'t', 0.5}, {'+', 0}, {'t', 0.3}}},
      {"a second pick after a release",
       false,
       {{'t', 0.5}, {'+', 0}, {'t', 0.3}, {'-', 0}, {'t', -0.4}, {'+', 0}, {'t', -0.2}}},
      {"on from the start", true, {{'t', 0.5}, {'t', 0.3}}},
  };
  for (bool ball : {false, true})
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(ball ? "ball joint, " : "lock, ") + row.name);
      restart();
      zelk::RigidBody* link = body(Vec3(0.5, 0, 0));
      zelk::Hinge* hinge = driven<zelk::Hinge>(link, nullptr, Vec3(), 0.0);
      zelk::RigidBody* part = body(Vec3(1.2, 0, 0));
      zelk::Frame* handle = frame(part, Vec3(1.2, 0, 0));
      zelk::Frame* tip = frame(link, Vec3(1, 0, 0));
      ref_ptr<zelk::Constraint> pick = ball ? ref_ptr<zelk::Constraint>(new zelk::BallJoint(part, handle, link, tip))
                                            : ref_ptr<zelk::Constraint>(new zelk::LockJoint(part, handle, link, tip));
      pick->setEnable(row.onFromTheStart);
      assembly->add(pick.get());
      ASSERT_TRUE(sim->stepForward());

      Vec3 lies(1.2, 0, 0);
      double linkTurn = 0.0, partTurn = 0.0;
      bool held = row.onFromTheStart;
      for (const auto& [what, angle] : row.script) {
        SCOPED_TRACE(std::string(1, what) + " " + std::to_string(angle));
        if (what == 't') {
          hinge->getMotor1D()->setSpeed(angle / 0.5);
          for (int i = 0; i < 50; ++i) ASSERT_TRUE(sim->stepForward());
          hinge->getMotor1D()->setSpeed(0.0);
          linkTurn += angle;
          if (held) {
            lies = zelk::Quat(angle, Vec3(0, 0, 1)).rotate(lies);
            partTurn += angle;
          }
        } else {
          pick->setEnable(what == '+');
          held = what == '+';
        }
        ASSERT_TRUE(sim->stepForward());
        expectNear(xAxis(link), Vec3(std::cos(linkTurn), std::sin(linkTurn), 0));
        expectNear(part->getPosition(), lies);
        expectNear(xAxis(part), Vec3(std::cos(partTurn), std::sin(partTurn), 0));
      }
    }
}

// A hinge and a slide switched on while the simulation runs take their
// coordinates where their frames stand then, the hinge keeping the whole
// turns it had, and hold their bodies there: each switched off, its body moved
// by hand (the hinge's arm 0.3 rad on from the 10 rad it was locked at, the
// slider 0.25 m along its rail and 0.1 m off it), and switched on again,
// between two steps or with a step between; then driven from there.
TEST_F(JointTree, AJointSwitchedOnTakesItsCoordinatesWhereItsFramesStandThen) {
  constexpr double kTurn = 10.3;
  for (bool stepBetween : {false, true}) {
    SCOPED_TRACE(stepBetween ? "a step between" : "between two steps");
    restart();
    zelk::RigidBody* arm = body(Vec3(1, 0, 0));
    zelk::Hinge* hinge = driven<zelk::Hinge>(arm, nullptr, Vec3(), 0.0);
    hinge->getLock1D()->setEnable(true);
    hinge->getLock1D()->setPosition(10.0);
    zelk::RigidBody* slider = body(Vec3(0, 2, 0));
    zelk::Prismatic* rail = driven<zelk::Prismatic>(slider, nullptr, Vec3(0, 2, 0), 0.0, Vec3(1, 0, 0));
    ASSERT_TRUE(sim->stepForward());
    expectNear(arm->getPosition(), Vec3(std::cos(10.0), std::sin(10.0), 0));
    hinge->getLock1D()->setEnable(false);

    hinge->setEnable(false);
    rail->setEnable(false);
    if (stepBetween) {
      ASSERT_TRUE(sim->stepForward());
    }
    arm->setPosition(Vec3(std::cos(kTurn), std::sin(kTurn), 0));
    arm->setRotation(zelk::Quat(kTurn, Vec3(0, 0, 1)));
    slider->setPosition(Vec3(0.25, 2.1, 0));
    hinge->setEnable(true);
    rail->setEnable(true);
    ASSERT_TRUE(sim->stepForward());
    EXPECT_NEAR(hinge->getAngle(), kTurn, 1e-9);
    EXPECT_NEAR(rail->getAngle(), 0.25, 1e-9);
    expectNear(arm->getPosition(), Vec3(std::cos(kTurn), std::sin(kTurn), 0));
    expectNear(slider->getPosition(), Vec3(0.25, 2.1, 0));

    hinge->getMotor1D()->setSpeed(0.2);
    rail->getMotor1D()->setSpeed(0.5);
    second();
    EXPECT_NEAR(hinge->getAngle(), kTurn + 0.2, 1e-9);
    EXPECT_NEAR(rail->getAngle(), 0.75, 1e-9);
    expectNear(arm->getPosition(), Vec3(std::cos(kTurn + 0.2), std::sin(kTurn + 0.2), 0));
    expectNear(xAxis(arm), Vec3(std::cos(kTurn + 0.2), std::sin(kTurn + 0.2), 0));
    expectNear(slider->getPosition(), Vec3(0.75, 2.1, 0));
  }
}

// The angle a body has turned about Z, from its rotation, the nearest to
// `near` of its whole turns.
double turnNear(const zelk::RigidBody* body, double near) {
  const zelk::Quat q = body->getRotation();
  const double turn = 2 * std::atan2(q.z(), q.w());
  return turn + std::round((near - turn) / (2 * std::numbers::pi)) * 2 * std::numbers::pi;
}

// A hinge, a slide and a cylindrical joint switched off while their motors
// drive them: their bodies fly on by their own velocities, and after every
// step each joint reads where its frames stand, a turn counting the whole
// turns its body makes (worked out here from the body's own rotation, step
// by step), 1.5 turns and more while off. Switched on again, each holds its
// body where it stands then, its turns kept, and drives it from there.
TEST_F(JointTree, AJointSwitchedOffReadsWhereItsBodyStandsWholeTurnsCounted) {
  const auto [arm, slider, sleeve, hinge, rail, shaft] = drivenForASecond();
  std::vector<zelk::Constraint*> joints = {hinge, rail, shaft};
  for (auto* j : joints) j->setEnable(false);
  double armTurn = 6.0, sleeveTurn = -5.0;
  for (int i = 1; i <= 150; ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + " off");
    ASSERT_TRUE(sim->stepForward());
    armTurn = turnNear(arm, armTurn);
    sleeveTurn = turnNear(sleeve, sleeveTurn);
    EXPECT_NEAR(hinge->getAngle(), armTurn, 1e-9);
    EXPECT_NEAR(rail->getAngle(), slider->getPosition()[0], 1e-9);
    EXPECT_NEAR(shaft->getAngle(1), sleeveTurn, 1e-9);
    EXPECT_NEAR(shaft->getAngle(0), sleeve->getPosition()[2], 1e-9);
  }
  EXPECT_NEAR(armTurn, 6.0 + 6.0 * 1.5, 1e-9);
  EXPECT_NEAR(sleeveTurn, -5.0 - 5.0 * 1.5, 1e-9);
  EXPECT_NEAR(rail->getAngle(), 0.5 + 0.5 * 1.5, 1e-9);

  hinge->getMotor1D()->setSpeed(0.0);
  rail->getMotor1D()->setSpeed(0.0);
  shaft->getMotor1D(0)->setSpeed(0.0);
  shaft->getMotor1D(1)->setSpeed(0.0);
  const Vec3 armAt = arm->getPosition(), sleeveAt = sleeve->getPosition();
  for (auto* j : joints) j->setEnable(true);
  ASSERT_TRUE(sim->stepForward());
  EXPECT_NEAR(hinge->getAngle(), armTurn, 1e-9);
  EXPECT_NEAR(shaft->getAngle(1), sleeveTurn, 1e-9);
  expectNear(arm->getPosition(), armAt);
  expectNear(sleeve->getPosition(), sleeveAt);
  hinge->getMotor1D()->setSpeed(-1.0);
  second();
  EXPECT_NEAR(hinge->getAngle(), armTurn - 1.0, 1e-9);
  EXPECT_NEAR(turnNear(arm, armTurn), armTurn - 1.0, 1e-9);
}

// A joint switched off reads the speeds its bodies move at, as its
// coordinates follow them: those they kept from its motors, and those given
// by hand while it is off.
TEST_F(JointTree, AJointSwitchedOffReadsTheSpeedsItsBodiesMoveAt) {
  const auto [arm, slider, sleeve, hinge, rail, shaft] = drivenForASecond();
  for (zelk::Constraint* j : std::initializer_list<zelk::Constraint*>{hinge, rail, shaft}) j->setEnable(false);
  auto expectSpeedsOfTheBodies = [&](const char* when) {
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(std::string(when) + ", step " + std::to_string(i));
      ASSERT_TRUE(sim->stepForward());
      EXPECT_NEAR(hinge->getCurrentSpeed(), arm->getAngularVelocity()[2], 1e-9);
      EXPECT_NEAR(rail->getCurrentSpeed(), slider->getVelocity()[0], 1e-9);
      EXPECT_NEAR(shaft->getCurrentSpeed(0), sleeve->getVelocity()[2], 1e-9);
      EXPECT_NEAR(shaft->getCurrentSpeed(1), sleeve->getAngularVelocity()[2], 1e-9);
    }
  };
  expectSpeedsOfTheBodies("as the motors left them");
  arm->setAngularVelocity(Vec3(0, 0, -3));
  slider->setVelocity(Vec3(-0.25, 0, 0));
  sleeve->setVelocity(Vec3(0, 0, 0.7));
  sleeve->setAngularVelocity(Vec3(0, 0, 2));
  expectSpeedsOfTheBodies("given by hand");
  EXPECT_NEAR(hinge->getCurrentSpeed(), -3, 1e-9);
}

// A range switched on while the simulation runs holds its joint where its
// bodies stand then: the hinge's count moves by the whole turns that bring it
// inside every enabled range (none where it lies inside; of several, the
// fewest; where none does, those that bring it nearest), so its arm does not
// move unless no turn of where it stands lies inside. The ranges on when the
// joint enters clamp the count it enters with, as does a range that leaves no
// angle with another. Each row: where the arm stands (a count beyond ±π taken
// by a lock for a step), the ranges on from the entry, those switched on, and
// the count the next step leaves.
TEST_F(JointTree, ARangeSwitchedOnHoldsItsJointWhereItStandsUpToWholeTurns) {
  constexpr double kTurn = 2 * std::numbers::pi;
  using Limits = std::vector<std::pair<double, double>>;
  struct Row {
    const char* name;
    double stands;
    Limits on, switched;
    double reads;
    bool hingeOff = false;
  } rows[] = {
      {"[3, 4] switched on at 3.5 - 2π", 3.5 - kTurn, {}, {{3, 4}}, 3.5},
      {"[3, 4] switched on beside [-10, 10]", 3.5 - kTurn, {{-10, 10}}, {{3, 4}}, 3.5},
      {"[-10, 10] switched on at 3.5 + 4π", 3.5 + 2 * kTurn, {}, {{-10, 10}}, 3.5 + kTurn},
      {"[-10, 10] switched on at 3.5 + 2π", 3.5 + kTurn, {}, {{-10, 10}}, 3.5 + kTurn},
      {"[-3, -2.5] switched on at 3.5", 3.5, {}, {{-3, -2.5}}, 3.5 - kTurn},
      {"[3.5, 5] switched on at 0: the nearer turn, then its end", 0, {}, {{3.5, 5}}, 5},
      {"[0.5, 4] switched on at 0: its start", 0, {}, {{0.5, 4}}, 0.5},
      {"[1, 2] and [3, 4] leave no angle", 0, {}, {{1, 2}, {3, 4}}, 3},
      {"[3, 4] on from the entry at 3.5 - 2π", 3.5 - kTurn, {{3, 4}}, {}, 3},
      {"[3, 4] switched on while the hinge is off", 3.5 - kTurn, {}, {{3, 4}}, 3.5, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart();
    const double folded = std::remainder(row.stands, kTurn);
    zelk::RigidBody* arm = body(Vec3(1, 0, 0));
    auto* hinge = joint<zelk::Hinge>(arm, nullptr, Vec3());
    arm->setPosition(Vec3(std::cos(folded), std::sin(folded), 0));
    arm->setRotation(zelk::Quat(folded, Vec3(0, 0, 1)));
    std::vector<zelk::RangeController*> ranges = {hinge->getRange1D()};
    auto range = [&](std::size_t i, std::pair<double, double> limits) {
      if (i == ranges.size()) {
        ref_ptr<zelk::RangeController> more = new zelk::RangeController(
            zelk::ConstraintAngleBasedData(hinge->getAttachmentPair(), hinge->getAngleObject()));
        hinge->addSecondaryConstraint(Name("range" + std::to_string(i)), more.get());
        ranges.push_back(more.get());
      }
      ranges[i]->setRange(limits.first, limits.second);
      ranges[i]->setEnable(true);
    };
    for (std::size_t i = 0; i < row.on.size(); ++i) range(i, row.on[i]);
    if (folded != row.stands) {
      hinge->getLock1D()->setEnable(true);
      hinge->getLock1D()->setPosition(row.stands);
      ASSERT_TRUE(sim->stepForward());
      hinge->getLock1D()->setEnable(false);
    }
    ASSERT_TRUE(sim->stepForward());
    if (row.on.empty()) {
      ASSERT_NEAR(hinge->getAngle(), row.stands, 1e-12);
    }
    if (row.hingeOff) hinge->setEnable(false);
    for (std::size_t i = 0; i < row.switched.size(); ++i) range(row.on.size() + i, row.switched[i]);
    if (row.hingeOff) {
      ASSERT_TRUE(sim->stepForward());
      EXPECT_NEAR(hinge->getAngle(), row.stands, 1e-12) << "off";
      hinge->setEnable(true);
    }
    second();
    EXPECT_NEAR(hinge->getAngle(), row.reads, 1e-12);
    EXPECT_NEAR(turnNear(arm, row.reads), row.reads, 1e-12);
  }
}

// The same for a cylindrical joint's turn, while a range switched on for its
// slide clamps the slide where it stands.
TEST_F(JointTree, ARangeSwitchedOnCountsACylindricalJointsTurnNotItsSlide) {
  constexpr double kTurn = 2 * std::numbers::pi;
  zelk::RigidBody* sleeve = body(Vec3());
  auto* shaft = joint<zelk::CylindricalJoint>(sleeve, nullptr, Vec3());
  sleeve->setRotation(zelk::Quat(3.5, Vec3(0, 0, 1)));
  ASSERT_TRUE(sim->stepForward());
  ASSERT_NEAR(shaft->getAngle(1), 3.5 - kTurn, 1e-12);
  shaft->getRange1D(1)->setRange(3, 4);
  shaft->getRange1D(0)->setRange(1, 7);  // a whole turn, 2π m, would lie inside
  for (int dof : {0, 1}) shaft->getRange1D(dof)->setEnable(true);
  ASSERT_TRUE(sim->stepForward());
  EXPECT_NEAR(shaft->getAngle(1), 3.5, 1e-12);
  EXPECT_NEAR(turnNear(sleeve, 3.5), 3.5, 1e-12);
  EXPECT_NEAR(shaft->getAngle(0), 1, 1e-12);
}

// A joint's coordinates are those of its first frame in its second's, worked
// out through the world (its pose there times the inverse of the second's),
// wherever the frames hang: on their bodies in one assembly inside another,
// in two assemblies under one, in two assemblies held by nothing in common,
// a frame on its own beside its body, a body's own frame, the world, and a
// frame two frames down its body; every frame and assembly posed at random.
TEST(JointCoordinates, AreThoseOfTheFramesThroughTheWorldWhereverTheyHang) {
  enum Hang { OnBody, OwnBesideBody, BodysOwn, TwoDown, World };
  struct Row {
    const char* name;
    Hang first, second;
    bool sameAssembly, commonRoot;
  } rows[] = {
      {"on their bodies, one assembly inside another", OnBody, OnBody, true, true},
      {"two assemblies under one", OnBody, OnBody, false, true},
      {"two assemblies held by nothing in common", OnBody, OnBody, false, false},
      {"a frame on its own beside its body", OwnBesideBody, OnBody, true, true},
      {"a body's own frame", BodysOwn, TwoDown, false, true},
      {"the world", TwoDown, World, true, true},
  };
  std::mt19937 random(132);
  std::uniform_real_distribution<double> any(-1, 1);
  auto pose = [&] {
    Vec3 axis(any(random), any(random), any(random) + 1.5);
    axis.normalize();
    return zelk::AffineMatrix4x4(zelk::Quat(4 * any(random), axis), Vec3(any(random), any(random), any(random)));
  };
  for (const Row& row : rows)
    for (int draw = 0; draw < 20; ++draw) {
      SCOPED_TRACE(std::string(row.name) + ", draw " + std::to_string(draw));
      zelkSDK::AssemblyRef root = new zelkSDK::Assembly(), inner = new zelkSDK::Assembly(),
                           other = new zelkSDK::Assembly();
      root->add(inner.get());
      if (row.commonRoot) root->add(other.get());
      for (auto* a : {root.get(), inner.get(), other.get()}) a->getFrame()->setLocalMatrix(pose());
      zelkSDK::Assembly* holders[] = {inner.get(), row.sameAssembly ? inner.get() : other.get()};
      zelk::RigidBodyRef bodies[2];
      ref_ptr<zelk::Frame> frames[2];
      zelk::AffineMatrix4x4 worlds[2];  // each frame's world pose, as the joint is to take it
      for (int side = 0; side < 2; ++side) {
        const Hang hang = side == 0 ? row.first : row.second;
        if (hang == World) {
          frames[side] = new zelk::Frame();
          frames[side]->setLocalMatrix(pose());
          worlds[side] = frames[side]->getMatrix();
          continue;
        }
        bodies[side] = new zelk::RigidBody();
        holders[side]->add(bodies[side].get());
        bodies[side]->getFrame()->setLocalMatrix(pose());
        const zelk::AffineMatrix4x4 body = bodies[side]->getTransform();
        if (hang == BodysOwn) {
          frames[side] = bodies[side]->getFrame();
        } else {
          frames[side] = new zelk::Frame();
          frames[side]->setLocalMatrix(pose());
          if (hang == OnBody) frames[side]->setParent(bodies[side]->getFrame());
          if (hang == TwoDown) {
            auto* between = new zelk::Frame();
            between->setLocalMatrix(pose());
            between->setParent(bodies[side]->getFrame());
            frames[side]->setParent(between);
          }
        }
        worlds[side] = hang == OwnBesideBody ? zelk::AffineMatrix4x4::mult(frames[side]->getLocalMatrix(), body)
                                             : frames[side]->getMatrix();
      }
      ref_ptr<zelk::CylindricalJoint> joint =
          new zelk::CylindricalJoint(bodies[0].get(), frames[0].get(), bodies[1].get(), frames[1].get());
      const zelk::AffineMatrix4x4 firstInSecond = zelk::AffineMatrix4x4::mult(worlds[0], worlds[1].inverse());
      const Vec3 x = firstInSecond.transform3x3(Vec3(1, 0, 0));
      EXPECT_NEAR(joint->getAngle(1), std::atan2(x[1], x[0]), 1e-12);
      EXPECT_NEAR(joint->getAngle(0), firstInSecond.getTranslate()[2], 1e-12);
    }
}

// stepTo cannot be interrupted: a target that is not finite, or one that
// would take more steps than a call may, is refused before any step with a
// text that names the target and the steps.
TEST(StepTo, RefusesTargetsItWouldNeverReach) {
  const double inf = std::numeric_limits<double>::infinity();
  const double limit = static_cast<double>(zelkSDK::Simulation::kMaxStepsPerStepTo);
  struct Case {
    double timeStep;
    double target;
    std::vector<std::string> named;
  } cases[] = {
      {0.01, inf, {"target time inf", "not finite"}},
      {0.01, -inf, {"target time -inf", "not finite"}},
      {0.01, std::nan(""), {"target time nan", "not finite"}},
      {1e-300, 1.0, {"target time 1 ", "1e+300 steps", "more than the 1000000"}},
      {1.0, limit + 1, {"target time 1000001 ", "1000001 steps", "more than the 1000000"}},
  };
  for (const auto& c : cases) {
    zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
    ASSERT_TRUE(sim->setTimeStep(c.timeStep));
    try {
      sim->stepTo(c.target);
      ADD_FAILURE() << c.target << " was not refused";
    } catch (const std::invalid_argument& e) {
      for (const auto& part : c.named) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
    EXPECT_EQ(sim->getStepCount(), 0u);
  }
  // At the limit, and in the past, it steps as usual.
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  sim->setTimeStep(1.0);
  sim->stepTo(-5.0);
  EXPECT_EQ(sim->getStepCount(), 0u);
  sim->setTimeStep(1.0 / 64);
  sim->stepTo(limit / 64);
  EXPECT_EQ(sim->getStepCount(), zelkSDK::Simulation::kMaxStepsPerStepTo);
}

TEST(BodyKinematics, DynamicAndKinematicBodiesMoveStaticOnesDoNot) {
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  sim->setTimeStep(0.1);
  zelkSDK::AssemblyRef a = new zelkSDK::Assembly();
  zelk::RigidBodyRef dynamic = new zelk::RigidBody(), kinematic = new zelk::RigidBody(), fixed = new zelk::RigidBody();
  for (auto* b : {dynamic.get(), kinematic.get(), fixed.get()}) {
    b->setVelocity(Vec3(1, 0, 0));
    b->setAngularVelocity(Vec3(0, 0, std::numbers::pi / 2));
    a->add(b);
  }
  kinematic->setMotionControl(zelk::RigidBody::KINEMATICS);
  fixed->setMotionControl(zelk::RigidBody::STATIC);
  sim->add(a.get());
  sim->stepTo(1.0);
  EXPECT_EQ(sim->getStepCount(), 10u);
  EXPECT_NEAR(dynamic->getPosition()[0], 1.0, 1e-12);
  EXPECT_NEAR(kinematic->getPosition()[0], 1.0, 1e-12);
  EXPECT_EQ(fixed->getPosition(), Vec3());
  Vec3 x = dynamic->getRotation().rotate(Vec3(1, 0, 0));  // a quarter turn about Z
  EXPECT_NEAR(x[0], 0.0, 1e-12);
  EXPECT_NEAR(x[1], 1.0, 1e-12);
}

TEST(ObserverKinematics, VelocityAndAccelerationByFiniteDifference) {
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  sim->setTimeStep(0.01);
  zelkSDK::AssemblyRef a = new zelkSDK::Assembly();
  zelk::RigidBodyRef b = new zelk::RigidBody(Name("b"));
  a->add(b.get());
  auto* tip = new zelk::ObserverFrame(b, zelk::AffineMatrix4x4::translate(0, 1, 0));
  tip->setName("tip");
  a->add(tip);
  sim->add(a.get());
  // A listener accelerates the body at 2 m/s² along X before each solve.
  class Push : public zelkSDK::StepEventListener {
  public:
    explicit Push(zelk::RigidBody* body) : StepEventListener(PRE_STEP), mBody(body) {}
    void pre(const zelk::TimeStamp&) override { mBody->setVelocity(mBody->getVelocity() + Vec3(0.02, 0, 0)); }
    zelk::RigidBody* mBody;
  };
  ref_ptr<Push> push = new Push(b);
  sim->add(push.get(), 0);
  for (int i = 0; i < 50; ++i) sim->stepForward();
  EXPECT_NEAR(tip->getVelocity()[0], 1.0, 1e-9);
  EXPECT_NEAR(tip->getAcceleration()[0], 2.0, 1e-6);
  EXPECT_NEAR(tip->getAcceleration()[1], 0.0, 1e-9);

  sim->remove(push.get());
  b->setVelocity(Vec3());
  b->setAngularVelocity(Vec3(0, 0, 1));
  sim->stepForward();
  sim->stepForward();
  EXPECT_NEAR(tip->getAngularVelocity()[2], 1.0, 1e-9);
  EXPECT_NEAR(tip->getVelocity()[0], -1.0, 1e-3);  // ω × r with r = (0, 1, 0)
  EXPECT_EQ(a->getObserverFrame("tip"), tip);
}

}  // namespace
