#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/ErrorReporter.h>
#include <tavrin/Token.h>

namespace tavrin {

// Cuts one model source text into tokens in a single forward pass.
//
// Any bytes are accepted, NUL included; the text need not be terminated.
// Lexical errors are reported to `reporter` (each once, zero width, in the
// order found) and scanning resumes, so the list is always complete and
// always ends with an EndOfFile token at the position just after the last
// byte. Nothing is thrown for bad input.
class Lexer {
 public:
  static std::vector<Token> tokenize(const char* text, size_t length, std::string sourceId,
                                     ErrorReporter& reporter);
};

class Document;

// Parser turns one model source text into a Document. Syntax errors never
// throw: each is reported once to the caller's reporter at its line and
// column, the parser skips to the next line it can trust, and the returned
// document holds every member that could be built. The result is never null.
// parseDocument cuts the text into tokens as it reads them, holding only
// those of the rules it is in, and reports the lexical diagnostics first, as
// parseDocumentFromTokens after Lexer::tokenize does.
class Parser {
 public:
  static std::shared_ptr<Document> parseDocument(const std::string& text, const std::string& sourceId,
                                                 ErrorReporter& reporter);
  static std::shared_ptr<Document> parseDocument(const char* text, size_t length, const std::string& sourceId,
                                                 ErrorReporter& reporter);
  // Parses an already tokenized text; the list must end with an EndOfFile
  // token, as every list from Lexer::tokenize does. `text` is the text the
  // tokens were cut from, when at hand: a tab counts one column, and where
  // one decides which block a line belongs to, the parse warns (which it
  // cannot tell without the text).
  static std::shared_ptr<Document> parseDocumentFromTokens(const std::vector<Token>& tokens,
                                                           const std::string& sourceId, ErrorReporter& reporter,
                                                           std::string_view text = {});
};

}  // namespace tavrin
