// Identifiers of exported objects: the unique-id table and the naming rules.

#include <gtest/gtest.h>
#include <zelktavrin/EnsureUniqueId.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

#include <stdexcept>

namespace zelktavrin {
namespace {

// The parse result is dereferenced unchecked, so `text` must be a well-formed UUID.
zelk::Uuid uuidOf(const char* text) { return *zelk::Uuid::parse(text); }

const zelk::Uuid kU = uuidOf("00000000-0000-4000-8000-000000000001");
const zelk::Uuid kV = uuidOf("00000000-0000-4000-8000-000000000002");

TEST(EnsureUniqueId, TakesTheDottedNameThenFallsBackToTheUuid) {
  EnsureUniqueId ids;
  std::unordered_set<std::string> used;
  EXPECT_EQ(ids.ensureUniqueId("base.link", kU, used), "base_link");
  EXPECT_EQ(used, (std::unordered_set<std::string>{"base_link"}));
  // "base_link" is already in `used`, so the second object gets the UUID suffix. That longer name
  // is recorded for lookup but not added to `used`.
  EXPECT_EQ(ids.ensureUniqueId("base.link", kV, used), "base_link_" + kV.str());
  EXPECT_EQ(used, (std::unordered_set<std::string>{"base_link"}));
  EXPECT_EQ(ids.lookupId(kU), "base_link");
  EXPECT_EQ(ids.lookupId(kV), "base_link_" + kV.str());
}

TEST(EnsureUniqueId, RefusesANamedObjectWhoseUuidIsRecorded) {
  EnsureUniqueId ids;
  std::unordered_set<std::string> used;
  ids.ensureUniqueId("base.link", kU, used);
  try {
    // The spelling differs from the first call, but the refusal goes by UUID, which is already
    // recorded.
    ids.ensureUniqueId("base_link", kU, used);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "UUID " + kU.str() + " used twice");
  }
  EXPECT_EQ(ids.lookupId(kU), "base_link");
  ids.clear();
  // `clear()` forgets the UUIDs, so kU is accepted again, but `used` belongs to the caller and
  // still holds "base_link", which forces the suffix.
  EXPECT_EQ(ids.ensureUniqueId("base_link", kU, used), "base_link_" + kU.str());
}

TEST(EnsureUniqueId, UnnamedObjectsAreNamedByUuidAndNeverRefused) {
  EnsureUniqueId ids;
  std::unordered_set<std::string> used;
  EXPECT_EQ(ids.ensureUniqueId("", kU, used), kU.str());
  EXPECT_EQ(ids.ensureUniqueId("", kU, used), kU.str());
  EXPECT_TRUE(used.empty());
  // The unnamed calls did record the UUID, so a later named use of it is refused.
  EXPECT_THROW(ids.ensureUniqueId("a", kU, used), std::runtime_error);

  EnsureUniqueId named;
  named.ensureUniqueId("a", kV, used);
  // In the opposite order the unnamed call returns the UUID, while the recorded name stays "a".
  EXPECT_EQ(named.ensureUniqueId("", kV, used), kV.str());
  EXPECT_EQ(named.lookupId(kV), "a");
}

TEST(EnsureUniqueId, LookupOfAnUnknownUuidThrows) {
  EnsureUniqueId ids;
  try {
    ids.lookupId(kU);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "UUID " + kU.str() + " not found in names map");
  }
}

TEST(ExportNames, DotRuleAndUuidFallback) {
  EXPECT_EQ(ZelkToTavrinMapper::nameOrUuid("a.b", kU), "a_b");
  // A name of dots alone is not empty, so it is converted and does not fall back to the UUID.
  EXPECT_EQ(ZelkToTavrinMapper::nameOrUuid("...", kU), "___");
  EXPECT_EQ(ZelkToTavrinMapper::nameOrUuid("", kU), kU.str());
  EXPECT_EQ(ZelkToTavrinMapper::nameWithIndexOrUuid("wheel.front", 12, kU), "wheel_front_12");
  // The fallback drops the index too: the result is the bare UUID.
  EXPECT_EQ(ZelkToTavrinMapper::nameWithIndexOrUuid("", 12, kU), kU.str());
  // Characters no written identifier can hold, even between back quotes.
  EXPECT_EQ(ZelkToTavrinMapper::nameOrUuid("a`b\nc\rd e", kU), "a_b_c_d e");
}

}  // namespace
}  // namespace zelktavrin
