// Every class of the bundle through its factory, one row per class, and what
// the bundle's register function enters.
#include <set>


#include "DriveTrain_internal.h"
#include "DriveTrainTestSupport.h"

// Holds the bundle's classes against a hand-written table and checks what registration leaves
// behind. driveTrainRows builds that table anew on each call, and both the type-list test and the
// registration test read it, so a class and its base are stated in one place. The type-list test
// first merges the rows with those of the physics and Physics1D bundles, since chains of bases
// lead out of this bundle. The registration test calls the function declared here through a
// pointer and then looks at the method tables. The last test uses no rows: it stores a value under
// an undeclared key of a torque motor.
extern "C" void DriveTrain_register_factories(tavrin::Core::EvaluatorContext* context);

namespace tavrin::DriveTrain::test {
namespace {


// Each row gives a class key, the key of its base (empty for none within the table's scheme), and
// two lists of entry names. The second list leaves out entries that hold plain numbers, flags or
// lists: the pair classes, with two numbers each, have an empty one. Shared lists are built up
// first, so a name added to one of them reaches each row that uses it.
std::vector<ClassRow> driveTrainRows() {
  const Names& interaction = kInteractionEntries;
  const Names& interactionObjects = kInteractionObjects;
  // Used by the two rows based on Interaction1DOF. The effort limits are numbers, so those rows
  // build their second list from interactionObjects directly.
  const Names oneDof = plus(interaction, {"max_effort", "min_effort"});
  const Names gear = plus(interaction, {"ratio", "ratio_input", "ratio_output", "torque_output"});
  // Without ratio, which is a plain number; ratio_input and ratio_output are signal objects and
  // stay.
  const Names gearObjects = plus(interactionObjects, {"ratio_input", "ratio_output", "torque_output"});
  const Names clutch = plus(interaction, {"engagement_fraction_input", "engagement_fraction_output",
                                          "initial_engagement_fraction", "min_relative_slip_ratio",
                                          "slip_velocity_output", "torque_capacity", "torque_output"});
  // The three names missing here against clutch are its numbers: initial_engagement_fraction,
  // min_relative_slip_ratio and torque_capacity.
  const Names clutchObjects = plus(interactionObjects, {"engagement_fraction_input", "engagement_fraction_output",
                                                        "slip_velocity_output", "torque_output"});
  // Also the base of the TorqueLimitedSlipDifferential row, which adds breakaway_torque here but
  // not to the object list, because it is a number.
  const Names differential =
      plus(interaction, {"drive_shaft", "gear_ratio", "left_axle_shaft", "right_axle_shaft"});
  const Names differentialObjects =
      plus(interactionObjects, {"drive_shaft", "left_axle_shaft", "right_axle_shaft"});
  // Both members are objects, so this one list fills both columns of the three actuator rows.
  const Names actuator{"connector_1d", "mate_3d"};
  // Written out in full instead of extending interactionObjects; the full list below is then made
  // from this one, the other way round from the gears and clutches.
  const Names converterObjects{"enable_interaction_input",
                               "factor_pair1",
                               "factor_pair2",
                               "factor_pair3",
                               "factor_pair4",
                               "factor_pair5",
                               "interaction_enabled_output",
                               "lock_up_input",
                               "locked_up_output",
                               "mult_pair1",
                               "mult_pair2",
                               "mult_pair3",
                               "mult_pair4",
                               "mult_pair5",
                               "mult_pair6",
                               "mult_pair7",
                               "slip_velocity_output"};
  // The two lists of pairs appear only here, as a list is no object itself, while the pairs they
  // contain are entries of their own above: five factor pairs and seven multiplier pairs.
  const Names converter = plus(converterObjects, {"charges", "diameter", "enabled", "lock_up_time", "oil_density",
                                                  "velocity_ratio_geometry_factor_list",
                                                  "velocity_ratio_torque_multiplier_list"});
  const Names torqueOutput{"enabled", "torque_converter", "type"};
  return {
      {"DriveTrain::Actuator", "", actuator, actuator},
      {"DriveTrain::AutomaticClutch", "DriveTrain::ManualClutch",
       plus(clutch, {"engage_input", "engaged_output", "engagement_time", "initially_engaged"}),
       plus(clutchObjects, {"engage_input", "engaged_output"})},
      {"DriveTrain::CombustionEngine", "Physics::Interactions::Interaction1DOF",
       plus(oneDof, {"crank_shaft_inertia", "displacement_volume", "idle_RPM", "initial_throttle", "max_power_RPM",
                     "max_torque", "max_torque_RPM", "throttle_input", "torque_output"}),
       plus(interactionObjects, {"throttle_input", "torque_output"})},
      {"DriveTrain::Differential", "Physics1D::Interactions::Mate", differential, differentialObjects},
      {"DriveTrain::EmpiricalTorqueConverter", "Physics1D::Interactions::Mate", converter, converterObjects},
      {"DriveTrain::FlexibleGear", "DriveTrain::Gear", plus(gear, {"dissipation", "flexibility"}),
       plus(gearObjects, {"dissipation", "flexibility"})},
      {"DriveTrain::Gear", "Physics1D::Interactions::Mate", gear, gearObjects},
      {"DriveTrain::GearBox", "Physics1D::Interactions::Mate",
       plus(interaction, {"dissipation", "flexibility", "forward_gears", "gear_selection_input",
                          "gear_selection_output", "initial_gear", "reverse_gears", "torque_output"}),
       plus(interactionObjects,
            {"dissipation", "flexibility", "gear_selection_input", "gear_selection_output", "torque_output"})},
      {"DriveTrain::HingeActuator", "DriveTrain::Actuator", actuator, actuator},
      {"DriveTrain::ManualClutch", "Physics1D::Interactions::Mate", clutch, clutchObjects},
      {"DriveTrain::PrismaticActuator", "DriveTrain::Actuator", actuator, actuator},
      {"DriveTrain::Shaft", "Physics1D::Bodies::RotationalBody",
       {"angle_output", "angular_velocity_output", "inertia", "input", "kinematics", "output"},
       {"angle_output", "angular_velocity_output", "inertia", "input", "kinematics", "output"}},
      {"DriveTrain::Signals::TorqueConverterLockUpInput", "Physics::Signals::BoolInput",
       {"reference_id", "source", "type"}, {"source"}},
      {"DriveTrain::Signals::TorqueConverterLockedUpOutput", "Physics::Signals::BoolOutput",
       {"enabled", "source", "type"}, {"source"}},
      {"DriveTrain::Signals::TorqueConverterPumpTorqueOutput", "Physics::Signals::Output", torqueOutput,
       {"torque_converter"}},
      {"DriveTrain::Signals::TorqueConverterTurbineTorqueOutput", "Physics::Signals::Output", torqueOutput,
       {"torque_converter"}},
      {"DriveTrain::TorqueLimitedSlipDifferential", "DriveTrain::Differential", plus(differential, {"breakaway_torque"}),
       differentialObjects},
      {"DriveTrain::TorqueMotor", "Physics::Interactions::Interaction1DOF",
       plus(oneDof, {"torque_input", "torque_output"}), plus(interactionObjects, {"torque_input", "torque_output"})},
      {"DriveTrain::VelocityRatioGeometryFactorPair", "", {"geometry_factor", "velocity_ratio"}, {}},
      {"DriveTrain::VelocityRatioTorqueMultiplicationPair", "", {"multiplier", "velocity_ratio"}, {}},
      {"DriveTrain::ViscousGear", "DriveTrain::Gear", plus(gear, {"dissipation"}), plus(gearObjects, {"dissipation"})},
  };
}

TEST_F(DriveTrainTest, EveryClassHasItsTypeListAndListings) {
  const auto rows = driveTrainRows();
  // Guards against a row lost or added by mistake; it must change together with the table when the
  // bundle gains a class.
  ASSERT_EQ(rows.size(), 21u);
  // The map is complete before the first row is checked, because a base may stand later in the
  // table than the class that needs it: AutomaticClutch comes before its base ManualClutch, whose
  // own base, Mate, is keyed under Physics1D. Where a key occurs twice, the later assignment wins,
  // so this bundle's rows have the last word.
  auto bases = physicsBases();
  for (const auto& row : physics1DRows()) bases[row.key] = row.base;
  for (const auto& row : rows) bases[row.key] = row.base;
  for (const auto& row : rows) expectClassRow(registry, row, bases);
}

// The register function enters the 21 factories and nothing else, the same
// again when it runs a second time, into this or another context; the
// method tables it would fill stay empty.
TEST(DriveTrainRegistrationTest, FactoriesOnlyAndTheSameEveryTime) {
  std::set<std::string> expected;
  // Only the keys matter here; the set makes the order of the rows irrelevant.
  for (const auto& row : driveTrainRows()) expected.insert(row.key);
  expectFactoriesOnlyEveryTime(&DriveTrain_register_factories, expected);
  // Pointers, so that the loop below looks at the bundle's own maps and not at copies. The array
  // is kept by hand beside the rows: a new class needs its map entered here too.
  const std::unordered_map<std::string, tavrin::bundle::MethodWrapper>* tables[] = {
      &DriveTrain__Actuator__methodMap,
      &DriveTrain__AutomaticClutch__methodMap,
      &DriveTrain__CombustionEngine__methodMap,
      &DriveTrain__Differential__methodMap,
      &DriveTrain__EmpiricalTorqueConverter__methodMap,
      &DriveTrain__FlexibleGear__methodMap,
      &DriveTrain__Gear__methodMap,
      &DriveTrain__GearBox__methodMap,
      &DriveTrain__HingeActuator__methodMap,
      &DriveTrain__ManualClutch__methodMap,
      &DriveTrain__PrismaticActuator__methodMap,
      &DriveTrain__Shaft__methodMap,
      &Signals::DriveTrain__Signals__TorqueConverterLockUpInput__methodMap,
      &Signals::DriveTrain__Signals__TorqueConverterLockedUpOutput__methodMap,
      &Signals::DriveTrain__Signals__TorqueConverterPumpTorqueOutput__methodMap,
      &Signals::DriveTrain__Signals__TorqueConverterTurbineTorqueOutput__methodMap,
      &DriveTrain__TorqueLimitedSlipDifferential__methodMap,
      &DriveTrain__TorqueMotor__methodMap,
      &DriveTrain__VelocityRatioGeometryFactorPair__methodMap,
      &DriveTrain__VelocityRatioTorqueMultiplicationPair__methodMap,
      &DriveTrain__ViscousGear__methodMap,
  };
  // Runs after the calls above, since only then would an entry made by the register function show.
  for (const auto* table : tables) EXPECT_TRUE(table->empty());
}

// The last torque the signal exchange applied to a torque motor is a field
// of the motor itself, listed after the members.
TEST_F(DriveTrainTest, MotorTorqueIsAFieldOfTheMotor) {
  // A key that is no member of the class, so the value can only be kept as an extra entry of this
  // one object.
  const std::string key = "___the__last__motor__torque___";
  auto motor = make("DriveTrain::TorqueMotor");
  // Reading an absent key yields an undefined value and does not throw.
  EXPECT_TRUE(motor->getDynamic(key).isUndefined());
  motor->setDynamic(key, Any(12.5));
  EXPECT_EQ(motor->getDynamic(key), Any(12.5));
  Object::EntryList entries;
  motor->extractEntriesTo(entries);
  // Eight members of the motor plus the new key. A fatal check, since back() below needs a list
  // that is not empty; a member added to TorqueMotor changes this number as well as its row.
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries.back().first, key);
  EXPECT_EQ(entries.back().second, Any(12.5));
  motor->setDynamic(key, Any(-3.0));
  EXPECT_EQ(motor->getDynamic(key), Any(-3.0)) << "replaced, not added";
  // Still nine: a second entry under the same key would make ten.
  EXPECT_EQ(entryNames(*motor).size(), 9u);
}

}  // namespace
}  // namespace tavrin::DriveTrain::test
