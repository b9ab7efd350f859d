#include <tavrin/SymbolTree.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>

#include <tavrin/analysis/SyntaxTree.h>

namespace tavrin {

namespace {

// The number of path nodes a walk covers: the whole path for until 0 or an
// until at or beyond its end, else nodes 0 to until.
size_t walkLimit(const TopologicalPath& path, unsigned long until) {
  const size_t n = path.getPath().size();
  return until != 0 && until < n ? until + 1 : n;
}

// The node the symbol steps of `path` (as many as walkLimit covers) lead to
// from `start`, as the pointer that holds it; null when one is missing.
const SymbolTreeNode::Ptr* follow(const SymbolTreeNode::Ptr& start, const TopologicalPath& path,
                                  unsigned long until) {
  const SymbolTreeNode::Ptr* current = &start;
  const auto nodes = path.getPath();
  const bool found = path.forEachSymbolStep(0, walkLimit(path, until), [&](size_t i) {
    current = (*current)->getChildren().find(nodes[i].getSymbol());
    return current && *current;
  });
  return found ? current : nullptr;
}

// The outer type a symbol step takes from the node it leads to: the type
// its declaring assignment gives. A step that leads nowhere ends the types:
// the steps after it take none either.
inline std::shared_ptr<Type> declaredType(const SymbolTreeNode& node) {
  const auto& declaring = node.getDeclaringAssignment();
  return declaring ? declaring->getResolvedType() : nullptr;
}

bool isEmptyModelType(const std::shared_ptr<Type>& type, SymbolTreeNode::EmptinessMemo& memo) {
  auto model = type ? type->asModelDeclaration() : nullptr;
  return model && model->isEmpty(memo);
}

// Walks the subtree from `start` depth first, children in insertion order,
// with a stack of its own rather than the native one (containment has no
// depth limit): `enter` comes before a node's children and answers whether
// to go into them, `leave` after them (only for nodes entered into).
template <typename Enter, typename Leave>
void walkDepthFirst(const SymbolTreeNode& start, Enter enter, Leave leave) {
  using Child = SymbolTreeNode::Children::iterator;
  struct Frame {
    const SymbolTreeNode* node;
    Child next;
  };
  if (!enter(start)) return;
  std::vector<Frame> stack{{&start, start.getChildren().begin()}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == Child()) {
      const SymbolTreeNode* done = top.node;
      stack.pop_back();
      leave(*done);
      continue;
    }
    const SymbolTreeNode* child = top.next.node();
    ++top.next;
    if (enter(*child)) stack.push_back({child, child->getChildren().begin()});
  }
}

template <typename Enter>
void walkDepthFirst(const SymbolTreeNode& start, Enter enter) {
  walkDepthFirst(start, enter, [](const SymbolTreeNode&) {});
}

// Appends a node's declaring assignment to a working path that holds the
// declaring assignments of the node's ancestors. A dotted target restates
// the ancestors its first segments name: when the `run` ancestors right
// above the node all put their steps on the path, only its last segment
// goes on, as the nested form would put it. Answers the first segment put on.
std::size_t appendDeclaring(TopologicalPath& path, VarAssignment& declaring, std::size_t run) {
  const std::size_t segments = declaring.getTargetSegments().size();
  const std::size_t from = segments > 1 && run >= segments - 1 ? segments - 1 : 0;
  path.appendNode(declaring.shared_from_this(), from);
  return from;
}

}  // namespace

// Nodes with more children than LinearLimit find them through a table of
// the children (open addressing, kept at most half full).
struct SymbolTreeNode::ChildIndex {
  std::vector<Ptr> slots;

  static std::size_t hash(std::string_view symbol) { return std::hash<std::string_view>{}(symbol); }
  std::size_t mask() const { return slots.size() - 1; }
  const Ptr* find(std::string_view symbol) const {
    for (std::size_t i = hash(symbol) & mask();; i = (i + 1) & mask()) {
      if (!slots[i]) return nullptr;
      if (slots[i]->name_ == symbol) return &slots[i];
    }
  }
  void place(SymbolTreeNode* child) {
    std::size_t i = hash(child->name_) & mask();
    while (slots[i]) i = (i + 1) & mask();
    slots[i] = child;
  }
  // All the children of `owner` again, in a table for at least `count`.
  void rebuild(const SymbolTreeNode& owner, std::size_t count) {
    std::size_t capacity = 32;
    while (capacity < 4 * count) capacity *= 2;
    slots.assign(capacity, nullptr);
    for (SymbolTreeNode* child = owner.firstChild_.get(); child; child = child->nextSibling_.get()) place(child);
  }
};

