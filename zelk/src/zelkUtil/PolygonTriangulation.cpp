#include <zelkUtil/PolygonTriangulation.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <tuple>

namespace zelkUtil {
namespace {

using Corner = std::array<double, 3>;

struct Point {
  double x, y;
  bool operator==(const Point&) const = default;
};

// Twice the signed area of the triangle o, a, b: positive when it turns left.
double turn(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Whether q lies inside the triangle p0, p1, p2 or on its edges (by its
// barycentric coordinates).
bool insideOrOn(Point p0, Point p1, Point p2, Point q) {
  const double ax = p1.x - p0.x, ay = p1.y - p0.y, bx = p2.x - p0.x, by = p2.y - p0.y;
  const double qx = q.x - p0.x, qy = q.y - p0.y;
  const double aa = ax * ax + ay * ay, ab = ax * bx + ay * by, bb = bx * bx + by * by;
  const double aq = ax * qx + ay * qy, bq = bx * qx + by * qy;
  const double area = aa * bb - ab * ab;
  if (area == 0) return false;
  const double u = (bb * aq - ab * bq) / area, v = (aa * bq - ab * aq) / area;
  return u >= 0 && v >= 0 && u + v <= 1;
}

Corner minus(const Corner& a, const Corner& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Corner unit(const Corner& a) {
  const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return length > 0 ? Corner{a[0] / length, a[1] / length, a[2] / length} : a;
}

double angle(const Corner& a, const Corner& b) {
  return std::acos(std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0, 1.0));
}

// The corner of a quad from which its diagonal runs inside it: one whose
// edges make more than a half turn with that diagonal, else the first.
std::uint32_t quadStart(std::span<const Corner> q) {
  for (std::uint32_t i = 0; i < 4; ++i) {
    const Corner& v = q[i];
    const Corner diagonal = unit(minus(q[(i + 2) % 4], v));
    if (angle(unit(minus(q[(i + 3) % 4], v)), diagonal) + angle(unit(minus(q[(i + 1) % 4], v)), diagonal) >
        std::numbers::pi)
      return i;
  }
  return 0;
}

// The corners laid into the coordinate plane the polygon's normal (Newell's,
// which follows its winding) is most nearly upright in, turning left.
std::vector<Point> projected(std::span<const Corner> corners) {
  Corner normal{};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const Corner& a = corners[i];
    const Corner& b = corners[(i + 1) % corners.size()];
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  const double nx = std::abs(normal[0]), ny = std::abs(normal[1]), nz = std::abs(normal[2]);
  int u = 0, v = 1, upright = 2;
  if (nx > ny) {
    if (nx > nz) u = 1, v = 2, upright = 0;
  } else if (ny > nz) {
    u = 2, v = 0, upright = 1;
  }
  if (normal[static_cast<std::size_t>(upright)] < 0) std::swap(u, v);
  std::vector<Point> points;
  points.reserve(corners.size());
  for (const Corner& c : corners) points.push_back({c[static_cast<std::size_t>(u)], c[static_cast<std::size_t>(v)]});
  return points;
}

// Ear clipping over a ring of the polygon's corners. An ear is a corner that
// turns left, not all but straight, whose triangle with its neighbours holds
// no other corner, not even on its edges (a reflex corner on the diagonal
// would leave the triangle reaching outside the outline); only reflex
// corners (those that do not turn left) need testing, as a triangle that
// holds a corner of a simple polygon holds a reflex one.
class EarClipper {
public:
  EarClipper(std::vector<Point> points, std::vector<std::uint32_t>& out, std::uint64_t& steps)
      : p(std::move(points)), n(static_cast<std::uint32_t>(p.size())), next(n), prev(n), slot(n, kNone),
        out(out), steps(steps) {
    for (std::uint32_t i = 0; i < n; ++i) {
      next[i] = (i + 1) % n;
      prev[i] = (i + n - 1) % n;
    }
    for (std::uint32_t i = 0; i < n; ++i) classify(i);
  }

  bool run() {
    std::uint32_t left = n, before = n - 1, after = 0;
    while (left > 3) {
      // The next ear, searched from where the last one was clipped; after
      // two rounds without one, none is left.
      std::uint32_t ear = after;
      int rounds = 0;
      for (;; before = ear, ear = after) {
        after = next[ear];
        if (after < ear && ++rounds == 2) break;
        const auto found = isEar(before, ear, after);
        if (!found) return false;
        if (*found) break;
      }
      if (rounds == 2) {
        fanFrom(ear);
        return true;
      }
      emit(before, ear, after);
      next[before] = after;
      prev[after] = before;
      unlist(ear);
      classify(before);
      classify(after);
      --left;
    }
    std::array<std::uint32_t, 3> last{after, next[after], next[next[after]]};
    std::sort(last.begin(), last.end());
    emit(last[0], last[1], last[2]);
    return true;
  }

private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  // Whether the corner is an ear between its neighbours; none once the steps
  // run out.
  std::optional<bool> isEar(std::uint32_t before, std::uint32_t ear, std::uint32_t after) {
    if (steps < 1 + reflex.size()) return std::nullopt;
    steps -= 1 + reflex.size();
    const Point a = p[before], b = p[ear], c = p[after];
    if (!(turn(a, b, c) > 0)) return false;
    const double lx = a.x - b.x, ly = a.y - b.y, rx = c.x - b.x, ry = c.y - b.y;
    const double cosine = (lx * rx + ly * ry) / (std::hypot(lx, ly) * std::hypot(rx, ry));
    if (std::abs(cosine - 1) < 1e-6 || std::abs(cosine + 1) < 1e-6) return false;
    for (std::uint32_t r : reflex) {
      const Point q = p[r];
      if (q != a && q != b && q != c && insideOrOn(a, b, c, q)) return false;
    }
    return true;
  }

  // Keeps the list of reflex corners up to date for corner i.
  void classify(std::uint32_t i) {
    const bool isReflex = !(turn(p[prev[i]], p[i], p[next[i]]) > 0);
    if (isReflex && slot[i] == kNone) {
      slot[i] = static_cast<std::uint32_t>(reflex.size());
      reflex.push_back(i);
    } else if (!isReflex) {
      unlist(i);
    }
  }

  void unlist(std::uint32_t i) {
    if (slot[i] == kNone) return;
    const std::uint32_t moved = reflex.back();
    reflex[slot[i]] = moved;
    slot[moved] = slot[i];
    reflex.pop_back();
    slot[i] = kNone;
  }

  // A triangle whose first corner is the last triangle's first corner starts
  // at its third instead, so that consecutive triangles lead with different
  // corners.
  void emit(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (a == lastFirst) std::tie(a, b, c) = std::tuple(c, a, b);
    lastFirst = a;
    out.insert(out.end(), {a, b, c});
  }

  void fanFrom(std::uint32_t first) {
    for (std::uint32_t k = next[first]; next[k] != first; k = next[k]) out.insert(out.end(), {first, k, next[k]});
  }

  std::vector<Point> p;
  std::uint32_t n;
  std::vector<std::uint32_t> next, prev, slot, reflex;
  std::vector<std::uint32_t>& out;
  std::uint64_t& steps;
  std::uint32_t lastFirst = kNone;
};

}  // namespace

bool triangulatePolygon(std::span<const Corner> corners, std::vector<std::uint32_t>& triangles, std::uint64_t& steps) {
  const std::size_t n = corners.size();
  if (n == 3) {
    triangles.insert(triangles.end(), {0, 1, 2});
    return true;
  }
  if (n == 4) {
    const std::uint32_t s = quadStart(corners);
    triangles.insert(triangles.end(), {s, (s + 1) % 4, (s + 2) % 4, s, (s + 2) % 4, (s + 3) % 4});
    return true;
  }
  const std::size_t before = triangles.size();
  triangles.reserve(before + 3 * (n - 2));
  if (EarClipper(projected(corners), triangles, steps).run()) return true;
  triangles.resize(before);
  return false;
}

}  // namespace zelkUtil
