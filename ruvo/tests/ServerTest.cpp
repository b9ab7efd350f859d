// The reply-socket server on real ipc sockets, driven by a cppzmq request
// socket as a client would. Every wait is bounded.

#include "RuvoTestSupport.h"

#include <ruvo/ControlMessage.h>
#include <ruvo/ErrorMessage.h>
#include <ruvo/HandshakeInitMessage.h>
#include <ruvo/HandshakeMessageBuilder.h>
#include <ruvo/MessageSerializer.h>
#include <ruvo/ResetMessageBuilder.h>
#include <ruvo/SensorMessageBuilder.h>
#include <ruvo/SensorRequestMessage.h>
#include <ruvo/Server.h>
#include <ruvo/ZmqSocket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zmq.hpp>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace ruvo {
namespace {

using namespace std::chrono_literals;
using test::bytes;
using ::testing::StartsWith;

constexpr auto kPatience = 5s;

using test::Client;

/// Polls the server once per "frame", as the application does, until a
/// request comes or patience runs out.
std::unique_ptr<Message> pollRequest(Server& server) {
  for (auto end = std::chrono::steady_clock::now() + kPatience;
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(1ms))
    if (auto message = server.receive(false))
      return message;
  return nullptr;
}

/// Polls the server until the client holds a reply, for requests the server
/// answers by itself.
std::optional<std::string> pollUntilAnswered(Server& server, Client& client) {
  for (auto end = std::chrono::steady_clock::now() + kPatience;
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(1ms)) {
    EXPECT_EQ(server.receive(false), nullptr);
    if (auto reply = client.tryReceive())
      return reply;
  }
  return std::nullopt;
}

std::optional<std::string> awaitReply(Client& client) {
  for (auto end = std::chrono::steady_clock::now() + kPatience;
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(1ms))
    if (auto reply = client.tryReceive())
      return reply;
  return std::nullopt;
}

class ServerTest : public ::testing::Test {
protected:
  ServerTest() { server.bind(dir.endpoint()); }

  /// Sends a request and waits until the server has read it.
  std::unique_ptr<Message> request(const std::string& frame) {
    client.send(frame);
    return pollRequest(server);
  }

  /// Sends the server's reply and returns the decoded frame the client got.
  std::unique_ptr<Message> reply(const Message& message) {
    EXPECT_TRUE(server.send(message));
    EXPECT_FALSE(server.must_send());
    auto frame = awaitReply(client);
    return frame ? MessageSerializer().fromBytes(*frame) : nullptr;
  }

  test::TempDir dir;
  Server server;
  Client client{dir.endpoint()};
};

TEST_F(ServerTest, NothingWaitingMeansNothingOwed) {
  EXPECT_EQ(server.receive(false), nullptr);
  std::string out = "kept";
  EXPECT_FALSE(server.receive_bytes(out));
  EXPECT_EQ(out, "kept");
  EXPECT_FALSE(server.must_send());
  EXPECT_TRUE(server.must_recv());
}

TEST_F(ServerTest, AnswersAWholeExchange) {
  auto init = request(bytes({0x10, 0x01}));
  ASSERT_NE(dynamic_cast<HandshakeInitMessage*>(init.get()), nullptr);
  EXPECT_TRUE(server.must_send());
  EXPECT_FALSE(server.must_recv());
  auto builder = HandshakeMessageBuilderImpl::builder();
  builder->withRobot("arm").withControlsInOrder({"j1"});
  auto handshake = toHandshakeMessage(reply(*builder->build()));
  ASSERT_NE(handshake, nullptr);
  EXPECT_THAT(handshake->controlsInOrder("arm"), ::testing::ElementsAre("j1"));

  protobuf::ControlMessage controls;
  controls.set_messagetype(protobuf::ControlMessageType);
  (*controls.mutable_objects())["arm"].add_angles(0.75);
  auto control = request(controls.SerializeAsString());
  ASSERT_NE(dynamic_cast<ControlMessage*>(control.get()), nullptr);
  auto angles = dynamic_cast<ControlMessage&>(*control).angles("arm");
  auto sensors = SensorMessageBuilderImpl::builder();
  sensors->object("arm").withAngles(angles);
  auto measured = toSensorMessage(reply(*sensors->withSimulatedTime(0.01).build()));
  ASSERT_NE(measured, nullptr);
  EXPECT_THAT(measured->angles("arm"), ::testing::ElementsAre(0.75));

  auto sensorRequest = request(bytes({0x08, 0x06}));
  ASSERT_NE(dynamic_cast<SensorRequestMessage*>(sensorRequest.get()), nullptr);
  auto current = reply(*SensorMessageBuilderImpl::builder()->withSimulatedTime(0.01).build());
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->messageType(), protobuf::SensorMessageType);

  auto reset = request(bytes({0x08, 0x04}));
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->messageType(), protobuf::ResetMessageType);
  auto confirmed = reply(*ResetMessageBuilder::builder()->build());
  ASSERT_NE(confirmed, nullptr);
  EXPECT_EQ(confirmed->messageType(), protobuf::ResetMessageType);
}

