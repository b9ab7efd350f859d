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

// What a write through an inner step of a path would change, when it may
// not: an attribute that holds a reference (20019), or a const model or a
// trait an annotation step stands for (20012, 20018).
enum class Write : std::uint8_t { Allowed, ThroughReference, IntoConst, IntoTrait };

// The write a path makes through the symbol step `step`, which leads to
// `node` in the symbol tree, should the step be inside the path. An inner
// symbol node that is not an assignment's stands for an annotation.
Write writeThrough(const PathNode& step, const SymbolTreeNode* node) {
  // Only a reference can be written through: the step's type is looked at
  // for those alone. An attribute typed by a const model holds a reference
  // too when nothing gives it a value: the model's one instance (its
  // declaration tells, without working out the step's type).
  const Node* syntax = step.getNode().get();
  if (!syntax) return Write::Allowed;
  if (syntax->isVarAssignment()) {
    if (!node || !node->getValuedPath()) {
      const VarAssignment* declaring = node ? node->getDeclaringAssignment() : nullptr;
      const Type* type = declaring ? declaring->getType().get() : nullptr;
      const bool shared = isa<ModelDeclaration>(type) && static_cast<const ModelDeclaration*>(type)->isConst();
      return shared ? Write::ThroughReference : Write::Allowed;
    }
    if (!isReference(node)) return Write::Allowed;
    return isa<ModelDeclaration>(step.getType()) ? Write::ThroughReference : Write::Allowed;
  }
  const auto type = step.getType();
  if (!isa<ModelDeclaration>(type)) return Write::Allowed;
  const auto* model = static_cast<const ModelDeclaration*>(type.get());
  if (model->isConst()) return Write::IntoConst;
  if (model->isTrait()) return Write::IntoTrait;
  return Write::Allowed;
}

// Follows paths through the symbol tree one after another: where the
// symbol steps of the path last followed lead, for the write checks, the
// edges and the outer types, which would otherwise each follow every path
// from its root again. Paths come from the tree depth first (and in the
// sorted order mostly next to their siblings), so a path shares most of its
// first symbols with the one before it: each walk continues from the last
// symbol they share. The steps it holds in one list with the path before it
// are the very same steps, so the walk starts past them: along a deep model,
// where every path is as long as its depth, a path costs its own steps only.
class PathWalk {
 public:
  explicit PathWalk(const SymbolTree& tree) : tree(tree) {}

