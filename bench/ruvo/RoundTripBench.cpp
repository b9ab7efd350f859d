// Round trips of a sensor request through the Ruvo server, side by side with
// a raw ZeroMQ request and reply carrying the same bytes. The Ruvo side does
// what the simulation does per request: decode the frame into a message
// object, build the sensor reply (two robots of six joints, own position and
// orientation, one named sensor) and encode it. Client and server share one
// thread; each blocking call waits only for what the other side already sent.
//
// The argument picks the transport: 0 = ipc, 1 = tcp on loopback. The ratio
// of BM_RuvoRoundTrip to BM_RawRoundTrip on the same transport is what the
// library adds; BM_RuvoMessageWork isolates that share without sockets.

#include <ruvo/MessageSerializer.h>
#include <ruvo/SensorMessageBuilder.h>
#include <ruvo/Server.h>

#include <benchmark/benchmark.h>
#include "../common/ZmqRoundTrip.h"
#include <zmq.hpp>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace {

const std::string kSensorRequest("\x08\x06", 2);

std::unique_ptr<ruvo::SensorMessage> sensorReply() {
  auto builder = ruvo::SensorMessageBuilderImpl::builder();
  for (const char* robot : {"left_arm", "right_arm"})
    builder->object(robot)
        .withAngles({0.1, 0.2, 0.3, 0.4, 0.5, 0.6})
        .withAngularVelocities({1, 2, 3, 4, 5, 6})
        .withTorques({-1, -2, -3, -4, -5, -6})
        .withPosition({1, 2, 3})
        .withRPY({0.1, 0.2, 0.3})
        .withSensor("gripper")
        .withActivated(true);
  return builder->withSimulatedTime(12.5).build();
}

/// A free endpoint: a fresh ipc path, or a loopback port found by binding a
/// throwaway socket to an ephemeral port.
std::string freeEndpoint(int transport, std::filesystem::path& dir) {
  if (transport == 0) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ruvo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("Cannot make a temporary directory from " + pattern);
    dir = pattern;
    return "ipc://" + (dir / "bench.sock").string();
  }
  zmq::context_t context;
  zmq::socket_t probe(context, zmq::socket_type::rep);
  probe.bind("tcp://127.0.0.1:*");
  return probe.get(zmq::sockopt::last_endpoint);
}

using Client = bench::ZmqClient;

void BM_RawRoundTrip(benchmark::State& state) {
  std::filesystem::path dir;
  std::string endpoint = freeEndpoint(static_cast<int>(state.range(0)), dir);
  bench::rawRoundTrips(state, endpoint, kSensorRequest, sensorReply()->serializeToBytes());
  if (!dir.empty())
    std::filesystem::remove_all(dir);
}

void BM_RuvoRoundTrip(benchmark::State& state) {
  std::filesystem::path dir;
  std::string endpoint = freeEndpoint(static_cast<int>(state.range(0)), dir);
  {
    ruvo::Server server;
    server.bind(endpoint);
    Client client(endpoint);
    zmq::message_t answer;
    for (auto _ : state) {
      (void)client.socket.send(zmq::buffer(kSensorRequest), zmq::send_flags::none);
      std::unique_ptr<ruvo::Message> request = server.blocking_receive();
      benchmark::DoNotOptimize(request);
      server.send(*sensorReply());
      (void)client.socket.recv(answer);
    }
    state.counters["reply_bytes"] = static_cast<double>(answer.size());
  }
  if (!dir.empty())
    std::filesystem::remove_all(dir);
}

// The library's own share of a round trip, without sockets: decoding the
// request, building the reply and encoding it.
void BM_RuvoMessageWork(benchmark::State& state) {
  ruvo::MessageSerializer serializer;
  for (auto _ : state) {
    std::unique_ptr<ruvo::Message> request = serializer.fromBytes(kSensorRequest);
    benchmark::DoNotOptimize(request);
    std::string reply = serializer.serializeToString(*sensorReply());
    benchmark::DoNotOptimize(reply);
  }
}

/// Kind 7, then field 15 holding `fieldBytes` bytes.
std::string unknownKindFrame(std::uint64_t fieldBytes) {
  std::string frame("\x08\x07\x7A", 3);
  std::uint64_t length = fieldBytes;
  for (; length >= 0x80; length >>= 7)
    frame += static_cast<char>((length & 0x7F) | 0x80);
  frame += static_cast<char>(length);
  frame.append(fieldBytes, 'x');
  return frame;
}

// A request of an unknown kind carrying one large field (the argument, in
// MiB) over ipc, answered by the server's error reply. The server holds the
// frame once, where ZeroMQ received it; the rest is the transport's copy.
void BM_RuvoUnknownKindRoundTrip(benchmark::State& state) {
  std::string frame = unknownKindFrame(static_cast<std::uint64_t>(state.range(0)) << 20);
  std::filesystem::path dir;
  std::string endpoint = freeEndpoint(0, dir);
  {
    ruvo::Server server;
    server.bind(endpoint);
    Client client(endpoint);
    zmq::message_t answer;
    for (auto _ : state) {
      (void)client.socket.send(zmq::buffer(frame), zmq::send_flags::none);
      if (server.blocking_receive() != nullptr || server.must_send())
        state.SkipWithError("the request was not answered with an error");
      (void)client.socket.recv(answer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
    state.counters["reply_bytes"] = static_cast<double>(answer.size());
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_RawRoundTrip)->ArgName("tcp")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_RuvoRoundTrip)->ArgName("tcp")->Arg(0)->Arg(1)->UseRealTime();

BENCHMARK(BM_RuvoMessageWork);
BENCHMARK(BM_RuvoUnknownKindRoundTrip)->ArgName("MiB")->Arg(1)->Arg(16)->UseRealTime();

} // namespace