SymbolTreeNode::~SymbolTreeNode() = default;

const SymbolTreeNode::Ptr* SymbolTreeNode::Children::find(std::string_view symbol) const {
  if (owner_.childIndex_) return owner_.childIndex_->find(symbol);
  for (const Ptr* child = &owner_.firstChild_; *child; child = &(*child)->nextSibling_) {
    if ((*child)->name_ == symbol) return child;
  }
  return nullptr;
}

SymbolTreeNode* SymbolTreeNode::childOrCreate(std::string_view symbol) {
  if (const Ptr* child = getChildren().find(symbol)) return child->get();
  SymbolTreeNode* child = tree_->makeNode(symbol);
  if (lastChild_) {
    lastChild_->nextSibling_ = child;
  } else {
    firstChild_ = child;
  }
  lastChild_ = child;
  ++childCount_;
  if (childIndex_) {
    if (childIndex_->slots.size() < 2 * childCount_) {
      childIndex_->rebuild(*this, childCount_);
    } else {
      childIndex_->place(child);
    }
  } else if (childCount_ > LinearLimit) {
    childIndex_ = std::make_unique<ChildIndex>();
    childIndex_->rebuild(*this, childCount_);
  }
  return child;
}

const SymbolTreeNode::AnnotationPaths& SymbolTreeNode::getAnnotationPaths() const {
  static const AnnotationPaths none;
  return annotationPaths ? *annotationPaths : none;
}

SymbolTreeNode::Ptr SymbolTreeNode::getChild(std::string_view symbol) const {
  const Ptr* child = getChildren().find(symbol);
  return child ? *child : nullptr;
}

std::vector<std::shared_ptr<Type>> SymbolTreeNode::followOuterTypes(const PathPtr& path, unsigned long until) const {
  std::vector<std::shared_ptr<Type>> types;
  types.reserve(path->getSymbolCount());
  followOuterTypes(path, until, types);
  return types;
}

void SymbolTreeNode::followOuterTypes(const PathPtr& path, unsigned long until,
                                      std::vector<std::shared_ptr<Type>>& types) const {
  const SymbolTreeNode* current = this;
  const auto nodes = path->getPath();
  path->forEachSymbolStep(0, walkLimit(*path, until), [&](size_t i) {
    if (nodes[i].getNode()->isAnnotation()) {
      types.push_back(nodes[i].getType());
      return true;
    }
    const Ptr* child = current->getChildren().find(nodes[i].getSymbol());
    current = child ? child->get() : nullptr;
    if (!current) return false;
    types.push_back(declaredType(*current));
    return true;
  });
}

const SymbolTreeNode* SymbolTreeNode::followMemberAccess(const std::shared_ptr<MemberAccess>& access,
                                                        unsigned long start) const {
  if (!access->isFlat()) return nullptr;
  std::vector<std::string> names;
  access->flattenInto(names);
  const SymbolTreeNode* current = this;
  for (size_t i = start; i < names.size() && current; ++i) {
    const Ptr* child = current->getChildren().find(names[i]);
    current = child ? child->get() : nullptr;
  }
  return current;
}

void SymbolTreeNode::collectMaximalValuedPaths(std::vector<PathPtr>& out) const {
  // Most attributes have nothing below them: no walk for those.
  if (getChildren().empty()) {
    if (valuedPath) out.push_back(valuedPath);
    return;
  }
  walkDepthFirst(*this, [&](const SymbolTreeNode& node) {
    if (node.valuedPath) out.push_back(node.valuedPath);
    return true;
  });
}

