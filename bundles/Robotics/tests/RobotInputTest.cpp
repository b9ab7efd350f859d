// A robot input's expansion of commands into elementary signals, with the
// exact warnings, the two command factories, and the wrappers through which
// a model reaches them.
#include <gmock/gmock.h>

#include "LogCapture.h"
#include "RoboticsTestSupport.h"

namespace tavrin::Robotics::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tavrin::Physics::Signals::BoolInputSignal;
using tavrin::Physics::Signals::Input;
using tavrin::Physics::Signals::InputSignal;
using tavrin::Physics::Signals::RealInputSignal;
using tavrin::Physics::Signals::RealValue;
using tavrin::Robotics::Signals::RobotInput;
using tavrin::Robotics::Signals::RobotInputSignal;

// Kinds given to targets. A Boolean target takes a control event; the other three, the integer one
// included, take a value.
constexpr std::int64_t kAngle = 4, kTorque = 9, kBoolean = 15, kInteger = 18;
const std::int64_t kEmpty = -1;  // an empty entry in targets

// One handed-out signal: its value and the index of its target in targets.
struct Handed {
  // A Boolean is held as 1.0 or 0.0 so that one row type serves both. Equality is exact, which
  // works because values are passed on without arithmetic.
  bool isBool;
  double value;
  std::size_t target;
  bool operator==(const Handed&) const = default;
};

struct InputCase {
  std::string name;
  std::vector<std::int64_t> targets;  // kinds; kEmpty for an empty entry
  std::vector<double> values;
  bool emptyValue = false;  // the command's last value is an empty entry
  std::vector<bool> events;
  // In the order in which process gives them, values before events, which need not be the order of
  // the targets.
  std::vector<Handed> handed;
  std::vector<std::string> log;
};

class RobotInputTest : public RoboticsTest {
 protected:
  // Makes a robot input with one target per kind, named t0, t1 and so on. The name arm.input is
  // part of one expected warning.
  std::shared_ptr<RobotInput> robotInput(const std::vector<std::int64_t>& kinds) {
    auto input = make<RobotInput>("Robotics::Signals::RobotInput");
    input->setName("arm.input");
    Any::Array targets;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == kEmpty) {
        // Setting an object of a class that targets does not accept leaves null at its place, so
        // the later targets keep their indexes.
        targets.emplace_back(make("Physics::Signals::Output"));  // another class: an empty entry
      } else {
        targets.emplace_back(signalEnd<Input>("Physics::Signals::Input", "t" + std::to_string(i), kinds[i]));
      }
    }
    input->setDynamic("targets", Any(std::move(targets)));
    return input;
  }
  // Reduces signals to comparable rows, finding each target by pointer. A target that is not in
  // the list gets the index targets.size(), which no expected row uses, so it shows as a mismatch.
  std::vector<Handed> handedOut(const std::vector<std::shared_ptr<InputSignal>>& signals, const RobotInput& input) {
    std::vector<Handed> out;
    auto targets = input.targets();
    for (const auto& signal : signals) {
      std::size_t index = std::find(targets.begin(), targets.end(), signal->target()) - targets.begin();
      if (auto real = std::dynamic_pointer_cast<RealInputSignal>(signal)) {
        out.push_back({false, real->value(), index});
      } else if (auto flag = std::dynamic_pointer_cast<BoolInputSignal>(signal)) {
        out.push_back({true, flag->value() ? 1.0 : 0.0, index});
      } else {
        ADD_FAILURE() << "neither a real nor a Boolean signal";
      }
    }
    return out;
  }
};

const std::string kValueWarning = "warning RobotInputSignal contained {} values, but targets had {} value targets - "
                                  "will not propagate value signals!";
const std::string kEventWarning = "warning RobotInputSignal contained {} control events, but targets had {} control "
                                  "events targets - will not propagate control event signals!";

// Fills the two placeholders from left to right; the second search finds the second one because
// the first is already replaced. filled(kValueWarning, 3, 2) reads "contained 3 values, but
// targets had 2 value targets". The text must hold two placeholders, or replace throws.
std::string filled(std::string text, std::size_t a, std::size_t b) {
  text.replace(text.find("{}"), 2, std::to_string(a));
  return text.replace(text.find("{}"), 2, std::to_string(b));
}

