/*
 * Tests the evaluator on small expression trees made by hand, without parsing or analysis. The
 * helpers build nodes with their bound types, eval runs them with no expected type, and codes
 * lists what the reporter received. A failed evaluation shows as Undefined, so the tests check the
 * reported codes as well, to tell a diagnostic from a silent failure. The evaluator and reporter
 * live through a whole test unless reset replaces them.
 */
#include <tavrin/ExpressionEvaluator.h>

#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Expression.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/Object.h>
#include <tavrin/TypeNodes.h>

namespace tavrin::Core {
namespace {

using P = PrimitiveTypeType;

// Expressions built by hand with the types the analysis would bind, evaluated
// in a document "doc.tavrin".
class ExpressionEvaluatorTest : public ::testing::Test {
 protected:
  // The token kind follows from the lexeme: true, false, a leading quote for a string, and a
  // number for anything else. Without a type the node stays unbound. The column lets a test check
  // where a diagnostic points.
  std::shared_ptr<Expression> literal(const std::string& lexeme, std::optional<P> type, size_t column = 1) {
    auto kind = TokenType::Number;
    if (lexeme == "true") kind = TokenType::True;
    else if (lexeme == "false") kind = TokenType::False;
    else if (!lexeme.empty() && lexeme[0] == '"') kind = TokenType::String;
    auto node = Constant::create(Token(kind, lexeme, 1, column));
    if (type) node->setType(PrimitiveType::create(*type));
    return node;
  }
  std::shared_ptr<Expression> binary(std::shared_ptr<Expression> lhs, const std::string& op,
                                     std::shared_ptr<Expression> rhs, std::optional<P> type = std::nullopt) {
    static const std::map<std::string, TokenType> kinds{
        {"+", TokenType::Plus}, {"-", TokenType::Minus}, {"*", TokenType::Star}, {"/", TokenType::Slash}};
    auto node = BinaryOp::create(std::move(lhs), std::move(rhs), Token(kinds.at(op), op, 1, 5));
    if (type) node->setType(PrimitiveType::create(*type));
    return node;
  }
  std::shared_ptr<Expression> negate(std::shared_ptr<Expression> operand, P type, size_t column = 1) {
    auto node = Unary::create(Token(TokenType::Minus, "-", 1, column), std::move(operand));
    node->setType(PrimitiveType::create(type));
    return node;
  }
  Any eval(const std::shared_ptr<Expression>& expression) { return evaluator->evalDynamic(expression, nullptr); }
  // A fresh evaluator and reporter, for one row of a table.
  void reset() {
    // Both are replaced together, since the evaluator reports into the reporter it was built with.
    // The context is empty, so no native operator or factory can answer in place of the built-in
    // behaviour.
    reporter = std::make_shared<ErrorReporter>();
    evaluator = std::make_unique<ExpressionEvaluator>(std::make_shared<EvaluatorContext>(), reporter);
    evaluator->currentDocument = Document::create("doc.tavrin", {});
  }
  std::vector<ErrorCode> codes() const {
    std::vector<ErrorCode> result;
    for (const auto& error : reporter->getErrors()) result.push_back(error->getErrorCode());
    return result;
  }

  std::shared_ptr<ErrorReporter> reporter;
  std::unique_ptr<ExpressionEvaluator> evaluator;

