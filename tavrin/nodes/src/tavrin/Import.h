/*
 * Represents an import statement as a syntax node: its tokens and annotations are filled in by
 * create, while the link to the document is set separately and can be dropped again by unbind. The
 * source id is read through that link and is empty without it.
 */
#pragma once

#include <tavrin/detail/PushMacros.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tavrin/Node.h>
#include <tavrin/TokenRun.h>

namespace tavrin {

// import "path" [as A.B] with an optional block of annotations.
class Import : public Node, public std::enable_shared_from_this<Import> {
 public:
  Import() : Node(NodeType::Import) {}
  static std::shared_ptr<Import> create(Token path, TokenRun typeSegments,
                                        std::vector<std::shared_ptr<Annotation>> annotations);
  TAVRIN_NODE_CLASS(Import);

  Token getPathToken() const { return path_; }
  // The path without its quotes for a string token, the lexeme otherwise.
  std::string getPath() const;
  std::span<const Token> getTypeSegments() const { return typeSegments_; }
  std::string typeSegmentsAsString() const { return segmentsAsString(typeSegments_); }
  const std::vector<std::shared_ptr<Annotation>>& getAnnotations() const { return annotations_; }
  std::shared_ptr<Document> getOwningDocument() const { return owningDocument_; }
  void setOwningDocument(std::shared_ptr<Document> document) { owningDocument_ = std::move(document); }
  std::string getSourceIdOrDefault() const;

  void unbind() override;

 private:
  Token path_;
  TokenRun typeSegments_;
  std::vector<std::shared_ptr<Annotation>> annotations_;
  // A strong reference: while set, the import keeps its document alive, so a document that also
  // owns the import is freed only after unbind breaks the cycle.
  std::shared_ptr<Document> owningDocument_;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
