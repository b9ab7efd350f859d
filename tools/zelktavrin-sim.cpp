// zelktavrin-sim: loads and maps a model file as zelktavrin-load does, adds
// an input signal listener (priority 99) and an output signal listener
// (priority 100) on fresh queues, queues the given input signals before the
// first step, steps the simulation and prints, after every step, one JSON
// line with the time and the output queue's signals in queue order.
//
//   zelktavrin-sim [-b BUNDLE_PATHS] [-m MODEL] [--time-step DT] [--steps N] [--set NAME=VALUE]... FILE
//   zelktavrin-sim [-b BUNDLE_PATHS] [-m MODEL] [--time-step DT] [--idle-seconds S] --ruvo ENDPOINT FILE
//
// NAME is an input's reference_id, or else its full object name; a reference
// id that several inputs carry is refused with their full names. VALUE is a
// real for the real-valued inputs ("nan" and "inf" included, so that the
// listener's refusal shows), an integer for an IntInput, true or false for
// the Boolean inputs and x,y,z for the three-dimensional velocity inputs.
// Standard output holds the diagnostics and the JSON lines only; logs go to
// standard error. Exit status: 0 when clean, 1 when the load or the mapping
// reported a diagnostic, 2 for a usage error or a failure that stopped it.
//
// With --ruvo the tool serves a remote controller on the ZeroMQ endpoint
// instead: it waits on the connection for each request and steps once after
// each control message; a reset message reloads FILE into a fresh
// simulation, which replaces the running one only when it loads cleanly (else
// the controller gets an error naming the diagnostics). The controller's
// error message ends the tool with status 0; no request for S seconds
// (default 30) ends it with status 2.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <ruvo/ErrorMessageBuilder.h>
#include <ruvo/Server.h>
#include <tavrin/JsonText.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Signals/AngleInput.h>
#include <tavrin/Physics/Signals/AngularVelocity1DInput.h>
#include <tavrin/Physics/Signals/BoolInput.h>
#include <tavrin/Physics/Signals/BoolInputSignal.h>
#include <tavrin/Physics/Signals/BoolValue.h>
#include <tavrin/Physics/Signals/Force1DInput.h>
#include <tavrin/Physics/Signals/FractionInput.h>
#include <tavrin/Physics/Signals/IntInput.h>
#include <tavrin/Physics/Signals/IntInputSignal.h>
#include <tavrin/Physics/Signals/IntValue.h>
#include <tavrin/Physics/Signals/LinearVelocity1DInput.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/Position1DInput.h>
#include <tavrin/Physics/Signals/RealInputSignal.h>
#include <tavrin/Physics/Signals/RealValue.h>
#include <tavrin/Physics/Signals/Torque1DInput.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Physics/Signals/Vec3InputSignal.h>
#include <tavrin/Physics/Signals/Vec3Value.h>
#include <tavrin/Physics3D/Signals/AngularVelocity3DInput.h>
#include <tavrin/Physics3D/Signals/LinearVelocity3DInput.h>
#include <tavrin/Robotics/Robots/Robot.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>
#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/OutputSignalListener.h>
#include <zelktavrin/RuvoAdapter.h>
#include <zelktavrin/RuvoDiscovery.h>
#include <zelktavrin/RuvoInputListener.h>

#include "LoadAndMap.h"
#include "Usage.h"

