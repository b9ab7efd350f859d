#include <zelktavrin/RuvoDiscovery.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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
    if (!debug) return;
    SPDLOG_DEBUG("Found {} robot inputs in {}", inputs.size() - firstInput, object->getName());
    if (withOutputs) SPDLOG_DEBUG("Found {} robot outputs in {}", outputs.size() - firstOutput, object->getName());
  }

  // An object held by two members of one system counts once.
  template <typename T>
  static void addOnce(std::vector<std::shared_ptr<T>>& list, std::size_t first, std::shared_ptr<T> item) {
    if (std::find(list.begin() + first, list.end(), item) == list.end()) list.push_back(std::move(item));
  }

  bool withOutputs;
  // Asked once: the walk enters every system of the scene.
  bool debug = spdlog::should_log(spdlog::level::debug);
  std::vector<std::shared_ptr<RobotInput>> inputs;
  std::vector<std::shared_ptr<RobotOutput>> outputs;
  std::unordered_set<const Object*> visited;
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

namespace {

// The robot that owns a robot input or output; null (with a warning when
// `warn`) when its owner is not a robot, or has no name.
std::shared_ptr<Object> owningRobot(const Object& object, bool warn) {
  auto owner = object.getOwner();
  if (owner && tavrin::Core::isA<tavrin::Robotics::Robots::Robot>(owner))
    return owner->getName().empty() ? nullptr : owner;
  if (warn) SPDLOG_WARN("{} is not in a Robot - it will be ignored", object.getName());
  return nullptr;
}

}  // namespace

std::string robot_name_from(const Object& object) {
  const auto robot = owningRobot(object, true);
  return robot ? strip_prefix_from_name(robot->getName()) : std::string();
}

RobotInputs findRobotInputs(const std::shared_ptr<Object>& scene) {
  Walk walk(false);
  walk.enter(scene);
  return std::move(walk.inputs);
}

namespace {

// What the scene's robots are told about: nothing, the robot inputs outside
// a robot, or everything createRobotInputOutputList logs.
enum class Notes { None, Inputs, All };

// The robots that own the scene's robot inputs and outputs, each once, named:
// those with an input where their first input stands, then those with only
// an output. Returns how many have an input beside them.
std::size_t findRobots(const std::shared_ptr<Object>& scene, Notes notes, std::vector<RobotAndInputOutput>& list) {
  Walk walk(true);
  walk.enter(scene);
  std::unordered_map<const Object*, std::size_t> at;
  auto entryOf = [&](std::shared_ptr<Object> robot) -> RobotAndInputOutput& {
    const auto [entry, added] = at.emplace(robot.get(), list.size());
    if (added) list.emplace_back().robot = std::move(robot);
    return list[entry->second];
  };
  for (auto& input : walk.inputs) {
    if (auto robot = owningRobot(*input, notes != Notes::None)) entryOf(std::move(robot)).inputs.push_back(std::move(input));
  }
  const std::size_t withInputs = list.size();
  for (auto& output : walk.outputs) {
    auto robot = owningRobot(*output, notes == Notes::All);
    if (!robot) continue;
    auto& entry = entryOf(std::move(robot));
    if (!entry.output) {
      entry.output = std::move(output);
    } else if (notes == Notes::All) {
      SPDLOG_WARN("Robot {} has more than one RobotOutput: {} answers for it, {} is left out",
                  entry.robot->getName(), entry.output->getName(), output->getName());
    }
  }
  std::vector<std::string> fullNames;
  fullNames.reserve(list.size());
  for (const auto& entry : list) fullNames.push_back(entry.robot->getName());
  auto names = robot_names(fullNames);
  for (std::size_t i = 0; i < list.size(); ++i) list[i].name = std::move(names[i]);
  if (notes == Notes::All) {
    for (std::size_t i = 0; i < withInputs; ++i) {
      if (!list[i].output) SPDLOG_INFO("No RobotOutput in robot {} - can only send signals to this robot", list[i].name);
    }
  }
  return withInputs;
}

}  // namespace

std::vector<RobotAndInput> createRobotInputList(const std::shared_ptr<Object>& scene) {
  std::vector<RobotAndInputOutput> robots;
  const std::size_t withInputs = findRobots(scene, Notes::Inputs, robots);
  std::vector<RobotAndInput> list;
  list.reserve(withInputs);
  for (std::size_t i = 0; i < withInputs; ++i) list.push_back({std::move(robots[i].name), std::move(robots[i].inputs)});
  return list;
}

