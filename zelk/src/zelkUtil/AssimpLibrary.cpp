/*
 * Reads scenes through Assimp's C interface, with the library opened at run time on the first
 * read. Both constructors end in read(), which checks that the library loaded, fills a property
 * store and imports under a process-wide lock. A read from memory also passes a small set of file
 * callbacks that serve one named block of bytes. Failures end up as text in mError with a null
 * mScene, and the destructor gives a scene back to Assimp.
 */
#include <zelkUtil/AssimpLibrary.h>

#include <assimp/cfileio.h>
#include <assimp/cimport.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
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

// Only the first missing symbol is recorded, since a later call leaves a non-empty failure as it
// is. One missing function is enough to make read() refuse the whole library.
template <typename Function>
void lookUp(void* handle, const char* name, Function& function, std::string& failure) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (!function && failure.empty()) failure = std::string("Assimp has no ") + name;
}

const Library& library() {
  // The initialisation of a local static runs once even when threads race here, so the library is
  // opened a single time. A failed load is kept too and is not tried again.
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

// The file system of an in-memory read: the one document, and nothing else.
struct OneDocument {
  std::string name;
  std::string_view bytes;
};

// The state of one open file. Its address is stored in file.UserData, which is how the callbacks
// get from the aiFile back to the bytes and the position.
struct OpenDocument {
  aiFile file;
  std::string_view bytes;
  std::size_t at = 0;
};

OpenDocument& openedFrom(aiFile* file) { return *reinterpret_cast<OpenDocument*>(file->UserData); }

std::size_t readDocument(aiFile* file, char* out, std::size_t size, std::size_t count) {
  OpenDocument& open = openedFrom(file);
  if (size == 0) return 0;
  // Counts whole items only, as fread does: with 10 bytes left, a size of 4 and a count of 5, it
  // reads 2 items and moves on by 8 bytes.
  const std::size_t whole = std::min(count, (open.bytes.size() - open.at) / size);
  std::memcpy(out, open.bytes.data() + open.at, whole * size);
  open.at += whole * size;
  return whole;
}

std::size_t writeNothing(aiFile*, const char*, std::size_t, std::size_t) { return 0; }
std::size_t tellDocument(aiFile* file) { return openedFrom(file).at; }
std::size_t documentSize(aiFile* file) { return openedFrom(file).bytes.size(); }
void flushNothing(aiFile*) {}

aiReturn seekDocument(aiFile* file, std::size_t offset, aiOrigin origin) {
  OpenDocument& open = openedFrom(file);
  const std::size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? open.at : open.bytes.size();
  // The position never passes the end, so the subtraction cannot wrap, and comparing with the room
  // left avoids an overflow in base + offset.
  if (offset > open.bytes.size() - base) return aiReturn_FAILURE;
  open.at = base + offset;
  return aiReturn_SUCCESS;
}

aiFile* openDocument(aiFileIO* files, const char* path, const char*) {
  const OneDocument& document = *reinterpret_cast<const OneDocument*>(files->UserData);
  // Only the exact name given to the constructor opens; a null return tells Assimp that the file
  // does not exist.
  if (!path || document.name != path) return nullptr;
  // Each open gets its own position and lives on the heap until closeDocument deletes it.
  auto* open = new OpenDocument{{}, document.bytes};
  open->file = {&readDocument, &writeNothing, &tellDocument, &documentSize, &seekDocument, &flushNothing,
                reinterpret_cast<aiUserData>(open)};
  return &open->file;
}

void closeDocument(aiFileIO*, aiFile* file) {
  if (file) delete &openedFrom(file);
}

}  // namespace

AssimpScene::AssimpScene(const std::string& filename, unsigned flags,
                         std::initializer_list<std::pair<const char*, int>> properties) {
  read(filename.c_str(), flags, properties, nullptr);
}

AssimpScene::AssimpScene(std::string_view name, std::string_view bytes, unsigned flags,
                         std::initializer_list<std::pair<const char*, int>> properties) {
  // The name is copied because a string_view need not end in a null, which c_str() provides. Both
  // locals outlive the import, which finishes inside read().
  OneDocument document{std::string(name), bytes};
  aiFileIO files{&openDocument, &closeDocument, reinterpret_cast<aiUserData>(&document)};
  read(document.name.c_str(), flags, properties, &files);
}

void AssimpScene::read(const char* filename, unsigned flags,
                       std::initializer_list<std::pair<const char*, int>> properties, aiFileIO* files) {
  const Library& lib = library();
  if (!lib.failure.empty()) {
    mError = lib.failure;
    return;
  }
  aiPropertyStore* store = lib.createPropertyStore();
  for (const auto& [name, value] : properties) lib.setPropertyInteger(store, name, value);
  {
    // Held until the error text is copied into mError, because another import could replace the
    // string that Assimp owns.
    std::lock_guard<std::mutex> lock(importMutex());
    mScene = lib.importFile(filename, flags, files, store);
    if (!mScene) {
      const char* reason = lib.errorString();
      mError = reason && *reason ? reason : "Assimp could not read the file";
    }
  }
  lib.releasePropertyStore(store);
}

AssimpScene::~AssimpScene() {
  // A non-null scene means the library loaded, so releaseImport is set here.
  if (mScene) library().releaseImport(mScene);
}

}  // namespace zelkUtil
