// An object is destroyed whole through any of its bases, trait bases
// included: a member that another owner keeps survives with one owner fewer,
// a member held only by the object goes with it, and a narrowed member is
// released once. The sanitizers check that the whole object is freed.
#include <typeinfo>

#include "RoboticsTestSupport.h"

namespace tavrin::Robotics::test {
namespace {

namespace P3 = tavrin::Physics3D::Signals;
using tavrin::Physics::Signals::BoolInputTrait;
using tavrin::Physics::Signals::BoolOutputTrait;

class TeardownTest : public RoboticsTest {
 protected:
  // Makes a C with `kept` (held here too) and `sole` (held only by the
  // object) set by name, then deletes it through its Trait base.
  template <typename C, typename Trait>
  void destroyThrough(const std::string& keptMember, const std::string& keptKey, const std::string& soleMember,
                      const std::string& soleKey) {
    SCOPED_TRACE(std::string(typeid(C).name()) + " through " + typeid(Trait).name());
    auto* object = new C();
    auto kept = make(keptKey);
    std::weak_ptr<Object> sole;
    {
      auto value = make(soleKey);
      sole = value;
      object->setDynamic(soleMember, Any(std::move(value)));
    }
    object->setDynamic(keptMember, Any(kept));
    ASSERT_EQ(object->getDynamic(keptMember).asObject(), kept);
    ASSERT_FALSE(sole.expired());
    EXPECT_EQ(kept.use_count(), 2);
    Trait* trait = object;
    delete trait;
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_TRUE(sole.expired());
  }

  template <typename Link>
  void linkThroughEveryTrait() {
    const std::string connector = "Physics3D::Charges::MateConnector", mesh = "Physics3D::Charges::ExternalTriMeshGeometry";
    destroyThrough<Link, P3::LinearVelocity3DInputTrait>("start", connector, "contact_geometry", mesh);
    destroyThrough<Link, P3::AngularVelocity3DInputTrait>("end", connector, "contact_geometry", mesh);
    destroyThrough<Link, P3::LinearVelocity3DOutputTrait>("contact_geometry", mesh, "start", connector);
    destroyThrough<Link, P3::AngularVelocity3DOutputTrait>("start", connector, "end", connector);
    destroyThrough<Link, P3::Position3DOutputTrait>("end", connector, "start", connector);
    destroyThrough<Link, P3::RPYOutputTrait>("contact_geometry", mesh, "end", connector);
  }
};

TEST_F(TeardownTest, LinksThroughTheirSixRigidBodyTraits) {
  linkThroughEveryTrait<Links::RigidLink>();
  linkThroughEveryTrait<Links::RigidBoxLink>();
  linkThroughEveryTrait<Links::RigidTriMeshLink>();
  destroyThrough<Links::RigidBoxLink, P3::RPYOutputTrait>("arrow", "Physics3D::Charges::Box", "geometry",
                                                          "Physics3D::Charges::Box");
}

TEST_F(TeardownTest, BoolTraitsOfTheGripperAndTheCupJoint) {
  destroyThrough<EndEffectors::VacuumGripper, BoolInputTrait>("vacuum_system", "Robotics::EndEffectors::VacuumSystem",
                                                               "activate_input", "Physics::Signals::ActivateInput");
  destroyThrough<EndEffectors::VacuumGripper, BoolOutputTrait>(
      "activated_output", "Physics::Signals::ActivatedOutput", "vacuum_system",
      "Robotics::EndEffectors::ConstantVacuumSystem");
  const std::string elastic = "Physics3D::Interactions::Flexibility::LinearElasticLockFlexibility",
                    damping = "Physics3D::Interactions::Dissipation::LockMechanicalDamping";
  destroyThrough<EndEffectors::SixDofSuctionCupJoint, BoolInputTrait>("flexibility", elastic, "dissipation", damping);
  destroyThrough<EndEffectors::SixDofSuctionCupJoint, BoolOutputTrait>("dissipation", damping, "flexibility", elastic);
}

TEST_F(TeardownTest, FlexibleJointsThroughTheirTrait) {
  const std::string driveTrain = "Robotics::Joints::FlexibleJointDriveTrain";
  destroyThrough<Joints::FlexibleTorqueJoint, Joints::FlexibleJointTrait>("drive_train", driveTrain, "actuator",
                                                                          "DriveTrain::TorqueMotor");
  destroyThrough<Joints::FlexibleAngularVelocityJoint, Joints::FlexibleJointTrait>(
      "actuator", "Physics1D::Interactions::RotationalVelocityMotor", "drive_train", driveTrain);
  destroyThrough<Joints::HingeJoint, Object>("mate", "Physics3D::Interactions::Hinge", "range",
                                             "Physics3D::Interactions::RotationalRange");
}

// Every class, fresh or with an array holding an empty entry, tears down on
// its own; a member shared by two objects outlives the first.
TEST_F(TeardownTest, SharedMembersAndEmptyEntries) {
  auto link = make("Robotics::Links::RigidLink");
  auto first = make("Robotics::Joints::FixedJoint"), second = make("Robotics::Joints::PrismaticJoint");
  for (const auto& joint : {first, second}) {
    joint->setDynamic("links", Any(Any::Array{Any(link), Any(make("Physics::Signals::Input"))}));
  }
  EXPECT_EQ(link.use_count(), 3);
  first.reset();
  EXPECT_EQ(link.use_count(), 2);
  second.reset();
  EXPECT_EQ(link.use_count(), 1);
  for (const auto& [key, factory] : registry.factories) {
    if (key.starts_with("Robotics::")) {
      EXPECT_TRUE(factory()) << key;
    }
  }
}

}  // namespace
}  // namespace tavrin::Robotics::test
