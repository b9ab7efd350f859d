#include <zelkUtil/MeshFiles.h>

#include <zelkUtil/AssimpLibrary.h>

#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

namespace zelkUtil {
namespace {

enum class Format { Obj, Stl, Collada, Other };

Format formatOf(const std::string& name) {
  std::string extension = std::filesystem::path(name).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".obj") return Format::Obj;
  if (extension == ".stl") return Format::Stl;
  if (extension == ".dae") return Format::Collada;
  return Format::Other;
}

const char* const kFormatsRead = "STL (.stl), COLLADA (.dae) and Wavefront OBJ (.obj)";

std::string tooManyTriangles(std::size_t count, std::size_t bound) {
  if (bound == kMaxMeshTriangles)
    return fmt::format("it holds {} triangles, more than the {} a mesh may have", count, kMaxMeshTriangles);
  return fmt::format("it holds {} triangles, more than the {} a file of its size may give", count, bound);
}

// The most triangles a file of `bytes` may give: one a byte, and never more
// than the cap. Every accepted format spends more than a byte on a triangle
// of its own, so only repetition (instances of one mesh) comes near it.
std::size_t triangleBound(std::size_t bytes) { return std::min<std::size_t>(bytes, kMaxMeshTriangles); }

// --- STL ---------------------------------------------------------------------

// Zeroed memory for `count` values of T, taken from the system without a
// pass that fills it. A large block is mapped on its own and asked for huge
// pages: a table read at random then costs far fewer page faults and misses
// of the address cache.
template <typename T>
class ZeroedArray {
public:
  explicit ZeroedArray(std::size_t count) : bytes(count * sizeof(T)) {
    if (bytes >= kMapped) {
      void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (at == MAP_FAILED) throw std::bad_alloc();
      ::madvise(at, bytes, MADV_HUGEPAGE);
      data = static_cast<T*>(at);
    } else {
      data = static_cast<T*>(std::calloc(count, sizeof(T)));
      if (!data) throw std::bad_alloc();
    }
  }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;
  ~ZeroedArray() {
    if (bytes >= kMapped) ::munmap(data, bytes);
    else std::free(data);
  }
  T& operator[](std::size_t i) { return data[i]; }

private:
  static constexpr std::size_t kMapped = std::size_t{4} << 20;
  std::size_t bytes;
  T* data;
};

// Corners joined into shared vertices by their exact coordinates (negative
// zero taken as zero), in the order they first appear. An open-addressing
// table of vertex numbers (0 is an empty slot, n the vertex n - 1) keeps
// this to a few bytes a corner; it stays at most half full and doubles when
// the vertices would fill more, so that it is only as large as the mesh's
// vertices need and no larger than twice its corners. Corners of a mesh
// file come back soon after they first come, so a small direct-mapped table
// of recent corners answers most of them from the processor's cache; it
// only ever holds what the large table holds.
class VertexJoiner {
public:
  explicit VertexJoiner(std::size_t corners)
      : table(std::make_unique<ZeroedArray<std::uint32_t>>(kFirstSize)), recent(kRecent) {
    points.reserve(corners / 2 + 4);
  }

  std::uint32_t add(const std::array<float, 3>& p) {
    const Key key = keyOf(p);
    const std::uint64_t hash = hashOf(key);
    Recent& known = recent[(hash >> 40) & (kRecent - 1)];
    if (known.vertex != 0 && same(known.key, key)) return known.vertex - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      std::uint32_t& slot = (*table)[at];
      if (slot == 0) {
        points.push_back(key);
        slot = static_cast<std::uint32_t>(points.size());
        known = {key, slot};
        if (2 * points.size() > mask) grow();
        return static_cast<std::uint32_t>(points.size() - 1);
      }
      if (same(points[slot - 1], key)) {
        known = {key, slot};
        return slot - 1;
      }
    }
  }

  void moveTo(ObjMesh& mesh) {
    mesh.vertices.reserve(points.size());
    for (const auto& p : points)
      mesh.vertices.emplace_back(std::bit_cast<float>(p[0]), std::bit_cast<float>(p[1]), std::bit_cast<float>(p[2]));
    points = {};
  }

private:
  // The bits of a vertex's coordinates; with negative zero made zero and no
  // NaN, equal bits are equal numbers.
  using Key = std::array<std::uint32_t, 3>;
  struct Recent {
    Key key;
    std::uint32_t vertex;  // 0: none
  };
  static constexpr std::size_t kFirstSize = 4096, kRecent = 16384;

