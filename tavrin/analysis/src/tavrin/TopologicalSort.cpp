#include <tavrin/TopologicalSort.h>

#include <algorithm>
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

// Follows paths through the symbol tree one after another: where the
// symbol steps of the path last followed lead, for the write checks, the
// edges and the outer types, which would otherwise each follow every path
// from its root again. Paths come from the tree depth first (and in the
// sorted order mostly next to their siblings), so a path shares most of its
// first symbols with the one before it: each walk continues from the last
// symbol they share.
class PathWalk {
 public:
  explicit PathWalk(const SymbolTree& tree) : tree(tree) {}

  // Follows the path; the steps stay valid until the next call.
  FollowedSteps follow(const TopologicalPath& path) {
    const auto steps = path.getPath();
    const Node* first = steps.empty() ? nullptr : steps.front().getNode().get();
    bool same = walked && first == front;
    matched = 0;
    if (!same) {
      front = first;
      root = first ? tree.getRootNode(steps.front().getNode()).get() : nullptr;
    }
    walked = true;
    annotated = false;
    const SymbolTreeNode* reached = root;
    std::size_t k = 0;
    path.forEachSymbolStep(0, steps.size(), [&](std::size_t i) {
      const PathNode& step = steps[i];
      const std::string& symbol = step.getSymbol();
      if (same && k < symbols.size() && (symbols[k] == &symbol || *symbols[k] == symbol)) {
        reached = nodes[k];
        positions[k] = static_cast<std::uint32_t>(i);
        ++matched;
      } else {
        same = false;
        if (reached) {
          const SymbolTreeNode::Ptr* child = reached->getChildren().find(symbol);
          reached = child ? child->get() : nullptr;
        }
        if (k < symbols.size()) {
          symbols[k] = &symbol;
          nodes[k] = reached;
          positions[k] = static_cast<std::uint32_t>(i);
        } else {
          symbols.push_back(&symbol);
          nodes.push_back(reached);
          positions.push_back(static_cast<std::uint32_t>(i));
        }
      }
      annotated = annotated || step.isAnnotation();
      ++k;
      return true;
    });
    symbols.resize(k);
    nodes.resize(k);
    positions.resize(k);
    return {root, nodes, positions};
  }

  // The outer types of the path just followed into `types`, from the nodes
  // it was followed to; `types` holds those of the path typed before, whose
  // types for the first nodes the two share are kept. (An annotation step
  // takes its own type and does not move on: such a path is followed again
  // by the lookup.)
  void outerTypes(const PathPtr& path, std::vector<std::shared_ptr<Type>>& types) {
    const std::size_t kept = typedByNodes ? matched : 0;
    typedByNodes = root && !annotated && path->getPath().size() > 1;
    tree.lookupTypesFromPath(path, root, annotated ? std::span<const SymbolTreeNode* const>() : nodes, types, kept);
  }

 private:
  const SymbolTree& tree;
  bool walked = false;
  // The path last followed: its first syntax node, that node's root, whether
  // one of its steps is an annotation, and per symbol step its text, the
  // node it leads to and its position on the path.
  const Node* front = nullptr;
  const SymbolTreeNode* root = nullptr;
  bool annotated = false;
  // How many first symbol steps the path shares with the path before it,
  // and whether outerTypes typed that one from its nodes.
  std::size_t matched = 0;
  bool typedByNodes = false;
  std::vector<const std::string*> symbols;
  std::vector<const SymbolTreeNode*> nodes;
  std::vector<std::uint32_t> positions;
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
  PathWalk walk(*symbolTree);
  std::vector<PathPtr> stored;
  size_t typed = 0;
  std::vector<std::shared_ptr<Type>> types;
  std::vector<const TopologicalPath*> untyped;
  {
    // The checks report in path order; the edges report nothing and read
    // nothing the checks or the empty types change.
    FindEdgesVisitor edges(symbolTree, paths);
    for (const auto& path : paths) {
      const FollowedSteps followed = walk.follow(*path);
      checkWrites(path, followed, *reporter);
      edges.findEdgesType1(path, followed);
      edges.findEdgesType2(path, followed);
      // Paths that share a step share the steps before it, and with them
      // its type: the order in which paths are typed does not matter. Only
      // a path whose types do not fit (which is logged) waits for the
      // sorted order, so that the log keeps its order.
      walk.outerTypes(path, types);
      if (types.size() == path->getSymbolCount()) {
        path->setOuterTypes(types);
      } else {
        untyped.push_back(path.get());
      }
    }
    // The edges in their compact form before the paths of empty types,
    // which come typed, are collected beside them.
    edges.groupBySource();
    stored = symbolTree->lookupEmptyTypes();
    typed = stored.size();
    std::vector<PathPtr> sorted = sortPaths(paths, edges);
    if (sorted.size() < paths.size()) appendLeftovers(paths, sorted, *model, *reporter);
    std::vector<PathPtr>().swap(paths);
    if (stored.empty()) {
      stored = std::move(sorted);
    } else {
      stored.insert(stored.end(), std::make_move_iterator(sorted.begin()), std::make_move_iterator(sorted.end()));
    }
  }
  const size_t sortedEnd = stored.size();
  auto annotations = symbolTree->lookupAnnotations();
  stored.insert(stored.end(), annotations.begin(), annotations.end());

  std::sort(untyped.begin(), untyped.end());
  for (size_t i = typed; i < stored.size(); ++i) {
    if (i < sortedEnd && !std::binary_search(untyped.begin(), untyped.end(), stored[i].get())) continue;
    symbolTree->lookupTypesFromPath(stored[i], types);
    stored[i]->setOuterTypes(types);
  }
  model->setTopologicalSort(std::move(stored));
}

}  // namespace tavrin
