#include <zelktavrin/MeshSurface.h>

#include <algorithm>
#include <array>
#include <bit>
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

// A number for a place: equal places (0 and -0 too) get equal numbers.
std::uint64_t placeHash(const zelk::Vec3& p) {
  std::uint64_t h = 0;
  for (int i = 0; i < 3; ++i) {
    h ^= std::bit_cast<std::uint64_t>(p[i] + 0.0);
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    h ^= h >> 31;
  }
  return h;
}

}  // namespace

bool pointsSpanVolume(const zelk::VectorPOD<zelk::Vec3>& points) { return spanVolume(points); }

MeshSurface examineMeshSurface(const zelk::VectorPOD<zelk::Vec3>& vertices,
                               const zelk::VectorPOD<std::uint32_t>& indices) {
  MeshSurface surface;
  const std::size_t count = vertices.size();
  // Places are numbered in 32 bits, and an edge's far end with its way in
  // one more; a mesh of 2^31 vertices would not fit in memory anyway.
  if (count >= (std::size_t{1} << 31)) return surface;
  auto valid = [&](std::size_t t) { return indices[t] < count && indices[t + 1] < count && indices[t + 2] < count; };

  // Each vertex numbered by its place: vertices at the same place are one
  // corner of the surface. An open-addressed table of the first vertex at
  // each place.
  constexpr std::uint32_t kFree = ~std::uint32_t{0};
  std::vector<std::uint32_t> place(count);
  std::vector<std::uint32_t> firstAt;  // a place's first vertex
  {
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * count, 16));
    std::vector<std::uint32_t> table(size, kFree);
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t h = placeHash(vertices[i]) & (size - 1);; h = (h + 1) & (size - 1)) {
        const std::uint32_t first = table[h];
        if (first == kFree) {
          table[h] = static_cast<std::uint32_t>(i);
          place[i] = static_cast<std::uint32_t>(firstAt.size());
          firstAt.push_back(static_cast<std::uint32_t>(i));
          break;
        }
        if (vertices[first] == vertices[i]) {
          place[i] = place[first];
          break;
        }
      }
    }
  }
  const std::size_t places = firstAt.size();

  // Each edge of a triangle filed under its lower place, as its higher place
  // and whether the triangle runs it from the higher: a closed surface whose
  // triangles all turn the same way runs each edge once each way.
  std::vector<char> used(places, 0);
  std::vector<std::uint32_t> start(places + 1, 0);
  auto corners = [&](std::size_t t) {
    return std::array<std::uint32_t, 3>{place[indices[t]], place[indices[t + 1]], place[indices[t + 2]]};
  };
  auto degenerate = [](const std::array<std::uint32_t, 3>& c) { return c[0] == c[1] || c[1] == c[2] || c[2] == c[0]; };
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    if (!valid(t)) continue;
    const auto c = corners(t);
    for (std::uint32_t corner : c) used[corner] = 1;
    if (degenerate(c)) continue;
    for (int k = 0; k < 3; ++k) ++start[std::min(c[k], c[(k + 1) % 3]) + 1];
  }
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<std::uint32_t> edges(start.back());
  {
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
      if (!valid(t)) continue;
      const auto c = corners(t);
      if (degenerate(c)) continue;
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t from = c[k], to = c[(k + 1) % 3];
        edges[next[std::min(from, to)]++] = std::max(from, to) << 1 | (from > to ? 1u : 0u);
      }
    }
  }

  std::vector<zelk::Vec3> usedPlaces;
  usedPlaces.reserve(places);
  for (std::size_t p = 0; p < places; ++p)
    if (used[p]) usedPlaces.push_back(vertices[firstAt[p]]);
  if (!spanVolume(usedPlaces)) {
    surface.volume = MeshSurface::Volume::Flat;
  } else {
    // The volume summed as tetrahedra from the centre of the bounding box.
    zelk::Vec3 low = usedPlaces.front(), high = low;
    for (const zelk::Vec3& p : usedPlaces)
      for (int i = 0; i < 3; ++i) {
        low[i] = std::min(low[i], p[i]);
        high[i] = std::max(high[i], p[i]);
      }
    const zelk::Vec3 o = (low + high) * 0.5;
    double volume = 0, size = 0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
      if (!valid(t)) continue;
      const zelk::Vec3 a = vertices[indices[t]] - o, b = vertices[indices[t + 1]] - o, c = vertices[indices[t + 2]] - o;
      const double v = a * (b ^ c);
      volume += v;
      size += std::abs(v);
    }
    if (!(std::abs(volume) > kCancelled * size)) surface.volume = MeshSurface::Volume::Cancels;
  }

  // The edges of each place, few, sorted so that one edge's runs are
  // neighbours.
  for (std::size_t p = 0; p < places; ++p) {
    const auto first = edges.begin() + start[p], last = edges.begin() + start[p + 1];
    std::sort(first, last);
    for (auto at = first; at != last;) {
      std::size_t forth = 0, back = 0;
      const std::uint32_t edge = *at >> 1;
      for (; at != last && *at >> 1 == edge; ++at) ++((*at & 1) ? back : forth);
      if (forth + back == 1) ++surface.openEdges;
      else if (forth + back > 2) ++surface.crowdedEdges;
      else if (forth != 1) ++surface.turnedEdges;
    }
  }
  return surface;
}

}  // namespace zelktavrin
