// Signal traits: a rotational body and a rotational velocity motor are the
// sources of their signals, are found again from them by a cross-cast, and
// are destroyed whole through any base.
#include "Physics1DTestSupport.h"

namespace tavrin::Physics1D::test {
namespace {

// Checks the link between a signal and the object that is its source, which the signal holds as a
// trait rather than as an Object. The first test assigns sources by name and looks at which are
// kept, the second casts a kept source back to its concrete class, and the last deletes bodies and
// motors through pointers to their various bases. All of this relies on the traits being
// polymorphic bases of the carrier.
constexpr const char* kBody = "Physics1D::Bodies::RotationalBody";
constexpr const char* kMotor = "Physics1D::Interactions::RotationalVelocityMotor";

TEST_F(Physics1DTest, SignalsKeepOnlySourcesWithTheirTrait) {
  // What counts is the trait, not a similar member or a related class: RotationalConnector has an
  // angle and is still refused by AngleOutput, and VelocityMotor is refused where the
  // RotationalVelocityMotor derived from it is kept. Direction counts too, as the body gives an
  // angular velocity output but no input.
  const SourceRow rows[] = {
      {"Physics::Signals::AngleOutput", kBody, true},
      {"Physics::Signals::AngularVelocity1DOutput", kBody, true},
      {"Physics::Signals::AngularVelocity1DInput", kBody, false},
      {"Physics::Signals::AngleOutput", "Physics1D::Bodies::LinearBody", false},
      {"Physics::Signals::AngularVelocity1DOutput", "Physics1D::Bodies::Body", false},
      {"Physics::Signals::AngularVelocity1DInput", kMotor, true},
      {"Physics::Signals::AngularVelocity1DOutput", kMotor, true},
      {"Physics::Signals::Torque1DOutput", kMotor, true},
      {"Physics::Signals::EnableInteractionInput", kMotor, true},
      {"Physics::Signals::InteractionEnabledOutput", "Physics1D::Interactions::Mate", true},
      {"Physics::Signals::AngularVelocity1DInput", "Physics1D::Interactions::VelocityMotor", false},
      {"Physics::Signals::Torque1DOutput", "Physics1D::Interactions::VelocityMotor", false},
      {"Physics::Signals::AngleOutput", "Physics1D::Charges::RotationalConnector", false},
  };
  for (const auto& row : rows) expectSourceRow(registry, row);
}

// The signal exchange finds the body and the motor behind a signal's source,
// held as its trait.
TEST_F(Physics1DTest, SourcesCastBackToTheirCarrier) {
  auto body = make<Bodies::RotationalBody>(kBody);
  auto angle = make<Physics::Signals::AngleOutput>("Physics::Signals::AngleOutput");
  // The source goes in as a plain Object; the signal itself has to find the trait in it.
  angle->setDynamic("source", Any(std::shared_ptr<Object>(body)));
  EXPECT_EQ(std::dynamic_pointer_cast<Bodies::RotationalBody>(angle->source()), body);
  auto motor = make<Interactions::RotationalVelocityMotor>(kMotor);
  auto target = make<Physics::Signals::AngularVelocity1DInput>("Physics::Signals::AngularVelocity1DInput");
  target->setDynamic("source", Any(std::shared_ptr<Object>(motor)));
  EXPECT_EQ(std::dynamic_pointer_cast<Interactions::RotationalVelocityMotor>(target->source()), motor);
}

// Deleting through a base is defined only if that base has a virtual destructor, so each base gets
// its own call. The helper hangs a watched object on the carrier and expects its use count to be
// back at 1 after the delete.
TEST(Physics1DTraitTest, DestroyedWholeThroughEveryBase) {
  using namespace Physics::Signals;
  using Bodies::RotationalBody;
  using Interactions::RotationalVelocityMotor;
  expectWholeThrough<RotationalBody, AngleOutputTrait>("AngleOutputTrait");
  expectWholeThrough<RotationalBody, AngularVelocity1DOutputTrait>("AngularVelocity1DOutputTrait");
  expectWholeThrough<RotationalBody, Physics::Bodies::Body>("Physics::Bodies::Body");
  expectWholeThrough<RotationalVelocityMotor, AngularVelocity1DInputTrait>("AngularVelocity1DInputTrait");
  expectWholeThrough<RotationalVelocityMotor, AngularVelocity1DOutputTrait>("AngularVelocity1DOutputTrait");
  expectWholeThrough<RotationalVelocityMotor, Torque1DOutputTrait>("Torque1DOutputTrait");
  expectWholeThrough<RotationalVelocityMotor, BoolInputTrait>("BoolInputTrait");
  expectWholeThrough<RotationalVelocityMotor, BoolOutputTrait>("BoolOutputTrait");
  expectWholeThrough<RotationalVelocityMotor, Physics::Interactions::Interaction1DOF>("Interaction1DOF");
}

}  // namespace
}  // namespace tavrin::Physics1D::test