void SymbolTreeNode::collectMaximalValuedPathsForMemberAccess(const std::shared_ptr<MemberAccess>& access,
                                                              std::vector<PathPtr>& out, unsigned long start) {
  if (!access->isFlat()) return;
  std::vector<std::string> names;
  access->flattenInto(names);
  const SymbolTreeNode* current = this;
  for (size_t i = start; i < names.size(); ++i) {
    if (names[i] == "this") continue;
    const Ptr* child = current->getChildren().find(names[i]);
    if (!child) return;
    current = child->get();
  }
  current->collectMaximalValuedPaths(out);
}

void SymbolTreeNode::collectAnnotations(std::vector<PathPtr>& out) const {
  walkDepthFirst(*this, [&](const SymbolTreeNode& node) {
    for (const auto& [identifier, paths] : node.getAnnotationPaths()) out.insert(out.end(), paths.begin(), paths.end());
    return true;
  });
}

void SymbolTreeNode::collectEmptyPaths(std::vector<PathPtr>& out, const PathPtr& path, EmptinessMemo& memo) const {
  // The symbol-tree node each prefix of the working path leads to, as the
  // outer types follow it, so every kept path is typed as it is made rather
  // than by a walk from the root for each: null once the path leaves the
  // tree, whose paths are typed as before (the walk logs their mismatch).
  const SymbolTree* tree = tree_;
  std::vector<const SymbolTreeNode*> followed;
  std::vector<std::shared_ptr<Type>> types;
  const SymbolTreeNode* start = tree ? tree->rootOf(path).get() : nullptr;
  for (const auto& step : path->getPath()) {
    if (start && step.isSymbol()) start = start->getChild(step.getSymbol()).get();
  }
  followed.push_back(start);
  // First, for each node in the order of the walk, the size of its subtree
  // and whether a node of an empty type lies in it: a subtree without one
  // keeps nothing, so the walk below passes it by without putting its steps
  // on the working path and taking them back.
  struct Below {
    std::uint32_t size;
    // The node itself, and the node or any below it.
    bool empty;
    bool holdsEmpty;
  };
  std::vector<Below> below;
  std::vector<std::size_t> open;
  walkDepthFirst(
      *this,
      [&](const SymbolTreeNode& node) {
        open.push_back(below.size());
        const bool empty =
            node.declaringAssignment && isEmptyModelType(node.declaringAssignment->getResolvedType(), memo);
        below.push_back({1, empty, empty});
        return true;
      },
      [&](const SymbolTreeNode&) {
        const std::size_t at = open.back();
        open.pop_back();
        below[at].size = static_cast<std::uint32_t>(below.size() - at);
        if (below[at].holdsEmpty && !open.empty()) below[open.back()].holdsEmpty = true;
      });
  if (!below.front().holdsEmpty) return;
  std::size_t next = 0;
  // For every node entered, how many ancestors right above it and itself
  // put steps on the path.
  std::vector<std::size_t> runs;
  auto runAbove = [&] { return runs.empty() ? std::size_t{0} : runs.back(); };
  walkDepthFirst(
      *this,
      [&](const SymbolTreeNode& node) {
        const Below& here = below[next];
        if (!here.holdsEmpty) {
          next += here.size;
          return false;
        }
        ++next;
        if (!node.declaringAssignment) {
          runs.push_back(0);
          return true;
        }
        const bool empty = here.empty;
        const std::size_t from = appendDeclaring(*path, *node.declaringAssignment, runAbove());
        runs.push_back(runAbove() + 1);
        const SymbolTreeNode* reached = followed.back();
        types.clear();
        const auto& segments = node.declaringAssignment->getTargetSegments();
        for (auto segment = segments.begin() + static_cast<std::ptrdiff_t>(from); segment != segments.end(); ++segment) {
          if (reached) reached = reached->getChild(segment->lexeme).get();
          if (!reached) break;
          types.push_back(declaredType(*reached));
        }
        followed.push_back(reached);
        if (reached) path->setLastOuterTypes(types);
        if (empty) {
          out.push_back(TopologicalPath::copy(*path, 0));
          if (!reached && tree) out.back()->setOuterTypes(tree->lookupTypesFromPath(out.back()));
        }
        return true;
      },
      [&](const SymbolTreeNode& node) {
        runs.pop_back();
        if (!node.declaringAssignment) return;
        followed.pop_back();
        path->pop();
      });
}

