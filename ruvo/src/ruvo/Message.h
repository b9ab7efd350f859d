#pragma once

#include <ruvo/Messaging.pb.h>

#include <memory>
#include <string>
#include <utility>

namespace ruvo {

/// A protocol message of any kind, as the server receives and sends it.
/// Each concrete class owns exactly one generated wire message.
class Message {
public:
  /// Protobuf's text form of the wire message.
  virtual std::string debugString() const = 0;
  /// The kind stored in the wire message's `messageType` field, which is what
  /// the sender wrote, not a constant of the class.
  virtual protobuf::MessageType messageType() const = 0;
  virtual ~Message() = default;
  /// The wire encoding: the payload of one frame.
  virtual std::string serializeToBytes() const = 0;
};

/// Encodes a wire message with map entries in key order, so that the same
/// message always gives the same bytes.
std::string serializeDeterministic(const ::google::protobuf::MessageLite& message);

/// What every concrete message shares: the owned wire message and the three
/// operations that need nothing else.
template <class Wire>
class WireMessage : public Message {
public:
  using WireType = Wire;

  /// Takes ownership; an empty pointer stands for an empty wire message.
  explicit WireMessage(std::unique_ptr<Wire> message)
      : message_(message ? std::move(message) : std::make_unique<Wire>()) {}

  std::string debugString() const override { return message_->DebugString(); }
  protobuf::MessageType messageType() const override { return message_->messagetype(); }
  std::string serializeToBytes() const override { return serializeDeterministic(*message_); }

protected:
  std::unique_ptr<Wire> message_;
};

/// Hands `message` over as a `Derived` when it is one, leaving the argument
/// empty; otherwise yields an empty pointer and leaves the argument alone.
template <class Derived>
std::unique_ptr<Derived> downcastMessage(std::unique_ptr<Message>& message) {
  if (dynamic_cast<Derived*>(message.get()) == nullptr)
    return nullptr;
  return std::unique_ptr<Derived>(static_cast<Derived*>(message.release()));
}

} // namespace ruvo
