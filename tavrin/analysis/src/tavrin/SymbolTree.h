#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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
// one name further down. Children and annotations iterate in insertion
// order, so everything collected from the tree comes out the same on every
// run.
//
// The tree owns its nodes (see SymbolTree): a node is valid as long as its
// tree. It refers to syntax nodes in place, which outlive the tree: its
// declaring assignment, and its name under its parent (the target segment of
// the member that first reached it).
class SymbolTreeNode {
 public:
  // A node of a tree, which the tree owns.
  class Ptr {
   public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    Ptr(SymbolTreeNode* node) : node_(node) {}
    SymbolTreeNode* get() const { return node_; }
    SymbolTreeNode* operator->() const { return node_; }
    SymbolTreeNode& operator*() const { return *node_; }
    explicit operator bool() const { return node_ != nullptr; }
    friend bool operator==(const Ptr&, const Ptr&) = default;
    friend bool operator==(const Ptr& ptr, std::nullptr_t) { return !ptr.node_; }

   private:
    SymbolTreeNode* node_ = nullptr;
  };
  // Emptiness of the model types met by one walk of the tree.
  using EmptinessMemo = std::unordered_map<const ModelDeclaration*, bool>;

  // The children of a node, in insertion order, as (name, node) entries.
  class Children {
   public:
    struct Entry {
      std::string_view first;
      Ptr second;
    };
    class iterator {
     public:
      iterator() = default;
      explicit iterator(const SymbolTreeNode* at) : at_(at) {}
      Entry operator*() const { return {at_->name_, at_->self()}; }
      iterator& operator++() {
        at_ = at_->nextSibling_.get();
        return *this;
      }
      bool operator==(const iterator&) const = default;
      const SymbolTreeNode* node() const { return at_; }

     private:
      const SymbolTreeNode* at_ = nullptr;
    };

    explicit Children(const SymbolTreeNode& owner) : owner_(owner) {}
    // The child named `symbol`, or null. The pointer is valid until a child
    // is added to this node.
    const Ptr* find(std::string_view symbol) const;
    bool empty() const { return owner_.childCount_ == 0; }
    std::size_t size() const { return owner_.childCount_; }
    iterator begin() const { return iterator(owner_.firstChild_.get()); }
    iterator end() const { return iterator(); }

   private:
    const SymbolTreeNode& owner_;
  };

  // Every annotation of one identifier that applies here, in source order:
  // all copies written at the level that first gave the identifier (the
  // object's own block before its type, a model before its base).
  using AnnotationPaths = OrderedMap<std::string_view, std::vector<PathPtr>, std::hash<std::string_view>>;

  SymbolTreeNode(const SymbolTreeNode&) = delete;
  SymbolTreeNode& operator=(const SymbolTreeNode&) = delete;
  ~SymbolTreeNode();

  VarAssignment* getDeclaringAssignment() const { return declaringAssignment; }
  const PathPtr& getValuedPath() const { return valuedPath; }
  Children getChildren() const { return Children(*this); }
  const AnnotationPaths& getAnnotationPaths() const;
  Ptr getChild(std::string_view symbol) const;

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

 private:
  friend class SymbolTree;
  // One growth from a root (see SymbolTreeGrowth.cpp).
  struct Growth;
  // The assignments among a syntax node's members, read in place.
  class Assignments;
  class ModelSet;

