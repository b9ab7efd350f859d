// Signal traits: a signal keeps as its source only an object whose class
// carries the signal's trait, directly or through a sub-trait.
#include <gmock/gmock.h>

#include "Physics3DTestSupport.h"

namespace tavrin::Physics3D::test {
namespace {

// One case of the table: `signal` and `source` are class names handed to make(), and `accepted`
// tells whether the source must still be there when it is read back. A false row expects an
// undefined source after a plain assignment, not an exception.
struct SourceRow {
  const char* signal;
  const char* source;
  bool accepted;
};

// Both names stand in accepted and in refused rows, so a signal that took everything, or nothing,
// would fail on them.
constexpr const char* kRigidBody = "Physics3D::Bodies::RigidBody";
constexpr const char* kConnector = "Physics3D::Charges::MateConnector";

// Each row is checked in two ways that must agree: by reading the property back, and by asking the
// signal for the objects it holds.
TEST_F(Physics3DTest, SignalsKeepOnlySourcesWithTheirTrait) {
  // Near misses sit beside their accepted twins. AngleOutput takes a Hinge but not a Cylindrical,
  // and LinearVelocity1DInput takes a LinearVelocityMotor but not a VelocityMotor. A new row needs
  // both class names spelled as make() knows them.
  const SourceRow rows[] = {
      // A rigid body is the source of its six signals.
      {"Physics3D::Signals::LinearVelocity3DInput", kRigidBody, true},
      {"Physics3D::Signals::AngularVelocity3DInput", kRigidBody, true},
      {"Physics3D::Signals::LinearVelocity3DOutput", kRigidBody, true},
      {"Physics3D::Signals::AngularVelocity3DOutput", kRigidBody, true},
      {"Physics3D::Signals::Position3DOutput", kRigidBody, true},
      {"Physics3D::Signals::RPYOutput", kRigidBody, true},
      // A connector, and each of its subclasses, of the velocity outputs only.
      {"Physics3D::Signals::LinearVelocity3DOutput", kConnector, true},
      {"Physics3D::Signals::AngularVelocity3DOutput", "Physics3D::Charges::StructuralPlanarConnector", true},
      {"Physics3D::Signals::MateConnector::LinearVelocity3DOutput", "Physics3D::Charges::World", true},
      {"Physics3D::Signals::MateConnector::AngularVelocity3DOutput", "Physics3D::Charges::AdaptiveMateConnector",
       true},
      {"Physics3D::Signals::Position3DOutput", kConnector, false},
      {"Physics3D::Signals::LinearVelocity3DInput", kConnector, false},
      {"Physics3D::Signals::MateConnector::LinearVelocity3DOutput", kRigidBody, false},
      {"Physics3D::Signals::MateConnector::AngularVelocity3DOutput", kRigidBody, false},
      // No class carries the torque traits.
      {"Physics3D::Signals::Torque3DInput", kRigidBody, false},
      {"Physics3D::Signals::Torque3DInput", "Physics3D::Interactions::TorqueMotor", false},
      {"Physics3D::Signals::Torque3DOutput", kRigidBody, false},
      {"Physics3D::Signals::Torque3DOutput", kConnector, false},
      // The joints, motors, springs and ranges of the Physics signals.
      {"Physics::Signals::AngleOutput", "Physics3D::Interactions::Hinge", true},
      {"Physics::Signals::AngularVelocity1DOutput", "Physics3D::Interactions::Hinge", true},
      {"Physics::Signals::Position1DOutput", "Physics3D::Interactions::Prismatic", true},
      {"Physics::Signals::LinearVelocity1DOutput", "Physics3D::Interactions::Prismatic", true},
      {"Physics::Signals::AngleOutput", "Physics3D::Interactions::Cylindrical", false},
      {"Physics::Signals::Force1DInput", "Physics3D::Interactions::ForceMotor", true},
      {"Physics::Signals::Force1DOutput", "Physics3D::Interactions::ForceMotor", true},
      {"Physics::Signals::Torque1DInput", "Physics3D::Interactions::TorqueMotor", true},
      {"Physics::Signals::Torque1DOutput", "Physics3D::Interactions::TorqueMotor", true},
      {"Physics::Signals::LinearVelocity1DInput", "Physics3D::Interactions::VelocityMotor", false},
      {"Physics::Signals::Force1DOutput", "Physics3D::Interactions::LinearVelocityMotor", true},
      {"Physics::Signals::LinearVelocity1DOutput", "Physics3D::Interactions::LinearVelocityMotor", true},
      {"Physics::Signals::LinearVelocity1DInput", "Physics3D::Interactions::LinearVelocityMotor", true},
      {"Physics::Signals::AngularVelocity1DInput", "Physics3D::Interactions::RotationalVelocityMotor", true},
      {"Physics::Signals::AngularVelocity1DOutput", "Physics3D::Interactions::RotationalVelocityMotor", true},
      {"Physics::Signals::Torque1DOutput", "Physics3D::Interactions::RotationalVelocityMotor", true},
      {"Physics::Signals::Force1DOutput", "Physics3D::Interactions::LinearSpring", true},
      {"Physics::Signals::Position1DOutput", "Physics3D::Interactions::LinearSpring", true},
      {"Physics::Signals::Position1DInput", "Physics3D::Interactions::LinearSpring", true},
      {"Physics::Signals::Torque1DOutput", "Physics3D::Interactions::TorsionSpring", true},
      {"Physics::Signals::AngleOutput", "Physics3D::Interactions::TorsionSpring", true},
      {"Physics::Signals::AngleInput", "Physics3D::Interactions::TorsionSpring", true},
      {"Physics::Signals::Force1DOutput", "Physics3D::Interactions::LinearRange", true},
      {"Physics::Signals::Position1DOutput", "Physics3D::Interactions::LinearRange", true},
      {"Physics::Signals::Torque1DOutput", "Physics3D::Interactions::RotationalRange", true},
      {"Physics::Signals::Position1DOutput", "Physics3D::Interactions::RotationalRange", false},
      // Every interaction can be switched on and off.
      {"Physics::Signals::EnableInteractionInput", "Physics3D::Interactions::Lock", true},
      {"Physics::Signals::InteractionEnabledOutput", "Physics3D::Interactions::TorsionSpring", true},
  };
  for (const auto& row : rows) {
    // A failed EXPECT lets the loop go on, so the trace is what tells which row failed. The
    // std::string comes first because two character pointers cannot be joined with +.
    SCOPED_TRACE(std::string(row.signal) + " from a " + row.source);
    // Signal and source are made anew for each row, so a source kept by one row cannot hide a
    // refusal in the next.
    auto signal = make(row.signal);
    auto source = make(row.source);
    // Setting the property by name lets a source of any class reach the signal, which leaves the
    // choice to the check made at run time.
    signal->setDynamic("source", Any(source));
    const Any back = signal->getDynamic("source");
    if (row.accepted) {
      // This has to be an ASSERT because the next line reads the object. It ends the whole test,
      // so the rows after a failure here are not tried.
      ASSERT_TRUE(back.isObject());
      EXPECT_EQ(back.asObject(), source) << "the same object, not a copy";
    } else {
      // The signal is new and had no source before, so this shows that a refused one leaves the
      // field empty. It does not show what a refusal does to a source set earlier.
      EXPECT_TRUE(back.isUndefined());
    }
    Object::ObjectList fields;
    signal->extractObjectFieldsTo(fields);
    // The count must be exactly 1, not merely above 0: a signal that derives from another signal
    // could otherwise list the same source twice, once for each class. A refused source must not
    // be listed at all.
    EXPECT_EQ(std::count(fields.begin(), fields.end(), source), row.accepted ? 1 : 0);
  }
}

// Here the typed getters are used instead of the property, so the test also fixes the types that
// C++ callers get from source().
TEST_F(Physics3DTest, ConnectorVelocitySourceReadsAsTheSubTrait) {
  using Signals::MateConnector::MCLinearVelocity3DOutputTrait;
  auto output = make<Signals::MateConnector::LinearVelocity3DOutput>("Physics3D::Signals::MateConnector::LinearVelocity3DOutput");
  auto connector = make<Charges::MateConnector>(kConnector);
  // The typed pointer is turned into a pointer to Object first, the same kind of value that is
  // read back with asObject() elsewhere in these tests.
  output->setDynamic("source", Any(std::shared_ptr<Object>(connector)));
  // The type is written out instead of auto, so the line compiles only while source() gives
  // something that converts to the sub-trait.
  std::shared_ptr<MCLinearVelocity3DOutputTrait> source = output->source();
  // The address of a base part can differ from that of the whole object, so the connector is cast
  // to the trait before the raw pointers are compared.
  EXPECT_EQ(source.get(), static_cast<MCLinearVelocity3DOutputTrait*>(connector.get()));
  // The base signal's getter sees the same object through the base trait.
  EXPECT_EQ(std::dynamic_pointer_cast<Object>(output->Signals::LinearVelocity3DOutput::source()), connector);
}

// The two outputs are handled by one loop because relative_to() is reached through the trait they
// share, without naming either class.
TEST_F(Physics3DTest, RelativeToAnswersThroughTheTrait) {
  using Signals::MateConnector::MateConnectorOutputTrait;
  for (const char* key : {"Physics3D::Signals::MateConnector::LinearVelocity3DOutput",
                          "Physics3D::Signals::MateConnector::AngularVelocity3DOutput"}) {
    auto output = make(key);
    // The reference is a World held as a MateConnector, so the property is also shown to take a
    // subclass.
    auto reference = make<Charges::MateConnector>("Physics3D::Charges::World");
    output->setDynamic("relative_to", Any(std::shared_ptr<Object>(reference)));
    auto trait = std::dynamic_pointer_cast<MateConnectorOutputTrait>(output);
    // Without the trait the next line would call through a null pointer, so the test stops here.
    ASSERT_TRUE(trait) << key;
    EXPECT_EQ(trait->relative_to(), reference) << key;
    EXPECT_EQ(output->getDynamic("relative_to").asObject(), reference) << key;
    // Destroyed through the trait, the output releases what it holds.
    std::weak_ptr<Object> watch = output;
    // `output` and `trait` own the same object, because dynamic_pointer_cast shares ownership. The
    // object therefore outlives this reset and goes with the next one, which makes the trait
    // pointer the last owner. Swapping the two resets would no longer test that.
    output.reset();
    trait.reset();
    // A weak pointer does not keep its object alive, so it expires once no owner is left.
    EXPECT_TRUE(watch.expired()) << key;
  }
  // The plain connector outputs carry no such trait.
  EXPECT_FALSE(std::dynamic_pointer_cast<MateConnectorOutputTrait>(make("Physics3D::Signals::MateConnector::Output")));
}

}  // namespace
}  // namespace tavrin::Physics3D::test
