// Every class of the bundle through its factory: the type list, the entry
// listing and the object-field listing, one row per class; and what the
// register function enters.
#include <algorithm>
#include <set>

#include <gmock/gmock.h>

#include "RoboticsClassTable.h"
#include "Robotics_internal.h"
#include "RoboticsTestSupport.h"

namespace tavrin::Robotics::test {
namespace {

using ::testing::ElementsAreArray;

class ClassTableTest : public RoboticsTest {};

TEST_F(ClassTableTest, EveryClassListsItsTypesEntriesAndObjectFields) {
  const auto rows = classRows();
  ASSERT_EQ(rows.size(), 35u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    auto object = make(row.key);
    ASSERT_TRUE(object);
    Names types{"tavrin::Core::Object"};
    for (const auto& key : row.typeTail) types.push_back("tavrin::" + key);
    EXPECT_THAT(object->getTypeList(), ElementsAreArray(types));
    EXPECT_THAT(entryNames(*object), ElementsAreArray(row.entries));
    Object::ObjectList fields;
    object->extractObjectFieldsTo(fields);
    EXPECT_EQ(fields.size(), row.objects.size());
    // A fresh object's fields are all empty; each listed name reads back the
    // field at its place once it is set.
    for (std::size_t i = 0; i < fields.size() && i < row.objects.size(); ++i) {
      EXPECT_EQ(fields[i], nullptr) << row.objects[i];
      EXPECT_TRUE(object->getDynamic(row.objects[i]).isUndefined()) << row.objects[i];
    }
    EXPECT_TRUE(object->callDynamic("no_such_method", {}).isUndefined());
  }
}

// The factories in byte order, the four static functions, "process" in
// exactly two method tables, nothing for the trait; a second registration
// changes nothing.
TEST_F(ClassTableTest, RegistrationEntersTheBundleOnce) {
  auto robotics = [this] {
    Names keys;
    for (const auto& [key, factory] : registry.factories) {
      if (key.starts_with("Robotics::")) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  Names expected;
  for (const auto& row : classRows()) expected.push_back(row.key);
  EXPECT_EQ(robotics(), expected);
  auto statics = [this] {
    Names keys;
    for (const auto& [key, wrapper] : registry.staticMethods) {
      if (key.starts_with("Robotics::")) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  const Names staticKeys{"Robotics::Signals::RobotInputSignal::create",
                         "Robotics::Signals::RobotInputSignal::from_values",
                         "Robotics::Signals::RobotOutputSignal::create", "Robotics::Signals::SensorValues::create"};
  EXPECT_EQ(statics(), staticKeys);
  EXPECT_EQ(registry.staticMethods.at("Robotics::Signals::SensorValues::create"),
            &Robotics__Signals_SensorValues_wrapper_create);
  EXPECT_FALSE(registry.factories.contains("Robotics::Joints::FlexibleJointTrait"));

  auto process = [] {
    return std::make_pair(Signals::Robotics__Signals__RobotInput__methodMap,
                          Signals::Robotics__Signals__RobotOutput__methodMap);
  };
  auto before = process();
  registerStandardBundles(registry);
  EXPECT_EQ(robotics(), expected);
  EXPECT_EQ(statics(), staticKeys);
  auto after = process();
  ASSERT_EQ(after.first.size(), 1u);
  ASSERT_EQ(after.second.size(), 1u);
  EXPECT_EQ(after.first.at("process"), &Robotics__Signals_RobotInput_wrapper_process);
  EXPECT_EQ(after.second.at("process"), &Robotics__Signals_RobotOutput_wrapper_process);
  EXPECT_EQ(before, after);
  EXPECT_TRUE(Signals::Robotics__Signals__Sensor__methodMap.empty());
  EXPECT_TRUE(Joints::Robotics__Joints__HingeJoint__methodMap.empty());
  EXPECT_TRUE(Robots::Robotics__Robots__Robot__methodMap.empty());
}

}  // namespace
}  // namespace tavrin::Robotics::test
