#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tavrin/NodeVisitor.h>

namespace tavrin {

class SymbolTree;
class SymbolTreeNode;
class TopologicalPath;

// Where the symbol steps of one path lead in the symbol tree: `root` is the
// root node of its first step (null when there is none), nodes[k] the node
// its k-th symbol step leads to (null from the first missing step on), and
// positions[k] where that step stands on the path.
struct FollowedSteps {
  const SymbolTreeNode* root = nullptr;
  std::span<const SymbolTreeNode* const> nodes;
  std::span<const std::uint32_t> positions;

  // The node the whole path leads to, as SymbolTree::followPath finds it.
  const SymbolTreeNode* end() const { return nodes.empty() ? root : nodes.back(); }
  // The node the first `length` steps lead to (null for none), as
  // followPath of that prefix finds it.
  const SymbolTreeNode* upTo(std::size_t length) const {
    if (length == 0) return nullptr;
    // The symbol steps before `length`: positions ascend.
    const auto k = static_cast<std::size_t>(
        std::lower_bound(positions.begin(), positions.end(),
                         static_cast<std::uint32_t>(std::min<std::size_t>(length, UINT32_MAX))) -
        positions.begin());
    return k == 0 ? root : nodes[k - 1];
  }
};

// FindEdgesVisitor finds the dependency edges between the valued paths of a
// symbol tree: from every path a value reads to the path that holds the
// value (type 1), and from a valued path to every valued path nested below
// it (type 2). An edge from P to Q means P is evaluated before Q.
//
// It keeps every edge in the order found, so that the sort walks each path's
// targets in the same order on every run. The edges hold no path but the
// positions of the paths they join in the list it was given (every valued
// path of the tree), which the symbol tree holds while the sort runs.
class FindEdgesVisitor : private NodeVisitor {
 public:
  using PathPtr = std::shared_ptr<TopologicalPath>;
  // Numbers `paths` (every valued path of the tree) by their positions in
  // the list.
  FindEdgesVisitor(std::shared_ptr<SymbolTree> symbolTree, const std::vector<PathPtr>& paths);
  ~FindEdgesVisitor() override = default;

  // `followed` is where the path's steps lead in the tree.
  void findEdgesType1(const PathPtr& path, const FollowedSteps& followed);
  void findEdgesType2(const PathPtr& path, const FollowedSteps& followed);

  // Groups the edges by their source, each group in the order found. Call
  // once all edges are found, before targetsOf.
  void groupBySource();
  // The positions of the paths the edges from the path at `position` lead
  // to, in the order found.
  std::span<const std::uint32_t> targetsOf(std::uint32_t position) const;

 private:
  void visitConstant(const std::shared_ptr<Constant>& constant) override;
  void visitCall(const std::shared_ptr<Call>& call) override;
  void visitMemberAccess(const std::shared_ptr<MemberAccess>& access) override;
  void visitArray(const std::shared_ptr<Array>& array) override;
  void visitUnary(const std::shared_ptr<Unary>& unary) override;
  void visitBinaryOp(const std::shared_ptr<BinaryOp>& operation) override;
  void visitIndexing(const std::shared_ptr<Indexing>& indexing) override;
  void visitInitializer(const std::shared_ptr<Initializer>& initializer) override;

  void addEdge(const PathPtr& from, const PathPtr& to);
  // A method called on `this` reads the object's members: every valued path
  // of `this` outside the current path's own member becomes an edge to the
  // current path, kept unless it closes a cycle (see addDeferredEdges).
  void deferReceiverMembers();
  // Adds each deferred edge that leads to no cycle with the edges found.
  void addDeferredEdges();
  // Calls `visit` with each maximal valued path at or below `node`, in the
  // order SymbolTreeNode::collectMaximalValuedPaths lists them. A visit
  // must not list paths again.
  template <typename Visit>
  void forEachMaximalValuedPath(const SymbolTreeNode& node, Visit visit);
  void addEdgesTo(const std::vector<PathPtr>& found);

  std::shared_ptr<SymbolTree> symbolTree;
  std::shared_ptr<Document> document;
  PathPtr currentPath;
  const FollowedSteps* currentSteps = nullptr;
  // The symbol-tree node of the instance `this` denotes in the current
  // value, worked out when first needed.
  const SymbolTreeNode* thisTreeNode();
  const SymbolTreeNode* thisTreeNode_ = nullptr;
  bool thisTreeNodeFound_ = false;

  // Every edge in the order found, as the positions of its paths, until
  // grouped. An edge found twice is listed twice; the sort counts and
  // releases it twice, which orders the same.
  struct Edge {
    std::uint32_t from;
    std::uint32_t to;
  };
  std::vector<Edge> edges;
  // The flattened names of the member access being visited, and the text
  // of their first ones, reused from access to access.
  std::vector<std::string> accessNames;
  std::string accessPrefix;
  // The list forEachMaximalValuedPath fills, reused.
  std::vector<PathPtr> collected;
  // Edges to a method call's path from its receiver's members, in the order
  // found, each kept only where the call's path does not already lead to
  // the member's.
  std::vector<Edge> deferred;
  std::uint32_t pathCount;
  // Grouped by source: the targets of the edges from the path at position p
  // are targets[starts[p]] to targets[starts[p + 1]].
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> targets;
};

}  // namespace tavrin
