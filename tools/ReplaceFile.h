#pragma once

// Writing an output file so that a failure harms nothing: the text goes to a
// new file beside the target, which replaces the target only once whole.

#include <functional>
#include <string>

namespace zelktavrin::tools {

/// Calls `write` with the path of a new file in the target's directory whose
/// name ends like the target's (so its extension still tells its format),
/// and renames it over the target when `write` returns true. On failure, or
/// when `write` throws, only that new file is removed and the target stays as
/// it was. SIGINT, SIGTERM and SIGHUP, where they would end the process,
/// remove the new file before they end it. A target that exists and is no
/// regular file (a device, a pipe) is written in place and never removed. A
/// symbolic link is followed and kept, a dangling one too: the file it names
/// is written, and where that cannot be (its folder is missing) the reason
/// says where the link leads.
/// Returns an empty text on success, else the reason ("File too large").
std::string writeReplacing(const std::string& target, const std::function<bool(const std::string& path)>& write);

}  // namespace zelktavrin::tools
