// Models of the bundle through the language context: the bundle's sources
// analyse cleanly, their defaults reach the native objects, narrowings are
// checked at the value, and an evaluated tree is freed with its context.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include <tavrin/Api.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Matrix3x3.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/TavrinContextInternal.h>

#include "Physics3DTestSupport.h"
#include "SnapTestSupport.h"

namespace tavrin::Physics3D::test {
namespace {

namespace fs = std::filesystem;

// A model with one of each kind the signal exchange and the mapping read:
// bodies with geometries and connectors, every joint, motor, spring and
// range, and every connector output.
const char* kRig = R"(Rig is Physics3D.System:
    base is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        box is Physics3D.Charges.Box
        a is Physics3D.Charges.MateConnector
        b is Physics3D.Charges.MateConnector
    arm is Physics3D.Bodies.RigidBody:
        inertia.mass: 2.5
        ball is Physics3D.Charges.Sphere
        c is Physics3D.Charges.MateConnector
        d is Physics3D.Charges.AdaptiveMateConnector
    hinge is Physics3D.Interactions.Hinge:
        charges: [base.a, arm.c]
    slider is Physics3D.Interactions.Prismatic:
        charges: [base.b, arm.d]
    ball_joint is Physics3D.Interactions.Ball:
        charges: [base.a, arm.c]
        enable_snap: false
    cylinder is Physics3D.Interactions.Cylindrical:
        charges: [base.b, arm.d]
        enable_snap: false
    lock is Physics3D.Interactions.Lock:
        charges: [base.a, arm.d]
        enable_snap: false
        flexibility becomes Physics3D.Interactions.Flexibility.LinearElasticLockFlexibility:
            default_stiffness: 5e6
    push is Physics3D.Interactions.ForceMotor:
        charges: [base.b, arm.d]
    turn is Physics3D.Interactions.TorqueMotor:
        charges: [base.a, arm.c]
    drive is Physics3D.Interactions.LinearVelocityMotor:
        charges: [base.b, arm.d]
    spin is Physics3D.Interactions.RotationalVelocityMotor:
        charges: [base.a, arm.c]
    pull is Physics3D.Interactions.LinearSpring:
        charges: [base.b, arm.d]
    twist is Physics3D.Interactions.TorsionSpring:
        charges: [base.a, arm.c]
    travel is Physics3D.Interactions.LinearRange:
        charges: [base.b, arm.d]
    swing is Physics3D.Interactions.RotationalRange:
        charges: [base.a, arm.c]
    speed is Physics3D.Signals.MateConnector.LinearVelocity3DOutput:
        source: arm.c
    rate is Physics3D.Signals.MateConnector.AngularVelocity3DOutput:
        source: arm.c
        relative_to: base.a
    place is Physics3D.Signals.MateConnector.PositionOutput:
        source: arm.d
    attitude is Physics3D.Signals.MateConnector.RPYOutput:
        source: arm.d
    shake is Physics3D.Signals.MateConnector.Acceleration3DOutput:
        source: arm.c
    wobble is Physics3D.Signals.MateConnector.AngularAcceleration3DOutput:
        source: arm.c
)";

std::string pendulumText() {
  std::ifstream in(fs::path(TAVRIN_EXAMPLES_DIR) / "pendulum" / "Pendulum.tavrin");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One load in a context of its own, as the load path makes it.
using Load = SnapLoad;

// Whether every component of the transform is still at its declared default,
// as the snapping asks before it moves a body or system.
bool atDefault(const Math::AffineTransform& transform) {
  const auto& p = *transform.position();
  const auto& r = *transform.rotation();
  return p.isDefault("x") && p.isDefault("y") && p.isDefault("z") && r.isDefault("x") && r.isDefault("y") &&
         r.isDefault("z") && r.isDefault("w");
}

template <typename T>
std::shared_ptr<Object> objectOf(const std::shared_ptr<T>& trait) {
  return std::dynamic_pointer_cast<Object>(trait);
}

TEST(Physics3DEndToEndTest, PendulumLoadsIntoNativeObjects) {
  Load pendulum;
  ASSERT_TRUE(pendulum.load(pendulumText()));
  EXPECT_EQ(pendulum.diagnostics(), "");
  auto system = std::dynamic_pointer_cast<System>(pendulum.root);
  ASSERT_TRUE(system);
  auto rod = pendulum.at<Bodies::RigidBody>("rod");
  auto hinge = pendulum.at<Interactions::Hinge>("hinge");
  ASSERT_TRUE(rod && hinge);
  EXPECT_EQ(system->reference_body(), rod);
  EXPECT_EQ(rod->inertia()->mass(), 2.0);
  EXPECT_EQ(pendulum.at<Charges::Box>("rod.shape")->size()->z(), 1.5);
  auto charges = hinge->charges();
  ASSERT_EQ(charges.size(), 2u);
  EXPECT_EQ(charges[0], pendulum.at<Charges::MateConnector>("pivot"));
  EXPECT_EQ(charges[1], pendulum.at<Charges::MateConnector>("rod.top"));
  EXPECT_EQ(hinge->initial_angle(), 0.5236);
  // The hinge's own outputs measure the hinge, the body's measure the body.
  EXPECT_EQ(objectOf(hinge->angle_output()->source()), hinge);
  EXPECT_EQ(objectOf(hinge->angular_velocity_output()->source()), hinge);
  EXPECT_EQ(objectOf(rod->linear_velocity_world_output()->source()), rod);
  EXPECT_EQ(objectOf(rod->rpy_output()->source()), rod);
  EXPECT_FALSE(system->getUuid().empty()) << "the load initialised the tree";
}

TEST(Physics3DEndToEndTest, DefaultsOfTheSources) {
  Load rig;
  ASSERT_TRUE(rig.load(kRig));
  ASSERT_EQ(rig.diagnostics(), "");
  // Connectors: a frame at the origin, Z the main axis, X the normal.
  auto a = rig.at<Charges::MateConnector>("base.a");
  EXPECT_EQ(a->position()->x(), 0);
  EXPECT_EQ(a->main_axis()->z(), 1);
  EXPECT_EQ(a->main_axis()->x(), 0);
  EXPECT_EQ(a->normal()->x(), 1);
  EXPECT_EQ(a->normal()->z(), 0);
  // Bodies: dynamic unless told, a positive mass, a zero tensor that the
  // engine computes from the geometries, identity poses
  // that the evaluator made (so they count as default), zero velocities.
  auto base = rig.at<Bodies::RigidBody>("base");
  auto arm = rig.at<Bodies::RigidBody>("arm");
  EXPECT_FALSE(base->is_dynamic());
  EXPECT_TRUE(arm->is_dynamic());
  EXPECT_EQ(arm->inertia()->mass(), 2.5);
  EXPECT_EQ(base->inertia()->mass(), 1.0);
  EXPECT_EQ(base->inertia()->tensor()->e00(), 0.0);
  EXPECT_EQ(base->inertia()->tensor()->e01(), 0.0);
  // The base is fixed, so the snapping leaves its pose as the sources made it;
  // the arm's is what the snapping wrote.
  ASSERT_TRUE(base->kinematics());
  EXPECT_TRUE(atDefault(*base->kinematics()->local_transform()));
  EXPECT_EQ(base->kinematics()->local_transform()->rotation()->w(), 1.0);
  EXPECT_EQ(base->kinematics()->local_transform()->position()->x(), 0.0);
  auto kinematics = arm->kinematics();
  ASSERT_TRUE(kinematics);
  EXPECT_FALSE(atDefault(*kinematics->local_transform()));
  EXPECT_EQ(kinematics->local_cm_transform()->rotation()->w(), 1.0);
  EXPECT_EQ(kinematics->initial_local_linear_velocity()->x(), 0.0);
  EXPECT_EQ(kinematics->initial_local_angular_velocity()->z(), 0.0);
  // Geometries: placed at the body frame, colliding, with positive sizes.
  auto box = rig.at<Charges::Box>("base.box");
  EXPECT_TRUE(box->enable_collisions());
  EXPECT_TRUE(box->include_in_mass_properties());
  EXPECT_EQ(box->local_transform()->rotation()->w(), 1.0);
  EXPECT_GT(box->size()->x(), 0);
  EXPECT_GT(rig.at<Charges::Sphere>("arm.ball")->radius(), 0);
  // A system: at the origin of its owner, no kinematically controlled body.
  auto system = std::dynamic_pointer_cast<System>(rig.root);
  EXPECT_TRUE(atDefault(*system->local_transform()));
  EXPECT_TRUE(system->kinematically_controlled().empty());
  // Joints: snapping on unless told, each property of the joint's own kind
  // with a Physics root per direction, and a clearance without slack.
  auto hinge = rig.at<Interactions::Hinge>("hinge");
  EXPECT_TRUE(hinge->enable_snap());
  EXPECT_FALSE(rig.at<Interactions::Ball>("ball_joint")->enable_snap());
  EXPECT_EQ(hinge->initial_angle(), 0.0);
  ASSERT_TRUE(hinge->dissipation() && hinge->flexibility() && hinge->toughness());
  EXPECT_EQ(hinge->flexibility()->getTypeList().back(),
            "tavrin::Physics3D::Interactions::Flexibility::DefaultHingeFlexibility");
  EXPECT_EQ(hinge->flexibility()->around_cross()->getTypeList().back(),
            "tavrin::Physics::Interactions::Flexibility::DefaultFlexibility");
  EXPECT_EQ(hinge->dissipation()->along_main()->getTypeList().back(),
            "tavrin::Physics::Interactions::Dissipation::DefaultDissipation");
  EXPECT_EQ(hinge->toughness()->along_cross()->getTypeList().back(),
            "tavrin::Physics::Interactions::Toughness::DefaultToughness");
  EXPECT_EQ(hinge->clearance()->getTypeList().back(),
            "tavrin::Physics3D::Interactions::Clearance::DefaultMateClearance");
  EXPECT_TRUE(rig.at<Interactions::Prismatic>("slider")->dissipation());
  EXPECT_TRUE(rig.at<Interactions::Cylindrical>("cylinder")->toughness());
  EXPECT_TRUE(rig.at<Interactions::Ball>("ball_joint")->flexibility());
  // A narrowed direction holds an object of its narrowed class, tied to the
  // class's default value.
  auto lockFlexibility = std::dynamic_pointer_cast<Interactions::Flexibility::LinearElasticLockFlexibility>(
      rig.at<Interactions::Lock>("lock")->Interactions::Mate::flexibility());
  ASSERT_TRUE(lockFlexibility);
  for (const auto& direction : {lockFlexibility->along_main(), lockFlexibility->around_cross()}) {
    ASSERT_TRUE(direction);
    EXPECT_EQ(direction->stiffness(), 5e6);
  }
  // Motors, springs and ranges.
  auto drive = rig.at<Interactions::LinearVelocityMotor>("drive");
  EXPECT_EQ(drive->target_speed(), 0.0);
  EXPECT_FALSE(drive->zero_speed_as_spring());
  EXPECT_TRUE(drive->zero_speed_spring_flexibility());
  EXPECT_LT(drive->min_effort(), drive->max_effort());
  EXPECT_TRUE(rig.at<Interactions::LinearSpring>("pull")->flexibility());
  auto travel = rig.at<Interactions::LinearRange>("travel");
  EXPECT_LE(travel->start(), travel->end());
}

TEST(Physics3DEndToEndTest, CarriersAreTheSourcesOfTheirOwnSignals) {
  Load rig;
  ASSERT_TRUE(rig.load(kRig));
  ASSERT_EQ(rig.diagnostics(), "");
  const std::pair<const char*, std::vector<const char*>> carriers[] = {
      {"arm",
       {"linear_velocity_world_output", "angular_velocity_world_output", "linear_velocity_world_input",
        "angular_velocity_world_input", "position_output", "rpy_output"}},
      {"hinge", {"angle_output", "angular_velocity_output", "enable_interaction_input"}},
      {"slider", {"position_output", "velocity_output", "interaction_enabled_output"}},
      {"push", {"force_input", "force_output"}},
      {"turn", {"torque_output", "torque_input"}},
      {"drive", {"force_output", "target_linear_velocity_input", "target_linear_velocity_output"}},
      {"spin", {"target_angular_velocity_input", "target_angular_velocity_output", "torque_output"}},
      {"pull", {"force_output", "target_position_output", "target_position_input"}},
      {"twist", {"torque_output", "target_angle_output", "target_angle_input"}},
      {"travel", {"force_output", "position_output"}},
  };
  for (const auto& [carrier, signals] : carriers) {
    auto object = rig.root->getObject(carrier);
    ASSERT_TRUE(object) << carrier;
    for (const char* signal : signals) {
      auto found = rig.root->getObject(std::string(carrier) + "." + signal);
      ASSERT_TRUE(found) << carrier << "." << signal;
      EXPECT_EQ(found->getDynamic("source").asObject(), object) << carrier << "." << signal;
      EXPECT_EQ(found->getOwner(), object) << carrier << "." << signal;
    }
  }
  // The typed getters see the same: the hinge's angle comes from the hinge.
  auto hinge = rig.at<Interactions::Hinge>("hinge");
  EXPECT_EQ(objectOf(hinge->angle_output()->source()), hinge);
}

TEST(Physics3DEndToEndTest, ConnectorOutputsAreRelativeToTheWorldUnlessGiven) {
  Load rig;
  ASSERT_TRUE(rig.load(kRig));
  ASSERT_EQ(rig.diagnostics(), "");
  auto speed = rig.at<Signals::MateConnector::LinearVelocity3DOutput>("speed");
  auto world = speed->relative_to();
  ASSERT_TRUE(world);
  EXPECT_EQ(world->getName(), "Physics3D.Charges.World");
  EXPECT_FALSE(world->getOwner());
  EXPECT_EQ(world->getTypeList().back(), "tavrin::Physics3D::Charges::World");
  EXPECT_TRUE(std::dynamic_pointer_cast<Charges::World>(world));
  EXPECT_EQ(objectOf(speed->source()), rig.at<Charges::MateConnector>("arm.c"));
  // One world for every output that names none.
  for (const char* path : {"place", "attitude", "shake", "wobble"}) {
    EXPECT_EQ(rig.at<Signals::MateConnector::Output>(path)->relative_to(), world) << path;
  }
  EXPECT_EQ(rig.at<Signals::MateConnector::AngularVelocity3DOutput>("rate")->relative_to(),
            rig.at<Charges::MateConnector>("base.a"));
}

// A value of a class the narrowed member does not take is a type mismatch
// at the value.
TEST(Physics3DEndToEndTest, BrokenNarrowingIsATypeMismatchAtTheValue) {
  Load bad;
  bad.load(R"(Bad is Physics3D.System:
    ball_damping is Physics3D.Interactions.Dissipation.DefaultBallDissipation
    plain is Physics3D.Bodies.Kinematics
    hinge is Physics3D.Interactions.Hinge:
        dissipation: ball_damping
    body is Physics3D.Bodies.RigidBody:
        kinematics: plain
)");
  auto errors = bad.context.getErrors();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> mismatches;
  for (const auto& error : errors) {
    if (error->getErrorCode() == tavrin::SemanticError::TypeMismatch) {
      mismatches.emplace_back(error->getLine(), error->getColumn());
    }
  }
  EXPECT_THAT(mismatches, ::testing::ElementsAre(std::pair<std::uint64_t, std::uint64_t>{5, 22},
                                                 std::pair<std::uint64_t, std::uint64_t>{7, 21}))
      << bad.diagnostics();
}

// A method called on the system waits for the members the model gives it:
// the reduction written before or after them gives the same transform.
TEST(Physics3DEndToEndTest, ReductionWaitsForTheMembersItReads) {
  const std::string members =
      "    local_transform.position.x: 1\n"
      "    local_transform.rotation: Math.Quat.angle_axis(0.5, Math.Vec3.from_xyz(0, 0, 1))\n";
  const std::string call = "    wr is Math.AffineTransform: reduce_to_world_system_transform()\n";
  const std::string own = "    me is Math.AffineTransform: this.reduce_to_world_system_transform()\n";
  auto components = [](const Math::AffineTransform& t) {
    const auto& p = *t.position();
    const auto& r = *t.rotation();
    return std::vector<double>{p.x(), p.y(), p.z(), r.x(), r.y(), r.z(), r.w()};
  };
  const std::vector<double> expected{1, 0, 0, 0, 0, std::sin(0.25), std::cos(0.25)};
  for (const std::string& body : {members + call + own, call + own + members, call + members + own}) {
    SCOPED_TRACE(body);
    Load load;
    ASSERT_TRUE(load.load("Scene is Physics3D.System:\n" + body)) << load.diagnostics();
    EXPECT_EQ(load.diagnostics(), "");
    for (const char* name : {"wr", "me"}) {
      auto transform = load.at<Math::AffineTransform>(name);
      ASSERT_TRUE(transform) << name;
      EXPECT_THAT(components(*transform), ::testing::Pointwise(::testing::DoubleNear(1e-12), expected)) << name;
    }
  }
}

// Every object of an evaluated tree is freed with its context: the carriers'
// own signals point back at them without keeping them alive.
TEST(Physics3DEndToEndTest, LoadsLeaveNothingBehind) {
  for (const std::string& text : {pendulumText(), std::string(kRig)}) {
    for (int i = 0; i < 100; ++i) {
      std::vector<std::weak_ptr<Object>> objects;
      {
        Load load;
        ASSERT_TRUE(load.load(text));
        ASSERT_EQ(load.diagnostics(), "");
        for (const auto& object : load.context.getRegisteredObjects()) objects.push_back(object);
        ASSERT_GT(objects.size(), 20u);
      }
      for (const auto& object : objects) ASSERT_TRUE(object.expired()) << "load " << i << " kept an object";
    }
  }
}

}  // namespace
}  // namespace tavrin::Physics3D::test
