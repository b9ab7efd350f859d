// What the two bundles' sources declare, as the class generator reads them:
// per class its base, its signal traits in base order and its members in
// declaration order (the order in which dynamic access compares names), with
// the narrowed ones and their classes. Neither bundle has a native.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "BundleModel.h"

namespace tavrin::codegen {
namespace {

namespace fs = std::filesystem;

// Reads the sources of the Physics1D and DriveTrain bundles into models and compares each class,
// written out as one line of text, with a table of expected lines. The two models are built on
// first use and then shared by the tests, which only read them. A bundle is read together with the
// directories of the bundles it builds on, since bases and narrowed members may name classes from
// there. Besides the line for each key, the tests compare the number of classes, so a class added
// to the sources without a row fails as well.
BundleInput dir(const char* name) { return {fs::path(TAVRIN_BUNDLES_DIR) / name}; }

const BundleDesc& physics1D() {
  // The local static is set up on the first call, so the sources are parsed once in a run that
  // uses them and the tests may run in any order. The reference stays valid until the program
  // ends.
  static const BundleDesc described = readBundle(dir("Physics1D"), {dir("Math"), dir("Physics")});
  return described;
}

const BundleDesc& driveTrain() {
  // Physics3D is in this list because the actuators narrow mate_3d to its Hinge and Prismatic, and
  // Physics1D because classes such as Shaft and Gear derive from it.
  static const BundleDesc described =
      readBundle(dir("DriveTrain"), {dir("Math"), dir("Physics"), dir("Physics1D"), dir("Physics3D")});
  return described;
}

// "Base: member member->Narrowed[] | Trait Trait", keys without "tavrin::".
std::string describe(const BundleDesc& bundle, const std::string& key) {
  // A linear search by full key. The key includes the namespaces, which is needed because short
  // names such as MateConnector occur in more than one bundle.
  for (const auto& c : bundle.classes) {
    if (c->key() != key) continue;
    std::ostringstream out;
    // A class without a base has a null pointer here and is written as "Object", as for
    // DriveTrain::Actuator.
    out << (c->base ? c->base->key() : "Object") << ":";
    for (const auto& m : c->members) {
      out << " " << m.name;
      // The class is written, and the cls pointer followed, only for a narrowed member; others
      // show their name alone. The narrowed charges of Mate come out as
      // "charges->Physics1D::Charges::MateConnector[]".
      if (m.narrowed()) out << "->" << m.type.cls->key() << (m.type.array ? "[]" : "");
    }
    // The bar is left out when there are no traits, so a class with neither members nor traits
    // ends at the colon, as in "Physics::Signals::BoolInput:".
    if (!c->traits.empty()) out << " |";
    // Keeps what follows the last colon, so a key ending in "::Torque1DOutputTrait" gives
    // "Torque1DOutputTrait". A key without a colon stays whole, because npos + 1 wraps to 0.
    for (const auto* t : c->traits) out << " " << t->key().substr(t->key().rfind(':') + 1);
    return out.str();
  }
  // This text can match no row, so an unknown key shows up as an ordinary failed comparison that
  // names the key.
  return "no class " + key;
}

// A member appears again in a derived class when that class narrows it: kinematics is listed for
// Body, then for LinearBody and RotationalBody with their own kinematics classes. Members that are
// merely inherited are not repeated.
TEST(DriveTrainSourcesTest, Physics1DClasses) {
  const std::pair<const char*, const char*> rows[] = {
      {"Physics1D::Bodies::Body",
       "Physics::Bodies::Body: inertia->Physics1D::Bodies::Inertia kinematics->Physics1D::Bodies::Kinematics"},
      {"Physics1D::Bodies::Inertia", "Physics::Bodies::Inertia: inertia"},
      {"Physics1D::Bodies::Kinematics", "Physics::Bodies::Kinematics: velocity"},
      {"Physics1D::Bodies::LinearBody", "Physics1D::Bodies::Body: kinematics->Physics1D::Bodies::LinearKinematics"},
      {"Physics1D::Bodies::LinearKinematics", "Physics1D::Bodies::Kinematics: position"},
      {"Physics1D::Bodies::RotationalBody",
       "Physics1D::Bodies::Body: kinematics->Physics1D::Bodies::RotationalKinematics angle_output "
       "angular_velocity_output | AngleOutputTrait AngularVelocity1DOutputTrait"},
      {"Physics1D::Bodies::RotationalKinematics", "Physics1D::Bodies::Kinematics: angle"},
      {"Physics1D::Charges::MateConnector", "Physics::Charges::Charge: value"},
      {"Physics1D::Charges::LinearConnector", "Physics1D::Charges::MateConnector: position"},
      {"Physics1D::Charges::RotationalConnector", "Physics1D::Charges::MateConnector: angle"},
      {"Physics1D::Interactions::Mate",
       "Physics::Interactions::Interaction: charges->Physics1D::Charges::MateConnector[]"},
      {"Physics1D::Interactions::VelocityMotor",
       "Physics::Interactions::Interaction1DOF: target_speed charges->Physics1D::Charges::MateConnector[]"},
      {"Physics1D::Interactions::RotationalVelocityMotor",
       "Physics1D::Interactions::VelocityMotor: target_angular_velocity_input target_angular_velocity_output "
       "torque_output | AngularVelocity1DInputTrait AngularVelocity1DOutputTrait Torque1DOutputTrait"},
  };
  for (const auto& [key, expected] : rows) EXPECT_EQ(describe(physics1D(), key), expected);
  // The loop above finds missing or changed classes, and this count finds extra ones. It holds
  // only while each class has exactly one row, so a new class needs a new row.
  EXPECT_EQ(physics1D().classes.size(), std::size(rows));
}

// Traits follow the order of the bases, not of the members: ManualClutch lists
// slip_velocity_output before torque_output, yet Torque1DOutputTrait comes before
// RelativeVelocity1DOutputTrait. Only a class's own traits are shown, so AutomaticClutch has none
// in its row although it inherits those of ManualClutch.
TEST(DriveTrainSourcesTest, DriveTrainClasses) {
  const std::pair<const char*, const char*> rows[] = {
      {"DriveTrain::Shaft", "Physics1D::Bodies::RotationalBody: input output"},
      {"DriveTrain::Gear",
       "Physics1D::Interactions::Mate: ratio torque_output ratio_input ratio_output | Torque1DOutputTrait "
       "FractionInputTrait FractionOutputTrait"},
      {"DriveTrain::FlexibleGear", "DriveTrain::Gear: flexibility dissipation"},
      {"DriveTrain::ViscousGear", "DriveTrain::Gear: dissipation"},
      {"DriveTrain::GearBox",
       "Physics1D::Interactions::Mate: forward_gears reverse_gears initial_gear flexibility dissipation "
       "torque_output gear_selection_input gear_selection_output | Torque1DOutputTrait IntInputTrait "
       "IntOutputTrait"},
      {"DriveTrain::ManualClutch",
       "Physics1D::Interactions::Mate: initial_engagement_fraction torque_capacity min_relative_slip_ratio "
       "slip_velocity_output torque_output engagement_fraction_input engagement_fraction_output | "
       "Torque1DOutputTrait RelativeVelocity1DOutputTrait FractionInputTrait FractionOutputTrait"},
      {"DriveTrain::AutomaticClutch",
       "DriveTrain::ManualClutch: engagement_time initially_engaged engage_input engaged_output"},
      {"DriveTrain::Differential",
       "Physics1D::Interactions::Mate: drive_shaft left_axle_shaft right_axle_shaft gear_ratio"},
      {"DriveTrain::TorqueLimitedSlipDifferential", "DriveTrain::Differential: breakaway_torque"},
      {"DriveTrain::Actuator", "Object: connector_1d mate_3d"},
      {"DriveTrain::HingeActuator", "DriveTrain::Actuator: mate_3d->Physics3D::Interactions::Hinge"},
      {"DriveTrain::PrismaticActuator", "DriveTrain::Actuator: mate_3d->Physics3D::Interactions::Prismatic"},
      {"DriveTrain::EmpiricalTorqueConverter",
       "Physics1D::Interactions::Mate: oil_density diameter lock_up_time lock_up_input locked_up_output "
       "velocity_ratio_torque_multiplier_list velocity_ratio_geometry_factor_list factor_pair1 factor_pair2 "
       "factor_pair3 factor_pair4 factor_pair5 mult_pair1 mult_pair2 mult_pair3 mult_pair4 mult_pair5 mult_pair6 "
       "mult_pair7 slip_velocity_output | RelativeVelocity1DOutputTrait"},
      {"DriveTrain::VelocityRatioGeometryFactorPair", "Object: velocity_ratio geometry_factor"},
      {"DriveTrain::VelocityRatioTorqueMultiplicationPair", "Object: velocity_ratio multiplier"},
      {"DriveTrain::CombustionEngine",
       "Physics::Interactions::Interaction1DOF: displacement_volume max_torque max_torque_RPM max_power_RPM "
       "idle_RPM crank_shaft_inertia initial_throttle torque_output throttle_input | Torque1DOutputTrait "
       "FractionInputTrait"},
      {"DriveTrain::TorqueMotor",
       "Physics::Interactions::Interaction1DOF: torque_input torque_output | Torque1DOutputTrait "
       "Torque1DInputTrait"},
      {"DriveTrain::Signals::TorqueConverterLockUpInput", "Physics::Signals::BoolInput:"},
      {"DriveTrain::Signals::TorqueConverterLockedUpOutput", "Physics::Signals::BoolOutput:"},
      {"DriveTrain::Signals::TorqueConverterPumpTorqueOutput", "Physics::Signals::Output: torque_converter"},
      {"DriveTrain::Signals::TorqueConverterTurbineTorqueOutput", "Physics::Signals::Output: torque_converter"},
  };
  // describe returns a std::string, so this compares text and not pointers. The order of names
  // within a row is therefore part of the check.
  for (const auto& [key, expected] : rows) EXPECT_EQ(describe(driveTrain(), key), expected);
  EXPECT_EQ(driveTrain().classes.size(), std::size(rows));
}

// Goes over both models and asks that no class has methods or a native init hook and that neither
// bundle declares operators. A class that gains one is named by its key in the failure.
TEST(DriveTrainSourcesTest, NoNativesNoOperators) {
  for (const auto* bundle : {&physics1D(), &driveTrain()}) {
    for (const auto& c : bundle->classes) {
      EXPECT_TRUE(c->methods.empty()) << c->key();
      EXPECT_FALSE(c->nativeOnInit) << c->key();
    }
    EXPECT_TRUE(bundle->operators.empty());
  }
}

}  // namespace
}  // namespace tavrin::codegen
