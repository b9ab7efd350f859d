// Signal values and the value output signal: every from_ function against
// every reader, as a model calls them (static wrapper, then method), with the
// expected results and messages derived from which kinds each reader accepts.
#include <algorithm>

#include <gmock/gmock.h>

#include "PhysicsTestSupport.h"

namespace tavrin::Physics::test {
namespace {

// The kind of argument a from_ function takes; argument() in the fixture turns it into a sample
// value.
enum class Arg { Real, Vec3, Int, Bool };

// The expectations rest on isA: a reader succeeds exactly when the class it accepts is in that
// list, and fails with its own message otherwise.
struct FromFunction {
  std::string name;
  std::string kind;                 // the value class it makes
  std::vector<std::string> isA;     // the classes a reader may accept it as
  Arg arg;
};

struct Reader {
  std::string name;
  std::string accepts;
};

// Seventeen functions: seven that take a number, eight that take a vector, and one each for Int
// and Bool.
std::vector<FromFunction> fromFunctions() {
  std::vector<FromFunction> out;
  for (auto [name, kind] : std::vector<std::pair<std::string, std::string>>{
           {"from_angle", "AngleValue"}, {"from_angular_velocity_1d", "AngularVelocity1DValue"},
           {"from_distance", "DistanceValue"}, {"from_force_1d", "Force1DValue"},
           {"from_velocity_1d", "Velocity1DValue"}, {"from_torque_1d", "Torque1DValue"},
           {"from_fraction", "FractionValue"}}) {
    // Two classes, the kind and its base, so a signal from from_angle can be read by as_angle and
    // by as_real.
    out.push_back({name, kind, {kind, "RealValue"}, Arg::Real});
  }
  for (auto [name, kind] : std::vector<std::pair<std::string, std::string>>{
           {"from_acceleration_3d", "Acceleration3DValue"},
           {"from_angular_acceleration_3d", "AngularAcceleration3DValue"},
           {"from_angular_velocity_3d", "AngularVelocity3DValue"}, {"from_force_3d", "Force3DValue"},
           {"from_torque_3d", "Torque3DValue"}, {"from_velocity_3d", "Velocity3DValue"},
           {"from_position_3d", "Position3DValue"}, {"from_rpy", "RPYvalue"}}) {
    out.push_back({name, kind, {kind, "Vec3Value"}, Arg::Vec3});
  }
  // Int and Bool values have no base among the readers' classes, so as_real fails even on a signal
  // that holds 3.
  out.push_back({"from_int", "IntValue", {"IntValue"}, Arg::Int});
  out.push_back({"from_bool", "BoolValue", {"BoolValue"}, Arg::Bool});
  return out;
}

// is_real is left out because it answers for any value and never fails, so it is checked on its
// own.
std::vector<Reader> readers() {
  return {{"as_real", "RealValue"},
          {"as_vec3", "Vec3Value"},
          {"as_angle", "AngleValue"},
          {"as_angular_velocity_1d", "AngularVelocity1DValue"},
          {"as_distance", "DistanceValue"},
          {"as_force_1d", "Force1DValue"},
          {"as_velocity_1d", "Velocity1DValue"},
          {"as_torque_1d", "Torque1DValue"},
          {"as_acceleration_3d", "Acceleration3DValue"},
          {"as_angular_acceleration_3d", "AngularAcceleration3DValue"},
          {"as_angular_velocity_3d", "AngularVelocity3DValue"},
          {"as_force_3d", "Force3DValue"},
          {"as_torque_3d", "Torque3DValue"},
          {"as_velocity_3d", "Velocity3DValue"},
          {"as_position_3d", "Position3DValue"},
          {"as_rpy", "RPYvalue"},
          {"as_int", "IntValue"},
          {"as_bool", "BoolValue"},
          {"as_fraction", "FractionValue"}};
}

class SignalValuesTest : public PhysicsTest {
 protected:
  // One vector for the whole test: the object passed in is also the one expected back.
  std::shared_ptr<Object> vector = Math::Vec3::from_xyz(1, 2, 3);

