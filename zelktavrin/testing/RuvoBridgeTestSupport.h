#pragma once

// What the bridge tests share: a controller's request socket on an ipc
// endpoint in a temporary folder, requests written with the wire classes, and
// replies decoded by their kind. Every wait is bounded.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <ruvo/Messaging.pb.h>

#include "RuvoTestSupport.h"

namespace zelktavrin::test {

namespace pb = ruvo::protobuf;
using namespace std::chrono_literals;

constexpr auto kPatience = 5s;

/// The controller's end of the connection, sending wire messages too.
class Controller : public ruvo::test::Client {
 public:
  using Client::Client;
  using Client::send;
  void sendFrame(const std::string& frame) { send(frame); }
  template <typename Wire>
  void send(const Wire& message) {
    sendFrame(message.SerializeAsString());
  }
};

/// Calls `poll` once a millisecond until it returns true or patience runs out.
inline bool pollUntil(const std::function<bool()>& poll) {
  for (auto end = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(1ms)) {
    if (poll()) return true;
  }
  return false;
}

/// The kind of a reply frame.
inline pb::MessageType kindOf(const std::string& frame) {
  pb::Message generic;
  generic.ParseFromString(frame);
  return generic.messagetype();
}

/// The frame decoded as `Wire`; a failure when it is of another kind.
template <typename Wire>
Wire decode(const std::optional<std::string>& frame, pb::MessageType kind) {
  Wire message;
  if (!frame) {
    ADD_FAILURE() << "no reply";
    return message;
  }
  EXPECT_EQ(kindOf(*frame), kind);
  message.ParseFromString(*frame);
  return message;
}

inline pb::ControlMessage controlMessage() {
  pb::ControlMessage message;
  message.set_messagetype(pb::ControlMessageType);
  return message;
}

template <typename Wire>
Wire request(pb::MessageType kind) {
  Wire message;
  message.set_messagetype(kind);
  return message;
}

}  // namespace zelktavrin::test
