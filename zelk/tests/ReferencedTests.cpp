/*
 * Checks object lifetime under ref_ptr and observer_ptr, and the small utilities beside them: the
 * ordered set, UUID text, library initialization and the notification log. The pointer cases use
 * an object that bumps a counter as it is destroyed, so they can tell the exact statement at which
 * it dies. The initialization and notification cases work on state shared by the whole process, so
 * they depend on what ran before or clear it first.
 */
#include <zelk/Notify.h>
#include <zelk/Object.h>
#include <zelk/Uuid.h>
#include <zelk/Vector.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

/// Counts its own destructions, so tests see exactly when an object dies.
class Probe : public zelk::Object {
public:
  explicit Probe(int* deaths) : mDeaths(deaths) {}

protected:
  // Being protected, the destructor keeps tests from deleting a probe directly or putting one on
  // the stack; it dies through its reference count.
  ~Probe() override { ++*mDeaths; }

private:
  // Not owned. The counter must outlive the probe, so tests declare it before the pointers.
  int* mDeaths;
};

TEST(RefPtr, LastReferenceDeletes) {
  int deaths = 0;
  {
    zelk::ref_ptr<Probe> a = new Probe(&deaths);
    EXPECT_EQ(a->getReferenceCount(), 1);
    zelk::ref_ptr<Probe> b = a;
    EXPECT_EQ(a->getReferenceCount(), 2);
    a = nullptr;
    EXPECT_EQ(deaths, 0);
    // A move hands the reference over without raising the count, so it stays at 1 and b is left
    // empty.
    zelk::ref_ptr<Probe> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(c->getReferenceCount(), 1);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(RefPtr, SelfAssignmentAndReleaseKeepObject) {
  int deaths = 0;
  zelk::ref_ptr<Probe> a = new Probe(&deaths);
  const zelk::ref_ptr<Probe>& same = a;
  // Assigns through an alias. Dropping the old reference before taking the new one would delete
  // the object here, as the count is 1.
  a = same;
  EXPECT_EQ(a->getReferenceCount(), 1);
  // Brings the count down to 0 without deleting, so the caller now has to adopt the raw pointer
  // again or leak it.
  Probe* raw = a.release();
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(raw->getReferenceCount(), 0);
  zelk::ref_ptr<Probe> back(raw);  // adopt again, so it is deleted
  back = nullptr;
  EXPECT_EQ(deaths, 1);
}

TEST(ObserverPtr, BecomesNullWhenObjectDies) {
  int deaths = 0;
  zelk::ref_ptr<Probe> strong = new Probe(&deaths);
  zelk::observer_ptr<Probe> first(strong.get());
  zelk::observer_ptr<Probe> copy = first;
  zelk::observer_ptr<Probe> assigned;
  // Copied and assigned observers must watch the object themselves, since all three are expected
  // to turn null at its death.
  assigned = copy;
  EXPECT_EQ(first.get(), strong.get());
  EXPECT_FALSE(first.lock() == nullptr);
  strong = nullptr;
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_EQ(copy.get(), nullptr);
  EXPECT_EQ(assigned.get(), nullptr);
  EXPECT_FALSE(assigned);
}

TEST(ObserverPtr, DyingBeforeItsObjectLeavesObjectIntact) {
  int deaths = 0;
  zelk::ref_ptr<Probe> strong = new Probe(&deaths);
  {
    zelk::observer_ptr<Probe> watcher(strong.get());
    EXPECT_TRUE(watcher.valid());
  }
  zelk::observer_ptr<Probe> later(strong.get());  // the block is reused after the first watcher went
  EXPECT_TRUE(later.valid());
  // Stops watching before the object dies; the reset must not affect the object's lifetime.
  later.reset();
  strong = nullptr;
  EXPECT_EQ(deaths, 1);
}

TEST(SetVector, KeepsInsertionOrderAndUniqueness) {
  zelk::SetVector<int> set;
  EXPECT_TRUE(set.insert(3));
  EXPECT_TRUE(set.insert(1));
  EXPECT_FALSE(set.insert(3));
  EXPECT_TRUE(set.insert(2));
  EXPECT_TRUE(set.erase(1));
  EXPECT_FALSE(set.erase(7));
  EXPECT_EQ(set.items(), (std::vector<int>{3, 2}));
  EXPECT_TRUE(set.contains(2));
  EXPECT_FALSE(set.contains(1));
  // A value erased and inserted again goes to the end, not back to its old place: 3, 2, 1.
  EXPECT_TRUE(set.insert(1));
  EXPECT_EQ(set[2], 1);
}

TEST(Uuid, TextFormIsCanonicalAndParsesBack) {
  zelk::UuidGenerator generator;
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    zelk::Uuid u = generator.generate();
    std::string text = u.str();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[8], '-');
    EXPECT_EQ(text[14], '4') << text;  // version 4
    EXPECT_NE(text.find_first_of("89ab", 19), std::string::npos);
    EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos);
    auto parsed = zelk::Uuid::parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, u);
    EXPECT_EQ(parsed->str(), text);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(zelk::Uuid().str(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, ParseRejectsMalformedText) {
  // Besides the empty and free text, these have a misplaced dash, a non-hex digit, one digit too
  // many, and an x in place of a dash.
  for (const char* bad : {"", "not-a-uuid", "0000000-00000-0000-0000-000000000000", "00000000-0000-0000-0000-00000000000g",
                          "00000000-0000-0000-0000-0000000000000", "00000000x0000-0000-0000-000000000000"})
    EXPECT_FALSE(zelk::Uuid::parse(bad)) << bad;
  // Parsing accepts upper case and is not limited to version 4: the version digit here is 6.
  EXPECT_TRUE(zelk::Uuid::parse("ABCDEF01-2345-6789-abcd-ef0123456789"));
}

TEST(Init, IsInitializedBetweenInitAndShutdown) {
  // Fails if anything earlier in the process leaves the library initialized.
  EXPECT_FALSE(zelk::isInitialized());
  {
    zelk::AutoInit init;
    EXPECT_TRUE(zelk::isInitialized());
  }
  EXPECT_FALSE(zelk::isInitialized());
}

}  // namespace

