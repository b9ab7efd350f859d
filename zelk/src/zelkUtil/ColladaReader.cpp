#include <zelkUtil/ColladaReader.h>

#include <zelkUtil/MeshFiles.h>
#include <zelkUtil/PolygonTriangulation.h>

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

// Kept apart from the other readers' helpers, which may share a unity build.
namespace zelkUtil::collada {
namespace {

using Count = std::uint64_t;
constexpr Count kSaturated = std::numeric_limits<Count>::max();

Count saturatingAdd(Count a, Count b) { return a > kSaturated - b ? kSaturated : a + b; }

/// The most nodes, geometry instances and blocks of triangles the scene may
/// visit once its instances are expanded: a bound on the work of a build,
/// whatever the triangles.
constexpr Count kMaxPlacements = 10'000'000;

/// The most nodes, geometries, sources, arrays and blocks a document may
/// declare. Each takes far more memory than the few bytes of its tag, so
/// they are counted as they are read, before any other bound can be asked.
constexpr std::size_t kMaxElements = 1'000'000;

// A row-major affine transform of column vectors.
using Matrix = std::array<std::array<double, 4>, 4>;

Matrix identity() {
  Matrix m{};
  for (int i = 0; i < 4; ++i) m[i][i] = 1;
  return m;
}

Matrix operator*(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) m[r][c] += a[r][k] * b[k][c];
  return m;
}

// --- The document as read ----------------------------------------------------

struct Array {
  const char* kind;           // the element's name: "float_array", "Name_array", ...
  std::vector<float> values;  // a <float_array>'s values
};

struct Source {
  bool hasAccessor = false;
  std::string array;  // the id its accessor reads
  Count count = 0, offset = 0, stride = 1;
  std::array<Count, 3> component{0, 1, 2};  // where X, Y and Z sit in a stride
};

// How the corners of a block make triangles.
enum class Layout : std::uint8_t {
  Triangles,  // <triangles>: three corners each, in one <p>
  Polylist,   // <polylist>: polygons of the sizes its <vcount> gives, in one <p>
  Polygons,   // <polygons>: a polygon a <p>
  Strips,     // <tristrips>: a strip a <p>
  Fans,       // <trifans>: a fan a <p>
};

constexpr std::array<const char*, 5> kBlockNames{"triangles", "polylist", "polygons", "tristrips", "trifans"};

std::optional<Layout> layoutOf(std::string_view name) {
  for (std::size_t i = 0; i < kBlockNames.size(); ++i)
    if (name == kBlockNames[i]) return static_cast<Layout>(i);
  return std::nullopt;
}

// A block of triangles, polygons, strips or fans: the position index of each
// corner, and the corners of each polygon, strip or fan (none for
// triangles: three each). Once it is built from, its corners are those of
// its triangles, three each.
struct Primitive {
  Layout layout = Layout::Triangles;
  Count count = 0;
  std::string vertices;  // the id of the <vertices> its VERTEX input reads
  Count vertexOffset = 0, stride = 0;
  bool hasVertexInput = false, hasP = false;
  bool asTriangles = false;  // its corners made triangles, three each
  std::vector<std::uint32_t> corners;
  std::vector<std::uint32_t> polygonSizes;
  Count sizesSum = 0;    // the corners its <vcount> announces
  Count triangles = 0;   // the triangles its lists give so far
  Count degenerate = 0;  // polygons, strips and fans of fewer than three corners
  std::uint32_t source = 0, array = 0;  // resolved once the document is read

