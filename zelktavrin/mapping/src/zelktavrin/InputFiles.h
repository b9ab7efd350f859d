#pragma once

// The checks a mesh or image file named by a model passes before the engine
// or the viewer reads it: a model may name any path, and a device, a FIFO or
// a huge file must not hang or exhaust the load.

#include <cstdint>
#include <string>
#include <string_view>

namespace zelktavrin {

/// The largest mesh or image file that is read: 512 MiB.
inline constexpr std::uintmax_t kMaxInputFileBytes = std::uintmax_t{512} << 20;

/// The mesh formats the engine reads, by extension.
inline constexpr const char* kMeshFormatsRead = "STL (.stl), COLLADA (.dae) and Wavefront OBJ (.obj)";

/// Whether the extension of `path` names a mesh format the engine reads
/// (letter case aside).
bool isReadMeshFormat(std::string_view path);

/// The message of a mesh file that gives no mesh, naming its format by its
/// extension as the engine's reader chose it: Invalid .dae file "PATH" of
/// HOLDER: REASON (`holderText` is " of HOLDER" or empty; no reason, no
/// colon). A file of no format read is an "Invalid mesh file".
std::string invalidMeshText(const std::string& path, const std::string& holderText, const std::string& reason);

/// What one status query (symbolic links followed) tells of a file.
struct InputFileStatus {
  /// The error of the query (an errno value), 0 when the file was found.
  int error = 0;
  bool regular = false;
  std::uintmax_t size = 0;
};

InputFileStatus inputFileStatus(const std::string& path);

/// Whether the file at `path`, of that status, may be read: it is a regular
/// file of at most kMaxInputFileBytes. A path that names nothing passes, so
/// that the reader reports it as it does any file it cannot open. A refusal
/// is logged at level error, naming `kind` ("mesh", "image"), the path and
/// the reason; `reason`, when given, receives the reason alone.
bool isReadableInputFile(const std::string& path, const InputFileStatus& status, std::string_view kind,
                         std::string* reason = nullptr);
inline bool isReadableInputFile(const std::string& path, std::string_view kind, std::string* reason = nullptr) {
  return isReadableInputFile(path, inputFileStatus(path), kind, reason);
}

}  // namespace zelktavrin
