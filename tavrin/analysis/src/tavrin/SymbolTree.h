#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tavrin/Token.h>
#include <tavrin/OrderedMap.h>

namespace tavrin {

class Annotation;
class ErrorReporter;
class MemberAccess;
class ModelDeclaration;
class Node;
class SymbolTree;
class TopologicalPath;
class Type;
class VarAssignment;

using PathPtr = std::shared_ptr<TopologicalPath>;

// SymbolTreeNode is one attribute position of the symbol tree: the
// assignment that declares the attribute's type, the one path whose value
// the attribute takes, the annotations that apply here, and the attributes
// one name further down. Its maps iterate in insertion order, so everything
// collected from the tree comes out the same on every run.
class SymbolTreeNode {
 public:
  using Ptr = std::shared_ptr<SymbolTreeNode>;
  // One growth from a root: a single working path, extended on the way down
  // and shortened on the way back (only a path that is kept is copied), and
  // the models being grown on it, as the lengths of the path at which each
  // was entered and as a set for the test whether a model is met again.
  //
  // Going into a model (an attribute's type, a trait, a base) is not a
  // native call but work put on the growth's own stack of tasks, run last
  // first, so containment and inheritance of any depth take heap, not stack.
  struct Growth {
    using Task = std::function<void()>;
    PathPtr path;
    std::vector<std::size_t> modelEnds;
    std::unordered_set<const Node*> models;
    std::vector<Task> tasks;
    // The lengths of the path before each step still to be taken back.
    std::vector<std::size_t> stepLengths;
    // Numbers the levels of the second pass (see `grow_max_paths`).
    std::uint32_t levels = 0;

    // Puts the tasks on the stack so that they run in the order given,
    // before any task that is already there.
    // (Each task is moved, never copied: a copy would copy what it holds.)
    template <typename... Next>
    void schedule(Next&&... next) {
      Task given[] = {Task(std::forward<Next>(next))...};
      for (std::size_t i = sizeof...(Next); i > 0; --i) tasks.push_back(std::move(given[i - 1]));
    }
    // Runs tasks until none are left.
    void run();
    // Tasks that extend the path by one syntax node, and take that back.
    Task enter(std::shared_ptr<Node> node);
    Task leave();
  };
  using Members = std::shared_ptr<const std::vector<std::shared_ptr<VarAssignment>>>;
  // Emptiness of the model types met by one walk of the tree.
  using EmptinessMemo = std::unordered_map<const ModelDeclaration*, bool>;

  static Ptr create(std::weak_ptr<SymbolTree> tree, std::shared_ptr<ErrorReporter> errorReporter);

  // Only `create` can make the key, so nodes are always owned by a shared
  // pointer: the tree's, or their parent's.
  class Key {
    friend class SymbolTreeNode;
    Key() = default;
  };
  // What all nodes of one tree refer to, held once for them.
  struct Shared {
    std::weak_ptr<SymbolTree> tree;
    std::shared_ptr<ErrorReporter> errorReporter;
  };
  SymbolTreeNode(Key, std::shared_ptr<const Shared> shared) : shared(std::move(shared)) {}
  // Releases the nodes below with a stack of its own: a deep tree would
  // otherwise be released by as many nested destructor calls.
  ~SymbolTreeNode();

  const std::shared_ptr<VarAssignment>& getDeclaringAssignment() const { return declaringAssignment; }
  const PathPtr& getValuedPath() const { return valuedPath; }
  using Children = OrderedMap<std::string, Ptr>;
  // Every annotation of one identifier that applies here, in source order:
  // all copies written at the level that first gave the identifier (the
  // object's own block before its type, a model before its base).
  using AnnotationPaths = OrderedMap<std::string, std::vector<PathPtr>>;
  const Children& getChildren() const;
  const AnnotationPaths& getAnnotationPaths() const;
  Ptr getChild(const std::string& symbol) const;

  // Queries.
  // The node the names of the access (from `start` on) lead to, or null.
  const SymbolTreeNode* followMemberAccess(const std::shared_ptr<MemberAccess>& access, unsigned long start) const;
  std::vector<std::shared_ptr<Type>> followOuterTypes(const PathPtr& path, unsigned long until) const;
  // The same types appended to `out`.
  void followOuterTypes(const PathPtr& path, unsigned long until, std::vector<std::shared_ptr<Type>>& out) const;
  void collectMaximalValuedPaths(std::vector<PathPtr>& out) const;
  void collectMaximalValuedPathsForMemberAccess(const std::shared_ptr<MemberAccess>& access, std::vector<PathPtr>& out,
                                                unsigned long start);
  void collectAnnotations(std::vector<PathPtr>& out) const;
  void collectEmptyPaths(std::vector<PathPtr>& out, const PathPtr& path, EmptinessMemo& memo) const;
  // Reports 30003 for every declared leaf attribute below that has no value.
  void invalidatePathsAndReportErrors(const PathPtr& path, EmptinessMemo& memo) const;