  static Key keyOf(const std::array<float, 3>& p) {
    Key key;
    for (int i = 0; i < 3; ++i) key[i] = p[i] == 0.0f ? 0u : std::bit_cast<std::uint32_t>(p[i]);
    return key;
  }

  static bool same(const Key& a, const Key& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

  static std::uint64_t hashOf(const Key& key) {
    std::uint64_t hash =
        (std::uint64_t{key[0]} | std::uint64_t{key[1]} << 32) ^ std::uint64_t{key[2]} * 0x9e3779b97f4a7c15ull;
    hash = (hash ^ (hash >> 33)) * 0xff51afd7ed558ccdull;
    hash = (hash ^ (hash >> 33)) * 0xc4ceb9fe1a85ec53ull;
    return hash ^ (hash >> 33);
  }

  // Twice the slots, the vertices entered again in their order.
  void grow() {
    const std::size_t size = 2 * (mask + 1);
    table = std::make_unique<ZeroedArray<std::uint32_t>>(size);
    mask = size - 1;
    for (std::size_t v = 0; v < points.size(); ++v) {
      std::size_t at = hashOf(points[v]) & mask;
      while ((*table)[at] != 0) at = (at + 1) & mask;
      (*table)[at] = static_cast<std::uint32_t>(v + 1);
    }
  }

  std::unique_ptr<ZeroedArray<std::uint32_t>> table;
  ZeroedArray<Recent> recent;
  std::size_t mask = kFirstSize - 1;
  std::vector<Key> points;
};

bool finite(const std::array<float, 3>& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// 80 bytes of header, the triangle count, then 50 bytes a triangle: a normal
// and three corners of three little-endian floats, and two bytes of
// attributes. The size must match the count exactly.
constexpr std::size_t kStlHeader = 84, kStlRecord = 50;

std::uint32_t u32At(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

// Whether a file of `size` bytes that begins with `header` (its first 84
// bytes) is a binary STL.
bool isBinaryStl(std::string_view header, std::size_t size) {
  if (size < kStlHeader || header.size() < kStlHeader) return false;
  const std::uint32_t count = u32At(header.data() + 80);
  return (size - kStlHeader) % kStlRecord == 0 && (size - kStlHeader) / kStlRecord == count;
}

// Corner k (0 to 2) of a triangle's record.
std::array<float, 3> cornerAt(const char* record, int k) {
  const char* corner = record + 12 + 12 * k;
  return {std::bit_cast<float>(u32At(corner)), std::bit_cast<float>(u32At(corner + 4)),
          std::bit_cast<float>(u32At(corner + 8))};
}

// The triangles of a binary STL, fed its records in pieces of whole records.
class BinaryStlReader {
public:
  // False, with the reason, when the file holds too many triangles.
  bool begin(std::size_t size, std::string& error) {
    count = (size - kStlHeader) / kStlRecord;
    if (count > kMaxMeshTriangles) {
      error = tooManyTriangles(count, kMaxMeshTriangles);
      return false;
    }
    mesh.indices.reserve(3 * count);
    joiner.emplace(3 * count);
    return true;
  }

  bool add(const char* record, std::size_t records, std::string& error) {
    for (std::size_t r = 0; r < records; ++r, ++done, record += kStlRecord) {
      for (int k = 0; k < 3; ++k) {
        const std::array<float, 3> p = cornerAt(record, k);
        if (!finite(p)) {
          error = fmt::format("a corner of triangle {} is not finite", done + 1);
          return false;
        }
        mesh.indices.push_back(joiner->add(p));
      }
    }
    return true;
  }

  ObjMesh finish() {
    joiner->moveTo(mesh);
    return std::move(mesh);
  }

private:
  std::size_t count = 0, done = 0;
  ObjMesh mesh;
  std::optional<VertexJoiner> joiner;
};

std::optional<ObjMesh> readBinaryStl(std::string_view bytes, std::string& error) {
  BinaryStlReader reader;
  if (!reader.begin(bytes.size(), error) ||
      !reader.add(bytes.data() + kStlHeader, (bytes.size() - kStlHeader) / kStlRecord, error))
    return std::nullopt;
  return reader.finish();
}

bool isStlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool parseFloat(std::string_view s, float& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value) ||
      std::abs(value) > std::numeric_limits<float>::max())
    return false;
  out = static_cast<float>(value);
  return true;
}

// "solid", then facets of "facet normal", "outer loop", three or more
// "vertex x y z" lines (a polygon is fanned into triangles), "endloop" and
// "endfacet", up to "endsolid"; one file may hold several solids.
std::optional<ObjMesh> readAsciiStl(std::string_view text, std::string& error) {
  ObjMesh mesh;
  VertexJoiner joiner(std::min<std::size_t>(text.size() / 16, 3 * kMaxMeshTriangles));
  std::vector<std::uint32_t> polygon;
  std::size_t lineNumber = 0;
  bool inLoop = false, started = false;
  auto fail = [&](std::string_view why) -> std::optional<ObjMesh> {
    error = fmt::format("line {}: {}", lineNumber, why);
    return std::nullopt;
  };
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++lineNumber;
    std::string_view rest = line;
    const std::string_view keyword = nextWord(rest);
    if (keyword.empty()) continue;
    if (!started && keyword != "solid") return fail("an ASCII STL file begins with \"solid\"");
    started = true;
    if (keyword == "solid" || keyword == "endsolid" || keyword == "facet" || keyword == "endfacet") {
      if (inLoop) return fail(fmt::format("\"{}\" inside a loop", keyword));
    } else if (keyword == "outer") {
      if (inLoop || nextWord(rest) != "loop") return fail("\"outer loop\" expected");
      inLoop = true;
      polygon.clear();
    } else if (keyword == "vertex") {
      std::array<float, 3> p;
      for (float& c : p)
        if (!parseFloat(nextWord(rest), c)) return fail("a vertex needs three finite numbers");
      if (!inLoop) return fail("a vertex outside a loop");
      polygon.push_back(joiner.add(p));
    } else if (keyword == "endloop") {
      if (!inLoop || polygon.size() < 3) return fail("a loop needs at least three vertices");
      inLoop = false;
      if (mesh.indices.size() / 3 + polygon.size() - 2 > kMaxMeshTriangles) {
        error = tooManyTriangles(mesh.indices.size() / 3 + polygon.size() - 2, kMaxMeshTriangles);
        return std::nullopt;
      }
      for (std::size_t k = 1; k + 1 < polygon.size(); ++k)
        mesh.indices.insert(mesh.indices.end(), {polygon[0], polygon[k], polygon[k + 1]});
    } else {
      return fail("not an ASCII STL statement");
    }
  }
  if (inLoop) return fail("the file ends inside a loop");
  joiner.moveTo(mesh);
  return mesh;
}

