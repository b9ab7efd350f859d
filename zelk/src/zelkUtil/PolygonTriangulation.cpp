#include <zelkUtil/PolygonTriangulation.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

// Whether q lies inside the triangle a, b, c (turning left) or on its edges.
// The sides are tested by the sign of the turn each makes with q, so that a
// corner on an edge, or on the line through one, is judged as exactly as the
// corners' own turns are.
bool insideOrOn(Point a, Point b, Point c, Point q) {
  return turn(a, b, q) >= 0 && turn(b, c, q) >= 0 && turn(c, a, q) >= 0;
}

// Whether the direction from corner x towards `to` runs strictly inside the
// angle of a triangle (turning left) at x, between its next corner y and its
// previous one z.
bool entersCorner(Point x, Point y, Point z, Point to) { return turn(x, y, to) > 0 && turn(x, to, z) > 0; }

// The corner of a quad, laid into a plane, from which its diagonal runs
// inside it: its reflex corner; else (the quad is convex, and either
// diagonal runs inside) an all but straight one, from which the diagonal
// leaves no sliver; else the first.
std::uint32_t quadStart(const std::vector<Point>& q) {
  for (std::uint32_t i = 0; i < 4; ++i)
    if (turn(q[(i + 3) % 4], q[i], q[(i + 1) % 4]) < 0) return i;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const Point a = q[(i + 3) % 4], b = q[i], c = q[(i + 1) % 4];
    const double lx = a.x - b.x, ly = a.y - b.y, rx = c.x - b.x, ry = c.y - b.y;
    if (lx * rx + ly * ry < 0 && turn(a, b, c) <= 1e-6 * std::hypot(lx, ly) * std::hypot(rx, ry)) return i;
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

// The corners of a polygon laid into a plane, less each that repeats the one
// before it (the last one included when it repeats the first): their
// positions in the polygon.
std::vector<std::uint32_t> distinctCorners(const std::vector<Point>& points) {
  std::vector<std::uint32_t> kept;
  kept.reserve(points.size());
  for (std::uint32_t i = 0; i < points.size(); ++i)
    if (kept.empty() || points[i] != points[kept.back()]) kept.push_back(i);
  while (kept.size() > 1 && points[kept.back()] == points[kept.front()]) kept.pop_back();
  return kept;
}

// Ear clipping over a ring of the polygon's corners. An ear is a corner that
// turns left whose triangle with its neighbours holds no other corner, not
// even on its edges (a reflex corner on the diagonal would leave the
// triangle reaching outside the outline). Only reflex corners (those that do
// not turn left) need testing, as a triangle that holds a corner of a simple
// polygon holds a reflex one. Where the outline touches itself, a corner at
// the very place of one of the triangle's own blocks it when one of its
// edges runs into the triangle's angle there.
//
// Ears whose corner is all but straight or very sharp are slivers: they are
// passed over while any other ear is left, as they always were, and clipped
// once none is (a thin band bent round has no other).
//
// What each corner is stays known until its neighbours change, or those of
// a corner at its place or at its neighbours' (a clipped ear neither frees
// nor blocks a corner elsewhere of a simple polygon). So a polygon of n
// corners, r of them reflex, is judged about 3n times in 1 + r steps each,
// and walked round in at most n steps an ear: some 3n·r + n² steps at most,
// and more only where many corners meet at one place.
class EarClipper {
public:
  EarClipper(std::vector<Point> points, std::vector<std::uint32_t>& out, std::uint64_t& steps)
      : p(std::move(points)), n(static_cast<std::uint32_t>(p.size())), left(n), next(n), prev(n), slot(n, kNone),
        kind(n, Ear::kUnknown), out(out), steps(steps) {
    for (std::uint32_t i = 0; i < n; ++i) {
      next[i] = (i + 1) % n;
      prev[i] = (i + n - 1) % n;
    }
    counts[static_cast<std::size_t>(Ear::kUnknown)] = n;
    findTwins();
  }

  bool run() {
    for (std::uint32_t i = 0; i < n; ++i) classify(i);
    for (std::uint32_t i = 0; i < n; ++i)
      if (kind[i] != Ear::kGone) tidy(i);
    std::uint32_t from = 0;
    while (kind[from] == Ear::kGone) ++from;
    while (left > 3) {
      std::uint32_t ear = kNone;
      if (!findEar(from, ear)) return false;
      if (ear == kNone) {
        fanFrom(highest(from));
        return true;
      }
      const std::uint32_t before = prev[ear];
      emit(before, ear, next[ear]);
      unlink(ear);
      from = tidy(next[tidy(before)]);
    }
    if (left < 3) return true;
    std::array<std::uint32_t, 3> last{from, next[from], next[next[from]]};
    std::sort(last.begin(), last.end());
    emit(last[0], last[1], last[2]);
    return true;
  }

private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  enum class Ear : std::uint8_t { kUnknown, kNone, kSliver, kClean, kGone };

  // The first ear from corner `from` on, in the ring's order: a clean one
  // while any is left, else a sliver. Corners are judged as the search
  // reaches them. When there is neither, every corner is judged afresh once
  // a polygon, lest one was judged wrong where the outline touches itself;
  // then kNone: the polygon crosses itself. False once the steps run out.
  bool findEar(std::uint32_t from, std::uint32_t& ear) {
    for (;;) {
      const bool clean = count(Ear::kClean) > 0 || count(Ear::kUnknown) > 0;
      if (!clean && count(Ear::kSliver) == 0) {
        if (judgedAfresh) return true;
        judgedAfresh = true;
        for (std::uint32_t k = 0, v = from; k < left; ++k, v = next[v]) setKind(v, Ear::kUnknown);
        continue;
      }
      // Once round the ring at most: every corner is judged by then.
      const Ear wanted = clean ? Ear::kClean : Ear::kSliver;
      std::uint32_t v = from;
      for (std::uint32_t k = 0; k < left; ++k, v = next[v]) {
        if (steps == 0) return false;
        --steps;
        if (kind[v] == Ear::kUnknown && !judge(v)) return false;
        if (kind[v] == wanted) {
          ear = v;
          return true;
        }
      }
    }
  }

  // Judges corner v as an ear between its neighbours; false once the steps
  // run out.
  bool judge(std::uint32_t v) {
    const bool convex = slot[v] == kNone;
    const std::uint64_t cost = 1 + (convex ? reflex.size() + twins.size() : 0);
    if (steps < cost) return false;
    steps -= cost;
    setKind(v, convex ? earAt(prev[v], v, next[v]) : Ear::kNone);
    return true;
  }

  Ear earAt(std::uint32_t before, std::uint32_t ear, std::uint32_t after) const {
    const Point a = p[before], b = p[ear], c = p[after];
    if (!(turn(a, b, c) > 0)) return Ear::kNone;
    const double xMin = std::min({a.x, b.x, c.x}), xMax = std::max({a.x, b.x, c.x});
    const double yMin = std::min({a.y, b.y, c.y}), yMax = std::max({a.y, b.y, c.y});
    for (const Point q : reflexPoints)
      if (q.x >= xMin && q.x <= xMax && q.y >= yMin && q.y <= yMax && q != a && q != b && q != c &&
          insideOrOn(a, b, c, q))
        return Ear::kNone;
    for (const std::uint32_t t : twins) {
      if (kind[t] == Ear::kGone || t == before || t == ear || t == after) continue;
      for (const Point to : {p[prev[t]], p[next[t]]})
        if ((p[t] == a && entersCorner(a, b, c, to)) || (p[t] == b && entersCorner(b, c, a, to)) ||
            (p[t] == c && entersCorner(c, a, b, to)))
          return Ear::kNone;
    }
    const double lx = a.x - b.x, ly = a.y - b.y, rx = c.x - b.x, ry = c.y - b.y;
    const double cosine = (lx * rx + ly * ry) / (std::hypot(lx, ly) * std::hypot(rx, ry));
    return std::abs(cosine - 1) < 1e-6 || std::abs(cosine + 1) < 1e-6 ? Ear::kSliver : Ear::kClean;
  }

  // Takes corner v out of the ring.
  void unlink(std::uint32_t v) {
    const std::uint32_t before = prev[v], after = next[v];
    next[before] = after;
    prev[after] = before;
    unlist(v);
    setKind(v, Ear::kGone);
    --left;
    classify(before);
    classify(after);
    for (const std::uint32_t moved : {v, before, after}) forget(moved);
  }

  // Takes out of the ring, from corner v on, what encloses nothing: a corner
  // at the place of its neighbour, the tip of a spike (a corner whose
  // neighbours are at one place). Such are left where the outline touches
  // itself. The corner left in v's stead.
  std::uint32_t tidy(std::uint32_t v) {
    while (left >= 3) {
      if (p[v] == p[next[v]]) {
        unlink(next[v]);
      } else if (p[prev[v]] == p[v] || p[prev[v]] == p[next[v]]) {
        const std::uint32_t before = prev[v];
        unlink(v);
        v = before;
      } else {
        break;
      }
    }
    return v;
  }

  // Corner v's neighbours changed, or it was clipped: it is judged again
  // when reached, and so are the corners at its place and their neighbours,
  // whose triangles its edges may now enter or leave.
  void forget(std::uint32_t v) {
    if (kind[v] != Ear::kGone) setKind(v, Ear::kUnknown);
    if (twinAt[v] == kNone) return;
    for (std::uint32_t k = twinAt[v]; k < twins.size() && p[twins[k]] == p[v]; ++k) forgetAround(twins[k]);
    for (std::uint32_t k = twinAt[v]; k > 0 && p[twins[k - 1]] == p[v]; --k) forgetAround(twins[k - 1]);
  }

  void forgetAround(std::uint32_t t) {
    if (kind[t] == Ear::kGone) return;
    for (const std::uint32_t v : {prev[t], t, next[t]}) setKind(v, Ear::kUnknown);
  }

  void setKind(std::uint32_t v, Ear k) {
    --counts[static_cast<std::size_t>(kind[v])];
    ++counts[static_cast<std::size_t>(k)];
    kind[v] = k;
  }

  std::uint32_t count(Ear k) const { return counts[static_cast<std::size_t>(k)]; }

  // The corners at the place of another: where the outline touches itself.
  // They are listed by place, so that those at one place are side by side.
  void findTwins() {
    struct Placed {
      Point at;
      std::uint32_t corner;
    };
    std::vector<Placed> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = {p[i], i};
    std::sort(order.begin(), order.end(),
              [](const Placed& u, const Placed& v) { return std::tie(u.at.x, u.at.y) < std::tie(v.at.x, v.at.y); });
    twinAt.assign(n, kNone);
    for (std::uint32_t k = 0; k < n; ++k)
      if ((k > 0 && order[k].at == order[k - 1].at) || (k + 1 < n && order[k].at == order[k + 1].at)) {
        twinAt[order[k].corner] = static_cast<std::uint32_t>(twins.size());
        twins.push_back(order[k].corner);
      }
  }

  // Keeps the list of reflex corners up to date for corner i.
  void classify(std::uint32_t i) {
    const bool isReflex = !(turn(p[prev[i]], p[i], p[next[i]]) > 0);
    if (isReflex && slot[i] == kNone) {
      slot[i] = static_cast<std::uint32_t>(reflex.size());
      reflex.push_back(i);
      reflexPoints.push_back(p[i]);
    } else if (!isReflex) {
      unlist(i);
    }
  }

  void unlist(std::uint32_t i) {
    if (slot[i] == kNone) return;
    const std::uint32_t moved = reflex.back();
    reflex[slot[i]] = moved;
    reflexPoints[slot[i]] = p[moved];
    reflexPoints.pop_back();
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

  std::uint32_t highest(std::uint32_t from) const {
    std::uint32_t top = from;
    for (std::uint32_t k = 0, v = from; k < left; ++k, v = next[v]) top = std::max(top, v);
    return top;
  }

  void fanFrom(std::uint32_t first) {
    for (std::uint32_t k = next[first]; next[k] != first; k = next[k]) out.insert(out.end(), {first, k, next[k]});
  }

  std::vector<Point> p;
  std::uint32_t n, left;
  std::vector<std::uint32_t> next, prev, slot, reflex, twins, twinAt;
  std::vector<Point> reflexPoints;  // beside `reflex`, to be read in one sweep
  std::vector<Ear> kind;
  std::array<std::uint32_t, 5> counts{};
  std::vector<std::uint32_t>& out;
  std::uint64_t& steps;
  std::uint32_t lastFirst = kNone;
  bool judgedAfresh = false;
};

void quadTriangles(const std::vector<Point>& points, std::vector<std::uint32_t>& triangles) {
  const std::uint32_t s = quadStart(points);
  triangles.insert(triangles.end(), {s, (s + 1) % 4, (s + 2) % 4, s, (s + 2) % 4, (s + 3) % 4});
}

}  // namespace

bool triangulatePolygon(std::span<const Corner> corners, std::vector<std::uint32_t>& triangles, std::uint64_t& steps) {
  if (corners.size() == 3) {
    triangles.insert(triangles.end(), {0, 1, 2});
    return true;
  }
  std::vector<Point> points = projected(corners);
  const std::vector<std::uint32_t> kept = distinctCorners(points);
  const std::size_t before = triangles.size();
  if (kept.size() < corners.size()) {
    // A repeated corner gives no triangle of its own: the rest is
    // triangulated, its triangles renumbered to the polygon's corners.
    std::vector<Corner> rest;
    rest.reserve(kept.size());
    for (const std::uint32_t k : kept) rest.push_back(corners[k]);
    if (rest.size() >= 3 && !triangulatePolygon(rest, triangles, steps)) return false;
    for (std::size_t t = before; t < triangles.size(); ++t) triangles[t] = kept[triangles[t]];
    return true;
  }
  if (corners.size() == 4) {
    quadTriangles(points, triangles);
    return true;
  }
  triangles.reserve(before + 3 * (corners.size() - 2));
  if (EarClipper(std::move(points), triangles, steps).run()) return true;
  triangles.resize(before);
  return false;
}

}  // namespace zelkUtil
