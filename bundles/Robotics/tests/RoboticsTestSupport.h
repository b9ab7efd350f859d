#pragma once

// What the Robotics tests share beyond the bundle tests' common support: the
// signal objects the natives read.

#include <cstdint>
#include <memory>
#include <string>

#include <tavrin/Physics/Bundle.h>
#include <tavrin/Physics3D/Bundle.h>
#include <tavrin/Robotics/Bundle.h>

#include "BundleTesting.h"

namespace tavrin::Robotics::test {

using tavrin::Core::Any;
using tavrin::Core::Object;
using bundletest::entryNames;
using bundletest::Names;

class RoboticsTest : public bundletest::BundleTest {
 protected:
  // A signal input or output of the given kind number, named.
  template <typename T>
  std::shared_ptr<T> signalEnd(const std::string& key, const std::string& name, std::int64_t type) {
    auto made = make<T>(key);
    made->setName(name);
    made->setDynamic("type", Any(type));
    return made;
  }
};

}  // namespace tavrin::Robotics::test
