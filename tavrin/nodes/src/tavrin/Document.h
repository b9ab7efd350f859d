#pragma once

#include <tavrin/detail/PushMacros.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tavrin/Node.h>

namespace tavrin {

// The root of one source text: its source id, its namespace, its top-level
// members (imports, operator overloads, models, assignments) and the
// name-lookup cache that the analysis fills with every declaration the
// document reaches by a dotted name.
class Document : public Node, public std::enable_shared_from_this<Document> {
 public:
  Document() : Node(NodeType::Document) {}
  static std::shared_ptr<Document> create(const std::string& sourceId, std::vector<std::shared_ptr<Node>> members);
  TAVRIN_NODE_CLASS(Document);

  std::string getSourceId() const { return sourceId_; }
  void setSourceId(const std::string& sourceId) { sourceId_ = sourceId; }

  const std::vector<std::string>& getNamespace() const { return namespace_; }
  void appendToNamespace(std::string segment) { namespace_.push_back(std::move(segment)); }
  void copyNamespace(Document& other) { namespace_ = other.namespace_; }
  bool compareNamespace(const Document& other) const { return namespace_ == other.namespace_; }
  std::string joinNamespace(const std::string& separator) const;
  std::string joinNamespaceSkipFirst(const std::string& separator) const;
  std::string joinNamespaceWithPrefix(const std::string& separator, const std::string& prefix) const;

  const std::vector<std::shared_ptr<Node>>& getMembers() const { return members_; }
  void appendToMembers(std::shared_ptr<Node> member) { members_.push_back(std::move(member)); }
  // Removes every entry holding that very node.
  void removeMember(const std::shared_ptr<Node>& node);
  // Removes every member in `nodes` in one pass.
  void removeMembers(const std::unordered_set<const Node*>& nodes);
  void removeInvalidMembers();

  // Members are named only when they are models (by name) or assignments
  // (by the joined target).
  std::shared_ptr<Node> findLastMemberOfType(NodeType kind) const;
  std::shared_ptr<Node> findFirstMemberOfType(const std::string& name, NodeType kind) const;
  std::shared_ptr<Node> findFirstMember(const std::string& name) const;
  std::vector<std::shared_ptr<Node>> findMembers(const std::string& name) const;
  std::vector<std::shared_ptr<Import>> findImports() const;

  std::shared_ptr<Node> nsLookup(const std::string& name) const;
  // The cached node when it is an assignment or a const model.
  std::shared_ptr<Node> nsLookupConstOrVar(const std::string& name) const;
  // Enters name -> node. On a clash the new node wins only when the namespace
  // it was declared in shares more leading segments with this document's
  // namespace than `name` itself does.
  void cacheNsLookup(std::string name, std::shared_ptr<Node> node,
                     const std::shared_ptr<Document>& declaringDocument);
  // Makes room for `entries` more names, so that a cache filled at once
  // grows its table only here.
  void reserveNsCache(std::size_t entries);
  // Shares the other document's cache (documents of one namespace look up
  // alike); a later entry made here copies it first.
  void copyNsCacheFrom(Document& other);
  void clearNsCache() { nsCache_.reset(); }

  // Empties the cache and unbinds every member.
  void unbind() override;

 private:
  std::string sourceId_;
  std::vector<std::string> namespace_;
  std::vector<std::shared_ptr<Node>> members_;
  using NsCache = std::unordered_map<std::string, std::shared_ptr<Node>>;
  std::shared_ptr<NsCache> nsCache_;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
