#include <zelkUtil/AssimpLibrary.h>

#include <assimp/cimport.h>
#include <dlfcn.h>

#include <mutex>

namespace zelkUtil {
namespace {

// Assimp's C entry points, looked up once in the library named at build time.
struct Library {
  decltype(&aiCreatePropertyStore) createPropertyStore = nullptr;
  decltype(&aiSetImportPropertyInteger) setPropertyInteger = nullptr;
  decltype(&aiReleasePropertyStore) releasePropertyStore = nullptr;
  decltype(&aiImportFileExWithProperties) importFile = nullptr;
  decltype(&aiReleaseImport) releaseImport = nullptr;
  decltype(&aiGetErrorString) errorString = nullptr;
  std::string failure;  // why the library cannot be used; empty when it can
};

template <typename Function>
void lookUp(void* handle, const char* name, Function& function, std::string& failure) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (!function && failure.empty()) failure = std::string("Assimp has no ") + name;
}

const Library& library() {
  static const Library loaded = [] {
    Library lib;
    void* handle = dlopen(ZELK_ASSIMP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* reason = dlerror();
      lib.failure = std::string("cannot load Assimp (") + (reason ? reason : ZELK_ASSIMP_LIBRARY) + ")";
      return lib;
    }
    // Kept loaded for the life of the process, as a linked library would be.
    lookUp(handle, "aiCreatePropertyStore", lib.createPropertyStore, lib.failure);
    lookUp(handle, "aiSetImportPropertyInteger", lib.setPropertyInteger, lib.failure);
    lookUp(handle, "aiReleasePropertyStore", lib.releasePropertyStore, lib.failure);
    lookUp(handle, "aiImportFileExWithProperties", lib.importFile, lib.failure);
    lookUp(handle, "aiReleaseImport", lib.releaseImport, lib.failure);
    lookUp(handle, "aiGetErrorString", lib.errorString, lib.failure);
    return lib;
  }();
  return loaded;
}

// The C interface keeps the last error in one string for the process: a read
// and the reading of its error are one step, never two threads' at once.
std::mutex& importMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

AssimpScene::AssimpScene(const std::string& filename, unsigned flags,
                         std::initializer_list<std::pair<const char*, int>> properties) {
  const Library& lib = library();
  if (!lib.failure.empty()) {
    mError = lib.failure;
    return;
  }
  aiPropertyStore* store = lib.createPropertyStore();
  for (const auto& [name, value] : properties) lib.setPropertyInteger(store, name, value);
  {
    std::lock_guard<std::mutex> lock(importMutex());
    mScene = lib.importFile(filename.c_str(), flags, nullptr, store);
    if (!mScene) {
      const char* reason = lib.errorString();
      mError = reason && *reason ? reason : "Assimp could not read the file";
    }
  }
  lib.releasePropertyStore(store);
}

AssimpScene::~AssimpScene() {
  if (mScene) library().releaseImport(mScene);
}

}  // namespace zelkUtil
