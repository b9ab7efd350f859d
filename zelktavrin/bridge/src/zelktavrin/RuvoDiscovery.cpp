#include <zelktavrin/RuvoDiscovery.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include <tavrin/Object.h>
#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/InputOutputType.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/Robotics/Robots/Robot.h>
#include <tavrin/Robotics/Signals/JointSlots.h>
#include <tavrin/Robotics/Signals/RobotInput.h>
#include <tavrin/Robotics/Signals/RobotOutput.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>


using tavrin::Core::Object;
using tavrin::Robotics::Signals::RobotInput;
using tavrin::Robotics::Signals::RobotOutput;
using ruvo::ValueType;

namespace {

using Kinds = tavrin::Physics::Signals::InputOutputType;

// The model's quantity numbers, as the bundle defines them.
const Kinds& kinds() {
  static const Kinds table;
  return table;
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The end of the prefix to cut from the line [begin, end): one past the last
// dot that has a character on both sides within the line, or `begin` when
// the line has none.
std::size_t prefixEnd(const std::string& name, std::size_t begin, std::size_t end) {
  if (end - begin < 3) return begin;
  for (std::size_t dot = end - 2; dot > begin; --dot) {
    if (name[dot] == '.') return dot + 1;
  }
  return begin;
}

// The robot inputs and outputs of a scene: the members of each system, its
// sub-systems' first, depth first, in member order. Each object's members are
// listed once for both searches. Systems are entered once each: a system that
// a member refers to a second time (or that refers back to an owner) would
// otherwise be walked again, or for ever.
struct Walk {
  static constexpr std::uint32_t kSystem = 1, kInput = 2, kOutput = 4;

  // What a member is: a system, a robot input, a robot output or none.
  static std::uint32_t kindOf(const Object& member) {
    using tavrin::Core::isA;
    return (isA<tavrin::Physics3D::System>(member) ? kSystem : 0) | (isA<RobotInput>(member) ? kInput : 0) |
           (isA<RobotOutput>(member) ? kOutput : 0);
  }

  explicit Walk(bool withOutputs) : withOutputs(withOutputs) { visited.reserve(256); }

  void enter(const std::shared_ptr<Object>& object) {
    if (!object || !visited.insert(object.get()).second) return;
    Object::ObjectList fields;
    object->extractObjectFieldsTo(fields);
    // What each member is (a system, a robot input, a robot output) follows
    // from its class alone; most members are none of them.
    std::vector<std::uint32_t> kinds(fields.size(), 0);
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i]) kinds[i] = kindOf(*fields[i]);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (kinds[i] & kSystem) enter(fields[i]);
    }
    const std::size_t firstInput = inputs.size(), firstOutput = outputs.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto& field = fields[i];
      if (kinds[i] & kInput) {
        addOnce(inputs, firstInput, std::static_pointer_cast<RobotInput>(field));
      } else if (withOutputs && (kinds[i] & kOutput)) {
        addOnce(outputs, firstOutput, std::static_pointer_cast<RobotOutput>(field));
      }
    }
    SPDLOG_DEBUG("Found {} robot inputs in {}", inputs.size() - firstInput, object->getName());
    if (withOutputs) SPDLOG_DEBUG("Found {} robot outputs in {}", outputs.size() - firstOutput, object->getName());
  }

  // An object held by two members of one system counts once.
  template <typename T>
  static void addOnce(std::vector<std::shared_ptr<T>>& list, std::size_t first, std::shared_ptr<T> item) {
    if (std::find(list.begin() + first, list.end(), item) == list.end()) list.push_back(std::move(item));
  }

  bool withOutputs;
  std::vector<std::shared_ptr<RobotInput>> inputs;
  std::vector<std::shared_ptr<RobotOutput>> outputs;
  std::unordered_set<const Object*> visited;
};

