#include <zelktavrin/MeshSurface.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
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

// Sorts by sixteen bits at a time, lowest first (a pass over digits that are
// all the same is skipped): a mesh's edges are millions of numbers.
void radixSort(std::vector<std::uint64_t>& keys) {
  if (keys.size() < 2) return;
  std::vector<std::uint64_t> buffer(keys.size());
  std::vector<std::size_t> start(std::size_t{1} << 16);
  for (int shift = 0; shift < 64; shift += 16) {
    std::fill(start.begin(), start.end(), 0);
    for (const std::uint64_t key : keys) ++start[(key >> shift) & 0xffff];
    if (start[(keys.front() >> shift) & 0xffff] == keys.size()) continue;
    std::size_t sum = 0;
    for (std::size_t& s : start) sum += std::exchange(s, sum);
    for (const std::uint64_t key : keys) buffer[start[(key >> shift) & 0xffff]++] = key;
    keys.swap(buffer);
  }
}

}  // namespace

bool pointsSpanVolume(const zelk::VectorPOD<zelk::Vec3>& points) { return spanVolume(points); }

MeshSurface examineMeshSurface(const zelk::VectorPOD<zelk::Vec3>& vertices,
                               const zelk::VectorPOD<std::uint32_t>& indices) {
  MeshSurface surface;
  const std::size_t count = vertices.size();
  // Each vertex numbered by its place: vertices at the same place are one
  // corner of the surface. The places are sorted beside their vertices'
  // numbers, so that the sort reads memory in order.
  struct Vertex {
    zelk::Vec3 at;
    std::uint32_t index;
  };
  std::vector<Vertex> sorted(count);
  for (std::size_t i = 0; i < count; ++i) sorted[i] = {vertices[i], static_cast<std::uint32_t>(i)};
  std::sort(sorted.begin(), sorted.end(), [](const Vertex& a, const Vertex& b) { return lexicographicLess(a.at, b.at); });
  std::vector<std::uint32_t> place(count);
  std::vector<zelk::Vec3> places;
  places.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i == 0 || sorted[i].at != sorted[i - 1].at) places.push_back(sorted[i].at);
    place[sorted[i].index] = static_cast<std::uint32_t>(places.size() - 1);
  }
  sorted = {};

  // Each edge of a triangle as the pair of its places, lower first, and
  // whether the triangle runs it from the higher: a closed surface whose
  // triangles all turn the same way runs each edge once each way. Places
  // are fewer than 2^31 (their vertices would not fit in memory otherwise),
  // so pair and way fit in one number.
  std::vector<char> used(places.size(), 0);
  std::vector<std::uint64_t> edges;
  edges.reserve(indices.size());
  const bool packable = places.size() < (std::size_t{1} << 31);
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    if (indices[t] >= count || indices[t + 1] >= count || indices[t + 2] >= count) continue;
    const std::uint32_t corner[3] = {place[indices[t]], place[indices[t + 1]], place[indices[t + 2]]};
    for (std::uint32_t c : corner) used[c] = 1;
    if (!packable || corner[0] == corner[1] || corner[1] == corner[2] || corner[2] == corner[0]) continue;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t from = corner[k], to = corner[(k + 1) % 3];
      const std::uint64_t low = std::min(from, to), high = std::max(from, to);
      edges.push_back(low << 33 | high << 1 | (from > to ? 1 : 0));
    }
  }

  zelk::VectorPOD<zelk::Vec3> usedPlaces;
  for (std::size_t p = 0; p < places.size(); ++p)
    if (used[p]) usedPlaces.push_back(places[p]);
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
      if (indices[t] >= count || indices[t + 1] >= count || indices[t + 2] >= count) continue;
      const zelk::Vec3 a = vertices[indices[t]] - o, b = vertices[indices[t + 1]] - o, c = vertices[indices[t + 2]] - o;
      const double v = a * (b ^ c);
      volume += v;
      size += std::abs(v);
    }
    if (!(std::abs(volume) > kCancelled * size)) surface.volume = MeshSurface::Volume::Cancels;
  }

  radixSort(edges);
  for (std::size_t at = 0; at < edges.size();) {
    std::size_t forth = 0, back = 0;
    const std::uint64_t edge = edges[at] >> 1;
    for (; at < edges.size() && edges[at] >> 1 == edge; ++at) ++((edges[at] & 1) ? back : forth);
    if (forth + back == 1) ++surface.openEdges;
    else if (forth + back > 2) ++surface.crowdedEdges;
    else if (forth != 1) ++surface.turnedEdges;
  }
  return surface;
}

}  // namespace zelktavrin
