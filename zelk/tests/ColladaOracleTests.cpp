// The engine's COLLADA reader against Assimp on real files: every COLLADA
// file of Debian's dart-doc and of this directory's collada/ fixtures reads
// to the triangles Assimp reads, set up as the engine used it (the up axis
// not applied, polygons triangulated, lines and points dropped): as many,
// in the same order, each corner within 1e-6 once the nodes place it.

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <zelkUtil/MeshFiles.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Triangle = std::array<std::array<double, 3>, 3>;

// Walks the node tree depth first, a node's own meshes before its children, and appends to out in
// that order. The order matters because the test pairs triangles by position. Transforms
// accumulate from the root down, so a mesh that two nodes refer to yields its triangles twice,
// each time placed by its own node.
void collect(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent, std::vector<Triangle>& out) {
  const aiMatrix4x4 transform = parent * node.mTransformation;
  for (unsigned m = 0; m < node.mNumMeshes; ++m) {
    const aiMesh& mesh = *scene.mMeshes[node.mMeshes[m]];
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      Triangle t;
      for (unsigned k = 0; k < 3; ++k) {
        const aiVector3D p = transform * mesh.mVertices[face.mIndices[k]];
        t[k] = {p.x, p.y, p.z};
      }
      out.push_back(t);
    }
  }
  for (unsigned c = 0; c < node.mNumChildren; ++c) collect(scene, *node.mChildren[c], transform, out);
}

// Copies the triangles out by value because the importer owns the scene and frees it on return. On
// failure the result is empty and error holds Assimp's message.
std::vector<Triangle> assimpTriangles(const std::string& path, std::string& error) {
  Assimp::Importer importer;
  importer.SetPropertyInteger(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1);
  // Names the primitive types that the SortByPType step below drops; without that step the setting
  // has no effect.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const aiScene* scene = importer.ReadFile(
      path, aiProcess_ValidateDataStructure | aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                aiProcess_SortByPType);
  std::vector<Triangle> out;
  if (!scene || !scene->mRootNode) error = importer.GetErrorString();
  else collect(*scene, *scene->mRootNode, aiMatrix4x4(), out);
  return out;
}

std::vector<std::string> colladaFiles() {
  std::vector<std::string> files;
  for (const fs::path& dir : {fs::path("/usr/share/doc/dart"), fs::path(ZELK_TEST_COLLADA_DIR)}) {
    // The overload taking an error code makes a directory that does not exist answer false instead
    // of throwing, so it is just skipped.
    std::error_code ignored;
    if (!fs::is_directory(dir, ignored)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file() && entry.path().extension() == ".dae") files.push_back(entry.path().string());
  }
  // Directory iteration has no specified order; sorting keeps the index in each test's name stable
  // between runs over the same files.
  std::sort(files.begin(), files.end());
  return files;
}

class ColladaOracle : public testing::TestWithParam<std::string> {};

TEST_P(ColladaOracle, ReadsTheTrianglesAssimpReads) {
  const std::string& path = GetParam();
  std::string assimpError, error;
  const std::vector<Triangle> expected = assimpTriangles(path, assimpError);
  ASSERT_TRUE(assimpError.empty()) << assimpError;
  ASSERT_FALSE(expected.empty());
  const auto mesh = zelkUtil::readMeshFile(path, error);
  ASSERT_TRUE(mesh) << error;
  // Has to stop the test on a mismatch, since the loop below indexes both lists by the expected
  // count: 4 triangles need exactly 12 indices.
  ASSERT_EQ(mesh->indices.size(), 3 * expected.size());
  double worst = 0;
  std::size_t worstAt = 0;
  for (std::size_t t = 0; t < expected.size(); ++t)
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t c = 0; c < 3; ++c) {
        // Corner k of triangle t sits at entry 3t + k of the index list, so corner 1 of triangle 2
        // is entry 7.
        const double off = std::abs(mesh->vertices[mesh->indices[3 * t + k]][static_cast<int>(c)] - expected[t][k][c]);
        if (off > worst) worst = off, worstAt = t;
      }
  EXPECT_LE(worst, 1e-6) << "triangle " << worstAt << " of " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(Files, ColladaOracle, testing::ValuesIn(colladaFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // Keeps the file's directory and stem, then replaces what GoogleTest
                           // does not accept in a test name. The index keeps names unique when two
                           // paths reduce to the same text: meshes/arm-1.dae at index 4 becomes
                           // meshes_arm_1_4.
                           std::string name = fs::relative(info.param, fs::path(info.param).parent_path().parent_path())
                                                  .replace_extension()
                                                  .string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + "_" + std::to_string(info.index);
                         });

}  // namespace
