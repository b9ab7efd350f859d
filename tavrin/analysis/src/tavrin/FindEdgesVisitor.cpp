#include <tavrin/FindEdgesVisitor.h>


#include <tavrin/SymbolTree.h>
#include <tavrin/analysis/SyntaxTree.h>

namespace tavrin {

FindEdgesVisitor::FindEdgesVisitor(std::shared_ptr<SymbolTree> symbolTree, const std::vector<PathPtr>& paths)
    : symbolTree(std::move(symbolTree)), pathCount(static_cast<std::uint32_t>(paths.size())),
      starts(paths.size() + 1, 0) {
  for (std::size_t i = 0; i < paths.size(); ++i) paths[i]->setPosition(static_cast<std::uint32_t>(i));
  edges.reserve(2 * paths.size());
}

void FindEdgesVisitor::addDeferredEdges() {
  if (deferred.empty()) return;
  std::vector<std::vector<std::uint32_t>> next(pathCount);
  for (const Edge& edge : edges) next[edge.from].push_back(edge.to);
  // What the call's path leads to, marked with the number of the call.
  std::vector<std::uint32_t> reached(pathCount, 0);
  std::uint32_t mark = 0;
  std::vector<std::uint32_t> stack;
  for (std::size_t i = 0; i < deferred.size();) {
    const std::uint32_t to = deferred[i].to;
    ++mark;
    reached[to] = mark;
    stack.assign(1, to);
    while (!stack.empty()) {
      const std::uint32_t p = stack.back();
      stack.pop_back();
      for (std::uint32_t q : next[p]) {
        if (reached[q] != mark) {
          reached[q] = mark;
          stack.push_back(q);
        }
      }
    }
    // An edge into the call's path adds nothing the path leads to: the set
    // stays right for every edge of this call.
    for (; i < deferred.size() && deferred[i].to == to; ++i) {
      const std::uint32_t from = deferred[i].from;
      if (reached[from] == mark) continue;
      next[from].push_back(to);
      edges.push_back({from, to});
    }
  }
  std::vector<Edge>().swap(deferred);
}

void FindEdgesVisitor::groupBySource() {
  addDeferredEdges();
  // A stable counting sort by source: count each source's edges, give each
  // group its place, then copy the targets there in the order found.
  for (const Edge& edge : edges) ++starts[edge.from + 1];
  for (std::size_t p = 1; p < starts.size(); ++p) starts[p] += starts[p - 1];
  targets.resize(edges.size());
  std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
  for (const Edge& edge : edges) targets[next[edge.from]++] = edge.to;
  std::vector<Edge>().swap(edges);
}

std::span<const std::uint32_t> FindEdgesVisitor::targetsOf(std::uint32_t position) const {
  return {targets.data() + starts[position], targets.data() + starts[position + 1]};
}

void FindEdgesVisitor::addEdge(const PathPtr& from, const PathPtr& to) {
  // A path whose value is a reference gets no edge to itself.
  if (from == to) {
    auto value = from->getValue();
    if (value && value->isReference()) return;
  }
  edges.push_back({from->getPosition(), to->getPosition()});
}

void FindEdgesVisitor::addEdgesTo(const std::vector<PathPtr>& found) {
  for (const auto& path : found) addEdge(path, currentPath);
}

void FindEdgesVisitor::findEdgesType1(const PathPtr& path, const FollowedSteps& followed) {
  const auto& last = path->getPath().back();
  auto value = last.getValue();
  if (!value) return;
  currentPath = path;
  currentSteps = &followed;
  thisTreeNode_ = nullptr;
  thisTreeNodeFound_ = false;
  document = last.getOwningDocument();
  value->accept(*this);
}

const SymbolTreeNode* FindEdgesVisitor::thisTreeNode() {
  if (!thisTreeNodeFound_) {
    // The path of `this` is the first this-length steps of the current one.
    thisTreeNodeFound_ = true;
    thisTreeNode_ = currentSteps->upTo(currentPath->thisPathLength());
  }
  return thisTreeNode_;
}

template <typename Visit>
void FindEdgesVisitor::forEachMaximalValuedPath(const SymbolTreeNode& node, Visit visit) {
  // Most attributes have nothing below them: no list for those.
  if (node.getChildren().empty()) {
    if (const auto& valued = node.getValuedPath()) visit(valued);
    return;
  }
  // The others are listed into one list for all of them (a visit adds
  // edges only).
  collected.clear();
  node.collectMaximalValuedPaths(collected);
  for (const auto& path : collected) visit(path);
  collected.clear();
}

void FindEdgesVisitor::findEdgesType2(const PathPtr& path, const FollowedSteps& followed) {
  // As lookupMaximalValuedPathsFromPath.
  const SymbolTreeNode* node = followed.end();
  if (!node) return;
  forEachMaximalValuedPath(*node, [&](const PathPtr& nested) {
    if (nested != path) addEdge(path, nested);
  });
}

void FindEdgesVisitor::visitConstant(const std::shared_ptr<Constant>& constant) {
  const Token token = constant->getToken();
  if (token.isNot(TokenType::Identifier)) return;
  if (auto node = document ? document->nsLookupConstOrVar(token.lexeme) : nullptr) {
    addEdgesTo(symbolTree->lookupMaximalValuedPathsFromPath(TopologicalPath::fromNode(node)));
  } else if (const SymbolTreeNode* here = thisTreeNode()) {
    // As lookupMaximalValuedPathsFromFromIdentifier, from the node of `this`
    // found once per value.
    const SymbolTreeNode::Ptr* child = here->getChildren().find(token.lexeme);
    if (child && *child) forEachMaximalValuedPath(**child, [&](const PathPtr& found) { addEdge(found, currentPath); });
  }
}

void FindEdgesVisitor::visitMemberAccess(const std::shared_ptr<MemberAccess>& access) {
  if (!access->isFlat()) {
    if (auto receiver = access->getReceiver()) receiver->accept(*this);
    return;
  }
  // The names and the prefix text are read before anything is visited
  // again: one buffer each for every access.
  std::vector<std::string>& names = accessNames;
  std::string& prefix = accessPrefix;
  names.clear();
  prefix.clear();
  access->flattenInto(names);
  std::vector<PathPtr> found;
  bool named = false;
  for (size_t k = 0; k < names.size() && !named; ++k) {
    if (k > 0) prefix += '.';
    prefix += names[k];
    if (auto node = document ? document->nsLookupConstOrVar(prefix) : nullptr) {
      found = symbolTree->lookupMaximalValuedPathsFromMemberAccess(TopologicalPath::fromNode(node), access, k + 1);
      named = true;
    }
  }
  if (!named) {
    // As lookupMaximalValuedPathsFromMemberAccess from the path of `this`,
    // with the names flattened above.
    const SymbolTreeNode* node = thisTreeNode();
    for (std::size_t k = 0; k < names.size() && node; ++k) {
      if (names[k] == "this") continue;
      const SymbolTreeNode::Ptr* child = node->getChildren().find(names[k]);
      node = child ? child->get() : nullptr;
    }
    if (node) node->collectMaximalValuedPaths(found);
  }
  if (found.empty()) {
    if (auto receiver = access->getReceiver()) receiver->accept(*this);
    return;
  }
  addEdgesTo(found);
}

void FindEdgesVisitor::deferReceiverMembers() {
  const SymbolTreeNode* here = thisTreeNode();
  if (!here) return;
  // The member of `this` that holds the current path: its paths wait for
  // the call, not the other way round.
  const auto steps = currentPath->getPath();
  const std::string* own = nullptr;
  currentPath->forEachSymbolStep(currentPath->thisPathLength(), steps.size(), [&](std::size_t i) {
    own = &steps[i].getSymbol();
    return false;
  });
  const std::uint32_t to = currentPath->getPosition();
  for (const auto& [symbol, child] : here->getChildren()) {
    if (own && symbol == *own) continue;
    forEachMaximalValuedPath(*child, [&](const PathPtr& found) { deferred.push_back({found->getPosition(), to}); });
  }
}

void FindEdgesVisitor::visitCall(const std::shared_ptr<Call>& call) {
  // A static call depends on its arguments only.
  auto method = call->getMethod();
  auto receiver = call->getReceiver();
  if (receiver && (!method || !method->isStatic())) {
    auto callee = receiver->asMemberAccess();
    auto object = callee ? callee->getReceiver() : nullptr;
    // `f()` and `this.f()` call a method of `this`.
    const auto self = object ? object->asConstant() : nullptr;
    if (method && (!callee || (self && self->getToken().lexeme == "this"))) {
      deferReceiverMembers();
    } else if (object) {
      object->accept(*this);
    }
  }
  for (const auto& argument : call->getArguments()) argument->accept(*this);
}

void FindEdgesVisitor::visitArray(const std::shared_ptr<Array>& array) {
  // Numbers depend on nothing, and neither does a static call of numbers.
  if (const LiteralList* literals = array->getLiterals();
      literals && (!literals->ofCalls() || (literals->binding() && literals->binding()->method)))
    return;
  for (const auto& element : array->getElements()) element->accept(*this);
}

void FindEdgesVisitor::visitInitializer(const std::shared_ptr<Initializer>& initializer) {
  for (const auto& element : initializer->getElements()) element->accept(*this);
}

void FindEdgesVisitor::visitUnary(const std::shared_ptr<Unary>& unary) {
  if (auto operand = unary->getOperand()) operand->accept(*this);
}

void FindEdgesVisitor::visitBinaryOp(const std::shared_ptr<BinaryOp>& operation) {
  if (auto lhs = operation->getLhs()) lhs->accept(*this);
  if (auto rhs = operation->getRhs()) rhs->accept(*this);
}

void FindEdgesVisitor::visitIndexing(const std::shared_ptr<Indexing>& indexing) {
  if (auto receiver = indexing->getReceiver()) receiver->accept(*this);
  if (auto index = indexing->getIndex()) index->accept(*this);
}

}  // namespace tavrin