namespace {

namespace PS = tavrin::Physics::Signals;

struct Options : zelktavrin::tools::LoadOptions {
  std::optional<double> timeStep;  // else the simulation's own
  long steps = 1;
  bool stepsGiven = false;
  std::vector<std::pair<std::string, std::string>> sets;  // NAME, VALUE
  std::optional<std::string> ruvo;                        // ENDPOINT
  std::optional<double> idleSeconds;
};

/// A usage error with its message; the tool prints it and the usage line.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr const char* kUsage =
    "usage: zelktavrin-sim [-b BUNDLE_PATHS] [-m MODEL] [--time-step DT] [--steps N] [--set NAME=VALUE]... FILE\n"
    "       zelktavrin-sim [-b BUNDLE_PATHS] [-m MODEL] [--time-step DT] [--idle-seconds S] --ruvo ENDPOINT FILE\n";
constexpr const char* kOptions =
    "Loads and maps a model file, steps it with input signals and prints its output signals, one JSON line a step;\n"
    "or serves a remote controller over Ruvo.\n"
    "  -b BUNDLE_PATHS      \":\"-separated bundle directories (default: $TAVRIN_BUNDLE_PATH)\n"
    "  -m MODEL             the model to load (default: the file's last model)\n"
    "  --time-step DT       seconds a step (default: the simulation's own, 1/60)\n"
    "  --steps N            how many steps (default: 1)\n"
    "  --set NAME=VALUE     an input signal before the first step; NAME is a reference_id or a full name,\n"
    "                       VALUE a number, an integer, true/false or x,y,z\n"
    "  --ruvo ENDPOINT      serve a remote controller on this ZeroMQ endpoint instead\n"
    "  --idle-seconds S     with --ruvo: stop after S seconds without a request (default: 30)\n"
    "  -h, --help           print this help and exit\n"
    "A reload reuses what was made from unchanged file contents, up to $TAVRIN_REUSE_BUDGET bytes\n"
    "(default: 67108864; 0 reuses nothing).\n"
    "Exit status: 0 clean, 1 diagnostics, 2 usage error or failure.\n";

/// The whole text as a number, or nothing.
std::optional<double> readReal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> readInt(const std::string& text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "-b" && hasValue) options.bundles = argv[++i];
    else if (arg == "-m" && hasValue) options.model = argv[++i];
    else if (arg == "--time-step" && hasValue) {
      auto dt = readReal(argv[++i]);
      if (!dt || !std::isfinite(*dt) || *dt <= 0) throw UsageError(std::string("bad time step ") + argv[i]);
      options.timeStep = *dt;
    } else if (arg == "--steps" && hasValue) {
      auto n = readInt(argv[++i]);
      if (!n || *n < 0) throw UsageError(std::string("bad step count ") + argv[i]);
      options.steps = static_cast<long>(*n);
      options.stepsGiven = true;
    } else if (arg == "--set" && hasValue) {
      const std::string set = argv[++i];
      const auto equals = set.find('=');
      if (equals == std::string::npos || equals == 0) throw UsageError("--set needs NAME=VALUE, got " + set);
      options.sets.emplace_back(set.substr(0, equals), set.substr(equals + 1));
    } else if (arg == "--ruvo" && hasValue) {
      options.ruvo = argv[++i];
    } else if (arg == "--idle-seconds" && hasValue) {
      auto seconds = readReal(argv[++i]);
      if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) throw UsageError(std::string("bad idle time ") + argv[i]);
      options.idleSeconds = *seconds;
    } else if (arg.empty() || arg[0] == '-' || !options.file.empty()) {
      throw UsageError("unexpected argument " + arg);
    } else {
      options.file = arg;
    }
  }
  if (options.file.empty()) throw UsageError("no model file given");
  if (options.ruvo && (!options.sets.empty() || options.stepsGiven))
    throw UsageError("--ruvo takes its controls from the connection, not from --set or --steps");
  if (options.idleSeconds && !options.ruvo) throw UsageError("--idle-seconds needs --ruvo");
  return options;
}

/// Every signal input reachable from the root through object members, in
/// member order, each once.
std::vector<std::shared_ptr<PS::Input>> allInputs(const std::shared_ptr<tavrin::Core::Object>& root) {
  std::vector<std::shared_ptr<PS::Input>> inputs;
  std::unordered_set<const tavrin::Core::Object*> seen;
  std::vector<std::shared_ptr<tavrin::Core::Object>> pending{root};
  while (!pending.empty()) {
    auto object = std::move(pending.back());
    pending.pop_back();
    if (!object || !seen.insert(object.get()).second) continue;
    if (auto input = tavrin::Core::as<PS::Input>(object)) inputs.push_back(input);
    tavrin::Core::Object::ObjectList fields;
    object->extractObjectFieldsTo(fields);
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) pending.push_back(*it);
  }
  return inputs;
}