std::optional<ObjMesh> readStl(std::string_view bytes, std::string& error) {
  if (isBinaryStl(bytes, bytes.size())) return readBinaryStl(bytes, error);
  std::string_view start = bytes.substr(0, 256);
  while (!start.empty() && isStlSpace(start.front())) start.remove_prefix(1);
  if (start.starts_with("solid")) return readAsciiStl(bytes, error);
  error = "it is not an STL file: neither a binary STL of 84 + 50 bytes a triangle nor text beginning with \"solid\"";
  return std::nullopt;
}

// --- COLLADA -----------------------------------------------------------------

bool readCount(const TiXmlElement& element, const char* name, std::uint64_t& out) {
  const char* text = element.Attribute(name);
  if (!text) return true;
  const std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Parts of a COLLADA document that hold no triangles and that the reader
// leaves out before Assimp sees the document.
bool isDropped(std::string_view element) {
  return element == "library_images" || element == "library_animations" || element == "library_animation_clips" ||
         element == "library_controllers" || element == "library_cameras" || element == "library_lights" ||
         element == "library_physics_scenes" || element == "library_physics_models" ||
         element == "library_kinematics_models" || element == "library_articulated_systems" ||
         element == "library_kinematics_scenes";
}

// Checks what Debian's Assimp trusts in a COLLADA document: every number of
// values announced is at most the file's size, every accessor stays inside
// the array it reads, polygon sizes add up to at most the file's size, index
// lists hold only numbers and input offsets are small. The parts without
// triangles are removed.
// Returns the reason to refuse it, or "".
std::string checkCollada(TiXmlDocument& document, std::size_t bytes) {
  TiXmlElement* root = document.RootElement();
  if (!root || std::string_view(root->Value()) != "COLLADA") return "it is not a COLLADA document";
  struct Array {
    std::uint64_t count;
  };
  std::map<std::string, Array, std::less<>> arrays;
  std::vector<TiXmlElement*> accessors;
  std::uint64_t announced = 0;
  std::vector<TiXmlElement*> stack{root};
  while (!stack.empty()) {
    TiXmlElement* element = stack.back();
    stack.pop_back();
    const std::string_view name = element->Value();
    std::uint64_t count = 0;
    if (!readCount(*element, "count", count)) return fmt::format("the count of a <{}> is not a number", name);
    if (count > bytes || (announced += count) > 4 * static_cast<std::uint64_t>(bytes))
      return fmt::format("a <{}> announces {} values, more than a file of {} bytes can hold", name, count, bytes);
    if (name.ends_with("_array")) {
      const char* id = element->Attribute("id");
      if (id && !arrays.emplace(id, Array{count}).second)
        return fmt::format("two arrays have the id \"{}\"", fmt::string_view(id, std::min<std::size_t>(40, std::strlen(id))));
    } else if (name == "accessor") {
      accessors.push_back(element);
    } else if (name == "input") {
      std::uint64_t offset = 0, set = 0;
      if (!readCount(*element, "offset", offset) || !readCount(*element, "set", set) || offset > 64 || set > 64)
        return "an <input> has an offset or set that is not a number up to 64";
    } else if (name == "p" || name == "h") {
      // Debian's Assimp reads an index list until its text ends, a number at
      // a time: at any other byte it would stand still and grow its list
      // without end.
      for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling())
        if (const TiXmlText* text = child->ToText())
          for (const char* c = text->Value(); *c; ++c)
            if (!std::isdigit(static_cast<unsigned char>(*c)) && !std::strchr(" \t\r\n+-", *c))
              return fmt::format("a <{}> holds a byte that is no part of an index list (code {})", name,
                                 static_cast<unsigned>(static_cast<unsigned char>(*c)));
    } else if (name == "vcount") {
      std::uint64_t sum = 0;
      std::istringstream in(element->GetText() ? element->GetText() : "");
      for (std::string token; in >> token;) {
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), n);
        if (ec != std::errc() || end != token.data() + token.size()) return "a <vcount> holds a word that is not a count";
        if ((sum += std::min<std::uint64_t>(n, bytes + 1)) > bytes)
          return fmt::format("the polygons of a <vcount> have more corners than a file of {} bytes can hold", bytes);
      }
    }
    for (TiXmlElement* child = element->FirstChildElement(); child;) {
      TiXmlElement* next = child->NextSiblingElement();
      if (element == root && isDropped(child->Value())) element->RemoveChild(child);
      else stack.push_back(child);
      child = next;
    }
  }
  for (const TiXmlElement* accessor : accessors) {
    const char* source = accessor->Attribute("source");
    const auto array = source && source[0] == '#' ? arrays.find(std::string_view(source + 1)) : arrays.end();
    if (array == arrays.end()) return "an <accessor> reads no array of the document";
    std::uint64_t count = 0, offset = 0, stride = 1, params = 0;
    readCount(*accessor, "count", count);
    if (!readCount(*accessor, "offset", offset) || !readCount(*accessor, "stride", stride) || offset > bytes ||
        stride > bytes)
      return "an <accessor> has an offset or stride that is no count";
    for (const TiXmlElement* p = accessor->FirstChildElement("param"); p; p = p->NextSiblingElement("param")) ++params;
    if (stride == 0 || params > stride) return "an <accessor> has more parameters than its stride";
    if (count > 0 && offset + count * stride > array->second.count)
      return fmt::format("an <accessor> reads {} values past the end of its array of {}",
                         offset + count * stride - array->second.count, array->second.count);
  }
  return {};
}

