#pragma once

#include <memory>

namespace tavrin {

class ErrorReporter;
class ModelDeclaration;
class SymbolTree;

// TopologicalSort fixes the evaluation order of a model's attributes: it
// reports writes through referenced attributes (20019) and into const models
// or traits (20012, 20018), finds the dependency edges between the valued
// paths, orders them so every path follows what its value reads and the
// paths that enclose it, reports what cannot be ordered (20008) and stores
// the order on the model: empty-type paths, valued paths in dependency
// order, invalid leftovers of cycles, annotation paths.
//
// The order depends only on the input: paths come from the symbol tree in
// insertion order and edges are walked in the order they were found.
class TopologicalSort {
 public:
  static void sortForModelDeclaration(const std::shared_ptr<ModelDeclaration>& model,
                                      const std::shared_ptr<SymbolTree>& symbolTree,
                                      const std::shared_ptr<ErrorReporter>& reporter);
};

}  // namespace tavrin
