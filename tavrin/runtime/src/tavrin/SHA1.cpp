/*
 * Computes a SHA-1 digest over bytes that may arrive in pieces of any size. Full blocks are folded
 * into the state at once, and the remainder waits in the buffer, which is never full between
 * calls. Reading the digest leaves the running state alone, whereas the call operators reset first
 * and so drop earlier input.
 */
#include <tavrin/SHA1.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavrin {

namespace {

// Assembling the word byte by byte works on any host byte order and alignment: 61 62 63 80 (hex)
// gives 0x61626380.
std::uint32_t loadBigEndian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

void SHA1::reset() {
  numBytes_ = 0;
  bufferSize_ = 0;
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
  state_[4] = 0xC3D2E1F0;
}

// One round of the compression function over a 64-byte block (FIPS 180-4,
// 6.1.2), with the message schedule kept as a 16-word ring.
void SHA1::processBlock(const unsigned char* block) {
  std::uint32_t w[16];
  for (int t = 0; t < 16; ++t) w[t] = loadBigEndian(block + 4 * t);

  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int t = 0; t < 80; ++t) {
    if (t >= 16) {
      // Modulo 16 these slots are the words 3, 8, 14 and 16 steps back. At t = 16 they are 13, 8,
      // 2 and 0, and the result replaces slot 0, which no later step needs.
      std::uint32_t x = w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15];
      w[t & 15] = std::rotl(x, 1);
    }
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    std::uint32_t temp = std::rotl(a, 5) + f + e + k + w[t & 15];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = temp;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void SHA1::add(const void* data, std::size_t numBytes) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  numBytes_ += numBytes;
  if (bufferSize_ > 0) {
    // With 60 bytes waiting and 10 arriving, 4 complete the block and the other 6 end up at the
    // start of the buffer.
    std::size_t take = std::min(numBytes, BlockBytes - bufferSize_);
    std::memcpy(buffer_ + bufferSize_, bytes, take);
    bufferSize_ += take;
    bytes += take;
    numBytes -= take;
    if (bufferSize_ < BlockBytes) return;
    processBlock(buffer_);
    bufferSize_ = 0;
  }
  for (; numBytes >= BlockBytes; bytes += BlockBytes, numBytes -= BlockBytes) processBlock(bytes);
  if (numBytes > 0) {
    std::memcpy(buffer_, bytes, numBytes);
    bufferSize_ = numBytes;
  }
}

// Pads a copy of the running state, so that add can continue afterwards.
void SHA1::getHash(unsigned char buffer[HashBytes]) const {
  SHA1 tail = *this;
  // Taken from this object's count, because the padding added below also raises the count of the
  // copy.
  const std::uint64_t bitLength = numBytes_ * 8;
  const unsigned char one = 0x80;
  tail.add(&one, 1);
  const unsigned char zeros[BlockBytes] = {};
  // Zeros fill up to 8 bytes short of a block end, leaving room for the length. A 3-byte message
  // has 4 bytes after the marker and gets 52 zeros; a 60-byte one has 61, too many for this block,
  // and gets 59 that run into the next.
  std::size_t padding = (tail.bufferSize_ <= 56) ? 56 - tail.bufferSize_ : 120 - tail.bufferSize_;
  tail.add(zeros, padding);
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bitLength >> (56 - 8 * i));
  // These 8 bytes complete the last block, so the state is final afterwards.
  tail.add(length, 8);
  for (int i = 0; i < 5; ++i) {
    buffer[4 * i] = static_cast<unsigned char>(tail.state_[i] >> 24);
    buffer[4 * i + 1] = static_cast<unsigned char>(tail.state_[i] >> 16);
    buffer[4 * i + 2] = static_cast<unsigned char>(tail.state_[i] >> 8);
    buffer[4 * i + 3] = static_cast<unsigned char>(tail.state_[i]);
  }
}

std::string SHA1::getHash() const {
  static constexpr char digits[] = "0123456789abcdef";
  unsigned char hash[HashBytes];
  getHash(hash);
  std::string text(2 * HashBytes, '0');
  for (std::size_t i = 0; i < HashBytes; ++i) {
    text[2 * i] = digits[hash[i] >> 4];
    text[2 * i + 1] = digits[hash[i] & 15];
  }
  return text;
}

std::string SHA1::operator()(const void* data, std::size_t numBytes) {
  reset();
  add(data, numBytes);
  return getHash();
}

std::string SHA1::operator()(const std::string& text) { return (*this)(text.data(), text.size()); }

}  // namespace tavrin
