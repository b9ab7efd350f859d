/*
 * Pins the exact text that Object::toJson and Json::appendString produce, by building small object
 * graphs and comparing whole strings. The expected text starts from header, which gives the name,
 * UUID and type list that open an object, while jsonOfMember wraps a single value in an object
 * named Box. Members follow the header and annotations follow the members. Where writing also
 * logs, a LogCapture is made before the toJson call and read while it is still alive, because it
 * replaces the default logger of the whole process. Two objects that hold each other are unlinked
 * by hand before the test ends.
 */
#include <tavrin/JsonText.h>
#include <tavrin/Object.h>
#include <tavrin/RuntimeContext.h>

#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Annotations.h"
#include "JsonCheck.h"
#include "LogCapture.h"

namespace tavrin::Core {
namespace {

using ::testing::ElementsAre;
using tavrin::testing::boolAnnotation;
using tavrin::testing::JsonCheck;
using tavrin::testing::LogCapture;
using tavrin::testing::nameAnnotation;
using tavrin::testing::numberAnnotation;
using tavrin::testing::stringAnnotation;

const std::string PlainHeader = R"("__type_list":["tavrin::Core::Object"])";

// The braces are left to the caller, so members can be added before the closing one. Neither
// argument is escaped here, so a name with quotes or control characters needs its expected text
// written out, as NamesAndKeysAreEscaped does.
std::string header(const std::string& name, const std::string& uuid = "") {
  return R"("__name":")" + name + R"(","__uuid":")" + uuid + R"(",)" + PlainHeader;
}

// {"__name":...} of an object named `name` with one member `m` of the value.
std::string jsonOfMember(const Any& value) {
  Object object("Box");
  object.setDynamic("m", Any(value));
  return object.toJson(true);
}

TEST(ObjectJsonTest, PlainObject) {
  EXPECT_EQ(Object().toJson(false), R"({"__name":"","__uuid":"",)" + PlainHeader + "}");
  EXPECT_EQ(Object("Box").toJson(true), "{" + header("Box") + "}");
}

TEST(ObjectJsonTest, MemberValues) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Any value;
    const char* json;
  } cases[] = {
      {Any(1.0), "1"},
      {Any(0.5), "0.5"},
      {Any(0.1), "0.1"},
      {Any(2.5), "2.5"},
      {Any(1234567.0), "1.23457e+06"},
      {Any(123456.0), "123456"},
      {Any(1e-5), "1e-05"},
      {Any(0.0001), "0.0001"},
      {Any(-0.0), "-0"},
      {Any(1e300), "1e+300"},
      {Any(inf), "null"},
      {Any(-inf), "null"},
      {Any(std::nan("")), "null"},
      {Any(-3), "-3"},
      {Any(9223372036854775807L), "9223372036854775807"},
      {Any(true), "true"},
      {Any(false), "false"},
      {Any(), "null"},
      {Any(Any::Array{}), "[]"},
      {Any(Any::Array{Any(1), Any(Any::Array{Any("x")}), Any(2.5)}), R"([1,["x"],2.5])"},
      {Any("plain"), R"("plain")"},
      {Any("a\"b\\c\td\ne\rf"), R"("a\"b\\c\td\ne\rf")"},
      {Any(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\x7f\""},
      {Any(std::string("nul\0in", 6)), R"("nul\u0000in")"},
      {Any("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"), "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {Any("bad\xff\xc3("), R"("bad\ufffd\ufffd(")"},
      {Any("\xed\xa0\x80"), R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is no character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonOfMember(c.value), "{" + header("Box") + R"(,"m":)" + c.json + "}") << c.json;
  }
}

TEST(ObjectJsonTest, RealsIgnoreTheGlobalLocale) {
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
    char do_thousands_sep() const override { return '.'; }
  };
  // The new locale takes ownership of the Comma facet. Under it a stream would write 1234.5 as
  // 1.234,5, which is not a JSON number.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
  const std::string json = jsonOfMember(Any(1234.5));
  // Restored before the check, so that neither gtest's own output nor a later test runs under the
  // changed locale.
  std::locale::global(previous);
  EXPECT_EQ(json, "{" + header("Box") + R"(,"m":1234.5})");
}

TEST(ObjectJsonTest, NamesAndKeysAreEscaped) {
  Object object("quote\"and\nline");
  object.setDynamic("odd\tkey", Any(1));
  EXPECT_EQ(object.toJson(true), R"({"__name":"quote\"and\nline","__uuid":"",)" + PlainHeader + R"(,"odd\tkey":1})");
}

TEST(ObjectJsonTest, AnnotationsFollowTheMembers) {
  LogCapture log;
  Object object("Box");
  // Annotations are added both before and after the member x, yet the output puts x first and then
  // the annotations in the order they were added. Their keys get a leading dot, which keeps an
  // annotation apart from a member of the same name.
  object.appendToAnnotations(stringAnnotation("unit", "m"));
  object.setDynamic("x", Any(1));
  object.appendToAnnotations(numberAnnotation("scale", "-2"));
  // Number annotations are given as text but written like any other real, so 1234567.0 comes out
  // rounded to 1.23457e+06 and not as it was spelled.
  object.appendToAnnotations(numberAnnotation("ratio", "1234567.0"));
  object.appendToAnnotations(boolAnnotation("on", true));
  object.appendToAnnotations(boolAnnotation("off", false));
  object.appendToAnnotations(stringAnnotation("path", "a\\b\"c"));
  object.appendToAnnotations(nameAnnotation("other", "x"));
  EXPECT_EQ(object.toJson(false), "{" + header("Box") +
                                      R"(,"x":1,".unit":"m",".scale":-2,".ratio":1.23457e+06,".on":true,)"
                                      R"(".off":false,".path":"a\\b\"c",".other":null})");
  EXPECT_THAT(log.lines(), ElementsAre("error Unexpected annotation value in Object::writeMembersAsJson for Box"));
}

