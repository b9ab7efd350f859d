// Growth of the symbol tree: the outer-type pass that makes the nodes, and
// the max-path pass that chooses every attribute's valued path.
#include <tavrin/SymbolTree.h>

#include <spdlog/spdlog.h>

#include <algorithm>

#include <tavrin/analysis/SyntaxTree.h>
#include <tavrin/analysis/Tokens.h>

namespace tavrin {

// The members of a model or trait are all its declarations, an assignment's
// nested members are assignments only: either list is read where it lies,
// its assignments in order.
class SymbolTreeNode::Assignments {
 public:
  Assignments() = default;
  explicit Assignments(const std::vector<std::shared_ptr<Node>>& members)
      : nodes_(members.data()), size_(members.size()) {}
  explicit Assignments(const std::vector<std::shared_ptr<VarAssignment>>& members)
      : assignments_(members.data()), size_(members.size()) {}

  std::size_t size() const { return size_; }
  // The member at `i` when it is an assignment, else null.
  VarAssignment* operator[](std::size_t i) const {
    if (assignments_) return assignments_[i].get();
    Node* member = nodes_[i].get();
    return member->isVarAssignment() ? static_cast<VarAssignment*>(member) : nullptr;
  }

 private:
  const std::shared_ptr<Node>* nodes_ = nullptr;
  const std::shared_ptr<VarAssignment>* assignments_ = nullptr;
  std::size_t size_ = 0;
};

// The models being grown: a set of pointers in one table (open addressing),
// which allocates only when it grows past its largest yet, however often
// models are entered and left.
class SymbolTreeNode::ModelSet {
 public:
  bool contains(const Node* model) const {
    if (slots_.empty()) return false;
    for (std::size_t i = home(model);; i = (i + 1) & mask()) {
      if (slots_[i] == model) return true;
      if (!slots_[i]) return false;
    }
  }
  // Only for a model not in the set.
  void insert(const Node* model) {
    if (2 * (size_ + 1) > slots_.size()) rehash(std::max<std::size_t>(16, 2 * slots_.size()));
    place(model);
    ++size_;
  }
  void erase(const Node* model) {
    if (slots_.empty()) return;
    std::size_t i = home(model);
    while (slots_[i] != model) {
      if (!slots_[i]) return;
      i = (i + 1) & mask();
    }
    // Later entries of the run that could sit in the freed slot move back
    // into it, so every entry stays reachable from its home slot.
    for (std::size_t j = (i + 1) & mask(); slots_[j]; j = (j + 1) & mask()) {
      const std::size_t h = home(slots_[j]);
      const bool between = i <= j ? (i < h && h <= j) : (i < h || h <= j);
      if (between) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = nullptr;
    --size_;
  }

 private:
  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t home(const Node* model) const {
    auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(model));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h) & mask();
  }
  void place(const Node* model) {
    std::size_t i = home(model);
    while (slots_[i]) i = (i + 1) & mask();
    slots_[i] = model;
  }
  void rehash(std::size_t capacity) {
    std::vector<const Node*> old(capacity, nullptr);
    old.swap(slots_);
    for (const Node* model : old)
      if (model) place(model);
  }

  std::vector<const Node*> slots_;
  std::size_t size_ = 0;
};

// One growth from a root: a single working path, extended on the way down
// and shortened on the way back (only a path that is kept is copied), and
// the models being grown on it, as the lengths of the path at which each was
// entered and as a set for the test whether a model is met again.
//
// Going into a model (an attribute's type, a trait, a base) is not a native
// call but work put on the growth's own stack of tasks, run last first, so
// containment and inheritance of any depth take heap, not stack. A task is a
// plain record: the syntax and symbol-tree nodes it names are alive for the
// whole growth (the roots hold them), so it holds them by plain pointer, and
// the stack of tasks allocates only when it grows past its longest yet.
struct SymbolTreeNode::Growth {
  enum class Pass : std::uint8_t { OuterTypes, MaxPaths };
  enum class Step : std::uint8_t {
    // Extends the path by the steps of `subject`.
    Enter,
    // Takes back the steps of the last Enter.
    Leave,
    // Grows `node` from the last step of the path, in this growth's pass.
    Grow,
    // The typed and nested members of `members` from `next` on, grown into
    // below `node`.
    FromTypes,
    // Into the member's type `subject`, growing `node` from it; `other` is
    // the member.
    IntoType,
    // Into each trait of the model `subject`, then its base unless it is
    // `other` (the excluded model), growing `node` from each; then the model
    // is left.
    TraitsAndBase,
    // Into the trait `subject` if it is valid, growing `node` from it.
    IntoTrait,
    // Into the parent of the trait `subject`, if any, growing `node` from it.
    IntoParent,
    // The model `subject` is grown no more.
    LeaveModel,
  };
  struct Task {
    Step step;
    SymbolTreeNode* node = nullptr;
    Node* subject = nullptr;
    const Node* other = nullptr;
    Assignments members{};
    std::size_t next = 0;
  };

