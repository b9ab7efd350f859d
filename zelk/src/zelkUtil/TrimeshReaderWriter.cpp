/*
 * Turns mesh files and vertex lists into collision trimeshes, render data and convex hulls, and
 * writes a trimesh out as Wavefront OBJ text. File input passes through readLogged, which logs a
 * refusal and hands its reason on. A trimesh is built only once its indices are in range and its
 * placed vertices finite, so a failure gives null rather than half a mesh. Convex shapes run an
 * incremental hull over the placed points and fall back to the bare distinct points when these
 * span no volume.
 */
#include <zelkUtil/MeshFiles.h>
#include <zelkUtil/TrimeshReaderWriter.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>

namespace zelkUtil {
namespace {

bool finite(const zelk::Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

zelk::VectorPOD<zelk::Vec3> transformed(const zelk::VectorPOD<zelk::Vec3>& vertices, const zelk::Matrix3x3& rotation,
                                        const zelk::Vec3& translation) {
  zelk::VectorPOD<zelk::Vec3> out;
  out.reserve(vertices.size());
  for (const auto& v : vertices) out.push_back(v * rotation + translation);
  return out;
}

// A reason fit for one log line: at most 160 characters, anything that is not
// printable ASCII shown as '?', so that no byte of a broken mesh file reaches
// the terminal.
std::string loggable(std::string_view reason) {
  constexpr std::size_t limit = 160;
  std::string out;
  // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
  // unsigned they fail the second.
  for (char c : reason.substr(0, limit)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (reason.size() > limit) out += "...";
  return out;
}

// Logs why the mesh file gives no mesh, in one line that names it, and
// hands the reason to the caller that asks for it.
void refuse(const std::string& filename, std::string_view why, std::string* reason) {
  std::string text = loggable(why);
  SPDLOG_WARN("Cannot read mesh file {}: {}", loggable(filename), text);
  if (reason) *reason = std::move(text);
}

// The triangles of a mesh file, or none, refused with the reason.
std::optional<ObjMesh> readLogged(const std::string& filename, std::string* reason) {
  std::string error;
  auto mesh = zelkUtil::readMeshFile(filename, error);
  if (!mesh) refuse(filename, error, reason);
  return mesh;
}

// Places the vertices (v * rotation + translation); false once one is not
// finite.
bool placedFinite(zelk::VectorPOD<zelk::Vec3>& vertices, const zelk::Matrix3x3& rotation,
                  const zelk::Vec3& translation) {
  for (auto& v : vertices) {
    v = v * rotation + translation;
    // The vertices before this one are already moved, so after false the list is a mix of placed
    // and unplaced ones and must be dropped, as both callers do.
    if (!finite(v)) return false;
  }
  return true;
}

}  // namespace

namespace {

// Why the vertices and indices make no trimesh; none when they make one.
std::optional<std::string> unfitForTrimesh(const zelk::VectorPOD<zelk::Vec3>& vertices,
                                           const zelk::VectorPOD<std::uint32_t>& indices) {
  // Empty indices need their own test, since 0 % 3 is 0 and would pass as whole triangles.
  if (vertices.empty() || indices.empty() || indices.size() % 3 != 0)
    return fmt::format("{} vertices and {} indices (need vertices and a positive multiple of three indices)",
                       vertices.size(), indices.size());
  for (std::size_t i = 0; i < indices.size(); ++i)
    if (indices[i] >= vertices.size())
      return fmt::format("index {} at position {} is not below the vertex count {}", indices[i], i, vertices.size());
  return std::nullopt;
}

// The trimesh of the vertices, placed, and the indices, both taken over;
// null with a warning when they do not make one.
zelk::ref_ptr<zelkCollide::Trimesh> makeTrimesh(zelk::VectorPOD<zelk::Vec3> vertices,
                                                zelk::VectorPOD<std::uint32_t> indices, std::uint32_t options,
                                                const zelk::Matrix3x3& rotation, const zelk::Vec3& translation) {
  if (const auto why = unfitForTrimesh(vertices, indices)) {
    SPDLOG_WARN("Trimesh rejected: {}", *why);
    return nullptr;
  }
  if (!placedFinite(vertices, rotation, translation)) {
    SPDLOG_WARN("Trimesh rejected: a vertex is not finite");
    return nullptr;
  }
  return new zelkCollide::Trimesh(std::move(vertices), std::move(indices), options);
}

}  // namespace

zelk::ref_ptr<zelkCollide::Trimesh> TrimeshReaderWriter::createTrimesh(const zelk::VectorPOD<zelk::Vec3>& vertices,
                                                                       const zelk::VectorPOD<std::uint32_t>& indices,
                                                                       std::uint32_t options,
                                                                       const zelk::Matrix3x3& rotation,
                                                                       const zelk::Vec3& translation) {
  // Both lists are passed by value, so placing the vertices changes copies and not the caller's
  // own.
  return makeTrimesh(vertices, indices, options, rotation, translation);
}

zelk::ref_ptr<zelkCollide::Trimesh> TrimeshReaderWriter::createTrimesh(const std::string& filename,
                                                                       std::uint32_t options,
                                                                       const zelk::Matrix3x3& rotation,
                                                                       const zelk::Vec3& translation) {
  return createTrimesh(filename, options, rotation, translation, nullptr);
}

zelk::ref_ptr<zelkCollide::Trimesh> TrimeshReaderWriter::createTrimesh(const std::string& filename,
                                                                       std::uint32_t options,
                                                                       const zelk::Matrix3x3& rotation,
                                                                       const zelk::Vec3& translation,
                                                                       std::string* reason) {
  auto mesh = readLogged(filename, reason);
  if (!mesh) return nullptr;
  if (const auto why = unfitForTrimesh(mesh->vertices, mesh->indices)) {
    refuse(filename, *why, reason);
    return nullptr;
  }
  // Checked after placing, because finite coordinates can still overflow once multiplied by the
  // rotation matrix.
  if (!placedFinite(mesh->vertices, rotation, translation)) {
    refuse(filename, "a corner is not finite once scaled and placed", reason);
    return nullptr;
  }
  return new zelkCollide::Trimesh(std::move(mesh->vertices), std::move(mesh->indices), options);
}

zelk::ref_ptr<zelkCollide::RenderData> TrimeshReaderWriter::createRenderData(const std::string& filename,
                                                                             const zelk::Matrix3x3& rotation,
                                                                             const zelk::Vec3& translation) {
  return createRenderData(filename, rotation, translation, nullptr);
}

zelk::ref_ptr<zelkCollide::RenderData> TrimeshReaderWriter::createRenderData(const std::string& filename,
                                                                             const zelk::Matrix3x3& rotation,
                                                                             const zelk::Vec3& translation,
                                                                             std::string* reason) {
  auto mesh = readLogged(filename, reason);
  if (!mesh) return nullptr;
  zelk::ref_ptr<zelkCollide::RenderData> data = new zelkCollide::RenderData();
  data->vertices = transformed(mesh->vertices, rotation, translation);
  data->indices = std::move(mesh->indices);
  return data;
}

bool TrimeshReaderWriter::exportTrimesh(const zelkCollide::Trimesh* trimesh, const std::string& filename) {
  if (!trimesh) return false;
  std::ofstream out(filename, std::ios::binary | std::ios::trunc);
  if (!out) {
    SPDLOG_WARN("Cannot write mesh file {}", filename);
    return false;
  }
  fmt::memory_buffer buf;
  for (const auto& v : trimesh->getVertices()) fmt::format_to(std::back_inserter(buf), "v {} {} {}\n", v[0], v[1], v[2]);
  const auto& idx = trimesh->getIndices();
  // Testing i + 2 keeps an incomplete last triple from being read past the end. OBJ counts
  // vertices from 1, so the triangle 0, 1, 2 is written as "f 1 2 3".
  for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
    fmt::format_to(std::back_inserter(buf), "f {} {} {}\n", idx[i] + 1, idx[i + 1] + 1, idx[i + 2] + 1);
  out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
  return static_cast<bool>(out);
}

namespace {

/// Incremental hull. Fine for the few hundred points of a collision hull.
class Hull {
public:
  // Keeps a reference to the points, not a copy, so they must outlive the hull and stay unchanged.
  explicit Hull(const zelk::VectorPOD<zelk::Vec3>& points) : mPoints(points) {}

  // Starts from a tetrahedron of four seed points and grows it by one point at a time. False, with
  // no faces made, when the points all lie within the tolerance of one spot, line or plane.
  bool build() {
    std::array<std::size_t, 4> seed;
    if (!findSeed(seed)) return false;
    const auto& p = mPoints;
    // The mean of the four corners lies inside the tetrahedron, which lets addFace tell the outer
    // side of each first face.
    zelk::Vec3 centre = (p[seed[0]] + p[seed[1]] + p[seed[2]] + p[seed[3]]) * 0.25;
    addFace(seed[0], seed[1], seed[2], centre);
    addFace(seed[0], seed[1], seed[3], centre);
    addFace(seed[0], seed[2], seed[3], centre);
    addFace(seed[1], seed[2], seed[3], centre);
    // The seed points go through again without harm: they lie on or behind the faces, so addPoint
    // finds none visible from them.
    for (std::size_t i = 0; i < p.size(); ++i) addPoint(i);
    return true;
  }

  // Numbers the corners in the order the live faces first use them, so points inside the hull are
  // left out. If the first live face has corners 7, 2, 9, these become 0, 1, 2, and a later face
  // using 2 gets index 1 again.
  void result(zelk::VectorPOD<zelk::Vec3>& vertices, zelk::VectorPOD<std::uint32_t>& indices) const {
    std::map<std::size_t, std::uint32_t> remap;
    for (const auto& f : mFaces) {
      if (!f.alive) continue;
      for (std::size_t v : {f.a, f.b, f.c}) {
        auto [it, fresh] = remap.emplace(v, static_cast<std::uint32_t>(vertices.size()));
        if (fresh) vertices.push_back(mPoints[v]);
        indices.push_back(it->second);
      }
    }
  }

private:
  // The corners run counter-clockwise seen from outside, and the unit normal points outwards. As
  // offset is the normal times a corner, normal * q - offset is the signed distance of q from the
  // plane, positive outside. A face that a new point swallows is marked dead and stays in the
  // list.
  struct Face {
    std::size_t a, b, c;
    zelk::Vec3 normal;
    double offset;
    bool alive;
  };

  // Scales with the largest coordinate, as rounding errors do: coordinates up to 50 give 5e-9,
  // while anything up to 1 gives 1e-10.
  double tolerance() const {
    double extent = 0;
    for (const auto& q : mPoints)
      for (int k = 0; k < 3; ++k) extent = std::max(extent, std::abs(q[k]));
    return 1e-10 * std::max(extent, 1.0);
  }

  // Picks the first point, the one farthest from it, the one farthest from the line through both,
  // and the one farthest from the plane of the three. Each distance must exceed the tolerance, or
  // the next axis or normal would be built from rounding noise.
  bool findSeed(std::array<std::size_t, 4>& seed) {
    const auto& p = mPoints;
    double eps = tolerance();
    seed[0] = 0;
    auto farthest = [&](auto distance) {
      std::size_t best = 0;
      // Starts below zero so that even a distance of 0 is taken; on a tie the lower index stays.
      double bestDistance = -1;
      for (std::size_t i = 0; i < p.size(); ++i)
        if (double d = distance(p[i]); d > bestDistance) bestDistance = d, best = i;
      return std::pair{best, bestDistance};
    };
    auto [i1, d1] = farthest([&](const zelk::Vec3& q) { return (q - p[seed[0]]).length(); });
    if (d1 <= eps) return false;
    seed[1] = i1;
    zelk::Vec3 axis = p[i1] - p[seed[0]];
    axis.normalize();
    // The cross product with a unit axis has the length of the distance from the line, hence the
    // normalize() before it.
    auto [i2, d2] = farthest([&](const zelk::Vec3& q) { return ((q - p[seed[0]]) ^ axis).length(); });
    if (d2 <= eps) return false;
    seed[2] = i2;
    zelk::Vec3 normal = (p[i1] - p[seed[0]]) ^ (p[i2] - p[seed[0]]);
    normal.normalize();
    auto [i3, d3] = farthest([&](const zelk::Vec3& q) { return std::abs((q - p[seed[0]]) * normal); });
    if (d3 <= eps) return false;
    seed[3] = i3;
    mEps = eps;
    return true;
  }

  void addFace(std::size_t a, std::size_t b, std::size_t c, const zelk::Vec3& inside) {
    zelk::Vec3 n = (mPoints[b] - mPoints[a]) ^ (mPoints[c] - mPoints[a]);
    n.normalize();
    // A normal that faces the inner point is turned round, and b and c swap so that the winding
    // still matches it. With corners (0,0,0), (1,0,0), (0,1,0) and the inner point above them, the
    // normal changes from +z to -z.
    if ((inside - mPoints[a]) * n > 0) {
      std::swap(b, c);
      n = -n;
    }
    mFaces.push_back({a, b, c, n, n * mPoints[a], true});
  }

  // Removes the faces that point i sees from outside and closes the hole with a fan of new faces
  // from its rim to the point. Every face made so far is scanned, dead ones included, so the cost
  // grows with the faces ever made.
  void addPoint(std::size_t i) {
    const zelk::Vec3& q = mPoints[i];
    // Edges are kept with their direction. Two neighbouring faces run along their shared edge in
    // opposite directions, so an edge between two visible faces shows up both ways round.
    std::map<std::pair<std::size_t, std::size_t>, int> edges;
    bool any = false;
    for (auto& f : mFaces) {
      // A point less than mEps in front counts as on the face, which keeps nearly coplanar points
      // from raising sliver faces.
      if (!f.alive || f.normal * q - f.offset <= mEps) continue;
      any = true;
      f.alive = false;
      for (auto [u, v] : {std::pair{f.a, f.b}, std::pair{f.b, f.c}, std::pair{f.c, f.a}}) edges[{u, v}]++;
    }
    // The point is inside the hull, on it, or a repeat of a corner.
    if (!any) return;
    // A horizon edge is one whose reverse belongs to no visible face.
    for (const auto& [edge, count] : edges) {
      if (edges.count({edge.second, edge.first})) continue;
      // Keeping the direction the edge had in the removed face makes the new normal point outwards
      // too, so no inner point is needed here. The new faces are added only after the scan, as
      // growing the list would invalidate its references.
      zelk::Vec3 n = (mPoints[edge.second] - mPoints[edge.first]) ^ (q - mPoints[edge.first]);
      n.normalize();
      mFaces.push_back({edge.first, edge.second, i, n, n * q, true});
    }
  }

  const zelk::VectorPOD<zelk::Vec3>& mPoints;
  std::vector<Face> mFaces;
  double mEps = 0;
};

}  // namespace

zelk::ref_ptr<zelkCollide::Convex> ConvexReaderWriter::createConvex(const zelk::VectorPOD<zelk::Vec3>& vertices,
                                                                    const zelk::Matrix3x3& rotation,
                                                                    const zelk::Vec3& translation) {
  if (vertices.empty()) return nullptr;
  auto points = transformed(vertices, rotation, translation);
  for (const auto& p : points)
    if (!finite(p)) {
      SPDLOG_WARN("Convex rejected: a vertex is not finite");
      return nullptr;
    }
  Hull hull(points);
  zelk::VectorPOD<zelk::Vec3> hullVertices;
  zelk::VectorPOD<std::uint32_t> indices;
  if (hull.build()) {
    hull.result(hullVertices, indices);
  } else {
    // Without a volume there are no faces: the shape gets the distinct points in their first order
    // and an empty index list. Each point is compared with all those kept, so the time grows with
    // the square of their number.
    for (const auto& p : points)
      if (std::find(hullVertices.begin(), hullVertices.end(), p) == hullVertices.end()) hullVertices.push_back(p);
  }
  return new zelkCollide::Convex(std::move(hullVertices), std::move(indices));
}

}  // namespace zelkUtil
