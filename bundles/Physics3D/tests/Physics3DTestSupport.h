#pragma once

// What the Physics3D tests share: a registry holding the standard bundles,
// objects made through it, and listings by name.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <StandardBundles.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Math/Bundle.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Bundle.h>
#include <tavrin/Physics3D/Bundle.h>

namespace tavrin::Physics3D::test {

using tavrin::Core::Any;
using tavrin::Core::Object;

inline std::vector<std::string> names(const Object::EntryList& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.first);
  return out;
}

inline std::vector<std::string> entryNames(const Object& object) {
  Object::EntryList entries;
  object.extractEntriesTo(entries);
  return names(entries);
}

class Physics3DTest : public ::testing::Test {
 protected:
  void SetUp() override { registerStandardBundles(registry); }
  std::shared_ptr<Object> make(const std::string& key) { return registry.factories.at(key)(); }
  template <typename T>
  std::shared_ptr<T> make(const std::string& key) {
    auto object = std::dynamic_pointer_cast<T>(make(key));
    if (!object) ADD_FAILURE() << key << " does not make the expected class";
    return object;
  }
  tavrin::Core::EvaluatorContext registry;
};

}  // namespace tavrin::Physics3D::test