/// The input that --set NAME names: the one whose reference_id is NAME, or
/// else the one of that full name. A reference id that several inputs carry
/// (copies of one robot) names none of them: it is refused with their names.
std::shared_ptr<PS::Input> findInput(const std::vector<std::shared_ptr<PS::Input>>& inputs, const std::string& name) {
  std::vector<std::shared_ptr<PS::Input>> carrying;
  for (const auto& input : inputs)
    if (!input->reference_id().empty() && input->reference_id() == name) carrying.push_back(input);
  if (carrying.size() == 1) return carrying.front();
  if (carrying.size() > 1) {
    std::string names;
    for (const auto& input : carrying) names += (names.empty() ? "" : ", ") + input->getName();
    throw UsageError("--set " + name + ": " + std::to_string(carrying.size()) +
                     " inputs have this reference id; give the full name of one: " + names);
  }
  for (const auto& input : inputs)
    if (input->getName() == name) return input;
  throw UsageError("--set " + name + ": no input has this reference id or name");
}

/// The signal for one --set, of the class the input's kind takes.
zelktavrin::InputSignalPtr makeSignal(const std::shared_ptr<PS::Input>& input, const std::string& name,
                                      const std::string& text) {
  auto bad = [&](const char* what) { return UsageError("--set " + name + ": " + text + " is not " + what); };
  if (tavrin::Core::as<PS::IntInput>(input)) {
    auto value = readInt(text);
    if (!value) throw bad("an integer");
    return PS::IntInputSignal::create(*value, input);
  }
  if (tavrin::Core::as<PS::BoolInput>(input)) {
    if (text != "true" && text != "false") throw bad("true or false");
    return PS::BoolInputSignal::create(text == "true", input);
  }
  if (tavrin::Core::as<tavrin::Physics3D::Signals::LinearVelocity3DInput>(input) ||
      tavrin::Core::as<tavrin::Physics3D::Signals::AngularVelocity3DInput>(input)) {
    std::vector<double> xyz;
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
      const std::size_t comma = i < 2 ? text.find(',', start) : text.size();
      if (comma == std::string::npos) throw bad("x,y,z");
      auto value = readReal(text.substr(start, comma - start));
      if (!value) throw bad("x,y,z");
      xyz.push_back(*value);
      start = comma + 1;
    }
    return PS::Vec3InputSignal::create(tavrin::Math::Vec3::from_xyz(xyz[0], xyz[1], xyz[2]), input);
  }
  if (tavrin::Core::as<PS::AngleInput>(input) || tavrin::Core::as<PS::AngularVelocity1DInput>(input) ||
      tavrin::Core::as<PS::LinearVelocity1DInput>(input) || tavrin::Core::as<PS::Force1DInput>(input) ||
      tavrin::Core::as<PS::Torque1DInput>(input) || tavrin::Core::as<PS::FractionInput>(input) ||
      tavrin::Core::as<PS::Position1DInput>(input)) {
    auto value = readReal(text);
    if (!value) throw bad("a number");
    return PS::RealInputSignal::create(*value, input);
  }
  throw UsageError("--set " + name + ": input " + input->getName() + " takes no single value");
}

// JSON writing: numbers with round-trip precision, null when not finite.
void appendNumber(std::string& out, double value) {
  if (std::isfinite(value)) fmt::format_to(std::back_inserter(out), "{}", value);
  else out += "null";
}

void appendNumbers(std::string& out, const std::vector<double>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    appendNumber(out, values[i]);
  }
  out += ']';
}