TEST(ObjectJsonTest, AnnotationReadErrorsPassOut) {
  Object object("Box");
  // Appending succeeds because the text is not turned into a number until toJson runs. 1e999 is
  // beyond the range of a double, and the exception leaves toJson instead of being replaced by
  // null.
  object.appendToAnnotations(numberAnnotation("huge", "1e999"));
  EXPECT_THROW(object.toJson(false), std::out_of_range);
}

// Shared fixture: an outer object holding an inner one.
struct Nesting {
  std::shared_ptr<Object> outer = std::make_shared<Object>("Outer");
  std::shared_ptr<Object> inner = std::make_shared<Object>("Inner");
  RuntimeContext context{std::make_shared<ErrorReporter>()};
  Nesting() {
    inner->setDynamic("v", Any(1));
    outer->setDynamic("inner", Any(inner));
    // Version 5 UUIDs derive from a namespace and the object's name, so Inner gets the same UUID
    // on each run.
    context.useUuidv5("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  }
};

TEST(ObjectJsonTest, InitialisedNestedObjectsAreWrittenAsHeadersUnlessAskedForInFull) {
  Nesting n;
  const std::string innerFull = "{" + header("Inner") + R"(,"v":1})";
  EXPECT_EQ(n.outer->toJson(false), "{" + header("Outer") + R"(,"inner":)" + innerFull + "}");

  // Only the inner object is initialised. Its own state decides the short form: the same
  // toJson(false) call on outer now leaves out v, and the UUID in the header is what still
  // identifies the object.
  n.inner->triggerOnInit(n.context);
  const std::string uuid = n.inner->getUuid();
  EXPECT_EQ(n.outer->toJson(false), "{" + header("Outer") + R"(,"inner":{)" + header("Inner", uuid) + "}}");
  EXPECT_EQ(n.outer->toJson(true),
            "{" + header("Outer") + R"(,"inner":{)" + header("Inner", uuid) + R"(,"v":1}})");
}

TEST(ObjectJsonTest, CycleIsCutWithOneLogLine) {
  LogCapture log;
  auto a = std::make_shared<Object>("A"), b = std::make_shared<Object>("B");
  a->setDynamic("other", Any(b));
  b->setDynamic("other", Any(a));
  // The loop is noticed when A comes up again while it is still being written. It is replaced by
  // an empty object, so the text stays valid JSON, and the log line names the repeated object
  // first and its holder second.
  EXPECT_EQ(a->toJson(true), "{" + header("A") + R"(,"other":{)" + header("B") + R"(,"other":{}}})");
  EXPECT_THAT(log.lines(), ElementsAre("error Loop detected for A in B"));
  b->setDynamic("other", Any());
}

TEST(ObjectJsonTest, SelfReferenceInAnArrayIsCut) {
  LogCapture log;
  auto a = std::make_shared<Object>("A");
  a->setDynamic("list", Any(Any::Array{Any(a), Any(2)}));
  EXPECT_EQ(a->toJson(true), "{" + header("A") + R"(,"list":[{},2]})");
  EXPECT_THAT(log.lines(), ElementsAre("error Loop detected for A in A"));
  a->setDynamic("list", Any());
}

TEST(ObjectJsonTest, ObjectReachedTwiceIsWrittenInFullTwice) {
  // An object met again after its first writing has finished is no loop. Loop detection that
  // remembered each object ever written, and not just those still open, would wrongly cut the
  // second one to {}.
  auto shared = std::make_shared<Object>("S");
  Object object("Box");
  object.setDynamic("a", Any(shared));
  object.setDynamic("b", Any(shared));
  const std::string s = "{" + header("S") + "}";
  EXPECT_EQ(object.toJson(true), "{" + header("Box") + R"(,"a":)" + s + R"(,"b":)" + s + "}");
}

TEST(ObjectJsonTest, ArrayOfMixedValues) {
  auto element = std::make_shared<Object>("E");
  EXPECT_EQ(jsonOfMember(Any(Any::Array{Any(element), Any(2.5), Any("s")})),
            "{" + header("Box") + R"(,"m":[{)" + header("E") + R"(},2.5,"s"]})");
}

TEST(ObjectJsonTest, TypeListOfADerivedClass) {
  class Vec3 : public Object {
   public:
    Vec3() { typeList.push_back("tavrin::Math::Vec3"); }
  };
  EXPECT_EQ(Vec3().toJson(false), R"({"__name":"","__uuid":"","__type_list":["tavrin::Core::Object","tavrin::Math::Vec3"]})");
}

// Deep nesting is written without recursion on the native stack.
TEST(ObjectJsonTest, LongChainIsWritten) {
  const int length = 100000;
  std::vector<std::shared_ptr<Object>> chain;
  for (int i = 0; i < length; ++i) chain.push_back(std::make_shared<Object>("n"));
  // Each link passes through an array, so objects and arrays alternate and the innermost object
  // lies about 200000 levels deep.
  for (int i = 0; i + 1 < length; ++i) chain[i]->setDynamic("next", Any(Any::Array{Any(chain[i + 1])}));
  const std::string json = chain.front()->toJson(true);
  EXPECT_TRUE(JsonCheck::isValid(json));
  // Every object adds its braces and header, and each of the 99999 links adds the ten characters
  // of ,"next":[] around the object it holds.
  EXPECT_EQ(json.size(), length * ("{" + header("n") + "}").size() + (length - 1) * std::string(R"(,"next":[])").size());
}

// Whatever bytes the names and texts hold, the output parses as JSON.
TEST(ObjectJsonTest, OutputAlwaysParses) {
  LogCapture log;  // the cycles log their lines here
  // The fixed seed gives the same sequence of numbers on each run, so a failing round can be
  // repeated.
  std::mt19937 random(12345);
  const auto text = [&] {
    std::string s(random() % 12, '\0');
    for (char& c : s) c = static_cast<char>(random() % 256);
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    auto object = std::make_shared<Object>(text());
    auto child = std::make_shared<Object>(text());
    object->setDynamic(text(), Any(text()));
    // The remainder is unsigned, so below 1000 the subtraction wraps and becomes negative again as
    // an int. Exponents thus run from -1000 to 999, which keeps the real finite.
    object->setDynamic(text(), Any(Any::Array{Any(text()), Any(child), Any(std::ldexp(1.0, random() % 2000 - 1000))}));
    object->setDynamic(text(), Any(child));
    child->setDynamic(text(), Any(object));  // a cycle
    object->appendToAnnotations(stringAnnotation(text(), text()));
    const std::string json = object->toJson(true);
    EXPECT_TRUE(JsonCheck::isValid(json)) << json;
    Object::EntryList entries;  // break the cycle so both are released
    // The key under which child holds object was random and not kept, so the names are read back
    // from child itself. The entries hold references too and go out of scope with the round.
    child->extractEntriesTo(entries);
    for (const auto& e : entries) child->setDynamic(e.first, Any());
  }
}

TEST(JsonTextTest, StringEscapes) {
  std::string out;
  Json::appendString(out, std::string("\b\f\x1b", 3));
  EXPECT_EQ(out, R"("\u0008\u000c\u001b")");
}

}  // namespace
}  // namespace tavrin::Core
