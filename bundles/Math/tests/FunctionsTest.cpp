/*
 * Checks the scalar and list functions of Functions, which are static and so are called without an
 * object. The cases lie mostly at the edges: arguments outside a function's domain, empty lists,
 * zeros, infinities and NaN. Results are compared exactly where the arithmetic is exact and with
 * EXPECT_DOUBLE_EQ where rounding may enter.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "MathTestSupport.h"

namespace tavrin::Math::test {
namespace {

const double kPi = std::acos(-1.0);

TEST(FunctionsTest, ClampedAndPlainScalarFunctions) {
  // An argument outside [-1, 1] is taken as the nearer bound, so 2 gives the arcsine of 1. A NaN
  // is not clamped but handed on.
  EXPECT_DOUBLE_EQ(Functions::arcsin(2), kPi / 2);
  EXPECT_DOUBLE_EQ(Functions::arcsin(-3), -kPi / 2);
  EXPECT_EQ(Functions::arccos(1.0000001), 0);
  EXPECT_DOUBLE_EQ(Functions::arccos(-5), kPi);
  EXPECT_TRUE(std::isnan(Functions::arcsin(std::nan(""))));
  EXPECT_DOUBLE_EQ(Functions::arctan2(1, 0), kPi / 2);
  EXPECT_DOUBLE_EQ(Functions::arctan2(0, -1), kPi);
  EXPECT_TRUE(std::isnan(Functions::sqrt(-4)));
  EXPECT_EQ(Functions::sqrt(9), 3);
  EXPECT_EQ(Functions::pow(2, 10), 1024);
  EXPECT_GT(Functions::inf(), std::numeric_limits<double>::max());
  EXPECT_LT(Functions::neg_inf(), std::numeric_limits<double>::lowest());
}

TEST(FunctionsTest, EqualsApproxIsStrict) {
  EXPECT_TRUE(Functions::equals_approx(1, 1 + 1e-9));
  EXPECT_FALSE(Functions::equals_approx(1, 1 + 1e-7));
  // The bound itself, 2^-26 or about 1.5e-8, already counts as different; 1e-9 above lies below it
  // and 1e-7 beyond it.
  EXPECT_FALSE(Functions::equals_approx(0, std::ldexp(1.0, -26)));
  // Equal infinities are not approximately equal: their difference is NaN, and no comparison with
  // NaN holds.
  EXPECT_FALSE(Functions::equals_approx(Functions::inf(), Functions::inf()));
}

TEST(FunctionsTest, ListStatistics) {
  struct Case {
    std::vector<double> values;
    double mean, sum, min, max, median;
  } cases[] = {
      {{}, 0, 0, 0, 0, 0},
      {{5}, 5, 5, 5, 5, 5},
      {{1, 3}, 2, 4, 1, 3, 2},
      {{3, 1, 2}, 2, 6, 1, 3, 2},  // the median of the values, not of the middle position
      {{1, 2, 3, 4}, 2.5, 10, 1, 4, 2.5},
      {{4, 1, 3, 2}, 2.5, 10, 1, 4, 2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    EXPECT_EQ(Functions::mean(c.values), c.mean);
    EXPECT_EQ(Functions::sum(c.values), c.sum);
    EXPECT_EQ(Functions::min(c.values), c.min);
    EXPECT_EQ(Functions::max(c.values), c.max);
    EXPECT_EQ(Functions::median(c.values), c.median);
  }
  // The empty list gives NaN here, while the five functions above give 0 for it.
  EXPECT_TRUE(std::isnan(Functions::harmonic_mean({})));
  // Three values over the sum of their reciprocals, 1 + 0.5 + 0.25 = 1.75.
  EXPECT_DOUBLE_EQ(Functions::harmonic_mean({1, 2, 4}), 3 / 1.75);
  EXPECT_EQ(Functions::harmonic_mean({1, 0, 4}), 0);
  // A value as small as 1e-9 is treated like a zero, which makes the whole mean 0.
  EXPECT_EQ(Functions::harmonic_mean({1, 1e-9}), 0);
  // The reciprocals 1 and -1 cancel, and 2 / 0 is infinity.
  EXPECT_EQ(Functions::harmonic_mean({1, -1}), std::numeric_limits<double>::infinity());
  double nan = std::nan("");
  // The place of the NaN matters: in front it stays the result, further on it is passed over.
  EXPECT_TRUE(std::isnan(Functions::min({nan, 1, 2})));
  EXPECT_EQ(Functions::max({1, nan, 2}), 2);
  EXPECT_EQ(Functions::median({nan, 3, 1}), 3) << "NaN sorts last";
}

}  // namespace
}  // namespace tavrin::Math::test
