#pragma once

// The sending half of the remote-control bridge.

#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <zelkSDK/EventListener.h>
#include <zelktavrin/RuvoDiscovery.h>

namespace ruvo {
class SensorMessage;
class Server;
}  // namespace ruvo
namespace zelktavrin {
class OutputSignalQueue;
}

namespace zelktavrin {

/// The priority at which the adapter adds the output listener.
inline constexpr int RuvoOutputListener_RECOMMENDED_PRIO = 90;

/// The reply to the latest control message (or sensor request): the sensor
/// values of the output queue after a step, or a reset when one is pending.
/// The engine calls only `last` (mask 8), after the output signal listener
/// has refilled the queue; the adapter's sensor-request callback calls it
/// directly.
///
/// Nothing escapes `last`: a failure is logged, and a reply still owed goes
/// out as an `ErrorMessage` naming it.
class RuvoOutputListener : public zelkSDK::StepEventListener {
 public:
  RuvoOutputListener(std::shared_ptr<ruvo::Server>& server, std::shared_ptr<OutputSignalQueue> queue);

  /// The next owed reply is a reset message instead of sensor values.
  void sendResetMessage() { reset_pending = true; }
  bool isResetPending() const { return reset_pending; }

  /// Logs and does nothing: the mask keeps the engine from calling it.
  void post(const zelk::TimeStamp& time) override;
  void last(const zelk::TimeStamp& time) override;

  /// The short name of the robot whose output made the signal, or empty.
  std::string robot_name_from(const tavrin::Robotics::Signals::RobotOutputSignal& signal) const;

  /// A robot's name with the robot output that answers for it.
  struct RobotName {
    std::string name;
    std::shared_ptr<const tavrin::Core::Object> robot, output;
  };
  /// Robots' names by robot.
  using RobotNames = std::unordered_map<const tavrin::Core::Object*, RobotName>;

  /// The robots of the scene it answers for, under the names the handshake
  /// gives them (createRobotInputOutputList): each robot's readings go out
  /// under its name, and those of a robot output that does not answer for its
  /// robot not at all. The readings of robots not among them (all of them
  /// until this is called) go out under names that tell them apart by the
  /// same rule (robot_names), none of these names.
  void setRobots(const std::vector<RobotAndInputOutput>& robots);

  /// Calls from any other thread are refused with an error in the log; the
  /// default (no thread) accepts every thread.
  void setOwnerThread(std::thread::id thread) { owner_thread = thread; }

  /// The sensor message of the queue's signals at the time, with the robots
  /// named as `setRobots` has them, as `last` sends it.
  static std::unique_ptr<ruvo::SensorMessage> sensorMessage(const OutputSignalQueue& queue, double time,
                                                            const RobotNames& names = {});

 protected:
  ~RuvoOutputListener() override;

 private:
  std::shared_ptr<ruvo::Server> server;
  std::shared_ptr<OutputSignalQueue> output_queue;
  bool reset_pending = false;
  std::thread::id owner_thread;
  RobotNames names_by_robot;
};

}  // namespace zelktavrin
