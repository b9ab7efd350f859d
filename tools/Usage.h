#pragma once

// What every command-line tool does with its usage text: "--help" (or "-h")
// anywhere among the arguments prints it, with one line per option, on
// standard output and exits 0; a usage error prints the usage lines on
// standard error and exits 2.

#include <cstring>

namespace zelktavrin::tools {

inline bool asksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
  return false;
}

}  // namespace zelktavrin::tools