void SymbolTreeNode::invalidatePathsAndReportErrors(const PathPtr& path, EmptinessMemo& memo) const {
  std::vector<std::size_t> runs;
  auto runAbove = [&] { return runs.empty() ? std::size_t{0} : runs.back(); };
  walkDepthFirst(
      *this,
      [&](const SymbolTreeNode& node) {
        if (!node.declaringAssignment) {
          runs.push_back(0);
          return true;
        }
        if (node.valuedPath || isEmptyModelType(node.declaringAssignment->getResolvedType(), memo)) return false;
        appendDeclaring(*path, *node.declaringAssignment, runAbove());
        runs.push_back(runAbove() + 1);
        if (node.getChildren().empty()) node.reportMissingValue(*path);
        return true;
      },
      [&](const SymbolTreeNode& node) {
        runs.pop_back();
        if (node.declaringAssignment) path->pop();
      });
}

void SymbolTreeNode::reportMissingValue(TopologicalPath& path) const {
  // Placed at the first attribute under the root: the working path holds
  // the root and the declaring assignments, not the model types between.
  Token at = Token::None();
  if (path.getPath().size() >= 2) {
    at = path.getPath()[1].getNameToken();
  } else if (auto thisPath = path.calculateThisPath(); !thisPath->getPath().empty()) {
    at = thisPath->getPath().back().getNameToken();
  }
  auto owner = declaringAssignment->getOwningModel();
  tree_->errorReporter->reportError(MissingAssignmentError::create(
      at.line, at.column, owner ? owner->getSourceIdOrDefault() : std::string(), path.toSymbolString()));
}

SymbolTree::SymbolTree(std::shared_ptr<ErrorReporter> errorReporter) : errorReporter(std::move(errorReporter)) {}

SymbolTree::~SymbolTree() = default;

SymbolTreeNode* SymbolTree::makeNode(std::string_view name) {
  if (blockUsed_ == blockSize_) {
    // Blocks double from a size that suits a small model, up to one that a
    // large model fills many times over.
    blockSize_ = blockSize_ == 0 ? 64 : std::min<std::size_t>(2 * blockSize_, 4096);
    blocks_.push_back(std::unique_ptr<SymbolTreeNode[]>(new SymbolTreeNode[blockSize_]));
    blockUsed_ = 0;
  }
  SymbolTreeNode* node = &blocks_.back()[blockUsed_++];
  node->tree_ = this;
  node->name_ = name;
  return node;
}

SymbolTreeNode::Ptr SymbolTree::getRootNode(const std::shared_ptr<Node>& root) const {
  const SymbolTreeNode::Ptr* node = rootNodes.find(root);
  return node ? *node : nullptr;
}

SymbolTreeNode::Ptr SymbolTree::rootOf(const PathPtr& path) const {
  if (!path || path->getPath().empty()) return nullptr;
  return getRootNode(path->getPath().front().getNode());
}

SymbolTreeNode::Ptr SymbolTree::followPath(const PathPtr& path) const {
  auto root = rootOf(path);
  const SymbolTreeNode::Ptr* node = root ? follow(root, *path, 0) : nullptr;
  return node ? *node : nullptr;
}

std::vector<PathPtr> SymbolTree::lookupMaximalValuedPaths() const {
  std::vector<PathPtr> out;
  for (const auto& [root, node] : rootNodes) node->collectMaximalValuedPaths(out);
  return out;
}

std::vector<PathPtr> SymbolTree::lookupAnnotations() const {
  std::vector<PathPtr> out;
  for (const auto& [root, node] : rootNodes) node->collectAnnotations(out);
  return out;
}

std::vector<PathPtr> SymbolTree::lookupEmptyTypes() const {
  std::vector<PathPtr> out;
  SymbolTreeNode::EmptinessMemo memo;
  for (const auto& [root, node] : rootNodes) node->collectEmptyPaths(out, TopologicalPath::fromNode(root), memo);
  return out;
}

void SymbolTree::invalidatePathsAndReportErrors() const {
  SymbolTreeNode::EmptinessMemo memo;
  for (const auto& [root, node] : rootNodes) node->invalidatePathsAndReportErrors(TopologicalPath::fromNode(root), memo);
}

