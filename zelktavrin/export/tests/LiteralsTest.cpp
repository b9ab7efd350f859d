// The exporter's literal and assignment builders.

#include <gtest/gtest.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Expression.h>
#include <tavrin/Parser.h>
#include <zelktavrin/InertiaTensor.h>
#include <zelktavrin/ZelkToTavrinMapper.h>
#include <zelktavrin/detail/ExportNodes.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>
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
      // Rounded to the precision's digits, a decimal that fixed notation
      // writes whole: written so, as its reload is.
      {0.0999999999, 6, "0.100000"},
      {0.0500000001, 6, "0.050000"},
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
                           1e-300,  0.99999999, -0.00095, 2.2250738585072014e-308, 0.0999999999, 0.0500000001};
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

// The number of principal moments of a symmetric tensor below `x`: the
// negative pivots of t - x I (Sylvester's law of inertia), in long double.
int momentsBelow(const zelk::SPDMatrix3x3& t, long double x) {
  long double a[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = t(r, c) - (r == c ? x : 0);
  int negative = 0;
  for (int k = 0; k < 3; ++k) {
    negative += a[k][k] < 0;
    for (int r = k + 1; r < 3; ++r)
      for (int c = k + 1; c < 3; ++c) a[r][c] -= a[r][k] * a[k][c] / a[k][k];
  }
  return negative;
}

// R diag(moments) R^T, R the turn about `axis` by `angle`.
zelk::SPDMatrix3x3 turnedTensor(const std::array<double, 3>& moments, double angle,
                                const std::array<long double, 3>& axis = {1, 2, 3}) {
  const long double n = std::hypot(axis[0], axis[1], axis[2]), x = axis[0] / n, y = axis[1] / n, z = axis[2] / n;
  const long double c = std::cos(static_cast<long double>(angle)), s = std::sin(static_cast<long double>(angle));
  const long double r[3][3] = {{c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s},
                               {y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s},
                               {z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)}};
  zelk::Matrix3x3 m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      long double sum = 0;
      for (int k = 0; k < 3; ++k) sum += r[i][k] * moments[k] * r[j][k];
      m(i, j) = static_cast<double>(sum);
    }
  return zelk::SPDMatrix3x3(m);
}

// A tensor's text reads back positive definite with each principal moment to
// the precision's relative accuracy (half a unit in the last decimal of 0.1),
// and the reload's text is the same again. An ordinary tensor keeps its
// entries' text at the precision; a thin rod keeps its moment about its
// axis, far below the others, also turned out of the axes, where that moment
// is the difference of large entries; a rod too thin for any shorter text
// is written in the digits that read back as its tensor exactly.
TEST(ExportLiterals, TensorsReadBackWithTheirPrincipalMoments) {
  enum Kept { Ordinary, Moments, Exact };
  const double rod = 10 * (3e-8 + 1) / 12, axis = 10 * 1e-8 / 2;
  struct Case {
    const char* name;
    std::array<double, 3> moments;
    double angle;
    std::uint32_t precision;
    Kept kept;
  };
  const Case cases[] = {
      {"diag(1, 2, 3)", {1, 2, 3}, 0, 6, Ordinary},
      {"a turned box", {0.3, 0.5, 0.7}, 0.9, 6, Ordinary},
      {"a thin rod along y", {rod, axis, rod}, 0, 6, Moments},
      {"the rod at two decimals", {rod, axis, rod}, 0, 2, Moments},
      {"the rod turned", {rod, axis, rod}, 0.9, 6, Moments},
      {"a small bead turned", {4e-8, 4.2e-8, 4.4e-8}, 0.9, 6, Moments},
      {"a rod of 0.1 micrometre turned", {rod, 5e-14, rod}, 0.9, 6, Exact},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = exporter(c.precision);
    const zelk::SPDMatrix3x3 tensor = c.angle == 0 ? zelk::SPDMatrix3x3(zelk::Vec3(c.moments[0], c.moments[1],
                                                                                    c.moments[2]))
                                                   : turnedTensor(c.moments, c.angle);
    auto textOf = [&](const zelk::SPDMatrix3x3& t) {
      std::map<std::string, std::string> texts;
      for (auto& a : e.mapSPDMatrix3x3(testing::segmentsTokens({"inertia", "tensor"}), t))
        texts[a->getTargetSegments().back().lexeme] = expressionText(a->getValue());
      return texts;
    };
    const auto texts = textOf(tensor);
    zelk::Matrix3x3 read;
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) {
        const std::string& text = texts.at("e" + std::to_string(r) + std::to_string(col));
        auto constant = tavrin::Constant::create(tavrin::Token(tavrin::TokenType::Number, text, 0, 0));
        ASSERT_EQ(constant->realRead(), tavrin::Constant::NumberRead::Ok) << text;
        read(r, col) = constant->realValue();
        if (c.kept == Ordinary) {
          char fixed[64];
          *std::to_chars(fixed, fixed + 63, tensor(r, col), std::chars_format::fixed, 6).ptr = '\0';
          EXPECT_EQ(text, fixed);
        }
        if (c.kept == Exact) {
          EXPECT_EQ(read(r, col), tensor(r, col)) << text;
        }
      }
    const zelk::SPDMatrix3x3 reloaded(read);
    EXPECT_EQ(momentsBelow(reloaded, 0), 0);
    const long double accuracy = 5 * std::pow(10.0L, -static_cast<long double>(c.precision));
    auto sorted = c.moments;
    std::sort(sorted.begin(), sorted.end());
    // (Built in doubles, that rod's tensor is itself 1e-3 off its moments.)
    for (int i = 0; i < 3 && c.kept != Exact; ++i) {
      EXPECT_LE(momentsBelow(reloaded, sorted[i] * (1 - accuracy)), i) << sorted[i];
      EXPECT_GE(momentsBelow(reloaded, sorted[i] * (1 + accuracy)), i + 1) << sorted[i];
    }
    EXPECT_EQ(textOf(reloaded), texts);
  }
}

