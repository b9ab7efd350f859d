#include <zelktavrin/MeshSurface.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace zelktavrin {

namespace {

// Below this share of their extent, points lie in one plane; below this
// share of the sum of the tetrahedra's sizes, what a mesh's tetrahedra add up
// to is rounding noise.
constexpr double kFlat = 1e-9;
constexpr double kCancelled = 1e-9;

bool lexicographicLess(const zelk::Vec3& a, const zelk::Vec3& b) {
  if (a.x() != b.x()) return a.x() < b.x();
  if (a.y() != b.y()) return a.y() < b.y();
  return a.z() < b.z();
}

template <typename Points>
bool spanVolume(const Points& points) {
  if (points.size() < 4) return false;
  // A plane through three of the points far apart: the first, the one
  // farthest from it, the one farthest from the line through both.
  const zelk::Vec3 p0 = points[0];
  zelk::Vec3 p1 = p0;
  double far = 0;
  for (const zelk::Vec3& p : points)
    if (const double d = (p - p0).length2(); d > far) {
      far = d;
      p1 = p;
    }
  const zelk::Vec3 axis = p1 - p0;
  zelk::Vec3 normal;
  double wide = 0;
  for (const zelk::Vec3& p : points)
    if (const zelk::Vec3 n = (p - p0) ^ axis; n.length2() > wide) {
      wide = n.length2();
      normal = n;
    }
  if (!(wide > 0)) return false;
  normal = normal / std::sqrt(wide);
  const double extent = std::sqrt(far);
  for (const zelk::Vec3& p : points)
    if (std::abs(normal * (p - p0)) > kFlat * extent) return true;
  return false;
}

}  // namespace

bool pointsSpanVolume(const zelk::VectorPOD<zelk::Vec3>& points) { return spanVolume(points); }

MeshSurface examineMeshSurface(const zelk::VectorPOD<zelk::Vec3>& vertices,
                               const zelk::VectorPOD<std::uint32_t>& indices) {
  MeshSurface surface;
  const std::size_t count = vertices.size();
  // Each vertex numbered by its place: vertices at the same place are one
  // corner of the surface.
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return lexicographicLess(vertices[a], vertices[b]); });
  std::vector<std::uint32_t> place(count);
  std::vector<zelk::Vec3> places;
  places.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i == 0 || vertices[order[i]] != vertices[order[i - 1]]) places.push_back(vertices[order[i]]);
    place[order[i]] = static_cast<std::uint32_t>(places.size() - 1);
  }

  // The places the triangles use, and their bounding box's centre: the
  // volume is summed as tetrahedra from there.
  std::vector<char> used(places.size(), 0);
  std::vector<std::uint64_t> edges;
  edges.reserve(indices.size());
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    if (indices[t] >= count || indices[t + 1] >= count || indices[t + 2] >= count) continue;
    const std::uint32_t corner[3] = {place[indices[t]], place[indices[t + 1]], place[indices[t + 2]]};
    for (std::uint32_t c : corner) used[c] = 1;
    if (corner[0] == corner[1] || corner[1] == corner[2] || corner[2] == corner[0]) continue;
    for (int k = 0; k < 3; ++k)
      edges.push_back(std::uint64_t{corner[k]} << 32 | corner[(k + 1) % 3]);
  }
  zelk::VectorPOD<zelk::Vec3> usedPlaces;
  for (std::size_t p = 0; p < places.size(); ++p)
    if (used[p]) usedPlaces.push_back(places[p]);
  if (!spanVolume(usedPlaces)) {
    surface.volume = MeshSurface::Volume::Flat;
  } else {
    zelk::Vec3 low = usedPlaces.front(), high = low;
    for (const zelk::Vec3& p : usedPlaces)
      for (int i = 0; i < 3; ++i) {
        low[i] = std::min(low[i], p[i]);
        high[i] = std::max(high[i], p[i]);
      }
    const zelk::Vec3 o = (low + high) * 0.5;
    double volume = 0, size = 0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
      if (indices[t] >= count || indices[t + 1] >= count || indices[t + 2] >= count) continue;
      const zelk::Vec3 a = vertices[indices[t]] - o, b = vertices[indices[t + 1]] - o, c = vertices[indices[t + 2]] - o;
      const double v = a * (b ^ c);
      volume += v;
      size += std::abs(v);
    }
    if (!(std::abs(volume) > kCancelled * size)) surface.volume = MeshSurface::Volume::Cancels;
  }

  // Each edge as its triangles run it: from one place to the next. A closed
  // surface whose triangles all turn the same way runs each edge once each
  // way.
  std::sort(edges.begin(), edges.end());
  auto runs = [&](std::uint32_t from, std::uint32_t to) {
    const std::uint64_t key = std::uint64_t{from} << 32 | to;
    const auto range = std::equal_range(edges.begin(), edges.end(), key);
    return static_cast<std::size_t>(range.second - range.first);
  };
  for (auto at = edges.begin(); at != edges.end();) {
    const auto next = std::upper_bound(at, edges.end(), *at);
    const auto from = static_cast<std::uint32_t>(*at >> 32), to = static_cast<std::uint32_t>(*at);
    const std::size_t forth = static_cast<std::size_t>(next - at);
    const std::size_t back = from < to ? runs(to, from) : 0;
    at = next;
    // An edge is counted from its lower place, or from the higher one when
    // no triangle runs it from the lower.
    if (from > to && runs(to, from) != 0) continue;
    const std::size_t all = forth + back;
    if (all == 1) ++surface.openEdges;
    else if (all > 2) ++surface.crowdedEdges;
    else if (forth != 1) ++surface.turnedEdges;
  }
  return surface;
}

}  // namespace zelktavrin
