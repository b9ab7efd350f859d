#include <tavrin/TopologicalSort.h>

#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tavrin/FindEdgesVisitor.h>
#include <tavrin/SymbolTree.h>
#include <tavrin/analysis/SyntaxTree.h>

namespace tavrin {

namespace {

void reportWrite(ErrorReporter& reporter, ErrorCode code, const PathNode& last) {
  const Token at = last.getNameToken();
  reporter.reportError(Error::create(code, at.line, at.column, last.getSourceId()));
}

// Whether the attribute at `node` holds a reference as its value.
bool isReference(const SymbolTreeNode* node) {
  if (!node || !node->getValuedPath()) return false;
  auto value = node->getValuedPath()->getValue();
  return value && value->isReference();
}

// 20019 for a write through an attribute that holds a reference. An inner
// symbol node that is not an assignment's stands for an annotation: 20012 or
// 20018 when its model type is const or a trait.
void checkWrites(const PathPtr& path, SymbolTree& tree, ErrorReporter& reporter) {
  const auto nodes = path->getPath();
  // Only inner steps are checked: a path of one or two steps has none.
  if (nodes.size() < 3) return;
  // The symbol-tree node of the prefix up to step i, followed one step at a
  // time along the path rather than again from the root for every prefix
  // (the tree holds its nodes throughout).
  const SymbolTreeNode::Ptr root = tree.getRootNode(nodes.front().getNode());
  const SymbolTreeNode* reached = root.get();
  auto step = [&reached](const std::string& symbol) {
    const SymbolTreeNode::Ptr* child = reached->getChildren().find(symbol);
    reached = child ? child->get() : nullptr;
  };
  if (reached && nodes.front().isSymbol()) step(nodes.front().getSymbol());
  path->forEachSymbolStep(1, nodes.size() - 1, [&](size_t i) {
    const PathNode& inner = nodes[i];
    if (reached) step(inner.getSymbol());
    const auto type = inner.getType();
    if (!isa<ModelDeclaration>(type)) return true;
    const auto* model = static_cast<const ModelDeclaration*>(type.get());
    if (inner.getNode()->isVarAssignment()) {
      if (isReference(reached)) {
        auto prefix = TopologicalPath::copyUntil(*path, i + 1);
        const Token at = inner.getNameToken();
        reporter.reportError(
            ReferencesAreReadOnly::create(at.line, at.column, prefix->toSymbolString(), nodes.back().getSourceId()));
      }
    } else if (model->isConst()) {
      reportWrite(reporter, SemanticError::ChangeInConstModel, nodes.back());
    } else if (model->isTrait()) {
      reportWrite(reporter, SemanticError::ChangeInTrait, nodes.back());
    }
    return true;
  });
}

// Kahn's algorithm with a stack: paths without dependencies leave in reverse
// path order, and a path freed by the one just taken goes next.
std::vector<PathPtr> sortPaths(const std::vector<PathPtr>& paths, const FindEdgesVisitor& edges) {
  for (const auto& path : paths) path->updateDegree(-path->getDegree());
  for (std::uint32_t p = 0; p < paths.size(); ++p) {
    for (std::uint32_t to : edges.targetsOf(p)) paths[to]->updateDegree(1);
  }
  std::vector<std::uint32_t> stack;
  for (std::uint32_t p = 0; p < paths.size(); ++p) {
    if (paths[p]->getDegree() == 0) stack.push_back(p);
  }
  std::vector<PathPtr> sorted;
  sorted.reserve(paths.size());
  while (!stack.empty()) {
    const std::uint32_t p = stack.back();
    stack.pop_back();
    for (std::uint32_t to : edges.targetsOf(p)) {
      TopologicalPath& target = *paths[to];
      if (target.getDegree() == 0) continue;
      target.updateDegree(-1);
      if (target.getDegree() == 0) stack.push_back(to);
    }
    sorted.push_back(paths[p]);
  }
  return sorted;
}

// Appends the paths that could not be ordered, invalid, and reports them.
void appendLeftovers(const std::vector<PathPtr>& paths, std::vector<PathPtr>& sorted, const ModelDeclaration& model,
                     ErrorReporter& reporter) {
  std::unordered_set<const TopologicalPath*> done;
  for (const auto& path : sorted) done.insert(path.get());
  std::string text;
  for (const auto& path : paths) {
    if (done.count(path.get())) continue;
    path->setValid(false);
    sorted.push_back(path);
    if (!text.empty()) text += ", ";
    text += path->toSymbolString();
  }
  reporter.reportError(
      CycleFoundError::create(model.getNameToken(), model.getSourceIdOrDefault(), model.getName(), text));
}

}  // namespace

void TopologicalSort::sortForModelDeclaration(const std::shared_ptr<ModelDeclaration>& model,
                                              const std::shared_ptr<SymbolTree>& symbolTree,
                                              const std::shared_ptr<ErrorReporter>& reporter) {
  if (!symbolTree) {
    model->setTopologicalSort({});
    return;
  }
  // A model has a path per attribute: the lists of all of them are moved
  // rather than copied, and each is let go once it is no longer needed.
  std::vector<PathPtr> paths = symbolTree->lookupMaximalValuedPaths();
  for (const auto& path : paths) checkWrites(path, *symbolTree, *reporter);

  // The paths of empty types come typed.
  std::vector<PathPtr> stored = symbolTree->lookupEmptyTypes();
  const size_t typed = stored.size();
  {
    FindEdgesVisitor edges(symbolTree, paths);
    for (const auto& path : paths) {
      edges.findEdgesType1(path);
      edges.findEdgesType2(path);
    }
    edges.groupBySource();
    std::vector<PathPtr> sorted = sortPaths(paths, edges);
    if (sorted.size() < paths.size()) appendLeftovers(paths, sorted, *model, *reporter);
    std::vector<PathPtr>().swap(paths);
    if (stored.empty()) {
      stored = std::move(sorted);
    } else {
      stored.insert(stored.end(), std::make_move_iterator(sorted.begin()), std::make_move_iterator(sorted.end()));
    }
  }
  auto annotations = symbolTree->lookupAnnotations();
  stored.insert(stored.end(), annotations.begin(), annotations.end());

  std::vector<std::shared_ptr<Type>> types;
  for (size_t i = typed; i < stored.size(); ++i) {
    symbolTree->lookupTypesFromPath(stored[i], types);
    stored[i]->setOuterTypes(types);
  }
  model->setTopologicalSort(std::move(stored));
}

}  // namespace tavrin