  const char* kind() const { return kBlockNames[static_cast<std::size_t>(layout)]; }
  // Whether each of its <p> holds one polygon, strip or fan.
  bool onePerP() const { return layout != Layout::Triangles && layout != Layout::Polylist; }
};

struct Geometry {
  std::vector<Primitive> primitives;
  Count triangles = 0;
  // What one placement costs a build beyond its triangles: each block, and
  // each polygon that gives no triangle.
  Count work = 0;
};

struct Node {
  Matrix local = identity();
  std::vector<std::string> geometryUrls, instanceUrls;
  std::vector<std::uint32_t> children, geometries, instances;
};

// What a start tag opens, by where it stands.
enum class Element {
  Collada,
  Asset,
  Geometries,
  Geometry,
  Mesh,
  Source,
  FloatArray,
  TechniqueCommon,
  Accessor,
  Vertices,
  Primitive,
  IndexList,
  PolygonSizes,
  VisualScenes,
  NodeLibrary,
  Node,
  Transform,
  Scene,
};

enum class TransformKind { Rows, Translate, Rotate, Scale };

const char* attribute(const XML_Char** attributes, const char* name) {
  for (const XML_Char** a = attributes; *a; a += 2)
    if (std::strcmp(a[0], name) == 0) return a[1];
  return nullptr;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits text that arrives in pieces into words, keeping the part of a word
// a piece ends in until the next piece.
class Words {
public:
  template <typename OnWord>
  bool feed(std::string_view text, OnWord&& onWord) {
    std::size_t i = 0;
    if (!carry.empty()) {
      while (i < text.size() && !isBlank(text[i])) ++i;
      carry.append(text.substr(0, i));
      if (i == text.size()) return true;
      if (!onWord(std::string_view(carry))) return false;
      carry.clear();
    }
    while (i < text.size()) {
      while (i < text.size() && isBlank(text[i])) ++i;
      const std::size_t start = i;
      while (i < text.size() && !isBlank(text[i])) ++i;
      if (start == i) break;
      if (i == text.size()) {
        carry.assign(text.substr(start));
        return true;
      }
      if (!onWord(text.substr(start, i - start))) return false;
    }
    return true;
  }

  template <typename OnWord>
  bool finish(OnWord&& onWord) {
    const bool ok = carry.empty() || onWord(std::string_view(carry));
    carry.clear();
    return ok;
  }

private:
  std::string carry;
};

bool parseNumber(std::string_view word, double& out) {
  if (word.starts_with('+')) word.remove_prefix(1);
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return ec == std::errc() && end == word.data() + word.size();
}

bool parseCount(std::string_view word, Count& out) {
  if (word.starts_with('+')) word.remove_prefix(1);
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return ec == std::errc() && end == word.data() + word.size() && !word.empty();
}

// The id a reference inside the document names: "#id".
std::string_view localId(const char* url) { return url && url[0] == '#' ? std::string_view(url + 1) : std::string_view(); }

// One document's read, in four steps: the parser's events fill the tables
// above (start, end, text), references are resolved and checked (resolve),
// the instance graph is counted (countPlacements), and only then are the
// triangles built (build).
class Reader {
public:
  explicit Reader(std::size_t bound) : maxTriangles(bound) {}

  std::optional<ObjMesh> read(std::string_view bytes, std::string& error);

private:
  struct Open {
    Element element;
    std::uint32_t index = 0;  // the node, geometry or array it fills
  };

  // After a failure the parser may still report the end of the element it
  // stopped in: nothing more is read.
  static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    if (auto* reader = static_cast<Reader*>(self); reader->failure.empty()) reader->start(name, attributes);
  }
  static void XMLCALL onEnd(void* self, const XML_Char*) {
    if (auto* reader = static_cast<Reader*>(self); reader->failure.empty()) reader->end();
  }
  static void XMLCALL onText(void* self, const XML_Char* text, int length) {
    if (auto* reader = static_cast<Reader*>(self); reader->failure.empty())
      reader->text(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static void XMLCALL onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Reader*>(self)->fail("it has a document type declaration, which no COLLADA document needs");
  }

  // Counts one more element of the document; false, with the reason, past
  // the most a document may declare.
  bool admit() {
    if (++elements <= kMaxElements) return true;
    fail(fmt::format("it declares more than {} nodes, geometries, sources and blocks", kMaxElements));
    return false;
  }

  // Why a count of triangles is too many: what the bound is for.
  const char* bound() const {
    return maxTriangles == kMaxMeshTriangles ? "a mesh may have" : "a file of its size may give";
  }

  static void addPolygon(Primitive& p, Count size) {
    p.polygonSizes.push_back(static_cast<std::uint32_t>(size));
    p.sizesSum = saturatingAdd(p.sizesSum, size);
    p.triangles += size >= 3 ? size - 2 : 0;
    p.degenerate += size < 3;
  }

  void fail(std::string reason) {
    if (failure.empty()) failure = std::move(reason);
    XML_StopParser(parser, XML_FALSE);
  }

  void start(std::string_view name, const XML_Char** attributes);
  void startInNode(std::string_view name, const XML_Char** attributes);
  void end();
  void text(std::string_view text);
  bool word(std::string_view word);
  bool indexWord(std::string_view word);
  void endPrimitive();
  void endTransform();
  void startArray(std::string_view name, const XML_Char** attributes);
  bool readAttributeCount(const XML_Char** attributes, const char* attributeName, std::string_view element, Count& out);
  template <typename Map>
  bool addId(Map& map, const char* id, std::uint32_t index, std::string_view element);

  bool resolve();
  bool checkPrimitive(Primitive& primitive);
  bool countPlacements();
  bool makeTriangles(Primitive& p);
  std::optional<ObjMesh> build();

  std::size_t maxTriangles;
  XML_Parser parser = nullptr;
  std::string failure;

  std::vector<Open> open;
  std::size_t skipped = 0;  // depth inside an element passed over
  std::size_t elements = 0;  // declared so far, see admit()

  double unit = 1;
  std::vector<Array> arrays;
  std::vector<Source> sources;
  std::vector<std::string> vertices;  // the POSITION source of each <vertices>
  std::vector<Geometry> geometries;
  std::vector<Node> nodes;
  std::unordered_map<std::string, std::uint32_t> arrayIds, sourceIds, verticesIds, geometryIds, nodeIds, libraryIds;
  std::string sceneUrl;
  bool hasScene = false;

  Words words;
  Count announced = 0;   // the values the open <float_array> says it holds
  Count wordsRead = 0;   // the indices of the open <p>
  Count wordsAnnounced = 0;  // the indices its block announces for the open <p>
  std::size_t cornersBefore = 0;  // the corners of its block before the open <p>
  std::uint64_t triangulationSteps = kMaxTriangulationSteps;
  Count paramsSeen = 0;  // the parameters of the open <accessor>
  TransformKind transformKind = TransformKind::Rows;
  std::vector<double> transformNumbers;

  std::vector<Count> triangles, placements;  // each node's, its instances expanded
  std::uint32_t root = 0;
};

bool Reader::readAttributeCount(const XML_Char** attributes, const char* attributeName, std::string_view element,
                                Count& out) {
  const char* value = attribute(attributes, attributeName);
  if (!value) return true;
  if (parseCount(value, out)) return true;
  fail(fmt::format("the {} of a <{}> is not a count", attributeName, element));
  return false;
}

template <typename Map>
bool Reader::addId(Map& map, const char* id, std::uint32_t index, std::string_view element) {
  if (!id) return true;
  if (map.emplace(id, index).second) return true;
  fail(fmt::format("two <{}> elements have one id", element));
  return false;
}

void Reader::startArray(std::string_view name, const XML_Char** attributes) {
  if (!admit()) return;
  const bool isFloat = name == "float_array";
  const auto index = static_cast<std::uint32_t>(arrays.size());
  arrays.push_back({isFloat ? "float_array" : name == "Name_array" ? "Name_array" : name == "int_array" ? "int_array"
                                                                                                        : "other array",
                    {}});
  if (!addId(arrayIds, attribute(attributes, "id"), index, isFloat ? "float_array" : "array")) return;
  Count count = 0;
  if (!readAttributeCount(attributes, "count", isFloat ? "float_array" : "array", count)) return;
  if (!isFloat) {
    skipped = 1;
    return;
  }
  arrays.back().values.reserve(static_cast<std::size_t>(std::min<Count>(count, 1 << 20)));
  announced = count;
  open.push_back({Element::FloatArray, index});
}

void Reader::start(std::string_view name, const XML_Char** attributes) {
  if (skipped > 0) {
    ++skipped;
    return;
  }
  if (open.empty()) {
    if (name != "COLLADA") return fail("it is not a COLLADA document");
    open.push_back({Element::Collada});
    return;
  }
  const Open parent = open.back();
  auto enter = [&](Element element, std::uint32_t index = 0) { open.push_back({element, index}); };
  switch (parent.element) {
    case Element::Collada:
      if (name == "asset") return enter(Element::Asset);
      if (name == "library_geometries") return enter(Element::Geometries);
      if (name == "library_visual_scenes") return enter(Element::VisualScenes);
      if (name == "library_nodes") return enter(Element::NodeLibrary);
      if (name == "scene") return enter(Element::Scene);
      break;
    case Element::Asset:
      if (name == "unit") {
        if (const char* meter = attribute(attributes, "meter");
            meter && (!parseNumber(meter, unit) || !std::isfinite(unit) || unit <= 0))
          return fail("the meter of its <unit> is not a positive number");
      }
      break;
    case Element::Geometries:
      if (name == "geometry") {
        if (!admit()) return;
        const auto index = static_cast<std::uint32_t>(geometries.size());
        geometries.emplace_back();
        if (!addId(geometryIds, attribute(attributes, "id"), index, "geometry")) return;
        return enter(Element::Geometry, index);
      }
      break;
    case Element::Geometry:
      if (name == "mesh") return enter(Element::Mesh, parent.index);
      break;
    case Element::Mesh:
      if (name == "source") {
        if (!admit()) return;
        const auto index = static_cast<std::uint32_t>(sources.size());
        sources.emplace_back();
        if (!addId(sourceIds, attribute(attributes, "id"), index, "source")) return;
        return enter(Element::Source, index);
      }
      if (name == "vertices") {
        if (!admit()) return;
        const auto index = static_cast<std::uint32_t>(vertices.size());
        vertices.emplace_back();
        if (!addId(verticesIds, attribute(attributes, "id"), index, "vertices")) return;
        return enter(Element::Vertices, index);
      }
      if (const auto layout = layoutOf(name)) {
        if (!admit()) return;
        auto& primitives = geometries[parent.index].primitives;
        primitives.emplace_back().layout = *layout;
        if (!readAttributeCount(attributes, "count", name, primitives.back().count)) return;
        return enter(Element::Primitive, parent.index);
      }
      break;
    case Element::Source:
      if (name.ends_with("_array")) return startArray(name, attributes);
      if (name == "technique_common") return enter(Element::TechniqueCommon, parent.index);
      break;
    case Element::TechniqueCommon:
      if (name == "accessor") {
        Source& source = sources[parent.index];
        if (source.hasAccessor) return fail("a <source> has two accessors");
        source.hasAccessor = true;
        const char* array = attribute(attributes, "source");
        if (!array || array[0] != '#')
          return fail("an <accessor> reads no array of the document; nothing outside the file is read");
        source.array = localId(array);
        if (!readAttributeCount(attributes, "count", name, source.count) ||
            !readAttributeCount(attributes, "offset", name, source.offset) ||
            !readAttributeCount(attributes, "stride", name, source.stride))
          return;
        paramsSeen = 0;
        return enter(Element::Accessor, parent.index);
      }
      break;
    case Element::Accessor:
      if (name == "param") {
        // The parameters in order; X, Y and Z name where the coordinates sit.
        const char* which = attribute(attributes, "name");
        if (which && which[0] >= 'X' && which[0] <= 'Z' && !which[1])
          sources[parent.index].component[static_cast<std::size_t>(which[0] - 'X')] = paramsSeen;
        ++paramsSeen;
      }
      break;
    case Element::Vertices:
      if (name == "input") {
        const char* semantic = attribute(attributes, "semantic");
        if (semantic && std::strcmp(semantic, "POSITION") == 0) {
          const char* source = attribute(attributes, "source");
          if (!source || source[0] != '#')
            return fail("the positions of a <vertices> come from no source of the document; nothing outside the "
                        "file is read");
          vertices[parent.index] = localId(source);
        }
      }
      break;
    case Element::Primitive: {
      Primitive& primitive = geometries[parent.index].primitives.back();
      if (name == "input") {
        if (primitive.hasP) return fail(fmt::format("a <{}> has an <input> after its <p>", primitive.kind()));
        Count offset = 0;
        if (!readAttributeCount(attributes, "offset", name, offset)) return;
        if (offset > 64) return fail("an <input> has an offset over 64");
        primitive.stride = std::max(primitive.stride, offset + 1);
        const char* semantic = attribute(attributes, "semantic");
        if (semantic && std::strcmp(semantic, "VERTEX") == 0) {
          if (primitive.hasVertexInput) return fail(fmt::format("a <{}> has two VERTEX inputs", primitive.kind()));
          const char* source = attribute(attributes, "source");
          if (!source || source[0] != '#')
            return fail(fmt::format("the VERTEX input of a <{}> reads no <vertices> of the document; nothing outside "
                                    "the file is read",
                                    primitive.kind()));
          primitive.hasVertexInput = true;
          primitive.vertices = localId(source);
          primitive.vertexOffset = offset;
        }
        break;
      }
      if (name == "p") {
        if (!primitive.hasVertexInput) return fail(fmt::format("a <{}> has no VERTEX input", primitive.kind()));
        if (primitive.hasP && !primitive.onePerP())
          return fail(fmt::format("a <{}> has more than one <p>", primitive.kind()));
        primitive.hasP = true;
        wordsRead = 0;
        // The indices its count (or its <vcount>) announces; a <p> of one
        // polygon, strip or fan announces none.
        wordsAnnounced = kSaturated;
        if (primitive.layout == Layout::Triangles) {
          wordsAnnounced = primitive.count > kSaturated / 3 / primitive.stride ? kSaturated
                                                                                : primitive.count * 3 * primitive.stride;
        } else if (primitive.layout == Layout::Polylist) {
          if (primitive.polygonSizes.size() != primitive.count)
            return fail(fmt::format("a <polylist> of {} has {} polygon sizes", primitive.count,
                                    primitive.polygonSizes.size()));
          wordsAnnounced =
              primitive.sizesSum > kSaturated / primitive.stride ? kSaturated : primitive.sizesSum * primitive.stride;
        }
        cornersBefore = primitive.corners.size();
        return enter(Element::IndexList, parent.index);
      }
      if (name == "vcount" && primitive.layout == Layout::Polylist) {
        if (primitive.hasP) return fail("a <polylist> has its <vcount> after its <p>");
        return enter(Element::PolygonSizes, parent.index);
      }
      if (name == "ph")
        return fail(fmt::format("a <{}> holds a <ph>, a polygon with holes, which is not read", primitive.kind()));
      break;
    }
    case Element::VisualScenes:
      if (name == "visual_scene") {
        if (!admit()) return;
        const auto index = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        if (!addId(libraryIds, attribute(attributes, "id"), index, "visual_scene")) return;
        return enter(Element::Node, index);
      }
      break;
    case Element::NodeLibrary:
      if (name == "node") {
        if (!admit()) return;
        const auto index = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        if (!addId(libraryIds, attribute(attributes, "id"), index, "node")) return;
        return enter(Element::Node, index);
      }
      break;
    case Element::Node: return startInNode(name, attributes);
    case Element::Scene:
      if (name == "instance_visual_scene") {
        const char* url = attribute(attributes, "url");
        if (!url || url[0] != '#')
          return fail("its <instance_visual_scene> names no visual scene of the document; nothing outside the file "
                      "is read");
        hasScene = true;
        sceneUrl = localId(url);
      }
      break;
    case Element::FloatArray:
    case Element::IndexList:
    case Element::PolygonSizes:
    case Element::Transform: return fail("a list of numbers holds an element");
  }
  skipped = 1;
}

void Reader::startInNode(std::string_view name, const XML_Char** attributes) {
  const std::uint32_t node = open.back().index;
  if (name == "node") {
    if (!admit()) return;
    const auto index = static_cast<std::uint32_t>(nodes.size());
    nodes.emplace_back();
    nodes[node].children.push_back(index);
    if (const char* id = attribute(attributes, "id")) nodeIds.emplace(id, index);
    open.push_back({Element::Node, index});
    return;
  }
  if (name == "instance_geometry" || name == "instance_node") {
    const char* url = attribute(attributes, "url");
    if (!url || url[0] != '#')
      return fail(fmt::format("an <{}> names no {} of the document; nothing outside the file is read", name,
                              name == "instance_node" ? "node" : "geometry"));
    (name == "instance_node" ? nodes[node].instanceUrls : nodes[node].geometryUrls).emplace_back(localId(url));
  } else if (name == "matrix" || name == "translate" || name == "rotate" || name == "scale") {
    transformKind = name == "matrix"      ? TransformKind::Rows
                    : name == "translate" ? TransformKind::Translate
                    : name == "rotate"    ? TransformKind::Rotate
                                          : TransformKind::Scale;
    transformNumbers.clear();
    open.push_back({Element::Transform, node});
    return;
  } else if (name == "lookat" || name == "skew") {
    return fail(fmt::format("a node is placed by a <{}>, which is not read; only <matrix>, <translate>, <rotate> "
                            "and <scale> are",
                            name));
  }
  skipped = 1;
}

bool Reader::indexWord(std::string_view word) {
  Primitive& primitive = geometries[open.back().index].primitives.back();
  if (wordsRead == wordsAnnounced)
    return fail(fmt::format("a <{}> of {} holds more than the {} indices its {} announces", primitive.kind(),
                            primitive.count, wordsAnnounced,
                            primitive.layout == Layout::Polylist ? "<vcount>" : "count")),
           false;
  if (word.starts_with('-'))
    return fail(fmt::format("a <p> holds {}, which is not an index", word.size() > 20 ? "a negative number" : word)),
           false;
  Count index = 0;
  if (!parseCount(word, index)) return fail("a <p> holds a word that is not an index"), false;
  if (index >= std::numeric_limits<std::uint32_t>::max())
    return fail(fmt::format("a <p> holds the index {}, past the end of any array", index)), false;
  if (wordsRead % primitive.stride == primitive.vertexOffset) {
    primitive.corners.push_back(static_cast<std::uint32_t>(index));
    // Checked a corner at a time, so that one huge list is refused within
    // the memory of the triangles a file may give.
    const Count inP = primitive.corners.size() - cornersBefore;
    const Count triangles = primitive.layout == Layout::Triangles ? primitive.corners.size() / 3
                            : primitive.onePerP() ? primitive.triangles + (inP > 2 ? inP - 2 : 0)
                                                  : 0;
    if (triangles > maxTriangles)
      return fail(fmt::format("a <{}> holds more than the {} triangles {}", primitive.kind(), maxTriangles, bound())),
             false;
  }
  ++wordsRead;
  return true;
}

bool Reader::word(std::string_view word) {
  switch (open.back().element) {
    case Element::FloatArray: {
      auto& values = arrays[open.back().index].values;
      if (values.size() == announced)
        return fail(fmt::format("a <float_array> holds more than the {} values its count says", announced)), false;
      double value = 0;
      if (!parseNumber(word, value)) return fail("a <float_array> holds a word that is not a number"), false;
      values.push_back(static_cast<float>(value));
      return true;
    }
    case Element::IndexList: return indexWord(word);
    case Element::PolygonSizes: {
      Primitive& p = geometries[open.back().index].primitives.back();
      if (p.polygonSizes.size() == p.count)
        return fail(fmt::format("a <vcount> holds more than the {} polygon sizes of its <polylist>", p.count)), false;
      Count size = 0;
      if (!parseCount(word, size) || size > std::numeric_limits<std::uint32_t>::max())
        return fail("a <vcount> holds a word that is not a count"), false;
      addPolygon(p, size);
      if (p.triangles > maxTriangles)
        return fail(fmt::format("a <polylist> holds more than the {} triangles {}", maxTriangles, bound())), false;
      return true;
    }
    case Element::Transform: {
      double value = 0;
      if (!parseNumber(word, value) || !std::isfinite(value))
        return fail("a node's transform holds a word that is not a finite number"), false;
      if (transformNumbers.size() == 16) return fail("a node's transform holds too many numbers"), false;
      transformNumbers.push_back(value);
      return true;
    }
    default: return true;
  }
}

void Reader::text(std::string_view text) {
  if (skipped > 0 || open.empty()) return;
  switch (open.back().element) {
    case Element::FloatArray:
    case Element::IndexList:
    case Element::PolygonSizes:
    case Element::Transform: words.feed(text, [this](std::string_view w) { return word(w); }); break;
    default: break;
  }
}

void Reader::endTransform() {
  static constexpr std::array<std::pair<const char*, std::size_t>, 4> kShapes{
      {{"matrix", 16}, {"translate", 3}, {"rotate", 4}, {"scale", 3}}};
  const auto& [name, size] = kShapes[static_cast<std::size_t>(transformKind)];
  if (transformNumbers.size() != size) return fail(fmt::format("a <{}> needs {} numbers", name, size));
  const auto& n = transformNumbers;
  Matrix m = identity();
  switch (transformKind) {
    case TransformKind::Rows:
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = n[static_cast<std::size_t>(4 * r + c)];
      break;
    case TransformKind::Translate:
      for (int r = 0; r < 3; ++r) m[r][3] = n[static_cast<std::size_t>(r)];
      break;
    case TransformKind::Scale:
      for (int r = 0; r < 3; ++r) m[r][r] = n[static_cast<std::size_t>(r)];
      break;
    case TransformKind::Rotate: {
      // The axis is scaled by its largest component before its length is
      // taken, so that no square of a tiny or huge component under- or
      // overflows: 0 0 1e-200 is the Z axis.
      const double largest = std::max({std::abs(n[0]), std::abs(n[1]), std::abs(n[2])});
      if (!(largest > 0)) return fail("a <rotate> has no axis");
      const double ax = n[0] / largest, ay = n[1] / largest, az = n[2] / largest;
      const double length = std::sqrt(ax * ax + ay * ay + az * az);
      const double x = ax / length, y = ay / length, z = az / length;
      const double angle = n[3] * std::numbers::pi / 180, c = std::cos(angle), s = std::sin(angle), t = 1 - c;
      m[0] = {t * x * x + c, t * x * y - s * z, t * x * z + s * y, 0};
      m[1] = {t * x * y + s * z, t * y * y + c, t * y * z - s * x, 0};
      m[2] = {t * x * z - s * y, t * y * z + s * x, t * z * z + c, 0};
      break;
    }
  }
  Node& node = nodes[open.back().index];
  node.local = node.local * m;
}

void Reader::endPrimitive() {
  Primitive& p = geometries[open.back().index].primitives.back();
  if (!p.hasP) {
    if (p.count > 0 && !p.onePerP()) return fail(fmt::format("a <{}> of {} has no <p>", p.kind(), p.count));
    return;
  }
  if (p.layout == Layout::Triangles) {
    if (p.count > p.corners.size() / 3 || p.corners.size() != p.count * 3 || wordsRead != p.corners.size() * p.stride)
      return fail(fmt::format("a <triangles> of {} holds {} indices for its {} inputs", p.count, wordsRead, p.stride));
    p.triangles = p.count;
    return;
  }
  if (p.layout == Layout::Polylist && (p.sizesSum != p.corners.size() || wordsRead != p.sizesSum * p.stride))
    return fail(fmt::format("a <polylist> with {} corners holds {} indices, not {}", p.sizesSum, wordsRead,
                            p.sizesSum * p.stride));
}

void Reader::end() {
  if (skipped > 0) {
    --skipped;
    return;
  }
  const Open closed = open.back();
  switch (closed.element) {
    case Element::FloatArray:
    case Element::IndexList:
    case Element::PolygonSizes:
    case Element::Transform:
      if (!words.finish([this](std::string_view w) { return word(w); })) return;
      break;
    default: break;
  }
  switch (closed.element) {
    case Element::FloatArray:
      if (const auto read = arrays[closed.index].values.size(); read != announced)
        return fail(fmt::format("a <float_array> holds {} values where its count says {}", read, announced));
      break;
    case Element::IndexList: {
      Primitive& p = geometries[closed.index].primitives.back();
      if (wordsRead % p.stride != 0)
        return fail(fmt::format("a <p> of a <{}> holds {} indices, not a multiple of its {} inputs", p.kind(),
                                wordsRead, p.stride));
      if (p.onePerP()) addPolygon(p, wordsRead / p.stride);
      break;
    }
    case Element::Transform: endTransform(); break;
    case Element::Primitive: endPrimitive(); break;
    case Element::Accessor: paramsSeen = 0; break;
    default: break;
  }
  open.pop_back();
}

// Every reference made by id, resolved: the scene's visual scene, each
// node's geometries and instanced nodes, and the positions of each block of
// triangles of an instanced geometry, checked against their arrays.
bool Reader::resolve() {
  if (!hasScene) return fail("it has no <scene> naming a visual scene"), false;
  const auto scene = libraryIds.find(sceneUrl);
  if (scene == libraryIds.end()) return fail("its <scene> names no visual scene of the document"), false;
  root = scene->second;
  std::vector<bool> checked(geometries.size(), false);
  for (Node& node : nodes) {
    for (const std::string& url : node.geometryUrls) {
      const auto geometry = geometryIds.find(url);
      if (geometry == geometryIds.end())
        return fail("an <instance_geometry> names no geometry of the document"), false;
      node.geometries.push_back(geometry->second);
      if (!checked[geometry->second]) {
        checked[geometry->second] = true;
        Geometry& g = geometries[geometry->second];
        for (Primitive& primitive : g.primitives) {
          if (!checkPrimitive(primitive)) return false;
          g.triangles = saturatingAdd(g.triangles, primitive.triangles);
          g.work = saturatingAdd(g.work, 1 + primitive.degenerate);
        }
      }
    }
    for (const std::string& url : node.instanceUrls) {
      // A node of <library_nodes> (or a visual scene), else any node.
      auto target = libraryIds.find(url);
      if (target == libraryIds.end()) {
        target = nodeIds.find(url);
        if (target == nodeIds.end()) return fail("an <instance_node> names no node of the document"), false;
      }
      node.instances.push_back(target->second);
    }
    node.geometryUrls = {};
    node.instanceUrls = {};
  }
  return true;
}

// The positions a block of triangles reads: its VERTEX input names a
// <vertices>, whose POSITION input names a source, whose accessor reads a
// <float_array> within its bounds; every index lies inside the accessor.
bool Reader::checkPrimitive(Primitive& primitive) {
  if (primitive.corners.empty()) return true;
  const auto vertexSet = verticesIds.find(primitive.vertices);
  if (vertexSet == verticesIds.end())
    return fail(fmt::format("the VERTEX input of a <{}> names no <vertices> of the document", primitive.kind())),
           false;
  const auto source = sourceIds.find(vertices[vertexSet->second]);
  if (source == sourceIds.end()) return fail("a <vertices> has no POSITION input naming a source"), false;
  const Source& s = sources[source->second];
  if (!s.hasAccessor) return fail("the positions of a mesh have no <accessor>"), false;
  const auto array = arrayIds.find(s.array);
  if (array == arrayIds.end()) return fail("an <accessor> reads no array of the document"), false;
  const Array& a = arrays[array->second];
  if (std::string_view(a.kind) != "float_array")
    return fail(fmt::format("the positions of a mesh are read from a <{}>, not a <float_array>", a.kind)), false;
  if (s.stride == 0 || std::ranges::any_of(s.component, [&](Count c) { return c >= s.stride; }))
    return fail("an <accessor> of positions places X, Y or Z outside its stride"), false;
  const Count values = a.values.size();
  if (s.offset > values || s.count > (values - s.offset) / s.stride)
    return fail(fmt::format("an <accessor> reads {} values, past the end of its array of {}",
                            s.count >= kSaturated / s.stride ? kSaturated : s.offset + s.count * s.stride, values)),
           false;
  for (std::uint32_t index : primitive.corners)
    if (index >= s.count)
      return fail(fmt::format("a <{}> uses the position {}, past the end of its {} positions", primitive.kind(), index,
                              s.count)),
             false;
  primitive.source = source->second;
  primitive.array = array->second;
  return true;
}

// The triangles and the placements (nodes, geometry instances and their
// blocks) each node gives with its instances expanded, counted without
// expanding them and with sums that stop at the largest count; false with
// the reason when a node instances itself or a node that holds it.
bool Reader::countPlacements() {
  enum : std::uint8_t { Unvisited, OnPath, Counted };
  std::vector<std::uint8_t> state(nodes.size(), Unvisited);
  triangles.assign(nodes.size(), 0);
  placements.assign(nodes.size(), 0);
  struct Visit {
    std::uint32_t node;
    std::size_t next;  // the next child or instance to visit
  };
  std::vector<Visit> path;
  for (std::uint32_t start = 0; start < nodes.size(); ++start) {
    if (state[start] != Unvisited) continue;
    path.push_back({start, 0});
    state[start] = OnPath;
    while (!path.empty()) {
      Visit& visit = path.back();
      const Node& node = nodes[visit.node];
      const std::size_t edges = node.children.size() + node.instances.size();
      if (visit.next < edges) {
        const std::uint32_t to = visit.next < node.children.size() ? node.children[visit.next]
                                                                   : node.instances[visit.next - node.children.size()];
        ++visit.next;
        if (state[to] == OnPath)
          return fail("an <instance_node> makes a cycle: a node instances itself or a node that holds it"), false;
        if (state[to] == Unvisited) {
          state[to] = OnPath;
          path.push_back({to, 0});
        }
        continue;
      }
      Count t = 0, p = 1;
      for (std::uint32_t g : node.geometries) {
        t = saturatingAdd(t, geometries[g].triangles);
        p = saturatingAdd(p, 1 + geometries[g].work);
      }
      for (const auto* list : {&node.children, &node.instances})
        for (std::uint32_t to : *list) {
          t = saturatingAdd(t, triangles[to]);
          p = saturatingAdd(p, placements[to]);
        }
      triangles[visit.node] = t;
      placements[visit.node] = p;
      state[visit.node] = Counted;
      path.pop_back();
    }
  }
  const Count placed = triangles[root];
  if (placed == 0) return fail("its scene places no triangle"), false;
  if (placed > maxTriangles) {
    if (placed == kSaturated)
      return fail(fmt::format("it holds over {} triangles, more than the {} {}", kSaturated, maxTriangles, bound())),
             false;
    return fail(fmt::format("it holds {} triangles, more than the {} {}", placed, maxTriangles, bound())), false;
  }
  if (placements[root] > kMaxPlacements)
    return fail(fmt::format("its scene places nodes and geometries more than {} times", kMaxPlacements)), false;
  return true;
}

// The block's corners made those of its triangles, three each, once: each
// polygon triangulated inside its outline (in the block's own coordinates),
// each strip and fan taken apart.
bool Reader::makeTriangles(Primitive& p) {
  p.asTriangles = true;
  if (p.layout == Layout::Triangles) return true;
  const Source& s = sources[p.source];
  const auto& values = arrays[p.array].values;
  std::vector<std::uint32_t> out;
  out.reserve(3 * p.triangles);
  std::vector<std::array<double, 3>> outline;
  std::vector<std::uint32_t> local;
  std::size_t first = 0;
  for (const std::uint32_t size : p.polygonSizes) {
    const std::uint32_t* c = p.corners.data() + first;
    first += size;
    if (size < 3) continue;
    if (p.layout == Layout::Strips) {
      // Every other triangle of a strip is turned back, so that all keep
      // the winding of the first.
      for (std::uint32_t k = 0; k + 2 < size; ++k)
        if (k % 2 == 0) out.insert(out.end(), {c[k], c[k + 1], c[k + 2]});
        else out.insert(out.end(), {c[k + 1], c[k], c[k + 2]});
      continue;
    }
    if (p.layout == Layout::Fans) {
      for (std::uint32_t k = 1; k + 1 < size; ++k) out.insert(out.end(), {c[0], c[k], c[k + 1]});
      continue;
    }
    outline.clear();
    for (std::uint32_t k = 0; k < size; ++k) {
      const std::size_t at = s.offset + c[k] * s.stride;
      outline.push_back({values[at + s.component[0]], values[at + s.component[1]], values[at + s.component[2]]});
    }
    local.clear();
    if (!triangulatePolygon(outline, local, triangulationSteps))
      return fail(fmt::format("a <{}> holds a polygon of {} corners that cannot be triangulated within the {} steps "
                              "a file's polygons may take",
                              p.kind(), size, kMaxTriangulationSteps)),
             false;
    for (const std::uint32_t corner : local) out.push_back(c[corner]);
  }
  p.corners = std::move(out);
  p.polygonSizes = {};
  return true;
}

// The scene's triangles, node by node in document order: a node's own
// geometries, then its child nodes, then the nodes it instances.
std::optional<ObjMesh> Reader::build() {
  ObjMesh mesh;
  bool finite = true;
  mesh.indices.reserve(3 * triangles[root]);
  // The vertex each position of a source has in the block being built,
  // marked with the block's number so that no table is cleared between
  // blocks.
  std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> shared;
  std::uint64_t block = 0;
  struct Placed {
    std::uint32_t node;
    Matrix transform;
  };
  Matrix scaled = identity();
  for (int i = 0; i < 3; ++i) scaled[i][i] = unit;
  std::vector<Placed> stack{{root, scaled * nodes[root].local}};
  while (!stack.empty()) {
    const Placed placed = stack.back();
    stack.pop_back();
    const Node& node = nodes[placed.node];
    const Matrix& m = placed.transform;
    for (std::uint32_t g : node.geometries)
      for (Primitive& primitive : geometries[g].primitives) {
        if (primitive.triangles == 0) continue;
        if (!primitive.asTriangles && !makeTriangles(primitive)) return std::nullopt;
        const Source& s = sources[primitive.source];
        const auto& values = arrays[primitive.array].values;
        auto& vertexOf = shared[primitive.source];
        vertexOf.resize(s.count);
        ++block;
        auto vertex = [&](std::uint32_t index) {
          std::uint64_t& known = vertexOf[index];
          if (known >> 32 == block) return static_cast<std::uint32_t>(known);
          const std::size_t at = s.offset + index * s.stride;
          const double p[3] = {values[at + s.component[0]], values[at + s.component[1]], values[at + s.component[2]]};
          zelk::Vec3 v;
          for (int r = 0; r < 3; ++r) {
            v[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
            finite = finite && std::isfinite(v[r]);
          }
          const auto number = static_cast<std::uint32_t>(mesh.vertices.size());
          mesh.vertices.push_back(v);
          known = block << 32 | number;
          return number;
        };
        for (std::uint32_t index : primitive.corners) mesh.indices.push_back(vertex(index));
      }
    for (auto list = node.instances.rbegin(); list != node.instances.rend(); ++list)
      if (triangles[*list] > 0) stack.push_back({*list, m * nodes[*list].local});
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
      if (triangles[*child] > 0) stack.push_back({*child, m * nodes[*child].local});
  }
  if (!finite) return fail("a corner is not finite once its nodes place it"), std::nullopt;
  return mesh;
}

std::optional<ObjMesh> Reader::read(std::string_view bytes, std::string& error) {
  const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> owned(XML_ParserCreate(nullptr),
                                                                                             &XML_ParserFree);
  if (!owned) {
    error = "the XML parser could not be made";
    return std::nullopt;
  }
  parser = owned.get();
  XML_SetUserData(parser, this);
  XML_SetElementHandler(parser, &onStart, &onEnd);
  XML_SetCharacterDataHandler(parser, &onText);
  XML_SetStartDoctypeDeclHandler(parser, &onDoctype);
  // The parser copies what it is given into a buffer of its own before it
  // reads it: small pieces keep that copy small beside the file's bytes.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  do {
    const std::size_t piece = std::min(bytes.size(), kPiece);
    const bool last = piece == bytes.size();
    if (XML_Parse(parser, bytes.data(), static_cast<int>(piece), last) != XML_STATUS_OK) {
      if (failure.empty())
        failure = fmt::format("it is not well-formed XML (line {}: {})", XML_GetCurrentLineNumber(parser),
                              XML_ErrorString(XML_GetErrorCode(parser)));
      break;
    }
    bytes.remove_prefix(piece);
  } while (!bytes.empty());
  if (failure.empty() && resolve() && countPlacements())
    if (auto mesh = build()) return mesh;
  error = failure;
  return std::nullopt;
}

}  // namespace
}  // namespace zelkUtil::collada

namespace zelkUtil {

std::optional<ObjMesh> readColladaDocument(std::string_view bytes, std::size_t maxTriangles, std::string& error) {
  return collada::Reader(maxTriangles).read(bytes, error);
}

}  // namespace zelkUtil
