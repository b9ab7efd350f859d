#include <tavrin/Import.h>

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/NodeVisitor.h>

namespace tavrin {

TAVRIN_DEFINE_ACCEPT(Import)

std::shared_ptr<Import> Import::create(Token path, TokenRun typeSegments,
                                       std::vector<std::shared_ptr<Annotation>> annotations) {
  auto node = makeNode<Import>();
  node->path_ = std::move(path);
  node->typeSegments_ = std::move(typeSegments);
  node->annotations_ = std::move(annotations);
  return node;
}

std::string Import::getPath() const {
  const std::string& lexeme = path_.lexeme;
  if (path_.isNot(TokenType::String)) return lexeme;
  // A string token always carries both quotes; a shorter hand-made one has no path.
  return lexeme.size() >= 2 ? lexeme.substr(1, lexeme.size() - 2) : std::string();
}

std::string Import::getSourceIdOrDefault() const {
  return owningDocument_ ? owningDocument_->getSourceId() : std::string();
}

void Import::unbind() {
  owningDocument_.reset();
  // Annotations get no owners from the context, but a builder may set them.
  for (auto& a : annotations_) a->unbind();
}

}  // namespace tavrin