  explicit Growth(Pass pass) : pass(pass) {}

  Pass pass;
  PathPtr path;
  std::vector<std::size_t> modelEnds;
  ModelSet models;
  std::vector<Task> tasks;
  // The lengths of the path before each step still to be taken back.
  std::vector<std::size_t> stepLengths;
  // Numbers the levels of the second pass (see `grow_max_paths`).
  std::uint32_t levels = 0;

  // Puts the tasks on the stack so that they run in the order given, before
  // any task that is already there.
  template <typename... Next>
  void schedule(const Next&... next) {
    const Task given[] = {next...};
    for (std::size_t i = sizeof...(Next); i > 0; --i) tasks.push_back(given[i - 1]);
  }
  // Runs tasks until none are left.
  void run();
  // Grows `node` from the last step of the path.
  void grow(SymbolTreeNode& node, const ModelDeclaration* excluded) {
    if (pass == Pass::OuterTypes) {
      node.grow_outer_types(excluded, *this);
    } else {
      node.grow_max_paths(excluded, *this);
    }
  }
  // Into `into` and out again, growing `node` from it in between.
  void scheduleInto(Node& into, SymbolTreeNode& node, const ModelDeclaration* excluded) {
    schedule(Task{.step = Step::Enter, .subject = &into}, Task{.step = Step::Grow, .node = &node, .other = excluded},
             Task{.step = Step::Leave});
  }
  // A member's turn: into the member, its nested members, into its type (if
  // any), out of the member, and then the members after it.
  void scheduleMember(SymbolTreeNode& owner, const Assignments& members, std::size_t at, SymbolTreeNode& node,
                      ModelDeclaration* type) {
    VarAssignment* member = members[at];
    const Task enter{.step = Step::Enter, .subject = member};
    const Task nested{.step = Step::FromTypes, .node = &node, .members = Assignments(member->getMembers())};
    const Task leave{.step = Step::Leave};
    const Task rest{.step = Step::FromTypes, .node = &owner, .members = members, .next = at + 1};
    if (type) {
      schedule(enter, nested, Task{.step = Step::IntoType, .node = &node, .subject = type, .other = member}, leave,
               rest);
    } else {
      schedule(enter, nested, leave, rest);
    }
  }
  // Marks the model as being grown at the current end of the working path.
  void enterModel(const Node* model) {
    modelEnds.push_back(path->getPath().size());
    models.insert(model);
  }
};