  // Growth, first pass: nodes, declaring assignments, annotations, and
  // models that contain themselves (30004). Each grows from the last step of
  // the growth's path.
  void grow_outer_types(const ModelDeclaration* excluded, Growth& growth);
  // The annotations named "doc" are left out when `withoutDoc` is set.
  void grow_outer_types_from_members(const std::vector<std::shared_ptr<Annotation>>& annotations, bool withoutDoc,
                                     const Assignments& members, Growth& growth);
  // From the member at `next` on.
  void grow_outer_types_from_types(const Assignments& members, std::size_t next, Growth& growth);
  // Growth, second pass: the valued path of every attribute, by precedence,
  // and values given twice within one level (20007). Each call is a level
  // of its own, numbered by the growth; nodes are marked with the level that
  // gave them a value and the level that last assigned them.
  void grow_max_paths(const ModelDeclaration* excluded, Growth& growth);
  void grow_max_paths_from_members(const Assignments& members, std::uint32_t level, Growth& growth);
  void grow_max_paths_from_types(const Assignments& members, std::size_t next, Growth& growth);
  // Gives this node the member's value, as the working path with the member
  // appended, unless the node has a value already or the value's type does
  // not fit the declared one; answers whether it did.
  bool takeValue(const PathPtr& path, VarAssignment& member);

  // The node reached by the member's target segments, children made on the
  // way.
  SymbolTreeNode* walkCreating(const VarAssignment& member);
  // The node reached by the member's target segments, or null (logged) when
  // one is missing. `valued` is set when a node on the way holds a valued
  // path not given at `level` (any valued path for level 0).
  SymbolTreeNode* walkExisting(const PathPtr& path, VarAssignment& member, std::uint32_t level, bool& valued);
  void reportCycle(const ModelDeclaration& model, const Growth& growth) const;
  // 30003 for this declared leaf attribute at the end of `path`.
  void reportMissingValue(TopologicalPath& path) const;
  // The excluded model of a typed member's descent into its type.
  static const ModelDeclaration* excludedFor(const VarAssignment& member);

  // The table of children by name, once a node has more than a few.
  struct ChildIndex;
  static constexpr std::uint32_t LinearLimit = 8;

  SymbolTreeNode() = default;
  // The node itself, as its parent's list holds it.
  Ptr self() const { return Ptr(const_cast<SymbolTreeNode*>(this)); }
  // The child named `symbol`, made (at the end of the children) if missing.
  SymbolTreeNode* childOrCreate(std::string_view symbol);

  SymbolTree* tree_ = nullptr;
  VarAssignment* declaringAssignment = nullptr;
  PathPtr valuedPath;
  // Made on first insertion: most nodes are leaves without annotations.
  std::unique_ptr<AnnotationPaths> annotationPaths;
  // The name under the parent; empty for a root.
  std::string_view name_;
  Ptr firstChild_;
  SymbolTreeNode* lastChild_ = nullptr;
  Ptr nextSibling_;
  std::unique_ptr<ChildIndex> childIndex_;
  std::uint32_t childCount_ = 0;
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

  ~SymbolTree();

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
  // The same types for a path already followed: `root` is the root node of
  // its first step (null for none) and, for a path without annotation
  // steps, `followed[k]` the node its k-th symbol step leads to (null from
  // the first missing one on). Left empty, the path is followed here.
  // `kept` first types already in `out` stay: those this lookup gave an
  // earlier path, followed to the same first nodes.
  void lookupTypesFromPath(const PathPtr& path, const SymbolTreeNode* root,
                           std::span<const SymbolTreeNode* const> followed, std::vector<std::shared_ptr<Type>>& out,
                           std::size_t kept = 0) const;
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
  friend class SymbolTreeNode;
  explicit SymbolTree(std::shared_ptr<ErrorReporter> errorReporter);
  // A new node named `name`, held by the tree until it goes.
  SymbolTreeNode* makeNode(std::string_view name);

  OrderedMap<std::shared_ptr<Node>, SymbolTreeNode::Ptr> rootNodes;
  std::shared_ptr<ErrorReporter> errorReporter;
  // Every node of the tree, in blocks that are released together: a node is
  // one pointer bump, not an allocation, and the tree goes in one sweep
  // whatever its depth.
  std::vector<std::unique_ptr<SymbolTreeNode[]>> blocks_;
  std::size_t blockUsed_ = 0;
  std::size_t blockSize_ = 0;
};

}  // namespace tavrin
