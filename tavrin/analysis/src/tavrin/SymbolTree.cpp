#include <tavrin/SymbolTree.h>

#include <spdlog/spdlog.h>

#include <tavrin/analysis/SyntaxTree.h>

namespace tavrin {

namespace {

// The number of path nodes a walk covers: the whole path for until 0 or an
// until at or beyond its end, else nodes 0 to until.
size_t walkLimit(const TopologicalPath& path, unsigned long until) {
  const size_t n = path.getPath().size();
  return until != 0 && until < n ? until + 1 : n;
}

bool isEmptyModelType(const std::shared_ptr<Type>& type, SymbolTreeNode::EmptinessMemo& memo) {
  auto model = type ? type->asModelDeclaration() : nullptr;
  return model && model->isEmpty(memo);
}

}  // namespace

SymbolTreeNode::Ptr SymbolTreeNode::create(std::weak_ptr<SymbolTree> tree, std::shared_ptr<ErrorReporter> reporter) {
  return std::make_shared<SymbolTreeNode>(Key(), std::move(tree), std::move(reporter));
}

SymbolTreeNode::Ptr SymbolTreeNode::getChild(const std::string& symbol) const {
  const Ptr* child = children.find(symbol);
  return child ? *child : nullptr;
}

SymbolTreeNode::Ptr SymbolTreeNode::followPath(const PathPtr& path, unsigned long until) {
  Ptr current = shared_from_this();
  const auto& nodes = path->getPath();
  const size_t limit = walkLimit(*path, until);
  for (size_t i = 0; i < limit; ++i) {
    if (nodes[i].isModel()) continue;
    current = current->getChild(nodes[i].getSymbol());
    if (!current) return nullptr;
  }
  return current;
}

std::vector<std::shared_ptr<Type>> SymbolTreeNode::followOuterTypes(const PathPtr& path, unsigned long until) {
  std::vector<std::shared_ptr<Type>> types;
  Ptr current = shared_from_this();
  const auto& nodes = path->getPath();
  const size_t limit = walkLimit(*path, until);
  for (size_t i = 0; i < limit; ++i) {
    if (nodes[i].isModel()) continue;
    if (nodes[i].getNode()->isAnnotation()) {
      types.push_back(nodes[i].getType());
      continue;
    }
    current = current->getChild(nodes[i].getSymbol());
    if (!current) break;
    types.push_back(current->declaringAssignment ? current->declaringAssignment->getResolvedType() : nullptr);
  }
  return types;
}

SymbolTreeNode::Ptr SymbolTreeNode::followMemberAccess(const std::shared_ptr<MemberAccess>& access,
                                                       unsigned long start) {
  if (!access->isFlat()) return nullptr;
  std::vector<std::string> names;
  access->flattenInto(names);
  Ptr current = shared_from_this();
  for (size_t i = start; i < names.size() && current; ++i) current = current->getChild(names[i]);
  return current;
}

void SymbolTreeNode::collectMaximalValuedPaths(std::vector<PathPtr>& out) const {
  if (valuedPath) out.push_back(valuedPath);
  for (const auto& [symbol, child] : children) child->collectMaximalValuedPaths(out);
}

void SymbolTreeNode::collectMaximalValuedPathsForMemberAccess(const std::shared_ptr<MemberAccess>& access,
                                                              std::vector<PathPtr>& out, unsigned long start) {
  if (!access->isFlat()) return;
  std::vector<std::string> names;
  access->flattenInto(names);
  const SymbolTreeNode* current = this;
  for (size_t i = start; i < names.size(); ++i) {
    if (names[i] == "this") continue;
    const Ptr* child = current->children.find(names[i]);
    if (!child) return;
    current = child->get();
  }
  current->collectMaximalValuedPaths(out);
}

void SymbolTreeNode::collectAnnotations(std::vector<PathPtr>& out) const {
  for (const auto& [identifier, path] : annotationPaths) out.push_back(path);
  for (const auto& [symbol, child] : children) child->collectAnnotations(out);
}

void SymbolTreeNode::collectEmptyPaths(std::vector<PathPtr>& out, const PathPtr& path, EmptinessMemo& memo) const {
  if (!declaringAssignment) {
    for (const auto& [symbol, child] : children) child->collectEmptyPaths(out, path, memo);
    return;
  }
  path->appendNode(declaringAssignment);
  if (isEmptyModelType(declaringAssignment->getResolvedType(), memo)) out.push_back(TopologicalPath::copy(*path, 0));
  for (const auto& [symbol, child] : children) child->collectEmptyPaths(out, path, memo);
  path->pop();
}

void SymbolTreeNode::invalidatePathsAndReportErrors(const PathPtr& path, EmptinessMemo& memo) const {
  if (!declaringAssignment) {
    for (const auto& [symbol, child] : children) child->invalidatePathsAndReportErrors(path, memo);
    return;
  }
  if (valuedPath || isEmptyModelType(declaringAssignment->getResolvedType(), memo)) return;
  path->appendNode(declaringAssignment);
  if (!children.empty()) {
    for (const auto& [symbol, child] : children) child->invalidatePathsAndReportErrors(path, memo);
  } else {
    // Placed at the first attribute under the root: the working path holds
    // the root and the declaring assignments, not the model types between.
    Token at = Token::None();
    if (path->getPath().size() >= 2) {
      at = path->getPath()[1].getNameToken();
    } else if (auto thisPath = path->calculateThisPath(); !thisPath->getPath().empty()) {
      at = thisPath->getPath().back().getNameToken();
    }
    auto owner = declaringAssignment->getOwningModel();
    errorReporter->reportError(MissingAssignmentError::create(
        at.line, at.column, owner ? owner->getSourceIdOrDefault() : std::string(), path->toSymbolString()));
  }
  path->pop();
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
  return root ? root->followPath(path, 0) : nullptr;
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
  auto node = root->followPath(path, until);
  if (!node || !node->getDeclaringAssignment()) return nullptr;
  return node->getDeclaringAssignment()->getType();
}

std::shared_ptr<Type> SymbolTree::lookupTypeFromPath(const PathPtr& path) const {
  return lookupTypeFromPathUntil(path, 0);
}

std::vector<std::shared_ptr<Type>> SymbolTree::lookupTypesFromPath(const PathPtr& path) const {
  auto root = rootOf(path);
  if (!root) return {};
  if (path->getPath().size() == 1) return {path->getType()};
  return root->followOuterTypes(path, 0);
}

std::shared_ptr<Type> SymbolTree::lookupTypeFromMemberAccess(const PathPtr& path,
                                                             const std::shared_ptr<MemberAccess>& access,
                                                             unsigned long start) const {
  auto node = followPath(path);
  if (node) node = node->followMemberAccess(access, start);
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
                                                                            Token identifier) const {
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
