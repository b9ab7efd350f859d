#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin {

// SHA1 is a running SHA-1 digest (FIPS 180-4), fed with any number of add
// calls. Reading the digest does not disturb the running state, so a message
// can be continued after a getHash.
class SHA1 {
 public:
  static constexpr std::size_t HashBytes = 20;

  SHA1() { reset(); }

  // Starts a new, empty message.
  void reset();
  // Appends bytes to the message.
  void add(const void* data, std::size_t numBytes);
  // The 20-byte digest of everything added since the last reset.
  void getHash(unsigned char buffer[HashBytes]) const;
  // The same digest as 40 lower-case hexadecimal digits.
  std::string getHash() const;

  // Digest of exactly these bytes, as hexadecimal text (resets first).
  std::string operator()(const void* data, std::size_t numBytes);
  std::string operator()(const std::string& text);

 private:
  static constexpr std::size_t BlockBytes = 64;

  void processBlock(const unsigned char* block);

  std::uint64_t numBytes_ = 0;
  std::size_t bufferSize_ = 0;
  unsigned char buffer_[BlockBytes] = {};
  std::uint32_t state_[5] = {};
};

}  // namespace tavrin