void appendValue(std::string& out, const std::shared_ptr<PS::Value>& value) {
  if (auto real = tavrin::Core::as<PS::RealValue>(value)) return appendNumber(out, real->value());
  if (auto integer = tavrin::Core::as<PS::IntValue>(value)) return fmt::format_to(std::back_inserter(out), "{}", integer->value()), void();
  if (auto boolean = tavrin::Core::as<PS::BoolValue>(value)) return void(out += boolean->value() ? "true" : "false");
  auto vector = tavrin::Core::as<PS::Vec3Value>(value);
  if (!vector || !vector->value()) return void(out += "null");
  appendNumbers(out, {vector->value()->x(), vector->value()->y(), vector->value()->z()});
}

/// The name of each robot of the scene, as the handshake of a remote
/// controller gives it (createRobotInputOutputList): robots that share a
/// short name are told apart there, and so in the step lines.
using RobotLabels = std::unordered_map<const tavrin::Core::Object*, std::string>;

RobotLabels robotLabels(const std::shared_ptr<tavrin::Core::Object>& root) {
  RobotLabels labels;
  for (auto& robot : createRobotInputOutputList(root, false)) labels.emplace(robot.robot.get(), std::move(robot.name));
  return labels;
}

/// The robot's name as the handshake gives it; a robot the handshake does
/// not list goes by its short name.
std::string robotLabel(const tavrin::Robotics::Signals::RobotOutputSignal& signal, const RobotLabels& labels) {
  auto source = signal.source();
  auto owner = source ? tavrin::Core::as<tavrin::Robotics::Robots::Robot>(source->getOwner()) : nullptr;
  if (!owner) return {};
  if (const auto found = labels.find(owner.get()); found != labels.end()) return found->second;
  return strip_prefix_from_name(owner->getName());
}

std::string stepLine(double time, const zelktavrin::OutputSignalQueue& queue, const RobotLabels& labels) {
  std::string line = "{\"time\": ";
  appendNumber(line, time);
  line += ", \"signals\": [";
  bool first = true;
  for (const auto& signal : queue.getSignals()) {
    if (!signal) continue;
    if (!first) line += ", ";
    first = false;
    if (auto robot = tavrin::Core::as<tavrin::Robotics::Signals::RobotOutputSignal>(signal)) {
      line += "{\"robot\": ";
      tavrin::Core::Json::appendString(line, robotLabel(*robot, labels));
      line += ", \"angles\": ";
      appendNumbers(line, robot->angles());
      line += ", \"angular_velocities\": ";
      appendNumbers(line, robot->angular_velocities());
      line += ", \"torques\": ";
      appendNumbers(line, robot->torques());
      line += '}';
      continue;
    }
    auto source = signal->source();
    line += "{\"output\": ";
    tavrin::Core::Json::appendString(line, source ? source->getName() : std::string());
    line += ", \"value\": ";
    auto value = tavrin::Core::as<PS::ValueOutputSignal>(signal);
    appendValue(line, value ? value->value() : nullptr);
    line += '}';
  }
  line += "]}";
  return line;
}

/// One loaded model stepping with its own signal exchange.
struct Running {
  std::unique_ptr<zelktavrin::tools::LoadedModel> loaded = std::make_unique<zelktavrin::tools::LoadedModel>();
  std::shared_ptr<zelktavrin::InputSignalQueue> inputQueue = zelktavrin::InputSignalQueue::create();
  std::shared_ptr<zelktavrin::OutputSignalQueue> outputQueue = zelktavrin::OutputSignalQueue::create();
  zelk::ref_ptr<zelktavrin::InputSignalListener> input;
  zelk::ref_ptr<zelktavrin::OutputSignalListener> output;

  zelkSDK::Simulation& simulation() const { return *loaded->simulation; }
};