// Robot outputs by short name in the order found; the first found under a
// name wins.
struct FoundOutputs {
  explicit FoundOutputs(std::vector<std::shared_ptr<RobotOutput>>& outputs) {
    for (auto& output : outputs) {
      std::string name = robot_name_from(*output);
      if (name.empty()) continue;
      if (byName.contains(name)) {
        SPDLOG_WARN("Robot {} already exists, skipping this robot", name);
        continue;
      }
      byName.emplace(name, entries.size());
      entries.emplace_back(std::move(name), std::move(output));
    }
  }
  std::vector<std::pair<std::string, std::shared_ptr<RobotOutput>>> entries;
  std::unordered_map<std::string, std::size_t> byName;
};

}  // namespace

std::string strip_prefix_from_name(std::string name) {
  // Each line keeps what follows its cut; the line ends stay.
  std::size_t write = 0, begin = 0;
  const std::size_t size = name.size();
  while (begin <= size) {
    std::size_t end = begin;
    while (end < size && !isLineEnd(name[end])) ++end;
    const std::size_t from = prefixEnd(name, begin, end);
    const std::size_t keep = end - from + (end < size ? 1 : 0);  // with the line end
    if (write != from) std::copy_n(name.begin() + from, keep, name.begin() + write);
    write += keep;
    begin = end + 1;
  }
  name.resize(write);
  return name;
}

std::string robot_name_from(const Object& object) {
  auto owner = object.getOwner();
  if (owner && tavrin::Core::isA<tavrin::Robotics::Robots::Robot>(owner))
    return strip_prefix_from_name(owner->getName());
  SPDLOG_WARN("{} is not in a Robot - it will be ignored", object.getName());
  return {};
}

RobotInputs findRobotInputs(const std::shared_ptr<Object>& scene) {
  Walk walk(false);
  walk.enter(scene);
  return std::move(walk.inputs);
}

namespace {

// The robot inputs under each short robot name, one entry per name where its
// first input stands; `add` is called with each new entry's index.
template <typename Entry, typename Add>
std::vector<Entry> byRobotName(RobotInputs& inputs, Add&& add) {
  std::vector<Entry> list;
  std::unordered_map<std::string, std::size_t> at;
  for (auto& input : inputs) {
    std::string name = robot_name_from(*input);
    if (name.empty()) continue;
    const auto [entry, added] = at.emplace(name, list.size());
    if (added) {
      list.emplace_back().name = std::move(name);
      add(list.back());
    }
    list[entry->second].inputs.push_back(std::move(input));
  }
  return list;
}

}  // namespace

std::vector<RobotAndInput> createRobotInputList(const RobotInputs& inputs) {
  RobotInputs copy = inputs;
  return byRobotName<RobotAndInput>(copy, [](RobotAndInput&) {});
}

std::vector<RobotAndInput> createRobotInputList(const std::shared_ptr<Object>& scene) {
  RobotInputs inputs = findRobotInputs(scene);
  return byRobotName<RobotAndInput>(inputs, [](RobotAndInput&) {});
}

std::vector<RobotAndInputOutput> createRobotInputOutputList(const std::shared_ptr<Object>& scene) {
  Walk walk(true);
  walk.enter(scene);
  FoundOutputs outputs(walk.outputs);

  std::vector<bool> taken(outputs.entries.size(), false);
  auto list = byRobotName<RobotAndInputOutput>(walk.inputs, [&](RobotAndInputOutput& robot) {
    auto at = outputs.byName.find(robot.name);
    if (at != outputs.byName.end()) {
      taken[at->second] = true;
      robot.output = outputs.entries[at->second].second;
    } else {
      SPDLOG_INFO("No RobotOutput in robot {} - can only send signals to this robot", robot.name);
    }
  });
  for (std::size_t i = 0; i < outputs.entries.size(); ++i) {
    if (!taken[i]) list.push_back({outputs.entries[i].first, {}, outputs.entries[i].second});
  }
  return list;
}

namespace {

// Every robot of the scene, depth first, in member order; systems are entered
// once, as the walk above enters them.
void collectRobots(const std::shared_ptr<Object>& object, std::unordered_set<const Object*>& visited,
                   std::vector<std::shared_ptr<Object>>& robots) {
  if (!object || !visited.insert(object.get()).second) return;
  if (dynamic_cast<const tavrin::Robotics::Robots::Robot*>(object.get())) robots.push_back(object);
  for (const auto& system : object->getValues<tavrin::Physics3D::System>()) collectRobots(system, visited, robots);
}

}  // namespace

