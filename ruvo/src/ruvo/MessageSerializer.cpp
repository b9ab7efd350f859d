#include <ruvo/MessageSerializer.h>

#include <ruvo/ControlMessage.h>
#include <ruvo/ErrorMessage.h>
#include <ruvo/HandshakeInitMessage.h>
#include <ruvo/ResetMessage.h>
#include <ruvo/SensorRequestMessage.h>

#include <fmt/format.h>

#include <climits>
#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>

namespace ruvo {
namespace {

[[noreturn]] void throwMalformed(const ::google::protobuf::MessageLite& wire, const char* source) {
  throw std::runtime_error(
      fmt::format("Malformed message: {} not a valid {} encoding", source, wire.GetTypeName()));
}

/// Reads a frame's kind as protobuf reads the generic `protobuf::Message`:
/// the last varint field 1 (0 when there is none), the frame refused by the
/// same rules. Every other field is stepped over instead of being kept as an
/// unknown field, so a large field costs no memory here.
class KindReader {
public:
  explicit KindReader(std::string_view bytes) : next_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  /// Empty when the bytes are not a valid encoding.
  std::optional<std::int32_t> read() {
    std::int32_t kind = 0;
    while (next_ != end_) {
      std::uint32_t tag = 0;
      if (!readTag(tag))
        return std::nullopt;
      if (tag == kKindTag) {
        std::uint64_t value = 0;
        if (!readVarint(value))
          return std::nullopt;
        kind = static_cast<std::int32_t>(value); // narrowed as protobuf narrows an enum
      } else if (!skipField(tag, kMaxGroupDepth)) {
        return std::nullopt;
      }
    }
    return kind;
  }

private:
  /// Field 1 with wire type 0 (varint).
  static constexpr std::uint32_t kKindTag = protobuf::Message::kMessageTypeFieldNumber << 3;
  /// Protobuf's default recursion limit, which bounds nested groups.
  static constexpr int kMaxGroupDepth = 100;

  /// A varint of at most `maxBytes` bytes, its value cut to 64 bits.
  bool readVarint(std::uint64_t& value, int maxBytes = 10) {
    value = 0;
    for (int i = 0; i < maxBytes && next_ != end_; ++i) {
      auto byte = static_cast<std::uint8_t>(*next_++);
      value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
      if (byte < 0x80)
        return true;
    }
    return false;
  }

  /// A tag is at most five bytes, its value cut to 32 bits.
  bool readTag(std::uint32_t& tag) {
    std::uint64_t value = 0;
    if (!readVarint(value, 5))
      return false;
    tag = static_cast<std::uint32_t>(value);
    return true;
  }

  bool skip(std::uint64_t bytes) {
    if (bytes > static_cast<std::uint64_t>(end_ - next_))
      return false;
    next_ += bytes;
    return true;
  }

  /// Steps over the field that `tag` starts; field number 0, an end of a
  /// group that was not opened and wire types 6 and 7 are refused.
  bool skipField(std::uint32_t tag, int depth) {
    if ((tag >> 3) == 0)
      return false;
    std::uint64_t value = 0;
    switch (tag & 7) {
    case 0: return readVarint(value);
    case 1: return skip(8);
    case 2: return readVarint(value, 5) && skip(value);
    case 3: return skipGroup(tag, depth);
    case 5: return skip(4);
    default: return false;
    }
  }

  /// A group ends at the end tag of its own field number; `depth` more groups
  /// may be open.
  bool skipGroup(std::uint32_t startTag, int depth) {
    if (depth == 0)
      return false;
    while (next_ != end_) {
      std::uint32_t tag = 0;
      if (!readTag(tag))
        return false;
      if (tag == 0 || (tag & 7) == 4)
        return tag == startTag + 1;
      if (!skipField(tag, depth - 1))
        return false;
    }
    return false;
  }

  const char* next_;
  const char* end_;
};

template <class Object>
std::unique_ptr<Message> decode(std::string_view bytes) {
  auto wire = std::make_unique<typename Object::WireType>();
  if (!wire->ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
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

std::unique_ptr<Message> MessageSerializer::fromBytes(std::string_view bytes) const {
  // Protobuf reads at most 2 GB; larger bytes are no valid encoding either.
  std::optional<std::int32_t> read = bytes.size() <= INT_MAX ? KindReader(bytes).read() : std::nullopt;
  if (!read)
    throwMalformed(protobuf::Message::default_instance(), "the bytes are");
  // Compared unsigned, so that a negative kind is out of range as well.
  auto kind = static_cast<std::uint32_t>(*read);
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
                                         *read, bytes.size()));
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
