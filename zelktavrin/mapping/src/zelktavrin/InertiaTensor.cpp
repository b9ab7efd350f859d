/*
 * Tests a symmetric matrix's leading principal minors in order of size and words the first that is
 * not above zero.
 */
#include <zelktavrin/InertiaTensor.h>

#include <cmath>

#include <fmt/format.h>

namespace zelktavrin {

std::string notPositiveDefinite(const zelk::SPDMatrix3x3& m) {
  const double a = m(0, 0), b = m(0, 1), c = m(0, 2), d = m(1, 1), e = m(1, 2), f = m(2, 2);
  for (double v : {a, b, c, d, e, f})
    if (!std::isfinite(v)) return "an entry is not a finite number";
  const double minor2 = a * d - b * b;
  const double determinant = a * (d * f - e * e) - b * (b * f - e * c) + c * (b * e - d * c);
  // Negated so that NaN fails too: finite entries near 1e200 overflow the products to infinity
  // minus infinity.
  if (!(a > 0)) return fmt::format("e00 is {}", a);
  if (!(minor2 > 0)) return fmt::format("e00 * e11 - e01 * e01 is {}", minor2);
  if (!(determinant > 0)) return fmt::format("its determinant is {}", determinant);
  return {};
}

}  // namespace zelktavrin
