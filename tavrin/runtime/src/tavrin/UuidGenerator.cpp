#include <tavrin/UuidGenerator.h>

#include <pthread.h>
#include <sys/random.h>

#include <sodium.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <tavrin/SHA1.h>

namespace tavrin {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Fills the buffer from getrandom, then /dev/urandom; false when neither
// delivered every byte.
bool readKernelRandom(unsigned char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = getrandom(buffer + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (got == size) return true;

  std::FILE* file = std::fopen("/dev/urandom", "rb");
  if (file == nullptr) return false;
  std::size_t read = std::fread(buffer, 1, size, file);
  std::fclose(file);
  return read == size;
}

// Random UUIDs come from a ChaCha20 key stream of the calling thread, keyed
// with 256 bits from the kernel, so that a load making thousands of UUIDs
// makes no system call once the thread is seeded. Each refill of the buffer
// draws the next key from the stream itself and overwrites the old one, so
// bytes already handed out cannot be recomputed from the state left behind.
// A forked child must not replay its parent's stream: the fork handler bumps
// a generation, and a thread whose stream is of an older generation seeds a
// new one from the kernel.
std::atomic<unsigned> forkGeneration{0};

void onForkChild() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

// Once per process; later calls cost one check of an initialised static.
void registerForkHandler() {
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, &onForkChild);
    // Picks the fastest ChaCha20 of this processor; the portable one serves
    // when it fails.
    return sodium_init() >= 0;
  }();
  (void)registered;
}

struct RandomStream {
  static constexpr std::size_t Size = 4096;
  unsigned char key[crypto_stream_chacha20_ietf_KEYBYTES];
  unsigned char bytes[Size + sizeof key];
  std::size_t used = Size;
  bool seeded = false;
  unsigned generation = 0;

  // Seeds from the kernel; false when it gave nothing.
  bool seed();

  void refill() {
    static constexpr unsigned char nonce[crypto_stream_chacha20_ietf_NONCEBYTES] = {};
    // Every key is used for one refill only, so the nonce may stay fixed.
    crypto_stream_chacha20_ietf(bytes, sizeof bytes, nonce, key);
    std::memcpy(key, bytes + Size, sizeof key);
    sodium_memzero(bytes + Size, sizeof key);
    used = 0;
  }
};

// The thread's stream: plain data, so that reaching it costs one lookup of
// the thread's storage; wiped when the thread ends by a guard made with the
// first seed.
thread_local constinit RandomStream stream{};

struct StreamWipe {
  ~StreamWipe() { sodium_memzero(&stream, sizeof stream); }
};

bool RandomStream::seed() {
  thread_local StreamWipe wipe;
  seeded = readKernelRandom(key, sizeof key);
  used = Size;
  return seeded;
}

// Copies size bytes of the thread's stream out; false when the kernel gave
// no seed.
bool takeStreamRandom(unsigned char* out, std::size_t size) {
  registerForkHandler();
  const unsigned generation = forkGeneration.load(std::memory_order_relaxed);
  if (!stream.seeded || stream.generation != generation) {
    stream.generation = generation;
    if (!stream.seed()) return false;
  }
  if (RandomStream::Size - stream.used < size) stream.refill();
  std::memcpy(out, stream.bytes + stream.used, size);
  // Bytes handed out are not kept behind (the buffer lives on, so the
  // clearing is not optimised away).
  std::memset(stream.bytes + stream.used, 0, size);
  stream.used += size;
  return true;
}

void setVersionAndVariant(UuidGenerator::Bytes& bytes, unsigned char version) {
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | (version << 4));
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
}

}  // namespace

std::string UuidGenerator::generateNilUuid() { return "00000000-0000-0000-0000-000000000000"; }

bool UuidGenerator::isUuidStr(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isDashPosition(i) ? text[i] != '-' : hexValue(text[i]) < 0) return false;
  }
  return true;
}

UuidGenerator::Bytes UuidGenerator::parseUuid(const std::string& text) {
  Bytes bytes{};
  if (!isUuidStr(text)) return bytes;
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (isDashPosition(i)) ++i;
    bytes[out++] = static_cast<unsigned char>(hexValue(text[i]) * 16 + hexValue(text[i + 1]));
  }
  return bytes;
}

std::string UuidGenerator::toUuidStr(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // Written in place: a load makes one of these per object.
  std::string text(36, '-');
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
    text[at++] = digits[bytes[i] >> 4];
    text[at++] = digits[bytes[i] & 15];
  }
  return text;
}

UuidGenerator::Bytes UuidGenerator::makeUuidv4() {
  Bytes bytes{};
  if (!takeStreamRandom(bytes.data(), bytes.size())) {
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : bytes) b = static_cast<unsigned char>(byte(generator));
  }
  setVersionAndVariant(bytes, 4);
  return bytes;
}

UuidGenerator::Bytes UuidGenerator::makeUuidv5(const std::string& uuidNamespace, std::string_view name) {
  const Bytes space = parseUuid(uuidNamespace);
  SHA1 sha;
  sha.add(space.data(), space.size());
  sha.add(name.data(), name.size());
  unsigned char hash[SHA1::HashBytes];
  sha.getHash(hash);
  Bytes bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = hash[i];
  setVersionAndVariant(bytes, 5);
  return bytes;
}

UuidGenerator::Bytes UuidGenerator::makeUuid(const UuidSettings& settings, std::string_view name) {
  switch (settings.mode) {
    case 0: return makeUuidv4();
    case 1: return makeUuidv5(settings.uuidNamespace, name);
    default: return Bytes{};
  }
}

std::string UuidGenerator::generateUuidv4() { return toUuidStr(makeUuidv4()); }

std::string UuidGenerator::generateUuidv5(const std::string& uuidNamespace, std::string_view name) {
  return toUuidStr(makeUuidv5(uuidNamespace, name));
}

std::string UuidGenerator::generateUuid(const UuidSettings& settings, std::string_view name) {
  return toUuidStr(makeUuid(settings, name));
}

}  // namespace tavrin
