// Many robots in one scene: N copies of one small robot (one hinge with a
// velocity motor; a robot input of its target speed and its switch; a robot
// output of its angle and speed), every copy named `robot` in a cell of its
// own, the cells on a grid half a metre apart.
//
// BM_ManyRobotsStep/N/1: one step of the scene with an output listener on
// the load (every enabled output read, then one robot output signal per
// robot). BM_ManyRobotsStep/N/0: the same cells holding the same hinge in a
// plain system, without robot, robot input or robot output.
// The served scene, as zelktavrin-sim serves it (the output listener reads
// only what the robots report), over ipc from a client on the same thread:
// BM_ManyRobotsHandshake/N: a handshake;
// BM_ManyRobotsControl/N: a control message of every robot (one number and
// the switch each), the step and the sensor reply;
// BM_ManyRobotsSensorRequest/N: a sensor request and its reply.
// In ms per iteration. The goals: each doubling of N costs at most ~2.6x,
// and a step with robots stays within 3x of the same cells without them.
// The scene of an N is loaded once for all its benchmarks (not timed).
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <zmq.hpp>

#include <ruvo/Messaging.pb.h>
#include <zelktavrin/OutputSignalListener.h>

#include "ServedModel.h"
#include "../common/ZmqRoundTrip.h"

namespace {

/// The scene of `count` cells, each with the robot (or the bare hinge).
std::string manyRobotsModel(int count, bool robots) {
  std::string text = robots ? "Bot is Robotics.Robots.Robot:\n" : "Bot is Physics3D.System:\n";
  text +=
      "    link is Robotics.Links.RigidBoxLink:\n"
      "        inertia.mass: 1.0\n"
      "        geometry.size: Math.Vec3.from_xyz(0.05, 0.05, 0.2)\n"
      "        start.position: Math.Vec3.from_xyz(0, 0, -0.1)\n"
      "        start.main_axis: Math.Vec3.Y_AXIS()\n"
      "        end.position: Math.Vec3.from_xyz(0, 0, 0.1)\n"
      "        end.main_axis: Math.Vec3.Y_AXIS()\n"
      "    base is Physics3D.Charges.MateConnector:\n"
      "        main_axis: Math.Vec3.Y_AXIS()\n"
      "    hinge is Robotics.Joints.VelocityHingeJoint:\n"
      "        links: [link]\n"
      "        mate.charges: [base, link.start]\n"
      "        actuator.charges: [base, link.start]\n"
      "        range.charges: [base, link.start]\n";
  if (robots) {
    text +=
        "    commands is Robotics.Signals.RobotInput:\n"
        "        targets: [hinge.actuator.target_angular_velocity_input, hinge.actuator.enable_interaction_input]\n"
        "    readings is Robotics.Signals.RobotOutput:\n"
        "        joint_sources: [hinge.mate.angle_output, hinge.mate.angular_velocity_output]\n";
  }
  text += "Cell is Physics3D.System:\n    robot is Bot\n";
  text += "Scene is Physics3D.System:\n";
  for (int i = 0; i < count; ++i) {
    text += "    c" + std::to_string(i) + " is Cell:\n        robot.base.position: Math.Vec3.from_xyz(" +
            std::to_string(0.5 * (i % 64)) + ", " + std::to_string(0.5 * (i / 64)) + ", 0)\n";
  }
  return text;
}

/// The scene loaded and mapped, with both signal listeners; served over Ruvo
/// (as zelktavrin-sim serves it) when asked.
struct Scene : bench::ServedModel {
  Scene(int count, bool robots, bool served)
      : ServedModel(manyRobotsModel(count, robots), "many-robots"), count(count) {
    if (!served) return;
    output->setRobotSourcesOnly(true);
    serve();
    client = std::make_unique<bench::ZmqClient>(endpoint());
  }

  /// One request, the polls that read it, a step when it asks for one, and the reply.
  std::string exchange(const std::string& request, bool step) {
    (void)client->socket.send(zmq::buffer(request), zmq::send_flags::none);
    answer(step);
    zmq::message_t reply;
    (void)client->socket.recv(reply);
    return reply.to_string();
  }