TEST_F(ServerTest, WaitingForARequestEndsWhenOneComesOrTimeRunsOut) {
  // Nothing sent: the wait takes its whole time and finds nothing.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(server.wait_for_request(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);

  // A request sent before or during the wait ends it at once. It is kept for
  // the next read: no reply is owed yet, and a second wait finds it at once.
  client.send(bytes({0x08, 0x06}));
  EXPECT_TRUE(server.wait_for_request(5000));
  EXPECT_FALSE(server.must_send());
  EXPECT_TRUE(server.wait_for_request(5000));
  auto request = server.receive(false);
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(server.must_send());
  // While the reply is owed nothing can be read: no wait at all.
  const auto owed = std::chrono::steady_clock::now();
  EXPECT_FALSE(server.wait_for_request(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - owed, 1s);
  EXPECT_TRUE(server.send(bytes({0x08, 0x04})));
  EXPECT_EQ(awaitReply(client), bytes({0x08, 0x04}));

  std::thread late([this] {
    std::this_thread::sleep_for(20ms);
    client.send(bytes({0x08, 0x06}));
  });
  EXPECT_TRUE(server.wait_for_request(5000));
  late.join();
  std::string kept;
  EXPECT_TRUE(server.receive_bytes(kept));
  EXPECT_EQ(kept, bytes({0x08, 0x06}));
  EXPECT_TRUE(server.send(bytes({0x08, 0x04})));
  EXPECT_EQ(awaitReply(client), bytes({0x08, 0x04}));

  // A request of two frames met by the wait is answered with an error there.
  client.send({bytes({0x08, 0x06}), bytes({0x08, 0x06})});
  EXPECT_FALSE(server.wait_for_request(5000));
  EXPECT_FALSE(server.must_send());
  auto reply = awaitReply(client);
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(dynamic_cast<ErrorMessage*>(MessageSerializer().fromBytes(*reply).get()), nullptr);
}

TEST_F(ServerTest, EmptyFrameIsAHandshakeRequest) {
  auto message = request("");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->messageType(), protobuf::HandshakeInitMessageType);
  EXPECT_TRUE(server.must_send());
}

TEST_F(ServerTest, ReceiveBytesHandsTheFrameOver) {
  client.send(bytes({0x08, 0x06}));
  std::string out;
  for (auto end = std::chrono::steady_clock::now() + kPatience;
       !server.receive_bytes(out) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(out, bytes({0x08, 0x06}));
  EXPECT_TRUE(server.must_send());
  EXPECT_TRUE(server.send(bytes({0x08, 0x04})));
  EXPECT_EQ(awaitReply(client), bytes({0x08, 0x04}));
}

TEST_F(ServerTest, OutOfTurnCallsAreRefusedByTheSocket) {
  try {
    server.send(bytes({0x08, 0x04}));
    ADD_FAILURE() << "a reply without a request was sent";
  } catch (const ZmqError& error) {
    EXPECT_STREQ(error.what(), "Operation cannot be accomplished in current state");
  }
  EXPECT_FALSE(server.must_send());

  ASSERT_NE(request(bytes({0x08, 0x06})), nullptr);
  EXPECT_THROW(server.receive(false), ZmqError);
  EXPECT_TRUE(server.must_send());
}

TEST_F(ServerTest, UndecodableRequestsGetAnErrorAndServingGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    const char* reply;
  } cases[] = {
      {"kind 7", {bytes({0x08, 0x07})}, "Serializing not implemented for: messageType: 7 (a frame of 2 bytes)"},
      {"negative kind",
       {bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
       "Serializing not implemented for: "},
      {"broken bytes", {bytes({0xFF, 0xFF, 0xFF})}, "Malformed message: "},
      {"truncated control", {bytes({0x08, 0x02, 0x12, 0x05, 0x0A})}, "Malformed message: "},
      {"two frames", {bytes({0x08, 0x06}), bytes({0x08, 0x06})}, "Malformed message: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.send(c.parts);
    auto frame = pollUntilAnswered(server, client);
    ASSERT_TRUE(frame.has_value());
    auto error = MessageSerializer().fromBytes(*frame);
    ASSERT_NE(dynamic_cast<ErrorMessage*>(error.get()), nullptr);
    EXPECT_THAT(dynamic_cast<ErrorMessage&>(*error).message(), StartsWith(c.reply));
    EXPECT_FALSE(server.must_send());
  }
  auto next = request(bytes({0x08, 0x06}));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->messageType(), protobuf::SensorRequestMessageType);
}

TEST_F(ServerTest, BlockingReceiveWaitsForTheRequest) {
  // A bounded wait before it does not bound the blocking read.
  EXPECT_FALSE(server.wait_for_request(5));
  std::thread late([this] {
    std::this_thread::sleep_for(50ms);
    client.send(bytes({0x08, 0x04}));
  });
  auto message = server.blocking_receive();
  late.join();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->messageType(), protobuf::ResetMessageType);
}

TEST(Server, BadEndpointsAreRefused) {
  Server server;
  for (const char* endpoint : {"nonsense", "tcp://", "bogus://somewhere"})
    EXPECT_THROW(server.bind(endpoint), ZmqError) << endpoint;
}

TEST(Server, TerminateReleasesOnce) {
  Server server;
  server.terminate();
  server.terminate();
  EXPECT_THROW(server.bind("inproc://late"), std::runtime_error);
}

/// Kills a forked child whatever way the test ends.
struct ChildGuard {
  pid_t pid;
  ~ChildGuard() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// A client that stopped reading cannot take a large reply; without a bounded
// linger, terminating the context would wait for it for ever.
TEST(Server, QueuedReplyForAStoppedClientDoesNotHoldUpDestruction) {
  test::TempDir dir;
  std::string endpoint = dir.endpoint();
  pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    ::alarm(30); // never outlive a parent that failed to stop this child
    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::req);
    socket.connect(endpoint);
    (void)socket.send(zmq::buffer(bytes({0x08, 0x06})), zmq::send_flags::none);
    for (;;)
      ::pause();
  }
  ChildGuard child{pid};
  auto server = std::make_unique<Server>();
  server->bind(endpoint);
  ASSERT_NE(pollRequest(*server), nullptr);
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(server->send(std::string(32 << 20, 'x')));

  auto start = std::chrono::steady_clock::now();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

} // namespace
} // namespace ruvo