// The notification stream keeps what was written, at its level, in order;
// only the latest lines are kept, and writers on several threads lose none.
TEST(Notify, KeepsTheLatestLinesInOrder) {
  zelk::clearNotifyLines();
  zelk::notify(4, "_wrap_f", "first");
  zelk::notify(2, "g", "second");
  auto lines = zelk::getNotifyLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 4);
  EXPECT_EQ(lines[0].function, "_wrap_f");
  EXPECT_EQ(lines[0].text, "first");
  EXPECT_EQ(lines[1].level, 2);
  EXPECT_EQ(lines[1].text, "second");

  zelk::clearNotifyLines();
  EXPECT_TRUE(zelk::getNotifyLines().empty());
  // Writes three lines more than are kept, so "0", "1" and "2" drop out and "3" becomes the
  // oldest.
  for (std::size_t i = 0; i < zelk::kNotifyLinesKept + 3; ++i) zelk::notify(1, "loop", std::to_string(i));
  lines = zelk::getNotifyLines();
  ASSERT_EQ(lines.size(), zelk::kNotifyLinesKept);
  EXPECT_EQ(lines.front().text, "3");
  EXPECT_EQ(lines.back().text, std::to_string(zelk::kNotifyLinesKept + 2));

  zelk::clearNotifyLines();
  std::vector<std::thread> writers;
  // Four threads write 50 lines each, 200 in total. Their interleaving is not fixed, so just the
  // count is checked, and the log must be able to keep at least 200. Each thread copies t, as the
  // loop variable changes while they run.
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 50; ++i) zelk::notify(t, "writer", std::to_string(i));
    });
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(zelk::getNotifyLines().size(), 200u);
  zelk::clearNotifyLines();
}