  // Serves both as the input of a from_ function and as the result expected from its readers, so
  // the two cannot drift apart.
  Any argument(Arg arg) const {
    switch (arg) {
      case Arg::Real: return Any(0.5);
      case Arg::Vec3: return Any(vector);
      case Arg::Int: return Any(3L);
      case Arg::Bool: return Any(true);
    }
    return {};
  }
};

// Seventeen functions against nineteen readers make 323 pairs. The fifteen number and vector kinds
// each satisfy two readers, Int and Bool one each, so 32 pairs succeed and the other 291 have to
// fail with the reader's message.
TEST_F(SignalValuesTest, EveryFromFunctionAgainstEveryReader) {
  auto output = make("Physics::Signals::AngleOutput");
  for (const auto& from : fromFunctions()) {
    SCOPED_TRACE(from.name);
    Any made = call("Physics::Signals::ValueOutputSignal::" + from.name, {argument(from.arg), Any(output)});
    auto signal = std::dynamic_pointer_cast<Signals::ValueOutputSignal>(made.asObject());
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->getDynamic("source"), Any(output));
    EXPECT_EQ(signal->value()->getTypeList().back(), "tavrin::Physics::Signals::" + from.kind);
    // Derived from the same list as the readers' results, so is_real must be true exactly where
    // as_real succeeds.
    bool real = std::ranges::count(from.isA, "RealValue") > 0;
    EXPECT_EQ(signal->callDynamic("is_real", {}), Any(real));
    for (const auto& reader : readers()) {
      SCOPED_TRACE(reader.name);
      if (std::ranges::count(from.isA, reader.accepts)) {
        EXPECT_EQ(signal->callDynamic(reader.name, {}), argument(from.arg)) << "a vector is shared, not copied";
      } else {
        EXPECT_EQ(failure([&] { signal->callDynamic(reader.name, {}); }),
                  "Value is not a Physics::Signals::" + reader.accepts + "!");
      }
    }
  }
}

// A signal without a value (made by its factory, or by create with an
// object that is no value): not real, and every reader fails.
TEST_F(SignalValuesTest, ASignalWithoutAValueFailsEveryReader) {
  auto output = make("Physics::Signals::AngleOutput");
  // The output stands in the place of the value. It is an object, so the wrapper takes it, but it
  // is not a Value and is passed on empty.
  Any created = call("Physics::Signals::ValueOutputSignal::create", {Any(output), Any(output)});
  for (const auto& signal : {make("Physics::Signals::ValueOutputSignal"), created.asObject()}) {
    EXPECT_EQ(signal->callDynamic("is_real", {}), Any(false));
    EXPECT_TRUE(signal->getDynamic("value").isUndefined());
    for (const auto& reader : readers()) {
      EXPECT_EQ(failure([&] { signal->callDynamic(reader.name, {}); }),
                "Value is not a Physics::Signals::" + reader.accepts + "!");
    }
  }
  // Only the value is lost; the source given in the same call is kept.
  EXPECT_EQ(created.asObject()->getDynamic("source"), Any(output));
}

TEST_F(SignalValuesTest, CreatorsMakeAValueOfTheirKind) {
  for (const auto& from : fromFunctions()) {
    SCOPED_TRACE(from.kind);
    Any made = call("Physics::Signals::" + from.kind + "::create", {argument(from.arg)});
    auto value = made.asObject();
    // The expected chain runs from the base down: Object, Value, RealValue, AngleValue for an
    // angle, but Object, Value, IntValue for an integer, which has no class in between.
    std::vector<std::string> types = {"tavrin::Core::Object", "tavrin::Physics::Signals::Value"};
    if (from.isA.size() == 2) types.push_back("tavrin::Physics::Signals::" + from.isA[1]);
    types.push_back("tavrin::Physics::Signals::" + from.kind);
    EXPECT_EQ(value->getTypeList(), types);
    EXPECT_EQ(value->getDynamic("value"), argument(from.arg));
    EXPECT_TRUE(value->getName().empty() && !value->getOwner() && !value->getType() && value->getUuid().empty())
        << "a plain object, registered nowhere";
    if (from.arg == Arg::Real) {
      // An integer given to a Real kind is stored as a Real: 2 becomes 2.0.
      EXPECT_EQ(call("Physics::Signals::" + from.kind + "::create", {Any(2L)}).asObject()->getDynamic("value"),
                Any(2.0));
    }
  }
  // The general kinds have no creator of their own. RPYValue is here for its spelling: the
  // registered class is RPYvalue, and keys are case-sensitive.
  for (const char* none : {"Value", "RealValue", "Vec3Value", "RPYValue"}) {
    EXPECT_FALSE(registry.staticMethods.contains(std::string("Physics::Signals::") + none + "::create")) << none;
  }
}

// A vector kind given no vector holds an empty one, which its readers hand
// back without failing.
TEST_F(SignalValuesTest, VectorKindsWithoutAVector) {
  // A Body is an object but not a Vec3, so the creator still makes the value and leaves its vector
  // empty.
  auto made = call("Physics::Signals::Position3DValue::create", {Any(make("Physics::Bodies::Body"))}).asObject();
  EXPECT_FALSE(std::dynamic_pointer_cast<Signals::Position3DValue>(made)->value());
  EXPECT_TRUE(made->getDynamic("value").isUndefined());
  Object::ObjectList fields;
  made->extractObjectFieldsTo(fields);
  // The empty field is still listed, as a null pointer, so code that walks these lists has to
  // expect null entries.
  EXPECT_THAT(fields, ::testing::ElementsAre(nullptr));
  // Neither a vector nor a source is given. The signal still holds a Position3DValue, so the
  // readers that accept this kind return null instead of failing.
  auto signal = Signals::ValueOutputSignal::from_position_3d(nullptr, nullptr);
  EXPECT_FALSE(signal->as_position_3d());
  EXPECT_FALSE(signal->as_vec3());
  EXPECT_FALSE(signal->source());
  // The kind is checked even when the vector is empty, so a reader of another kind still fails.
  EXPECT_EQ(failure([&] { signal->as_rpy(); }), "Value is not a Physics::Signals::RPYvalue!");
}

}  // namespace
}  // namespace tavrin::Physics::test
