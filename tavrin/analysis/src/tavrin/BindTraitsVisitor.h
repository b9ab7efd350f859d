#pragma once

#include <memory>
#include <vector>

#include <tavrin/NodeVisitor.h>

namespace tavrin {

class ErrorReporter;

// BindTraitsVisitor expands every trait reference of an ordinary model: the
// trait's annotations and attribute assignments are copied into the
// reference (its methods are shared), and a trait that extends another gets
// a parent reference holding the base trait's copies, up the chain. A chain of
// trait bases that comes back on itself is reported (30004).
class BindTraitsVisitor : private NodeVisitor {
 public:
  // The traits being expanded, outermost first.
  using Expanding = std::vector<std::shared_ptr<ModelDeclaration>>;

  explicit BindTraitsVisitor(std::shared_ptr<ErrorReporter> errorReporter)
      : errorReporter(std::move(errorReporter)) {}
  ~BindTraitsVisitor() override = default;

  void bind(const std::shared_ptr<Document>& document);

  void createVirtualNodes(const std::shared_ptr<TraitImpl>& reference, Expanding& expanding);

 private:
  void visitDocument(const std::shared_ptr<Document>& document) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
  void visitTraitImpl(const std::shared_ptr<TraitImpl>& reference) override;

  void reportLoop(const std::shared_ptr<ModelDeclaration>& trait, const Expanding& expanding);

  std::shared_ptr<ErrorReporter> errorReporter;
};

}  // namespace tavrin