  // Growth, first pass: nodes, declaring assignments, annotations, and
  // models that contain themselves (30004). Each grows from the last step of
  // the growth's path.
  void grow_outer_types(const std::shared_ptr<ModelDeclaration>& excluded, Growth& growth);
  void grow_outer_types_from_members(const std::vector<std::shared_ptr<Annotation>>& annotations,
                                     const std::vector<std::shared_ptr<VarAssignment>>& members, Growth& growth);
  // From the member at `next` on; the members are kept alive by `members`.
  void grow_outer_types_from_types(Members members, std::size_t next, Growth& growth);
  // Growth, second pass: the valued path of every attribute, by precedence,
  // and values given twice within one level (20007). Each call is a level
  // of its own, numbered by the growth; nodes are marked with the level that
  // gave them a value and the level that last assigned them.
  void grow_max_paths(const std::shared_ptr<ModelDeclaration>& excluded, Growth& growth);
  void grow_max_paths_from_members(const std::vector<std::shared_ptr<VarAssignment>>& members, std::uint32_t level,
                                   Growth& growth);
  void grow_max_paths_from_types(Members members, std::size_t next, Growth& growth);
  PathPtr insertValuedPathAndReportDuplicates(const PathPtr& path);

 private:
  // The node reached by the member's target segments, children made on the
  // way.
  SymbolTreeNode* walkCreating(const VarAssignment& member);
  // The node reached by the member's target segments, or null (logged) when
  // one is missing. `valued` is set when a node on the way holds a valued
  // path not given at `level` (any valued path for level 0).
  SymbolTreeNode* walkExisting(const PathPtr& path, const std::shared_ptr<VarAssignment>& member,
                               std::uint32_t level, bool& valued);
  void reportCycle(const std::shared_ptr<ModelDeclaration>& model, const Growth& growth) const;
  // 30003 for this declared leaf attribute at the end of `path`.
  void reportMissingValue(TopologicalPath& path) const;
  // The excluded model of a typed member's descent into its type.
  static std::shared_ptr<ModelDeclaration> excludedFor(const VarAssignment& member);

  std::shared_ptr<const Shared> shared;
  std::shared_ptr<VarAssignment> declaringAssignment;
  PathPtr valuedPath;
  // Made on first insertion: most nodes are leaves without annotations, and
  // there is one node per attribute.
  std::unique_ptr<Children> children;
  std::unique_ptr<AnnotationPaths> annotationPaths;
  // Levels of the second growth pass (0 for none): the one that gave the
  // valued path, the one that last assigned this node.
  std::uint32_t valuedLevel = 0;
  std::uint32_t assignedLevel = 0;
};

// SymbolTree indexes, for one analysis, every attribute reachable from the
// root syntax nodes (const models, the analysed model, top-level
// assignments) by a dotted chain of attribute names, through nested blocks,
// attribute types, traits and bases.
class SymbolTree : public std::enable_shared_from_this<SymbolTree> {
 public:
  static std::shared_ptr<SymbolTree> fromRootNodes(const std::vector<std::shared_ptr<Node>>& roots,
                                                   std::shared_ptr<ErrorReporter> errorReporter);

  SymbolTreeNode::Ptr getRootNode(const std::shared_ptr<Node>& root) const;

  SymbolTreeNode::Ptr followPath(const PathPtr& path) const;
  std::vector<PathPtr> lookupMaximalValuedPaths() const;
  std::vector<PathPtr> lookupAnnotations() const;
  // The paths of attributes whose type is an empty model, with their outer
  // types set.
  std::vector<PathPtr> lookupEmptyTypes() const;
  void invalidatePathsAndReportErrors() const;
  std::shared_ptr<Type> lookupTypeFromPath(const PathPtr& path) const;
  std::shared_ptr<Type> lookupTypeFromPathUntil(const PathPtr& path, unsigned long until) const;
  std::vector<std::shared_ptr<Type>> lookupTypesFromPath(const PathPtr& path) const;
  // The same types in `out`, which is emptied first: one list for many paths.
  void lookupTypesFromPath(const PathPtr& path, std::vector<std::shared_ptr<Type>>& out) const;
  std::shared_ptr<Type> lookupTypeFromMemberAccess(const PathPtr& path, const std::shared_ptr<MemberAccess>& access,
                                                   unsigned long start) const;
  std::vector<PathPtr> lookupMaximalValuedPathsFromPath(const PathPtr& path) const;
  std::vector<PathPtr> lookupMaximalValuedPathsFromMemberAccess(const PathPtr& path,
                                                                const std::shared_ptr<MemberAccess>& access,
                                                                unsigned long start) const;
  std::vector<PathPtr> lookupMaximalValuedPathsFromFromIdentifier(const PathPtr& path, const Token& identifier) const;
  std::shared_ptr<Type> lookupTypeFromIdentifier(const PathPtr& path, Token identifier) const;
  bool isPathReference(const PathPtr& path) const;
  // The root node of the path's first syntax node, or null.
  SymbolTreeNode::Ptr rootOf(const PathPtr& path) const;

 private:
  explicit SymbolTree(std::shared_ptr<ErrorReporter> errorReporter) : errorReporter(std::move(errorReporter)) {}

  OrderedMap<std::shared_ptr<Node>, SymbolTreeNode::Ptr> rootNodes;
  std::shared_ptr<ErrorReporter> errorReporter;
};

}  // namespace tavrin
