// What Physics_register_factories enters, and how the wrappers convert what
// a model passes: counted arguments, converted last to first, objects of
// another class passed on empty, values of the wrong kind refused.
#include <functional>
#include <set>

#include <gmock/gmock.h>

#include <StandardBundles.h>

#include "Physics_internal.h"
#include "PhysicsTestSupport.h"

namespace tavrin::Physics::test {
namespace {

using ::testing::HasSubstr;
using tavrin::Core::EvaluatorContext;

// Collects the keys in a sorted set, so that comparisons do not depend on the order the map keeps.
// With the default prefix each key matches.
template <typename Map>
std::set<std::string> keysOf(const Map& map, const std::string& prefix = "") {
  std::set<std::string> out;
  for (const auto& [key, value] : map) {
    if (key.starts_with(prefix)) out.insert(key);
  }
  return out;
}

// The full list of factory keys, written out by hand and not derived from the registration. A
// class added to the bundle or removed from it has to be changed here as well.
std::set<std::string> expectedFactories() {
  std::set<std::string> out = {"Physics::KinematicLock", "Physics::System"};
  // The namespace part brings its own trailing "::", so "Interactions::Adhesion::" with
  // "DefaultAdhesion" gives "Physics::Interactions::Adhesion::DefaultAdhesion".
  auto add = [&](const std::string& ns, std::initializer_list<const char*> names) {
    for (const char* name : names) out.insert("Physics::" + ns + name);
  };
  add("Bodies::", {"Body", "Inertia", "Kinematics"});
  add("Charges::", {"Charge", "ContactGeometry", "LinearElasticMaterial", "Material"});
  add("Interactions::Adhesion::", {"ConstantForceAdhesion", "DefaultAdhesion"});
  add("Interactions::Clearance::", {"ConstantAngleClearance", "ConstantDistanceClearance", "DefaultClearance"});
  add("Interactions::Dissipation::",
      {"AsymmetricLimitFriction", "ConstantLimitFriction", "ConstantViscousSurfaceFriction",
       "ConstraintRelaxationTimeDamping", "DefaultDissipation", "DefaultDryFriction", "DefaultFriction",
       "DryBoxFriction", "DryConeFriction", "DryConstantNormalForceFriction",
       "DryDepthScaledConstantNormalForceFriction", "DryScaleBoxFriction", "MechanicalDamping"});
  add("Interactions::Flexibility::", {"DefaultFlexibility", "LinearElastic", "Rigid"});
  add("Interactions::", {"Interaction", "Interaction1DOF"});
  add("Interactions::SurfaceContact::", {"Model", "PatchElasticity", "PointwiseElasticity"});
  add("Interactions::Toughness::",
      {"DefaultToughness", "ThresholdFracture", "ThresholdPlastic", "ThresholdPlasticFracture", "Unbreakable"});
  add("Signals::",
      {"Acceleration3DValue", "ActivateInput", "ActivatedOutput", "AngleInput", "AngleOutput", "AngleValue",
       "AngularAcceleration3DValue", "AngularVelocity1DInput", "AngularVelocity1DOutput", "AngularVelocity1DValue",
       "AngularVelocity3DValue", "BoolInput", "BoolInputSignal", "BoolOutput", "BoolValue", "DistanceValue",
       "EnableInteractionInput", "EngageInput", "EngagedOutput", "Force1DInput", "Force1DOutput", "Force1DValue",
       "Force3DValue", "FractionInput", "FractionOutput", "FractionValue", "Input", "InputOutputType",
       "InputSignal", "IntInput", "IntInputSignal", "IntOutput", "IntValue", "InteractionEnabledOutput",
       "LinearVelocity1DInput", "LinearVelocity1DOutput", "Output", "OutputSignal", "Position1DInput",
       "Position1DOutput", "Position3DValue", "RPYvalue", "RealInputSignal", "RealValue",
       "RelativeVelocity1DOutput", "Torque1DInput", "Torque1DOutput", "Torque1DValue", "Torque3DValue", "Value",
       "ValueOutputSignal", "Vec3InputSignal", "Vec3Value", "Velocity1DValue", "Velocity3DValue"});
  return out;
}

// Every static with the kinds of its parameters: R Real, I Int, B Bool, O an object.
std::vector<std::pair<std::string, std::string>> statics() {
  // The length of each kind string is also the number of arguments the static takes, which the
  // sweep below relies on. The groups add up to 39: 17 value creators, 4 input signal creators and
  // 18 functions of the value output signal.
  std::vector<std::pair<std::string, std::string>> out;
  const std::string signals = "Physics::Signals::";
  for (const char* kind : {"AngleValue", "AngularVelocity1DValue", "DistanceValue", "Force1DValue", "FractionValue",
                           "Torque1DValue", "Velocity1DValue"}) {
    out.emplace_back(signals + kind + "::create", "R");
  }
  for (const char* kind : {"Acceleration3DValue", "AngularAcceleration3DValue", "AngularVelocity3DValue",
                           "Force3DValue", "Position3DValue", "RPYvalue", "Torque3DValue", "Velocity3DValue"}) {
    // The vector kinds take their Vec3 as an object, so a wrong object gives an empty value here
    // where a wrong scalar is refused.
    out.emplace_back(signals + kind + "::create", "O");
  }
  out.emplace_back(signals + "BoolValue::create", "B");
  out.emplace_back(signals + "IntValue::create", "I");
  out.emplace_back(signals + "BoolInputSignal::create", "BO");
  out.emplace_back(signals + "IntInputSignal::create", "IO");
  out.emplace_back(signals + "RealInputSignal::create", "RO");
  out.emplace_back(signals + "Vec3InputSignal::create", "OO");
  const std::string output = signals + "ValueOutputSignal::";
  out.emplace_back(output + "create", "OO");
  for (const char* name : {"from_angle", "from_angular_velocity_1d", "from_distance", "from_force_1d",
                           "from_velocity_1d", "from_torque_1d", "from_fraction"}) {
    out.emplace_back(output + name, "RO");
  }
  for (const char* name : {"from_acceleration_3d", "from_angular_acceleration_3d", "from_angular_velocity_3d",
                           "from_force_3d", "from_torque_3d", "from_velocity_3d", "from_position_3d", "from_rpy"}) {
    out.emplace_back(output + name, "OO");
  }
  out.emplace_back(output + "from_int", "IO");
  out.emplace_back(output + "from_bool", "BO");
  return out;
}

// Twenty methods: is_real and nineteen readers. The set is compared with the keys of the method
// table, so a new reader must be added here.
const std::set<std::string> kOutputMethods = {
    "is_real", "as_real", "as_vec3", "as_angle", "as_angular_velocity_1d", "as_distance", "as_force_1d",
    "as_velocity_1d", "as_torque_1d", "as_acceleration_3d", "as_angular_acceleration_3d", "as_angular_velocity_3d",
    "as_force_3d", "as_torque_3d", "as_velocity_3d", "as_position_3d", "as_rpy", "as_int", "as_bool",
    "as_fraction"};

// Registers three times, twice into one context and once into another, and expects the same tables
// after each. The method tables do not belong to a context, so they are the ones that repeated
// calls could make grow.
TEST(RegistrationTest, EntersExactlyTheBundlesKeysAndAgainChangesNothing) {
  EvaluatorContext first;
  Physics_register_factories(&first);
  EXPECT_EQ(keysOf(first.factories), expectedFactories());
  std::set<std::string> staticKeys;
  for (const auto& [key, params] : statics()) staticKeys.insert(key);
  // The set drops duplicates, so a size of 39 also shows that statics() names no key twice.
  EXPECT_EQ(staticKeys.size(), 39u);
  EXPECT_EQ(keysOf(first.staticMethods), staticKeys);
  EXPECT_TRUE(first.binaryOperators.empty() && first.unaryOperators.empty());
  // This table is filled by the registration call above and must not be read before it.
  EXPECT_EQ(keysOf(Charges::Physics__Charges__Material__methodMap), std::set<std::string>{"is_default_material"});
  EXPECT_EQ(keysOf(Signals::Physics__Signals__ValueOutputSignal__methodMap), kOutputMethods);
  // A native of a base class is found through the base's table, not copied.
  EXPECT_TRUE(Charges::Physics__Charges__LinearElasticMaterial__methodMap.empty());
  EXPECT_TRUE(Signals::Physics__Signals__OutputSignal__methodMap.empty());
  EXPECT_TRUE(Interactions::Physics__Interactions__Interaction__methodMap.empty());

  // Copies taken before the second registration; comparing with the live maps afterwards would
  // compare them with themselves.
  auto factories = first.factories;
  auto staticMethods = first.staticMethods;
  Physics_register_factories(&first);
  EvaluatorContext second;
  Physics_register_factories(&second);
  // Whole maps are compared, so the functions behind the keys must be the same ones too, not only
  // the keys.
  for (const auto* context : {&first, &second}) {
    EXPECT_EQ(context->factories, factories);
    EXPECT_EQ(context->staticMethods, staticMethods);
  }
  // The sizes are still those of a single registration, although the tables have now been filled
  // three times.
  EXPECT_EQ(Charges::Physics__Charges__Material__methodMap.size(), 1u);
  EXPECT_EQ(Signals::Physics__Signals__ValueOutputSignal__methodMap.size(), 20u);
}

// One context gets Math and Physics alone, the other the standard bundles. Each entry of the first
// has to be in the second with the same function, so a later bundle that replaced one would show
// up. A missing key throws from at() and fails the test too.
TEST(RegistrationTest, StandardBundlesIncludeMathAndPhysics) {
  EvaluatorContext alone, standard;
  Math_register_factories(&alone);
  Physics_register_factories(&alone);
  registerStandardBundles(standard);
  for (const auto& [key, factory] : alone.factories) EXPECT_EQ(standard.factories.at(key), factory) << key;
  for (const auto& [key, wrapper] : alone.staticMethods) EXPECT_EQ(standard.staticMethods.at(key), wrapper) << key;
  // Physics enters no operators, so equal counts mean that the standard bundles add none beyond
  // those of Math.
  EXPECT_EQ(standard.binaryOperators.size(), alone.binaryOperators.size());
}

// Adds nothing to the fixture; it gives these tests their own suite name.
class WrapperTest : public PhysicsTest {};

// Every static, with no arguments and with an object of another class in
// every position: counted, then objects passed on empty and scalars refused.
TEST_F(WrapperTest, SweepOfTheStatics) {
  for (const auto& entry : statics()) {
    const auto &key = entry.first, &params = entry.second;
    SCOPED_TRACE(key);
    // The message must contain the key. The conversion messages below do not, so a match shows
    // that the count is checked before any argument is converted.
    EXPECT_THAT(failure([&] { call(key, {}); }), HasSubstr(key)) << "arguments are counted";
    if (params.size() == 2) {
      // One argument is still too few for a static that takes two, and the integer given is never
      // judged by its kind.
      EXPECT_THAT(failure([&] { call(key, {Any(1L)}); }), HasSubstr(key));
    }
    // The same System object stands in each position. It is an object, so it passes where one is
    // asked for, but it belongs to none of the classes the statics want.
    std::vector<Any> foreign(params.size(), Any(make("Physics::System")));
    // Finds the first scalar parameter: 0 for "RO", and npos for "OO", where nothing is refused.
    std::size_t scalar = params.find_first_not_of('O');
    if (scalar != std::string::npos) {
      const char* kinds[] = {"a Real", "an Int", "a Bool"};
      EXPECT_EQ(failure([&] { call(key, foreign); }),
                std::string("Any does not represent ") + kinds[std::string("RIB").find(params[scalar])]);
      continue;
    }
    auto made = call(key, foreign).asObject();
    ASSERT_TRUE(made);
    // Objects without such a member read as undefined as well, so one check serves both the values
    // and the signals.
    for (const char* member : {"source", "target"}) EXPECT_TRUE(made->getDynamic(member).isUndefined()) << member;
    Any value = made->getDynamic("value");
    // Two outcomes are right. Position3DValue::create and ValueOutputSignal::create leave the
    // member itself undefined, while from_force_3d and its like make a value object whose own
    // vector is undefined.
    EXPECT_TRUE(value.isUndefined() || value.asObject()->getDynamic("value").isUndefined());
  }
}

// Every method wrapper refuses a receiver of another class (callDynamic
// never hands it one) and ignores extra arguments.
TEST_F(WrapperTest, SweepOfTheMethods) {
  auto foreign = make("Physics::System");
  auto material = make("Physics::Charges::Material");
  // The signal holds an AngleValue of 0.25 and no source, which the readers do not need.
  auto signal = Signals::ValueOutputSignal::from_angle(0.25, nullptr);
  for (const auto& entry : Charges::Physics__Charges__Material__methodMap) {
    const auto& name = entry.first;
    const auto& wrapper = entry.second;
    // The wrapper is called directly from the table, because callDynamic would not bring a foreign
    // receiver this far. The message names the method.
    EXPECT_THAT(failure([&] { wrapper(foreign.get(), {}); }), HasSubstr(name));
    EXPECT_EQ(wrapper(material.get(), {Any(1.0)}), Any(false)) << "a material without a model is no default";
  }
  for (const auto& entry : Signals::Physics__Signals__ValueOutputSignal__methodMap) {
    const auto& name = entry.first;
    const auto& wrapper = entry.second;
    EXPECT_THAT(failure([&] { wrapper(foreign.get(), {}); }), HasSubstr(name));
    // An AngleValue is also a RealValue, so exactly is_real, as_real and as_angle succeed and
    // leave the message empty. The other seventeen fail over the kind of the value, not over the
    // extra argument.
    EXPECT_EQ(failure([&] { wrapper(signal.get(), {Any("extra")}); }).empty(),
              name == "is_real" || name == "as_real" || name == "as_angle")
        << name;
  }
}

// The wrapper cases: conversions, the order of conversion, foreign objects.
TEST_F(WrapperTest, ConvertArgumentsAsAModelPassesThem) {
  auto input = make("Physics::Signals::AngleInput");
  auto output = make("Physics::Signals::AngleOutput");
  auto vector = Math::Vec3::from_xyz(1, 0, 0);
  const std::string signals = "Physics::Signals::";
  // An empty error means that the call has to succeed, and only then are the members in reads
  // compared.
  struct Case {
    std::string key;
    std::vector<Any> args;
    std::string error;
    std::vector<std::pair<std::string, Any>> reads = {};
  };
  // Conversion goes one way: the integer 2 becomes the Real 2.0, but 2.0 is no Int, 1.0 is no Bool
  // and the text "2" is no Real. An object of the wrong class is no error; the member it was meant
  // for reads as undefined, as when an output is given as the target of an input signal.
  const std::vector<Case> cases = {
      {signals + "AngleValue::create", {Any(2L)}, "", {{"value", Any(2.0)}}},
      {signals + "AngleValue::create", {Any("2")}, "Any does not represent a Real"},
      {signals + "IntValue::create", {Any(2.0)}, "Any does not represent an Int"},
      {signals + "BoolValue::create", {Any(1.0)}, "Any does not represent a Bool"},
      {signals + "Position3DValue::create", {Any(vector)}, "", {{"value", Any(vector)}}},
      {signals + "RealInputSignal::create", {Any(3L), Any(input)}, "", {{"value", Any(3.0)}, {"target", Any(input)}}},
      {signals + "IntInputSignal::create", {Any(2.5), Any(input)}, "Any does not represent an Int"},
      {signals + "BoolInputSignal::create", {Any(true), Any(output)}, "", {{"value", Any(true)}, {"target", Any()}}},
      // The object is converted before the Bool: it is the one refused.
      {signals + "BoolInputSignal::create", {Any(1.5), Any()}, "Any does not represent an Object"},
      {signals + "Vec3InputSignal::create", {Any(vector), Any(input)}, "", {{"value", Any(vector)}}},
      {signals + "Vec3InputSignal::create", {Any(input), Any(input)}, "", {{"value", Any()}, {"target", Any(input)}}},
      {signals + "ValueOutputSignal::create", {Any(1.0), Any(output)}, "Any does not represent an Object"},
      {signals + "ValueOutputSignal::create", {Any(make(signals + "IntValue")), Any(input)}, "",
       {{"source", Any()}}},
      {signals + "ValueOutputSignal::from_rpy", {Any(vector), Any(output)}, "", {{"source", Any(output)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Any result;
    EXPECT_EQ(failure([&] { result = call(c.key, c.args); }), c.error);
    // After an expected failure the result was never assigned, so there is nothing to read.
    if (!c.error.empty()) continue;
    ASSERT_TRUE(result.isObject());
    for (const auto& [member, expected] : c.reads) EXPECT_EQ(result.asObject()->getDynamic(member), expected) << member;
  }
}

}  // namespace
}  // namespace tavrin::Physics::test
