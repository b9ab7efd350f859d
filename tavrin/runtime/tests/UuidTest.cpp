/*
 * Checks the SHA-1 hasher, the UUID code and the runtime context's UUID settings against fixed
 * expected values. The SHA-1 tests come first because a version 5 UUID is cut from such a digest:
 * an error there would also show in the version 5 texts. The version 4 tests have no fixed answer
 * to compare with, so they look at the form of the text and at uniqueness across calls, threads
 * and a fork. The last tests cover how a mode number picks the kind of UUID, and what a new
 * context starts with.
 */
#include <tavrin/RuntimeContext.h>
#include <tavrin/SHA1.h>
#include <tavrin/UuidGenerator.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// The lengths exercise the padding, which needs 9 bytes after the message: 56 bytes leave only 8
// in the 64-byte block and spill into a second, while 112 (64 + 48) still fit in two. A million
// bytes are exactly 15625 blocks, so the padding gets a block to itself.
TEST(Sha1Test, MatchesTheStandardVectors) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // One hasher serves all the cases, so a call that left state behind would spoil the next digest.
  SHA1 sha;
  for (const auto& c : cases) EXPECT_EQ(sha(c.message), c.digest) << c.message.substr(0, 20);
}

// Every way of cutting a message of 768 bytes (several blocks, padding that
// spills into an extra block) gives the digest of the whole.
TEST(Sha1Test, MessageSplitAcrossAddCalls) {
  std::string message;
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 256; ++b) message += static_cast<char>(b);
  const char* whole = "ac2a264c8ec1f4232a40854e8239bc3a697ab1d2";
  // The cuts sit around the block edges: 55 is the longest tail that shares a block with its
  // padding, 63 to 65 straddle a full block, and 0 and 768 make one of the two adds empty.
  for (std::size_t cut : {0ul, 1ul, 55ul, 56ul, 63ul, 64ul, 65ul, 119ul, 700ul, 768ul}) {
    SHA1 sha;
    sha.add(message.data(), cut);
    sha.add(message.data() + cut, message.size() - cut);
    EXPECT_EQ(sha.getHash(), whole) << "cut at " << cut;
  }
  SHA1 bytewise;
  for (char c : message) bytewise.add(&c, 1);
  EXPECT_EQ(bytewise.getHash(), whole);
}

