// The generated side of the Math classes: typed members, dynamic access by
// name, the two enumerations and the method call by name.
#include <gmock/gmock.h>

#include <tavrin/EvaluatorContext.h>
#include <tavrin/RuntimeContext.h>

#include "MathTestSupport.h"

namespace tavrin::Math::test {
namespace {

using ::testing::ElementsAre;
using tavrin::Core::Any;
using tavrin::Core::Object;

// Keeps the order of the entries, so that ElementsAre on the result checks the order of the
// enumeration as well as its content.
std::vector<std::string> names(const Object::EntryList& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.first);
  return out;
}

// Each test gets a fresh registry, filled in SetUp, and makes its objects by key as a model would,
// without naming the C++ class. The lookup uses at(), so an unregistered key throws and fails the
// test.
class ClassPatternTest : public ::testing::Test {
 protected:
  void SetUp() override { Math_register_factories(&registry); }
  std::shared_ptr<Object> make(const std::string& key) { return registry.factories.at(key)(); }
  tavrin::Core::EvaluatorContext registry;
};

TEST_F(ClassPatternTest, FactoriesMakeTheirClassWithItsTypeList) {
  auto vec = make("Math::Vec3");
  ASSERT_TRUE(std::dynamic_pointer_cast<Vec3>(vec));
  EXPECT_THAT(vec->getTypeList(), ElementsAre("tavrin::Core::Object", "tavrin::Math::Vec3"));
  EXPECT_THAT(make("Math::AffineTransform")->getTypeList(),
              ElementsAre("tavrin::Core::Object", "tavrin::Math::AffineTransform"));
  // The cast above made only a temporary reference, so a count of 1 shows that the factory keeps
  // none of its own.
  EXPECT_EQ(vec.use_count(), 1);
  // One list per class, shared by its objects rather than copied into each.
  EXPECT_EQ(&make("Math::Vec3")->getTypeList(), &vec->getTypeList());
}

TEST_F(ClassPatternTest, ScalarMembersReadTheirKind) {
  auto vec = std::static_pointer_cast<Vec3>(make("Math::Vec3"));
  // An Int is accepted for a Real member and stored as a Real, hence Any(2.0) when read back.
  vec->setDynamic("x", Any(2L));
  EXPECT_EQ(vec->x(), 2.0);
  EXPECT_EQ(vec->getDynamic("x"), Any(2.0));
  // A value of a kind that cannot be converted throws, and the member keeps the 2.0 it had.
  EXPECT_THROW(vec->setDynamic("x", Any("two")), std::runtime_error);
  EXPECT_EQ(vec->x(), 2.0);
}

TEST_F(ClassPatternTest, WrongClassObjectMemberReadsUndefined) {
  auto line = std::static_pointer_cast<Line>(make("Math::Line"));
  auto end = v3(1, 2, 3);
  // An object of the wrong class is not refused with an exception, unlike the string above: the
  // assignment passes, and the member then reads as empty.
  line->setDynamic("start", Any(q4(0, 0, 0, 1)));
  line->setDynamic("end", Any(end));
  EXPECT_FALSE(line->start());
  EXPECT_TRUE(line->getDynamic("start").isUndefined());
  EXPECT_EQ(line->getDynamic("end").asObject(), end);
  Object::ObjectList fields;
  line->extractObjectFieldsTo(fields);
  // The object members come in name order, end before start, and the empty start still takes a
  // place in the list.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], end);
  EXPECT_FALSE(fields[1]);
}

TEST_F(ClassPatternTest, EnumerationsAreSortedByNameThenDynamicFields) {
  auto quat = make("Math::Quat");
  quat->setDynamic("extra", Any(1L));
  Object::EntryList entries;
  quat->extractEntriesTo(entries);
  // The dynamic field follows the declared members although its name would sort before w.
  EXPECT_THAT(names(entries), ElementsAre("w", "x", "y", "z", "extra"));
  auto line = make("Math::Line");
  entries.clear();
  line->extractEntriesTo(entries);
  EXPECT_THAT(names(entries), ElementsAre("end", "start"));
  auto transform = make("Math::AffineTransform");
  transform->setDynamic("anchor", Any(v3(0, 0, 0)));
  Object::ObjectList fields;
  transform->extractObjectFieldsTo(fields);
  EXPECT_EQ(fields.size(), 3u) << "position, rotation, then the dynamic object field";
  entries.clear();
  make("Math::Functions")->extractEntriesTo(entries);
  EXPECT_TRUE(entries.empty());
}

TEST_F(ClassPatternTest, UnknownNamesGoToTheDynamicFields) {
  auto vec = make("Math::Vec3");
  // Vec3 declares no w, so reading it gives undefined instead of throwing, and writing it creates
  // a field on this object alone.
  EXPECT_TRUE(vec->getDynamic("w").isUndefined());
  vec->setDynamic("w", Any(4.0));
  EXPECT_EQ(vec->getDynamic("w"), Any(4.0));
}

TEST_F(ClassPatternTest, CallDynamicFindsOnlyRegisteredMethods) {
  auto vec = make("Math::Vec3");
  vec->setDynamic("x", Any(3.0));
  vec->setDynamic("y", Any(4.0));
  // The result is exactly 5 only because z, never set here, is 0: the root of 9 + 16 + 0.
  EXPECT_EQ(vec->callDynamic("length", {}), Any(5.0));
  EXPECT_TRUE(vec->callDynamic("no_such_method", {}).isUndefined());
  EXPECT_TRUE(vec->callDynamic("no_such_method", {}).isUndefined());
  // Methods are looked up by class: length is registered for Vec3, and a Quat does not answer to
  // it.
  EXPECT_TRUE(make("Math::Quat")->callDynamic("length", {}).isUndefined());
  auto other = v3(1, 0, 0);
  EXPECT_EQ(vec->callDynamic("dot", {Any(other)}), Any(3.0));
}

TEST_F(ClassPatternTest, InitialisationRunsOnce) {
  auto reporter = std::make_shared<ErrorReporter>();
  RuntimeContext context(reporter);
  auto vec = make("Math::Vec3");
  vec->setName("v");
  vec->triggerOnInit(context);
  std::string uuid = vec->getUuid();
  // Without this check, two empty strings would satisfy the comparison below.
  EXPECT_FALSE(uuid.empty());
  vec->triggerOnInit(context);
  EXPECT_EQ(vec->getUuid(), uuid);
}

}  // namespace
}  // namespace tavrin::Math::test
