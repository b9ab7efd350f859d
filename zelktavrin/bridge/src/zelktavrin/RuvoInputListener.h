#pragma once

// The receiving half of the remote-control bridge.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <zelktavrin/RuvoDiscovery.h>

namespace tavrin::Core {
class Object;
}
namespace ruvo {
class ControlMessage;
class Message;
class Server;
}  // namespace ruvo
namespace zelktavrin {
class InputSignalQueue;
}

namespace zelktavrin {

/// Polls the Ruvo server once per application frame, answers what needs no
/// step (handshake, reset, sensor request, kinds it does not serve) and turns
/// control messages into robot input signals on the input queue. It is no
/// engine listener: the application's frame hook or the adapter's
/// `manualPreFrame` calls `preFrame`, on the thread that steps the simulation.
///
/// Nothing escapes `preFrame`: a failure is logged, and a reply still owed for
/// a request answered at once goes out as an `ErrorMessage` naming it.
class RuvoInputListener {
 public:
  RuvoInputListener(std::shared_ptr<ruvo::Server>& server, const std::shared_ptr<tavrin::Core::Object>& scene,
                    std::shared_ptr<InputSignalQueue> queue, double time_step, bool autostepping);
  RuvoInputListener(const RuvoInputListener&) = delete;
  RuvoInputListener& operator=(const RuvoInputListener&) = delete;
  virtual ~RuvoInputListener();

  /// True when a request was read and dispatched, false when a reply is
  /// still owed or nothing was waiting.
  virtual bool preFrame(const double& time);

  /// Called when a poll finds nothing.
  virtual void autostepOffCallback() {}
  /// Called on a control message while auto-stepping is enabled.
  virtual void autostepOnCallback() {}
  /// Called on the client's error message.
  virtual void stopApplicationCallback() {}
  /// Called on a reset message, before the reply. A reply sent from here (an
  /// `ErrorMessage` for a reload that failed) replaces the reset reply.
  virtual void resetCallback() {}

  void set_autostepping_enabled(bool enabled) { autostepping_enabled = enabled; }
  bool is_autostepping_enabled() const { return autostepping_enabled; }
  /// Whether the latest poll brought a control message.
  bool is_ruvo_signal_available() const { return ruvo_signal_available; }

  /// Called with the time on a sensor request; expected to send the reply.
  /// An empty function stands for one that does nothing.
  void setSensorRequestCallback(std::function<void(const double&)> callback);
  void updateScene(const std::shared_ptr<tavrin::Core::Object>& scene);
  /// The scene of a fresh simulation with the queue its input signal
  /// listener drains and its time step.
  void updateScene(const std::shared_ptr<tavrin::Core::Object>& scene, std::shared_ptr<InputSignalQueue> queue,
                   double time_step);
  std::shared_ptr<tavrin::Core::Object> getScene() const { return scene; }
  std::shared_ptr<InputSignalQueue> getInputQueue() const { return input_queue; }
  double getTimeStep() const { return time_step; }

 protected:
  std::shared_ptr<ruvo::Server> server;

 private:
  void dispatch(ruvo::Message& message, const double& time);
  void sendHandshake();
  void applyControls(const ruvo::ControlMessage& message);
  /// Warns of each robot that the message names and `robot_inputs` does
  /// not hold, once per name while the scene stays.
  void warnOfUnservedRobots(const ruvo::ControlMessage& message);
  /// Drops what was found of the scene's robots, for a new scene.
  void forgetRobots();
  /// Sends an `ErrorMessage` with the text when a reply is still owed.
  void replyWithErrorIfOwed(const std::string& text);

  std::shared_ptr<tavrin::Core::Object> scene;
  /// The robots of `scene` with their inputs, under the names the handshake
  /// gives them: found at its first control message and kept until the scene
  /// is replaced.
  std::optional<std::vector<RobotAndInput>> robot_inputs;
  /// The names of unserved robots warned of since the scene was set, as
  /// they were logged (cut short when long); at most kMaxUnservedNames.
  std::unordered_set<std::string> unserved_names;
  /// Whether more were met than are kept (said once).
  bool unserved_capped = false;
  /// The names in `robot_inputs`, in byte order: made at the first control
  /// message that names another robot, kept as `robot_inputs` is.
  std::optional<std::vector<std::string>> served_names;
  std::shared_ptr<InputSignalQueue> input_queue;
  bool autostepping_enabled;
  double time_step;
  bool ruvo_signal_available = false;
  std::function<void(const double&)> sensor_request_callback;
};

}  // namespace zelktavrin
