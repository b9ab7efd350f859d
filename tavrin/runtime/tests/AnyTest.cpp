/*
 * Checks the value type Any: which kind each constructor picks, what the readers accept or refuse,
 * and how copies, moves, equality and printing behave. Most tests are tables whose rows carry a
 * label or index that is printed on failure, so a wrong case can be told apart inside its loop.
 * Shared ownership is checked through use_count of an Object held both by the test and by values,
 * so a reference leaked or dropped changes an exact number. The tests share no state and may run
 * in any order.
 */
#include <tavrin/Any.h>
#include <tavrin/Object.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Throws.h"

namespace tavrin::Core {
namespace {

using ::testing::ElementsAre;
using tavrin::testing::thrownBy;

// Adds nothing to Object; it exists so that shared pointers to a subclass can be passed to the
// constructors, both full and empty.
struct Derived : Object {};

// The rows with empty pointers matter most: a null shared_ptr gives Undefined, not an Object
// without a target, whether its static type is Object or a subclass.
TEST(AnyTest, ConstructorsChooseTheObviousKind) {
  struct Case {
    const char* what;
    Any value;
    AnyType kind;
  } cases[] = {
      {"default", Any(), AnyType::Undefined},
      {"nullptr", Any(nullptr), AnyType::Undefined},
      {"int literal", Any(3), AnyType::Int},
      {"long", Any(3L), AnyType::Int},
      {"unsigned", Any(3u), AnyType::Int},
      {"double", Any(2.5), AnyType::Real},
      {"float", Any(2.5f), AnyType::Real},
      {"bool", Any(true), AnyType::Bool},
      {"string literal", Any("x"), AnyType::String},
      {"std::string", Any(std::string("x")), AnyType::String},
      {"array", Any(Any::Array{Any(1), Any("a")}), AnyType::Array},
      {"object", Any(std::make_shared<Object>()), AnyType::Object},
      {"derived object", Any(std::make_shared<Derived>()), AnyType::Object},
      {"empty object", Any(std::shared_ptr<Object>()), AnyType::Undefined},
      {"empty derived object", Any(std::shared_ptr<Derived>()), AnyType::Undefined},
      {"fromString", Any::fromString("s"), AnyType::String},
      {"fromArray", Any::fromArray({}), AnyType::Array},
      {"fromObject empty", Any::fromObject(nullptr), AnyType::Undefined},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.getType(), c.kind) << c.what;

  // C++ converts any raw pointer to bool implicitly, so a plain bool constructor would accept
  // these arguments and quietly store true.
  static_assert(!std::is_constructible_v<Any, Object*>, "a raw pointer must not become a Bool");
  static_assert(!std::is_constructible_v<Any, const int*>);
}

TEST(AnyTest, ObjectConstructorsShareOrTakeOverThePointer) {
  auto object = std::make_shared<Object>();
  Any copy(object);  // lvalue: shared
  // One owner is the local variable, the other is the value, so the constructor took a share and
  // no further copy stayed behind.
  EXPECT_EQ(object.use_count(), 2);
  EXPECT_EQ(copy.asObject(), object);

  // The take-over path needs its own null check: an empty pointer that is moved in must also end
  // as Undefined.
  std::shared_ptr<Object> empty;
  Any undefined(std::move(empty));
  EXPECT_TRUE(undefined.isUndefined());
  EXPECT_FALSE(undefined.isObject());
}

TEST(AnyTest, EachReaderAcceptsItsKindsAndNamesTheOneItWanted) {
  auto object = std::make_shared<Object>();
  // The order fixes the rows of the table below: values[4] is the Object and values[5] the Array,
  // so a value inserted here shifts the rows and the indexed checks at the end.
  const Any values[] = {Any(7), Any(2.5), Any(true), Any("t"), Any(object), Any(Any::Array{Any(1)}), Any()};
  // Row: the value's kind; column: the reader. Empty: the reader accepts it.
  const char* int_ = "Any does not represent an Int";
  const char* real = "Any does not represent a Real";
  const char* bool_ = "Any does not represent a Bool";
  const char* str = "Any does not represent a String";
  const char* arr = "Any does not represent an Array";
  const char* obj = "Any does not represent an Object";
  const char* table[7][6] = {
      // asInt  asReal asBool  asString asArray asObject
      {"", "", bool_, str, arr, obj},        // Int (asReal widens)
      {int_, "", bool_, str, arr, obj},      // Real
      {int_, real, "", str, arr, obj},       // Bool
      {int_, real, bool_, "", arr, obj},     // String
      {int_, real, bool_, str, arr, ""},     // Object
      {int_, real, bool_, str, "", obj},     // Array
      {int_, real, bool_, str, arr, obj},    // Undefined
  };
  for (int k = 0; k < 7; ++k) {
    const Any& v = values[k];
    const std::string readers[6] = {
        thrownBy([&] { v.asInt(); }),    thrownBy([&] { v.asReal(); }),  thrownBy([&] { v.asBool(); }),
        thrownBy([&] { v.asString(); }), thrownBy([&] { v.asArray(); }), thrownBy([&] { v.asObject(); }),
    };
    // An empty string from thrownBy stands for no exception. For example, the Int row expects ""
    // from asInt and asReal and a message from the other four readers.
    for (int r = 0; r < 6; ++r) EXPECT_EQ(readers[r], table[k][r]) << "kind " << k << " reader " << r;
  }

  EXPECT_EQ(values[0].asInt(), 7);
  EXPECT_DOUBLE_EQ(values[0].asReal(), 7.0);
  EXPECT_DOUBLE_EQ(values[1].asReal(), 2.5);
  EXPECT_TRUE(values[2].asBool());
  EXPECT_EQ(values[3].asString(), "t");
  EXPECT_EQ(values[4].asObject(), object);
  EXPECT_EQ(values[5].asArray().size(), 1u);
}

// Unlike asReal, which accepts an Int, the queries do not widen: an Int does not count as a Real.
TEST(AnyTest, KindQueriesAreExact) {
  Any i(1), r(1.0);
  EXPECT_TRUE(i.isInt());
  EXPECT_FALSE(i.isReal());
  EXPECT_TRUE(r.isReal());
  EXPECT_FALSE(r.isInt());
}

TEST(AnyTest, StringCopiesAreIndependent) {
  Any v("abc");
  std::string s = v.asString();
  s[0] = 'x';
  EXPECT_EQ(v.asString(), "abc");

  Any copy = v;
  EXPECT_EQ(copy, v);
}

TEST(AnyTest, ArrayOfATemporaryOutlivesTheTemporary) {
  auto source = [] { return Any(Any::Array{Any("first"), Any("second")}); };
  std::vector<std::string> seen;
  // Before C++23 a range-for keeps alive only the result of the whole range expression, not the
  // temporary Any inside it. The loop is therefore valid only if asArray on a temporary hands the
  // array out by value; a reference would dangle.
  for (const Any& element : source().asArray()) seen.push_back(element.asString());
  EXPECT_THAT(seen, ElementsAre("first", "second"));
}

TEST(AnyTest, MovedFromValueKeepsItsKind) {
  Any value(std::make_shared<Object>());
  Any taken = std::move(value);
  EXPECT_TRUE(taken.isObject());
  // Being moved from differs from being built from an empty pointer, which gives Undefined. The
  // kind alone does not tell whether a value was moved from.
  EXPECT_TRUE(value.isObject());  // NOLINT(bugprone-use-after-move): the kind survives a move
  value = Any(1);
  EXPECT_EQ(value.asInt(), 1);
}

// Every kind survives copies, moves and assignments between kinds; a value
// moved from keeps its kind and reads empty.
TEST(AnyTest, CopiesMovesAndAssignmentsKeepEveryKind) {
  auto object = std::make_shared<Object>();
  const std::string longText(100, 't');
  const Any values[] = {Any(7), Any(2.5), Any(true), Any("short"), Any(longText), Any(object),
                        Any(Any::Array{Any("a"), Any(object), Any(Any::Array{Any(1)})}), Any()};
  // Runs all 64 ordered pairs of the eight values, so each assignment has to release the old
  // content of one kind before or while taking on another, including pairs of the same kind.
  for (const Any& from : values) {
    for (const Any& to : values) {
      SCOPED_TRACE(::testing::Message() << from << " over " << to);
      Any copied = to;
      copied = from;
      EXPECT_EQ(copied, from);
      Any moved = to;
      Any source = from;
      moved = std::move(source);
      EXPECT_EQ(moved, from);
      EXPECT_EQ(source.getType(), from.getType());  // NOLINT(bugprone-use-after-move)
    }
  }
  // All copies from the loop are destroyed here, so a leaked reference would leave the count above
  // 3 and a double release would leave it below.
  EXPECT_EQ(object.use_count(), 3);  // the two values above and this one

  Any text(longText);
  Any taken(std::move(text));
  // A moved-from std::string only promises some valid content; Any is held to more, namely an
  // empty text.
  EXPECT_EQ(text.asString(), "");  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(text, Any(""));
  std::ostringstream printed;
  printed << text;
  EXPECT_EQ(printed.str(), "");
  text = taken;
  // Called on an rvalue, asString moves the text out instead of copying it, which is why the next
  // line finds it empty.
  EXPECT_EQ(std::move(text).asString(), longText);
  EXPECT_EQ(text.asString(), "");  // NOLINT(bugprone-use-after-move)

  Any list(Any::Array{Any(1)});
  Any takenList(std::move(list));
  EXPECT_TRUE(list.isArray());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(list.asArray().empty());
}

// A value assigned an element of its own list takes the element before the
// list is let go.
TEST(AnyTest, AssigningAnElementOfItsOwnList) {
  auto object = std::make_shared<Object>();
  Any value(Any::Array{Any(Any::Array{Any("inner"), Any(object)}), Any(3)});
  // The right side lives inside the array that the assignment destroys. Releasing the old content
  // first would read freed memory.
  value = value.asArray()[0];
  EXPECT_EQ(value, Any(Any::Array{Any("inner"), Any(object)}));
  // The const_cast is there because asArray gives const elements, and moving from a const one
  // would fall back to a copy. The move assignment has the same overlap to handle.
  value = std::move(const_cast<Any&>(value.asArray()[1]));
  EXPECT_EQ(value.asObject(), object);
  const Any& self = value;
  value = self;
  EXPECT_EQ(value.asObject(), object);
  // The owners are the local variable and the value; the lists that also held the object are gone.
  EXPECT_EQ(object.use_count(), 2);
}

TEST(AnyTest, Equality) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto a = std::make_shared<Object>(), b = std::make_shared<Object>();
  // The parameter type turns a braced list into an Array, so nested rows need not spell the type
  // out.
  const auto arr = [](Any::Array elements) { return Any(std::move(elements)); };
  struct Case {
    const char* what;
    Any left, right;
    bool equal;
  } cases[] = {
      {"Int 1 and Int 1", Any(1), Any(1), true},
      {"Int 1 and Int 2", Any(1), Any(2), false},
      {"Int 1 and Real 1.0", Any(1), Any(1.0), false},
      {"0.0 and -0.0", Any(0.0), Any(-0.0), true},
      {"two NaNs", Any(nan), Any(nan), false},
      {"true and true", Any(true), Any(true), true},
      {"true and false", Any(true), Any(false), false},
      {"equal texts", Any("ab"), Any("ab"), true},
      {"text and its prefix", Any("ab"), Any("a"), false},
      {"same object", Any(a), Any(a), true},
      {"distinct but alike objects", Any(a), Any(b), false},
      {"nested arrays", arr({Any(1), arr({Any(2)})}), arr({Any(1), arr({Any(2)})}), true},
      {"nested arrays differing deep", arr({Any(1), arr({Any(2)})}), arr({Any(1), arr({Any(3)})}), false},
      {"arrays of different length", arr({Any(1)}), arr({Any(1), Any(2)}), false},
      {"empty arrays", arr({}), arr({}), true},
      {"Undefined and Undefined", Any(), Any(), true},
      {"Undefined and empty object", Any(), Any(std::shared_ptr<Object>()), true},
      {"Undefined and Int", Any(), Any(0), false},
  };
  // Checks both operators in each row, so != cannot drift from ==.
  for (const auto& c : cases) {
    EXPECT_EQ(c.left == c.right, c.equal) << c.what;
    EXPECT_EQ(c.left != c.right, !c.equal) << c.what;
  }

