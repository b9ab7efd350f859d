#include <tavrin/TopologicalSort.h>

#include <cstdint>
#include <iterator>
#include <span>
#include <string>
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

// Where the symbol steps of every valued path lead in the symbol tree, kept
// for the write checks, the edges and the outer types, which would otherwise
// each follow every path from its root again. The paths come from the tree
// depth first, so a path shares most of its first steps with the one before
// it: each walk continues from the last symbol they share.
class FollowedPaths {
 public:
  FollowedPaths(const SymbolTree& tree, std::size_t count) : tree(tree) {
    roots.reserve(count);
    starts.reserve(count + 1);
    starts.push_back(0);
    plain.reserve(count);
  }

  // Follows the next path: the one at the next position.
  void follow(const TopologicalPath& path) {
    const auto steps = path.getPath();
    const Node* first = steps.empty() ? nullptr : steps.front().getNode().get();
    bool same = !roots.empty() && first == front;
    if (!same) {
      front = first;
      root = first ? tree.getRootNode(steps.front().getNode()).get() : nullptr;
    }
    // The previous path's nodes, which the shared symbols take over.
    const std::size_t previous = roots.empty() ? 0 : starts[starts.size() - 2];
    const SymbolTreeNode* reached = root;
    bool annotated = false;
    std::size_t k = 0;
    path.forEachSymbolStep(0, steps.size(), [&](std::size_t i) {
      const PathNode& step = steps[i];
      const std::string& symbol = step.getSymbol();
      if (same && k < symbols.size() && (symbols[k] == &symbol || *symbols[k] == symbol)) {
        reached = nodes[previous + k];
      } else {
        same = false;
        if (reached) {
          const SymbolTreeNode::Ptr* child = reached->getChildren().find(symbol);
          reached = child ? child->get() : nullptr;
        }
        if (k < symbols.size()) {
          symbols[k] = &symbol;
        } else {
          symbols.push_back(&symbol);
        }
      }
      const auto& node = step.getNode();
      annotated = annotated || (node && node->isAnnotation());
      nodes.push_back(reached);
      positions.push_back(static_cast<std::uint32_t>(i));
      ++k;
      return true;
    });
    symbols.resize(k);
    roots.push_back(root);
    starts.push_back(static_cast<std::uint32_t>(nodes.size()));
    plain.push_back(!annotated);
  }

  // Where the steps of the path at `position` lead.
  FollowedSteps at(std::uint32_t position) const {
    const std::size_t from = starts[position];
    const std::size_t count = starts[position + 1] - from;
    return {roots[position], std::span(nodes).subspan(from, count), std::span(positions).subspan(from, count)};
  }

  // The outer types of the path at `position` into `types`, as
  // SymbolTree::lookupTypesFromPath gives them: the declared type of each
  // node followed, up to the first missing one. (An annotation step takes
  // its own type and does not move on; such paths are looked up as before.)
  void outerTypes(const PathPtr& path, std::uint32_t position, std::vector<std::shared_ptr<Type>>& types) const {
    if (!plain[position]) {
      tree.lookupTypesFromPath(path, types);
      return;
    }
    types.clear();
    if (!roots[position]) return;
    if (path->getPath().size() == 1) {
      types.push_back(path->getType());
      return;
    }
    for (std::size_t k = starts[position]; k < starts[position + 1] && nodes[k]; ++k) {
      const auto& declaring = nodes[k]->getDeclaringAssignment();
      types.push_back(declaring ? declaring->getResolvedType() : nullptr);
    }
  }

 private:
  const SymbolTree& tree;
  // The last walk: its first syntax node, that node's root and its symbols.
  const Node* front = nullptr;
  const SymbolTreeNode* root = nullptr;
  std::vector<const std::string*> symbols;
  // Per path, by position: its root, where its steps begin in `nodes` and
  // `positions`, and whether none of its steps is an annotation.
  std::vector<const SymbolTreeNode*> roots;
  std::vector<std::uint32_t> starts;
  std::vector<const SymbolTreeNode*> nodes;
  std::vector<std::uint32_t> positions;
  std::vector<bool> plain;
};

// 20019 for a write through an attribute that holds a reference. An inner
// symbol node that is not an assignment's stands for an annotation: 20012 or
// 20018 when its model type is const or a trait.
void checkWrites(const PathPtr& path, const FollowedSteps& followed, ErrorReporter& reporter) {
  const auto nodes = path->getPath();
  // Only inner steps are checked: a path of one or two steps has none.
  if (nodes.size() < 3) return;
  for (std::size_t k = 0; k < followed.positions.size(); ++k) {
    const std::size_t i = followed.positions[k];
    if (i == 0) continue;
    if (i + 1 >= nodes.size()) break;
    const PathNode& inner = nodes[i];
    // Only a reference can be written through: the step's type is looked at
    // for those alone.
    const bool assigned = inner.getNode()->isVarAssignment();
    if (assigned && !isReference(followed.nodes[k])) continue;
    const auto type = inner.getType();
    if (!isa<ModelDeclaration>(type)) continue;
    const auto* model = static_cast<const ModelDeclaration*>(type.get());
    if (assigned) {
      auto prefix = TopologicalPath::copyUntil(*path, i + 1);
      const Token at = inner.getNameToken();
      reporter.reportError(
          ReferencesAreReadOnly::create(at.line, at.column, prefix->toSymbolString(), nodes.back().getSourceId()));
    } else if (model->isConst()) {
      reportWrite(reporter, SemanticError::ChangeInConstModel, nodes.back());
    } else if (model->isTrait()) {
      reportWrite(reporter, SemanticError::ChangeInTrait, nodes.back());
    }
  }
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
  FollowedPaths followed(*symbolTree, paths.size());
  for (std::uint32_t p = 0; p < paths.size(); ++p) {
    followed.follow(*paths[p]);
    checkWrites(paths[p], followed.at(p), *reporter);
  }

  // The paths of empty types come typed.
  std::vector<PathPtr> stored = symbolTree->lookupEmptyTypes();
  const size_t typed = stored.size();
  size_t sortedEnd = typed;
  {
    FindEdgesVisitor edges(symbolTree, paths);
    for (std::uint32_t p = 0; p < paths.size(); ++p) {
      const FollowedSteps steps = followed.at(p);
      edges.findEdgesType1(paths[p], steps);
      edges.findEdgesType2(paths[p], steps);
    }
    edges.groupBySource();
    std::vector<PathPtr> sorted = sortPaths(paths, edges);
    if (sorted.size() < paths.size()) appendLeftovers(paths, sorted, *model, *reporter);
    std::vector<PathPtr>().swap(paths);
    sortedEnd += sorted.size();
    if (stored.empty()) {
      stored = std::move(sorted);
    } else {
      stored.insert(stored.end(), std::make_move_iterator(sorted.begin()), std::make_move_iterator(sorted.end()));
    }
  }
  auto annotations = symbolTree->lookupAnnotations();
  stored.insert(stored.end(), annotations.begin(), annotations.end());

  // The valued paths keep their positions among the paths followed.
  std::vector<std::shared_ptr<Type>> types;
  for (size_t i = typed; i < stored.size(); ++i) {
    if (i < sortedEnd) {
      followed.outerTypes(stored[i], stored[i]->getPosition(), types);
    } else {
      symbolTree->lookupTypesFromPath(stored[i], types);
    }
    stored[i]->setOuterTypes(types);
  }
  model->setTopologicalSort(std::move(stored));
}

}  // namespace tavrin
