#pragma once

// The bare ZeroMQ request and reply that the Ruvo benchmarks are measured
// against: a client and a reply socket on one thread, each blocking call
// waiting only for what the other side already sent.

#include <string>

#include <benchmark/benchmark.h>
#include <zmq.hpp>

namespace bench {

/// The controller's request socket, connected to the endpoint.
struct ZmqClient {
  explicit ZmqClient(const std::string& endpoint) {
    socket.set(zmq::sockopt::linger, 0);
    socket.connect(endpoint);
  }
  zmq::context_t context;
  zmq::socket_t socket{context, zmq::socket_type::req};
};

/// Times one request and reply of the given bytes per iteration, on a reply
/// socket bound to the endpoint; the reply's size is a counter.
inline void rawRoundTrips(benchmark::State& state, const std::string& endpoint, const std::string& request,
                          const std::string& reply) {
  zmq::context_t context;
  zmq::socket_t server(context, zmq::socket_type::rep);
  server.set(zmq::sockopt::linger, 0);
  server.bind(endpoint);
  ZmqClient client(endpoint);
  zmq::message_t received, answer;
  for (auto _ : state) {
    (void)client.socket.send(zmq::buffer(request), zmq::send_flags::none);
    (void)server.recv(received);
    std::string copy = received.to_string();  // the copy the Ruvo server makes too
    benchmark::DoNotOptimize(copy);
    (void)server.send(zmq::buffer(reply), zmq::send_flags::none);
    (void)client.socket.recv(answer);
  }
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

}  // namespace bench
