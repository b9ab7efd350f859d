/*
 * Checks how diagnostics are built, dispatched and collected, without looking at message texts.
 * The factories are tested for the code, source id, parameter and span they store, using two
 * shared tokens whose ends are known. Further tests cover the differing argument orders of the
 * coded classes, the choice of visitor method by class, and the order in which ErrorReporter keeps
 * its entries.
 */
#include <tavrin/CodedErrors.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

struct Span {
  std::uint64_t fromLine, fromColumn, toLine, toColumn;
};

// Compares the four ends of the span and also requires getLine and getColumn to agree with its
// start.
void expectSpan(const Error& e, Span s) {
  EXPECT_EQ(e.getFromLine(), s.fromLine);
  EXPECT_EQ(e.getFromColumn(), s.fromColumn);
  EXPECT_EQ(e.getToLine(), s.toLine);
  EXPECT_EQ(e.getToColumn(), s.toColumn);
  EXPECT_EQ(e.getLine(), e.getFromLine());
  EXPECT_EQ(e.getColumn(), e.getFromColumn());
}

// The end column is exclusive: seven letters from column 5 end at 12.
const Token kName(TokenType::Identifier, "lengths", 3, 5);  // 3,5 to 3,12
const Token kText(TokenType::MultiLineString, "\"\"\"\nabcde", 2, 4);  // 2,4 to 3,6

TEST(ErrorTest, CreationForms) {
  auto full = Error::create(10007, 1, 2, 3, 4, "a.tavrin");
  EXPECT_EQ(full->getErrorCode(), 10007u);
  EXPECT_EQ(full->getSourceId(), "a.tavrin");
  expectSpan(*full, {1, 2, 3, 4});

  // A single position gives an empty span, with start and end equal.
  expectSpan(*Error::create(10015, 7, 9, "s"), {7, 9, 7, 9});
  expectSpan(*Error::createOnToken(10007, kName, "s"), {3, 5, 3, 12});
  expectSpan(*Error::createOnToken(10007, kText, "s"), {2, 4, 3, 6});
  // An empty token list has no position to offer, so the span falls back to 1:1 instead of
  // failing.
  expectSpan(*Error::createOnTokens(10007, {}, "s"), {1, 1, 1, 1});
  // Only the first token's start and the last token's end count.
  Token dot(TokenType::Dot, ".", 9, 1);
  expectSpan(*Error::createOnTokens(10007, {kName, dot, kText}, "s"), {3, 5, 3, 6});
}

TEST(ErrorTest, StringParameterCreationForms) {
  auto zero = StringParameterError::create(20002, 4, 1, "s", "x");
  EXPECT_EQ(zero->getStringParameter(), "x");
  EXPECT_EQ(zero->getSourceId(), "s");
  expectSpan(*zero, {4, 1, 4, 1});
  expectSpan(*StringParameterError::createOnToken(20002, kName, "s", "x"), {3, 5, 3, 12});
  expectSpan(*StringParameterError::createOnTokens(20002, {}, "s", "x"), {1, 1, 1, 1});
}

TEST(ErrorTest, CycleFoundError) {
  auto e = CycleFoundError::create(kName, "s", "Robot", "a -> b -> a");
  // The caller passes no code; the class supplies it.
  EXPECT_EQ(e->getErrorCode(), SemanticError::CycleFound);
  EXPECT_EQ(e->getSourceId(), "s");
  EXPECT_EQ(e->getModelName(), "Robot");
  EXPECT_EQ(e->getCyclicNodesAsString(), "a -> b -> a");
  expectSpan(*e, {3, 5, 3, 12});
}

