#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tavrin/AddressSet.h>
#include <tavrin/Any.h>

namespace tavrin::Core {

class Object;

// The set of objects an evaluation produced. Each object is held once, by a
// strong reference, and iteration follows the order of first insertion, so
// the objects are listed and initialised in the same order on every run.
class RegisteredObjectSet {
 public:
  using value_type = std::shared_ptr<Object>;
  using const_iterator = std::vector<value_type>::const_iterator;

  // Adds the object unless it is held already; returns whether it was added.
  bool insert(const value_type& object) { return add(object); }
  bool insert(value_type&& object) { return add(std::move(object)); }
  // Keeps the object alive as long as the set without listing it: a const
  // model's instance, which its parts name only through weak back-links.
  void hold(value_type object) { held_.push_back(std::move(object)); }
  // Makes room for `count` more objects than are held. A list that must
  // grow at least doubles, so that many small evaluations into one set do
  // not copy it once each.
  void reserve(size_t count) {
    const size_t wanted = ordered_.size() + count;
    if (wanted > ordered_.capacity()) ordered_.reserve(std::max(wanted, 2 * ordered_.capacity()));
    index_.reserve(index_.size() + count);
  }
  bool contains(const value_type& object) const { return index_.contains(object.get()); }
  size_t count(const value_type& object) const { return contains(object) ? 1 : 0; }
  size_t size() const { return ordered_.size(); }
  bool empty() const { return ordered_.empty(); }
  const_iterator begin() const { return ordered_.begin(); }
  const_iterator end() const { return ordered_.end(); }

 private:
  template <typename Pointer>
  bool add(Pointer&& object) {
    if (!object || !index_.insert(object.get())) return false;
    ordered_.push_back(std::forward<Pointer>(object));
    return true;
  }

  std::vector<value_type> ordered_;
  AddressSet index_;
  std::vector<value_type> held_;
};

// EvaluatorContext is the registry through which the natives of the bundles
// become reachable from the language: factories of native classes, static
// functions and operator wrappers keyed by text, and the set of objects that
// evaluation produced. It only stores and finds; the evaluators build the
// keys ("Math::Vec3", "Math::Quat::from_to",
// "Math::operator_+::Math.Vec3::Math.Vec3", "Math::operator_-::Math.Vec3").
// The last registration of a key wins.
class EvaluatorContext {
 public:
  using FactoryFunction = std::shared_ptr<Object> (*)();
  using StaticMethodFunction = Any (*)(std::vector<Any>);
  using BinaryOperatorFunction = Any (*)(Any, Any);
  using UnaryOperatorFunction = Any (*)(Any);

  std::unordered_map<std::string, FactoryFunction> factories;
  std::unordered_map<std::string, StaticMethodFunction> staticMethods;
  std::unordered_map<std::string, BinaryOperatorFunction> binaryOperators;
  std::unordered_map<std::string, UnaryOperatorFunction> unaryOperators;
  RegisteredObjectSet registeredObjects;

  // Defined here so that bundle code built in other units fills the tables
  // through the plain pointer it is handed. A null name throws
  // std::logic_error and leaves the table unchanged.
  void registerFactory(const char* name, FactoryFunction function) { factories[std::string(name)] = function; }
  void registerStaticMethod(const char* name, StaticMethodFunction function) {
    staticMethods[std::string(name)] = function;
  }
  void registerBinaryOperatorMethod(const char* name, BinaryOperatorFunction function) {
    binaryOperators[std::string(name)] = function;
  }
};

}  // namespace tavrin::Core
