#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

// Which UUIDs objects receive when they are initialised.
struct UuidSettings {
  // 0: random (version 4); 1: name-based (version 5) under uuidNamespace;
  // any other value: the nil UUID.
  std::int32_t mode = 0;
  // Namespace UUID text for version 5. Not validated: a text that is no UUID
  // acts as the nil namespace.
  std::string uuidNamespace;
};

// UuidGenerator makes, tests and parses UUID texts: 36 characters, the 16
// bytes as hexadecimal digit pairs in groups of 8-4-4-4-12. Texts made here
// are upper case; texts read here may use either case. Nothing here throws
// on bad input.
class UuidGenerator {
 public:
  using Bytes = std::array<unsigned char, 16>;

  static std::string generateNilUuid();
  static bool isUuidStr(const std::string& text);
  // The 16 bytes of a UUID text; 16 zero bytes for a text that is no UUID.
  static Bytes parseUuid(const std::string& text);
  // A random version-4 UUID from the kernel's random source (drawn in
  // blocks and buffered per thread).
  static std::string generateUuidv4();
  // The name-based (SHA-1) version-5 UUID of the name in the namespace.
  static std::string generateUuidv5(const std::string& uuidNamespace, std::string_view name);
  // The UUID the settings call for; the name is used by version 5 only.
  static std::string generateUuid(const UuidSettings& settings, std::string_view name);

  // The same UUIDs as their 16 bytes (all zero for the nil UUID).
  static Bytes makeUuidv4();
  static Bytes makeUuidv5(const std::string& uuidNamespace, std::string_view name);
  static Bytes makeUuid(const UuidSettings& settings, std::string_view name);

  // Upper-case UUID text of 16 bytes.
  static std::string toUuidStr(const Bytes& bytes);
};

}  // namespace tavrin