std::vector<std::string> findRobotsWithoutSignals(const std::shared_ptr<Object>& scene) {
  Walk walk(true);
  walk.enter(scene);
  std::unordered_set<const Object*> served;
  for (const auto& input : walk.inputs)
    if (auto owner = input->getOwner()) served.insert(owner.get());
  for (const auto& output : walk.outputs)
    if (auto owner = output->getOwner()) served.insert(owner.get());
  std::unordered_set<const Object*> visited;
  std::vector<std::shared_ptr<Object>> robots;
  collectRobots(scene, visited, robots);
  std::vector<std::string> names;
  for (const auto& robot : robots)
    if (!served.contains(robot.get())) names.push_back(strip_prefix_from_name(robot->getName()));
  return names;
}

bool control_type_from(std::int64_t model_kind, ValueType& kind) {
  const Kinds& k = kinds();
  if (model_kind == k.Angle()) kind = ValueType::Angle;
  else if (model_kind == k.AngularVelocity1D()) kind = ValueType::AngularVelocity1D;
  else if (model_kind == k.Torque1D()) kind = ValueType::Torque1D;
  else if (model_kind == k.Force1D()) kind = ValueType::Force1D;
  else return false;
  return true;
}

bool is_boolean_kind(std::int64_t model_kind) { return model_kind == kinds().Boolean(); }

std::vector<RobotTarget> robot_targets(const RobotInputs& inputs) {
  std::vector<RobotTarget> targets;
  std::unordered_set<const tavrin::Physics::Signals::Input*> seen;
  for (const auto& input : inputs) {
    if (!input) continue;
    for (auto& target : input->targets()) {
      if (target && seen.insert(target.get()).second) targets.push_back({input.get(), std::move(target)});
    }
  }
  return targets;
}

std::pair<std::vector<std::string>, std::vector<ValueType>> get_inputs(const RobotInputs& inputs) {
  std::pair<std::vector<std::string>, std::vector<ValueType>> controls;
  for (const auto& [input, target] : robot_targets(inputs)) {
    ValueType kind;
    if (!control_type_from(target->type(), kind)) {
      // A Boolean target travels as a control event. Any other kind gets no
      // number from a controller, and a robot input expands only a command
      // that holds one for every target: the robot is never driven.
      if (!is_boolean_kind(target->type())) {
        const auto owner = input->getOwner();
        SPDLOG_WARN("Unsupported Ruvo control type for target {}. Robot {} will not move over Ruvo: Ruvo carries "
                    "angle, angular velocity, torque and force targets, and Boolean ones as control events; leave "
                    "this target out of the targets of {} to keep the robot drivable",
                    target->getName(), owner ? owner->getName() : input->getName(), input->getName());
      }
      continue;
    }
    std::string id = target->reference_id();
    controls.first.push_back(id.empty() ? target->getName() : std::move(id));
    controls.second.push_back(kind);
  }
  return controls;
}

namespace {

// Whether `name` is `end` or ends with a dot and `end`: then `end` does not
// tell another target from the one so named.
bool endsWithPath(const std::string& name, const std::string& end) {
  if (name.size() == end.size()) return name == end;
  return name.size() > end.size() && name[name.size() - end.size() - 1] == '.' && name.ends_with(end);
}

// The shortest end of `name`, from just after one of its dots and longer
// than its short name, that ends none of the `others`; else the whole name.
std::string separatingPath(const std::string& name, std::size_t shortLength,
                           const std::vector<const std::string*>& others) {
  for (std::size_t end = name.size(); end > 0;) {
    const std::size_t dot = name.rfind('.', end - 1);
    if (dot == std::string::npos) break;
    end = dot;
    if (name.size() - dot - 1 <= shortLength) continue;
    std::string path = name.substr(dot + 1);
    const auto endsOther = [&](const std::string* other) { return endsWithPath(*other, path); };
    if (std::none_of(others.begin(), others.end(), endsOther)) return path;
  }
  return name;
}

}  // namespace

