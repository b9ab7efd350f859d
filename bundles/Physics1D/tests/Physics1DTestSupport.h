#pragma once

// What the Physics1D and DriveTrain tests share beyond the bundle tests'
// common support: the check of a class against its row of the class table,
// with the type list found through the bases.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tavrin/EvaluatorContext.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Bundle.h>
#include <tavrin/Physics1D/Bundle.h>

#include "BundleTesting.h"

namespace tavrin::Physics1D::test {

using tavrin::Core::Any;
using tavrin::Core::Object;
using bundletest::entryNames;
using bundletest::expectFactoriesOnlyEveryTime;
using bundletest::fillObjectMembers;
using bundletest::Names;
using bundletest::objectFields;
using bundletest::objectOf;

// A typed getter of a T, seen as answering an Object.
using Getter = std::function<std::shared_ptr<Object>(const Object&)>;

template <typename T, typename Get>
Getter read(Get get) {
  return [get](const Object& object) -> std::shared_ptr<Object> {
    return std::dynamic_pointer_cast<Object>(get(dynamic_cast<const T&>(object)));
  };
}

class Physics1DTest : public bundletest::BundleTest {};

// One class: its factory key (below "tavrin::", with "::"), the key of its
// primary base ("" for tavrin::Core::Object), the names extractEntriesTo
// lists and the members extractObjectFieldsTo lists, before Object's own.
struct ClassRow {
  std::string key;
  std::string base;
  Names entries;
  Names objects;
};

// The bases the two bundles take from the Physics bundle.
inline const std::map<std::string, std::string>& physicsBases() {
  static const std::map<std::string, std::string> bases = {
      {"Physics::Bodies::Body", ""},
      {"Physics::Bodies::Inertia", ""},
      {"Physics::Bodies::Kinematics", ""},
      {"Physics::Charges::Charge", ""},
      {"Physics::Interactions::Interaction", ""},
      {"Physics::Interactions::Interaction1DOF", "Physics::Interactions::Interaction"},
      {"Physics::Signals::Input", ""},
      {"Physics::Signals::Output", ""},
      {"Physics::Signals::BoolInput", "Physics::Signals::Input"},
      {"Physics::Signals::BoolOutput", "Physics::Signals::Output"},
  };
  return bases;
}

inline Names typeList(const std::string& key, const std::map<std::string, std::string>& bases) {
  if (key.empty()) return {"tavrin::Core::Object"};
  Names out = typeList(bases.at(key), bases);
  out.push_back("tavrin::" + key);
  return out;
}

// The Interaction members every mate, motor and engine lists.
inline const Names kInteractionEntries{"charges", "enable_interaction_input", "enabled", "interaction_enabled_output"};
inline const Names kInteractionObjects{"enable_interaction_input", "interaction_enabled_output"};

inline Names plus(Names names, const Names& more) {
  names.insert(names.end(), more.begin(), more.end());
  std::sort(names.begin(), names.end());
  return names;
}

// The rows of the Physics1D classes.
inline std::vector<ClassRow> physics1DRows() {
  const Names oneDof = plus(kInteractionEntries, {"max_effort", "min_effort"});
  return {
      {"Physics1D::Bodies::Body", "Physics::Bodies::Body", {"inertia", "kinematics"}, {"inertia", "kinematics"}},
      {"Physics1D::Bodies::Inertia", "Physics::Bodies::Inertia", {"inertia"}, {}},
      {"Physics1D::Bodies::Kinematics", "Physics::Bodies::Kinematics", {"velocity"}, {}},
      {"Physics1D::Bodies::LinearBody", "Physics1D::Bodies::Body", {"inertia", "kinematics"},
       {"inertia", "kinematics"}},
      {"Physics1D::Bodies::LinearKinematics", "Physics1D::Bodies::Kinematics", {"position", "velocity"}, {}},
      {"Physics1D::Bodies::RotationalBody", "Physics1D::Bodies::Body",
       {"angle_output", "angular_velocity_output", "inertia", "kinematics"},
       {"angle_output", "angular_velocity_output", "inertia", "kinematics"}},
      {"Physics1D::Bodies::RotationalKinematics", "Physics1D::Bodies::Kinematics", {"angle", "velocity"}, {}},
      {"Physics1D::Charges::LinearConnector", "Physics1D::Charges::MateConnector", {"position", "value"}, {}},
      {"Physics1D::Charges::MateConnector", "Physics::Charges::Charge", {"value"}, {}},
      {"Physics1D::Charges::RotationalConnector", "Physics1D::Charges::MateConnector", {"angle", "value"}, {}},
      {"Physics1D::Interactions::Mate", "Physics::Interactions::Interaction", kInteractionEntries,
       kInteractionObjects},
      {"Physics1D::Interactions::RotationalVelocityMotor", "Physics1D::Interactions::VelocityMotor",
       plus(oneDof, {"target_angular_velocity_input", "target_angular_velocity_output", "target_speed",
                     "torque_output"}),
       plus(kInteractionObjects, {"target_angular_velocity_input", "target_angular_velocity_output", "torque_output"})},
      {"Physics1D::Interactions::VelocityMotor", "Physics::Interactions::Interaction1DOF",
       plus(oneDof, {"target_speed"}), kInteractionObjects},
  };
}

// Holds the class that the factory of the row's key makes to the row: its
// type list, its entries in order and its object fields in order, empty on a
// fresh object and, once filled, each the object its member holds.
inline void expectClassRow(const tavrin::Core::EvaluatorContext& registry, const ClassRow& row,
                           const std::map<std::string, std::string>& bases) {
  using ::testing::ElementsAreArray;
  SCOPED_TRACE(row.key);
  auto factory = registry.factories.find(row.key);
  ASSERT_NE(factory, registry.factories.end());
  auto object = factory->second();
  EXPECT_THAT(object->getTypeList(), ElementsAreArray(typeList(row.key, bases)));
  EXPECT_THAT(entryNames(*object), ElementsAreArray(row.entries));
  auto fields = objectFields(*object);
  EXPECT_EQ(fields.size(), row.objects.size());
  EXPECT_TRUE(std::all_of(fields.begin(), fields.end(), [](const auto& field) { return !field; }));
  EXPECT_EQ(fillObjectMembers(registry, *object, row.objects), Names{});
  fields = objectFields(*object);
  ASSERT_EQ(fields.size(), row.objects.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i], objectOf(object->getDynamic(row.objects[i]))) << "object field " << row.objects[i];
  }
  // No class has a method a model can call.
  EXPECT_TRUE(object->callDynamic("inertia", {}).isUndefined());
  EXPECT_TRUE(object->callDynamic("charges", {}).isUndefined());
}