// Reading must not finish the running message: had the padding gone into the live state, the
// second read would differ and adding "c" would not give the digest of "abc".
TEST(Sha1Test, ReadingTheDigestLeavesTheMessageRunning) {
  SHA1 sha;
  sha.add("ab", 2);
  const std::string partial = sha.getHash();
  EXPECT_EQ(sha.getHash(), partial);
  sha.add("c", 1);
  EXPECT_EQ(sha.getHash(), "a9993e364706816aba3e25717850c26c9cd0d89d");

  unsigned char raw[SHA1::HashBytes];
  sha.getHash(raw);
  // The raw bytes must agree with the hex text, which begins with a9 and ends with 9d.
  EXPECT_EQ(raw[0], 0xa9);
  EXPECT_EQ(raw[19], 0x9d);

  sha.reset();
  EXPECT_EQ(sha.getHash(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Only the shape counts: 36 characters, dashes in their places and hex digits of either case. The
// nil UUID passes although its version digit is 0.
TEST(UuidTest, IsUuidStr) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", true},
      {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"6ba7b8109dad11d180b400c04fd430c8", false},     // no dashes
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c", false},  // 35 characters
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8a", false},
      {"6ba7b8109-dad-11d1-80b4-00c04fd430c8", false},  // dash at 9
      {"6ba7b810-9dad-11d1-80b4-00c04fd430g8", false},
      {"gba7b810-9dad-11d1-80b4-00c04fd430c8", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(UuidGenerator::isUuidStr(c.text), c.valid) << c.text;
}

// Text that is no UUID parses to sixteen zero bytes, just as the nil UUID does, so the result
// alone does not tell the two apart. The bytes stand in the order of the text, and writing them
// back gives capitals.
TEST(UuidTest, ParseUuid) {
  const UuidGenerator::Bytes zero{};
  EXPECT_EQ(UuidGenerator::parseUuid("not a uuid"), zero);
  EXPECT_EQ(UuidGenerator::parseUuid(UuidGenerator::generateNilUuid()), zero);

  const UuidGenerator::Bytes dns{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  EXPECT_EQ(UuidGenerator::parseUuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), dns);
  EXPECT_EQ(UuidGenerator::parseUuid("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), dns);
  EXPECT_EQ(UuidGenerator::toUuidStr(dns), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
}

// Expected texts computed independently with Python's uuid.uuid5.
TEST(UuidTest, Version5MatchesRfc4122) {
  struct Case {
    const char* space;
    std::string name;
    const char* uuid;
  } cases[] = {
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "python.org", "886313E1-3B8A-5372-9B90-0C9AEE199E5D"},
      {"6ba7b811-9dad-11d1-80b4-00c04fd430c8", "http://example.com/", "0A300EE9-F9E4-5697-A51A-EFC7FAFABA67"},
      {"6BA7B811-9DAD-11D1-80B4-00C04FD430C8", "", "1B4DB7EB-4057-5DDF-91E0-36DEC72071F5"},
      {"12345678-9abc-def0-1234-56789abcdef0", "Physics3D.System.body_1", "CFBF85B0-4B1A-52FF-BF01-2F3A52F7930B"},
      {"12345678-9abc-def0-1234-56789abcdef0", "Physics3D.System.body_2", "2E007D86-4FE2-588C-912D-2C50EE24A171"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "caf\xc3\xa9", "5E2E2331-A683-5E18-B56D-666E31574B41"},
      {"00000000-0000-0000-0000-000000000000", "Box", "FE62B23F-CD4D-50C5-B650-483D31A46B06"},
      // A namespace that is no UUID text hashes as the nil namespace.
      {"not-a-namespace", "Box", "FE62B23F-CD4D-50C5-B650-483D31A46B06"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UuidGenerator::generateUuidv5(c.space, c.name), c.uuid) << c.space << " " << c.name;
    // The same inputs must give the same text again, with nothing carried over from earlier calls.
    EXPECT_EQ(UuidGenerator::generateUuidv5(c.space, c.name), UuidGenerator::generateUuidv5(c.space, c.name));
  }
}

TEST(UuidTest, Version4HasVersionAndVariantBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = UuidGenerator::generateUuidv4();
    ASSERT_TRUE(UuidGenerator::isUuidStr(uuid)) << uuid;
    // Index 14 opens the third group (8 + 1 + 4 + 1) and holds the version; index 19 opens the
    // fourth, where the variant bits 10 leave only 8, 9, A or B.
    EXPECT_EQ(uuid[14], '4') << uuid;
    EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
    for (char c : uuid) EXPECT_FALSE(c >= 'a' && c <= 'z') << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// Random bytes are buffered per thread: threads drawing at once, each past
// several refills of its buffer, must still never meet the same UUID.
TEST(UuidTest, Version4IsUniqueAcrossThreadsAndRefills) {
  constexpr int threads = 4;
  constexpr int each = 1000;
  // Sized before the threads start, so the outer vector never moves and each worker appends to its
  // own list without a lock.
  std::vector<std::vector<std::string>> made(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&made, t] {
      for (int i = 0; i < each; ++i) made[t].push_back(UuidGenerator::generateUuidv4());
    });
  for (auto& worker : workers) worker.join();
  std::set<std::string> seen;
  for (const auto& list : made)
    for (const auto& uuid : list) {
      EXPECT_EQ(uuid[14], '4') << uuid;
      seen.insert(uuid);
    }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * each));
}

// A forked child must not hand out the bytes its parent still holds buffered.
TEST(UuidTest, ForkedChildDoesNotRepeatTheParent) {
  UuidGenerator::generateUuidv4();  // fills this thread's buffer
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string uuid = UuidGenerator::generateUuidv4();
    const bool written = write(fds[1], uuid.data(), uuid.size()) == static_cast<ssize_t>(uuid.size());
    // Leaves at once, so that the child neither runs the remaining tests nor flushes output
    // buffers copied from the parent.
    _exit(written ? 0 : 1);
  }
  // With the parent's write end closed, a child that dies early ends the read loop with end of
  // file instead of leaving it waiting.
  close(fds[1]);
  const std::string parent = UuidGenerator::generateUuidv4();
  char buffer[36];
  std::size_t got = 0;
  while (got < sizeof buffer) {
    // A read may return fewer bytes than asked, so the loop gathers all 36 characters.
    const ssize_t n = read(fds[0], buffer + got, sizeof buffer - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  // The child is reaped before the assertion below, which could return early.
  waitpid(child, &status, 0);
  ASSERT_EQ(got, sizeof buffer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(std::string(buffer, got), parent);
}

// Mode 1 gives version 5 and mode 0 version 4; the other modes tried, 2 and -1, give the nil UUID.
TEST(UuidTest, GenerateUuidFollowsTheSettings) {
  const char* space = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  EXPECT_EQ(UuidGenerator::generateUuid({1, space}, "python.org"), "886313E1-3B8A-5372-9B90-0C9AEE199E5D");
  EXPECT_EQ(UuidGenerator::generateUuid({2, space}, "python.org"), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(UuidGenerator::generateUuid({-1, ""}, "x"), UuidGenerator::generateNilUuid());
  EXPECT_EQ(UuidGenerator::generateUuid({0, space}, "python.org")[14], '4');
}

TEST(RuntimeContextTest, StartsWithVersion4AndSwitchesToVersion5) {
  auto reporter = std::make_shared<ErrorReporter>();
  RuntimeContext context(reporter);
  EXPECT_EQ(context.getErrorReporter(), reporter);
  EXPECT_EQ(context.getUuidSettings().mode, 0);
  EXPECT_EQ(context.getUuidSettings().uuidNamespace, "");

  // The namespace is kept as given, even when it is no UUID text.
  context.useUuidv5("anything");
  EXPECT_EQ(context.getUuidSettings().mode, 1);
  EXPECT_EQ(context.getUuidSettings().uuidNamespace, "anything");
}

}  // namespace
}  // namespace tavrin
