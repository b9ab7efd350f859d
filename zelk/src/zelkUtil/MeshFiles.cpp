#include <zelkUtil/MeshFiles.h>

#include <zelkUtil/ColladaReader.h>
#include <zelkUtil/XmlGate.h>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
      // Checked a corner at a time, so that one huge loop is refused
      // within the memory of the most triangles a mesh may have.
      if (polygon.size() > 2 && mesh.indices.size() / 3 + polygon.size() - 2 > kMaxMeshTriangles)
        return fail(pastTheTriangleCap());
    } else if (keyword == "endloop") {
      if (!inLoop || polygon.size() < 3) return fail("a loop needs at least three vertices");
      inLoop = false;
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
  if (start.starts_with("solid")) {
    // Text holds no NUL byte; a binary STL whose header begins like an
    // ASCII one nearly always does (in its count, if nowhere else).
    if (bytes.size() >= kStlHeader && bytes.find('\0') != std::string_view::npos) {
      const std::uint64_t count = u32At(bytes.data() + 80);
      error = fmt::format("it is a binary STL whose header begins with \"solid\", but its count of {} triangles "
                          "needs {} bytes and it holds {}",
                          count, kStlHeader + kStlRecord * count, bytes.size());
      return std::nullopt;
    }
    return readAsciiStl(bytes, error);
  }
  error = "it is not an STL file: neither a binary STL of 84 + 50 bytes a triangle nor text beginning with \"solid\"";
  return std::nullopt;
}

// --- COLLADA -----------------------------------------------------------------

// Read by the engine's own reader (ColladaReader.h), within the bound of a
// file of its size.
std::optional<ObjMesh> readCollada(std::string_view bytes, std::string& error) {
  if (XmlGateReport gate = readXmlGate(bytes, kMaxXmlDepth); !gate.accepted()) {
    error = std::move(gate.refusal);
    return std::nullopt;
  }
  return readColladaDocument(bytes, triangleBound(bytes.size()), error);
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

std::string pastTheTriangleCap() {
  return fmt::format("it holds more than the {} triangles a mesh may have", kMaxMeshTriangles);
}

std::optional<ObjMesh> readMeshBytes(std::string_view bytes, const std::string& name, std::string& error) {
  std::optional<ObjMesh> mesh;
  switch (formatOf(name)) {
    case Format::Obj: mesh = readObj(bytes, &error); break;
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