/// Sets the time step and adds the signal listeners on the model's queues.
void attachListeners(const Options& options, Running& running) {
  auto& simulation = running.simulation();
  if (options.timeStep) simulation.setTimeStep(*options.timeStep);
  running.input = new zelktavrin::InputSignalListener(running.loaded->assembly.get(), running.inputQueue);
  running.output =
      new zelktavrin::OutputSignalListener(running.loaded->assembly.get(), running.loaded->root, running.outputQueue);
  simulation.add(running.input.get(), zelktavrin::InputSignalListener_RECOMMENDED_PRIO);
  simulation.add(running.output.get(), zelktavrin::OutputSignalListener_RECOMMENDED_PRIO);
}

/// Loads and maps the file into a fresh simulation with its signal listeners;
/// the status of `loadAndMap`, whose diagnostics go to `out`.
int start(const Options& options, Running& running, std::ostream& out) {
  const int status = zelktavrin::tools::loadAndMap(options, "zelktavrin-sim", *running.loaded, out);
  if (status != 0) return status;
  attachListeners(options, running);
  return 0;
}

int run(const Options& options) {
  Running running;
  const int status = zelktavrin::tools::loadAndMap(options, "zelktavrin-sim", *running.loaded, std::cout);
  if (status != 0) return status;

  // Every --set is resolved before anything steps, so a usage error stops
  // the tool before it prints a line.
  const auto inputs = allInputs(running.loaded->root);
  std::vector<zelktavrin::InputSignalPtr> signals;
  for (const auto& [name, text] : options.sets) {
    signals.push_back(makeSignal(findInput(inputs, name), name, text));
  }

  attachListeners(options, running);
  for (auto& signal : signals) running.inputQueue->send(std::move(signal));

  auto& simulation = running.simulation();
  const RobotLabels labels = robotLabels(running.loaded->root);
  for (long step = 0; step < options.steps; ++step) {
    simulation.stepForward();
    std::cout << stepLine(simulation.getTimeStamp(), *running.outputQueue, labels) << "\n";
  }
  std::cout.flush();
  return 0;
}

/// The serving loop's state, which the connection's callbacks change.
class Service {
 public:
  Service(const Options& options, std::unique_ptr<Running> first) : options(options), current(std::move(first)) {}

  int serve();
  /// Waits on the connection until a request comes, at most `left` (and a
  /// second), and reads it for the next poll; false when it could not wait.
  bool waitForRequest(std::chrono::duration<double> left);
  void requestStep() { stepRequested = true; }
  void stop() { stopped = true; }
  /// Reloads the file; false with the reason when the fresh load is not clean.
  bool reload(std::string& reason);

 private:
  void connect(Running& running) {
    // The replies carry the robot output signals alone when the scene has
    // robot outputs: the other outputs are not read.
    running.output->setRobotSourcesOnly(true);
    adapter.add_listeners(&running.simulation(), *options.ruvo, running.loaded->root, running.inputQueue,
                          running.outputQueue, running.output.get(), running.simulation().getTimeStep(), true);
  }

  class Listener;
  class Adapter : public zelktavrin::RuvoAdapter {
   public:
    explicit Adapter(Service& service) : service(service) {}
    std::shared_ptr<zelktavrin::RuvoInputListener> createRuvoInputListener(
        const std::shared_ptr<tavrin::Core::Object>& scene, std::shared_ptr<zelktavrin::InputSignalQueue> queue,
        double time_step, bool autostepping) override;

   private:
    Service& service;
  };

  const Options& options;
  std::unique_ptr<Running> current;
  Adapter adapter{*this};
  bool stepRequested = false;
  bool stopped = false;
};

/// Steps on a control message, stops on the controller's error message and
/// reloads on a reset, answering a failed reload with an error.
class Service::Listener : public zelktavrin::RuvoInputListener {
 public:
  Listener(Service& service, std::shared_ptr<ruvo::Server>& server,
           const std::shared_ptr<tavrin::Core::Object>& scene, std::shared_ptr<zelktavrin::InputSignalQueue> queue,
           double time_step, bool autostepping)
      : RuvoInputListener(server, scene, std::move(queue), time_step, autostepping), service(service) {}

