#include <tavrin/LexedSource.h>

#include <atomic>
#include <exception>

#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Files.h>
#include <tavrin/Parser.h>
#include <tavrin/ReuseStore.h>

namespace tavrin {

namespace {

std::atomic<std::size_t> tokenized{0};

}  // namespace

std::shared_ptr<const LexedSource> LexedSource::read(const std::filesystem::path& path, const std::string& sourceId,
                                                     std::string& failure) {
  std::string text;
  try {
    text = Internal::fileGetContents(path);
  } catch (const std::exception& e) {
    failure = e.what();
    return nullptr;
  }
  return ofText(text, sourceId);
}

std::shared_ptr<const LexedSource> LexedSource::ofText(const std::string& text, const std::string& sourceId) {
  const ReuseKey content = ReuseKey::ofBytes(text);
  // The source id is in every diagnostic and token position the parse makes.
  const ReuseKey key = ReuseKey::Builder().add("lexed source").add(sourceId).add(content).finish();
  if (auto kept = ReuseStore::find<const LexedSource>(key)) return kept;
  ErrorReporter reporter;
  auto lexed = std::make_shared<LexedSource>();
  lexed->sourceId = sourceId;
  lexed->content = content;
  lexed->tokens = Lexer::tokenize(text.data(), text.size(), sourceId, reporter);
  lexed->tokens.shrink_to_fit();
  lexed->diagnostics = reporter.getErrors();
  ++tokenized;
  if (ReuseStore::enabled()) ReuseStore::keep(key, ReuseStore::Kind::Source, lexed, lexed->bytes());
  return lexed;
}

std::shared_ptr<Document> LexedSource::parse(ErrorReporter& reporter) const {
  for (const auto& diagnostic : diagnostics) reporter.reportError(diagnostic);
  return Parser::parseDocumentFromTokens(tokens, sourceId, reporter);
}

std::size_t LexedSource::bytes() const {
  std::size_t total = sizeof(LexedSource) + sourceId.capacity() + tokens.capacity() * sizeof(Token);
  for (const auto& token : tokens)
    if (token.lexeme.capacity() > 15) total += token.lexeme.capacity() + 1;
  return total + diagnostics.size() * 256;
}

std::size_t LexedSource::tokenizations() { return tokenized; }

}  // namespace tavrin
