#include <zelktavrin/RuvoAdapter.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <ruvo/Server.h>
#include <tavrin/Object.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/OutputSignalListener.h>
#include <zelktavrin/RuvoDiscovery.h>
#include <zelktavrin/RuvoInputListener.h>
#include <zelktavrin/RuvoOutputListener.h>

namespace zelktavrin {

namespace {

// An output listener of an earlier scene never answers again: out of its
// simulation when it is still in one, else without callbacks.
void makeInert(RuvoOutputListener* listener) {
  if (!listener) return;
  zelk::ref_ptr<RuvoOutputListener> keep(listener);
  if (auto* simulation = listener->getSimulation()) simulation->remove(listener);
  listener->setMask(0);
}

}  // namespace

RuvoAdapter::RuvoAdapter() = default;

RuvoAdapter::~RuvoAdapter() {
  // The callback points at this adapter; a listener that outlives it answers
  // sensor requests with an error instead.
  if (input_listener) input_listener->setSensorRequestCallback({});
  input_listener.reset();
  server.reset();
}

void RuvoAdapter::sendResetMessage() { reset_requested = true; }

bool RuvoAdapter::willSendResetMessage() { return reset_requested; }

std::shared_ptr<RuvoInputListener> RuvoAdapter::createRuvoInputListener(
    const std::shared_ptr<tavrin::Core::Object>& scene, std::shared_ptr<InputSignalQueue> queue, double time_step,
    bool autostepping) {
  return std::make_shared<RuvoInputListener>(server, scene, std::move(queue), time_step, autostepping);
}

RuvoOutputListener* RuvoAdapter::getOutputListener() const { return output_listener.get(); }

void RuvoAdapter::add_listeners(zelkSDK::Simulation* simulation, const std::string& address,
                                const std::shared_ptr<tavrin::Core::Object>& scene,
                                std::shared_ptr<InputSignalQueue> input_queue,
                                std::shared_ptr<OutputSignalQueue> output_queue,
                                OutputSignalListener* signal_listener, double time_step, bool autostepping) {
  if (!simulation) throw std::invalid_argument("RuvoAdapter::add_listeners needs a simulation");
  if (!signal_listener) throw std::invalid_argument("RuvoAdapter::add_listeners needs an output signal listener");
  if (owner_thread == std::thread::id()) owner_thread = std::this_thread::get_id();
  else if (!onOwnerThread("add_listeners")) throw std::logic_error("RuvoAdapter used from a second thread");

  if (!server) {
    // Stored only once bound: a failed bind leaves no dead server behind.
    auto fresh = std::make_shared<ruvo::Server>();
    fresh->bind(address);
    server = std::move(fresh);
    SPDLOG_INFO("Ruvo is listening on {}", address);
  }
  output_signal_listener = signal_listener;

  makeInert(output_listener.get());
  zelk::ref_ptr<RuvoOutputListener> listener = new RuvoOutputListener(server, std::move(output_queue));
  listener->setOwnerThread(owner_thread);
  const auto robots = createRobotInputOutputList(scene, false);
  listener->setRobots(robots);
  output_listener = listener.get();

  if (input_listener) input_listener->updateScene(scene, std::move(input_queue), time_step);
  else input_listener = createRuvoInputListener(scene, std::move(input_queue), time_step, autostepping);
  input_listener->setSensorRequestCallback([this](const double& time) { answerSensorRequest(time); });

  if (reset_requested) {
    listener->sendResetMessage();
    reset_requested = false;
  }
  simulation->add(listener.get(), RuvoOutputListener_RECOMMENDED_PRIO);

  // Robots that share a short name go by longer names: say which got which.
  std::vector<std::string> toldApart;
  for (const auto& robot : robots) {
    const std::string& fullName = robot.robot->getName();
    if (robot.name != strip_prefix_from_name(fullName)) toldApart.push_back(fmt::format("{} as {}", fullName, robot.name));
  }
  if (!toldApart.empty())
    SPDLOG_INFO("Robots that share a short name are told apart over Ruvo: {}", fmt::join(toldApart, ", "));

  // A robot without a robot input or output is in no handshake: say which,
  // rather than leave the controller with an empty list.
  if (const auto unseen = findRobotsWithoutSignals(scene); !unseen.empty())
    SPDLOG_WARN("{} {} {} no Robotics.Signals.RobotInput or RobotOutput member: a remote controller does not see {}",
                unseen.size() == 1 ? "Robot" : "Robots", fmt::join(unseen, ", "), unseen.size() == 1 ? "has" : "have",
                unseen.size() == 1 ? "it" : "them");
  // Nor a model without robots (a save of one among them, which keeps the
  // engine scene alone).
  else if (robots.empty())
    SPDLOG_WARN("The model {} holds no robot: the handshake lists none, and no control message reaches anything. "
                "Robots are served from the model's Robotics.Robots.Robot members with a Robotics.Signals.RobotInput "
                "or RobotOutput, which a save of a model does not keep",
                scene ? scene->getName() : std::string("(none)"));
}

bool RuvoAdapter::manualPreFrame(const double& time) {
  if (!input_listener || !onOwnerThread("manualPreFrame")) return false;
  return input_listener->preFrame(time);
}

void RuvoAdapter::answerSensorRequest(const double& time) {
  if (!onOwnerThread("The sensor request")) return;
  auto* refresh = output_signal_listener.get();
  auto* reply = output_listener.get();
  if (!refresh || !reply) {
    SPDLOG_ERROR("The listeners of the Ruvo connection are gone - no sensor values to send");
    return;
  }
  refresh->post(time);
  reply->last(time);
}

bool RuvoAdapter::onOwnerThread(const char* what) const {
  if (owner_thread == std::thread::id() || std::this_thread::get_id() == owner_thread) return true;
  SPDLOG_ERROR("{} called off the thread that steps the simulation - the connection is left alone", what);
  return false;
}

}  // namespace zelktavrin
