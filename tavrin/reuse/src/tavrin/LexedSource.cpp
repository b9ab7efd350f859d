#include <tavrin/LexedSource.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>

#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Files.h>
#include <tavrin/Parser.h>
#include <tavrin/ReuseStore.h>

namespace tavrin {

namespace {

std::atomic<std::size_t> tokenized{0};

std::uint64_t load64(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  return value ^ (value >> 33);
}

// A quick 64-bit digest of the bytes: four independent lanes of eight bytes
// each, mixed at the end. Only a hint where to look: what it finds is
// compared byte for byte before it is used, so a collision costs a miss.
std::uint64_t quickDigest(std::string_view bytes) {
  constexpr std::uint64_t kPrime = 0x9E3779B97F4A7C15ull;
  std::uint64_t lanes[4] = {kPrime, kPrime ^ 1, kPrime ^ 2, kPrime ^ 3};
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 32; at += 32, left -= 32)
    for (int lane = 0; lane < 4; ++lane) lanes[lane] = std::rotl((lanes[lane] ^ load64(at + 8 * lane)) * kPrime, 29);
  std::uint64_t digest = mix(lanes[0]) ^ std::rotl(mix(lanes[1]), 16) ^ std::rotl(mix(lanes[2]), 32) ^
                         std::rotl(mix(lanes[3]), 48);
  for (; left >= 8; at += 8, left -= 8) digest = std::rotl((digest ^ load64(at)) * kPrime, 29);
  std::uint64_t tail = 0;
  if (left != 0) std::memcpy(&tail, at, left);
  return mix(std::rotl((digest ^ tail) * kPrime, 29) ^ bytes.size());
}

}  // namespace

std::shared_ptr<const LexedSource> LexedSource::read(const std::filesystem::path& path, const std::string& sourceId,
                                                     std::string& failure, ReuseStore& store) {
  std::string text;
  try {
    text = Internal::fileGetContents(path);
  } catch (const std::bad_alloc&) {
    throw;  // no fault of the model: the load cannot go on
  } catch (const std::exception& e) {
    failure = e.what();
    return nullptr;
  }
  return ofText(std::move(text), sourceId, store);
}

std::uint64_t LexedSource::digestOf(std::string_view text) { return quickDigest(text); }

namespace {

ReuseKey storeKeyOfDigest(std::size_t size, std::uint64_t digest, const std::string& sourceId) {
  // The source id is in every diagnostic and token position the parse makes.
  return ReuseKey::Builder()
      .add("lexed source")
      .add(sourceId)
      .add(static_cast<std::uint64_t>(size))
      .add(digest)
      .finish();
}

}  // namespace

ReuseKey LexedSource::storeKey(std::string_view text, const std::string& sourceId) {
  return storeKeyOfDigest(text.size(), quickDigest(text), sourceId);
}

std::shared_ptr<const LexedSource> LexedSource::ofText(const std::string& text, const std::string& sourceId,
                                                       ReuseStore& store) {
  return ofText(std::string_view(text), nullptr, sourceId, store);
}

std::shared_ptr<const LexedSource> LexedSource::ofText(std::string&& text, const std::string& sourceId,
                                                       ReuseStore& store) {
  return ofText(std::string_view(text), &text, sourceId, store);
}

std::shared_ptr<const LexedSource> LexedSource::ofText(std::string_view text, std::string* owned,
                                                       const std::string& sourceId, ReuseStore& store) {
  const std::uint64_t digest = quickDigest(text);
  const ReuseKey key = storeKeyOfDigest(text.size(), digest, sourceId);
  if (auto kept = store.find<const LexedSource>(
          key, [&](const LexedSource& found) { return found.text == text && found.sourceId == sourceId; }))
    return kept;
  auto lexed = std::make_shared<LexedSource>();
  lexed->sourceId = sourceId;
  // The bytes are taken over when the caller gives them up.
  if (owned) {
    lexed->text = std::move(*owned);
  } else {
    lexed->text = text;
  }
  lexed->digest = digest;
  ++tokenized;
  std::size_t total = sizeof(LexedSource) + lexed->sourceId.capacity() + lexed->text.capacity();
  if (lexed->text.size() > kCutAheadBytes) {
    // Its tokens would take more than the store keeps: they are cut as it
    // is parsed. It is charged what they would take.
    lexed->bytes_ = total + lexed->text.size() * kTokenBytesPerTextByte;
    if (store.enabled()) store.keep(key, lexed);
    return lexed;
  }
  ErrorReporter reporter;
  lexed->tokens = Lexer::tokenize(lexed->text.data(), lexed->text.size(), sourceId, reporter);
  lexed->tokens.shrink_to_fit();
  lexed->diagnostics = reporter.getErrors();
  total += lexed->tokens.capacity() * sizeof(Token);
  for (const auto& token : lexed->tokens)
    if (token.lexeme.capacity() > 15) total += token.lexeme.capacity() + 1;
  lexed->bytes_ = total + lexed->diagnostics.size() * 256;
  if (store.enabled()) store.keep(key, lexed);
  return lexed;
}

std::shared_ptr<Document> LexedSource::parse(ErrorReporter& reporter) const {
  if (!cutAhead()) return Parser::parseDocument(text, sourceId, reporter);
  for (const auto& diagnostic : diagnostics) reporter.reportError(diagnostic);
  return Parser::parseDocumentFromTokens(tokens, sourceId, reporter, text);
}

std::size_t LexedSource::tokenizations() { return tokenized; }

}  // namespace tavrin