std::shared_ptr<Type> SymbolTree::lookupTypeFromPathUntil(const PathPtr& path, unsigned long until) const {
  auto root = rootOf(path);
  if (!root) return nullptr;
  if (path->getPath().size() == 1) return path->getType();
  const SymbolTreeNode::Ptr* node = follow(root, *path, until);
  if (!node || !(*node)->getDeclaringAssignment()) return nullptr;
  return (*node)->getDeclaringAssignment()->getType();
}

std::shared_ptr<Type> SymbolTree::lookupTypeFromPath(const PathPtr& path) const {
  return lookupTypeFromPathUntil(path, 0);
}

std::vector<std::shared_ptr<Type>> SymbolTree::lookupTypesFromPath(const PathPtr& path) const {
  std::vector<std::shared_ptr<Type>> types;
  lookupTypesFromPath(path, types);
  return types;
}

void SymbolTree::lookupTypesFromPath(const PathPtr& path, std::vector<std::shared_ptr<Type>>& out) const {
  lookupTypesFromPath(path, rootOf(path).get(), {}, out);
}

void SymbolTree::lookupTypesFromPath(const PathPtr& path, const SymbolTreeNode* root,
                                     std::span<const SymbolTreeNode* const> followed,
                                     std::vector<std::shared_ptr<Type>>& out, std::size_t kept) const {
  if (!root || path->getPath().size() == 1 || followed.empty()) {
    out.clear();
    if (!root) return;
    if (path->getPath().size() == 1) {
      out.push_back(path->getType());
      return;
    }
    root->followOuterTypes(path, 0, out);
    return;
  }
  // Fewer types than kept: the earlier path met a missing node among the
  // same first nodes, which ends these types there too.
  if (out.size() > kept) out.resize(kept);
  for (std::size_t k = out.size(); k < followed.size(); ++k) {
    if (!followed[k]) break;
    out.push_back(declaredType(*followed[k]));
  }
}

std::shared_ptr<Type> SymbolTree::lookupTypeFromMemberAccess(const PathPtr& path,
                                                             const std::shared_ptr<MemberAccess>& access,
                                                             unsigned long start) const {
  auto from = followPath(path);
  const SymbolTreeNode* node = from ? from->followMemberAccess(access, start) : nullptr;
  if (!node || !node->getDeclaringAssignment()) return nullptr;
  return node->getDeclaringAssignment()->getType();
}

std::shared_ptr<Type> SymbolTree::lookupTypeFromIdentifier(const PathPtr& path, Token identifier) const {
  auto node = followPath(path);
  auto child = node ? node->getChild(identifier.lexeme) : nullptr;
  if (!child || !child->getDeclaringAssignment()) return nullptr;
  return child->getDeclaringAssignment()->getType();
}

std::vector<PathPtr> SymbolTree::lookupMaximalValuedPathsFromPath(const PathPtr& path) const {
  std::vector<PathPtr> out;
  if (auto node = followPath(path)) node->collectMaximalValuedPaths(out);
  return out;
}

std::vector<PathPtr> SymbolTree::lookupMaximalValuedPathsFromMemberAccess(const PathPtr& path,
                                                                          const std::shared_ptr<MemberAccess>& access,
                                                                          unsigned long start) const {
  std::vector<PathPtr> out;
  if (auto node = followPath(path)) node->collectMaximalValuedPathsForMemberAccess(access, out, start);
  return out;
}

std::vector<PathPtr> SymbolTree::lookupMaximalValuedPathsFromFromIdentifier(const PathPtr& path,
                                                                            const Token& identifier) const {
  std::vector<PathPtr> out;
  auto node = followPath(path);
  if (auto child = node ? node->getChild(identifier.lexeme) : nullptr) child->collectMaximalValuedPaths(out);
  return out;
}

bool SymbolTree::isPathReference(const PathPtr& path) const {
  auto node = followPath(path);
  if (!node || !node->getValuedPath()) return false;
  auto value = node->getValuedPath()->getValue();
  return value && value->isReference();
}

}  // namespace tavrin