// Each coded class through its own create, with the source id "S" and the
// parameter "P" wherever the order puts them.
TEST(CodedErrorTest, CreateArgumentOrders) {
  // The two segments join to "Math.Vec3" and span 6:3 to 6:12, the end being column 8 plus four
  // letters.
  const Token seg1(TokenType::Identifier, "Math", 6, 3);
  const Token seg2(TokenType::Identifier, "Vec3", 6, 8);
  struct Case {
    const char* name;
    // Wrapping each factory in a function without arguments hides the differing parameter lists,
    // and the result converts to the common base class.
    std::function<std::shared_ptr<StringParameterError>()> create;
    ErrorCode code;
    std::string parameter;
    Span span;
  };
  // The rows also show where a parameter comes from. MethodNotFound takes the name separately and
  // uses the token for the span, MemberNotFound takes the token's lexeme, and
  // SymbolAlreadyAssigned keeps a lexeme whole, quotes and newline included. Lists of segments are
  // joined with dots, and an empty list gives an empty parameter at 1:1.
  const Case cases[] = {
      {"MissingAssignmentError", [] { return MissingAssignmentError::create(4, 1, "S", "P"); }, 30003, "P",
       {4, 1, 4, 1}},
      {"CircularDependency", [] { return CircularDependency::create(4, 1, "S", "P"); }, 30004, "P", {4, 1, 4, 1}},
      {"ModelDeclarationNotFound", [] { return ModelDeclarationNotFound::create(4, 1, "S", "P"); }, 30008, "P",
       {4, 1, 4, 1}},
      {"TypeNotFound", [&] { return TypeNotFound::create(std::vector<Token>{seg1, seg2}, "S"); }, 20001, "Math.Vec3", {6, 3, 6, 12}},
      {"TypeNotFound empty", [] { return TypeNotFound::create({}, "S"); }, 20001, "", {1, 1, 1, 1}},
      {"VariableNotFound", [] { return VariableNotFound::create(4, 1, "S", "P"); }, 20002, "P", {4, 1, 4, 1}},
      {"MethodNotFound", [] { return MethodNotFound::create(kName, "P", "S"); }, 20003, "P", {3, 5, 3, 12}},
      {"MemberNotFound", [] { return MemberNotFound::create(kName, "S"); }, 20004, "lengths", {3, 5, 3, 12}},
      {"SymbolAlreadyDefined", [] { return SymbolAlreadyDefined::create(4, 1, "S", "P"); }, 20006, "P",
       {4, 1, 4, 1}},
      {"SymbolAlreadyAssigned", [] { return SymbolAlreadyAssigned::create(kText, "S"); }, 20007, kText.lexeme,
       {2, 4, 3, 6}},
      {"ImportedFileNotFound", [] { return ImportedFileNotFound::create(4, 1, "S", "P"); }, 10023, "P",
       {4, 1, 4, 1}},
      {"NoPluginForImportedFile", [] { return NoPluginForImportedFile::create(4, 1, "S", "P"); }, 10022, "P",
       {4, 1, 4, 1}},
      {"FileNotFound", [] { return FileNotFound::create(4, 1, "S", "P"); }, 30009, "P", {4, 1, 4, 1}},
      {"ExpectedTrait", [&] { return ExpectedTrait::create(std::vector<Token>{seg1, seg2}, "S"); }, 20015, "Math.Vec3",
       {6, 3, 6, 12}},
      {"ExpectedTrait empty", [] { return ExpectedTrait::create({}, "S"); }, 20015, "", {1, 1, 1, 1}},
      {"ModelNotInitializable", [] { return ModelNotInitializable::create(4, 1, "P", "S"); }, 30010, "P",
       {4, 1, 4, 1}},
      {"DependencyNotSatisfied", [] { return DependencyNotSatisfied::create(4, 1, "P", "S"); }, 30011, "P",
       {4, 1, 4, 1}},
      {"ReferencesAreReadOnly", [] { return ReferencesAreReadOnly::create(4, 1, "P", "S"); }, 20019, "P",
       {4, 1, 4, 1}},
  };
  // Since source id and parameter differ, "S" and "P", a factory that mixed them up would fail on
  // both getters.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = c.create();
    EXPECT_EQ(e->getErrorCode(), c.code);
    EXPECT_EQ(e->getSourceId(), "S");
    EXPECT_EQ(e->getStringParameter(), c.parameter);
    expectSpan(*e, c.span);
  }
}