namespace {

// The shared pointer that owns a syntax node the growth holds by plain
// pointer: paths hold their steps' nodes.
std::shared_ptr<Node> owned(Node& node) {
  switch (node.getNodeType()) {
    case NodeType::VarAssignment:
      return static_cast<VarAssignment&>(node).shared_from_this();
    case NodeType::ModelDeclaration:
      return static_cast<ModelDeclaration&>(node).shared_from_this();
    case NodeType::TraitImpl:
      return static_cast<TraitImpl&>(node).shared_from_this();
    case NodeType::Annotation:
      return static_cast<Annotation&>(node).shared_from_this();
    default:
      return nullptr;
  }
}

ModelDeclaration* asModel(Node* node) {
  return isa<ModelDeclaration>(node) ? static_cast<ModelDeclaration*>(node) : nullptr;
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
ModelDeclaration* growableType(const VarAssignment& member) {
  if (!member.hasType() || member.getTargetTypes().empty()) return nullptr;
  return asModel(member.getType().get());
}

}  // namespace

void SymbolTreeNode::Growth::run() {
  while (!tasks.empty()) {
    const Task task = tasks.back();
    tasks.pop_back();
    switch (task.step) {
      case Step::Enter:
        stepLengths.push_back(path->getPath().size());
        path->appendNode(owned(*task.subject));
        break;
      case Step::Leave:
        path->truncate(stepLengths.back());
        stepLengths.pop_back();
        break;
      case Step::Grow:
        grow(*task.node, static_cast<const ModelDeclaration*>(task.other));
        break;
      case Step::FromTypes:
        if (pass == Pass::OuterTypes) {
          task.node->grow_outer_types_from_types(task.members, task.next, *this);
        } else {
          task.node->grow_max_paths_from_types(task.members, task.next, *this);
        }
        break;
      case Step::IntoType:
        scheduleInto(*task.subject, *task.node, excludedFor(static_cast<const VarAssignment&>(*task.other)));
        break;
      case Step::TraitsAndBase: {
        const auto& model = static_cast<const ModelDeclaration&>(*task.subject);
        const auto* excluded = static_cast<const ModelDeclaration*>(task.other);
        // Run in the order: the traits, the base, the model left.
        tasks.push_back(Task{.step = Step::LeaveModel, .subject = task.subject});
        if (auto base = model.getExtends(); base && base.get() != excluded) scheduleInto(*base, *task.node, excluded);
        const auto& traits = model.getTraits();
        for (auto trait = traits.rbegin(); trait != traits.rend(); ++trait)
          tasks.push_back(Task{.step = Step::IntoTrait, .node = task.node, .subject = trait->get(), .other = excluded});
        break;
      }
      case Step::IntoTrait:
        if (task.subject->isValid())
          scheduleInto(*task.subject, *task.node, static_cast<const ModelDeclaration*>(task.other));
        break;
      case Step::IntoParent:
        if (auto parent = static_cast<const TraitImpl&>(*task.subject).getParent())
          scheduleInto(*parent, *task.node, static_cast<const ModelDeclaration*>(task.other));
        break;
      case Step::LeaveModel:
        modelEnds.pop_back();
        models.erase(task.subject);
        break;
    }
  }
}

std::shared_ptr<SymbolTree> SymbolTree::fromRootNodes(const std::vector<std::shared_ptr<Node>>& roots,
                                                      std::shared_ptr<ErrorReporter> errorReporter) {
  auto tree = std::shared_ptr<SymbolTree>(new SymbolTree(errorReporter));
  using Growth = SymbolTreeNode::Growth;
  Growth outerTypes(Growth::Pass::OuterTypes);
  Growth maxPaths(Growth::Pass::MaxPaths);
  for (const auto& root : roots) {
    // A root listed twice keeps its first node and is not grown again, so its
    // diagnostics are not repeated.
    if (tree->rootNodes.find(root)) continue;
    auto& node = *tree->rootNodes.insert(root, tree->makeNode({}));
    for (Growth* growth : {&outerTypes, &maxPaths}) {
      growth->path = TopologicalPath::fromNode(root);
      growth->grow(node, nullptr);
      growth->run();
    }
  }
  return tree;
}

SymbolTreeNode* SymbolTreeNode::walkCreating(const VarAssignment& member) {
  SymbolTreeNode* current = this;
  for (const auto& segment : member.getTargetSegments()) current = current->childOrCreate(segment.lexeme);
  return current;
}

SymbolTreeNode* SymbolTreeNode::walkExisting(const PathPtr& path, VarAssignment& member, std::uint32_t level,
                                             bool& valued) {
  SymbolTreeNode* current = this;
  for (const auto& segment : member.getTargetSegments()) {
    const Ptr* child = current->getChildren().find(segment.lexeme);
    if (!child) {
      // Outer-type growth made a node for every target; this is a guard.
      SPDLOG_ERROR("Missing branch for {}", TopologicalPath::fromAppend(path, owned(member))->toString());
      return nullptr;
    }
    current = child->get();
    if (current->valuedPath && !(level != 0 && current->valuedLevel == level)) valued = true;
  }
  return current;
}

const ModelDeclaration* SymbolTreeNode::excludedFor(const VarAssignment& member) {
  if (member.getTypeModifierKind() != TokenType::Becomes) return nullptr;
  const auto& targetTypes = member.getTargetTypes();
  return asModel(targetTypes.back()->getType().get());
}

void SymbolTreeNode::reportCycle(const ModelDeclaration& model, const Growth& growth) const {
  // Every model being grown lies on the one working path, so the paths of
  // the cycle share the shortest of them.
  const TopologicalPath& path = *growth.path;
  const size_t prefix = growth.modelEnds.front();
  const Token at = prefix > 0 ? path.getPath()[prefix - 1].getNameToken() : model.getNameToken();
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
  tree_->errorReporter->reportError(CircularDependency::create(at.line, at.column, model.getSourceIdOrDefault(), text));
}

void SymbolTreeNode::grow_outer_types(const ModelDeclaration* excluded, Growth& growth) {
  TopologicalPath& path = *growth.path;
  // The path's steps move as it grows; their nodes stay.
  Node* last = path.getPath().back().getNode().get();
  if (path.getPath().size() == 1 && last->isVarAssignment()) {
    if (!declaringAssignment) declaringAssignment = static_cast<VarAssignment*>(last);
    return;
  }
  using Task = Growth::Task;
  using Step = Growth::Step;
  if (auto* model = asModel(last)) {
    if (growth.models.contains(model)) {
      reportCycle(*model, growth);
      return;
    }
    growth.enterModel(model);
    const Assignments members(model->getMembers());
    grow_outer_types_from_members(model->getAnnotations(), true, members, growth);
    // Then the types, the traits, the base, and the model is left.
    growth.schedule(Task{.step = Step::FromTypes, .node = this, .members = members},
                    Task{.step = Step::TraitsAndBase, .node = this, .subject = model, .other = excluded});
  } else if (isa<TraitImpl>(last)) {
    const auto& trait = static_cast<TraitImpl&>(*last);
    const Assignments members(trait.getMembers());
    grow_outer_types_from_members(trait.getAnnotations(), true, members, growth);
    growth.schedule(Task{.step = Step::FromTypes, .node = this, .members = members},
                    Task{.step = Step::IntoParent, .node = this, .subject = last, .other = excluded});
  } else if (last->isVarAssignment()) {
    const auto& assignment = static_cast<VarAssignment&>(*last);
    const Assignments members(assignment.getMembers());
    grow_outer_types_from_members(assignment.getAnnotations(), false, members, growth);
    grow_outer_types_from_types(members, 0, growth);
  }
}

void SymbolTreeNode::grow_outer_types_from_members(const std::vector<std::shared_ptr<Annotation>>& annotations,
                                                   bool withoutDoc, const Assignments& members, Growth& growth) {
  TopologicalPath& path = *growth.path;
  for (const auto& annotation : annotations) {
    const std::string& key = annotation->getIdentifier().lexeme;
    if (withoutDoc && key == "doc") continue;
    if (!annotationPaths) annotationPaths = std::make_unique<AnnotationPaths>();
    std::vector<PathPtr>& paths = annotationPaths->insert(key, {});
    // A level of lower precedence (a type, a base) gives way; a further copy
    // at the same level is kept after the first.
    if (!paths.empty() && levelOf(*paths.front()) != levelOf(path)) continue;
    paths.push_back(TopologicalPath::fromAppend(growth.path, annotation));
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    VarAssignment* member = members[i];
    if (!member || !member->isValid()) continue;
    SymbolTreeNode* node = walkCreating(*member);
    if (member->hasType() && !node->declaringAssignment) node->declaringAssignment = member;
    if (member->getAnnotations().empty() && member->getMembers().empty()) continue;
    // Nested blocks are as deep as the source nests them, which the parser
    // bounds.
    const std::size_t length = path.getPath().size();
    path.appendNode(member->shared_from_this());
    node->grow_outer_types_from_members(member->getAnnotations(), false, Assignments(member->getMembers()), growth);
    path.truncate(length);
  }
}

void SymbolTreeNode::grow_outer_types_from_types(const Assignments& members, std::size_t next, Growth& growth) {
  for (; next < members.size(); ++next) {
    const VarAssignment* member = members[next];
    if (!member || !member->isValid()) continue;
    auto* type = growableType(*member);
    if (!type && member->getMembers().empty()) continue;
    // Made by grow_outer_types_from_members already: only found here.
    SymbolTreeNode* node = walkCreating(*member);
    // The member's nested members, then its type, then the members after it.
    growth.scheduleMember(*this, members, next, *node, type);
    return;
  }
}

void SymbolTreeNode::grow_max_paths(const ModelDeclaration* excluded, Growth& growth) {
  TopologicalPath& path = *growth.path;
  Node* last = path.getPath().back().getNode().get();
  if (path.getPath().size() == 1 && last->isVarAssignment()) {
    if (!valuedPath) valuedPath = TopologicalPath::copy(path, 0);
    return;
  }
  const std::uint32_t level = ++growth.levels;
  using Task = Growth::Task;
  using Step = Growth::Step;
  if (auto* model = asModel(last)) {
    // A model met again was reported by the outer-type growth.
    if (growth.models.contains(model)) return;
    growth.enterModel(model);
    const Assignments members(model->getMembers());
    grow_max_paths_from_members(members, level, growth);
    growth.schedule(Task{.step = Step::FromTypes, .node = this, .members = members},
                    Task{.step = Step::TraitsAndBase, .node = this, .subject = model, .other = excluded});
  } else if (isa<TraitImpl>(last)) {
    const Assignments members(static_cast<TraitImpl&>(*last).getMembers());
    grow_max_paths_from_members(members, level, growth);
    growth.schedule(Task{.step = Step::FromTypes, .node = this, .members = members},
                    Task{.step = Step::IntoParent, .node = this, .subject = last, .other = excluded});
  } else if (last->isVarAssignment()) {
    const Assignments members(static_cast<VarAssignment&>(*last).getMembers());
    grow_max_paths_from_members(members, level, growth);
    grow_max_paths_from_types(members, 0, growth);
  }
}

void SymbolTreeNode::grow_max_paths_from_members(const Assignments& members, std::uint32_t level, Growth& growth) {
  TopologicalPath& path = *growth.path;
  for (std::size_t i = 0; i < members.size(); ++i) {
    VarAssignment* member = members[i];
    if (!member || !member->isValid()) continue;
    // A node on the way that holds a value of another level has precedence
    // over this member.
    bool overridden = false;
    SymbolTreeNode* node = walkExisting(growth.path, *member, level, overridden);
    if (!node) return;
    if (!member->getValue()) {
      if (!member->getMembers().empty() && !overridden) {
        const std::size_t length = path.getPath().size();
        path.appendNode(member->shared_from_this());
        node->grow_max_paths_from_members(Assignments(member->getMembers()), level, growth);
        path.truncate(length);
      }
      continue;
    }
    if (node->assignedLevel == level) {
      const Token at = Analysis::lastOf(member->getTargetSegments());
      tree_->errorReporter->reportError(SymbolAlreadyAssigned::create(at, path.getPath().back().getSourceId()));
      continue;
    }
    node->assignedLevel = level;
    if (overridden) continue;
    if (node->takeValue(growth.path, *member)) node->valuedLevel = level;
  }
}

void SymbolTreeNode::grow_max_paths_from_types(const Assignments& members, std::size_t next, Growth& growth) {
  for (; next < members.size(); ++next) {
    VarAssignment* member = members[next];
    if (!member || !member->isValid()) continue;
    // Nothing to grow into: grow_max_paths_from_members has walked it.
    auto* type = growableType(*member);
    if (!type && member->getMembers().empty()) continue;
    bool valued = false;
    SymbolTreeNode* node = walkExisting(growth.path, *member, 0, valued);
    if (!node) return;
    // A value given at a level of higher precedence hides the type's
    // defaults; a trait-typed attribute takes no values from its type.
    if (type && (type->isTrait() || valued)) type = nullptr;
    if (!type && member->getMembers().empty()) continue;
    growth.scheduleMember(*this, members, next, *node, type);
    return;
  }
}

bool SymbolTreeNode::takeValue(const PathPtr& path, VarAssignment& member) {
  if (valuedPath) return false;
  // The growth keeps its path and its node in step: the path leads from the
  // root to this node, whose declaring assignment gives the type.
  const auto& value = member.getValue();
  auto valueType = value->getType();
  auto declared = declaringAssignment ? declaringAssignment->getType() : nullptr;
  if (valueType && declared && value->isValid() && !valueType->isAssignableTo(declared)) return false;
  valuedPath = TopologicalPath::fromAppend(path, member.shared_from_this());
  return true;
}

}  // namespace tavrin