  // Follows the path; the steps stay valid until the next call.
  FollowedSteps follow(const TopologicalPath& path) {
    const auto steps = path.getPath();
    const Node* first = steps.empty() ? nullptr : steps.front().getNode().get();
    bool same = last && first == front;
    if (!same) {
      front = first;
      root = first ? tree.getRootNode(steps.front().getNode()).get() : nullptr;
    }
    // The symbols on steps shared with the path before: positions ascend.
    std::size_t k = 0;
    std::size_t from = 0;
    if (same) {
      from = TopologicalPath::sharedSteps(*last, path);
      k = static_cast<std::size_t>(
          std::lower_bound(positions.begin(), positions.end(), static_cast<std::uint32_t>(from)) - positions.begin());
    }
    last = &path;
    sharedFrom = from;
    sharedSymbols = k;
    matched = k;
    if (firstAnnotated >= k) firstAnnotated = kNone;
    while (!writes.empty() && writes.back().first >= k) writes.pop_back();
    const SymbolTreeNode* reached = k == 0 ? root : nodes[k - 1];
    path.forEachSymbolStep(from, steps.size(), [&](std::size_t i) {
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
      if (step.isAnnotation() && firstAnnotated == kNone) firstAnnotated = k;
      if (const Write write = writeThrough(step, reached); write != Write::Allowed) writes.emplace_back(k, write);
      ++k;
      return true;
    });
    annotated = firstAnnotated != kNone;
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

  // The symbol steps of the path just followed that may not be written
  // through, should they be inside it: (symbol number, write), in order.
  std::span<const std::pair<std::size_t, Write>> forbiddenWrites() const { return writes; }
  // Where the k-th symbol step of the path just followed stands on it.
  std::uint32_t positionOf(std::size_t k) const { return positions[k]; }
  // The steps the path just followed holds with the path followed before
  // it, and the symbol steps among them.
  std::size_t stepsShared() const { return sharedFrom; }
  std::size_t symbolsShared() const { return sharedSymbols; }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;

  const SymbolTree& tree;
  // The path last followed: the path itself, its first syntax node, that
  // node's root, whether one of its steps is an annotation, and per symbol
  // step its text, the node it leads to and its position on the path.
  const TopologicalPath* last = nullptr;
  const Node* front = nullptr;
  const SymbolTreeNode* root = nullptr;
  bool annotated = false;
  // The first symbol step that is an annotation, kNone for none.
  std::size_t firstAnnotated = kNone;
  // How many first symbol steps the path shares with the path before it,
  // and whether outerTypes typed that one from its nodes.
  std::size_t matched = 0;
  bool typedByNodes = false;
  std::size_t sharedFrom = 0;
  std::size_t sharedSymbols = 0;
  std::vector<const std::string*> symbols;
  std::vector<const SymbolTreeNode*> nodes;
  std::vector<std::uint32_t> positions;
  std::vector<std::pair<std::size_t, Write>> writes;
};

// 20019 for each member of a block nested below an attribute whose value is
// a reference (a const model's one instance, which the attribute is given
// when it is typed by the model): the block would change the shared
// instance, as the dotted form would, and is refused as that is.
void checkNestedWrites(const PathPtr& path, const PathNode& last, ErrorReporter& reporter) {
  const Node* syntax = last.getNode().get();
  if (!syntax || !syntax->isVarAssignment()) return;
  // Only an assignment given a value where it was written nothing holds
  // both a value and a nested block.
  const auto* assignment = static_cast<const VarAssignment*>(syntax);
  if (!assignment->hasMembers()) [[likely]]
    return;
  const auto& members = assignment->getMembers();
  const auto value = path->getValue();
  if (!value || !value->isReference()) return;
  for (const auto& member : members) {
    const auto& targets = member->getTargetSegments();
    if (!member->isValid() || targets.empty()) continue;
    const Token& at = targets.front();
    reporter.reportError(
        ReferencesAreReadOnly::create(at.line, at.column, path->toSymbolString(), last.getSourceId()));
  }
}

// 20019 for a write through an attribute that holds a reference, 20012 or
// 20018 for one into a const model or a trait: each step that forbids it and
// stands inside the path (neither first nor last) reports once, in order;
// then the block nested below the path's own attribute (checkNestedWrites).
// A write through a reference stands where the written member is named: at
// the reference in a dotted target (light.density), at the member's own
// line in a block nested below the reference. The defaults of a const
// model's own members, which its type's model step comes before, are no
// write through it.
void checkWrites(const PathPtr& path, const PathWalk& walk, ErrorReporter& reporter) {
  const auto nodes = path->getPath();
  for (const auto& [k, write] : walk.forbiddenWrites()) {
    const std::size_t i = walk.positionOf(k);
    if (i == 0) continue;
    if (i + 1 >= nodes.size()) break;
    const PathNode& inner = nodes[i];
    if (write == Write::ThroughReference) {
      const PathNode& next = nodes[i + 1];
      if (!next.isSymbol()) continue;
      auto prefix = TopologicalPath::copyUntil(*path, i + 1);
      const Token at = next.getNode() == inner.getNode() ? inner.getNameToken() : next.getNameToken();
      reporter.reportError(
          ReferencesAreReadOnly::create(at.line, at.column, prefix->toSymbolString(), nodes.back().getSourceId()));
    } else {
      reportWrite(reporter, write == Write::IntoConst ? SemanticError::ChangeInConstModel : SemanticError::ChangeInTrait,
                  nodes.back());
    }
  }
  if (!nodes.empty()) checkNestedWrites(path, nodes.back(), reporter);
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
    bool typedBefore = false;
    for (const auto& path : paths) {
      const FollowedSteps followed = walk.follow(*path);
      checkWrites(path, walk, *reporter);
      edges.findEdgesType1(path, followed);
      edges.findEdgesType2(path, followed);
      // Paths that share a step share the steps before it, and with them
      // its type: the order in which paths are typed does not matter. Only
      // a path whose types do not fit (which is logged) waits for the
      // sorted order, so that the log keeps its order.
      walk.outerTypes(path, types);
      if (types.size() == path->getSymbolCount()) {
        // The steps it holds with the path before have their types when
        // that path was typed here.
        if (typedBefore) path->setOuterTypes(types, walk.symbolsShared(), walk.stepsShared());
        else path->setOuterTypes(types);
        typedBefore = true;
      } else {
        untyped.push_back(path.get());
        typedBefore = false;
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
