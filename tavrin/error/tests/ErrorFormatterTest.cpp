/*
 * Checks the exact line ErrorFormatter produces for plain, parameterised, cycle and specialised
 * diagnostics, together with what is logged on the way. The fixture swaps spdlog's default logger
 * for one that writes into a string, so a test can compare a message and its warnings side by
 * side. Expected texts are written as literals, which means a changed wording in the message table
 * has to be changed here too. The last tests cover the origin suffix, reporter warnings and a
 * derived formatter.
 */
#include <tavrin/CodedErrors.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/ErrorReporter.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <string>

namespace tavrin {
namespace {

// Routes the default logger into a string for the duration of a test.
class ErrorFormatterTest : public ::testing::Test {
 protected:
  // Runs before each test body. The previous default logger is kept first, because replacing it
  // would otherwise lose the one to restore.
  void SetUp() override {
    previous_ = spdlog::default_logger();
    // The sink keeps a reference to log_ rather than a copy, so the fixture's stream has to
    // outlive any logging through it.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    // Prints level, source file name and text, for example "warning Error.cpp ...". There is no
    // timestamp, which lets the tests compare whole lines; the file name appears only if the log
    // call passes its source location.
    logger->set_pattern("%l %s %v");
    // The lowest level lets every message through, so an empty log really means that nothing was
    // logged.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  // Must run before the fixture is destroyed: the capturing logger would otherwise stay the
  // process-wide default and write to a stream that no longer exists.
  void TearDown() override { spdlog::set_default_logger(previous_); }

  // Returns what was logged since the last call and empties the buffer, so consecutive checks do
  // not see each other's output. A test that skips a call leaves its lines for the next one.
  std::string takeLog() {
    std::string text = log_.str();
    log_.str("");
    return text;
  }

  ErrorFormatter formatter_;
  std::ostringstream log_;
  std::shared_ptr<spdlog::logger> previous_;
};

// Every language code's plain text, written out here independently of the
// table it is checked against.
TEST_F(ErrorFormatterTest, EveryCodeHasItsMessage) {
  struct Case {
    ErrorCode code;
    const char* message;
    const char* missingClass;  // the warning's constant name, or nullptr
  };
  // Codes are plain numbers here, so renumbering a constant shows up as a failure. The last two
  // rows are codes without a text: 10024 lies just past the last 10xxx row, and both fall back to
  // a message that carries the number. A new language code needs a row here, and its third field
  // decides whether a warning is expected.
  const Case cases[] = {
      {10001, "Expected declaration name", nullptr},
      {10002, "Expected model members", nullptr},
      {10003, "Expected indented block", nullptr},
      {10004, "Unexpected character", nullptr},
      {10005, "Expected identifier", nullptr},
      {10006, "Unexpected indentation", nullptr},
      {10007, "Invalid syntax", nullptr},
      {10008, "Unexpected end of line", nullptr},
      {10009, "Expected a return type", nullptr},
      {10010, "Expected a model reference", nullptr},
      {10011, "Expected a value initializing the variable", nullptr},
      {10012, "Expected an is keyword", nullptr},
      {10013, "Expected a type", nullptr},
      {10014, "Unexpected end of file", nullptr},
      {10015, "Expected colon", nullptr},
      {10016, "Invalid expression", nullptr},
      {10017, "String not terminated", nullptr},
      {10018, "Expected operator", nullptr},
      {10019, "Annotation values must be simple constant values", nullptr},
      {10020, "Const qualifier can only be used before a model declaration", nullptr},
      {10021, "Identifier strings must be non-empty", nullptr},
      {10022, "No registered plugin found for imported file", "SyntaxError::NoPluginForImportedFile"},
      {10023, "Imported file not found", "SyntaxError::ImportedFileNotFound"},
      {20001, "Type not found", "SemanticError::TypeNotFound"},
      {20002, "Variable not found", "SemanticError::VariableNotFound"},
      {20003, "Method not found", "SemanticError::MethodNotFound"},
      {20004, "Member not found in Type", "SemanticError::MemberNotFound"},
      {20005, "Type mismatch", nullptr},
      {20006, "Symbol already defined", "SemanticError::SymbolAlreadyDefined"},
      {20007, "Symbol already assigned", "SemanticError::SymbolAlreadyAssigned"},
      {20008, "Found cyclic dependencies", "SemanticError::CycleFound"},
      {20009, "Wrong number of arguments in call", nullptr},
      {20010, "Invalid number of parameters to operator", nullptr},
      {20011, "Operator already defined", nullptr},
      {20012, "Cannot change value of variable in const model", nullptr},
      {20013, "Missing const, child model extending const model must be const", nullptr},
      {20014, "Nested declarations not allowed", nullptr},
      {20015, "Expected trait", "SemanticError::ExpectedTrait"},
      {20016, "Traits with traits are not allowed", nullptr},
      {20017, "Traits with common ancestor not allowed", nullptr},
      {20018, "Cannot change value of variable in trait", nullptr},
      {20019, "Modifying referenced attribute is not allowed", "SemanticError::ReferencesAreReadOnly"},
      {30001, "Division by zero", nullptr},
      {30002, "Not instantiated", nullptr},
      {30003, "Missing assignment, owning model is not complete", "RuntimeError::MissingAssignment"},
      {30004, "Circular dependency between models found", "RuntimeError::CircularDependency"},
      {30005, "Index out of bounds", nullptr},
      {30006, "Missing implementation (or registration)", nullptr},
      {30007, "Int value out of bounds", nullptr},
      {30008, "No model could be found", "RuntimeError::ModelDeclarationNotFound"},
      {30009, "File not found", "RuntimeError::FileNotFound"},
      {30010, "Model not initializable, initializer syntax not valid", "RuntimeError::ModelNotInitializable"},
      {30011, "Bundle dependency not satisified", "RuntimeError::DependencyNotSatisfied"},
      {30012, "File cannot be read", "RuntimeError::FileNotReadable"},
      {30013, "A bundle path is one folder too deep", "RuntimeError::BundlePathTooDeep"},
      {30014, "Real literal out of range", nullptr},
      {42, "Unknown Error with error code 42", nullptr},
      {10024, "Unknown Error with error code 10024", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A plain Error is used even for codes that have a class of their own, which sends each row
    // through visitError. Position 3:5 in source "S" gives the prefix "S:3:5 ".
    EXPECT_EQ(formatter_.format(*Error::create(c.code, 3, 5, "S")), std::string("S:3:5 ") + c.message);
    std::string log = takeLog();
    if (c.missingClass) {
      // The whole captured text is compared, so a second warning for the same diagnostic would
      // fail as well. The file name in it ties the log call to ErrorFormatter.cpp.
      EXPECT_EQ(log, std::string("warning ErrorFormatter.cpp ") + c.missingClass +
                         " is missing Class - please report this error to developers!\n");
    } else {
      // Codes without a class of their own, and unknown codes, must format silently.
      EXPECT_EQ(log, "");
    }
  }
}

// The same codes through visitStringParameterError, where the parameter becomes part of the text.
TEST_F(ErrorFormatterTest, StringParameterMessages) {
  struct Case {
    ErrorCode code;
    std::string parameter;
    const char* message;
  };
  // Some rows pin special cases. Code 30008 with an empty parameter drops the name and its extra
  // space, and 30012 prints the parameter as the entire message. Codes 10001 and 20008 have a
  // plain text but none with a parameter, so here they count as unknown, just like 7.
  const Case cases[] = {
      {10022, "m.urdf", "No registered plugin found for imported file \"m.urdf\""},
      {10023, "m.urdf", "Imported file \"m.urdf\" not found"},
      {20001, "A.B", "Type \"A.B\" not found"},
      {20002, "x", "Variable \"x\" not found"},
      {20003, "f", "Method \"f\" not found"},
      {20004, "y", "Member \"y\" not found"},
      {20006, "s", "Symbol \"s\" already defined"},
      {20007, "s", "Symbol \"s\" already assigned"},
      {20015, "T", "T is not a trait"},
      {20019, "a.b", "Trying to modify a referenced attribute: a.b"},
      {30003, "m.x", "Missing assignment m.x, owning model is not complete"},
      {30004, "A, B", "Circular dependency between models found, cycle involves: A, B"},
      {30008, "Robot", "No model Robot could be found"},
      {30008, "", "No model could be found"},
      {30009, "/x", "File not found \"/x\""},
      {30010, "M", "The model M is not initializable with initializer syntax"},
      {30011, "Math==2", "The dependency Math==2 could not be satisfied"},
      {30012, "\"/m\" is a directory", "\"/m\" is a directory"},
      // Placeholders in the parameter are inserted, never interpreted.
      {20002, "{}{0}", "Variable \"{}{0}\" not found"},
      {10001, "x", "Unknown StringParameterError with error code 10001"},
      {20008, "x", "Unknown StringParameterError with error code 20008"},
      {7, "x", "Unknown StringParameterError with error code 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(formatter_.format(*StringParameterError::create(c.code, 2, 9, "S", c.parameter)),
              std::string("S:2:9 ") + c.message);
  }
  // One check after the loop covers all rows, since nothing empties the log in between: neither a
  // known nor an unknown code may warn on this path.
  EXPECT_EQ(takeLog(), "");
}

// Both classes take the parameter before the source id, unlike most coded classes. Swapped
// arguments would show at once, because the source id must come out in front of the position and
// the parameter inside the sentence.
TEST_F(ErrorFormatterTest, CodedClassesFormatByCode) {
  EXPECT_EQ(formatter_.format(*DependencyNotSatisfied::create(4, 1, "Math", "b/config.tavrin")),
            "b/config.tavrin:4:1 The dependency Math could not be satisfied");
  EXPECT_EQ(formatter_.format(*ModelNotInitializable::create(4, 1, "M", "S")),
            "S:4:1 The model M is not initializable with initializer syntax");
}

// The classes that share a code with another text carry what their text
// adds beside the parameter.
TEST_F(ErrorFormatterTest, ClassesWithTextOfTheirOwn) {
  // Code and parameter stay those of an ordinary missing import, so callers that look at these two
  // see no difference; the searched directory appears only in the formatted text.
  auto missing = ImportedFileNotFoundIn::create(1, 8, "m.tavrin", "r.urdf", "/work/run");
  EXPECT_EQ(missing->getErrorCode(), 10023u);
  EXPECT_EQ(missing->getStringParameter(), "r.urdf");
  EXPECT_EQ(formatter_.format(*missing),
            "m.tavrin:1:8 Imported file \"r.urdf\" not found in \"/work/run\" (a relative import is looked for in the "
            "working directory)");
  // Shares code 10023 with the missing file above, yet its text says that reading failed and gives
  // the reason. The class, not the code, selects the wording.
  auto unreadable = ImportedFileUnreadable::create(3, 8, "m.tavrin", "r.urdf", "Error document empty");
  EXPECT_EQ(unreadable->getErrorCode(), 10023u);
  EXPECT_EQ(unreadable->getStringParameter(), "r.urdf");
  EXPECT_EQ(formatter_.format(*unreadable), "m.tavrin:3:8 Imported file \"r.urdf\" could not be read: Error document empty");
  // Arguments after the position are source id, mesh path and link name; the text uses the last
  // two.
  auto mesh = MeshFileNotFound::create(6, 9, "r.urdf", "/m/a.stl", "base_link");
  EXPECT_EQ(mesh->getErrorCode(), 30009u);
  EXPECT_EQ(formatter_.format(*mesh), "r.urdf:6:9 Mesh file \"/m/a.stl\" of link base_link not found");
  // The code is passed in because this class serves several kinds of lookup: 20004 words the
  // message as "Member", 20002 below as "Variable".
  auto member = NotFoundQuoted::create(20004, ErrorSpan::at(5, 22), "m.tavrin", "j1", "/j1");
  EXPECT_EQ(formatter_.format(*member),
            "m.tavrin:5:22 Member \"j1\" not found; there is `/j1`: a name that is no identifier is written between "
            "back quotes");
  // The parameter keeps the full dotted path as it was looked up, while the suggestion names just
  // the quoted spelling "/base".
  auto variable = NotFoundQuoted::create(20002, ErrorSpan::at(4, 11), "m.tavrin", "robot.base", "/base");
  EXPECT_EQ(variable->getStringParameter(), "robot.base");
  EXPECT_EQ(formatter_.format(*variable),
            "m.tavrin:4:11 Variable \"robot.base\" not found; there is `/base`: a name that is no identifier is "
            "written between back quotes");
  EXPECT_EQ(takeLog(), "");
}

// Formatting goes through visitCycleFoundError, which prints the model and the nodes. A plain
// Error with the same code, 20008, gets the general text and a warning instead, so the empty log
// shows which way was taken. The position comes from the token, 6:2.
TEST_F(ErrorFormatterTest, CycleFoundAlwaysUsesItsFields) {
  const Token name(TokenType::Identifier, "x", 6, 2);
  EXPECT_EQ(formatter_.format(*CycleFoundError::create(name, "S", "Robot", "a, b")),
            "S:6:2 Found cyclic dependencies in model Robot, nodes a, b");
  EXPECT_EQ(takeLog(), "");
}

TEST_F(ErrorFormatterTest, PrintsOnlyTheStartOfTheSpan) {
  // The two spans start at 3:5 and end at 3:9 and 8:1; equal output shows that the end has no
  // influence.
  EXPECT_EQ(formatter_.format(*Error::create(10015, 3, 5, 3, 9, "S")),
            formatter_.format(*Error::create(10015, 3, 5, 8, 1, "S")));
  // An empty source id and a zero position are printed as they are, with both colons kept, so the
  // layout does not change for diagnostics without a place.
  EXPECT_EQ(formatter_.format(*Error::create(10015, 0, 0, "")), ":0:0 Expected colon");
}

// A diagnostic that comes from another place names it after its message,
// whatever its class; a warning is a log line in the same layout, counted
// and never kept among the diagnostics.
TEST_F(ErrorFormatterTest, NamesThePlaceADiagnosticComesFrom) {
  auto plain = Error::create(30005, 22, 39, "Joints.tavrin");
  // The origin holds a description, a source id, a line and a column, printed as "(description at
  // source:line:column)". The diagnostic's own position stays in front.
  plain->setOrigin({"in Arm.arm.shoulder", "Arm.tavrin", 29, 5});
  EXPECT_EQ(formatter_.format(*plain),
            "Joints.tavrin:22:39 Index out of bounds (in Arm.arm.shoulder at Arm.tavrin:29:5)");
  // A class with a parameter gets the same suffix after its own message.
  auto clash = SymbolAlreadyDefined::create(4, 3, "other.urdf", "Robots.arm");
  clash->setOrigin({"imported as Robots.Other", "Cell.tavrin", 2, 8});
  EXPECT_EQ(formatter_.format(*clash),
            "other.urdf:4:3 Symbol \"Robots.arm\" already defined (imported as Robots.Other at Cell.tavrin:2:8)");
  ErrorReporter reporter;
  reporter.warn("m.tavrin", 3, 9, "a tab counts as one column");
  // The warning is written during warn itself, so it can be read from the log without asking the
  // reporter for anything.
  EXPECT_EQ(takeLog(), "warning Error.cpp m.tavrin:3:9 a tab counts as one column\n");
  EXPECT_EQ(reporter.getWarningCount(), 1u);
  EXPECT_EQ(reporter.getErrorCount(), 0u);
}

// A formatter for further codes, as the engine mapping derives one.
class MappingFormatter : public ErrorFormatter {
 public:
  // Handles its own code and passes the rest on. Without the call to the base class, the
  // language's codes would lose their texts.
  std::string visitError(const Error& error) override {
    if (error.getErrorCode() == 3) return formatMessage("Body without geometry", error);
    return ErrorFormatter::visitError(error);
  }
  // The base class calls this virtual function for its own messages too, so overriding it changes
  // the layout of all of them.
  std::string formatMessage(const std::string& message, const Error& error) override {
    // The qualified call is needed: an unqualified one would call this override again without end.
    return "mapping " + ErrorFormatter::formatMessage(message, error);
  }
};

// Code 3 is answered by the subclass and 10015 by the base class, yet both carry the prefix once.
// The last case reaches the prefix through visitStringParameterError, which the subclass does not
// override.
TEST_F(ErrorFormatterTest, SubclassAddsCodesAndLayout) {
  MappingFormatter mapping;
  EXPECT_EQ(mapping.format(*Error::create(3, 1, 2, "S")), "mapping S:1:2 Body without geometry");
  EXPECT_EQ(mapping.format(*Error::create(10015, 1, 2, "S")), "mapping S:1:2 Expected colon");
  EXPECT_EQ(mapping.format(*StringParameterError::create(20002, 1, 2, "S", "x")),
            "mapping S:1:2 Variable \"x\" not found");
}

}  // namespace
}  // namespace tavrin