// One assignment by name: the member holds `before`, is given `value`, and
// then holds `after`; `error` is the text the assignment throws, or null.
struct KindRow {
  std::string key;
  std::string member;
  Any before;
  Any value;
  const char* error;
  Any after;
};

inline void expectKindRow(const tavrin::Core::EvaluatorContext& registry, const KindRow& row) {
  SCOPED_TRACE(row.key + "." + row.member);
  auto object = registry.factories.at(row.key)();
  object->setDynamic(row.member, Any(row.before));
  ASSERT_EQ(object->getDynamic(row.member), row.before);
  if (row.error) {
    try {
      object->setDynamic(row.member, Any(row.value));
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), row.error);
    }
  } else {
    object->setDynamic(row.member, Any(row.value));
  }
  EXPECT_EQ(object->getDynamic(row.member), row.after);
}

}  // namespace tavrin::Physics1D::test

namespace tavrin::Physics1D::test {

// One signal given a source: whether the signal keeps it.
struct SourceRow {
  const char* signal;
  const char* source;
  bool accepted;
};

// The signal keeps the source (the same object, found again by a cross-cast
// from its trait) exactly when the source's class carries the trait.
inline void expectSourceRow(const tavrin::Core::EvaluatorContext& registry, const SourceRow& row) {
  SCOPED_TRACE(std::string(row.signal) + " from a " + row.source);
  auto signal = registry.factories.at(row.signal)();
  auto source = registry.factories.at(row.source)();
  signal->setDynamic("source", Any(source));
  const Any back = signal->getDynamic("source");
  if (row.accepted) {
    ASSERT_TRUE(back.isObject());
    EXPECT_EQ(back.asObject(), source);
  } else {
    EXPECT_TRUE(back.isUndefined());
  }
  auto fields = objectFields(*signal);
  EXPECT_EQ(std::count(fields.begin(), fields.end(), source), row.accepted ? 1 : 0);
}

// Made with new and deleted through a pointer to Base, a C is destroyed
// whole: what its Object part holds is released (the sanitizers check the
// rest). The pointer crosses to Base and back to C and to the Object.
template <typename C, typename Base>
void expectWholeThrough(const char* base) {
  SCOPED_TRACE(base);
  auto watched = std::make_shared<Object>();
  C* object = new C();
  object->setDynamic("held", Any(std::shared_ptr<Object>(watched)));
  Base* through = object;
  EXPECT_EQ(dynamic_cast<C*>(through), object);
  EXPECT_EQ(dynamic_cast<Object*>(through), static_cast<Object*>(object));
  delete through;
  EXPECT_EQ(watched.use_count(), 1) << "the object was not destroyed whole";
}

}  // namespace tavrin::Physics1D::test
