// libFuzzer entry for clang builds: any bytes parse without crash, hang or
// sanitizer report, and every writable tree prints to text that parses back
// to the same tree. Inputs over 64 KiB are skipped.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <tavrin/Document.h>
#include <tavrin/Parser.h>

#include "TreeDump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  tavrin::ErrorReporter reporter;
  auto document = tavrin::Parser::parseDocument(reinterpret_cast<const char*>(data), size, "fuzz/m.tavrin", reporter);
  std::string printed = tavrin::test::print(document);
  tavrin::ErrorReporter again;
  auto reparsed = tavrin::Parser::parseDocument(printed, "fuzz/m.tavrin", again);
  if (tavrin::test::isWritable(*document) &&
      tavrin::test::dumpTree(reparsed) != tavrin::test::dumpTree(document)) {
    std::fprintf(stderr, "round trip differs; printed:\n%s\n", printed.c_str());
    std::abort();
  }
  return 0;
}