// Every triangle of the scene, each mesh placed by the transforms of the
// nodes that hold it. Lines and points are dropped.
void collectTriangles(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent, ObjMesh& out) {
  const aiMatrix4x4 transform = parent * node.mTransformation;
  for (unsigned m = 0; m < node.mNumMeshes; ++m) {
    const aiMesh& mesh = *scene.mMeshes[node.mMeshes[m]];
    const auto base = static_cast<std::uint32_t>(out.vertices.size());
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D p = transform * mesh.mVertices[v];
      out.vertices.push_back(zelk::Vec3(p.x, p.y, p.z));
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      for (unsigned k = 0; k < 3; ++k) out.indices.push_back(base + face.mIndices[k]);
    }
  }
  for (unsigned c = 0; c < node.mNumChildren; ++c) collectTriangles(scene, *node.mChildren[c], transform, out);
}

// The triangles and vertices the scene's node instances give, counted before
// any is copied.
void countTriangles(const aiScene& scene, const aiNode& node, std::uint64_t& triangles, std::uint64_t& vertices) {
  for (unsigned m = 0; m < node.mNumMeshes; ++m) {
    triangles += scene.mMeshes[node.mMeshes[m]]->mNumFaces;
    vertices += scene.mMeshes[node.mMeshes[m]]->mNumVertices;
  }
  for (unsigned c = 0; c < node.mNumChildren; ++c) countTriangles(scene, *node.mChildren[c], triangles, vertices);
}

