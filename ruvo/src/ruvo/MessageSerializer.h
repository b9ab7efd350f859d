#pragma once

#include <ruvo/HandshakeMessage.h>
#include <ruvo/Message.h>
#include <ruvo/SensorMessage.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace ruvo {

/// Turns message objects into frame bytes and frame bytes into the message
/// object of the kind the frame names. Holds no data; make a temporary.
class MessageSerializer {
public:
  std::string serializeToString(const Message& message) const;

  /// Decodes one frame: reads the kind from field 1 (0 when absent), then
  /// parses the bytes as that kind. Throws `std::runtime_error` when the kind
  /// is outside 0 to 6 ("Serializing not implemented for: ...") or when the
  /// bytes are not a valid encoding ("Malformed message: ..."). Never returns
  /// an empty pointer. The bytes are not copied beyond what the decoded
  /// message keeps: a frame of an unknown kind costs no memory of its size.
  std::unique_ptr<Message> fromBytes(std::string_view bytes) const;

  /// Parses a whole message from the stream; throws `std::runtime_error`
  /// when the stream does not hold a valid encoding.
  std::unique_ptr<SensorMessage> sensorMessageFromIStream(std::istream* stream) const;
  std::unique_ptr<HandshakeMessage> handshakeMessageFromIStream(std::istream* stream) const;
};

} // namespace ruvo