ControlEventNames control_event_names(const RobotInputs& inputs) { return control_event_names(robot_targets(inputs)); }

ControlEventNames control_event_names(const std::vector<RobotTarget>& targets) {
  struct Event {
    const tavrin::Physics::Signals::Input* target;
    std::string name, shortName, id;
  };
  ControlEventNames names;
  std::vector<Event> events;
  for (const auto& [input, target] : targets) {
    if (!is_boolean_kind(target->type())) continue;
    names.emplace(target.get(), std::string());
    std::string name = target->getName();
    std::string shortName = strip_prefix_from_name(name);
    events.push_back({target.get(), std::move(name), std::move(shortName), target->reference_id()});
  }
  if (events.empty()) return names;

  // Short names that no other target shares stay as they are.
  std::unordered_map<std::string, std::size_t> shortCount, idCount;
  for (const auto& event : events) ++shortCount[event.shortName];
  std::unordered_set<std::string> taken;
  std::vector<const Event*> clashing;
  std::vector<const std::string*> clashingNames;
  for (const auto& event : events) {
    if (shortCount[event.shortName] == 1) {
      names[event.target] = event.shortName;
      taken.insert(event.shortName);
    } else {
      clashing.push_back(&event);
      clashingNames.push_back(&event.name);
      if (!event.id.empty()) ++idCount[event.id];
    }
  }
  std::vector<const std::string*> others;
  for (std::size_t i = 0; i < clashing.size(); ++i) {
    const Event& event = *clashing[i];
    std::string name;
    if (!event.id.empty() && idCount[event.id] == 1 && !taken.contains(event.id)) {
      name = event.id;
    } else {
      others = clashingNames;
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
      name = separatingPath(event.name, event.shortName.size(), others);
      if (taken.contains(name)) name = event.name;
    }
    for (int k = 2; taken.contains(name); ++k) name = event.name + "#" + std::to_string(k);
    taken.insert(name);
    names[event.target] = std::move(name);
  }
  return names;
}

ValueType get_sensor_type_from(const tavrin::Physics::Signals::Output& output) {
  const Kinds& k = kinds();
  const std::int64_t kind = output.type();
  if (kind == k.Angle()) return ValueType::Angle;
  if (kind == k.AngularVelocity1D()) return ValueType::AngularVelocity1D;
  if (kind == k.Torque1D()) return ValueType::Torque1D;
  if (kind == k.Position3D()) return ValueType::Position;
  if (kind == k.RPY()) return ValueType::RPY;
  if (kind == k.Acceleration3D()) return ValueType::Acceleration3D;
  if (kind == k.AngularAcceleration3D()) return ValueType::AngularAcceleration3D;
  if (kind == k.AngularVelocity3D()) return ValueType::AngularVelocity3D;
  if (kind == k.Velocity3D()) return ValueType::Velocity3D;
  SPDLOG_WARN("Unknown output type {} in Sensor {} will be set Type to Multiple!", kind, output.getName());
  return ValueType::Multiple;
}

bool joint_sensor_type_from(const tavrin::Physics::Signals::Output& output, ValueType& kind) {
  // Every joint source keeps its place in one of the three lists.
  using tavrin::Robotics::Signals::JointList;
  switch (tavrin::Robotics::Signals::jointSlotOf(output.type()).list) {
    case JointList::Angles: kind = ValueType::Angle; break;
    case JointList::AngularVelocities: kind = ValueType::AngularVelocity1D; break;
    case JointList::Torques: kind = ValueType::Torque1D; break;
  }
  return true;
}

std::string full_robot_name_from(const tavrin::Robotics::Signals::RobotOutputSignal& signal) {
  auto source = signal.source();
  auto owner = source ? source->getOwner() : nullptr;
  if (owner && tavrin::Core::isA<tavrin::Robotics::Robots::Robot>(owner)) return owner->getName();
  SPDLOG_WARN("{} is not in a Robot - it will be ignored", source ? source->getName() : std::string());
  return {};
}
