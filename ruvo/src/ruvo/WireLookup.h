#pragma once

// Checked access to the maps and lists of received wire messages. A received
// message can lack any name the reader asks for, so every lookup goes through
// `find` and reports a missing entry as a catchable error.

#include <ruvo/ValueType.h>

#include <fmt/format.h>
#include <google/protobuf/map.h>
#include <google/protobuf/repeated_field.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo::detail {

template <class Value>
const Value& findRobot(const ::google::protobuf::Map<std::string, Value>& objects,
                       const std::string& robot) {
  auto it = objects.find(robot);
  if (it == objects.end())
    throw std::runtime_error(fmt::format("Robot \"{}\" not found in message", robot));
  return it->second;
}

/// `kind` names the entry in the error text ("Sensor", "Control event").
template <class Value>
const Value& findOfRobot(const ::google::protobuf::Map<std::string, Value>& map,
                         const std::string& key, std::string_view kind, const std::string& robot) {
  auto it = map.find(key);
  if (it == map.end())
    throw std::runtime_error(
        fmt::format("{} \"{}\" not found for robot \"{}\"", kind, key, robot));
  return it->second;
}

/// A map's keys in byte order (the map's own order is its hash order).
template <class Value>
std::vector<std::string> sortedKeys(const ::google::protobuf::Map<std::string, Value>& map) {
  std::vector<std::string> keys;
  keys.reserve(map.size());
  for (const auto& [key, value] : map)
    keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

template <class Element>
std::vector<Element> toVector(const ::google::protobuf::RepeatedField<Element>& field) {
  return std::vector<Element>(field.begin(), field.end());
}

inline std::vector<std::string>
toVector(const ::google::protobuf::RepeatedPtrField<std::string>& field) {
  return std::vector<std::string>(field.begin(), field.end());
}

/// Enum fields are stored as their numbers, which also keeps unnamed numbers.
inline std::vector<ValueType> toValueTypes(const ::google::protobuf::RepeatedField<int>& field) {
  std::vector<ValueType> kinds;
  kinds.reserve(field.size());
  for (int kind : field)
    kinds.push_back(static_cast<ValueType>(kind));
  return kinds;
}

inline void appendValueTypes(::google::protobuf::RepeatedField<int>* field,
                             const std::vector<ValueType>& kinds) {
  field->Reserve(field->size() + static_cast<int>(kinds.size()));
  for (ValueType kind : kinds)
    field->Add(static_cast<int>(kind));
}

} // namespace ruvo::detail