// A tensor that a load takes is written so that the load takes it again,
// also where two principal moments are 1e-8 to 1e-11 of the third: there the
// load's test, in doubles, and the moments disagree about a text that keeps
// the moments but makes the determinant's few remaining bits negative.
// Tensors turned at random (two seeds), read back as a load reads them.
TEST(ExportLiterals, NearSingularTensorsTheLoadTakesReadBackAsItTakesThem) {
  auto e = exporter(6);
  for (const std::uint64_t seed : {9u, 10u}) {
    std::mt19937_64 random(seed);
    auto uniform = [&](double low, double high) { return low + (high - low) * ((random() >> 11) * 0x1.0p-53); };
    int taken = 0;
    for (int n = 0; n < 1000; ++n) {
      const double largest = std::pow(10.0, uniform(-2, 1));
      const std::array<double, 3> moments = {largest, largest * std::pow(10.0, -uniform(8, 11)),
                                             largest * std::pow(10.0, -uniform(8, 11))};
      const double angle = uniform(0, 2 * std::numbers::pi);
      const std::array<long double, 3> axis = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
      const zelk::SPDMatrix3x3 tensor = turnedTensor(moments, angle, axis);
      if (!notPositiveDefinite(tensor).empty()) continue;  // not one the load takes
      ++taken;
      zelk::Matrix3x3 read;
      for (auto& a : e.mapSPDMatrix3x3(testing::segmentsTokens({"inertia", "tensor"}), tensor)) {
        const std::string name = a->getTargetSegments().back().lexeme, text = expressionText(a->getValue());
        auto constant = tavrin::Constant::create(tavrin::Token(tavrin::TokenType::Number, text, 0, 0));
        ASSERT_EQ(constant->realRead(), tavrin::Constant::NumberRead::Ok) << text;
        read(name[1] - '0', name[2] - '0') = constant->realValue();
      }
      const zelk::SPDMatrix3x3 reloaded(read);
      EXPECT_EQ(notPositiveDefinite(reloaded), "") << "seed " << seed << ", tensor " << n;
      EXPECT_EQ(momentsBelow(reloaded, 0), 0) << "seed " << seed << ", tensor " << n;
    }
    EXPECT_GT(taken, 500) << "seed " << seed;
  }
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
