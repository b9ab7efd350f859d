#pragma once

// Joins a running simulation to a remote controller over one Ruvo server.

#include <memory>
#include <string>
#include <thread>

#include <zelk/Referenced.h>

namespace tavrin::Core {
class Object;
}
namespace ruvo {
class Server;
}
namespace zelkSDK {
class Simulation;
}

namespace zelktavrin {

class InputSignalQueue;
class OutputSignalQueue;
class OutputSignalListener;
class RuvoInputListener;
class RuvoOutputListener;

/// Owns the connection's server, the input listener that polls it and the
/// output listener (held by the simulation) that replies after each step,
/// joined by the sensor-request callback. One adapter serves one connection:
/// the first `add_listeners` binds; later calls (a reloaded scene) keep the
/// server and hand the new scene, queue and time step to the same input
/// listener.
///
/// Everything runs on the thread of the first `add_listeners`, which steps
/// the simulation; `manualPreFrame`, the callback and the output listener
/// refuse (with an error in the log) to touch the socket or a queue from
/// another thread.
class RuvoAdapter {
 public:
  RuvoAdapter();
  RuvoAdapter(const RuvoAdapter&) = delete;
  RuvoAdapter& operator=(const RuvoAdapter&) = delete;
  virtual ~RuvoAdapter();

  /// Marks a reset: the output listener of the next `add_listeners` replies
  /// with a reset message at its first owed reply.
  virtual void sendResetMessage();
  virtual bool willSendResetMessage();
  /// The input listener of the first `add_listeners`, on `server`.
  virtual std::shared_ptr<RuvoInputListener> createRuvoInputListener(
      const std::shared_ptr<tavrin::Core::Object>& scene, std::shared_ptr<InputSignalQueue> queue, double time_step,
      bool autostepping);

  /// Binds the server on the first call (a failed bind leaves none, so a
  /// later call binds again), adds a fresh output listener at priority 90 to
  /// the simulation and makes the previous one inert, and hands the scene to
  /// the input listener. A null simulation or output signal listener throws
  /// `std::invalid_argument`.
  void add_listeners(zelkSDK::Simulation* simulation, const std::string& address,
                     const std::shared_ptr<tavrin::Core::Object>& scene, std::shared_ptr<InputSignalQueue> input_queue,
                     std::shared_ptr<OutputSignalQueue> output_queue, OutputSignalListener* output_signal_listener,
                     double time_step, bool autostepping);

  /// The input listener's `preFrame`; false before any `add_listeners`.
  bool manualPreFrame(const double& time);

  std::shared_ptr<ruvo::Server> getServer() const { return server; }
  std::shared_ptr<RuvoInputListener> getInputListener() const { return input_listener; }
  /// The output listener of the latest `add_listeners`, null once deleted.
  RuvoOutputListener* getOutputListener() const;

 protected:
  std::shared_ptr<ruvo::Server> server;
  std::shared_ptr<RuvoInputListener> input_listener;

 private:
  /// Refreshes the output queue and sends the reply to a sensor request.
  void answerSensorRequest(const double& time);
  /// False, with an error in the log, off the owner's thread.
  bool onOwnerThread(const char* what) const;

  bool reset_requested = false;
  // Not owned: the simulation holds the listeners; these read null once the
  // engine deleted them (a replaced simulation takes its listeners along).
  zelk::observer_ptr<RuvoOutputListener> output_listener;
  zelk::observer_ptr<OutputSignalListener> output_signal_listener;
  std::thread::id owner_thread;
};

}  // namespace zelktavrin
