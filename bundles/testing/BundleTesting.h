#pragma once

// What the tests of the standard bundles share: a registry holding the
// standard bundles, objects made through it, listings by name, one check of a
// class against its table row and the checks of a register function.

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <StandardBundles.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Math/Bundle.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Bundle.h>
#include <tavrin/Physics3D/Bundle.h>

namespace tavrin::bundletest {

using tavrin::Core::Any;
using tavrin::Core::Object;
using Names = std::vector<std::string>;

inline Names names(const Object::EntryList& entries) {
  Names out;
  for (const auto& entry : entries) out.push_back(entry.first);
  return out;
}

inline Names entryNames(const Object& object) {
  Object::EntryList entries;
  object.extractEntriesTo(entries);
  return names(entries);
}

inline Object::ObjectList objectFields(const Object& object) {
  Object::ObjectList fields;
  object.extractObjectFieldsTo(fields);
  return fields;
}

inline std::shared_ptr<Object> objectOf(const Any& value) { return value.isObject() ? value.asObject() : nullptr; }

// Gives each named object member the first object it keeps among fresh
// objects of every registered class; returns the members that keep none.
inline Names fillObjectMembers(const tavrin::Core::EvaluatorContext& registry, Object& object,
                               const Names& members) {
  Names empty;
  for (const auto& member : members) {
    for (const auto& [key, factory] : registry.factories) {
      object.setDynamic(member, Any(factory()));
      if (object.getDynamic(member).isObject()) break;
    }
    if (!object.getDynamic(member).isObject()) empty.push_back(member);
  }
  return empty;
}

// The text of the std::runtime_error that `f` throws, or "" when it throws none.
template <typename F>
std::string failure(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// One class as its table gives it: the factory key, the type list after
// "tavrin::Core::Object", the names extractEntriesTo lists before the dynamic
// fields, and the members extractObjectFieldsTo lists.
struct ClassRow {
  std::string key;
  Names types;
  Names entries;
  Names objects;
};

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override { registerStandardBundles(registry); }
  std::shared_ptr<Object> make(const std::string& key) { return registry.factories.at(key)(); }
  template <typename T>
  std::shared_ptr<T> make(const std::string& key) {
    auto object = std::dynamic_pointer_cast<T>(make(key));
    if (!object) ADD_FAILURE() << key << " does not make the expected class";
    return object;
  }

  // The row against a fresh object of its factory. Then each listed object
  // member is given an object it keeps (the first fresh object of a
  // registered class that it does not store as empty), and the object-field
  // listing must hand back exactly those objects, in the row's order.
  void checkRow(const ClassRow& row) {
    SCOPED_TRACE(row.key);
    ASSERT_TRUE(registry.factories.contains(row.key));
    auto object = make(row.key);
    Names types{"tavrin::Core::Object"};
    types.insert(types.end(), row.types.begin(), row.types.end());
    EXPECT_THAT(object->getTypeList(), ::testing::ElementsAreArray(types));
    EXPECT_THAT(entryNames(*object), ::testing::ElementsAreArray(row.entries));
    auto fields = objectFields(*object);
    EXPECT_EQ(fields.size(), row.objects.size());
    for (const auto& field : fields) EXPECT_FALSE(field) << "a fresh object holds no object";
    for (const auto& member : row.objects) {
      for (const auto& [key, factory] : registry.factories) {
        object->setDynamic(member, Any(factory()));
        if (object->getDynamic(member).isObject()) break;
      }
      EXPECT_TRUE(object->getDynamic(member).isObject()) << member << " keeps no object";
    }
    fields = objectFields(*object);
    ASSERT_EQ(fields.size(), row.objects.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto value = object->getDynamic(row.objects[i]);
      EXPECT_EQ(fields[i], value.isObject() ? value.asObject() : nullptr) << "object field " << row.objects[i];
    }
  }

  // The factory keys of the registry that start with `prefix`, in byte order.
  Names keysUnder(const std::string& prefix) const {
    Names out;
    for (const auto& [key, factory] : registry.factories) {
      if (key.starts_with(prefix)) out.push_back(key);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  tavrin::Core::EvaluatorContext registry;
};

// A bundle's register function on a registry of its own enters exactly
// `keys` as factories; a second call leaves the same entries.
inline void checkRegistration(void (*registerBundle)(tavrin::Core::EvaluatorContext*), const Names& keys) {
  tavrin::Core::EvaluatorContext registry;
  registerBundle(&registry);
  Names entered;
  for (const auto& [key, factory] : registry.factories) entered.push_back(key);
  std::sort(entered.begin(), entered.end());
  EXPECT_EQ(entered, keys);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "the table lists the keys in byte order";
  auto first = registry.factories;
  registerBundle(&registry);
  ASSERT_EQ(registry.factories.size(), first.size());
  for (const auto& [key, factory] : first) EXPECT_EQ(registry.factories.at(key), factory) << key;
  EXPECT_TRUE(registry.staticMethods.empty() && registry.binaryOperators.empty() && registry.unaryOperators.empty());
}

// A bundle's register function enters exactly `expected` as factories and
// nothing else, the same again when it runs a second time, into this or
// another context; the method tables it would fill stay empty.
inline void expectFactoriesOnlyEveryTime(void (*registerBundle)(tavrin::Core::EvaluatorContext*),
                                         const std::set<std::string>& expected) {
  tavrin::Core::EvaluatorContext first, second;
  for (auto* context : {&first, &first, &second}) {
    registerBundle(context);
    std::set<std::string> keys;
    for (const auto& [key, factory] : context->factories) keys.insert(key);
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(context->staticMethods.empty());
    EXPECT_TRUE(context->binaryOperators.empty());
    EXPECT_TRUE(context->unaryOperators.empty());
  }
  EXPECT_EQ(first.factories, second.factories);
}

}  // namespace tavrin::bundletest
