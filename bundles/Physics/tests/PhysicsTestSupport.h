/*
 * Gives tests a registry filled with the Math and Physics bundles, and a class that takes on
 * nineteen signal traits. The fixture fills its registry before each test; objects and static
 * calls are then looked up by the registered keys, so both the factories and the argument wrappers
 * are exercised as registered. The carrier class describes itself by a class record built from two
 * tables, its chain of classes and its trait entries, which have to agree with its list of bases.
 */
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
  // GoogleTest builds a new fixture for each test, so the registry starts empty here and nothing a
  // test enters reaches the next one.
  void SetUp() override {
    Math_register_factories(&registry);
    Physics_register_factories(&registry);
  }
  // Keys are written with "::", as in "Physics::System", where a model writes dots. An unknown key
  // throws from at() and does not give a null object.
  std::shared_ptr<Object> make(const std::string& key) { return registry.factories.at(key)(); }
  template <typename T>
  std::shared_ptr<T> make(const std::string& key) {
    // Gives null when the object made under this key is not a T.
    return std::dynamic_pointer_cast<T>(make(key));
  }
  // The arguments are taken by value so that they can be moved on to the wrapper, which counts and
  // converts them.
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
                 Signals::Torque1DOutputTrait {
  // Its record, as the generator writes one for a class taking traits.
  using RecordedClass = Carrier;
  // Only declared here: the trait entries below name Carrier as a complete type, so the definition
  // has to follow the class.
  static const tavrin::Core::ClassRecord kClassRecord;
  const tavrin::Core::ClassRecord& classRecord() const override { return kClassRecord; }
};

// Base first and the class itself last, the same order in which getTypeList names the classes.
inline constexpr const tavrin::Core::ClassRecord* kCarrierChain[] = {&Object::kClassRecord, &Carrier::kClassRecord};
// One entry for each trait base, in the order of the bases. A trait added to Carrier needs its
// entry here too, or the record no longer matches the class.
inline constexpr tavrin::Core::ClassRecord::TraitEntry kCarrierTraits[] = {
    tavrin::Core::traitEntry<Carrier, Signals::AngleInputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::AngularVelocity1DInputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::BoolInputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::Force1DInputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::FractionInputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::IntInputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::LinearVelocity1DInputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::Position1DInputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::Torque1DInputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::AngleOutputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::AngularVelocity1DOutputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::BoolOutputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::Force1DOutputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::FractionOutputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::IntOutputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::LinearVelocity1DOutputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::Position1DOutputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::RelativeVelocity1DOutputTrait>(),
    tavrin::Core::traitEntry<Carrier, Signals::Torque1DOutputTrait>(),
};
// constinit makes the compiler refuse a record that would need start-up code, so it can be used
// during the initialisation of other statics. inline lets several test files include this header
// and share one record.
inline constinit const tavrin::Core::ClassRecord Carrier::kClassRecord{"tavrin::Physics::test::Carrier", false,
                                                                       kCarrierChain, kCarrierTraits};

}  // namespace tavrin::Physics::test
