#pragma once

// What the Robotics tests share: a registry holding the standard bundles,
// objects made through it, listings by name, and the signal objects the
// natives read.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <StandardBundles.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Bundle.h>
#include <tavrin/Physics3D/Bundle.h>
#include <tavrin/Robotics/Bundle.h>

namespace tavrin::Robotics::test {

using tavrin::Core::Any;
using tavrin::Core::Object;
using Names = std::vector<std::string>;

inline Names entryNames(const Object& object) {
  Object::EntryList entries;
  object.extractEntriesTo(entries);
  Names out;
  for (const auto& entry : entries) out.push_back(entry.first);
  return out;
}

class RoboticsTest : public ::testing::Test {
 protected:
  void SetUp() override { registerStandardBundles(registry); }
  std::shared_ptr<Object> make(const std::string& key) { return registry.factories.at(key)(); }
  template <typename T>
  std::shared_ptr<T> make(const std::string& key) {
    auto object = std::dynamic_pointer_cast<T>(make(key));
    if (!object) ADD_FAILURE() << key << " does not make the expected class";
    return object;
  }
  // A signal input or output of the given kind number, named.
  template <typename T>
  std::shared_ptr<T> signalEnd(const std::string& key, const std::string& name, std::int64_t type) {
    auto made = make<T>(key);
    made->setName(name);
    made->setDynamic("type", Any(type));
    return made;
  }
  tavrin::Core::EvaluatorContext registry;
};

}  // namespace tavrin::Robotics::test
