// The exporter's literal and assignment builders.

#include <gtest/gtest.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Expression.h>
#include <tavrin/Parser.h>
#include <zelktavrin/ZelkToTavrinMapper.h>
#include <zelktavrin/detail/ExportNodes.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "ExportTestSupport.h"

namespace zelktavrin {
namespace {

using testing::expressionText;
using testing::flattenMember;

constexpr double kInf = std::numeric_limits<double>::infinity();

ZelkToTavrinMapper exporter(std::uint32_t precision) {
  return ZelkToTavrinMapper(nullptr, ZelkToTavrinTrimeshMode::INLINE, precision);
}

std::vector<std::string> lines(const std::shared_ptr<tavrin::VarAssignment>& assignment) {
  std::vector<std::string> out;
  flattenMember("M", *assignment, out);
  return out;
}

TEST(ExportLiterals, RealFormatting) {
  struct Case {
    double value;
    std::uint32_t precision;
    const char* text;
  };
  const Case cases[] = {
      {1.5, 6, "1.500000"},
      {-2.0, 6, "-2.000000"},
      {0.0, 6, "0.000000"},
      {-0.0, 6, "-0.000000"},
      {0.123456789, 6, "0.123457"},
      {0.05, 6, "0.050000"},
      {1.2e-5, 6, "0.000012"},
      // Fixed notation would lose these values' leading digits, down to zero:
      // exponent form with the precision's digits after the first.
      {1e-9, 6, "1e-9"},
      {-1e-9, 6, "-1e-9"},
      {1e-14, 6, "1e-14"},
      {1.23456789e-7, 6, "1.234568e-7"},
      {1.23456e-5, 6, "1.23456e-5"},
      {0.0123456789, 6, "1.234568e-2"},
      {3e-35, 10, "3e-35"},
      {0.04, 1, "4e-2"},
      {0.5, 0, "0"},
      {2.5, 0, "2"},
      {1.25, 1, "1.2"},
      {0.1, 20, "0.10000000000000000555"},
      {1e20, 6, "100000000000000000000.000000"},
      {1e-300, 3, "1e-300"},
      {123456789.125, 2, "123456789.12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exporter(c.precision).realToken(c.value).lexeme, c.text) << c.value << " at " << c.precision;
    EXPECT_EQ(exporter(c.precision).realToken(c.value).type, tavrin::TokenType::Number);
  }
  // The largest double in full, and the smallest one's every digit.
  const std::string max = exporter(0).realToken(std::numeric_limits<double>::max()).lexeme;
  EXPECT_EQ(max.size(), 309u);
  EXPECT_EQ(max.substr(0, 6), "179769");
  const std::string tiny = exporter(1074).realToken(std::numeric_limits<double>::denorm_min()).lexeme;
  EXPECT_EQ(tiny.size(), 2u + 1074u);
  EXPECT_EQ(tiny.back(), '5');
}

// Every finite value's text is one number token of the language that reads
// back to the precision's significant digits, and writing what was read
// gives the same text again (an export of a reload is a fixpoint).
TEST(ExportLiterals, RealsReadBackToThePrecisionAndRewriteTheSame) {
  const double values[] = {1.5,     -2,       0.1,      1.0 / 3,   -0.2871,         0.0123456789, 1.2e-5,
                           1e-9,    -3.3e-8,  1e-14,    1.2345e-5, 6.02214076e23,   123.456789,   5e-324,
                           1e-300,  0.99999999, -0.00095, 2.2250738585072014e-308};
  for (std::uint32_t precision : {1u, 3u, 6u, 10u, 17u}) {
    auto e = exporter(precision);
    for (double value : values) {
      const tavrin::Token token = e.realToken(value);
      // A minus sign is an operator in source; the digits are one number.
      const std::string_view digits = std::string_view(token.lexeme).substr(token.lexeme.front() == '-');
      tavrin::ErrorReporter reporter;
      const auto tokens = tavrin::Lexer::tokenize(digits.data(), digits.size(), "test", reporter);
      EXPECT_EQ(reporter.getErrorCount(), 0u) << token.lexeme;
      ASSERT_EQ(tokens.size(), 2u) << token.lexeme;
      EXPECT_EQ(tokens[0].lexeme, digits);
      auto constant = tavrin::Constant::create(token);
      ASSERT_EQ(constant->realRead(), tavrin::Constant::NumberRead::Ok) << token.lexeme;
      const double read = constant->realValue();
      EXPECT_LE(std::abs(read - value), 0.5 * std::pow(10.0, 1.0 - precision) * std::abs(value))
          << value << " at " << precision << ": " << token.lexeme;
      EXPECT_EQ(e.realToken(read).lexeme, token.lexeme) << value << " at " << precision;
    }
  }
}

TEST(ExportLiterals, PrecisionIsCappedAtTheDigitsADoubleHas) {
  ZelkToTavrinMapper huge(nullptr, ZelkToTavrinTrimeshMode::INLINE, 4294967295u);
  EXPECT_EQ(huge.getPrecision(), ZelkToTavrinMapper::kMaxPrecision);
  EXPECT_EQ(huge.realToken(1.0).lexeme.size(), 2u + ZelkToTavrinMapper::kMaxPrecision);
}

TEST(ExportLiterals, NonFiniteValuesAreNeverWrittenBare) {
  auto e = exporter(6);
  EXPECT_EQ(lines(e.realAssignment("inertia.mass", kInf)), (std::vector<std::string>{"M.inertia.mass = Math.INF"}));
  EXPECT_EQ(lines(e.realAssignment("a", -kInf)), (std::vector<std::string>{"M.a = Math.NEG_INF"}));
  EXPECT_EQ(lines(e.realAssignment("a", std::nan(""))), (std::vector<std::string>{"M.a = 0.000000"}));
  // Also inside a prefixed target, such as an inertia tensor entry.
  auto in = e.realAssignmentIn(testing::segmentsTokens({"inertia", "tensor"}), "e00", kInf);
  EXPECT_EQ(lines(in), (std::vector<std::string>{"M.inertia.tensor.e00 = Math.INF"}));
}

TEST(ExportLiterals, BoolSymbolAndStringAssignments) {
  auto e = exporter(6);
  EXPECT_EQ(lines(e.boolAssignment("enable_collisions", false)),
            (std::vector<std::string>{"M.enable_collisions = false"}));
  // A dotted symbol stays one identifier, written between back quotes.
  auto symbol = e.symbolAssignment("reference_body", "sys.body");
  EXPECT_EQ(symbol->getValue()->getFirstToken().lexeme, "sys.body");
  EXPECT_EQ(lines(symbol), (std::vector<std::string>{"M.reference_body = `sys.body`"}));
  EXPECT_EQ(lines(e.stringAssignment("path", "a.obj", true)), (std::vector<std::string>{"M.path = @\"a.obj\""}));
  EXPECT_EQ(lines(e.stringAssignment("unique_name", "steel", false)),
            (std::vector<std::string>{"M.unique_name = \"steel\""}));
}

TEST(ExportLiterals, StringsWithQuotesReadBackAsTheirText) {
  auto e = exporter(6);
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"say \"hi\" now", "\"\"\"say \"hi\" now\"\"\""},
      {"two\nlines", "\"\"\"two\nlines\"\"\""},
      {"ends with \"", "\"ends with '\""},
      {"a \"\"\" run", "\"a ''' run\""},
  };
  for (const Case& c : cases) {
    auto assignment = e.stringAssignment("unique_name", c.text, false);
    EXPECT_EQ(expressionText(assignment->getValue()), c.written) << c.text;
    const std::string source = "m is M:\n    unique_name: " + expressionText(assignment->getValue()) + "\n";
    tavrin::ErrorReporter reporter;
    testing::owned(tavrin::Parser::parseDocument(source, "t", reporter));
    EXPECT_EQ(reporter.getErrorCount(), 0u) << c.text;
  }
}

// Rounding noise is judged against the finite components: an infinite one
// stays, and so do the others.
TEST(ExportLiterals, RoundingNoiseIsJudgedAgainstFiniteComponents) {
  const double inf = std::numeric_limits<double>::infinity();
  const zelk::Vec3 v = detail::settled(zelk::Vec3(inf, 1e-3, 0.5));
  EXPECT_EQ(v.x(), inf);
  EXPECT_EQ(v.y(), 1e-3);
  EXPECT_EQ(v.z(), 0.5);
  EXPECT_EQ(detail::settled(zelk::Vec3(2e-16, 1, 0)).x(), 0.0);
}

TEST(ExportLiterals, InertiaTensorOrder) {
  auto e = exporter(1);
  zelk::SPDMatrix3x3 m(zelk::Matrix3x3(1, 2, 3, 2, 4, 5, 3, 5, 6));
  std::vector<std::string> out;
  for (auto& a : e.mapSPDMatrix3x3(testing::segmentsTokens({"inertia", "tensor"}), m)) flattenMember("M", *a, out);
  EXPECT_EQ(out, (std::vector<std::string>{
                     "M.inertia.tensor.e00 = 1.0", "M.inertia.tensor.e10 = 2.0", "M.inertia.tensor.e20 = 3.0",
                     "M.inertia.tensor.e11 = 4.0", "M.inertia.tensor.e01 = 2.0", "M.inertia.tensor.e02 = 3.0",
                     "M.inertia.tensor.e22 = 6.0", "M.inertia.tensor.e12 = 5.0", "M.inertia.tensor.e21 = 5.0"}));
}

}  // namespace
}  // namespace zelktavrin
