// The remote-control bridge on a robot of n joints.
//
// BM_SensorMessageBuild/n: from the output queue after a step (one value
// signal per joint angle, speed and torque, then the robot output signal with
// the three joint lists, position, orientation and three named sensors) to
// the encoded reply, as the output listener builds it. Goal: under 10 us at 30.
//
// BM_RuvoLockstep/n: one control message of n target speeds from a client
// over ipc, the poll that queues it, one step of a mapped chain of n velocity
// hinges and the sensor reply with the n angles, received by the client.
// BM_RawLockstep/n is the same request and reply bytes over bare ZeroMQ
// sockets; the goal is a ratio of at most 2. Client and server share one
// thread; each blocking call waits only for what the other side already sent.
// The shares of a lockstep that are not the transport: BM_ChainStep/n, one
// step of the chain with both signal listeners, and BM_RobotDiscovery/n, the
// walk over the scene that the first control message of a scene makes.
//
// BM_SimToolLockstep/n: the same lockstep against zelktavrin-sim serving the
// chain in its own process; BM_RawLockstepThreaded/n is the bare exchange of
// the same bytes with the reply socket on another thread. The goal is a
// ratio of at most 2 between them.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <zmq.hpp>

#include <ruvo/Messaging.pb.h>
#include <ruvo/SensorMessage.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Signals/AngleValue.h>
#include <tavrin/Physics/Signals/BoolValue.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/Position3DValue.h>
#include <tavrin/Physics/Signals/RPYvalue.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Robotics/Robots/Robot.h>
#include <tavrin/Robotics/Signals/RobotOutput.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>
#include <tavrin/Robotics/Signals/SensorValues.h>
#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/OutputSignalListener.h>
#include <zelktavrin/RuvoAdapter.h>
#include <zelktavrin/RuvoDiscovery.h>
#include <zelktavrin/RuvoOutputListener.h>
#include <zelktavrin/SignalQueues.h>

#include "ServedModel.h"
#include "../common/TempDir.h"
#include "../common/ZmqRoundTrip.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace PS = tavrin::Physics::Signals;
using tavrin::Math::Vec3;

/// The output queue of a robot of n joints after one step.
struct RobotQueue {
  explicit RobotQueue(int joints) {
    robot->setName("Scene.arm");
    output->setName("Scene.arm.readings");
    output->owner = robot;
    std::vector<std::shared_ptr<PS::ValueOutputSignal>> angles, speeds, torques;
    for (int i = 0; i < joints; ++i) {
      auto source = std::make_shared<PS::Output>();
      source->setName("Scene.arm.j" + std::to_string(i) + ".angle");
      sources.push_back(source);
      angles.push_back(PS::ValueOutputSignal::from_angle(0.01 * i, source));
      speeds.push_back(PS::ValueOutputSignal::from_angular_velocity_1d(0.1 * i, source));
      torques.push_back(PS::ValueOutputSignal::from_torque_1d(-0.5 * i, source));
    }
    for (auto* list : {&angles, &speeds, &torques})
      for (auto& signal : *list) queue->send(signal);
    std::vector<std::shared_ptr<PS::Value>> pose{PS::Position3DValue::create(Vec3::from_xyz(1, 2, 3)),
                                                 PS::RPYvalue::create(Vec3::from_xyz(0.1, 0.2, 0.3))};
    using tavrin::Robotics::Signals::SensorValues;
    std::vector<std::shared_ptr<SensorValues>> sensors{
        SensorValues::create("Scene.arm.camera", {PS::Position3DValue::create(Vec3::from_xyz(4, 5, 6)),
                                                  PS::RPYvalue::create(Vec3::from_xyz(0, 0, 1))}),
        SensorValues::create("Scene.arm.wrist", {PS::AngleValue::create(0.5)}),
        SensorValues::create("Scene.arm.gripper", {PS::BoolValue::create(true)})};
    queue->send(tavrin::Robotics::Signals::RobotOutputSignal::create(angles, speeds, torques, pose, sensors, output));
  }
  std::shared_ptr<tavrin::Robotics::Robots::Robot> robot = std::make_shared<tavrin::Robotics::Robots::Robot>();
  std::shared_ptr<tavrin::Robotics::Signals::RobotOutput> output =
      std::make_shared<tavrin::Robotics::Signals::RobotOutput>();
  std::vector<std::shared_ptr<PS::Output>> sources;
  std::shared_ptr<zelktavrin::OutputSignalQueue> queue = zelktavrin::OutputSignalQueue::create();
};

