#pragma once

#include <memory>

#include <tavrin/NodeVisitor.h>

namespace tavrin {

class ErrorReporter;

// ValidateTraitsVisitor enforces the trait rules: what a model takes in with
// `with` must be a trait and a trait may only extend a trait (20015), a trait
// takes in no traits (20016), and no two traits that one model takes in,
// directly or through its bases, may share an ancestor (20017).
class ValidateTraitsVisitor : private NodeVisitor {
 public:
  explicit ValidateTraitsVisitor(std::shared_ptr<ErrorReporter> errorReporter)
      : errorReporter(std::move(errorReporter)) {}
  ~ValidateTraitsVisitor() override = default;

  void validate(const std::shared_ptr<Document>& document);

  // Whether the second reference's trait, or a model up its base chain, is an
  // ancestor of the first reference's trait.
  bool hasCommonAncestor(const std::shared_ptr<TraitImpl>& first, const std::shared_ptr<TraitImpl>& second) const;
  // Reports 20017 on `reference` once for every other trait reference of
  // `model` and its bases that shares an ancestor with it.
  void checkCommonAncestor(const std::shared_ptr<ModelDeclaration>& model, const std::shared_ptr<TraitImpl>& reference);

 private:
  void visitDocument(const std::shared_ptr<Document>& document) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;

  std::shared_ptr<ErrorReporter> errorReporter;
};

}  // namespace tavrin
