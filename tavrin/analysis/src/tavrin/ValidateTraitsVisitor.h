#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
  bool hasCommonAncestor(const std::shared_ptr<TraitImpl>& first, const std::shared_ptr<TraitImpl>& second);
  // Reports 20017 on `reference` once for every other trait reference of
  // `model` and its bases that shares an ancestor with it.
  void checkCommonAncestor(const std::shared_ptr<ModelDeclaration>& model, const std::shared_ptr<TraitImpl>& reference);

 private:
  void visitDocument(const std::shared_ptr<Document>& document) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;

  // A trait's base chain, nearest base first, walked once per trait.
  struct Chain {
    std::vector<const ModelDeclaration*> inOrder;
    std::unordered_set<const ModelDeclaration*> members;
  };
  const Chain& ancestorsOf(const ModelDeclaration* trait);
  bool sharesAncestor(const ModelDeclaration* first, const ModelDeclaration* second);
  // The trait references of `model` and of its bases, kept for the model
  // being validated.
  const std::vector<std::shared_ptr<TraitImpl>>& referencesOf(const std::shared_ptr<ModelDeclaration>& model);

  std::shared_ptr<ErrorReporter> errorReporter;
  std::unordered_map<const ModelDeclaration*, Chain> ancestors;
  const ModelDeclaration* referencesModel = nullptr;
  std::vector<std::shared_ptr<TraitImpl>> references;
};

}  // namespace tavrin
