// tavrin-tokens FILE: prints the tokens of a model source file, one per line
// as "line:column kind lexeme", then its lexical diagnostics. Exits with 1
// when there were diagnostics, 2 when the file cannot be read.
#include <cstdio>
#include <exception>
#include <string>

#include <fmt/format.h>

#include <tavrin/ErrorFormatter.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Files.h>
#include <tavrin/Parser.h>

#include "Usage.h"

namespace {

// Lexemes may hold newlines (triple-quoted strings) and control bytes;
// print them escaped so that every token stays on one line.
std::string printable(const std::string& lexeme) {
  std::string out;
  for (unsigned char c : lexeme) {
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
    else out += static_cast<char>(c);
  }
  return out;
}

constexpr const char* kUsage = "usage: tavrin-tokens FILE\n";
constexpr const char* kOptions =
    "Prints the tokens of a model source file, one a line, then its lexical diagnostics.\n"
    "  -h, --help   print this help and exit\n"
    "Exit status: 0 clean, 1 diagnostics, 2 usage error or an unreadable file.\n";

}  // namespace

int main(int argc, char** argv) {
  if (zelktavrin::tools::asksForHelp(argc, argv)) {
    fmt::print("{}{}", kUsage, kOptions);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    fmt::print(stderr, "{}", kUsage);
    return 2;
  }
  const std::string path = argv[1];
  std::string text;
  try {
    text = tavrin::Internal::fileGetContents(path);
  } catch (const std::exception& e) {
    fmt::print(stderr, "{}\n", e.what());
    return 2;
  }

  tavrin::ErrorReporter reporter;
  const auto tokens = tavrin::Lexer::tokenize(text.data(), text.size(), path, reporter);
  for (const tavrin::Token& t : tokens) {
    fmt::print("{:>4}:{:<3} {:<15} {}\n", t.line, t.column, tavrin::tokenTypeEnumerator(t.type), printable(t.lexeme));
  }
  fmt::print("{} tokens, {} diagnostics\n", tokens.size(), reporter.getErrorCount());
  tavrin::ErrorFormatter formatter;
  for (const auto& error : reporter) fmt::print("{}\n", formatter.format(*error));
  return reporter.getErrorCount() == 0 ? 0 : 1;
}