TEST_F(RobotInputTest, ProcessHandsOutOneSignalPerTarget) {
  // Value targets at 0 and 2 with the Boolean between them. Values {0.5, 2.0} and event {true}
  // thus give 0.5 to target 0, 2.0 to target 2 and then true to target 1, which a split by
  // position alone would get wrong.
  const std::vector<std::int64_t> agt{kAngle, kBoolean, kTorque};
  // Values and events are checked separately: a wrong count in one half drops that half with a
  // warning and leaves the other. An empty target stops both, since it cannot be told which half
  // it belongs to.
  const InputCase cases[] = {
      {"A/G/T", agt, {0.5, 2.0}, false, {true}, {{false, 0.5, 0}, {false, 2.0, 2}, {true, 1.0, 1}}, {}},
      {"three values, one event", agt, {1, 2, 3}, false, {true}, {{true, 1.0, 1}}, {filled(kValueWarning, 3, 2)}},
      {"two values, no event", agt, {1, 2}, false, {}, {{false, 1, 0}, {false, 2, 2}}, {filled(kEventWarning, 0, 1)}},
      {"both halves mismatched", agt, {1}, false, {true, false},
       {}, {filled(kValueWarning, 1, 2), filled(kEventWarning, 2, 1)}},
      {"no targets", {}, {}, false, {}, {}, {}},
      {"no Boolean targets", {kAngle, kTorque}, {1, 2}, false, {}, {{false, 1, 0}, {false, 2, 1}}, {}},
      {"an Integer target takes a value", {kInteger}, {7}, false, {}, {{false, 7, 0}}, {}},
      {"an empty target hands out nothing", {kAngle, kEmpty, kBoolean}, {1}, false, {true}, {},
       {"warning RobotInput arm.input has an empty entry in its targets - will not propagate signals!"}},
      {"an empty value drops the values", agt, {1, 2}, true, {false}, {{true, 0.0, 1}},
       {"warning RobotInputSignal contained an empty value among its 2 values - will not propagate value signals!"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = robotInput(c.targets);
    auto command = RobotInputSignal::create(c.values, c.events, nullptr);
    if (c.emptyValue) {
      // Keeps the first value and puts an object that is no RealValue in second place. The count
      // stays 2 and matches the targets, so the warning is about the empty entry and not about the
      // number of values.
      Any::Array values{Any(command->values().front()), Any(make("Physics::Signals::Value"))};
      command->setDynamic("values", Any(std::move(values)));
    }
    // Started only after the input and command are built, so the captured lines are those of
    // process. They are compared whole, so an unexpected warning fails as well.
    tavrin::testing::LogCapture log;
    auto signals = input->process(command);
    EXPECT_EQ(handedOut(signals, *input), c.handed);
    EXPECT_EQ(log.lines(), c.log);
  }
}

// A robot input may be handed signals meant for others, so a foreign signal and a null one both
// give an empty result, without a warning.
TEST_F(RobotInputTest, OtherSignalsYieldNothingSilently) {
  auto input = robotInput({kAngle});
  tavrin::testing::LogCapture log;
  EXPECT_THAT(input->process(RealInputSignal::create(1.0, nullptr)), IsEmpty());
  EXPECT_THAT(input->process(nullptr), IsEmpty());
  EXPECT_THAT(log.lines(), IsEmpty());
}

// The split uses the targets of the robot input process is called on, never
// the command's own target; a second call makes new, equal signals.
TEST_F(RobotInputTest, CommandOfAnotherInputAndRepeatedCalls) {
  // The two inputs differ so that a split by the wrong one would show: the command's own target
  // has two angles and no Boolean, against which one value and one event would both be mismatched.
  auto mine = robotInput({kTorque, kBoolean});
  auto other = robotInput({kAngle, kAngle});
  auto command = RobotInputSignal::create({3.0}, {false}, other);
  auto first = mine->process(command);
  auto second = mine->process(command);
  EXPECT_EQ(handedOut(first, *mine), (std::vector<Handed>{{false, 3.0, 0}, {true, 0.0, 1}}));
  EXPECT_EQ(handedOut(second, *mine), handedOut(first, *mine));
  // Equal content but separate objects: this compares pointers, while the rows above compare
  // values.
  EXPECT_NE(first[0], second[0]);
  EXPECT_EQ(command->values().size(), 1u);
  EXPECT_EQ(command->target(), other);
}

TEST_F(RobotInputTest, CreateMakesValuesFromValuesShares) {
  auto target = make<Input>("Physics::Signals::Input");
  auto made = RobotInputSignal::create({1.5}, {}, target);
  ASSERT_EQ(made->values().size(), 1u);
  EXPECT_EQ(made->values()[0]->value(), 1.5);
  EXPECT_THAT(made->getTypeList().back(), "tavrin::Robotics::Signals::RobotInputSignal");
  EXPECT_EQ(made->target(), target);
  // From C++ a command may have no target; the wrapper tested below refuses an undefined one.
  EXPECT_EQ(RobotInputSignal::create({}, {}, nullptr)->target(), nullptr);

  auto angle = tavrin::Physics::Signals::AngleValue::create(0.25);
  auto torque = tavrin::Physics::Signals::Torque1DValue::create(3.0);
  auto shared = RobotInputSignal::from_values({angle, torque}, {true}, target);
  // Pointer comparison: from_values holds the given value objects themselves, where create makes
  // new ones from numbers. A later change to a shared value is therefore visible in the command.
  EXPECT_THAT(shared->values(), ElementsAre(angle, torque));
  EXPECT_THAT(shared->control_events(), ElementsAre(true));
  auto signals = robotInput({kAngle, kTorque, kBoolean})->process(shared);
  ASSERT_EQ(signals.size(), 3u);
  EXPECT_EQ(std::dynamic_pointer_cast<RealInputSignal>(signals[1])->value(), 3.0);
}

// The wrappers as a model calls them: arguments converted by position, an
// element of another class an empty entry, a target of another class refused.
TEST_F(RobotInputTest, WrappersConvertAndRefuse) {
  auto create = registry.staticMethods.at("Robotics::Signals::RobotInputSignal::create");
  auto fromValues = registry.staticMethods.at("Robotics::Signals::RobotInputSignal::from_values");
  auto target = make("Physics::Signals::Input");

  auto made = std::dynamic_pointer_cast<RobotInputSignal>(
      create({Any(Any::Array{Any(0.5), Any(1L)}), Any(Any::Array{Any(true)}), Any(target)}).asObject());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->values()[1]->value(), 1.0);
  EXPECT_EQ(made->target(), target);

  auto value = make("Physics::Signals::RealValue");
  // The second element is an Input and no value, so it becomes null instead of an error. The count
  // of 2 is kept, and process can then report the empty value.
  auto foreign = std::dynamic_pointer_cast<RobotInputSignal>(
      fromValues({Any(Any::Array{Any(value), Any(target)}), Any(Any::Array{}), Any(target)}).asObject());
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->values().size(), 2u);
  EXPECT_EQ(foreign->values()[0], value);
  EXPECT_EQ(foreign->values()[1], nullptr);

  // Arguments are numbered from zero in the messages, so "argument 2" is the target, the third
  // one. Unlike a foreign list element, a wrong target is an error.
  struct Refused {
    std::vector<Any> args;
    std::string message;
  } refused[] = {
      {{Any(Any::Array{}), Any(Any::Array{Any(1.0)}), Any(target)}, "Any does not represent a Bool"},
      {{Any(Any::Array{}), Any(Any::Array{}), Any()}, "Any does not represent an Object"},
      {{Any(Any::Array{}), Any(Any::Array{}), Any(make("Physics::Signals::Output"))},
       "Robotics::Signals::RobotInputSignal::create: argument 2 is not a Physics.Signals.Input"},
      {{Any(Any::Array{}), Any(Any::Array{})}, "Robotics::Signals::RobotInputSignal::create expects 3 arguments, 2 given"},
  };
  for (const auto& r : refused) {
    try {
      create(r.args);
      // Reached only when the call did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << "accepted: " << r.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), r.message);
    }
  }
}

TEST_F(RobotInputTest, ProcessThroughTheMethodTable) {
  auto input = robotInput({kAngle, kBoolean});
  auto command = RobotInputSignal::create({0.5}, {true}, nullptr);
  auto result = input->callDynamic("process", {Any(std::static_pointer_cast<Object>(command))});
  ASSERT_EQ(result.asArray().size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<RealInputSignal>(result.asArray()[0].asObject()));
  // A signal of another class gives an empty array, which a model can still loop over, and not an
  // undefined value.
  EXPECT_EQ(input->callDynamic("process", {Any(make("Physics::Signals::RealInputSignal"))}), Any(Any::Array{}));
  // expand is a C++ addition without an entry in the method table, so calling it by name gives
  // undefined, as does process on a class that has none.
  EXPECT_EQ(input->callDynamic("expand", {}), Any());
  EXPECT_EQ(make("Robotics::Signals::Sensor")->callDynamic("process", {}), Any());
}

}  // namespace
}  // namespace tavrin::Robotics::test
