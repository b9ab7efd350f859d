#include <tavrin/FindEdgesVisitor.h>


#include <tavrin/SymbolTree.h>
#include <tavrin/analysis/SyntaxTree.h>

namespace tavrin {

FindEdgesVisitor::FindEdgesVisitor(std::shared_ptr<SymbolTree> symbolTree, std::size_t pathCount)
    : symbolTree(std::move(symbolTree)) {
  edges.reserve(2 * pathCount);
}

namespace {

std::size_t slotOf(const TopologicalPath* path, std::size_t mask) {
  return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(path) >> 4) * 0x9E3779B97F4A7C15ull) & mask;
}

}  // namespace

FindEdgesVisitor::Group& FindEdgesVisitor::groupOf(const TopologicalPath* from) {
  const std::size_t mask = groups.size() - 1;
  std::size_t i = slotOf(from, mask);
  while (groups[i].from && groups[i].from != from) i = (i + 1) & mask;
  groups[i].from = from;
  return groups[i];
}

const FindEdgesVisitor::Group* FindEdgesVisitor::findGroup(const TopologicalPath* from) const {
  if (groups.empty()) return nullptr;
  const std::size_t mask = groups.size() - 1;
  std::size_t i = slotOf(from, mask);
  while (groups[i].from && groups[i].from != from) i = (i + 1) & mask;
  return groups[i].from ? &groups[i] : nullptr;
}

void FindEdgesVisitor::groupBySource() {
  // A stable counting sort by source: count each source's edges, give each
  // group its place, then copy the edges there in the order found.
  std::size_t capacity = 16;
  while (capacity < 2 * edges.size()) capacity *= 2;
  groups.assign(capacity, Group{});
  for (const Edge& edge : edges) ++groupOf(edge.from).end;
  std::uint32_t next = 0;
  for (Group& group : groups) {
    if (!group.from) continue;
    const std::uint32_t count = group.end;
    group.begin = group.end = next;
    next += count;
  }
  std::vector<Edge> grouped(edges.size());
  for (const Edge& edge : edges) grouped[groupOf(edge.from).end++] = edge;
  edges = std::move(grouped);
}

std::span<const FindEdgesVisitor::Edge> FindEdgesVisitor::edgesOf(const TopologicalPath* path) const {
  const Group* group = findGroup(path);
  if (!group) return {};
  return {edges.data() + group->begin, edges.data() + group->end};
}

void FindEdgesVisitor::addEdge(const PathPtr& from, const PathPtr& to) {
  // A path whose value is a reference gets no edge to itself.
  if (from == to) {
    auto value = from->getValue();
    if (value && value->isReference()) return;
  }
  edges.push_back({from.get(), to.get()});
}

void FindEdgesVisitor::addEdgesTo(const std::vector<PathPtr>& found) {
  for (const auto& path : found) addEdge(path, currentPath);
}

void FindEdgesVisitor::findEdgesType1(const PathPtr& path) {
  const auto& last = path->getPath().back();
  auto value = last.getValue();
  if (!value) return;
  currentPath = path;
  thisPath_.reset();
  thisTreeNode_.reset();
  thisTreeNodeFound_ = false;
  document = last.getOwningDocument();
  value->accept(*this);
}

const FindEdgesVisitor::PathPtr& FindEdgesVisitor::thisPath() {
  if (!thisPath_) thisPath_ = currentPath->calculateThisPath();
  return thisPath_;
}

const std::shared_ptr<SymbolTreeNode>& FindEdgesVisitor::thisTreeNode() {
  if (!thisTreeNodeFound_) {
    // As followPath of the path of `this`: its steps are the first ones of
    // the current path.
    thisTreeNodeFound_ = true;
    const std::size_t length = currentPath->thisPathLength();
    const auto steps = currentPath->getPath();
    auto node = length > 0 ? symbolTree->getRootNode(steps.front().getNode()) : nullptr;
    for (std::size_t i = 0; node && i < length; ++i) {
      if (!steps[i].isModel()) node = node->getChild(steps[i].getSymbol());
    }
    thisTreeNode_ = std::move(node);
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
  std::vector<PathPtr> found;
  node.collectMaximalValuedPaths(found);
  for (const auto& path : found) visit(path);
}

void FindEdgesVisitor::findEdgesType2(const PathPtr& path) {
  // As lookupMaximalValuedPathsFromPath.
  auto node = symbolTree->followPath(path);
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
  } else if (const auto& here = thisTreeNode()) {
    // As lookupMaximalValuedPathsFromFromIdentifier, from the node of `this`
    // found once per value.
    if (auto child = here->getChild(token.lexeme))
      forEachMaximalValuedPath(*child, [&](const PathPtr& found) { addEdge(found, currentPath); });
  }
}

void FindEdgesVisitor::visitMemberAccess(const std::shared_ptr<MemberAccess>& access) {
  if (!access->isFlat()) {
    if (auto receiver = access->getReceiver()) receiver->accept(*this);
    return;
  }
  std::vector<std::string> names;
  access->flattenInto(names);
  std::vector<PathPtr> found;
  bool named = false;
  std::string prefix;
  for (size_t k = 0; k < names.size() && !named; ++k) {
    if (k > 0) prefix += '.';
    prefix += names[k];
    if (auto node = document ? document->nsLookupConstOrVar(prefix) : nullptr) {
      found = symbolTree->lookupMaximalValuedPathsFromMemberAccess(TopologicalPath::fromNode(node), access, k + 1);
      named = true;
    }
  }
  if (!named) found = symbolTree->lookupMaximalValuedPathsFromMemberAccess(thisPath(), access, 0);
  if (found.empty()) {
    if (auto receiver = access->getReceiver()) receiver->accept(*this);
    return;
  }
  addEdgesTo(found);
}

void FindEdgesVisitor::visitCall(const std::shared_ptr<Call>& call) {
  // A static call depends on its arguments only.
  auto method = call->getMethod();
  auto receiver = call->getReceiver();
  if (receiver && (!method || !method->isStatic())) {
    auto callee = receiver->asMemberAccess();
    if (auto object = callee ? callee->getReceiver() : nullptr) object->accept(*this);
  }
  for (const auto& argument : call->getArguments()) argument->accept(*this);
}

void FindEdgesVisitor::visitArray(const std::shared_ptr<Array>& array) {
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
