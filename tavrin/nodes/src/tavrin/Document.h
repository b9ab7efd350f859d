#pragma once

#include <tavrin/detail/PushMacros.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tavrin/Error.h>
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

  // Whether an import plugin built this document from a file in another
  // format (no source text was parsed): its tokens are places in that file.
  bool isConverted() const { return converted_; }
  void setConverted(bool converted) { converted_ = converted; }

  // The import that brought the document into its load, when it was served
  // for one: diagnostics in the document name it (see Error::setOrigin).
  const ErrorOrigin* getImportedBy() const { return importedBy_.get(); }
  void setImportedBy(ErrorOrigin origin) { importedBy_ = std::make_shared<const ErrorOrigin>(std::move(origin)); }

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
  void clearNsCache() {
    nsCache_.reset();
    nsIndex_.reset();
    nsAnswers_.reset();
  }

  // Every top-level declaration of the documents of one analysis, for
  // lookups worked out when first asked instead of a table of every name
  // under every prefix for every namespace.
  struct NsDeclaration {
    // Position in document order, which decides between clashing names.
    std::size_t order = 0;
    std::shared_ptr<Node> node;
    std::shared_ptr<Document> document;
  };
  struct NsIndex {
    // Declarations by their qualified name ("Ns.Sub.name", or "name" in no
    // namespace), each list in document order.
    std::unordered_map<std::string, std::vector<NsDeclaration>> byQualifiedName;
    // The documents entered here, in order, each with its number of members
    // then; and how many declarations it holds with its layers (an index
    // without layers, which alone is searched as a layer, holds only its own).
    struct Indexed {
      const Document* document;
      std::size_t members;
    };
    std::vector<Indexed> documents;
    std::size_t declarations = 0;
    // Indexes of documents analysed before (and not changed since), searched
    // with this one: their declarations stand `offset` further on in
    // document order than their own orders say.
    struct Layer {
      std::shared_ptr<const NsIndex> index;
      std::size_t offset;
    };
    std::vector<Layer> layers;
  };
  // The answers of one namespace group, shared by its documents: worked out
  // for the namespace of the group's first document. Answers are added while
  // looking up, also by evaluation after the analysis; documents analysed
  // once for many loads are looked up from several threads, hence the lock.
  struct NsAnswers {
    std::vector<std::string> lookingNamespace;
    std::unordered_map<std::string, std::shared_ptr<Node>> answers;
    std::mutex lock;
  };
  // From now on a name not entered with cacheNsLookup is answered from
  // `index` as if every declaration had been entered with cacheNsLookup in
  // document order under each prefix it is visible by from `answers`'s
  // namespace; answers are kept in `answers`.
  void useNsIndex(std::shared_ptr<const NsIndex> index, std::shared_ptr<NsAnswers> answers);
  // The index in use, if any.
  const std::shared_ptr<const NsIndex>& nsIndex() const { return nsIndex_; }

  // Empties the cache and unbinds every member.
  void unbind() override;

 private:
  std::shared_ptr<Node> resolveFromIndex(const std::string& name) const;
  // What the index answers for `name`, worked out anew (under the answers'
  // lock).
  std::shared_ptr<Node> searchIndex(const std::string& name) const;

  std::string sourceId_;
  bool converted_ = false;
  std::shared_ptr<const ErrorOrigin> importedBy_;
  std::vector<std::string> namespace_;
  std::vector<std::shared_ptr<Node>> members_;
  using NsCache = std::unordered_map<std::string, std::shared_ptr<Node>>;
  std::shared_ptr<NsCache> nsCache_;
  std::shared_ptr<const NsIndex> nsIndex_;
  std::shared_ptr<NsAnswers> nsAnswers_;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
