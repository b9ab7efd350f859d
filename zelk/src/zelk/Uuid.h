#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

/// A 128-bit identifier. Its text form is the canonical lower-case
/// 8-4-4-4-12 hexadecimal, stable across runs: it keys the shape cache and is
/// written into exported models.
class Uuid {
public:
  Uuid() = default;  ///< the nil UUID
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : mBytes(bytes) {}

  /// Parses the canonical text form (either case); empty when malformed.
  static std::optional<Uuid> parse(std::string_view text);

  std::string str() const;
  bool isNil() const;
  const std::array<std::uint8_t, 16>& bytes() const { return mBytes; }

  bool operator==(const Uuid&) const = default;
  auto operator<=>(const Uuid&) const = default;

private:
  std::array<std::uint8_t, 16> mBytes{};
};

/// Makes random (version 4) UUIDs.
class UuidGenerator {
public:
  Uuid generate();
};

}  // namespace zelk

template <>
struct std::hash<zelk::Uuid> {
  std::size_t operator()(const zelk::Uuid& u) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (auto b : u.bytes()) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};
