// What the bundle's sources declare, as the class generator reads them: the
// members of each class in declaration order (the order in which dynamic
// access compares names), which of them narrow an inherited member, the
// traits in base order and the natives.
#include <filesystem>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleModel.h"

namespace tavrin::codegen {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The description is a function-local static, so the sources are read on the first call and each
// later call returns the same object. References from find() and the class pointers inside the
// description therefore stay valid across tests, and two classes can be compared by address, as
// TraitsInBaseOrder does. If reading throws, the static stays uninitialised and the next call
// tries again.
const BundleDesc& bundle() {
  // The second list gives the directories of the Math and Physics bundles. Their classes turn up
  // in the expected rows as narrowed types, traits, and parameter or result types, for example
  // Math::Vec3 and Physics::Interactions::Flexibility::LinearElastic.
  static const BundleDesc described = readBundle(
      {fs::path(TAVRIN_BUNDLES_DIR) / "Physics3D"},
      {{fs::path(TAVRIN_BUNDLES_DIR) / "Math"}, {fs::path(TAVRIN_BUNDLES_DIR) / "Physics"}},
      {{"Physics3D::System"}, {}, {}});
  return described;
}

// A linear search for an exact, fully qualified key. The result refers into the shared
// description, so callers may keep its address.
const ClassDesc& find(const std::string& key) {
  for (const auto& c : bundle().classes) {
    if (c->key() == key) return *c;
  }
  // Throwing matters because several rows expect an empty string. If an unknown key gave an empty
  // result, a misspelt or removed class such as Physics3D::Charges::World would still match its
  // row. The exception ends the running test, so rows after the bad key are not compared.
  throw std::runtime_error("no class " + key);
}

// "name" for an own member, "name->Class" for a narrowed one, "name^" for
// one a trait declares.
std::string members(const std::string& key) {
  std::ostringstream out;
  for (const auto& m : find(key).members) {
    // The write position is 0 until something has been written, so the space goes between names
    // and never before the first: mass and tensor give "mass tensor".
    out << (out.tellp() ? " " : "") << m.name;
    // The type is looked at for narrowed members alone; a plain member shows just its name, so a
    // change of its type does not show up here. A narrowed list gets brackets after the class, as
    // in "charges->Physics3D::Charges::MateConnector[]".
    if (m.narrowed()) out << "->" << m.type.cls->key() << (m.type.array ? "[]" : "");
    // Independent of the narrowing mark, and written after it, so a member that is both would read
    // "name->Class^".
    if (m.trait) out << "^";
  }
  // Empty when the class declares no member of its own, which is what the rows for World and
  // RotationalRange expect.
  return out.str();
}

// The keys of the traits listed for the class itself, separated by single spaces, or an empty
// string for none. A trait's own base is not followed: MateConnector lists
// MCLinearVelocity3DOutputTrait but not the LinearVelocity3DOutputTrait which that one extends.
std::string traits(const std::string& key) {
  std::string out;
  for (const auto* t : find(key).traits) out += (out.empty() ? "" : " ") + t->key();
  return out;
}

// Each row checks names, order, narrowing and trait marks in a single string comparison. Inherited
// members appear only where a class declares them again: Mate lists clearance, while Ball lists
// just the three members it narrows. Reordering declarations in a source therefore breaks its row
// even if the set of members is unchanged. Classes without a row are not checked here.
TEST(SourcesTest, MembersInDeclarationOrder) {
  const std::pair<const char*, const char*> rows[] = {
      {"Physics3D::Bodies::Body", "kinematics->Physics3D::Bodies::Kinematics"},
      {"Physics3D::Bodies::Inertia", "mass tensor"},
      {"Physics3D::Bodies::RigidBody",
       "inertia->Physics3D::Bodies::Inertia kinematics->Physics3D::Bodies::RigidBodyKinematics is_dynamic "
       "linear_velocity_world_output angular_velocity_world_output linear_velocity_world_input "
       "angular_velocity_world_input position_output rpy_output"},
      {"Physics3D::Bodies::RigidBodyKinematics",
       "local_cm_transform initial_local_linear_velocity initial_local_angular_velocity"},
      {"Physics3D::Charges::ContactGeometry", "local_transform enable_collisions include_in_mass_properties"},
      {"Physics3D::Charges::TriMesh", "vertices indices"},
      {"Physics3D::Charges::ExternalTriMeshGeometry", "path scale"},
      {"Physics3D::Charges::MateConnector", "position main_axis normal"},
      {"Physics3D::Charges::StructuralPlanarConnector", "angle x y"},
      {"Physics3D::Charges::World", ""},
      {"Physics3D::System", "local_transform kinematically_controlled reference_body"},
      {"Physics3D::Interactions::Mate",
       "charges->Physics3D::Charges::MateConnector[] dissipation flexibility toughness clearance enable_snap"},
      {"Physics3D::Interactions::Ball",
       "dissipation->Physics3D::Interactions::Dissipation::DefaultBallDissipation "
       "flexibility->Physics3D::Interactions::Flexibility::DefaultBallFlexibility "
       "toughness->Physics3D::Interactions::Toughness::DefaultBallToughness"},
      {"Physics3D::Interactions::Cylindrical",
       "initial_angle initial_position "
       "dissipation->Physics3D::Interactions::Dissipation::DefaultCylindricalDissipation "
       "flexibility->Physics3D::Interactions::Flexibility::DefaultCylindricalFlexibility "
       "toughness->Physics3D::Interactions::Toughness::DefaultCylindricalToughness "
       "friction_translational friction_rotational"},
      {"Physics3D::Interactions::Hinge",
       "initial_angle dissipation->Physics3D::Interactions::Dissipation::DefaultHingeDissipation "
       "flexibility->Physics3D::Interactions::Flexibility::DefaultHingeFlexibility "
       "toughness->Physics3D::Interactions::Toughness::DefaultHingeToughness "
       "friction angle_output angular_velocity_output"},
      {"Physics3D::Interactions::Prismatic",
       "initial_position dissipation->Physics3D::Interactions::Dissipation::DefaultPrismaticDissipation "
       "flexibility->Physics3D::Interactions::Flexibility::DefaultPrismaticFlexibility "
       "toughness->Physics3D::Interactions::Toughness::DefaultPrismaticToughness "
       "friction position_output velocity_output"},
      // The two effort motors differ in the order of input and output.
      {"Physics3D::Interactions::ForceMotor", "default_force force_input force_output"},
      {"Physics3D::Interactions::TorqueMotor", "default_torque torque_output torque_input"},
      {"Physics3D::Interactions::VelocityMotor",
       "gain target_speed zero_speed_as_spring zero_speed_spring_flexibility zero_speed_spring_dissipation"},
      {"Physics3D::Interactions::LinearVelocityMotor",
       "force_output target_linear_velocity_input target_linear_velocity_output"},
      {"Physics3D::Interactions::RotationalVelocityMotor",
       "target_angular_velocity_input target_angular_velocity_output torque_output"},
      {"Physics3D::Interactions::SpringInteraction1DOF", "flexibility dissipation"},
      {"Physics3D::Interactions::LinearSpring",
       "position force_output target_position_output target_position_input"},
      {"Physics3D::Interactions::TorsionSpring", "angle torque_output target_angle_output target_angle_input"},
      {"Physics3D::Interactions::RangeInteraction1DOF", "flexibility dissipation start end"},
      {"Physics3D::Interactions::LinearRange", "force_output position_output"},
      {"Physics3D::Interactions::RotationalRange", ""},
      {"Physics3D::Interactions::SurfaceContact::PatchElasticityDryFrictionModel",
       "normal_flexibility->Physics::Interactions::SurfaceContact::PatchElasticity "
       "friction->Physics::Interactions::Dissipation::DefaultDryFriction"},
      {"Physics3D::Interactions::Clearance::ConstantCylindricalClearance", "along_normal along_cross around_all_axes"},
      {"Physics3D::Interactions::Flexibility::LinearElasticPrismaticFlexibility",
       "default_stiffness along_normal->Physics::Interactions::Flexibility::LinearElastic "
       "along_cross->Physics::Interactions::Flexibility::LinearElastic "
       "around_main->Physics::Interactions::Flexibility::LinearElastic "
       "around_normal->Physics::Interactions::Flexibility::LinearElastic "
       "around_cross->Physics::Interactions::Flexibility::LinearElastic"},
      {"Physics3D::Interactions::Dissipation::DefaultLockDissipation",
       "along_main along_normal along_cross around_main around_normal around_cross"},
      {"Physics3D::Interactions::Toughness::HingeThresholdFracture",
       "default_limit along_main->Physics::Interactions::Toughness::ThresholdFracture "
       "along_normal->Physics::Interactions::Toughness::ThresholdFracture "
       "along_cross->Physics::Interactions::Toughness::ThresholdFracture "
       "around_normal->Physics::Interactions::Toughness::ThresholdFracture "
       "around_cross->Physics::Interactions::Toughness::ThresholdFracture"},
      {"Physics3D::Signals::LinearVelocity3DInput", "source"},
      {"Physics3D::Signals::MateConnector::Output", "source relative_to"},
      {"Physics3D::Signals::MateConnector::LinearVelocity3DOutput",
       "relative_to^ source->Physics3D::Signals::MateConnector::MCLinearVelocity3DOutputTrait"},
      {"Physics3D::Signals::MateConnector::AngularVelocity3DOutput",
       "relative_to^ source->Physics3D::Signals::MateConnector::MCAngularVelocity3DOutputTrait"},
  };
  // A mismatch does not stop the loop, so one run reports each differing class, labelled with its
  // key.
  for (const auto& [key, expected] : rows) EXPECT_EQ(members(key), expected) << key;
}

// Trait order is checked apart from member order, because the two can differ. LinearVelocityMotor
// has its velocity output trait before the input trait, yet declares target_linear_velocity_input
// before target_linear_velocity_output.
TEST(SourcesTest, TraitsInBaseOrder) {
  const std::pair<const char*, const char*> rows[] = {
      {"Physics3D::Bodies::RigidBody",
       "Physics3D::Signals::LinearVelocity3DInputTrait Physics3D::Signals::AngularVelocity3DInputTrait "
       "Physics3D::Signals::LinearVelocity3DOutputTrait Physics3D::Signals::AngularVelocity3DOutputTrait "
       "Physics3D::Signals::Position3DOutputTrait Physics3D::Signals::RPYOutputTrait"},
      {"Physics3D::Charges::MateConnector",
       "Physics3D::Signals::MateConnector::MCLinearVelocity3DOutputTrait "
       "Physics3D::Signals::MateConnector::MCAngularVelocity3DOutputTrait"},
      {"Physics3D::Charges::World", ""},
      {"Physics3D::Interactions::Hinge", "Physics::Signals::AngleOutputTrait Physics::Signals::AngularVelocity1DOutputTrait"},
      {"Physics3D::Interactions::Prismatic",
       "Physics::Signals::Position1DOutputTrait Physics::Signals::LinearVelocity1DOutputTrait"},
      {"Physics3D::Interactions::ForceMotor", "Physics::Signals::Force1DInputTrait Physics::Signals::Force1DOutputTrait"},
      {"Physics3D::Interactions::TorqueMotor", "Physics::Signals::Torque1DOutputTrait Physics::Signals::Torque1DInputTrait"},
      {"Physics3D::Interactions::VelocityMotor", ""},
      {"Physics3D::Interactions::LinearVelocityMotor",
       "Physics::Signals::Force1DOutputTrait Physics::Signals::LinearVelocity1DOutputTrait "
       "Physics::Signals::LinearVelocity1DInputTrait"},
      {"Physics3D::Interactions::RotationalVelocityMotor",
       "Physics::Signals::AngularVelocity1DInputTrait Physics::Signals::AngularVelocity1DOutputTrait "
       "Physics::Signals::Torque1DOutputTrait"},
      {"Physics3D::Interactions::LinearSpring",
       "Physics::Signals::Force1DOutputTrait Physics::Signals::Position1DOutputTrait "
       "Physics::Signals::Position1DInputTrait"},
      {"Physics3D::Interactions::TorsionSpring",
       "Physics::Signals::Torque1DOutputTrait Physics::Signals::AngleOutputTrait Physics::Signals::AngleInputTrait"},
      {"Physics3D::Interactions::LinearRange", "Physics::Signals::Force1DOutputTrait Physics::Signals::Position1DOutputTrait"},
      {"Physics3D::Interactions::RotationalRange", "Physics::Signals::Torque1DOutputTrait"},
      {"Physics3D::Signals::MateConnector::LinearVelocity3DOutput",
       "Physics3D::Signals::MateConnector::MateConnectorOutputTrait"},
  };
  for (const auto& [key, expected] : rows) EXPECT_EQ(traits(key), expected) << key;
  // Eleven traits; two extend a trait, one declares a member.
  std::vector<std::string> keys;
  // Counts traits over the whole bundle, so adding or removing one changes the total even if no
  // row above mentions it.
  for (const auto& c : bundle().classes) {
    if (c->isTrait) keys.push_back(c->key());
  }
  EXPECT_EQ(keys.size(), 11u);
  // Compares addresses, not keys: the base must be the very description that find() returns from
  // the shared bundle.
  EXPECT_EQ(find("Physics3D::Signals::MateConnector::MCLinearVelocity3DOutputTrait").base,
            &find("Physics3D::Signals::LinearVelocity3DOutputTrait"));
  // The mark also appears when the trait itself is listed, not only on a class that takes the
  // member over, such as LinearVelocity3DOutput.
  EXPECT_EQ(members("Physics3D::Signals::MateConnector::MateConnectorOutputTrait"), "relative_to^");
}

TEST(SourcesTest, Natives) {
  // Writes each native of a class as one line of text, in the order the description holds them. It
  // follows the result's class without a check, so it suits classes whose natives all return an
  // object.
  auto signatures = [](const std::string& key) {
    std::vector<std::string> out;
    for (const auto& m : find(key).methods) {
      std::string text = (m.isStatic ? "static " : "") + m.name + "(";
      for (const auto& p : m.params) {
        // The text ends in an opening parenthesis only before the first parameter, which decides
        // whether a comma is needed. An object parameter is written as its class key and any other
        // kind as "Real", so this text does not tell non-object kinds apart.
        text += (text.back() == '(' ? "" : ", ") + (p.type.kind == Kind::Object ? p.type.cls->key() : "Real");
      }
      out.push_back(text + ") -> " + m.result.cls->key());
    }
    return out;
  };
  // ElementsAre fixes both the number and the order of the natives. Here one object and three
  // non-object parameters give "Math::Vec3, Real, Real, Real".
  EXPECT_THAT(signatures("Physics3D::Bodies::Inertia"),
              ElementsAre("static symmetric_tensor(Math::Vec3, Real, Real, Real) -> Math::Matrix3x3"));
  EXPECT_THAT(signatures("Physics3D::System"),
              ElementsAre("reduce_body_to_world_system_transform(Physics3D::Bodies::RigidBody) -> Math::AffineTransform",
                          "reduce_to_world_system_transform() -> Math::AffineTransform"));
  // One native of Inertia and two of System make the three expected, so this total also shows that
  // no other class of the bundle declares one. A new native has to be added to the count.
  std::size_t natives = 0;
  for (const auto& c : bundle().classes) natives += c->methods.size();
  EXPECT_EQ(natives, 3u);
  // The flag describes the class itself and is not passed on to classes that merely reach System's
  // native, hence the opposite expectation for StructuralComponent.
  EXPECT_TRUE(find("Physics3D::System").nativeOnInit);
  EXPECT_FALSE(find("Physics3D::StructuralComponent").nativeOnInit) << "it reaches System's by forwarding";
}

}  // namespace
}  // namespace tavrin::codegen
