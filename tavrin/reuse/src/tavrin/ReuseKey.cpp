/*
 * Computes content keys with libsodium's BLAKE2b, in one call or through a Builder fed in parts.
 * The add methods pass bytes to feed(), which gathers them in pending_ until flush() hashes them
 * into state_. finish() hashes what is left and closes the state, so a Builder yields one key and
 * must not be used afterwards.
 */
#include <tavrin/ReuseKey.h>

#include <cstring>
#include <stdexcept>

#include <sodium.h>

namespace tavrin {

namespace {

crypto_generichash_state& stateOf(unsigned char* bytes) { return *reinterpret_cast<crypto_generichash_state*>(bytes); }

void initialiseOnce() {
  // Picks the fastest implementation for this processor; safe to call from
  // several threads and more than once.
  static const int ready = sodium_init();
  if (ready < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

static_assert(sizeof(crypto_generichash_state) <= 384, "ReuseKey::Builder holds a BLAKE2b state");

ReuseKey::Builder::Builder() {
  initialiseOnce();
  crypto_generichash_init(&stateOf(state_), nullptr, 0, kDigestBytes);
}

void ReuseKey::Builder::flush() {
  if (pendingSize_ == 0) return;
  crypto_generichash_update(&stateOf(state_), pending_, pendingSize_);
  pendingSize_ = 0;
}

// Pending bytes are flushed before a part that does not fit, which keeps the order. With 500 of
// 512 bytes pending, a 20-byte part is stored after the flush, while a 600-byte part is hashed
// directly.
void ReuseKey::Builder::feed(const unsigned char* bytes, std::size_t size) {
  if (pendingSize_ + size > sizeof pending_) {
    flush();
    if (size > sizeof pending_) {
      crypto_generichash_update(&stateOf(state_), bytes, size);
      return;
    }
  }
  std::memcpy(pending_ + pendingSize_, bytes, size);
  pendingSize_ += size;
}

ReuseKey::Builder& ReuseKey::Builder::add(std::string_view bytes) {
  add(static_cast<std::uint64_t>(bytes.size()));
  feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Only content is counted; length prefixes, numbers and nested keys are hashed without adding to
  // length_.
  length_ += bytes.size();
  return *this;
}

ReuseKey::Builder& ReuseKey::Builder::add(const ReuseKey& key) {
  feed(key.digest_.data(), key.digest_.size());
  return add(key.length_);
}

ReuseKey::Builder& ReuseKey::Builder::add(std::uint64_t number) {
  unsigned char bytes[8];
  // Least significant byte first, so the digest does not depend on the processor's byte order.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(number >> (8 * i));
  feed(bytes, sizeof bytes);
  return *this;
}

ReuseKey ReuseKey::Builder::finish() {
  flush();
  ReuseKey key;
  crypto_generichash_final(&stateOf(state_), key.digest_.data(), key.digest_.size());
  key.length_ = length_;
  return key;
}

ReuseKey ReuseKey::ofBytes(std::string_view bytes) {
  initialiseOnce();
  ReuseKey key;
  crypto_generichash(key.digest_.data(), key.digest_.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size(), nullptr, 0);
  key.length_ = bytes.size();
  return key;
}

std::size_t ReuseKey::Hash::operator()(const ReuseKey& key) const noexcept {
  std::size_t hash = 0;
  // Digest bytes are already evenly spread, so the leading ones serve as the hash.
  std::memcpy(&hash, key.digest_.data(), sizeof hash);
  return hash;
}

}  // namespace tavrin
