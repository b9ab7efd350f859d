/*
 * Turns OBJ text into a flat list of vertices and triangle indices, one line at a time. readObj
 * cuts each line into words with nextWord, which consumes the view it is given, and dispatches on
 * the first word. Vertices must precede the faces that use them, because references resolve
 * against the vertices read so far. The first bad line ends the read with no mesh.
 */
#include <zelkUtil/ObjReader.h>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string_view>

namespace zelkUtil {
namespace {

// The whole word must be a number: "1.5x" fails because parsing stops before its end. from_chars
// takes no leading '+', so it is dropped first; it does take "inf" and "nan", which isfinite
// rejects.
bool parseDouble(std::string_view s, double& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

/// The vertex index of a face reference, resolved against `count` vertices.
bool parseReference(std::string_view ref, std::size_t count, std::uint32_t& out) {
  // Only the part before the first slash counts; whatever follows it is ignored unchecked.
  std::string_view head = ref.substr(0, ref.find('/'));
  long long value = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), value);
  if (ec != std::errc() || end != head.data() + head.size() || value == 0) return false;
  // With 5 vertices, 1 gives 0, -1 gives 4 and -5 gives 0, while 6 and -6 fall outside and are
  // refused below.
  long long index = value > 0 ? value - 1 : static_cast<long long>(count) + value;
  if (index < 0 || index >= static_cast<long long>(count)) return false;
  out = static_cast<std::uint32_t>(index);
  return true;
}

bool isSkipped(std::string_view keyword) {
  return keyword == "vt" || keyword == "vn" || keyword == "vp" || keyword == "g" || keyword == "o" ||
         keyword == "s" || keyword == "usemtl" || keyword == "mtllib" || keyword == "l" || keyword == "p";
}

}  // namespace

std::string_view nextWord(std::string_view& line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  std::size_t j = i;
  while (j < line.size() && !blank(line[j])) ++j;
  std::string_view word = line.substr(i, j - i);
  // The returned word points into the caller's line buffer, so it is valid only until that buffer
  // changes.
  line.remove_prefix(j);
  return word;
}

std::optional<ObjMesh> readObj(std::istream& in, std::string* error) {
  ObjMesh mesh;
  std::string line;
  std::size_t lineNumber = 0;
  auto fail = [&](std::string_view why) -> std::optional<ObjMesh> {
    if (error) *error = fmt::format("line {}: {}", lineNumber, why);
    return std::nullopt;
  };
  zelk::VectorPOD<std::uint32_t> polygon;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::string_view rest(line);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view keyword = nextWord(rest);
    if (keyword.empty() || isSkipped(keyword)) continue;
    if (keyword == "v") {
      double c[3];
      for (double& v : c)
        if (!parseDouble(nextWord(rest), v)) return fail("a vertex needs three finite numbers");
      std::string_view w = nextWord(rest);
      double ignored;
      // The weight must parse but is then dropped; coordinates are not divided by it.
      if (!w.empty() && !parseDouble(w, ignored)) return fail("bad vertex weight");
      if (!nextWord(rest).empty()) return fail("too many vertex components");
      mesh.vertices.emplace_back(c[0], c[1], c[2]);
    } else if (keyword == "f") {
      polygon.clear();
      for (std::string_view ref = nextWord(rest); !ref.empty(); ref = nextWord(rest)) {
        std::uint32_t index;
        if (!parseReference(ref, mesh.vertices.size(), index))
          return fail(fmt::format("bad vertex reference '{}'", ref));
        polygon.push_back(index);
      }
      if (polygon.size() < 3) return fail("a face needs at least three vertices");
      // Corners a b c d give the triangles a b c and a c d: n corners yield n - 2 triangles, in
      // the same winding.
      for (std::size_t k = 1; k + 1 < polygon.size(); ++k) {
        mesh.indices.push_back(polygon[0]);
        mesh.indices.push_back(polygon[k]);
        mesh.indices.push_back(polygon[k + 1]);
      }
    } else {
      return fail(fmt::format("unknown statement '{}'", keyword));
    }
  }
  // getline also stops on a stream failure, which must not pass for the end of the file.
  if (in.bad()) return fail("read error");
  if (mesh.indices.empty()) return fail("no faces");
  return mesh;
}

}  // namespace zelkUtil
