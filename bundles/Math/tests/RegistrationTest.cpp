// What Math_register_factories enters, and that every wrapper refuses bad
// calls with an exception rather than crashing.
#include <set>

#include <gmock/gmock.h>

#include <tavrin/EvaluatorContext.h>

#include "Math_internal.h"
#include "MathTestSupport.h"

namespace tavrin::Math::test {
namespace {

using tavrin::Core::Any;
using tavrin::Core::EvaluatorContext;

// Reduces a map to its key set, so two registries can be compared whatever their iteration order
// and mapped type. A failed comparison then prints the names themselves. The wrappers behind the
// names are not looked at here; the later tests call them.
template <typename Map>
std::set<std::string> keys(const Map& map) {
  std::set<std::string> out;
  for (const auto& [key, value] : map) out.insert(key);
  return out;
}

// The 24 axis sequences, each ending in s or r. expectedStatics turns each one into its own Quat
// entry, so a sequence added or dropped here also shifts the expected total of 68.
const std::vector<std::string> kEuler = {"xyzs", "xyxs", "xzys", "xzxs", "yzxs", "yzys", "yxzs", "yxys",
                                         "zxys", "zxzs", "zyxs", "zyzs", "zyxr", "xyxr", "yzxr", "xzxr",
                                         "xzyr", "yzyr", "zxyr", "yxyr", "yxzr", "zxzr", "xyzr", "zyzr"};

// Builds the expected names by hand instead of deriving them from the registry, so a missing entry
// and a surplus one both show up. The groups give 4 + 18 + 1 + 4 + 4 + 5 + 24 + 3 + 5 = 68 names.
std::set<std::string> expectedStatics() {
  std::set<std::string> out;
  // Static keys join bundle, class and function with "::", for example Math::Vec2::from_xy.
  // Operator keys differ: they spell their operand types with a dot, as in Math.Vec2.
  auto add = [&](const std::string& cls, std::initializer_list<const char*> functions) {
    for (const char* f : functions) out.insert("Math::" + cls + "::" + f);
  };
  add("AffineTransform", {"create", "from", "from_axes", "inverse_of"});
  add("Functions", {"sin", "cos", "tan", "arcsin", "arccos", "arctan", "arctan2", "sqrt", "pow", "mean", "median",
                    "harmonic_mean", "min", "max", "sum", "equals_approx", "inf", "neg_inf"});
  add("Line", {"from_points"});
  add("Matrix3x3", {"from_row_major", "from_rows", "from_columns", "diag"});
  add("Matrix4x4", {"from_row_major", "from_rows", "from_columns", "from_vec3_quat"});
  add("Quat", {"angle_axis", "from_to", "normal", "from_xyzw", "from_euler_angles"});
  for (const auto& convention : kEuler) out.insert("Math::Quat::from_euler_angles_" + convention);
  add("Vec2", {"X_AXIS", "Y_AXIS", "from_xy"});
  add("Vec3", {"X_AXIS", "Y_AXIS", "Z_AXIS", "from_xyz", "angle_between_vectors"});
  return out;
}

// Compares whole sets, not single lookups, so an unplanned extra entry fails as surely as a lost
// one. Anyone adding a function, operator or method to the bundle has to extend the matching list
// here.
TEST(RegistrationTest, MakesExactlyTheBundleEntries) {
  EvaluatorContext context;
  Math_register_factories(&context);
  EXPECT_EQ(keys(context.factories),
            (std::set<std::string>{"Math::AffineTransform", "Math::Functions", "Math::Line", "Math::Matrix3x3",
                                   "Math::Matrix4x4", "Math::Quat", "Math::Vec2", "Math::Vec3"}));
  // The literal count guards the expected list as well: a name typed twice in expectedStatics
  // would vanish in the set, and only the number would tell. The same figures are repeated in the
  // second-context test and must change together.
  EXPECT_EQ(context.staticMethods.size(), 68u);
  EXPECT_EQ(keys(context.staticMethods), expectedStatics());
  std::set<std::string> binary;
  // An operator key is the operator followed by its left and right operand types, so order
  // matters: Real times Vec3 and Vec3 times Real are two entries. The matrices contribute 3 * 2 =
  // 6 keys here, and the two products below bring that to 8.
  for (const char* op : {"+", "-", "*"}) {
    binary.insert(std::string("Math::operator_") + op + "::Math.Matrix3x3::Math.Matrix3x3");
    binary.insert(std::string("Math::operator_") + op + "::Math.Matrix4x4::Math.Matrix4x4");
  }
  binary.insert("Math::operator_*::Math.Matrix3x3::Math.Vec3");
  binary.insert("Math::operator_*::Math.AffineTransform::Math.AffineTransform");
  // Each of these three classes adds six keys: +, - and * with itself, scaling from either side,
  // and division by a Real. That makes 8 + 18 = 26, and the quaternion quotient below is the 27th.
  for (const char* cls : {"Math.Vec2", "Math.Vec3", "Math.Quat"}) {
    std::string c = cls;
    for (const char* op : {"+", "-", "*"}) binary.insert(std::string("Math::operator_") + op + "::" + c + "::" + c);
    binary.insert("Math::operator_*::Real::" + c);
    binary.insert("Math::operator_*::" + c + "::Real");
    binary.insert("Math::operator_/::" + c + "::Real");
  }
  binary.insert("Math::operator_/::Math.Quat::Math.Quat");
  EXPECT_EQ(keys(context.binaryOperators), binary);
  EXPECT_EQ(context.binaryOperators.size(), 27u);
  // Negation shares the name operator_- with subtraction; the separate map and the single operand
  // type in the key keep the two apart.
  EXPECT_EQ(keys(context.unaryOperators), (std::set<std::string>{"Math::operator_-::Math.Quat",
                                                                  "Math::operator_-::Math.Vec2",
                                                                  "Math::operator_-::Math.Vec3"}));
  EXPECT_EQ(keys(Math__Vec3__methodMap),
            (std::set<std::string>{"length", "normal", "dot", "cross", "get_orthogonal_unit_vector"}));
  EXPECT_EQ(keys(Math__Vec2__methodMap), (std::set<std::string>{"length", "normal", "dot"}));
  EXPECT_EQ(keys(Math__Quat__methodMap), (std::set<std::string>{"rotate", "conj", "inverse"}));
  EXPECT_EQ(keys(Math__Matrix4x4__methodMap),
            (std::set<std::string>{"transpose", "copy", "get_affine_translation", "get_affine_rotation"}));
  EXPECT_EQ(keys(Math__AffineTransform__methodMap),
            (std::set<std::string>{"inverse", "transform_vec3_point", "transform_vec3_vector"}));
  // These three classes offer no instance methods, yet their tables exist and must stay empty.
  // This is also why the sweep below leaves them out.
  EXPECT_TRUE(Math__Functions__methodMap.empty());
  EXPECT_TRUE(Math__Line__methodMap.empty());
  EXPECT_TRUE(Math__Matrix3x3__methodMap.empty());
}

// Registration fills the context it is given, while the method tables are globals shared by all
// contexts. A second run must therefore fill its own context completely and leave the shared
// tables as they were.
TEST(RegistrationTest, SecondContextIsCompleteAndTablesUnchanged) {
  EvaluatorContext first, second;
  Math_register_factories(&first);
  // A copy, taken after the first registration. The comparison further down covers the wrappers as
  // well as the names, so replacing a wrapper under an unchanged name would also fail.
  auto vecTable = Math__Vec3__methodMap;
  Math_register_factories(&second);
  EXPECT_EQ(second.factories.size(), 8u);
  EXPECT_EQ(second.staticMethods.size(), 68u);
  EXPECT_EQ(second.binaryOperators.size(), 27u);
  EXPECT_EQ(second.unaryOperators.size(), 3u);
  EXPECT_EQ(Math__Vec3__methodMap, vecTable);
  EXPECT_THROW(Math_register_factories(nullptr), std::invalid_argument);
}

// Calls wrappers as an evaluator would, through their keys and with Any values, to check the
// conversions in both directions.
TEST(RegistrationTest, WrappersConvertArgumentsAndResults) {
  EvaluatorContext context;
  Math_register_factories(&context);
  // Integers and reals are mixed on purpose: a parameter of type double has to accept Any(1L) as
  // well as Any(2.0). The resulting vector (1, 2, 3) is reused by the operator calls below.
  auto v = context.staticMethods.at("Math::Vec3::from_xyz")({Any(1L), Any(2.0), Any(3L)}).asObject();
  EXPECT_TRUE(near(std::dynamic_pointer_cast<Vec3>(v), v3(1, 2, 3), 0));
  // The array is one single argument, hence the nested braces. Its elements may mix integers and
  // reals too; 3, 1.0 and 2.0 in sorted order have 2.0 in the middle.
  EXPECT_EQ(context.staticMethods.at("Math::Functions::median")({Any(Any::Array{Any(3L), Any(1.0), Any(2.0)})}),
            Any(2.0));
  EXPECT_EQ(context.staticMethods.at("Math::Functions::equals_approx")({Any(1.0), Any(1.0)}), Any(true));
  // Vec3 times Vec3 is the dot product, 1 + 4 + 9 = 14, and so comes back as a plain number, not
  // as an object.
  EXPECT_EQ(context.binaryOperators.at("Math::operator_*::Math.Vec3::Math.Vec3")(Any(v), Any(v)), Any(14.0));
  auto scaled = context.binaryOperators.at("Math::operator_*::Real::Math.Vec3")(Any(2L), Any(v)).asObject();
  EXPECT_TRUE(near(std::dynamic_pointer_cast<Vec3>(scaled), v3(2, 4, 6), 0));
  auto negated = context.unaryOperators.at("Math::operator_-::Math.Vec3")(Any(v)).asObject();
  EXPECT_TRUE(near(std::dynamic_pointer_cast<Vec3>(negated), v3(-1, -2, -3), 0));
  // The argument count is right in both calls and only the type is wrong: a string where a number
  // belongs, and a bare number where mean wants an array.
  EXPECT_THROW(context.staticMethods.at("Math::Vec3::from_xyz")({Any(1.0), Any("y"), Any(3.0)}), std::runtime_error);
  EXPECT_THROW(context.staticMethods.at("Math::Functions::mean")({Any(2.0)}), std::runtime_error);
}

// Every wrapper called with too few arguments, with objects of a foreign
// class, with Undefined and on foreign receivers: each call either throws a
// std::exception or, for a wrapper that needs nothing, returns a value.
TEST(RegistrationTest, SweepOfEveryWrapperNeverCrashes) {
  EvaluatorContext context;
  Math_register_factories(&context);
  // The wrappers that read no argument. They must give a value even when handed sixteen useless
  // ones, so surplus arguments are ignored. A new function without parameters has to be listed
  // here, or the sweep will expect it to throw.
  const std::set<std::string> needNothing = {"Math::Vec2::X_AXIS", "Math::Vec2::Y_AXIS", "Math::Vec3::X_AXIS",
                                             "Math::Vec3::Y_AXIS", "Math::Vec3::Z_AXIS",
                                             "Math::AffineTransform::create", "Math::Functions::inf",
                                             "Math::Functions::neg_inf"};
  // An object that is valid but of the wrong class for the wrappers under test. Sixteen copies
  // make sure that a call fails over the type of an argument and not merely over a short list.
  auto foreign = Any(context.factories.at("Math::Functions")());
  const std::vector<Any> foreignArgs(16, foreign);
  const std::vector<Any> undefinedArgs(16, Any());
  for (const auto& [key, wrapper] : context.staticMethods) {
    SCOPED_TRACE(key);
    for (const auto* args : {&foreignArgs, &undefinedArgs}) {
      if (needNothing.contains(key)) {
        EXPECT_FALSE(wrapper(*args).isUndefined());
      } else {
        EXPECT_THROW(wrapper(*args), std::exception);
      }
    }
    if (needNothing.contains(key)) {
      EXPECT_FALSE(wrapper({}).isUndefined());
    } else {
      EXPECT_THROW(wrapper({}), std::exception);
    }
  }
  // All 16 ordered pairs of these four are tried on each operator: nothing, a foreign object, a
  // number and a real Vec3. Most pairs must fail, but a few match a Vec3 operator, so a throw
  // cannot be demanded of every call.
  const std::vector<Any> operands = {Any(), foreign, Any(1.0), Any(context.factories.at("Math::Vec3")())};
  for (const auto& [key, wrapper] : context.binaryOperators) {
    SCOPED_TRACE(key);
    for (const auto& left : operands) {
      for (const auto& right : operands) {
        bool fits = false;
        // Only std::exception is swallowed. Anything else thrown leaves the test body and is
        // reported as a failure.
        try {
          fits = !wrapper(left, right).isUndefined();
        } catch (const std::exception&) {
        }
        // Only the real operand pairs of Vec3 operators can succeed here.
        if (fits) {
          EXPECT_NE(key.find("Math.Vec3"), std::string::npos);
        }
      }
    }
  }
  for (const auto& [key, wrapper] : context.unaryOperators) {
    EXPECT_THROW(wrapper(Any()), std::exception) << key;
    EXPECT_THROW(wrapper(foreign), std::exception) << key;
  }
  using Table = std::unordered_map<std::string, tavrin::bundle::MethodWrapper>;
  // Pointers to the tables, paired with the factory key that makes a fitting receiver for each. A
  // class that gains its first method needs a row here to be swept.
  const std::pair<const char*, Table*> tables[] = {{"Math::AffineTransform", &Math__AffineTransform__methodMap},
                                                   {"Math::Matrix4x4", &Math__Matrix4x4__methodMap},
                                                   {"Math::Quat", &Math__Quat__methodMap},
                                                   {"Math::Vec2", &Math__Vec2__methodMap},
                                                   {"Math::Vec3", &Math__Vec3__methodMap}};
  for (const auto& [cls, table] : tables) {
    for (const auto& [name, wrapper] : *table) {
      SCOPED_TRACE(std::string(cls) + "." + name);
      // The shared pointer stays in a local because the wrapper takes a raw receiver, which must
      // outlive the call. For a method without parameters the empty list is correct, so the
      // receiver alone has to cause the exception.
      auto stranger = context.factories.at("Math::Functions")();
      EXPECT_THROW(wrapper(stranger.get(), {}), std::exception);
      EXPECT_THROW(wrapper(nullptr, {}), std::exception);
      // With a receiver of the right class both outcomes are allowed: a method without parameters
      // may succeed, others throw. The calls check only that nothing but a std::exception comes
      // out.
      auto own = context.factories.at(cls)();
      try {
        wrapper(own.get(), foreignArgs);
      } catch (const std::exception&) {
      }
      try {
        wrapper(own.get(), {});
      } catch (const std::exception&) {
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::Math::test
