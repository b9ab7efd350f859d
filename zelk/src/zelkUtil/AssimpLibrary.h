#pragma once

#include <assimp/scene.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

struct aiFileIO;

namespace zelkUtil {

/// A scene read through Assimp, which is loaded into the process on the first
/// read rather than with the engine: most programs read no mesh file that
/// needs it, and loading it costs as much as the rest of the engine.
class AssimpScene {
public:
  /// Reads the file with the post-processing `flags`, with the integer
  /// import properties given as (name, value) pairs. Never throws: `scene()`
  /// is null and `error()` says why when the library or the file could not
  /// be read.
  AssimpScene(const std::string& filename, unsigned flags,
              std::initializer_list<std::pair<const char*, int>> properties);
  /// Reads `bytes` as a document called `name` (whose extension chooses the
  /// format) through a file system that holds that document alone: any other
  /// file the document names (an image, an included document) does not exist.
  AssimpScene(std::string_view name, std::string_view bytes, unsigned flags,
              std::initializer_list<std::pair<const char*, int>> properties);
  ~AssimpScene();
  AssimpScene(const AssimpScene&) = delete;
  AssimpScene& operator=(const AssimpScene&) = delete;

  const aiScene* scene() const { return mScene; }
  const std::string& error() const { return mError; }

private:
  void read(const char* filename, unsigned flags, std::initializer_list<std::pair<const char*, int>> properties,
            aiFileIO* files);

  const aiScene* mScene = nullptr;
  std::string mError;
};

}  // namespace zelkUtil
