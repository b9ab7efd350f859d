// Indentation slips that move members into another block than the text
// shows: each is read as the grammar reads it (the tree is what it always
// was) and warned once, at the line of the slip, naming the block that takes
// the members. Texts whose indentation says what the grammar reads draw no
// warning.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <string>

#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Parser.h>

#include "TreeDump.h"

namespace tavrin::test {
namespace {

// What one parse gave, flattened to text so that a row of the tables can be compared with it
// directly.
struct Read {
  std::string tree;
  // Written as code@line:col, as in "10011@2:16", and empty when there are no errors.
  std::string errors;
  // "line:col text" of each warning, one per line.
  std::string warnings;
  // The reporter's own count, kept apart from the logged text so that the tests check both.
  size_t counted = 0;
};

// Warnings are caught by swapping spdlog's process-wide default logger for one that writes to a
// string stream. The swap must surround the parse, and the earlier logger is put back before the
// results are dumped.
Read read(const std::string& source) {
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_st>(log));
  // Only the message itself, without time or level, so the expected texts can be exact.
  logger->set_pattern("%v");
  logger->set_level(spdlog::level::warn);
  spdlog::set_default_logger(logger);
  ErrorReporter reporter;
  auto document = Parser::parseDocument(source, "m.tavrin", reporter);
  spdlog::set_default_logger(previous);
  std::string warnings = log.str();
  const std::string prefix = "m.tavrin:";
  // The search resumes at the same offset because erasing moves the rest of the text there.
  // "m.tavrin:2:13 inner" becomes "2:13 inner".
  for (size_t at = warnings.find(prefix); at != std::string::npos; at = warnings.find(prefix, at))
    warnings.erase(at, prefix.size());
  return {dumpTree(document), dumpErrors(reporter), warnings, reporter.getWarningCount()};
}

// One row of a table. The errors field comes last and defaults to empty, so only a row that
// expects errors has to give it.
struct Case {
  const char* name;
  const char* source;
  const char* tree;
  const char* warnings;
  const char* errors = "";
};

// Columns count from 1 and a tab is one column. In the third row body stands at column 5 and the
// tab puts y at column 2, left of body but still right of M, so y joins M. In the last row b
// stands at column 3 and c at column 5, so c falls under b although it lines up with a.
const Case kSlips[] = {
    {"a typed attribute without its colon",
     "M:\n  inner is T\n    x: 1\n    y: 2\n",
     "(model M (set inner is T) (set x = 1) (set y = 2))",
     "2:13 inner is written without a colon, so the lines below it, indented deeper, are read as members of M\n"},
    {"the same in a nested block, and a dotted one",
     "M:\n  a:\n    in.ner is Math.Vec3\n      .doc: 1\n",
     "(model M (set a (.doc 1) (set in.ner is Math.Vec3)))",
     "3:24 in.ner is written without a colon, so the lines below it, indented deeper, are read as members of "
     "M.a\n"},
    {"a tab before a member among members indented by spaces",
     "M:\n    body is T:\n        x: 1\n\ty: 2\n",
     "(model M (set body is T (set x = 1)) (set y = 2))",
     "4:2 The indentation before y holds a tab, which counts as one column: y is read as a member of M\n"},
    {"spaces below a line indented by a tab",
     "M:\n\tbody is T:\n    x: 1\n",
     "(model M (set body is T (set x = 1)))",
     "3:5 The indentation before x holds a tab, which counts as one column: x is read as a member of M.body\n"},
    {"a nested block that a tab leaves unopened",
     "M:\n    body is T:\n\tx: 1\n",
     "(model M (set body is T) (set x = 1))",
     "3:2 The indentation before x holds a tab, which counts as one column: x is read as a member of M\n",
     "10011@2:16"},
    {"a member left of its siblings takes the members after it",
     "M:\n    a is T:\n        p: 1\n  b is T:\n        q: 2\n    c:\n        d: 3\n    e: 4\n",
     "(model M (set a is T (set p = 1)) (set b is T (set q = 2) (set c (set d = 3)) (set e = 4)))",
     "4:3 b stands left of the member before it, so the members below it from c on are read as its own\n"},
};

// The tree is left empty in these rows because their test does not compare it. In the second row a
// stands at column 3 and b at column 5 with the tab as one column; a wider tab would only move b
// further right, so the reading stays the same.
const Case kClean[] = {
    {"indented by tabs only",
     "M:\n\tbody is T:\n\t\tx: 1\n\t\tshape is S\n\tother is T\n", "", ""},
    {"a tab after spaces that reads the same at any width", "M:\n  a:\n  \t b: 1\n", "", ""},
    {"a tab inside a line", "M:\n  x:\t1\n", "", ""},
    {"a typed attribute and a sibling", "M:\n  x is T\n  y: 1\n", "", ""},
    {"a member left of its sibling without a block", "M:\n    x:\n      y: 1\n  z: 2\n", "", ""},
    {"a member deeper than its sibling", "M:\n  x: 1\n      y: 2\n", "", ""},
    {"a member left of its sibling whose block stays right of it", "M:\n    a: 1\n  b:\n      c: 2\n  d: 3\n",
     "", ""},
};

// Uses EXPECT and not ASSERT, so one failing row does not hide the others, and the row's name is
// printed with the failure.
TEST(IndentationWarnings, SlipsAreReadAsAlwaysAndWarnedOnce) {
  for (const auto& c : kSlips) {
    const Read r = read(c.source);
    EXPECT_EQ(r.tree, c.tree) << c.name;
    EXPECT_EQ(r.errors, c.errors) << c.name;
    EXPECT_EQ(r.warnings, c.warnings) << c.name;
    // A second warning must fail here even if it never reached the log.
    EXPECT_EQ(r.counted, 1u) << c.name;
  }
}

// Guards against false alarms: these rows must also parse without errors, so silence cannot come
// from a text that was rejected.
TEST(IndentationWarnings, IndentationThatSaysWhatIsReadIsNotWarned) {
  for (const auto& c : kClean) {
    const Read r = read(c.source);
    EXPECT_EQ(r.errors, "") << c.name;
    EXPECT_EQ(r.warnings, "") << c.name;
    EXPECT_EQ(r.counted, 0u) << c.name;
  }
}

}  // namespace
}  // namespace tavrin::test