void BM_SensorMessageBuild(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  RobotQueue robot(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string reply = zelktavrin::RuvoOutputListener::sensorMessage(*robot.queue, 0.5)->serializeToBytes();
    bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

/// A chain of n links on velocity hinges, its target speeds in one robot
/// input and its hinge angles in one robot output.
std::string chainModel(int joints) {
  std::string text = "Chain is Robotics.Robots.Robot:\n    base is Physics3D.Charges.MateConnector:\n"
                     "        main_axis: Math.Vec3.Y_AXIS()\n";
  std::string targets, angles;
  for (int i = 0; i < joints; ++i) {
    const std::string n = std::to_string(i), link = "l" + n, joint = "j" + n;
    text += "    " + link + " is Robotics.Links.RigidBoxLink:\n        inertia.mass: 1.0\n"
            "        geometry.size: Math.Vec3.from_xyz(0.05, 0.05, 0.2)\n"
            "        start.position: Math.Vec3.from_xyz(0, 0, -0.1)\n        start.main_axis: Math.Vec3.Y_AXIS()\n"
            "        end.position: Math.Vec3.from_xyz(0, 0, 0.1)\n        end.main_axis: Math.Vec3.Y_AXIS()\n";
    text += "    " + joint + " is Robotics.Joints.VelocityHingeJoint:\n";
    if (i == 0) {
      text += "        links: [l0]\n        mate.charges: [base, l0.start]\n"
              "        actuator.charges: [base, l0.start]\n        range.charges: [base, l0.start]\n";
    } else {
      text += "        links: [l" + std::to_string(i - 1) + ", " + link + "]\n";
    }
    text += "        actuator.target_angular_velocity_input.reference_id: \"" + joint + "\"\n"
            "        actuator.target_angular_velocity_output.enabled: false\n";
    targets += (i ? ", " : "") + joint + ".actuator.target_angular_velocity_input";
    angles += (i ? ", " : "") + joint + ".mate.angle_output";
  }
  text += "    commands is Robotics.Signals.RobotInput:\n        targets: [" + targets + "]\n";
  text += "    readings is Robotics.Signals.RobotOutput:\n        joint_sources: [" + angles + "]\n";
  return text + "Scene is Physics3D.System:\n    arm is Chain\n";
}

std::string controlBytes(int joints) {
  ruvo::protobuf::ControlMessage message;
  message.set_messagetype(ruvo::protobuf::ControlMessageType);
  auto& arm = (*message.mutable_objects())["arm"];
  for (int i = 0; i < joints; ++i) arm.add_values(0.001 * (i + 1));
  return message.SerializeAsString();
}

/// A sensor reply of the size the bridge sends for the chain.
std::string sensorBytes(int joints) {
  ruvo::protobuf::SensorMessage sensors;
  sensors.set_messagetype(ruvo::protobuf::SensorMessageType);
  auto& arm = (*sensors.mutable_objects())["arm"];
  for (int i = 0; i < joints; ++i) arm.add_anglesensors(0.001 * (i + 1));
  sensors.mutable_simvars()->set_simulatedtime(0.5);
  return sensors.SerializeAsString();
}

using Client = bench::ZmqClient;

/// The chain loaded, mapped and served; the reply size of one lockstep.
struct Served : bench::ServedModel {
  explicit Served(int joints) : ServedModel(chainModel(joints)) { serve(); }

  /// One control, the poll that reads it, the step and the reply.
  std::size_t lockstep(Client& client, const std::string& control) {
    (void)client.socket.send(zmq::buffer(control), zmq::send_flags::none);
    answer(true);
    zmq::message_t reply;
    (void)client.socket.recv(reply);
    return reply.size();
  }
};

void BM_RuvoLockstep(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const int joints = static_cast<int>(state.range(0));
  std::unique_ptr<Served> served;
  try {
    served = std::make_unique<Served>(joints);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  Client client(served->endpoint());
  const std::string control = controlBytes(joints);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = served->lockstep(client, control);
  state.counters["request_bytes"] = static_cast<double>(control.size());
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// The same exchange without the bridge: the request and a reply of the size
// that the bridge sends, over bare sockets.
void BM_RawLockstep(benchmark::State& state) {
  const int joints = static_cast<int>(state.range(0));
  const std::string reply = sensorBytes(joints);
  const std::string control = controlBytes(joints);
  bench::TempDir dir{"bridge-bench"};
  bench::rawRoundTrips(state, "ipc://" + (dir.path / "raw.sock").string(), control, reply);
  state.counters["request_bytes"] = static_cast<double>(control.size());
}

void BM_ChainStep(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  Served served(static_cast<int>(state.range(0)));
  for (auto _ : state) served.loaded.simulation->stepForward();
}

void BM_RobotDiscovery(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  Served served(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(createRobotInputList(served.loaded.root));
}

#ifdef ZELKTAVRIN_SIM
/// The CPU time so far of the main thread of a process, 0 where it cannot be read.
double mainThreadSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  stat >> nanoseconds;
  return nanoseconds * 1e-9;
}

/// The simulation tool serving the chain in a process of its own, as a
/// controller meets it: one control, the step and the sensor reply, timed
/// from the request sent to the reply received.
void BM_SimToolLockstep(benchmark::State& state) {
  const int joints = static_cast<int>(state.range(0));
  bench::TempDir dir{"bridge-bench"};
  const auto file = dir.path / "Chain.tavrin";
  std::ofstream(file) << chainModel(joints);
  const std::string endpoint = "ipc://" + (dir.path / "tool.sock").string();
  std::vector<std::string> args = {ZELKTAVRIN_SIM, "-b", TAVRIN_BUNDLES_DIR, "-m", "Scene", "--time-step", "0.01",
                                   "--idle-seconds", "20", "--ruvo", endpoint, file.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return state.SkipWithError("zelktavrin-sim did not start");
  {
    Client client(endpoint);
    client.socket.set(zmq::sockopt::rcvtimeo, 30000);
    const std::string control = controlBytes(joints);
    zmq::message_t reply;
    bool answered = true;
    // The first exchange waits for the load; it is not timed.
    (void)client.socket.send(zmq::buffer(control), zmq::send_flags::none);
    answered = client.socket.recv(reply).has_value();
    const double cpuBefore = mainThreadSeconds(pid);
    for (auto _ : state) {
      if (!answered) break;
      (void)client.socket.send(zmq::buffer(control), zmq::send_flags::none);
      answered = client.socket.recv(reply).has_value();
    }
    if (!answered) state.SkipWithError("zelktavrin-sim did not answer");
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
    // The CPU time of the tool's serving thread per lockstep: what the tool
    // itself spends beside the waits for the transport.
    state.counters["tool_cpu_us"] = benchmark::Counter(1e6 * (mainThreadSeconds(pid) - cpuBefore),
                                                       benchmark::Counter::kAvgIterations);
    // The controller's error message ends the tool.
    ruvo::protobuf::ErrorMessage stop;
    stop.set_messagetype(ruvo::protobuf::ErrorMessageType);
    stop.set_errormessage("done");
    if (answered) (void)client.socket.send(zmq::buffer(stop.SerializeAsString()), zmq::send_flags::none);
    else ::kill(pid, SIGTERM);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
}

/// The same exchange over bare sockets with the reply socket on a thread of
/// its own, so that each side wakes the other as with the tool.
void BM_RawLockstepThreaded(benchmark::State& state) {
  const int joints = static_cast<int>(state.range(0));
  const std::string reply = sensorBytes(joints);
  const std::string control = controlBytes(joints);
  bench::TempDir dir{"bridge-bench"};
  const std::string endpoint = "ipc://" + (dir.path / "raw.sock").string();
  zmq::context_t context;
  zmq::socket_t server(context, zmq::socket_type::rep);
  server.set(zmq::sockopt::linger, 0);
  server.bind(endpoint);
  std::thread serving([&] {
    zmq::message_t received;
    while (server.recv(received)) {
      if (received.size() == 0) break;
      std::string copy = received.to_string();
      benchmark::DoNotOptimize(copy);
      (void)server.send(zmq::buffer(reply), zmq::send_flags::none);
    }
  });
  {
    Client client(endpoint);
    zmq::message_t answer;
    for (auto _ : state) {
      (void)client.socket.send(zmq::buffer(control), zmq::send_flags::none);
      (void)client.socket.recv(answer);
    }
    (void)client.socket.send(zmq::const_buffer(nullptr, 0), zmq::send_flags::none);
  }
  serving.join();
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

BENCHMARK(BM_SimToolLockstep)->Arg(30)->UseRealTime();
BENCHMARK(BM_RawLockstepThreaded)->Arg(30)->UseRealTime();
#endif

BENCHMARK(BM_SensorMessageBuild)->Arg(30);
BENCHMARK(BM_RuvoLockstep)->Arg(30)->UseRealTime();
BENCHMARK(BM_RawLockstep)->Arg(30)->UseRealTime();
BENCHMARK(BM_ChainStep)->Arg(30);
BENCHMARK(BM_RobotDiscovery)->Arg(30);

}  // namespace