  // The two NaNs in the table are separate instances and compare unequal, so the result here
  // depends on identity and not on the number.
  Any self(nan);
  EXPECT_TRUE(self == self);  // the same instance is equal to itself, even NaN
}

TEST(AnyTest, Printing) {
  const auto print = [](const Any& v) {
    std::ostringstream out;
    out << v;
    return out.str();
  };
  // Texts are printed without quotes or escapes, also inside arrays, so the output is for reading
  // and cannot be parsed back reliably.
  EXPECT_EQ(print(Any(Any::Array{Any(1), Any("a"), Any(Any::Array{Any(2.5)})})), "[1, a, [2.5]]");
  EXPECT_EQ(print(Any(-42)), "-42");
  EXPECT_EQ(print(Any(Any::Array{})), "[]");
  EXPECT_EQ(print(Any()), "Undefined");
  EXPECT_EQ(print(Any(true)), "true");
  EXPECT_EQ(print(Any("a\"b")), "a\"b");

  auto object = std::make_shared<Object>();
  std::ostringstream address;
  // The text of a pointer depends on the standard library, so the expected address is made with a
  // stream rather than written out.
  address << static_cast<const void*>(object.get());
  EXPECT_EQ(print(Any(object)), address.str());

  std::ostringstream precise;
  // The default precision of 6 would give 0.333333; ten digits show that the caller's stream
  // settings reach the number.
  precise.precision(10);
  precise << Any(1.0 / 3.0);
  EXPECT_EQ(precise.str(), "0.3333333333");
}

TEST(AnyTest, TypeToString) {
  // The names stand in the order of the AnyType values 0 to 6. A new kind must extend this list
  // and the loop bound, and moves the first rejected value up from 7.
  const char* names[] = {"Int", "Real", "Bool", "String", "Object", "Array", "Undefined"};
  for (int k = 0; k < 7; ++k) EXPECT_STREQ(Any::typeToString(static_cast<AnyType>(k)), names[k]);
  EXPECT_EQ(thrownBy([] { Any::typeToString(static_cast<AnyType>(7)); }),
            "typeToString called with unknown value 7");
  EXPECT_EQ(thrownBy([] { Any::typeToString(static_cast<AnyType>(-1)); }),
            "typeToString called with unknown value -1");
}

}  // namespace
}  // namespace tavrin::Core