TEST(CodedErrorTest, ConstructorStringOrders) {
  // Two classes take the parameter first; the fields end up the same way.
  DependencyNotSatisfied dependency(1, 2, 3, 4, "P", "S");
  // Source id and parameter are both strings, so the compiler cannot notice a swapped pair; these
  // checks do.
  ReferencesAreReadOnly reference(1, 2, 3, 4, "P", "S");
  VariableNotFound variable(1, 2, 3, 4, "S", "P");
  // The casts give the braced list one element type, which a range-based loop over it needs.
  for (const StringParameterError* e : {static_cast<StringParameterError*>(&dependency),
                                        static_cast<StringParameterError*>(&reference),
                                        static_cast<StringParameterError*>(&variable)}) {
    EXPECT_EQ(e->getSourceId(), "S");
    EXPECT_EQ(e->getStringParameter(), "P");
    expectSpan(*e, {1, 2, 3, 4});
  }
}

// Each named getter returns the text its factory was given, or for TypeNotFound the segments
// joined with a dot.
TEST(CodedErrorTest, NamedGetters) {
  EXPECT_EQ(MissingAssignmentError::create(1, 1, "S", "m.x")->getVarDeclarationPath(), "m.x");
  EXPECT_EQ(CircularDependency::create(1, 1, "S", "A, B")->getCycleAsString(), "A, B");
  EXPECT_EQ(ModelDeclarationNotFound::create(1, 1, "S", "Robot")->getModelName(), "Robot");
  const Token a(TokenType::Identifier, "A", 1, 1);
  EXPECT_EQ(TypeNotFound::create(std::vector<Token>{a, a}, "S")->getTypeSegments(), "A.A");
}

// Records which visit an error dispatched to.
struct RecordingVisitor : ErrorVisitor {
  std::string visitError(const Error&) override { return "error"; }
  std::string visitCycleFoundError(const CycleFoundError&) override { return "cycle"; }
  std::string visitStringParameterError(const StringParameterError&) override { return "string"; }
};

TEST(ErrorTest, AcceptDispatchesOnDynamicClass) {
  RecordingVisitor v;
  // The first error carries the cycle code 20008 but is a plain Error, so it must reach
  // visitError: the class decides, not the code.
  std::shared_ptr<Error> errors[] = {Error::create(20008, 1, 1, "S"), CycleFoundError::create(kName, "S", "M", "n"),
                                     StringParameterError::create(20002, 1, 1, "S", "P"),
                                     VariableNotFound::create(1, 1, "S", "P")};
  EXPECT_EQ(errors[0]->accept(v), "error");
  EXPECT_EQ(errors[1]->accept(v), "cycle");
  EXPECT_EQ(errors[2]->accept(v), "string");
  // VariableNotFound has no visitor method of its own and arrives as its base class.
  EXPECT_EQ(errors[3]->accept(v), "string");
}

TEST(ErrorReporterTest, KeepsEveryReportInOrder) {
  ErrorReporter reporter;
  EXPECT_EQ(reporter.getErrorCount(), 0u);
  auto first = Error::create(10004, 1, 2, "S");
  reporter.reportError(first);
  reporter.reportError(Error::create(10017, 3, 4, "S"));
  // The same object is reported again on purpose; it must be kept as a third entry, not merged
  // with the first.
  reporter.reportError(first);
  ASSERT_EQ(reporter.getErrorCount(), 3u);
  std::vector<ErrorCode> codes;
  for (const auto& e : reporter) codes.push_back(e->getErrorCode());
  EXPECT_EQ(codes, (std::vector<ErrorCode>{10004, 10017, 10004}));
  // Compares pointers, so the reporter has to hold the very object it was given and not a copy.
  EXPECT_EQ(reporter.getErrors()[2], first);
}

}  // namespace
}  // namespace tavrin
