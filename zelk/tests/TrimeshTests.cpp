#include <zelkUtil/ObjReader.h>
#include <zelkUtil/TrimeshReaderWriter.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
