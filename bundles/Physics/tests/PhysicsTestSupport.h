#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavrin/EvaluatorContext.h>
#include <tavrin/Math/Bundle.h>
#include <tavrin/Physics/Bundle.h>

#include "BundleTesting.h"

namespace tavrin::Physics::test {

using tavrin::Core::Any;
using tavrin::Core::Object;
using bundletest::failure;
using bundletest::names;

// A registry with Math and Physics, and objects made by its factories.
class PhysicsTest : public ::testing::Test {
 public:
  void SetUp() override {
    Math_register_factories(&registry);
    Physics_register_factories(&registry);
  }
  std::shared_ptr<Object> make(const std::string& key) { return registry.factories.at(key)(); }
  template <typename T>
  std::shared_ptr<T> make(const std::string& key) {
    return std::dynamic_pointer_cast<T>(make(key));
  }
  Any call(const std::string& key, std::vector<Any> args) { return registry.staticMethods.at(key)(std::move(args)); }

  tavrin::Core::EvaluatorContext registry;
};

// An object of a class outside the bundle that carries every Physics signal
// trait, as the carriers of the other bundles do.
struct Carrier : Object,
                 Signals::AngleInputTrait,
                 Signals::AngularVelocity1DInputTrait,
                 Signals::BoolInputTrait,
                 Signals::Force1DInputTrait,
                 Signals::FractionInputTrait,
                 Signals::IntInputTrait,
                 Signals::LinearVelocity1DInputTrait,
                 Signals::Position1DInputTrait,
                 Signals::Torque1DInputTrait,
                 Signals::AngleOutputTrait,
                 Signals::AngularVelocity1DOutputTrait,
                 Signals::BoolOutputTrait,
                 Signals::Force1DOutputTrait,
                 Signals::FractionOutputTrait,
                 Signals::IntOutputTrait,
                 Signals::LinearVelocity1DOutputTrait,
                 Signals::Position1DOutputTrait,
                 Signals::RelativeVelocity1DOutputTrait,
                 Signals::Torque1DOutputTrait {};

}  // namespace tavrin::Physics::test
