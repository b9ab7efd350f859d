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

/// Whether the file at `path` may be read: it is a regular file (symbolic
/// links followed) of at most kMaxInputFileBytes. A path that names nothing
/// passes, so that the reader reports it as it does any file it cannot open.
/// A refusal is logged at level error, naming `kind` ("mesh", "image"), the
/// path and the reason.
bool isReadableInputFile(const std::string& path, std::string_view kind);

}  // namespace zelktavrin
