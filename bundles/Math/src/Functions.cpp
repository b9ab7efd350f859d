// Natives of Functions: scalar functions and statistics over lists.
#include <algorithm>
#include <cmath>
#include <limits>

#include <tavrin/Math/Functions.h>

namespace tavrin::Math {

namespace {
// 2^-26, the square root of the double epsilon.
constexpr double kApprox = 1.4901161193847656e-8;

// The argument of arcsin and arccos moved into [-1, 1]; NaN stays NaN.
double clampUnit(double x) { return x < -1.0 ? -1.0 : x > 1.0 ? 1.0 : x; }
}  // namespace

double Functions::sin(double x) { return std::sin(x); }
double Functions::cos(double x) { return std::cos(x); }
double Functions::tan(double x) { return std::tan(x); }
double Functions::arcsin(double x) { return std::asin(clampUnit(x)); }
double Functions::arccos(double x) { return std::acos(clampUnit(x)); }
double Functions::arctan(double x) { return std::atan(x); }
double Functions::arctan2(double y, double x) { return std::atan2(y, x); }
double Functions::sqrt(double x) { return std::sqrt(x); }
double Functions::pow(double base, double exponent) { return std::pow(base, exponent); }

bool Functions::equals_approx(double a, double b) { return std::abs(a - b) < kApprox; }

double Functions::inf() { return std::numeric_limits<double>::infinity(); }
double Functions::neg_inf() { return -std::numeric_limits<double>::infinity(); }

double Functions::sum(std::vector<double> values) {
  double total = 0.0;
  for (double v : values) total += v;
  return total;
}

double Functions::mean(std::vector<double> values) {
  if (values.empty()) return 0.0;
  double n = static_cast<double>(values.size());
  return sum(std::move(values)) / n;
}

double Functions::min(std::vector<double> values) {
  if (values.empty()) return 0.0;
  double result = values[0];
  for (double v : values) {
    if (v < result) result = v;
  }
  return result;
}

double Functions::max(std::vector<double> values) {
  if (values.empty()) return 0.0;
  double result = values[0];
  for (double v : values) {
    if (v > result) result = v;
  }
  return result;
}

double Functions::harmonic_mean(std::vector<double> values) {
  double reciprocals = 0.0;
  for (double v : values) {
    if (equals_approx(v, 0)) return 0.0;
    reciprocals += 1.0 / v;
  }
  return static_cast<double>(values.size()) / reciprocals;
}

// The statistical median: the list (the function's own copy) is sorted
// first, so the order in which the values are written does not matter.
double Functions::median(std::vector<double> values) {
  std::size_t n = values.size();
  if (n == 0) return 0.0;
  // NaN sorts after every number, so the order stays a strict weak one.
  std::sort(values.begin(), values.end(),
            [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
  if (n % 2 == 1) return values[n / 2];
  return mean({values[n / 2 - 1], values[n / 2]});
}

}  // namespace tavrin::Math
