#include <ruvo/MessageSerializer.h>

#include <ruvo/ControlMessage.h>
#include <ruvo/ErrorMessage.h>
#include <ruvo/HandshakeInitMessage.h>
#include <ruvo/ResetMessage.h>
#include <ruvo/SensorRequestMessage.h>

#include <fmt/format.h>

#include <istream>
#include <stdexcept>

namespace ruvo {
namespace {

[[noreturn]] void throwMalformed(const ::google::protobuf::MessageLite& wire, const char* source) {
  throw std::runtime_error(
      fmt::format("Malformed message: {} not a valid {} encoding", source, wire.GetTypeName()));
}

template <class Object>
std::unique_ptr<Message> decode(const std::string& bytes) {
  auto wire = std::make_unique<typename Object::WireType>();
  if (!wire->ParseFromString(bytes))
    throwMalformed(*wire, "the bytes are");
  return std::make_unique<Object>(std::move(wire));
}

template <class Object>
std::unique_ptr<Object> decodeStream(std::istream* stream) {
  auto wire = std::make_unique<typename Object::WireType>();
  if (stream == nullptr || !wire->ParseFromIstream(stream))
    throwMalformed(*wire, "the stream is");
  return std::make_unique<Object>(std::move(wire));
}

} // namespace

std::string MessageSerializer::serializeToString(const Message& message) const {
  return message.serializeToBytes();
}

std::unique_ptr<Message> MessageSerializer::fromBytes(const std::string& bytes) const {
  protobuf::Message generic;
  if (!generic.ParseFromString(bytes))
    throwMalformed(generic, "the bytes are");
  // Compared unsigned, so that a negative kind is out of range as well.
  auto kind = static_cast<std::uint32_t>(generic.messagetype());
  switch (kind) {
  case protobuf::HandshakeInitMessageType: return decode<HandshakeInitMessage>(bytes);
  case protobuf::HandshakeMessageType: return decode<HandshakeMessage>(bytes);
  case protobuf::ControlMessageType: return decode<ControlMessage>(bytes);
  case protobuf::SensorMessageType: return decode<SensorMessage>(bytes);
  case protobuf::ResetMessageType: return decode<ResetMessage>(bytes);
  case protobuf::ErrorMessageType: return decode<ErrorMessage>(bytes);
  case protobuf::SensorRequestMessageType: return decode<SensorRequestMessage>(bytes);
  // Named by its kind and size only: the text form of a large request would
  // make the error reply and the log line as large again.
  default:
    throw std::runtime_error(fmt::format("Serializing not implemented for: messageType: {} (a frame of {} bytes)",
                                         static_cast<std::int32_t>(generic.messagetype()), bytes.size()));
  }
}

std::unique_ptr<SensorMessage> MessageSerializer::sensorMessageFromIStream(std::istream* stream) const {
  return decodeStream<SensorMessage>(stream);
}

std::unique_ptr<HandshakeMessage>
MessageSerializer::handshakeMessageFromIStream(std::istream* stream) const {
  return decodeStream<HandshakeMessage>(stream);
}

} // namespace ruvo
