#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrin {

// ReuseKey names what a process may keep between loads by what it was made
// from: a 256-bit BLAKE2b digest of the bytes (and whatever else fixes the
// result, fed through a Builder) together with the number of bytes fed. Two
// keys are equal only for the same input, short of a collision of a
// cryptographic hash. No clock or file stamp enters a key, and a path enters
// one only as the spelling a result depends on (a source's id, a bundle's
// place) or to name the file whose last kept load a new one replaces (see
// KeptLoad::fileKeyOf), never in place of the bytes.
class ReuseKey {
 public:
  static constexpr std::size_t kDigestBytes = 32;

  // Feeds the parts of a key one after the other. Each part is fed with its
  // length, so ("ab", "c") and ("a", "bc") give different keys.
  class Builder {
   public:
    Builder();
    Builder& add(std::string_view bytes);
    Builder& add(const ReuseKey& key);
    Builder& add(std::uint64_t number);
    ReuseKey finish();

   private:
    // Keys are fed in many small parts (a length, a path, a digest): they
    // are gathered here and hashed in runs, which gives the same digest as
    // hashing each part as it comes at a fraction of the calls.
    void feed(const unsigned char* bytes, std::size_t size);
    void flush();

    alignas(64) unsigned char state_[384];
    unsigned char pending_[512];
    std::size_t pendingSize_ = 0;
    std::uint64_t length_ = 0;
  };

  ReuseKey() = default;
  // The key of a file's or text's bytes alone.
  static ReuseKey ofBytes(std::string_view bytes);

  const std::array<unsigned char, kDigestBytes>& digest() const { return digest_; }
  // The number of bytes fed (for a key of bytes alone, their length).
  std::uint64_t length() const { return length_; }
  bool operator==(const ReuseKey&) const = default;

  struct Hash {
    std::size_t operator()(const ReuseKey& key) const noexcept;
  };

 private:
  std::array<unsigned char, kDigestBytes> digest_{};
  std::uint64_t length_ = 0;
};

}  // namespace tavrin