std::vector<RobotAndInputOutput> createRobotInputOutputList(const std::shared_ptr<Object>& scene, bool notes) {
  std::vector<RobotAndInputOutput> robots;
  findRobots(scene, notes ? Notes::All : Notes::None, robots);
  return robots;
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

// How many of a set of full names each end of a name, from just after one
// of its dots, ends: a name ends the path `end` when it is `end` or ends
// with a dot and `end`. Each name counts once for each of its own ends and
// for itself, so the table holds what telling them apart asks for in one pass
// over their dots.
using EndCounts = std::unordered_map<std::string_view, std::size_t>;

void countEnds(const std::string& name, EndCounts& counts) {
  ++counts[std::string_view(name)];
  for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1))
    ++counts[std::string_view(name).substr(dot + 1)];
}

// The shortest end of `name`, from just after one of its dots and longer
// than its short name, that ends no other of the names counted in `counts`
// (where `name` is counted too); else the whole name.
std::string separatingPath(const std::string& name, std::size_t shortLength, const EndCounts& counts) {
  for (std::size_t end = name.size(); end > 0;) {
    const std::size_t dot = name.rfind('.', end - 1);
    if (dot == std::string::npos) break;
    end = dot;
    if (name.size() - dot - 1 <= shortLength) continue;
    const std::string_view path = std::string_view(name).substr(dot + 1);
    if (const auto found = counts.find(path); found == counts.end() || found->second <= 1) return std::string(path);
  }
  return name;
}

// One of several things to be told apart by name: its full name, its short
// name and its reference id (empty for none).
struct Namesake {
  std::string name, shortName, id;
};

// A name for each namesake, none of them in `taken`, no two alike. A short name that no other namesake has and
// that is not taken stays; the others are told apart by a reference id that
// no other of them carries, else by the shortest end of the full name that
// ends no other of their full names, else by the full name, then "#2", "#3"
// and so on after it.
std::vector<std::string> distinctNames(const std::vector<Namesake>& items, std::unordered_set<std::string> taken) {
  std::vector<std::string> names(items.size());
  // One alone keeps its short name where it is free: the usual case, for
  // which no table is made.
  if (items.size() == 1 && !taken.contains(items[0].shortName)) {
    names[0] = items[0].shortName;
    return names;
  }
  std::unordered_map<std::string_view, std::size_t> shortCount, idCount;
  for (const auto& item : items) ++shortCount[item.shortName];
  std::vector<std::size_t> clashing;
  // The ends of the clashing full names, counted once for all of them: the
  // cost grows with their names, not with their number squared.
  EndCounts ends;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Namesake& item = items[i];
    if (shortCount[item.shortName] == 1 && !taken.contains(item.shortName)) {
      names[i] = item.shortName;
      taken.insert(item.shortName);
    } else {
      clashing.push_back(i);
      countEnds(item.name, ends);
      if (!item.id.empty()) ++idCount[item.id];
    }
  }
  std::unordered_map<std::string_view, int> nextNumber;
  for (const std::size_t c : clashing) {
    const Namesake& item = items[c];
    std::string name;
    if (!item.id.empty() && idCount[item.id] == 1 && !taken.contains(item.id)) {
      name = item.id;
    } else {
      name = separatingPath(item.name, item.shortName.size(), ends);
      if (taken.contains(name)) name = item.name;
    }
    if (taken.contains(name)) {
      // The numbers below the last one given after this full name are all
      // taken already: the search goes on from there.
      int& k = nextNumber.try_emplace(item.name, 2).first->second;
      do name = item.name + "#" + std::to_string(k++);
      while (taken.contains(name));
    }
    taken.insert(name);
    names[c] = std::move(name);
  }
  return names;
}

}  // namespace

std::vector<std::string> robot_names(const std::vector<std::string>& fullNames, std::unordered_set<std::string> taken) {
  std::vector<Namesake> robots;
  robots.reserve(fullNames.size());
  for (const auto& name : fullNames) robots.push_back({name, strip_prefix_from_name(name), {}});
  return distinctNames(robots, std::move(taken));
}

ControlEventNames control_event_names(const RobotInputs& inputs) { return control_event_names(robot_targets(inputs)); }

ControlEventNames control_event_names(const std::vector<RobotTarget>& targets) {
  ControlEventNames names;
  std::vector<const tavrin::Physics::Signals::Input*> events;
  std::vector<Namesake> namesakes;
  for (const auto& [input, target] : targets) {
    if (!is_boolean_kind(target->type())) continue;
    events.push_back(target.get());
    const std::string& name = target->getName();
    namesakes.push_back({name, strip_prefix_from_name(name), target->reference_id()});
  }
  auto given = distinctNames(namesakes, {});
  for (std::size_t i = 0; i < events.size(); ++i) names.emplace(events[i], std::move(given[i]));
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
