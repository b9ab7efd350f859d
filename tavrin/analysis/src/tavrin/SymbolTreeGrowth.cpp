// Growth of the symbol tree: the outer-type pass that makes the nodes, and
// the max-path pass that chooses every attribute's valued path.
#include <tavrin/SymbolTree.h>

#include <spdlog/spdlog.h>

#include <tavrin/analysis/SyntaxTree.h>
#include <tavrin/analysis/Tokens.h>

namespace tavrin {

namespace {

bool endsIn(const PathPtr& path, const Node* node) {
  return !path->getPath().empty() && path->getPath().back().getNode().get() == node;
}

bool onStack(const SymbolTreeNode::GrowthStack& stack, const Node* model) {
  for (const auto& path : stack) {
    if (endsIn(path, model)) return true;
  }
  return false;
}

std::vector<std::shared_ptr<VarAssignment>> assignmentsOf(const std::vector<std::shared_ptr<Node>>& members) {
  std::vector<std::shared_ptr<VarAssignment>> assignments;
  assignments.reserve(members.size());
  for (const auto& member : members) {
    if (auto assignment = member->asVarAssignment()) assignments.push_back(std::move(assignment));
  }
  return assignments;
}

std::vector<std::shared_ptr<Annotation>> withoutDoc(const std::vector<std::shared_ptr<Annotation>>& annotations) {
  std::vector<std::shared_ptr<Annotation>> kept;
  for (const auto& annotation : annotations) {
    if (annotation->getIdentifier().lexeme != "doc") kept.push_back(annotation);
  }
  return kept;
}

// The model a typed member's type grows into, or null.
std::shared_ptr<ModelDeclaration> growableType(const VarAssignment& member) {
  if (!member.hasType() || member.getTargetTypes().empty()) return nullptr;
  auto type = member.getType();
  return type ? type->asModelDeclaration() : nullptr;
}

// The number of leading positions at which every path of the stack has the
// node of the first path.
size_t commonPrefixLength(const SymbolTreeNode::GrowthStack& stack) {
  const auto& first = stack.front()->getPath();
  size_t length = first.size();
  for (const auto& path : stack) length = std::min(length, path->getPath().size());
  for (size_t i = 0; i < length; ++i) {
    for (const auto& path : stack) {
      if (path->getPath()[i] != first[i]) return i;
    }
  }
  return length;
}

}  // namespace

std::shared_ptr<SymbolTree> SymbolTree::fromRootNodes(const std::vector<std::shared_ptr<Node>>& roots,
                                                      std::shared_ptr<ErrorReporter> errorReporter) {
  auto tree = std::shared_ptr<SymbolTree>(new SymbolTree(errorReporter));
  SymbolTreeNode::GrowthStack stack;
  for (const auto& root : roots) {
    // A root listed twice keeps its first node and is not grown again, so its
    // diagnostics are not repeated.
    if (tree->rootNodes.find(root)) continue;
    auto node = tree->rootNodes.insert(root, SymbolTreeNode::create(tree, errorReporter));
    node->grow_outer_types(TopologicalPath::fromNode(root), nullptr, stack);
    stack.clear();
    node->grow_max_paths(TopologicalPath::fromNode(root), nullptr, stack);
    stack.clear();
  }
  return tree;
}

SymbolTreeNode* SymbolTreeNode::walkCreating(const VarAssignment& member) {
  SymbolTreeNode* current = this;
  for (const auto& segment : member.getTargetSegments()) {
    Ptr& child = current->children.insert(segment.lexeme, nullptr);
    if (!child) child = create(symbolTree, errorReporter);
    current = child.get();
  }
  return current;
}

SymbolTreeNode* SymbolTreeNode::walkExisting(const PathPtr& path, const std::shared_ptr<VarAssignment>& member,
                                             const PathSet* levelPaths, bool& valued) {
  SymbolTreeNode* current = this;
  for (const auto& segment : member->getTargetSegments()) {
    const Ptr* child = current->children.find(segment.lexeme);
    if (!child) {
      // Outer-type growth made a node for every target; this is a guard.
      SPDLOG_ERROR("Missing branch for {}", TopologicalPath::fromAppend(path, member)->toString());
      return nullptr;
    }
    current = child->get();
    if (current->valuedPath && !(levelPaths && levelPaths->count(current->valuedPath))) valued = true;
  }
  return current;
}

std::shared_ptr<ModelDeclaration> SymbolTreeNode::excludedFor(const VarAssignment& member) {
  if (member.getTypeModifier().isNot(TokenType::Becomes)) return nullptr;
  const auto& targetTypes = member.getTargetTypes();
  auto type = targetTypes.back()->getType();
  return type ? type->asModelDeclaration() : nullptr;
}

void SymbolTreeNode::reportCycle(const std::shared_ptr<ModelDeclaration>& model, const GrowthStack& stack) const {
  const size_t prefix = commonPrefixLength(stack);
  const Token at = prefix > 0 ? stack.front()->getPath()[prefix - 1].getNameToken() : model->getNameToken();
  std::string text;
  for (const auto& path : stack) {
    if (!text.empty()) text += ", ";
    text += path->toString();
    path->setValid(false);
    path->getPath().back().getNode()->setValid(false);
  }
  errorReporter->reportError(CircularDependency::create(at.line, at.column, model->getSourceIdOrDefault(), text));
}

void SymbolTreeNode::grow_outer_types(const PathPtr& path, const std::shared_ptr<ModelDeclaration>& excluded,
                                      GrowthStack& stack) {
  const auto& last = path->getPath().back().getNode();
  if (path->getPath().size() == 1 && last->isVarAssignment()) {
    if (!declaringAssignment) declaringAssignment = last->asVarAssignment();
    return;
  }
  if (auto model = last->asModelDeclaration()) {
    if (onStack(stack, model.get())) {
      reportCycle(model, stack);
      return;
    }
    stack.push_back(path);
    auto members = assignmentsOf(model->getMembers());
    grow_outer_types_from_members(path, withoutDoc(model->getAnnotations()), members);
    grow_outer_types_from_types(path, members, stack);
    for (const auto& trait : model->getTraits()) {
      if (trait->isValid()) grow_outer_types(TopologicalPath::fromAppend(path, trait), excluded, stack);
    }
    if (auto base = model->getExtends(); base && base != excluded) {
      grow_outer_types(TopologicalPath::fromAppend(path, base), excluded, stack);
    }
    stack.pop_back();
  } else if (auto trait = last->asTraitImpl()) {
    auto members = assignmentsOf(trait->getMembers());
    grow_outer_types_from_members(path, withoutDoc(trait->getAnnotations()), members);
    grow_outer_types_from_types(path, members, stack);
    if (auto parent = trait->getParent()) grow_outer_types(TopologicalPath::fromAppend(path, parent), excluded, stack);
  } else if (auto assignment = last->asVarAssignment()) {
    grow_outer_types_from_members(path, assignment->getAnnotations(), assignment->getMembers());
    grow_outer_types_from_types(path, assignment->getMembers(), stack);
  }
}

void SymbolTreeNode::grow_outer_types_from_members(const PathPtr& path,
                                                   const std::vector<std::shared_ptr<Annotation>>& annotations,
                                                   const std::vector<std::shared_ptr<VarAssignment>>& members) {
  for (const auto& annotation : annotations) {
    const std::string key = annotation->getIdentifier().lexeme;
    if (!annotationPaths.find(key)) annotationPaths.insert(key, TopologicalPath::fromAppend(path, annotation));
  }
  for (const auto& member : members) {
    if (!member->isValid()) continue;
    SymbolTreeNode* node = walkCreating(*member);
    if (member->hasType() && !node->declaringAssignment) node->declaringAssignment = member;
    if (member->getAnnotations().empty() && member->getMembers().empty()) continue;
    node->grow_outer_types_from_members(TopologicalPath::fromAppend(path, member), member->getAnnotations(),
                                        member->getMembers());
  }
}

void SymbolTreeNode::grow_outer_types_from_types(const PathPtr& path,
                                                 const std::vector<std::shared_ptr<VarAssignment>>& members,
                                                 GrowthStack& stack) {
  for (const auto& member : members) {
    if (!member->isValid()) continue;
    SymbolTreeNode* node = walkCreating(*member);
    auto type = growableType(*member);
    if (!type && member->getMembers().empty()) continue;
    auto memberPath = TopologicalPath::fromAppend(path, member);
    node->grow_outer_types_from_types(memberPath, member->getMembers(), stack);
    if (type) node->grow_outer_types(TopologicalPath::fromAppend(memberPath, type), excludedFor(*member), stack);
  }
}

void SymbolTreeNode::grow_max_paths(const PathPtr& path, const std::shared_ptr<ModelDeclaration>& excluded,
                                    GrowthStack& stack) {
  const auto& last = path->getPath().back().getNode();
  if (path->getPath().size() == 1 && last->isVarAssignment()) {
    if (!valuedPath) valuedPath = TopologicalPath::copy(*path, 0);
    return;
  }
  PathSet levelPaths;
  NodeSet levelNodes;
  if (auto model = last->asModelDeclaration()) {
    // A model met again was reported by the outer-type growth.
    if (onStack(stack, model.get())) return;
    stack.push_back(path);
    auto members = assignmentsOf(model->getMembers());
    grow_max_paths_from_members(path, members, levelPaths, levelNodes);
    grow_max_paths_from_types(path, members, stack);
    for (const auto& trait : model->getTraits()) {
      if (trait->isValid()) grow_max_paths(TopologicalPath::fromAppend(path, trait), excluded, stack);
    }
    if (auto base = model->getExtends(); base && base != excluded) {
      grow_max_paths(TopologicalPath::fromAppend(path, base), excluded, stack);
    }
    stack.pop_back();
  } else if (auto trait = last->asTraitImpl()) {
    auto members = assignmentsOf(trait->getMembers());
    grow_max_paths_from_members(path, members, levelPaths, levelNodes);
    grow_max_paths_from_types(path, members, stack);
    if (auto parent = trait->getParent()) grow_max_paths(TopologicalPath::fromAppend(path, parent), excluded, stack);
  } else if (auto assignment = last->asVarAssignment()) {
    grow_max_paths_from_members(path, assignment->getMembers(), levelPaths, levelNodes);
    grow_max_paths_from_types(path, assignment->getMembers(), stack);
  }
}

void SymbolTreeNode::grow_max_paths_from_members(const PathPtr& path,
                                                 const std::vector<std::shared_ptr<VarAssignment>>& members,
                                                 PathSet& levelPaths, NodeSet& levelNodes) {
  for (const auto& member : members) {
    if (!member->isValid()) continue;
    // A node on the way that holds a value of another level has precedence
    // over this member.
    bool overridden = false;
    SymbolTreeNode* node = walkExisting(path, member, &levelPaths, overridden);
    if (!node) return;
    if (!member->getValue()) {
      if (!member->getMembers().empty() && !overridden) {
        node->grow_max_paths_from_members(TopologicalPath::fromAppend(path, member), member->getMembers(), levelPaths,
                                          levelNodes);
      }
      continue;
    }
    if (!levelNodes.insert(node).second) {
      const Token at = Analysis::lastOf(member->getTargetSegments());
      errorReporter->reportError(SymbolAlreadyAssigned::create(at, path->getPath().back().getSourceId()));
      continue;
    }
    if (overridden) continue;
    if (auto stored = node->insertValuedPathAndReportDuplicates(TopologicalPath::fromAppend(path, member))) {
      levelPaths.insert(stored);
    }
  }
}

void SymbolTreeNode::grow_max_paths_from_types(const PathPtr& path,
                                               const std::vector<std::shared_ptr<VarAssignment>>& members,
                                               GrowthStack& stack) {
  for (const auto& member : members) {
    if (!member->isValid()) continue;
    bool valued = false;
    SymbolTreeNode* node = walkExisting(path, member, nullptr, valued);
    if (!node) return;
    // A value given at a level of higher precedence hides the type's
    // defaults; a trait-typed attribute takes no values from its type.
    auto type = growableType(*member);
    if (type && (type->isTrait() || valued)) type = nullptr;
    if (!type && member->getMembers().empty()) continue;
    auto memberPath = TopologicalPath::fromAppend(path, member);
    node->grow_max_paths_from_types(memberPath, member->getMembers(), stack);
    if (type) node->grow_max_paths(TopologicalPath::fromAppend(memberPath, type), excludedFor(*member), stack);
  }
}

PathPtr SymbolTreeNode::insertValuedPathAndReportDuplicates(const PathPtr& path) {
  if (auto tree = symbolTree.lock()) {
    auto value = path->getValue();
    auto valueType = value ? value->getType() : nullptr;
    auto declared = tree->lookupTypeFromPath(path);
    if (valueType && declared && value->isValid() && !valueType->isAssignableTo(declared)) return nullptr;
  }
  if (valuedPath) return nullptr;
  valuedPath = path;
  return path;
}

}  // namespace tavrin