  int count;
  std::unique_ptr<bench::ZmqClient> client;
};

/// The scene of the latest benchmark, kept for the next one of the same N.
Scene& sceneOf(int count, bool robots, bool served) {
  static std::unique_ptr<Scene> kept;
  static bool keptRobots = false, keptServed = false;
  if (!kept || kept->count != count || keptRobots != robots || keptServed != served) {
    kept.reset();
    kept = std::make_unique<Scene>(count, robots, served);
    keptRobots = robots;
    keptServed = served;
  }
  return *kept;
}

std::string handshakeInit() {
  ruvo::protobuf::HandshakeInitMessage init;
  init.set_messagetype(ruvo::protobuf::HandshakeInitMessageType);
  init.set_version(ruvo::protobuf::CURRENT_VERSION);
  return init.SerializeAsString();
}

/// A control of every robot the handshake names: one number and the switch.
std::string controlOf(const ruvo::protobuf::HandshakeMessage& handshake) {
  ruvo::protobuf::ControlMessage control;
  control.set_messagetype(ruvo::protobuf::ControlMessageType);
  int i = 0;
  for (const auto& [name, robot] : handshake.objects()) {
    auto& entry = (*control.mutable_objects())[name];
    entry.add_values(0.001 * (++i % 100));
    for (const auto& [event, kind] : robot.controlevents()) (*entry.mutable_controlevents())[event] = true;
  }
  return control.SerializeAsString();
}

void BM_ManyRobotsStep(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const bool robots = state.range(1) != 0;
  Scene& scene = sceneOf(static_cast<int>(state.range(0)), robots, false);
  scene.loaded.simulation->stepForward();
  for (auto _ : state) scene.loaded.simulation->stepForward();
  std::size_t robotSignals = scene.outputs->getSignals().size();
  state.counters["signals"] = static_cast<double>(robotSignals);
}

void BM_ManyRobotsHandshake(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const int count = static_cast<int>(state.range(0));
  Scene& scene = sceneOf(count, true, true);
  const std::string init = handshakeInit();
  ruvo::protobuf::HandshakeMessage handshake;
  for (auto _ : state) benchmark::DoNotOptimize(handshake.ParseFromString(scene.exchange(init, false)));
  if (handshake.objects_size() != count) state.SkipWithError("the handshake does not name every robot");
}

void BM_ManyRobotsControl(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const int count = static_cast<int>(state.range(0));
  Scene& scene = sceneOf(count, true, true);
  ruvo::protobuf::HandshakeMessage handshake;
  handshake.ParseFromString(scene.exchange(handshakeInit(), false));
  const std::string control = controlOf(handshake);
  std::string reply = scene.exchange(control, true);  // the first control finds the robots
  for (auto _ : state) reply = scene.exchange(control, true);
  ruvo::protobuf::SensorMessage sensors;
  if (!sensors.ParseFromString(reply) || sensors.objects_size() != count)
    state.SkipWithError("the reply does not hold every robot");
  state.counters["request_bytes"] = static_cast<double>(control.size());
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

void BM_ManyRobotsSensorRequest(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const int count = static_cast<int>(state.range(0));
  Scene& scene = sceneOf(count, true, true);
  ruvo::protobuf::SensorRequestMessage request;
  request.set_messagetype(ruvo::protobuf::SensorRequestMessageType);
  const std::string bytes = request.SerializeAsString();
  std::string reply;
  for (auto _ : state) reply = scene.exchange(bytes, false);
  ruvo::protobuf::SensorMessage sensors;
  if (!sensors.ParseFromString(reply) || sensors.objects_size() != count)
    state.SkipWithError("the reply does not hold every robot");
}

// Registered N by N, so that one load serves all the benchmarks of an N.
const bool registered = [] {
  for (int count : {200, 400, 800, 1600, 3200}) {
    for (int robots : {0, 1}) {
      benchmark::RegisterBenchmark("BM_ManyRobotsStep", BM_ManyRobotsStep)
          ->Args({count, robots})
          ->ArgNames({"robots", "with"})
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_ManyRobotsHandshake", BM_ManyRobotsHandshake)
        ->Arg(count)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ManyRobotsControl", BM_ManyRobotsControl)
        ->Arg(count)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ManyRobotsSensorRequest", BM_ManyRobotsSensorRequest)
        ->Arg(count)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
