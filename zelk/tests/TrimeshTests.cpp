#include <zelkUtil/ColladaReader.h>
#include <zelkUtil/MeshFiles.h>
#include <zelkUtil/ObjReader.h>
#include <zelkUtil/PolygonTriangulation.h>
#include <zelkUtil/TrimeshReaderWriter.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace {

using zelk::Vec3;
using zelkUtil::ConvexReaderWriter;
using zelkUtil::TrimeshReaderWriter;

namespace fs = std::filesystem;

/// A scratch directory removed with the fixture.
class TrimeshFiles : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zelk-trimesh-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  fs::path dir;
};

const zelk::VectorPOD<Vec3> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

TEST(TrimeshBuilder, ValidatesIndices) {
  struct Case {
    const char* what;
    zelk::VectorPOD<Vec3> vertices;
    zelk::VectorPOD<std::uint32_t> indices;
    bool ok;
  } cases[] = {
      {"two triangles", square, {0, 1, 2, 0, 2, 3}, true},
      {"no vertices", {}, {0, 1, 2}, false},
      {"no indices", square, {}, false},
      {"not a multiple of three", square, {0, 1, 2, 3}, false},
      {"index equal to the vertex count", square, {0, 1, 4}, false},
      {"huge index", square, {0, 1, 0xffffffffu}, false},
      {"vertex not finite", {{0, 0, 0}, {1, 0, 0}, {0, std::nan(""), 0}}, {0, 1, 2}, false},
  };
  for (const auto& c : cases) {
    auto mesh = TrimeshReaderWriter::createTrimesh(c.vertices, c.indices, 64);
    EXPECT_EQ(bool(mesh), c.ok) << c.what;
  }
}

TEST(TrimeshBuilder, AppliesScaleRotationAndTranslation) {
  auto mesh = TrimeshReaderWriter::createTrimesh(square, {0, 1, 2}, 64, zelk::Matrix3x3::diag(Vec3(2, 3, 4)),
                                                 Vec3(0, 0, 1));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->getVertices()[2], Vec3(2, 3, 1));
  EXPECT_EQ(mesh->getOptions(), 64u);
  EXPECT_EQ(mesh->getType(), 7);
  EXPECT_STREQ(mesh->getTypeName(), "Trimesh");
}

TEST_F(TrimeshFiles, ObjRoundTrip) {
  zelk::VectorPOD<Vec3> vertices{{0.1, -2.5, 3e-7}, {1.0 / 3.0, 4, 5}, {6, 7, 8.125}, {-1, -1, -1}};
  auto mesh = TrimeshReaderWriter::createTrimesh(vertices, {0, 1, 2, 2, 3, 0});
  ASSERT_TRUE(mesh);
  std::string path = (dir / "mesh.obj").string();
  ASSERT_TRUE(TrimeshReaderWriter::exportTrimesh(mesh.get(), path));
  auto back = TrimeshReaderWriter::createTrimesh(path, 64);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getVertices(), mesh->getVertices());  // exact: round-trip precision
  EXPECT_EQ(back->getIndices(), mesh->getIndices());
  EXPECT_FALSE(TrimeshReaderWriter::exportTrimesh(nullptr, path));
  EXPECT_FALSE(TrimeshReaderWriter::exportTrimesh(mesh.get(), (dir / "missing" / "x.obj").string()));
}

TEST_F(TrimeshFiles, ReadsTheObjSubset) {
  std::string path = write("quad.obj",
                           "# a quad and a triangle\r\n"
                           "mtllib x.mtl\no quad\nv 0 0 0\nv 1 0 0 1.0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
                           "g side\nusemtl red\ns off\nf 1/1/1 2/1/1 3//1 4\n"
                           "f -1 -2 -3  # relative\n");
  auto mesh = TrimeshReaderWriter::createTrimesh(path);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->getIndices(), (zelk::VectorPOD<std::uint32_t>{0, 1, 2, 0, 2, 3, 3, 2, 1}));
  auto render = TrimeshReaderWriter::createRenderData(path, zelk::Matrix3x3(), Vec3(0, 0, 1));
  ASSERT_TRUE(render);
  EXPECT_EQ(render->vertices[0], Vec3(0, 0, 1));
  EXPECT_FALSE(TrimeshReaderWriter::createRenderData((dir / "none.obj").string()));
}

