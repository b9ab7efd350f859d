#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/ReuseKey.h>
#include <tavrin/Token.h>

namespace tavrin {

class Document;
class Error;
class ErrorReporter;
class ReuseStore;

// A source file cut into tokens, with the lexical diagnostics found on the
// way (made for the source id it was read under). Immutable once made, and
// shared by every load that reads the same bytes under the same source id.
// A text of more than kCutAheadBytes is kept without its tokens, which are
// cut as it is parsed: a whole list of them takes some twelve times the
// text, more than the store keeps, and would be held through the parse.
struct LexedSource {
  static constexpr std::size_t kCutAheadBytes = std::size_t{1} << 20;

  std::string sourceId;
  // The bytes it was made from, and a quick digest of them. Keys built on
  // the digest only say where to look: what is found there is used only
  // when its sources hold the same bytes (sameText).
  std::string text;
  std::uint64_t digest = 0;
  // Empty for a text kept without its tokens (see cutAhead).
  std::vector<Token> tokens;
  std::vector<std::shared_ptr<Error>> diagnostics;

  // Whether the tokens were cut when it was made (else they are cut by
  // every parse, which reports their diagnostics).
  bool cutAhead() const { return !tokens.empty(); }

  // Reads the file and gives its tokens: those kept in `store` when the
  // same bytes were tokenized under the same source id before, else made now
  // (and kept). Null when the file cannot be read (gone since it was listed,
  // unreadable); `failure` then says why.
  static std::shared_ptr<const LexedSource> read(const std::filesystem::path& path, const std::string& sourceId,
                                                 std::string& failure, ReuseStore& store);
  // The same for text at hand, read from a file under `sourceId`.
  static std::shared_ptr<const LexedSource> ofText(const std::string& text, const std::string& sourceId,
                                                   ReuseStore& store);
  // The same, keeping the given bytes rather than a copy of them when they
  // are tokenized now (`text` is left unspecified).
  static std::shared_ptr<const LexedSource> ofText(std::string&& text, const std::string& sourceId,
                                                   ReuseStore& store);
  // Where the store keeps the tokens of `text` under `sourceId`: the source
  // id, the length and a quick digest of the bytes, so that a load finds the
  // tokens of an unchanged file without a strong hash of it. What is found
  // there is used only when its bytes are the same, byte for byte.
  static ReuseKey storeKey(std::string_view text, const std::string& sourceId);
  // The quick digest of `text` (64 bits, no strong hash).
  static std::uint64_t digestOf(std::string_view text);
  // Whether both are the same source or hold the same bytes (both null
  // counts as the same).
  static bool sameText(const std::shared_ptr<const LexedSource>& a, const std::shared_ptr<const LexedSource>& b) {
    return a == b || (a && b && a->text == b->text);
  }

  // Reports the lexical diagnostics to `reporter` and parses the tokens: the
  // same document and diagnostics as parsing the text.
  std::shared_ptr<Document> parse(ErrorReporter& reporter) const;

  // What keeping it costs, roughly: the text, the tokens, their lexemes and
  // the rest (counted once, when it is made). A text kept without its
  // tokens is charged what they would take, which the estimates of what is
  // made of it (KeptLoad, SharedBundles) build on.
  std::size_t bytes() const { return bytes_; }

  // How many times a source was tokenized since the process started (for
  // tests and measurements: a source served from the store is not).
  static std::size_t tokenizations();

 private:
  static std::shared_ptr<const LexedSource> ofText(std::string_view text, std::string* owned,
                                                   const std::string& sourceId, ReuseStore& store);

  // A token takes 48 bytes and stands for some four bytes of a model's text.
  static constexpr std::size_t kTokenBytesPerTextByte = 12;

  std::size_t bytes_ = 0;
};

}  // namespace tavrin