  void SetUp() override { reset(); }
};

// The lexeme 9223372036854775807 used below equals kMax only where long has 64 bits.
constexpr long kMax = std::numeric_limits<long>::max();
constexpr long kMin = std::numeric_limits<long>::min();

// The range check must apply to the whole value, not to the exponent alone: 0.001e311 is 1e308 and
// fits a double, while 0.001e312 is 1e309 and does not. An Int one above kMax is reported, not
// wrapped as arithmetic is.
TEST_F(ExpressionEvaluatorTest, NumberLiterals) {
  struct Case {
    std::string lexeme;
    P type;
    Any value;
    ErrorCode error;
  } cases[] = {
      {"9223372036854775807", P::Int, Any(kMax), 0},
      {"9223372036854775808", P::Int, Any(), 30007},
      {"007", P::Int, Any(7L), 0},
      {"1.5", P::Real, Any(1.5), 0},
      {"3", P::Real, Any(3.0), 0},
      {"1e400", P::Real, Any(), 30014},
      // Too small for a double: the nearest one, as a denormal reads exactly.
      {"1e-400", P::Real, Any(0.0), 0},
      {"0.00012e-330", P::Real, Any(0.0), 0},
      {"1e-310", P::Real, Any(1e-310), 0},
      {"0.001e311", P::Real, Any(1e308), 0},
      {"0.001e312", P::Real, Any(), 30014},
      // The same lexeme reads by the type bound: an integer stops at the point.
      {"2.75", P::Int, Any(2L), 0},
      {"1e400", P::Int, Any(1L), 0},
      {"9223372036854775808", P::Real, Any(9223372036854775808.0), 0},
  };
  for (const auto& c : cases) {
    // A fresh reporter per row keeps an earlier row's error out of this row's codes.
    reset();
    Any value = eval(literal(c.lexeme, c.type, 7));
    EXPECT_EQ(value, c.value) << c.lexeme;
    if (c.error) {
      // ASSERT ends the test on a mismatch, so the reads of element 0 below never touch an empty
      // list.
      ASSERT_EQ(codes(), std::vector<ErrorCode>{c.error}) << c.lexeme;
      EXPECT_EQ(reporter->getErrors()[0]->getColumn(), 7u);
      EXPECT_EQ(reporter->getErrors()[0]->getSourceId(), "doc.tavrin");
    } else {
      EXPECT_TRUE(codes().empty()) << c.lexeme;
    }
  }
}

// A number needs a bound type of Int or Real to be read; with none, or with Bool, it fails and
// nothing is reported.
TEST_F(ExpressionEvaluatorTest, NumberWithoutPrimitiveTypeFailsSilently) {
  EXPECT_TRUE(eval(literal("1", std::nullopt)).isUndefined());
  EXPECT_TRUE(eval(literal("1", P::Bool)).isUndefined());
  EXPECT_TRUE(codes().empty());
}

// Division gives a Real even for two Ints, so 6 / 3 is 2.0. Other operations stay Int only when
// both sides are Int, and wrap modulo 2^64: kMax * 2 is 2^64 - 2, which reads as -2.
TEST_F(ExpressionEvaluatorTest, BuiltInArithmetic) {
  struct Case {
    std::string lhs;
    P lt;
    std::string op;
    std::string rhs;
    P rt;
    Any value;
  } cases[] = {
      {"7", P::Int, "/", "2", P::Int, Any(3.5)},
      {"6", P::Int, "/", "3", P::Int, Any(2.0)},
      {"2", P::Int, "+", "3", P::Int, Any(5L)},
      {"2", P::Int, "+", "0.5", P::Real, Any(2.5)},
      {"1.5", P::Real, "*", "2", P::Int, Any(3.0)},
      {"1.5", P::Real, "-", "0.5", P::Real, Any(1.0)},
      {"9223372036854775807", P::Int, "+", "1", P::Int, Any(kMin)},
      {"9223372036854775807", P::Int, "*", "2", P::Int, Any(-2L)},
      {"0", P::Int, "-", "9223372036854775807", P::Int, Any(-kMax)},
  };
  for (const auto& c : cases) {
    Any value = eval(binary(literal(c.lhs, c.lt), c.op, literal(c.rhs, c.rt)));
    EXPECT_EQ(value, c.value) << c.lhs << c.op << c.rhs;
  }
  // Least Int minus one wraps to the greatest.
  auto least = binary(binary(literal("0", P::Int), "-", literal("9223372036854775807", P::Int), P::Int), "-",
                      literal("1", P::Int), P::Int);
  // The least Int is built as (0 - kMax) - 1, because its magnitude, 9223372036854775808, is out
  // of range as an Int literal.
  EXPECT_EQ(eval(least), Any(kMin));
  EXPECT_EQ(eval(binary(least, "-", literal("1", P::Int))), Any(kMax));
  EXPECT_TRUE(codes().empty());
}

// Int zero, Real zero and negative zero all count as zero. In the last case the minus is at column
// 9 and its operand at 10, so the expected 9 shows that the position is where the divisor starts.
TEST_F(ExpressionEvaluatorTest, DivisionByZeroReportsAtTheDivisor) {
  for (const auto& divisor : {literal("0", P::Int, 9), literal("0.0", P::Real, 9),
                              negate(literal("0.0", P::Real, 10), P::Real, 9)}) {
    reset();
    EXPECT_TRUE(eval(binary(literal("1", P::Int), "/", divisor)).isUndefined());
    ASSERT_EQ(codes(), std::vector<ErrorCode>{30001});
    EXPECT_EQ(reporter->getErrors()[0]->getColumn(), 9u);
  }
}

TEST_F(ExpressionEvaluatorTest, UnaryMinus) {
  Any zero = eval(negate(literal("0.0", P::Real), P::Real));
  ASSERT_TRUE(zero.isReal());
  // Negative zero compares equal to zero, so only the sign bit shows that the operand was negated;
  // 0.0 - 0.0 would give positive zero.
  EXPECT_TRUE(std::signbit(zero.asReal()));
  auto least = binary(literal("0", P::Int), "-", literal("9223372036854775807", P::Int), P::Int);
  auto leastMinusOne = binary(least, "-", literal("1", P::Int), P::Int);
  // The negated least Int, 2^63, has no Int of its own and wraps back to kMin.
  EXPECT_EQ(eval(negate(leastMinusOne, P::Int)), Any(kMin));
  EXPECT_EQ(eval(negate(literal("5", P::Int), P::Int)), Any(-5L));
  // Unlike binary arithmetic on Bools, a minus over a Bool fails without a diagnostic.
  EXPECT_TRUE(eval(negate(literal("true", P::Bool), P::Bool)).isUndefined());
  EXPECT_TRUE(codes().empty());
}

TEST_F(ExpressionEvaluatorTest, BoolAndStringArithmeticIsADiagnosticNotAThrow) {
  Any bools, strings;
  EXPECT_NO_THROW(bools = eval(binary(literal("true", P::Bool), "+", literal("false", P::Bool))));
  EXPECT_NO_THROW(strings = eval(binary(literal("\"a\"", P::String), "*", literal("\"b\"", P::String))));
  EXPECT_TRUE(bools.isUndefined());
  EXPECT_TRUE(strings.isUndefined());
  EXPECT_EQ(codes(), (std::vector<ErrorCode>{20005, 20005}));
  // Column 5 is the operator's, not that of an operand, which is at 1.
  EXPECT_EQ(reporter->getErrors()[0]->getColumn(), 5u);
}

TEST_F(ExpressionEvaluatorTest, ArraysAndIndexing) {
  auto array = [&] {
    return Array::create({literal("1", P::Int), literal("2.5", P::Real), literal("\"s\"", P::String)},
                         Token(TokenType::LeftBracket, "[", 1, 1), Token(TokenType::RightBracket, "]", 1, 9));
  };
  // Elements keep their own types, with no widening of 1 to Real, and the string loses its quotes.
  EXPECT_EQ(eval(array()), Any(Any::Array{Any(1L), Any(2.5), Any("s")}));
  EXPECT_EQ(eval(Array::create({}, Token(), Token())), Any(Any::Array{}));

  EXPECT_EQ(eval(Indexing::create(array(), literal("0", P::Int))), Any(1L));
  EXPECT_EQ(eval(Indexing::create(array(), literal("2", P::Int))), Any("s"));
  EXPECT_TRUE(codes().empty());
  // Three elements allow indices 0 to 2, so 3 is the first one past the end. A negative index is
  // an error too and does not count from the back.
  EXPECT_TRUE(eval(Indexing::create(array(), literal("3", P::Int, 4))).isUndefined());
  EXPECT_TRUE(eval(Indexing::create(array(), negate(literal("1", P::Int, 5), P::Int))).isUndefined());
  EXPECT_EQ(codes(), (std::vector<ErrorCode>{30005, 30005}));
  EXPECT_EQ(reporter->getErrors()[0]->getColumn(), 4u);
  // The second error points at the minus in column 1, the start of the index, not at its operand
  // in column 5.
  EXPECT_EQ(reporter->getErrors()[1]->getColumn(), 1u);

  // A Real index, or indexing what is no array, fails without a diagnostic.
  EXPECT_TRUE(eval(Indexing::create(array(), literal("1.0", P::Real))).isUndefined());
  EXPECT_TRUE(eval(Indexing::create(literal("\"abc\"", P::String), literal("0", P::Int))).isUndefined());
  // The count is still 2, so the two failures above added nothing.
  EXPECT_EQ(codes().size(), 2u);
}

TEST_F(ExpressionEvaluatorTest, FailingElementDropsTheWholeArray) {
  auto failing = binary(literal("1", P::Int), "/", literal("0", P::Int));
  // This element would report a second 30001 if it were reached; the single code below shows that
  // evaluation stops at the first failure.
  auto never = binary(literal("1", P::Int), "/", literal("0.0", P::Real));
  auto array = Array::create({literal("1", P::Int), failing, never}, Token(), Token());
  EXPECT_TRUE(eval(array).isUndefined());
  EXPECT_EQ(codes(), std::vector<ErrorCode>{30001});
}

// The node is a well-typed literal that would otherwise give 1, so the valid flag alone causes the
// Undefined.
TEST_F(ExpressionEvaluatorTest, InvalidNodeGivesUndefinedWithoutReport) {
  auto node = literal("1", P::Int);
  node->setValid(false);
  EXPECT_TRUE(eval(node).isUndefined());
  EXPECT_TRUE(codes().empty());
}

// A bare name is looked up on thisObject, which must be set first. A name it lacks ends as 30002
// instead of a new object or member.
TEST_F(ExpressionEvaluatorTest, UnknownNameIsNotInstantiated) {
  evaluator->thisObject = std::make_shared<Object>();
  evaluator->thisObject->setDynamic("known", Any(3L));
  EXPECT_EQ(eval(Constant::create(Token(TokenType::Identifier, "known", 2, 3))), Any(3L));
  EXPECT_TRUE(eval(Constant::create(Token(TokenType::Identifier, "unknown", 2, 3))).isUndefined());
  EXPECT_EQ(codes(), std::vector<ErrorCode>{30002});
}

TEST_F(ExpressionEvaluatorTest, MemberOfAValueThatHoldsNoObjectIsADiagnostic) {
  evaluator->thisObject = std::make_shared<Object>();
  evaluator->thisObject->setDynamic("a", Any(1.5));
  auto access = MemberAccess::create(Constant::create(Token(TokenType::Identifier, "a", 3, 5)),
                                     Token(TokenType::Identifier, "b", 3, 7));
  access->setLastToken(Token(TokenType::Identifier, "b", 3, 7));
  Any value;
  EXPECT_NO_THROW(value = eval(access));
  EXPECT_TRUE(value.isUndefined());
  ASSERT_EQ(codes(), std::vector<ErrorCode>{30002});
  // Column 7 is the member name b; the value a, which holds the Real 1.5, is at column 5.
  EXPECT_EQ(reporter->getErrors()[0]->getColumn(), 7u);
}

}  // namespace
}  // namespace tavrin::Core