TEST(ObjReader, RejectsMalformedFiles) {
  struct Case {
    const char* what;
    const char* text;
    const char* error;
  } cases[] = {
      {"empty", "", "no faces"},
      {"vertices only", "v 0 0 0\nv 1 0 0\n", "no faces"},
      {"short vertex", "v 0 0\n", "line 1"},
      {"word for number", "v 0 zero 0\n", "line 1"},
      {"nan", "v 0 nan 0\n", "line 1"},
      {"inf", "v inf 0 0\n", "line 1"},
      {"trailing junk", "v 0 0 0 1 2\n", "line 1"},
      {"index 0", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "line 4"},
      {"index past end", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "line 4"},
      {"relative past start", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -4\n", "line 4"},
      {"face before vertices", "f 1 2 3\nv 0 0 0\n", "line 1"},
      {"two-vertex face", "v 0 0 0\nv 1 0 0\nf 1 2\n", "line 3"},
      {"garbage index", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3x\n", "line 4"},
      {"unknown statement", "v 0 0 0\nbogus 1 2\n", "line 2"},
      {"binary", "\x7f" "ELF\x02\x01\x01", "line 1"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    std::string error;
    EXPECT_FALSE(zelkUtil::readObj(in, &error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ObjReader, FuzzedInputNeverYieldsBadIndices) {
  const std::string seed = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf -1 -2 -3\nvt 0 1\nf 1/2/3 2//1 3\n";
  const std::string alphabet = "vf0123456789-/ .\n#eE+x\t";
  std::mt19937 rng(12345);
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string text = seed;
    int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = static_cast<char>(rng() % 256); break;
      }
    }
    std::istringstream in(text);
    auto mesh = zelkUtil::readObj(in);
    if (!mesh) continue;
    ASSERT_EQ(mesh->indices.size() % 3, 0u) << text;
    for (auto i : mesh->indices) ASSERT_LT(i, mesh->vertices.size()) << text;
    EXPECT_TRUE(TrimeshReaderWriter::createTrimesh(mesh->vertices, mesh->indices)) << text;
  }
}

TEST(ConvexBuilder, HullOfCubeWithInteriorPoints) {
  zelk::VectorPOD<Vec3> points;
  for (int i = 0; i < 8; ++i) points.emplace_back(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
  points.emplace_back(0, 0, 0);
  points.emplace_back(0.5, -0.2, 0.1);
  auto hull = ConvexReaderWriter::createConvex(points, zelk::Matrix3x3(), Vec3(5, 0, 0));
  ASSERT_TRUE(hull);
  EXPECT_EQ(hull->getVertices().size(), 8u);
  EXPECT_EQ(hull->getIndices().size(), 36u);  // 12 triangles
  EXPECT_NEAR(hull->getVolume(), 8.0, 1e-9);
  EXPECT_EQ(hull->getType(), 4);
}

TEST(ConvexBuilder, DegenerateAndInvalidInput) {
  EXPECT_FALSE(ConvexReaderWriter::createConvex({}));
  EXPECT_FALSE(ConvexReaderWriter::createConvex({{0, 0, 0}, {1, std::nan(""), 0}, {0, 1, 0}, {0, 0, 1}}));
  auto flat = ConvexReaderWriter::createConvex(square);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->getVolume(), 0.0);
  EXPECT_EQ(flat->getVertices().size(), 4u);
  auto point = ConvexReaderWriter::createConvex({{1, 1, 1}, {1, 1, 1}});
  ASSERT_TRUE(point);
  EXPECT_EQ(point->getVertices().size(), 1u);
}

}  // namespace

namespace {

// The tetrahedron with corners at the origin and on the three axes, as each
// mesh format writes it: four triangles on four corners.
const float tetrahedron[4][3][3] = {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
                                    {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                                    {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

std::string binaryStl() {
  std::string bytes(80, ' ');
  auto put = [&](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); };
  const std::uint32_t count = 4;
  put(&count, 4);
  for (const auto& triangle : tetrahedron) {
    const float normal[3] = {0, 0, 0};
    put(normal, sizeof normal);
    put(triangle, sizeof triangle);
    bytes.append(2, '\0');
  }
  return bytes;
}

std::string asciiStl() {
  std::string text = "solid tetrahedron\n";
  for (const auto& triangle : tetrahedron) {
    text += " facet normal 0 0 0\n  outer loop\n";
    for (const auto& v : triangle) text += fmt::format("   vertex {} {} {}\n", v[0], v[1], v[2]);
    text += "  endloop\n endfacet\n";
  }
  return text + "endsolid tetrahedron\n";
}

// Z up, as robot meshes are written, and placed by its node 2 up.
const char* collada = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries>
    <geometry id="tet" name="tet">
      <mesh>
        <source id="tet-pos">
          <float_array id="tet-pos-array" count="12">0 0 0 1 0 0 0 1 0 0 0 1</float_array>
          <technique_common>
            <accessor source="#tet-pos-array" count="4" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <vertices id="tet-vtx"><input semantic="POSITION" source="#tet-pos"/></vertices>
        <triangles count="4">
          <input semantic="VERTEX" source="#tet-vtx" offset="0"/>
          <p>0 2 1 0 1 3 0 3 2 1 2 3</p>
        </triangles>
      </mesh>
    </geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="Scene" name="Scene">
      <node id="tet-node" name="tet"><translate>0 0 2</translate><instance_geometry url="#tet"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";

const char* obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

/// Every log line written while it lives.
class LogLines {
public:
  LogLines() : sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream)) {
    spdlog::default_logger()->sinks().push_back(sink);
  }
  ~LogLines() {
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(stream.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

private:
  std::ostringstream stream;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
};

}  // namespace

// Each format yields the tetrahedron's four triangles on its four shared
// corners, scaled by the rotation argument; the COLLADA file is placed by its
// node and keeps its Z up.
TEST_F(TrimeshFiles, ReadsEachMeshFormat) {
  struct Case {
    const char* file;
    std::string contents;
    Vec3 lift;
  } cases[] = {
      {"tet.stl", binaryStl(), {0, 0, 0}},
      {"tet_ascii.STL", asciiStl(), {0, 0, 0}},
      {"tet.dae", collada, {0, 0, 2}},
      {"tet.obj", obj, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const std::string path = write(c.file, c.contents);
    auto mesh = TrimeshReaderWriter::createTrimesh(path, 64, zelk::Matrix3x3::diag(Vec3(2, 2, 2)));
    ASSERT_TRUE(mesh) << c.file;
    EXPECT_EQ(mesh->getIndices().size(), 12u) << c.file;
    const auto& vertices = mesh->getVertices();
    EXPECT_EQ(vertices.size(), 4u) << c.file;
    for (const Vec3 corner : {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0, 2, 0), Vec3(0, 0, 2)})
      EXPECT_NE(std::find(vertices.begin(), vertices.end(), corner + c.lift * 2), vertices.end())
          << c.file << " lacks " << corner[0] << " " << corner[1] << " " << corner[2];
    auto render = TrimeshReaderWriter::createRenderData(path);
    ASSERT_TRUE(render) << c.file;
    EXPECT_EQ(render->indices.size(), 12u) << c.file;
  }
}

// A broken file gives no mesh and one short log line that names it; no byte
// of the file reaches the log.
TEST_F(TrimeshFiles, BrokenMeshFilesGiveNoMeshAndAShortLogLine) {
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  const std::string whole = binaryStl();
  struct Case {
    const char* file;
    std::string contents;
  } cases[] = {
      {"truncated.stl", whole.substr(0, whole.size() - 30)},
      {"noise.stl", noise},
      {"noise.dae", noise},
      {"noise.bin", noise},
      {"noise.obj", noise},
      {"empty.stl", ""},
      {"flat.stl", "solid nothing\nendsolid nothing\n"},
  };
  for (const auto& c : cases) {
    const std::string path = write(c.file, c.contents);
    LogLines log;
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh(path, 64)) << c.file;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.file;
    EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
    EXPECT_LT(lines[0].size(), 400u) << c.file;
    for (char byte : lines[0]) EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << c.file << ": " << lines[0];
  }
}

namespace {

// A COLLADA document around one tetrahedron whose parts a case may replace:
// the position array, its accessor, the triangles and the scene's nodes.
struct ColladaParts {
  std::string array = R"(<float_array id="pos-array" count="12">0 0 0 1 0 0 0 1 0 0 0 1</float_array>)";
  std::string accessor = R"(<accessor source="#pos-array" count="4" stride="3">)"
                         R"(<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>)"
                         "</accessor>";
  std::string triangles = R"(<triangles count="4"><input semantic="VERTEX" source="#vtx" offset="0"/>)"
                          "<p>0 2 1 0 1 3 0 3 2 1 2 3</p></triangles>";
  std::string nodes = R"(<node id="n"><instance_geometry url="#tet"/></node>)";
  std::string libraries;

  std::string text() const {
    return R"(<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">)" +
           libraries + R"(<library_geometries><geometry id="tet"><mesh><source id="pos">)" + array +
           "<technique_common>" + accessor + "</technique_common></source>" +
           R"(<vertices id="vtx"><input semantic="POSITION" source="#pos"/></vertices>)" + triangles +
           R"(</mesh></geometry></library_geometries><library_visual_scenes><visual_scene id="s">)" + nodes +
           R"(</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#s"/></scene></COLLADA>)";
  }
};

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

// What an attacker may name as a mesh: each file gives no mesh and one log
// line naming it and the reason, at once, whatever it holds.
TEST_F(TrimeshFiles, HostileMeshFilesAreRefusedWithTheirReason) {
  const std::string otherFormat = "in no format read here; the formats read are STL (.stl), COLLADA (.dae) and "
                                  "Wavefront OBJ (.obj)";
  ColladaParts nested;
  nested.nodes = repeat("<node>", 100'000) + repeat("</node>", 100'000);
  ColladaParts hugeArray;
  hugeArray.array = R"(<float_array id="pos-array" count="1000000000">0 0 0 1 0 0 0 1 0 0 0 1</float_array>)";
  ColladaParts pastEnd;
  pastEnd.accessor = R"(<accessor source="#pos-array" count="4" stride="3" offset="2">)"
                     R"(<param name="X"/><param name="Y"/><param name="Z"/></accessor>)";
  ColladaParts wideAccessor;
  wideAccessor.accessor = R"(<accessor source="#pos-array" count="1" stride="2">)"
                          R"(<param name="X"/><param name="Y"/><param name="Z"/></accessor>)";
  ColladaParts noArray;
  noArray.accessor = R"(<accessor source="#elsewhere" count="4" stride="3"/>)";
  ColladaParts nameArray;
  nameArray.array = R"(<Name_array id="pos-array" count="12">a b c d e f g h i j k l</Name_array>)";
  ColladaParts farOffset;
  farOffset.triangles = R"(<triangles count="4"><input semantic="VERTEX" source="#vtx" offset="1000000"/>)"
                        "<p>0 2 1 0 1 3 0 3 2 1 2 3</p></triangles>";
  auto oneTriangle = [](std::string_view indices) {
    ColladaParts parts;
    parts.triangles = R"(<triangles count="1"><input semantic="VERTEX" source="#vtx" offset="0"/><p>)" +
                      std::string(indices) + "</p></triangles>";
    return parts;
  };
  ColladaParts commentedOut;
  commentedOut.triangles = "<!--" + commentedOut.triangles + "-->";
  ColladaParts bigPolygon;
  bigPolygon.triangles = R"(<polylist count="1"><input semantic="VERTEX" source="#vtx" offset="0"/>)"
                         "<vcount>2000000000</vcount><p>0 1 2</p></polylist>";
  // 5,000 triangles placed 200 times: a million triangles from a file of
  // some 40 kB.
  ColladaParts instanced;
  instanced.triangles = R"(<triangles count="5000"><input semantic="VERTEX" source="#vtx" offset="0"/><p>)" +
                        repeat("0 1 2 ", 5000) + "</p></triangles>";
  instanced.nodes = repeat(R"(<node><instance_geometry url="#tet"/></node>)", 200);
  // Library nodes each instancing the next ten times, the last the
  // tetrahedron: 4 * 10^levels triangles from under 3 kB; the same counted
  // past 2^64; and 10^8 empty nodes beside one tetrahedron.
  auto tenPerLevel = [](int levels, std::string_view leaf = R"(<instance_geometry url="#tet"/>)") {
    ColladaParts parts;
    parts.libraries = "<library_nodes>";
    for (int level = 0; level < levels; ++level)
      parts.libraries += fmt::format(R"(<node id="l{}">{}</node>)", level,
                                     repeat(fmt::format(R"(<instance_node url="#l{}"/>)", level + 1), 10));
    parts.libraries += fmt::format(R"(<node id="l{}">{}</node></library_nodes>)", levels, leaf);
    parts.nodes = R"(<node><instance_node url="#l0"/></node><node><instance_geometry url="#tet"/></node>)";
    return parts;
  };
  // A polylist of 2,000 polygons without a corner placed 10^4 times: no
  // triangle, yet 2 * 10^7 steps of a build.
  ColladaParts degenerate = tenPerLevel(4, R"(<instance_geometry url="#flat"/>)");
  degenerate.libraries = R"(<library_geometries><geometry id="flat"><mesh><polylist count="2000">)"
                         R"(<input semantic="VERTEX" source="#vtx" offset="0"/><vcount>)" +
                         repeat("0 ", 2000) + "</vcount><p></p></polylist></mesh></geometry></library_geometries>" +
                         degenerate.libraries;
  // More nodes than any mesh declares, each far larger in memory than its tag.
  ColladaParts manyNodes;
  manyNodes.nodes = repeat("<node/>", 1'000'001) + manyNodes.nodes;
  ColladaParts selfInstance;
  selfInstance.libraries =
      R"(<library_nodes><node id="a"><instance_geometry url="#tet"/><instance_node url="#a"/></node></library_nodes>)";
  selfInstance.nodes = R"(<node><instance_node url="#a"/></node>)";
  ColladaParts ancestor;
  ancestor.nodes = R"(<node id="up"><node><instance_geometry url="#tet"/><instance_node url="#up"/></node></node>)";
  ColladaParts twoNodeCycle;
  twoNodeCycle.libraries = R"(<library_nodes><node id="a"><instance_node url="#b"/></node>)"
                           R"(<node id="b"><instance_geometry url="#tet"/><instance_node url="#a"/></node>)"
                           "</library_nodes>";
  twoNodeCycle.nodes = R"(<node><instance_node url="#a"/></node>)";
  ColladaParts outsideGeometry;
  outsideGeometry.nodes = R"(<node><instance_geometry url="file:///etc/passwd#tet"/></node>)";
  ColladaParts outsideNode;
  outsideNode.nodes = R"(<node><instance_geometry url="#tet"/><instance_node url="file:///tmp/x.dae#n"/></node>)";
  ColladaParts withHole;
  withHole.triangles = R"(<polygons count="1"><input semantic="VERTEX" source="#vtx" offset="0"/>)"
                       "<ph><p>0 1 2</p><h>3 1 2</h></ph></polygons>";
  // Lists longer than their counts: 9 announced, far more given.
  ColladaParts longArray;
  longArray.array = R"(<float_array id="pos-array" count="9">)" + repeat("0 1 0 ", 100'000) + "</float_array>";
  ColladaParts longTriangles = oneTriangle(repeat("0 1 2 ", 100'000));
  ColladaParts longSizes;
  longSizes.triangles = R"(<polylist count="1"><input semantic="VERTEX" source="#vtx" offset="0"/><vcount>)" +
                        repeat("3 ", 100'000) + "</vcount><p>0 1 2</p></polylist>";
  ColladaParts longPolylist;
  longPolylist.triangles = R"(<polylist count="1"><input semantic="VERTEX" source="#vtx" offset="0"/>)"
                           "<vcount>3</vcount><p>" +
                           repeat("0 1 2 ", 100'000) + "</p></polylist>";
  ColladaParts noAxis;
  noAxis.nodes = R"(<node><rotate>0 0 0 90</rotate><instance_geometry url="#tet"/></node>)";
  ColladaParts noScene;
  std::string noSceneText = noScene.text();
  noSceneText.erase(noSceneText.find("<scene>"), noSceneText.find("</scene>") + 8 - noSceneText.find("<scene>"));
  const std::string cycle = "an <instance_node> makes a cycle: a node instances itself or a node that holds it";
  std::string nanStl = binaryStl();
  const float nan = std::nanf("");
  std::memcpy(nanStl.data() + 84 + 12, &nan, 4);
  std::string shortCount = binaryStl();
  shortCount[80] = 3;

  struct Case {
    const char* file;
    std::string contents;
    std::string reason;
  } cases[] = {
      {"nested.dae", nested.text(), "its elements are nested deeper than 100 levels"},
      {"huge_array.dae", hugeArray.text(), "a <float_array> holds 12 values where its count says 1000000000"},
      {"past_end.dae", pastEnd.text(), "an <accessor> reads 14 values, past the end of its array of 12"},
      {"wide_accessor.dae", wideAccessor.text(), "an <accessor> of positions places X, Y or Z outside its stride"},
      {"no_array.dae", noArray.text(), "an <accessor> reads no array of the document"},
      {"name_array.dae", nameArray.text(), "the positions of a mesh are read from a <Name_array>, not a <float_array>"},
      {"far_offset.dae", farOffset.text(), "an <input> has an offset over 64"},
      {"big_polygon.dae", bigPolygon.text(), "a <polylist> holds more than the 859 triangles a file of its size"},
      {"word_in_indices.dae", oneTriangle("0 1 x").text(), "a <p> holds a word that is not an index"},
      {"minus_one.dae", oneTriangle("0 1 -1").text(), "a <p> holds -1, which is not an index"},
      {"index_2_32.dae", oneTriangle("0 1 4294967296").text(), "a <p> holds the index 4294967296, past the end"},
      {"past_positions.dae", oneTriangle("0 1 4").text(),
       "a <triangles> uses the position 4, past the end of its 4 positions"},
      {"commented_out.dae", commentedOut.text(), "its scene places no triangle"},
      {"hole.dae", withHole.text(), "a <polygons> holds a <ph>, a polygon with holes, which is not read"},
      {"long_array.dae", longArray.text(), "a <float_array> holds more than the 9 values its count says"},
      {"long_triangles.dae", longTriangles.text(), "a <triangles> of 1 holds more than the 3 indices its count announces"},
      {"long_sizes.dae", longSizes.text(), "a <vcount> holds more than the 1 polygon sizes of its <polylist>"},
      {"long_polylist.dae", longPolylist.text(),
       "a <polylist> of 1 holds more than the 3 indices its <vcount> announces"},
      {"no_axis.dae", noAxis.text(), "a <rotate> has no axis"},
      {"instanced.dae", instanced.text(), "it holds 1000000 triangles, more than the"},
      {"six_levels.dae", tenPerLevel(6).text(), "it holds 4000004 triangles, more than the"},
      {"degenerate_polygons.dae", degenerate.text(), "its scene places nodes and geometries more than 10000000 times"},
      {"many_nodes.dae", manyNodes.text(), "it declares more than 1000000 nodes, geometries, sources and blocks"},
      {"seven_levels.dae", tenPerLevel(7).text(), "it holds 40000004 triangles, more than the"},
      {"empty_levels.dae", tenPerLevel(8, "").text(),
       "its scene places nodes and geometries more than 10000000 times"},
      {"twenty_levels.dae", tenPerLevel(20).text(), "it holds over 18446744073709551615 triangles"},
      {"self_instance.dae", selfInstance.text(), cycle},
      {"ancestor.dae", ancestor.text(), cycle},
      {"two_node_cycle.dae", twoNodeCycle.text(), cycle},
      {"outside_geometry.dae", outsideGeometry.text(),
       "an <instance_geometry> names no geometry of the document; nothing outside the file is read"},
      {"outside_node.dae", outsideNode.text(),
       "an <instance_node> names no node of the document; nothing outside the file is read"},
      {"no_scene.dae", noSceneText, "it has no <scene> naming a visual scene"},
      {"doctype.dae", "<!DOCTYPE COLLADA [<!ENTITY e \"e\">]>" + ColladaParts().text(),
       "its document type (line 1) declares entities or elements"},
      {"robot.dae", "<robot name=\"r\"/>", "it is not a COLLADA document"},
      {"broken.dae", "<COLLADA><asset></COLLADA>", "it is not well-formed XML"},
      {"face.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                   "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
                   "3 0 1 2000000000\n", otherFormat},
      {"header.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n", otherFormat},
      {"small.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n", otherFormat},
      {"damaged.3mf", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + std::string(40, '\xff'), otherFormat},
      {"buffer.gltf", R"({"asset":{"version":"2.0"},"buffers":[{"uri":"../secret.bin","byteLength":36}]})",
       otherFormat},
      {"no_extension", binaryStl(), otherFormat},
      {"short_count.stl", shortCount, "it is not an STL file"},
      {"solid_header.stl", "solid" + binaryStl().substr(5, 84 - 5 + 50) + std::string(30, '\0'),
       "it is a binary STL whose header begins with \"solid\", but its count of 4 triangles needs 284 bytes and "
       "it holds 164"},
      {"nan.stl", nanStl, "a corner of triangle 1 is not finite"},
      {"open_loop.stl", "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n",
       "line 5: the file ends inside a loop"},
      {"two_corners.stl", "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\n",
       "line 6: a loop needs at least three vertices"},
      {"words.stl", "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 x 0\n", "line 4: a vertex needs three"},
  };
  for (const auto& c : cases) {
    const std::string path = write(c.file, c.contents);
    LogLines log;
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh(path, 64)) << c.file;
    EXPECT_FALSE(TrimeshReaderWriter::createRenderData(path)) << c.file;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << c.file;
    EXPECT_NE(lines[0].find("Cannot read mesh file " + path + ": "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << c.file << ": " << lines[0];
  }
}

// One face or loop of more corners than the triangles a mesh may have is
// refused while it is read, before its triangles are built.
TEST(MeshFiles, OneHugeFaceOrLoopIsRefusedAtTheCap) {
  const std::size_t corners = zelkUtil::kMaxMeshTriangles + 3;
  struct Case {
    const char* file;
    std::string text;
    const char* line;
  } cases[] = {
      {"face.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf" + repeat(" 1", corners) + "\n", "line 5: "},
      {"loop.stl", "solid s\nfacet normal 0 0 1\nouter loop\n" + repeat("vertex 0 0 0\n", corners),
       "line 10000006: "},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(zelkUtil::readMeshBytes(c.text, c.file, error)) << c.file;
    EXPECT_EQ(error, c.line + zelkUtil::pastTheTriangleCap()) << c.file;
  }
  EXPECT_EQ(zelkUtil::pastTheTriangleCap(), "it holds more than the 10000000 triangles a mesh may have");
}

// Runs `body` on a thread of `bytes` of stack and waits for it.
void onThreadWithStack(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto run = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Nodes nested up to the limit read, on the main thread and on a thread with
// a small stack alike (512 kB; a Python thread has 2 MB or more here). One
// level more is refused unread.
TEST_F(TrimeshFiles, ColladaNestedUpToTheLimitReads) {
  ASSERT_EQ(zelkUtil::kMaxXmlDepth, 100u);
  // COLLADA, library_visual_scenes and visual_scene, the nodes, and the
  // instance inside the innermost node.
  auto nestedNodes = [](std::size_t depth) {
    ColladaParts parts;
    const std::size_t nodes = depth - 4;
    parts.nodes = repeat("<node>", nodes) + R"(<instance_geometry url="#tet"/>)" + repeat("</node>", nodes);
    return parts.text();
  };
  const std::string atTheLimit = write("limit.dae", nestedNodes(zelkUtil::kMaxXmlDepth));
  auto mesh = TrimeshReaderWriter::createTrimesh(atTheLimit, 64);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->getNumTriangles(), 4u);
  onThreadWithStack(512 << 10, [&] { EXPECT_TRUE(TrimeshReaderWriter::createTrimesh(atTheLimit, 64)); });
  LogLines log;
  EXPECT_FALSE(TrimeshReaderWriter::createTrimesh(write("over.dae", nestedNodes(zelkUtil::kMaxXmlDepth + 1)), 64));
  EXPECT_NE(log.lines().at(0).find("its elements are nested deeper than 100 levels"), std::string::npos)
      << log.lines()[0];
}

// A FIFO named as a mesh is refused without waiting for a writer, and the
// files a COLLADA document names (an image, another document) are never
// opened: were they, the FIFOs standing in their place would block the read.
// Images and effects are passed over; a node of another document is refused.
TEST_F(TrimeshFiles, NothingButTheMeshFileItselfIsOpened) {
  for (const char* name : {"fifo.stl", "secret.png", "other.dae"})
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0) << name;
  LogLines log;
  EXPECT_FALSE(TrimeshReaderWriter::createTrimesh((dir / "fifo.stl").string(), 64));
  EXPECT_NE(log.lines().at(0).find("it is not a regular file"), std::string::npos) << log.lines()[0];

  ColladaParts referring;
  referring.libraries = R"(<library_images><image id="i"><init_from>secret.png</init_from></image></library_images>)"
                        R"(<library_effects><effect id="e"><profile_COMMON><newparam sid="s"><surface type="2D">)"
                        "<init_from>../secret.png</init_from></surface></newparam></profile_COMMON></effect>"
                        "</library_effects>";
  auto mesh = TrimeshReaderWriter::createTrimesh(write("refers.dae", referring.text()), 64);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->getNumTriangles(), 4u);
  referring.nodes = R"(<node id="n"><instance_geometry url="#tet"/></node><node><instance_node url="other.dae#x"/>)"
                    "</node>";
  EXPECT_FALSE(TrimeshReaderWriter::createTrimesh(write("refers.dae", referring.text()), 64));
  EXPECT_NE(log.lines().back().find("nothing outside the file is read"), std::string::npos) << log.lines().back();
}

// A large binary STL: every corner is joined with its equals, in the order
// the corners first come.
TEST_F(TrimeshFiles, LargeBinaryStlSharesItsCorners) {
  constexpr int n = 150;  // a grid of n by n squares, two triangles each
  std::string bytes(80, '\0');
  auto putU32 = [&](std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  auto putFloats = [&](std::initializer_list<float> values) {
    for (float v : values) bytes.append(reinterpret_cast<const char*>(&v), 4);
  };
  putU32(2 * n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const float x = float(i), y = float(j);
      putFloats({0, 0, 1, x, y, 0, x + 1, y, 0, x + 1, y + 1, 0});
      bytes.append(2, '\0');
      putFloats({0, 0, 1, x, y, 0, x + 1, y + 1, 0, x, y + 1, -0.0f});
      bytes.append(2, '\0');
    }
  auto mesh = TrimeshReaderWriter::createTrimesh(write("grid.stl", bytes), 64);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->getNumTriangles(), std::size_t(2 * n * n));
  EXPECT_EQ(mesh->getVertices().size(), std::size_t((n + 1) * (n + 1)));
  EXPECT_EQ(mesh->getVertices()[0], Vec3(0, 0, 0));
  EXPECT_EQ(mesh->getVertices()[3], Vec3(0, 1, 0));  // written as -0 in z
  const auto& idx = mesh->getIndices();
  EXPECT_EQ((std::vector<std::uint32_t>(idx.begin(), idx.begin() + 6)), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
}

// A binary STL file is read a block of triangles at a time: what it gives,
// or the reason it gives nothing, is what its bytes give read at once, for
// files of less than one block, of many blocks and a part of one, and with
// the fault in the last triangle of the file.
TEST_F(TrimeshFiles, BinaryStlFilesReadAsTheirBytes) {
  auto stl = [](std::uint32_t triangles, std::uint32_t count) {
    std::string bytes(80, 'h');
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (std::uint32_t t = 0; t < triangles; ++t) {
      // Triangles of a fan round the origin, written with either zero.
      const float a = float(t % 97), b = float(t / 97 % 53), zero = t % 2 ? 0.0f : -0.0f;
      const float record[12] = {0, 0, 1, zero, zero, zero, a, b, 0, a + 1, b, zero};
      bytes.append(reinterpret_cast<const char*>(record), sizeof record);
      bytes.append(2, '\0');
    }
    return bytes;
  };
  auto corrupted = [](std::string bytes, std::size_t triangle, float value) {
    std::memcpy(bytes.data() + 84 + 50 * (triangle - 1) + 12 + 24 + 4, &value, 4);
    return bytes;
  };
  const std::string many = stl(20'000, 20'000);
  struct Case {
    const char* file;
    std::string bytes;
    std::size_t triangles;  // 0: refused
    std::string reason;
  } cases[] = {
      {"one.stl", stl(1, 1), 1, ""},
      {"many.stl", many, 20'000, ""},
      {"header_only.stl", stl(0, 0), 0, "it holds no triangle"},
      {"nan_last.stl", corrupted(many, 20'000, std::nanf("")), 0, "a corner of triangle 20000 is not finite"},
      {"inf_first_block.stl", corrupted(many, 7, INFINITY), 0, "a corner of triangle 7 is not finite"},
      {"count_too_high.stl", stl(3, 4), 0, "it is not an STL file"},
  };
  for (const auto& c : cases) {
    std::string fromFile, fromBytes;
    const auto file = zelkUtil::readMeshFile(write(c.file, c.bytes), fromFile);
    const auto bytes = zelkUtil::readMeshBytes(c.bytes, c.file, fromBytes);
    ASSERT_EQ(file.has_value(), c.triangles > 0) << c.file << ": " << fromFile;
    ASSERT_EQ(bytes.has_value(), c.triangles > 0) << c.file << ": " << fromBytes;
    if (!file) {
      EXPECT_NE(fromFile.find(c.reason), std::string::npos) << c.file << ": " << fromFile;
      EXPECT_EQ(fromFile, fromBytes) << c.file;
      continue;
    }
    EXPECT_EQ(file->indices.size(), 3 * c.triangles) << c.file;
    EXPECT_EQ(file->indices, bytes->indices) << c.file;
    EXPECT_EQ(file->vertices, bytes->vertices) << c.file;
    EXPECT_EQ(file->vertices[0], Vec3(0, 0, 0)) << c.file;
    EXPECT_FALSE(std::signbit(file->vertices[0][0])) << c.file;  // first written as -0
  }
  // Every (x, b, 0) for x up to 97 and b up to 52, the origin among them,
  // once each and in the order first written.
  std::string error;
  const auto mesh = zelkUtil::readMeshFile((dir / "many.stl").string(), error);
  ASSERT_TRUE(mesh) << error;
  EXPECT_EQ(mesh->vertices.size(), 98u * 53);
  EXPECT_EQ((std::vector<std::uint32_t>(mesh->indices.begin(), mesh->indices.begin() + 9)),
            (std::vector<std::uint32_t>{0, 0, 1, 0, 1, 2, 0, 2, 3}));
}


namespace {

using Corner = std::array<double, 3>;
using Triangle = std::array<Corner, 3>;

Corner cross(const Corner& o, const Corner& a, const Corner& b) {
  const Corner u{a[0] - o[0], a[1] - o[1], a[2] - o[2]}, v{b[0] - o[0], b[1] - o[1], b[2] - o[2]};
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

double dot(const Corner& a, const Corner& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The polygon's normal by Newell's sum: twice its area long, on the side
// about which it turns left.
Corner normalOf(const std::vector<Corner>& p) {
  Corner normal{};
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Corner c = cross({0, 0, 0}, p[i], p[(i + 1) % p.size()]);
    for (int k = 0; k < 3; ++k) normal[k] += c[k];
  }
  return normal;
}

// Triangles that cover a plane polygon and nothing else: `count` of them,
// each turning as the polygon does, whose areas add up to the polygon's (to
// `within`, relative), so that none overlaps another or reaches outside the
// outline.
void expectCover(const std::vector<Corner>& polygon, const std::vector<Triangle>& triangles, std::size_t count,
                 const std::string& name, double within = 1e-9) {
  ASSERT_EQ(triangles.size(), count) << name;
  const Corner normal = normalOf(polygon);
  const double whole = std::sqrt(dot(normal, normal));
  double sum = 0;
  std::size_t turned = 0;
  for (const Triangle& t : triangles) {
    const Corner c = cross(t[0], t[1], t[2]);
    turned += dot(c, normal) <= 0;
    sum += std::sqrt(dot(c, c));
  }
  EXPECT_EQ(turned, 0u) << name << ": triangles turned over";
  EXPECT_NEAR(sum / whole, 1, within) << name;
}

// The triangles a triangulation lists, from the polygon's corners.
std::vector<Triangle> trianglesOf(const std::vector<Corner>& corners, const std::vector<std::uint32_t>& list) {
  std::vector<Triangle> triangles;
  for (std::size_t t = 0; t + 2 < list.size(); t += 3)
    triangles.push_back({corners[list[t]], corners[list[t + 1]], corners[list[t + 2]]});
  return triangles;
}

// A band round 300 degrees of an arc between radii 1 and 0.3, `corners` of
// them, half on either arc: each corner of its outer edge all but straight,
// each ear that reaches its inner edge a sliver.
std::vector<Corner> arcBand(int corners) {
  std::vector<Corner> band;
  const int half = corners / 2;
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < half; ++k) {
      const double at = side == 0 ? k : half - 1 - k, angle = 300 * M_PI / 180 * at / (half - 1);
      const double radius = side == 0 ? 1 : 0.3;
      band.push_back({radius * std::cos(angle), radius * std::sin(angle), 0});
    }
  return band;
}

// The comb of the mesh fixtures, its teeth upward.
const std::vector<Corner> comb{{0, 0, 0},   {3, 0, 0}, {3, 2, 0},   {2.5, 2, 0}, {2, 0.5, 0},
                               {1.5, 2, 0}, {1, 0.5, 0}, {0.5, 2, 0}, {0, 2, 0}};

// The polygon with the corners at `positions` written twice in a row.
std::vector<Corner> writtenTwice(const std::vector<Corner>& p, std::initializer_list<std::size_t> positions) {
  std::vector<Corner> out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    out.push_back(p[i]);
    if (std::find(positions.begin(), positions.end(), i) != positions.end()) out.push_back(p[i]);
  }
  return out;
}

}  // namespace

// Polygons of the XY plane, convex and concave, in either winding: n - 2
// triangles, each turning as the polygon does, whose areas add up to the
// polygon's: none overlaps another or reaches outside the outline. A corner
// written again where it was, or where the outline touches itself, gives no
// triangle of its own.
TEST(PolygonTriangulation, TrianglesStayInsideTheOutline) {
  auto turned = [](std::vector<Corner> p) { return std::vector<Corner>(p.rbegin(), p.rend()); };
  std::vector<Corner> star;
  for (int k = 0; k < 10; ++k)
    star.push_back({std::cos(M_PI * k / 5) * (k % 2 ? 0.4 : 1), std::sin(M_PI * k / 5) * (k % 2 ? 0.4 : 1), 0});
  const std::vector<Corner> notch{{0, 0, 0}, {2, 1, 0}, {0, 2, 0}, {1, 1, 0}};
  const std::vector<Corner> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::vector<Corner> ell{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  std::vector<Corner> closed = comb;
  closed.push_back(comb[0]);
  // A square with a square hole, reached along a cut written both ways.
  const std::vector<Corner> keyhole{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 2, 0}, {1, 2, 0},
                                    {1, 3, 0}, {3, 3, 0}, {3, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  // Two squares that touch at a corner.
  const std::vector<Corner> touching{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {4, 2, 0},
                                     {4, 4, 0}, {2, 4, 0}, {2, 2, 0}, {0, 2, 0}};
  struct Case {
    const char* name;
    std::vector<Corner> corners;
    std::size_t triangles;
  } cases[] = {{"notch", notch, 2},
               {"notch turned", turned(notch), 2},
               {"square", square, 2},
               {"dart, its reflex corner third", {{4, 4, 0}, {3, 0, 0}, {3, 2, 0}, {0, 0, 0}}, 2},
               {"ell", ell, 4},
               {"ell turned", turned(ell), 4},
               {"star", star, 8},
               {"comb", comb, 7},
               {"comb turned", turned(comb), 7},
               {"arc band of 180", arcBand(180), 178},
               {"arc band of 180 turned", turned(arcBand(180)), 178},
               {"arc band of 2000", arcBand(2000), 1998},
               {"comb with two corners written twice", writtenTwice(comb, {2, 5}), 7},
               {"comb with two corners written twice, turned", turned(writtenTwice(comb, {0, 4})), 7},
               {"comb closing on its first corner", closed, 7},
               {"square with a corner written twice", writtenTwice(square, {1}), 2},
               {"triangle with a corner written twice", writtenTwice({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {2}), 1},
               {"triangle with a corner on an edge", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, 2},
               {"triangle with a corner on an edge, turned", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, 0, 0}}, 2},
               {"keyhole", keyhole, 10},
               {"keyhole turned", turned(keyhole), 10},
               {"squares touching at a corner", touching, 4}};
  for (const auto& c : cases) {
    std::vector<std::uint32_t> triangles{7};  // what was there stays
    std::uint64_t steps = zelkUtil::kMaxTriangulationSteps;
    ASSERT_TRUE(zelkUtil::triangulatePolygon(c.corners, triangles, steps)) << c.name;
    EXPECT_EQ(triangles[0], 7u);
    triangles.erase(triangles.begin());
    expectCover(c.corners, trianglesOf(c.corners, triangles), c.triangles, c.name);
  }
  // The quad's diagonal runs from its reflex corner.
  std::vector<std::uint32_t> quad;
  std::uint64_t steps = 1;
  ASSERT_TRUE(zelkUtil::triangulatePolygon(notch, quad, steps));
  EXPECT_EQ(quad, (std::vector<std::uint32_t>{3, 0, 1, 3, 1, 2}));
}

// Simple polygons of 4 to 40 random corners (random points whose crossing
// edges are undone until none cross), with one corner written twice in a
// row, or the first written again at the end, in either winding and tilted
// out of every coordinate plane: each of n corners gives n - 2 triangles
// inside its outline, none for the corner written again.
TEST(PolygonTriangulation, RandomPolygonsWithARepeatedCorner) {
  std::mt19937 random(86);
  std::uniform_real_distribution<double> coordinate(0, 10);
  auto crosses = [](const Corner& a, const Corner& b, const Corner& c, const Corner& d) {
    auto side = [](const Corner& o, const Corner& p, const Corner& q) { return cross(o, p, q)[2]; };
    return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
  };
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = 4 + round % 37;
    std::vector<Corner> p(n);
    for (Corner& corner : p) corner = {coordinate(random), coordinate(random), 0};
    for (bool untangled = false; !untangled;) {
      untangled = true;
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 2; j < n; ++j)
          if ((i > 0 || j + 1 < n) && crosses(p[i], p[i + 1], p[j], p[(j + 1) % n])) {
            std::reverse(p.begin() + static_cast<std::ptrdiff_t>(i + 1),
                         p.begin() + static_cast<std::ptrdiff_t>(j + 1));
            untangled = false;
          }
    }
    if (round % 2) std::reverse(p.begin(), p.end());
    const std::size_t repeated = random() % (n + 1);
    if (repeated == n) p.push_back(p[0]);
    else p.insert(p.begin() + static_cast<std::ptrdiff_t>(repeated), p[repeated]);
    const double a = 0.1 + 0.7 * (round % 3), b = 0.2 + 0.5 * (round % 4);
    for (Corner& corner : p)
      corner = {corner[0] * std::cos(b), corner[1] * std::cos(a) + corner[0] * std::sin(b) * std::sin(a),
                corner[1] * std::sin(a) - corner[0] * std::sin(b) * std::cos(a)};
    std::vector<std::uint32_t> triangles;
    std::uint64_t steps = zelkUtil::kMaxTriangulationSteps;
    ASSERT_TRUE(zelkUtil::triangulatePolygon(p, triangles, steps)) << round;
    expectCover(p, trianglesOf(p, triangles), n - 2, fmt::format("round {}, {} corners", round, n));
  }
}

// The arc bands and the comb with repeated corners, each written as a
// <polygons> and as a <polylist>, flat or tilted out of every coordinate
// plane, read to the triangles of their outline.
TEST(MeshFiles, ColladaPolygonsOfEveryShapeStayInsideTheirOutline) {
  struct Case {
    const char* name;
    std::vector<Corner> corners;
    std::size_t triangles;
    bool tilted;
  } cases[] = {{"arc band of 180", arcBand(180), 178, false},
               {"arc band of 2000, tilted", arcBand(2000), 1998, true},
               {"comb with two corners written twice, tilted", writtenTwice(comb, {2, 5}), 7, true}};
  for (auto& c : cases) {
    if (c.tilted)
      for (Corner& corner : c.corners)
        corner = {0.8 * corner[0] - 0.36 * corner[1] + 1, 0.6 * corner[0] + 0.48 * corner[1] - 2,
                  0.8 * corner[1] + 3};
    std::string positions, corners;
    for (std::size_t k = 0; k < c.corners.size(); ++k) {
      positions += fmt::format("{} {} {} ", c.corners[k][0], c.corners[k][1], c.corners[k][2]);
      corners += fmt::format("{} ", k);
    }
    const std::string input = R"(<input semantic="VERTEX" source="#vtx" offset="0"/>)";
    for (const std::string& block :
         {R"(<polygons count="1">)" + input + "<p>" + corners + "</p></polygons>",
          R"(<polylist count="1">)" + input + fmt::format("<vcount>{}</vcount><p>", c.corners.size()) + corners +
              "</p></polylist>"}) {
      ColladaParts parts;
      parts.array = fmt::format(R"(<float_array id="pos-array" count="{}">{}</float_array>)", 3 * c.corners.size(),
                                positions);
      parts.accessor = fmt::format(R"(<accessor source="#pos-array" count="{}" stride="3">)"
                                   R"(<param name="X"/><param name="Y"/><param name="Z"/></accessor>)",
                                   c.corners.size());
      parts.triangles = block;
      const std::string name = fmt::format("{} in {}", c.name, block.substr(1, block.find(' ') - 1));
      std::string error;
      const auto mesh = zelkUtil::readMeshBytes(parts.text(), "band.dae", error);
      ASSERT_TRUE(mesh) << name << ": " << error;
      std::vector<Triangle> triangles;
      for (std::size_t t = 0; t < mesh->indices.size(); t += 3) {
        Triangle triangle;
        for (int k = 0; k < 3; ++k) {
          const Vec3& v = mesh->vertices[mesh->indices[t + static_cast<std::size_t>(k)]];
          triangle[static_cast<std::size_t>(k)] = {v[0], v[1], v[2]};
        }
        triangles.push_back(triangle);
      }
      expectCover(c.corners, triangles, c.triangles, name, 1e-6);  // the file's numbers are read as floats
    }
  }
}

// A polygon that crosses itself still gives n - 2 triangles. Ear clipping
// stops, leaving the list as it was, once the steps it may take are spent:
// a star of a thousand reflex corners takes some 5·10^5; one of half a
// million would take some 10^11.
TEST(PolygonTriangulation, SelfCrossingPolygonsAndTheStepBound) {
  const std::vector<Corner> bowTie{{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {1, 1.5, 0}, {0, 2, 0}};
  std::vector<std::uint32_t> triangles;
  std::uint64_t steps = zelkUtil::kMaxTriangulationSteps;
  ASSERT_TRUE(zelkUtil::triangulatePolygon(bowTie, triangles, steps));
  EXPECT_EQ(triangles.size(), 9u);

  auto star = [](int corners) {
    std::vector<Corner> p;
    for (int k = 0; k < corners; ++k) {
      const double a = 2 * M_PI * k / corners, r = k % 2 ? 0.5 : 1;
      p.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    return p;
  };
  triangles.clear();
  steps = zelkUtil::kMaxTriangulationSteps;
  ASSERT_TRUE(zelkUtil::triangulatePolygon(star(2000), triangles, steps));
  EXPECT_EQ(triangles.size(), 3u * 1998);
  EXPECT_GT(steps, zelkUtil::kMaxTriangulationSteps - 10'000'000);
  triangles = {1, 2, 3};
  EXPECT_FALSE(zelkUtil::triangulatePolygon(star(1'000'000), triangles, steps));
  EXPECT_EQ(triangles, (std::vector<std::uint32_t>{1, 2, 3}));
}

// A rotation axis is normalised whatever its scale: a tiny or huge component
// neither under- nor overflows; the corner (1, 0, 0) of the tetrahedron
// turns a quarter about Z to (0, 1, 0), and (0, 1, 0) about X to (0, 0, 1).
TEST(MeshFiles, ColladaRotationAxesOfAnyScaleAreNormalised) {
  struct Case {
    const char* rotate;
    Vec3 from, to;
  } cases[] = {
      {"0 0 1e-200 90", {1, 0, 0}, {0, 1, 0}},  {"0 0 4.9e-324 90", {1, 0, 0}, {0, 1, 0}},
      {"0 0 2 90", {1, 0, 0}, {0, 1, 0}},       {"1e200 0 0 90", {0, 1, 0}, {0, 0, 1}},
      {"1.7e308 0 0 90", {0, 1, 0}, {0, 0, 1}}, {"1e200 1e200 1e200 120", {1, 0, 0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    ColladaParts parts;
    parts.nodes = fmt::format(R"(<node><rotate>{}</rotate><instance_geometry url="#tet"/></node>)", c.rotate);
    std::string error;
    const auto mesh = zelkUtil::readMeshBytes(parts.text(), "turned.dae", error);
    ASSERT_TRUE(mesh) << c.rotate << ": " << error;
    // The corners in the order the triangles first use them: 0, 2, 1, 3.
    const Vec3 turned = mesh->vertices[c.from == Vec3(1, 0, 0) ? 2 : 1];
    EXPECT_LT((turned - c.to).length(), 1e-12) << c.rotate;
  }
}

// No block may hold more triangles than the file may give: one list of
// corners is refused once it passes that bound, whatever its count says.
TEST(MeshFiles, ColladaBlocksPastTheBoundAreRefusedWhileRead) {
  const std::string corners = repeat("0 1 2 ", 40);
  struct Case {
    const char* block;
    std::string triangles;
  } cases[] = {
      {"triangles", R"(<triangles count="40"><input semantic="VERTEX" source="#vtx" offset="0"/><p>)" + corners +
                        "</p></triangles>"},
      {"polygons",
       R"(<polygons count="1"><input semantic="VERTEX" source="#vtx" offset="0"/><p>)" + corners + "</p></polygons>"},
      {"tristrips",
       R"(<tristrips count="1"><input semantic="VERTEX" source="#vtx" offset="0"/><p>)" + corners + "</p></tristrips>"},
      {"trifans",
       R"(<trifans count="1"><input semantic="VERTEX" source="#vtx" offset="0"/><p>)" + corners + "</p></trifans>"},
      {"polylist", R"(<polylist count="2"><input semantic="VERTEX" source="#vtx" offset="0"/><vcount>60 60</vcount>)"
                   "<p>" + corners + corners + "</p></polylist>"},
  };
  for (const auto& c : cases) {
    ColladaParts parts;
    parts.triangles = c.triangles;
    std::string error;
    EXPECT_FALSE(zelkUtil::readColladaDocument(parts.text(), 10, error)) << c.block;
    EXPECT_EQ(error, fmt::format("a <{}> holds more than the 10 triangles a file of its size may give", c.block));
  }
}

// A strip turns every other triangle back, so that all keep its winding; a
// fan is read as a fan even where it is no polygon: round a cone, every
// triangle holds its apex.
TEST(MeshFiles, ColladaStripsAndFansKeepTheirCorners) {
  ColladaParts strip;
  strip.triangles = R"(<tristrips count="1"><input semantic="VERTEX" source="#vtx" offset="0"/>)"
                    "<p>0 1 2 3</p><p>1 2</p></tristrips>";
  ColladaParts fan;
  fan.array = R"(<float_array id="pos-array" count="15">0 0 1 1 0 0 0 1 0 -1 0 0 0 -1 0</float_array>)";
  fan.accessor = R"(<accessor source="#pos-array" count="5" stride="3">)"
                 R"(<param name="X"/><param name="Y"/><param name="Z"/></accessor>)";
  fan.triangles = R"(<trifans count="1"><input semantic="VERTEX" source="#vtx" offset="0"/>)"
                  "<p>0 1 2 3 4 1</p></trifans>";
  std::string error;
  const auto strips = zelkUtil::readMeshBytes(strip.text(), "strip.dae", error);
  ASSERT_TRUE(strips) << error;
  auto at = [](const zelkUtil::ObjMesh& mesh, std::size_t corner) { return mesh.vertices[mesh.indices[corner]]; };
  const std::vector<Vec3> stripCorners{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  ASSERT_EQ(strips->indices.size(), stripCorners.size());
  for (std::size_t k = 0; k < stripCorners.size(); ++k) EXPECT_EQ(at(*strips, k), stripCorners[k]) << k;

  const auto fans = zelkUtil::readMeshBytes(fan.text(), "cone.dae", error);
  ASSERT_TRUE(fans) << error;
  ASSERT_EQ(fans->indices.size(), 12u);
  for (std::size_t k = 0; k < 12; k += 3) {
    EXPECT_EQ(at(*fans, k), Vec3(0, 0, 1)) << k;
    EXPECT_EQ(at(*fans, k + 2), at(*fans, (k + 4) % 12)) << k;
  }
}
