// Growth of the symbol tree: the outer-type pass that makes the nodes, and
// the max-path pass that chooses every attribute's valued path.
#include <tavrin/SymbolTree.h>

#include <spdlog/spdlog.h>

#include <tavrin/analysis/SyntaxTree.h>
#include <tavrin/analysis/Tokens.h>

namespace tavrin {

namespace {

// A path to keep: the working path with one more syntax node.
PathPtr copyWith(const PathPtr& path, std::shared_ptr<Node> node) {
  return TopologicalPath::fromAppend(path, std::move(node));
}

// Marks the model as being grown at the current end of the working path.
void enterModel(SymbolTreeNode::Growth& growth, const Node* model) {
  growth.modelEnds.push_back(growth.path->getPath().size());
  growth.models.insert(model);
}

void leaveModel(SymbolTreeNode::Growth& growth, const Node* model) {
  growth.modelEnds.pop_back();
  growth.models.erase(model);
}

SymbolTreeNode::Members assignmentsOf(const std::vector<std::shared_ptr<Node>>& members) {
  auto assignments = std::make_shared<std::vector<std::shared_ptr<VarAssignment>>>();
  assignments->reserve(members.size());
  for (const auto& member : members) {
    if (auto assignment = member->asVarAssignment()) assignments->push_back(std::move(assignment));
  }
  return assignments;
}

// The nested members of an assignment, kept alive by it.
SymbolTreeNode::Members nestedOf(const std::shared_ptr<VarAssignment>& member) {
  return SymbolTreeNode::Members(member, &member->getMembers());
}

// The task that goes into each valid trait of the model and then into its
// base (unless excluded), growing from each with `grow`, and then leaves the
// model.
SymbolTreeNode::Growth::Task intoTraitsAndBase(SymbolTreeNode::Growth& growth, std::shared_ptr<ModelDeclaration> model,
                                               std::shared_ptr<ModelDeclaration> excluded,
                                               SymbolTreeNode::Growth::Task grow) {
  return [&growth, model = std::move(model), excluded = std::move(excluded), grow = std::move(grow)] {
    std::vector<SymbolTreeNode::Growth::Task> next;
    for (const auto& trait : model->getTraits()) {
      next.push_back([&growth, trait, grow] {
        if (trait->isValid()) growth.schedule(growth.enter(trait), grow, growth.leave());
      });
    }
    if (auto base = model->getExtends(); base && base != excluded) {
      next.push_back(growth.enter(base));
      next.push_back(grow);
      next.push_back(growth.leave());
    }
    next.push_back([&growth, model] { leaveModel(growth, model.get()); });
    for (auto it = next.rbegin(); it != next.rend(); ++it) growth.tasks.push_back(std::move(*it));
  };
}

// The task that goes into the trait's parent, if any, growing from it with
// `grow`.
SymbolTreeNode::Growth::Task intoParent(SymbolTreeNode::Growth& growth, std::shared_ptr<TraitImpl> trait,
                                        SymbolTreeNode::Growth::Task grow) {
  return [&growth, trait = std::move(trait), grow = std::move(grow)] {
    if (auto parent = trait->getParent()) growth.schedule(growth.enter(parent), grow, growth.leave());
  };
}

// Schedules a member's turn: into the member, its nested members with
// `nested`, into its type (if any) with `typed`, out of the member, and then
// `rest`.
void scheduleMember(SymbolTreeNode::Growth& growth, std::shared_ptr<VarAssignment> member,
                    std::shared_ptr<ModelDeclaration> type, SymbolTreeNode::Growth::Task nested,
                    SymbolTreeNode::Growth::Task typed, SymbolTreeNode::Growth::Task rest) {
  growth.schedule(growth.enter(std::move(member)), std::move(nested),
                   [&growth, type = std::move(type), typed = std::move(typed)] {
                     if (type) growth.schedule(growth.enter(type), typed, growth.leave());
                   },
                   growth.leave(), std::move(rest));
}

std::vector<std::shared_ptr<Annotation>> withoutDoc(const std::vector<std::shared_ptr<Annotation>>& annotations) {
  std::vector<std::shared_ptr<Annotation>> kept;
  for (const auto& annotation : annotations) {
    if (annotation->getIdentifier().lexeme != "doc") kept.push_back(annotation);
  }
  return kept;
}

// The level an annotation path was written at: its last model step (a
// model, base or trait entered on the way), or its first step.
const Node* levelOf(const TopologicalPath& path) {
  const auto steps = path.getPath();
  for (size_t i = steps.size(); i-- > 1;) {
    if (steps[i].isModel()) return steps[i].getNode().get();
  }
  return steps.front().getNode().get();
}

// The model a typed member's type grows into, or null.
std::shared_ptr<ModelDeclaration> growableType(const VarAssignment& member) {
  if (!member.hasType() || member.getTargetTypes().empty()) return nullptr;
  auto type = member.getType();
  return type ? type->asModelDeclaration() : nullptr;
}

}  // namespace

void SymbolTreeNode::Growth::run() {
  while (!tasks.empty()) {
    Task task = std::move(tasks.back());
    tasks.pop_back();
    task();
  }
}

SymbolTreeNode::Growth::Task SymbolTreeNode::Growth::enter(std::shared_ptr<Node> node) {
  return [this, node = std::move(node)] {
    stepLengths.push_back(path->getPath().size());
    path->appendNode(node);
  };
}

SymbolTreeNode::Growth::Task SymbolTreeNode::Growth::leave() {
  return [this] {
    path->truncate(stepLengths.back());
    stepLengths.pop_back();
  };
}

std::shared_ptr<SymbolTree> SymbolTree::fromRootNodes(const std::vector<std::shared_ptr<Node>>& roots,
                                                      std::shared_ptr<ErrorReporter> errorReporter) {
  auto tree = std::shared_ptr<SymbolTree>(new SymbolTree(errorReporter));
  SymbolTreeNode::Growth growth;
  for (const auto& root : roots) {
    // A root listed twice keeps its first node and is not grown again, so its
    // diagnostics are not repeated.
    if (tree->rootNodes.find(root)) continue;
    auto node = tree->rootNodes.insert(root, SymbolTreeNode::create(tree, errorReporter));
    growth.path = TopologicalPath::fromNode(root);
    node->grow_outer_types(nullptr, growth);
    growth.run();
    growth.path = TopologicalPath::fromNode(root);
    node->grow_max_paths(nullptr, growth);
    growth.run();
  }
  return tree;
}

SymbolTreeNode* SymbolTreeNode::walkCreating(const VarAssignment& member) {
  SymbolTreeNode* current = this;
  for (const auto& segment : member.getTargetSegments()) {
    if (!current->children) current->children = std::make_unique<Children>();
    Ptr& child = current->children->insert(segment.lexeme, nullptr);
    if (!child) child = std::make_shared<SymbolTreeNode>(Key(), shared);
    current = child.get();
  }
  return current;
}

SymbolTreeNode* SymbolTreeNode::walkExisting(const PathPtr& path, const std::shared_ptr<VarAssignment>& member,
                                             std::uint32_t level, bool& valued) {
  SymbolTreeNode* current = this;
  for (const auto& segment : member->getTargetSegments()) {
    const Ptr* child = current->getChildren().find(segment.lexeme);
    if (!child) {
      // Outer-type growth made a node for every target; this is a guard.
      SPDLOG_ERROR("Missing branch for {}", copyWith(path, member)->toString());
      return nullptr;
    }
    current = child->get();
    if (current->valuedPath && !(level != 0 && current->valuedLevel == level)) valued = true;
  }
  return current;
}

std::shared_ptr<ModelDeclaration> SymbolTreeNode::excludedFor(const VarAssignment& member) {
  if (member.getTypeModifier().isNot(TokenType::Becomes)) return nullptr;
  const auto& targetTypes = member.getTargetTypes();
  auto type = targetTypes.back()->getType();
  return type ? type->asModelDeclaration() : nullptr;
}

void SymbolTreeNode::reportCycle(const std::shared_ptr<ModelDeclaration>& model, const Growth& growth) const {
  // Every model being grown lies on the one working path, so the paths of
  // the cycle share the shortest of them.
  const TopologicalPath& path = *growth.path;
  const size_t prefix = growth.modelEnds.front();
  const Token at = prefix > 0 ? path.getPath()[prefix - 1].getNameToken() : model->getNameToken();
  const auto steps = path.getPath();
  std::string text;
  for (size_t end : growth.modelEnds) {
    if (!text.empty()) text += ", ";
    // As the text of the path's first `end` steps, without a path for it.
    for (size_t i = 0; i < end; ++i) {
      if (i != 0) text += '.';
      text += steps[i].toString();
    }
    steps[end - 1].getNode()->setValid(false);
  }
  shared->errorReporter->reportError(CircularDependency::create(at.line, at.column, model->getSourceIdOrDefault(), text));
}

void SymbolTreeNode::grow_outer_types(const std::shared_ptr<ModelDeclaration>& excluded, Growth& growth) {
  TopologicalPath& path = *growth.path;
  // A copy: the path's steps move as it grows.
  const std::shared_ptr<Node> last = path.getPath().back().getNode();
  if (path.getPath().size() == 1 && last->isVarAssignment()) {
    if (!declaringAssignment) declaringAssignment = last->asVarAssignment();
    return;
  }
  if (auto model = last->asModelDeclaration()) {
    if (growth.models.count(model.get())) {
      reportCycle(model, growth);
      return;
    }
    enterModel(growth, model.get());
    auto members = assignmentsOf(model->getMembers());
    grow_outer_types_from_members(withoutDoc(model->getAnnotations()), *members, growth);
    // Then the types, the traits, the base, and the model is left.
    growth.schedule([this, members, &growth] { grow_outer_types_from_types(members, 0, growth); },
                     intoTraitsAndBase(growth, model, excluded,
                                       [this, excluded, &growth] { grow_outer_types(excluded, growth); }));
  } else if (auto trait = last->asTraitImpl()) {
    auto members = assignmentsOf(trait->getMembers());
    grow_outer_types_from_members(withoutDoc(trait->getAnnotations()), *members, growth);
    growth.schedule([this, members, &growth] { grow_outer_types_from_types(members, 0, growth); },
                     intoParent(growth, trait, [this, excluded, &growth] { grow_outer_types(excluded, growth); }));
  } else if (auto assignment = last->asVarAssignment()) {
    grow_outer_types_from_members(assignment->getAnnotations(), assignment->getMembers(), growth);
    grow_outer_types_from_types(nestedOf(assignment), 0, growth);
  }
}

void SymbolTreeNode::grow_outer_types_from_members(const std::vector<std::shared_ptr<Annotation>>& annotations,
                                                   const std::vector<std::shared_ptr<VarAssignment>>& members,
                                                   Growth& growth) {
  TopologicalPath& path = *growth.path;
  for (const auto& annotation : annotations) {
    const std::string key = annotation->getIdentifier().lexeme;
    if (!annotationPaths) annotationPaths = std::make_unique<AnnotationPaths>();
    std::vector<PathPtr>& paths = annotationPaths->insert(key, {});
    // A level of lower precedence (a type, a base) gives way; a further copy
    // at the same level is kept after the first.
    if (!paths.empty() && levelOf(*paths.front()) != levelOf(*growth.path)) continue;
    paths.push_back(copyWith(growth.path, annotation));
  }
  for (const auto& member : members) {
    if (!member->isValid()) continue;
    SymbolTreeNode* node = walkCreating(*member);
    if (member->hasType() && !node->declaringAssignment) node->declaringAssignment = member;
    if (member->getAnnotations().empty() && member->getMembers().empty()) continue;
    // Nested blocks are as deep as the source nests them, which the parser
    // bounds.
    const std::size_t length = path.getPath().size();
    path.appendNode(member);
    node->grow_outer_types_from_members(member->getAnnotations(), member->getMembers(), growth);
    path.truncate(length);
  }
}

void SymbolTreeNode::grow_outer_types_from_types(Members members, std::size_t next, Growth& growth) {
  for (; next < members->size(); ++next) {
    const auto& member = (*members)[next];
    if (!member->isValid()) continue;
    auto type = growableType(*member);
    if (!type && member->getMembers().empty()) continue;
    // Made by grow_outer_types_from_members already: only found here.
    SymbolTreeNode* node = walkCreating(*member);
    // The member's nested members, then its type, then the members after it.
    scheduleMember(growth, member, type,
                   [node, member, &growth] { node->grow_outer_types_from_types(nestedOf(member), 0, growth); },
                   [node, member, &growth] { node->grow_outer_types(excludedFor(*member), growth); },
                   [this, members, next, &growth] { grow_outer_types_from_types(members, next + 1, growth); });
    return;
  }
}

void SymbolTreeNode::grow_max_paths(const std::shared_ptr<ModelDeclaration>& excluded, Growth& growth) {
  TopologicalPath& path = *growth.path;
  const std::shared_ptr<Node> last = path.getPath().back().getNode();
  if (path.getPath().size() == 1 && last->isVarAssignment()) {
    if (!valuedPath) valuedPath = TopologicalPath::copy(path, 0);
    return;
  }
  const std::uint32_t level = ++growth.levels;
  if (auto model = last->asModelDeclaration()) {
    // A model met again was reported by the outer-type growth.
    if (growth.models.count(model.get())) return;
    enterModel(growth, model.get());
    auto members = assignmentsOf(model->getMembers());
    grow_max_paths_from_members(*members, level, growth);
    growth.schedule([this, members, &growth] { grow_max_paths_from_types(members, 0, growth); },
                    intoTraitsAndBase(growth, model, excluded,
                                      [this, excluded, &growth] { grow_max_paths(excluded, growth); }));
  } else if (auto trait = last->asTraitImpl()) {
    auto members = assignmentsOf(trait->getMembers());
    grow_max_paths_from_members(*members, level, growth);
    growth.schedule([this, members, &growth] { grow_max_paths_from_types(members, 0, growth); },
                    intoParent(growth, trait, [this, excluded, &growth] { grow_max_paths(excluded, growth); }));
  } else if (auto assignment = last->asVarAssignment()) {
    grow_max_paths_from_members(assignment->getMembers(), level, growth);
    grow_max_paths_from_types(nestedOf(assignment), 0, growth);
  }
}

void SymbolTreeNode::grow_max_paths_from_members(const std::vector<std::shared_ptr<VarAssignment>>& members,
                                                 std::uint32_t level, Growth& growth) {
  TopologicalPath& path = *growth.path;
  for (const auto& member : members) {
    if (!member->isValid()) continue;
    // A node on the way that holds a value of another level has precedence
    // over this member.
    bool overridden = false;
    SymbolTreeNode* node = walkExisting(growth.path, member, level, overridden);
    if (!node) return;
    if (!member->getValue()) {
      if (!member->getMembers().empty() && !overridden) {
        const std::size_t length = path.getPath().size();
        path.appendNode(member);
        node->grow_max_paths_from_members(member->getMembers(), level, growth);
        path.truncate(length);
      }
      continue;
    }
    if (node->assignedLevel == level) {
      const Token at = Analysis::lastOf(member->getTargetSegments());
      shared->errorReporter->reportError(SymbolAlreadyAssigned::create(at, path.getPath().back().getSourceId()));
      continue;
    }
    node->assignedLevel = level;
    if (overridden) continue;
    if (node->insertValuedPathAndReportDuplicates(copyWith(growth.path, member))) node->valuedLevel = level;
  }
}

void SymbolTreeNode::grow_max_paths_from_types(Members members, std::size_t next, Growth& growth) {
  for (; next < members->size(); ++next) {
    const auto& member = (*members)[next];
    if (!member->isValid()) continue;
    // Nothing to grow into: grow_max_paths_from_members has walked it.
    auto type = growableType(*member);
    if (!type && member->getMembers().empty()) continue;
    bool valued = false;
    SymbolTreeNode* node = walkExisting(growth.path, member, 0, valued);
    if (!node) return;
    // A value given at a level of higher precedence hides the type's
    // defaults; a trait-typed attribute takes no values from its type.
    if (type && (type->isTrait() || valued)) type = nullptr;
    if (!type && member->getMembers().empty()) continue;
    scheduleMember(growth, member, type,
                   [node, member, &growth] { node->grow_max_paths_from_types(nestedOf(member), 0, growth); },
                   [node, member, &growth] { node->grow_max_paths(excludedFor(*member), growth); },
                   [this, members, next, &growth] { grow_max_paths_from_types(members, next + 1, growth); });
    return;
  }
}

PathPtr SymbolTreeNode::insertValuedPathAndReportDuplicates(const PathPtr& path) {
  if (auto tree = shared->tree.lock()) {
    auto value = path->getValue();
    auto valueType = value ? value->getType() : nullptr;
    // The growth keeps its path and its node in step: the path leads from
    // the root to this node, whose declaring assignment gives the type.
    auto declared = declaringAssignment ? declaringAssignment->getType() : nullptr;
    if (valueType && declared && value->isValid() && !valueType->isAssignableTo(declared)) return nullptr;
  }
  if (valuedPath) return nullptr;
  valuedPath = path;
  return path;
}

}  // namespace tavrin
