// Signal traits: each drive-train class is the source of the signals whose
// traits it carries, is found again from them by a cross-cast, and is
// destroyed whole through any of its bases.

#include "DriveTrainTestSupport.h"

namespace tavrin::DriveTrain::test {
namespace {


// Checks the link between drive-train objects and the signals that take them as a source. A table
// first states which signal keeps which object, each row being handed to expectSourceRow with the
// fixture's registry. The next test stores an object in a signal's source and casts what comes
// back to the class it was made as, or to a base of it. The last test needs no registry and names
// its types at compile time, pairing each class with bases through which it must be destroyed
// completely.
TEST_F(DriveTrainTest, SignalsKeepOnlySourcesWithTheirTrait) {
  const char* torqueOut = "Physics::Signals::Torque1DOutput";
  const char* fractionIn = "Physics::Signals::FractionInput";
  const char* fractionOut = "Physics::Signals::FractionOutput";
  const char* slip = "Physics::Signals::RelativeVelocity1DOutput";
  // The last column tells whether the signal keeps the object as its source. A trait may be
  // inherited: AutomaticClutch serves FractionOutput through ManualClutch, and FlexibleGear serves
  // FractionInput through Gear. The false rows take near misses, such as IntInput with a Gear,
  // where GearBox has the trait and Gear does not.
  const SourceRow rows[] = {
      {"Physics::Signals::AngleOutput", "DriveTrain::Shaft", true},
      {"Physics::Signals::AngularVelocity1DOutput", "DriveTrain::Shaft", true},
      {torqueOut, "DriveTrain::Shaft", false},
      {torqueOut, "DriveTrain::Gear", true},
      {fractionIn, "DriveTrain::FlexibleGear", true},
      {fractionOut, "DriveTrain::ViscousGear", true},
      {torqueOut, "DriveTrain::GearBox", true},
      {"Physics::Signals::IntInput", "DriveTrain::GearBox", true},
      {"Physics::Signals::IntOutput", "DriveTrain::GearBox", true},
      {"Physics::Signals::IntInput", "DriveTrain::Gear", false},
      {fractionIn, "DriveTrain::GearBox", false},
      {torqueOut, "DriveTrain::ManualClutch", true},
      {slip, "DriveTrain::ManualClutch", true},
      {fractionIn, "DriveTrain::ManualClutch", true},
      {fractionOut, "DriveTrain::AutomaticClutch", true},
      {"Physics::Signals::EngageInput", "DriveTrain::AutomaticClutch", true},
      {"Physics::Signals::EngagedOutput", "DriveTrain::AutomaticClutch", true},
      {torqueOut, "DriveTrain::Differential", false},
      {slip, "DriveTrain::EmpiricalTorqueConverter", true},
      {"DriveTrain::Signals::TorqueConverterLockUpInput", "DriveTrain::EmpiricalTorqueConverter", true},
      {"DriveTrain::Signals::TorqueConverterLockedUpOutput", "DriveTrain::EmpiricalTorqueConverter", true},
      {"DriveTrain::Signals::TorqueConverterLockUpInput", "DriveTrain::Actuator", false},
      {torqueOut, "DriveTrain::EmpiricalTorqueConverter", false},
      {torqueOut, "DriveTrain::CombustionEngine", true},
      {fractionIn, "DriveTrain::CombustionEngine", true},
      {"Physics::Signals::Torque1DInput", "DriveTrain::CombustionEngine", false},
      {torqueOut, "DriveTrain::TorqueMotor", true},
      {"Physics::Signals::Torque1DInput", "DriveTrain::TorqueMotor", true},
      {fractionIn, "DriveTrain::TorqueMotor", false},
  };
  for (const auto& row : rows) expectSourceRow(registry, row);
}

// The signal exchange finds a gear box or a clutch behind a source held as
// a trait of the signal.
TEST_F(DriveTrainTest, SourcesCastBackToTheirCarrier) {
  auto box = make<GearBox>("DriveTrain::GearBox");
  // Despite its name, this variable is an IntInput signal and not a Gear.
  auto gear = make<Physics::Signals::IntInput>("Physics::Signals::IntInput");
  // The box is converted to a pointer to Object before it is wrapped, the form in which objects
  // are handed to setDynamic here.
  gear->setDynamic("source", Any(std::shared_ptr<Object>(box)));
  // The trait and GearBox are linked only through the object's real class, so a static cast could
  // not go from one to the other. The dynamic cast finds the box at run time, and the result must
  // point to the same object.
  EXPECT_EQ(std::dynamic_pointer_cast<GearBox>(gear->source()), box);
  auto clutch = make<AutomaticClutch>("DriveTrain::AutomaticClutch");
  auto fraction = make<Physics::Signals::FractionInput>("Physics::Signals::FractionInput");
  fraction->setDynamic("source", Any(std::shared_ptr<Object>(clutch)));
  // The target may be a base of the real class: an AutomaticClutch is found when a ManualClutch is
  // asked for, so code that handles manual clutches meets automatic ones too.
  EXPECT_EQ(std::dynamic_pointer_cast<ManualClutch>(fraction->source()), clutch);
  // Gear carries FractionInputTrait as well, but the object behind the source is a clutch. Sharing
  // a trait is not enough, and the cast gives null.
  EXPECT_FALSE(std::dynamic_pointer_cast<Gear>(fraction->source()));
}

// Deleting an object through a base pointer is undefined unless that base has a virtual
// destructor. With several bases, a trait pointer may also differ from the object's own address,
// so each base is a separate case. A class that gains a trait should get a line here.
TEST(DriveTrainTraitTest, DestroyedWholeThroughEveryBase) {
  using namespace Physics::Signals;
  expectWholeThrough<Shaft, AngleOutputTrait>("Shaft as AngleOutputTrait");
  expectWholeThrough<Shaft, AngularVelocity1DOutputTrait>("Shaft as AngularVelocity1DOutputTrait");
  expectWholeThrough<Shaft, Physics1D::Bodies::RotationalBody>("Shaft as RotationalBody");
  expectWholeThrough<Gear, Torque1DOutputTrait>("Gear as Torque1DOutputTrait");
  expectWholeThrough<Gear, FractionInputTrait>("Gear as FractionInputTrait");
  expectWholeThrough<Gear, FractionOutputTrait>("Gear as FractionOutputTrait");
  // BoolInputTrait is not among the traits Gear itself declares, so this case covers a base
  // reached through the classes above it.
  expectWholeThrough<Gear, BoolInputTrait>("Gear as BoolInputTrait");
  expectWholeThrough<FlexibleGear, FractionOutputTrait>("FlexibleGear as FractionOutputTrait");
  expectWholeThrough<ViscousGear, BoolOutputTrait>("ViscousGear as BoolOutputTrait");
  expectWholeThrough<GearBox, Torque1DOutputTrait>("GearBox as Torque1DOutputTrait");
  expectWholeThrough<GearBox, IntInputTrait>("GearBox as IntInputTrait");
  expectWholeThrough<GearBox, IntOutputTrait>("GearBox as IntOutputTrait");
  expectWholeThrough<ManualClutch, Torque1DOutputTrait>("ManualClutch as Torque1DOutputTrait");
  expectWholeThrough<ManualClutch, RelativeVelocity1DOutputTrait>("ManualClutch as RelativeVelocity1DOutputTrait");
  expectWholeThrough<ManualClutch, FractionInputTrait>("ManualClutch as FractionInputTrait");
  expectWholeThrough<ManualClutch, FractionOutputTrait>("ManualClutch as FractionOutputTrait");
  expectWholeThrough<AutomaticClutch, FractionOutputTrait>("AutomaticClutch as FractionOutputTrait");
  expectWholeThrough<AutomaticClutch, BoolInputTrait>("AutomaticClutch as BoolInputTrait");
  expectWholeThrough<AutomaticClutch, BoolOutputTrait>("AutomaticClutch as BoolOutputTrait");
  // Neither this class nor Differential declares a trait of its own, so the trait comes from
  // further up and the chain of destructors is longer.
  expectWholeThrough<TorqueLimitedSlipDifferential, BoolInputTrait>("TorqueLimitedSlipDifferential");
  // The actuators have no traits; this is the plain case of one class deleted through its direct
  // base.
  expectWholeThrough<HingeActuator, Actuator>("HingeActuator as Actuator");
  expectWholeThrough<EmpiricalTorqueConverter, RelativeVelocity1DOutputTrait>(
      "EmpiricalTorqueConverter as RelativeVelocity1DOutputTrait");
  expectWholeThrough<EmpiricalTorqueConverter, BoolOutputTrait>("EmpiricalTorqueConverter as BoolOutputTrait");
  expectWholeThrough<CombustionEngine, Torque1DOutputTrait>("CombustionEngine as Torque1DOutputTrait");
  expectWholeThrough<CombustionEngine, FractionInputTrait>("CombustionEngine as FractionInputTrait");
  expectWholeThrough<CombustionEngine, BoolInputTrait>("CombustionEngine as BoolInputTrait");
  expectWholeThrough<TorqueMotor, Torque1DOutputTrait>("TorqueMotor as Torque1DOutputTrait");
  expectWholeThrough<TorqueMotor, Torque1DInputTrait>("TorqueMotor as Torque1DInputTrait");
  // Signals here means DriveTrain::Signals, found in the enclosing namespace, while Input and
  // Output come from Physics::Signals through the using directive at the top of the test.
  expectWholeThrough<Signals::TorqueConverterLockUpInput, Input>("TorqueConverterLockUpInput as Input");
  expectWholeThrough<Signals::TorqueConverterPumpTorqueOutput, Output>("TorqueConverterPumpTorqueOutput as Output");
}

}  // namespace
}  // namespace tavrin::DriveTrain::test