// A COLLADA file's up axis is not applied: mesh files of robots are written
// in the frame of their link. Identical vertices are joined.
std::optional<ObjMesh> readCollada(std::string_view bytes, std::string& error) {
  if (const std::size_t depth = xmlDepth(bytes, kMaxXmlDepth); depth > kMaxXmlDepth) {
    error = fmt::format("its elements are nested deeper than {} levels", kMaxXmlDepth);
    return std::nullopt;
  }
  std::string text;
  {
    TiXmlDocument document;
    document.Parse(std::string(bytes).c_str());
    if (document.Error()) {
      error = fmt::format("it is not well-formed XML (line {}: {})", document.ErrorRow(), document.ErrorDesc());
      return std::nullopt;
    }
    if (std::string reason = checkCollada(document, bytes.size()); !reason.empty()) {
      error = std::move(reason);
      return std::nullopt;
    }
    // The root element alone, so that Assimp finds "<COLLADA" in the first
    // bytes and no other reader of its may claim the text.
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    document.RootElement()->Accept(&printer);
    text = printer.Str();
  }
  // Assimp opens no file of its own: the document is handed to it in memory,
  // and any other file it asks for (an image, an included document) does not
  // exist.
  const AssimpScene read("mesh.dae", text,
                         aiProcess_ValidateDataStructure | aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                             aiProcess_SortByPType,
                         {{AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1},
                          {AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE}});
  const aiScene* scene = read.scene();
  if (!scene || !scene->mRootNode) {
    error = scene ? "Assimp read no scene" : read.error();
    return std::nullopt;
  }
  std::uint64_t triangles = 0, vertices = 0;
  countTriangles(*scene, *scene->mRootNode, triangles, vertices);
  if (const std::size_t bound = triangleBound(bytes.size()); triangles > bound || vertices > 3 * bound) {
    error = tooManyTriangles(static_cast<std::size_t>(std::max(triangles, vertices / 3)), bound);
    return std::nullopt;
  }
  ObjMesh mesh;
  mesh.vertices.reserve(vertices);
  mesh.indices.reserve(3 * triangles);
  collectTriangles(*scene, *scene->mRootNode, aiMatrix4x4(), mesh);
  return mesh;
}

// The mesh read from a file of `size` bytes, unless it holds no triangle or
// more than a file of its size may give.
std::optional<ObjMesh> accepted(std::optional<ObjMesh> mesh, std::size_t size, std::string& error) {
  if (!mesh) return std::nullopt;
  if (mesh->indices.empty()) {
    error = "it holds no triangle";
    return std::nullopt;
  }
  if (const std::size_t bound = triangleBound(size); mesh->indices.size() / 3 > bound) {
    error = tooManyTriangles(mesh->indices.size() / 3, bound);
    return std::nullopt;
  }
  return mesh;
}