  void autostepOnCallback() override { service.requestStep(); }
  void stopApplicationCallback() override { service.stop(); }
  void resetCallback() override {
    std::string reason;
    if (service.reload(reason)) return;
    SPDLOG_ERROR("{}", reason);
    server->send(*ruvo::ErrorMessageBuilder::builder()->withMessage(reason).build());
  }

 private:
  Service& service;
};

std::shared_ptr<zelktavrin::RuvoInputListener> Service::Adapter::createRuvoInputListener(
    const std::shared_ptr<tavrin::Core::Object>& scene, std::shared_ptr<zelktavrin::InputSignalQueue> queue,
    double time_step, bool autostepping) {
  return std::make_shared<Listener>(service, server, scene, std::move(queue), time_step, autostepping);
}

bool Service::reload(std::string& reason) {
  auto fresh = std::make_unique<Running>();
  std::ostringstream diagnostics;
  const int status = start(options, *fresh, diagnostics);
  if (status != 0) {
    std::string text = diagnostics.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    reason = "Reloading " + options.file + " failed" + (text.empty() ? std::string() : ":\n" + text);
    return false;
  }
  // The fresh scene is served from here on; the old one and its listeners go.
  connect(*fresh);
  current = std::move(fresh);
  return true;
}

// Each pass waits for the next request, serves it and steps when it asked
// for a step, whose reply goes out before the next wait. The wait is the read
// of the request itself, so a lockstep costs the socket no more than a bare
// blocking exchange does, and an idle tool sleeps in the wait.
int Service::serve() {
  connect(*current);
  using Clock = std::chrono::steady_clock;
  const auto idle = std::chrono::duration<double>(options.idleSeconds.value_or(30.0));
  auto lastRequest = Clock::now();
  while (!stopped) {
    const auto waited = Clock::now() - lastRequest;
    if (waited > idle) {
      std::cerr << "zelktavrin-sim: no request for " << idle.count() << " seconds - stopping\n";
      return 2;
    }
    const bool couldWait = waitForRequest(idle - waited);
    const bool served = adapter.manualPreFrame(current->simulation().getTimeStamp());
    if (stepRequested) {
      stepRequested = false;
      current->simulation().stepForward();
    }
    if (served) lastRequest = Clock::now();
    // A reply owed after the pass (its send failed) leaves nothing to wait
    // on: the loop looks again shortly.
    else if (!couldWait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

bool Service::waitForRequest(std::chrono::duration<double> left) {
  auto server = adapter.getServer();
  if (!server || server->must_send()) return false;
  const long wait = std::clamp<long>(static_cast<long>(std::ceil(left.count() * 1000.0)), 1, 1000);
  try {
    server->wait_for_request(wait);
  } catch (const std::exception& e) {
    SPDLOG_ERROR("Waiting for a request failed: {}", e.what());
    return false;
  }
  return true;
}

/// Serves a remote controller until it sends its error message.
int serve(const Options& options) {
  auto first = std::make_unique<Running>();
  const int status = start(options, *first, std::cout);
  if (status != 0) return status;
  spdlog::set_level(spdlog::level::info);  // the listening line
  Service service(options, std::move(first));
  return service.serve();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    spdlog::set_default_logger(spdlog::stderr_color_st("zelktavrin-sim"));
    spdlog::set_level(spdlog::level::warn);
    if (zelktavrin::tools::asksForHelp(argc, argv)) {
      std::cout << kUsage << kOptions;
      return 0;
    }
    const Options options = parse(argc, argv);
    return options.ruvo ? serve(options) : run(options);
  } catch (const UsageError& e) {
    std::cerr << "zelktavrin-sim: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::bad_alloc&) {
    std::cerr << "zelktavrin-sim: out of memory: the model or a file it names is too large to load\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zelktavrin-sim: " << e.what() << "\n";
    return 2;
  } catch (...) {
    std::cerr << "zelktavrin-sim: unknown failure\n";
    return 2;
  }
}
