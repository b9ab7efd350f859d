/*
 * Checks that a whole file is read into a string, and checks the helpers that split, join, replace
 * and trim text. The FilesTest cases run on a fixture that makes a scratch directory before the
 * body and deletes it afterwards. `write` puts exact bytes there and returns the path, which is
 * read back and compared. Failures are told apart by exception type and, for opening and reading,
 * by message text.
 */
#include <tavrin/Files.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace tavrin::Internal {
namespace {

namespace fs = std::filesystem;

// A scratch directory of its own per test, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavrin-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned. Binary mode keeps "\r\n" as written.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  fs::path dir_;
};

TEST_F(FilesTest, ReadsBytesWithoutByteOrderMark) {
  struct Case {
    std::string bytes, contents;
  };
  // An incomplete mark is content: EF BB comes back as two bytes. The case starting with NUL gives
  // its length, 4, because a string built from the bare literal would end at the NUL.
  const Case cases[] = {
      {"\xEF\xBB\xBFmodel A", "model A"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\nx", "\xEF\xBB\nx"},  // a newline stops the mark: all kept
      {"\xEF\xBB", "\xEF\xBB"},
      {"\xEF", "\xEF"},
      {"", ""},
      {"\nA\r\nB", "\nA\r\nB"},
      {"ab", "ab"},
      {std::string("\0\xEF\xBB\xBF", 4), std::string("\0\xEF\xBB\xBF", 4)},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // only one mark is skipped
  };
  int i = 0;
  for (const Case& c : cases) {
    fs::path p = write("f" + std::to_string(i++), c.bytes);
    // `i` has already advanced, so a failure in file f0 is reported as 1.
    EXPECT_EQ(fileGetContents(p), c.contents) << i;
    EXPECT_EQ(fileGetContents(p.string()), c.contents) << i;
    EXPECT_EQ(fileGetContents(p.u32string()), c.contents) << i;
  }
}

TEST_F(FilesTest, ReadsLargeFileWhole) {
  std::string big(3 << 20, 'x');
  // A NUL inside the text must not end it.
  big[12345] = '\0';
  EXPECT_EQ(fileGetContents(write("big", "\xEF\xBB\xBF" + big)), big);
}

// A source whose size is not known in advance (a pipe) is read to its end,
// over many blocks; one that cannot be read (a directory) is an error, never
// empty text.
TEST_F(FilesTest, ReadsAPipeWholeAndRefusesADirectory) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string sent;
  // The lines add up to 48890 bytes.
  for (int i = 0; i < 5000; ++i) sent += "line " + std::to_string(i) + "\n";
  // Opening a pipe blocks until its other end is opened too, so the writer needs a thread of its
  // own.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "\xEF\xBB\xBF" << sent; });
  const std::string read = fileGetContents(fifo);
  writer.join();
  EXPECT_EQ(read, sent);

  try {
    fileGetContents(dir_);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to read file \"" + dir_.string() + "\"", 0), 0u) << e.what();
  }
}

TEST_F(FilesTest, MissingFileNamesTheAbsolutePath) {
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  try {
    fileGetContents(std::string("missing.tavrin"));
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to open file \"" + (dir_ / "missing.tavrin").string() + "\"");
  }
  // The working directory belongs to the whole process, so it is put back before TearDown deletes
  // the scratch directory.
  fs::current_path(old);
  EXPECT_THROW(fileGetContents(fs::path("no/such/file")), std::runtime_error);
}

TEST(FilesU32Test, UnconvertiblePathThrows) {
  std::u32string bad = U"a";
  bad += static_cast<char32_t>(0x110000);  // beyond Unicode: no UTF-8 form
  EXPECT_THROW(fileGetContents(bad), fs::filesystem_error);
}

TEST(StringsTest, Split) {
  using V = std::vector<std::string>;
  // Empty pieces are kept, so the result has one piece more than there are separators: three for
  // ":a:", one for "".
  EXPECT_EQ(split("a:b::c", ":"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(split(":a:", ":"), (V{"", "a", ""}));
  EXPECT_EQ(split("", ":"), (V{""}));
  EXPECT_EQ(split("a==1==", "=="), (V{"a", "1", ""}));
  EXPECT_EQ(split("a:b", path_sep), (V{"a", "b"}));
  EXPECT_EQ(split("x/y", ""), (V{"x/y"}));  // an empty separator still ends
  EXPECT_EQ(split("p:q", ':'), (V{"p", "q"}));
  EXPECT_THROW(split(static_cast<const char*>(nullptr), ':'), std::logic_error);
}

TEST(StringsTest, Join) {
  const std::vector<std::string> xyz = {"x", "y", "z"};
  EXPECT_EQ(join(xyz, ", ", 0), "x, y, z");
  // The last argument is the index of the first element joined; at or past the size, the result is
  // empty.
  EXPECT_EQ(join(xyz, ", ", 1), "y, z");
  EXPECT_EQ(join(xyz, ", ", 3), "");
  EXPECT_EQ(join(xyz, ", ", 7), "");
  EXPECT_EQ(join({}, ".", 0), "");
}

TEST(StringsTest, Replace) {
  // Matches are taken from the left without overlap: the first two letters become "b" and the last
  // "a" stays.
  EXPECT_EQ(replace("aaa", "aa", "b"), "ba");
  // Inserted text is not searched again, or this would never end.
  EXPECT_EQ(replace("ab", "b", "bb"), "abb");
  EXPECT_EQ(replace("a.b.c", ".", "::"), "a::b::c");
  EXPECT_EQ(replace("abc", "x", "y"), "abc");
  EXPECT_EQ(replace("abc", "", "y"), "abc");
}

TEST(StringsTest, Trim) {
  EXPECT_EQ(trim("\t ab\n"), "ab");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(" a b "), "a b");
  EXPECT_EQ(ltrim(" \va "), "a ");
  EXPECT_EQ(rtrim(" a\f\r"), " a");
  EXPECT_EQ(trim("\xA0x\xA0"), "\xA0x\xA0");  // bytes above 127 are not blank
}

}  // namespace
}  // namespace tavrin::Internal