// Reads up to `size` bytes into `into`; the count read, short only at the
// file's end, or nothing on an error (with the reason).
std::optional<std::size_t> readUpTo(int fd, char* into, std::size_t size, std::string& error) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, into + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = fmt::format("it cannot be read ({})", std::strerror(errno));
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// A binary STL read straight from the file a block of records at a time, so
// that no copy of the whole file is made; its first 84 bytes are read.
std::optional<ObjMesh> streamBinaryStl(int fd, std::size_t size, std::string& error) {
  BinaryStlReader reader;
  if (!reader.begin(size, error)) return std::nullopt;
  constexpr std::size_t kBlockRecords = 2048;
  const auto block = std::make_unique_for_overwrite<char[]>(kBlockRecords * kStlRecord);
  std::size_t left = (size - kStlHeader) / kStlRecord;
  while (left > 0) {
    const std::size_t records = std::min(left, kBlockRecords);
    const auto got = readUpTo(fd, block.get(), records * kStlRecord, error);
    if (!got) return std::nullopt;
    if (*got != records * kStlRecord) {
      error = fmt::format("it ended after {} of its {} bytes while it was read",
                          size - left * kStlRecord + *got, size);
      return std::nullopt;
    }
    if (!reader.add(block.get(), records, error)) return std::nullopt;
    left -= records;
  }
  return accepted(reader.finish(), size, error);
}

}  // namespace

std::size_t xmlDepth(std::string_view t, std::size_t limit) {
  std::size_t depth = 0, deepest = 0, i = 0;
  auto skipPast = [&](std::string_view end) {
    const std::size_t at = t.find(end, i);
    i = at == std::string_view::npos ? t.size() : at + end.size();
  };
  while (i < t.size()) {
    const std::size_t open = t.find('<', i);
    if (open == std::string_view::npos) break;
    const std::string_view rest = t.substr(open);
    i = open + 1;
    if (rest.starts_with("<!--")) {
      i = open + 4;
      skipPast("-->");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      i = open + 9;
      skipPast("]]>");
      continue;
    }
    if (rest.starts_with("<?")) {
      skipPast("?>");
      continue;
    }
    if (rest.starts_with("<!")) {
      skipPast(">");
      continue;
    }
    const bool closing = rest.starts_with("</");
    char quote = 0;
    std::size_t j = i;
    for (; j < t.size(); ++j) {
      const char c = t[j];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    const bool empty = j < t.size() && j > i && t[j - 1] == '/';
    i = j + 1;
    if (closing) {
      if (depth > 0) --depth;
    } else {
      deepest = std::max(deepest, depth + 1);
      if (deepest > limit) break;
      if (!empty) ++depth;
    }
  }
  return deepest;
}

std::optional<ObjMesh> readMeshBytes(std::string_view bytes, const std::string& name, std::string& error) {
  std::optional<ObjMesh> mesh;
  switch (formatOf(name)) {
    case Format::Obj: {
      std::istringstream in{std::string(bytes)};
      mesh = readObj(in, &error);
      break;
    }
    case Format::Stl: mesh = readStl(bytes, error); break;
    case Format::Collada: mesh = readCollada(bytes, error); break;
    case Format::Other:
      error = fmt::format("it is in no format read here; the formats read are {}", kFormatsRead);
      return std::nullopt;
  }
  return accepted(std::move(mesh), bytes.size(), error);
}

std::optional<ObjMesh> readMeshFile(const std::string& path, std::string& error) {
  if (formatOf(path) == Format::Other) return readMeshBytes({}, path, error);
  // Opened without waiting, so that a FIFO or a device put in the file's
  // place after any earlier check cannot block; only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = fmt::format("it cannot be opened ({})", std::strerror(errno));
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "it is not a regular file";
    return std::nullopt;
  }
  const auto size = static_cast<std::uintmax_t>(std::max<off_t>(info.st_size, 0));
  if (size > kMaxMeshFileBytes) {
    error = fmt::format("it holds {} bytes, more than the {} bytes a mesh file may hold", size, kMaxMeshFileBytes);
    return std::nullopt;
  }
  const auto length = static_cast<std::size_t>(size);
  // A binary STL is read a block at a time once its first bytes show what it
  // is; any other file is read whole, into storage that is not filled first.
  std::array<char, kStlHeader> header;
  const std::size_t first = std::min(length, kStlHeader);
  auto done = readUpTo(fd, header.data(), first, error);
  if (!done) return std::nullopt;
  if (formatOf(path) == Format::Stl && isBinaryStl({header.data(), *done}, length))
    return streamBinaryStl(fd, length, error);
  const auto bytes = std::make_unique_for_overwrite<char[]>(length);
  std::memcpy(bytes.get(), header.data(), *done);
  if (*done == first) {
    const auto rest = readUpTo(fd, bytes.get() + first, length - first, error);
    if (!rest) return std::nullopt;
    *done += *rest;
  }
  return readMeshBytes({bytes.get(), *done}, path, error);
}

}  // namespace zelkUtil
