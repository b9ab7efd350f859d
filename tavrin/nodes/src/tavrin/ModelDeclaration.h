#pragma once

#include <tavrin/detail/PushMacros.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tavrin/Node.h>
#include <tavrin/TokenRun.h>
#include <tavrin/OrderedMap.h>

namespace tavrin {

// One model declaration: [const|trait] Name is [external] Base: with its trait
// references, deletions, annotations and members (attribute assignments and
// methods). It is also the type of the attributes declared with it.
//
// Queries search the own members, then (for some) the trait models, then the
// base chain. A user can write cyclic chains (A is B, B is A, or a trait that
// names its user): every walk remembers the models on its way and stops at a
// model it meets again, so each query ends and answers as if the chain ended
// there.
class ModelDeclaration : public Type, public std::enable_shared_from_this<ModelDeclaration> {
 public:
  ModelDeclaration() : Type(NodeType::ModelDeclaration) {}
  static std::shared_ptr<ModelDeclaration> create(const Token& qualifier, const Token& name,
                                                  const Token& extendsQualifier,
                                                  TokenRun extendsSegments,
                                                  std::vector<std::shared_ptr<Annotation>> annotations,
                                                  std::vector<std::shared_ptr<TraitImpl>> traits,
                                                  std::vector<std::shared_ptr<Deletion>> deletions,
                                                  std::vector<std::shared_ptr<Node>> members);
  TAVRIN_NODE_CLASS(ModelDeclaration);
  std::shared_ptr<Type> asType() override { return shared_from_this(); }

  Token getQualifierToken() const { return qualifier_; }
  bool isConst() const { return qualifier_.is(TokenType::Const); }
  bool isTrait() const { return qualifier_.is(TokenType::Trait); }
  const Token& getNameToken() const { return name_; }
  const std::string& getName() const { return name_.lexeme; }
  bool isExternal() const { return extendsQualifier_.is(TokenType::External); }
  std::span<const Token> getExtendsSegments() const { return extendsSegments_; }
  std::string extendsSegmentsAsString() const { return segmentsAsString(extendsSegments_); }

  std::shared_ptr<ModelDeclaration> getExtends() const { return extends_; }
  void setExtends(std::shared_ptr<ModelDeclaration> base) { extends_ = std::move(base); }
  std::shared_ptr<Document> getOwningDocument() const { return owningDocument_; }
  void setOwningDocument(std::shared_ptr<Document> document) { owningDocument_ = std::move(document); }
  std::string getSourceIdOrDefault() const;

  const std::vector<std::shared_ptr<Node>>& getMembers() const { return members_; }
  void appendToMembers(std::shared_ptr<Node> member) { members_.push_back(std::move(member)); }
  void extendMembers(const std::vector<std::shared_ptr<Node>>& members);
  const std::vector<std::shared_ptr<Annotation>>& getAnnotations() const { return annotations_; }
  void appendToAnnotations(std::shared_ptr<Annotation> annotation);
  const std::vector<std::shared_ptr<TraitImpl>>& getTraits() const { return traits_; }
  void appendToTraits(std::shared_ptr<TraitImpl> trait);
  const std::vector<std::shared_ptr<Deletion>>& getDeletions() const { return deletions_; }
  void appendToDeletions(std::shared_ptr<Deletion> deletion);

  const std::vector<std::shared_ptr<TopologicalPath>>& getTopologicalSort() const { return topologicalSort_; }
  void setTopologicalSort(std::vector<std::shared_ptr<TopologicalPath>> sort) { topologicalSort_ = std::move(sort); }

  // Members of this model and of every model along its base chain.
  std::size_t countMembers() const;

  // Drops the document and base links (keeping a copy of the namespace for
  // the full names) and unbinds annotations, members and paths.
  void unbind() override;

  // Full name: namespace segments and name joined with ".".
  std::string toString() const override { return getNameWithNamespace("."); }
  // Full name joined with "_".
  std::string toKey() const override { return getNameWithNamespace("_"); }
  std::string getNameWithNamespace(const std::string& separator) const;
  std::string getNameWithNamespaceSkipFirst(const std::string& separator) const;
  std::string getNameWithNamespaceWithPrefix(const std::string& separator, const std::string& prefix) const;
  // This model, its trait models and its base chain, depth first.
  bool isAssignableTo(const std::shared_ptr<Type>& target) const override;

  // Lookups (own members in source order first; the first hit wins).
  // Methods by name, assignments by their last target segment; then the base.
  std::shared_ptr<Node> findFirstMember(const std::string& name) const;
  std::shared_ptr<Node> findFirstMemberExcludeType(const std::string& name, NodeType kind) const;
  // Only members of `kind`; methods are also looked for in the trait models.
  std::shared_ptr<Node> findFirstMemberOfType(const std::string& name, NodeType kind) const;
  // Typed one-segment assignments named `name`; then the base.
  std::shared_ptr<VarAssignment> findFirstMemberWithType(const std::string& name) const;
  // Declarations named `name` of the whole base chain, deepest base first.
  std::vector<std::shared_ptr<Node>> findMembers(const std::string& name) const;
  void collectMembersOfType(NodeType kind, std::vector<std::shared_ptr<Node>>& out) const;
  std::vector<std::shared_ptr<Node>> findMembersOfType(NodeType kind) const;
  // The members a model instance holds once traits are folded in.
  void collectCollapsedMembers(std::vector<std::shared_ptr<Node>>& out) const;
  std::vector<std::shared_ptr<Node>> collapseMembers() const;
  // Nearest declaration of every name: own, then traits, then base.
  void collectOuterMembers(std::map<std::string, std::shared_ptr<Node>>& out) const;
  std::vector<std::shared_ptr<Node>> getOuterMembers() const;
  // Typed attribute declarations of the base chain, deepest base first: the
  // slots of a positional initializer.
  void collectAttributesInOrder(std::vector<std::shared_ptr<VarAssignment>>& out,
                                std::unordered_map<std::string, std::shared_ptr<VarAssignment>>& table) const;
  std::vector<std::shared_ptr<VarAssignment>> findAttributesInOrder() const;
  // The assignment recorded as new symbol `name` here or along the base.
  std::shared_ptr<VarAssignment> lookupDeclaration(const std::string& name) const;
  // The assignment recorded under segments[first..last] joined with ".", here,
  // in the trait models, or along the base. Null for indices outside the list.
  std::shared_ptr<VarAssignment> lookupDeclarationFromSegments(std::span<const Token> segments,
                                                               std::uint64_t first, std::uint64_t last) const;
  // The same for a key already joined (one segment: the name itself).
  std::shared_ptr<VarAssignment> lookupDeclarationFromName(const std::string& key) const;

  // Where models stand on their base chains; defined with the queries.
  class ChainIndex;

  // While one is open on a thread, the declarations looked up there along
  // base chains are remembered per model and key, so asking for each model
  // of a chain of N models costs N steps in all rather than N per model;
  // and the symbols recorded along base chains are found through an index
  // of the base links (see ChainIndex), so asking whether a chain records a
  // name costs no walk down the chain.
  // Open one only while no model's new symbols, extended symbols, base or
  // trait models change; one opened disabled suspends the memo open around
  // it.
  class LookupMemo {
   public:
    explicit LookupMemo(bool enabled = true);
    ~LookupMemo();
    LookupMemo(const LookupMemo&) = delete;
    LookupMemo& operator=(const LookupMemo&) = delete;

   private:
    friend class ModelDeclaration;
    static LookupMemo* active();
    ChainIndex& chains();
    LookupMemo* outer_;
    bool enabled_;
    std::unordered_map<std::string, std::unordered_map<const ModelDeclaration*, std::shared_ptr<VarAssignment>>>
        answers_;
    std::unique_ptr<ChainIndex> chains_;
  };

  bool hasNewSymbol(const std::string& name) const;
  // Records `node` under `name` unless something is recorded there already.
  void setIsNewSymbol(const std::string& name, std::shared_ptr<Node> node);
  bool isExtendedSymbol(const std::string& name) const;
  // True when no model down the base chain from this one records any
  // extended symbol, told from a short chain that ends; false when it
  // records one or cannot be told so at once.
  bool extendsNoSymbol() const;
  // Whether the base chain from this model leads back to it.
  bool isOnBaseCycle() const;
  void setIsExtendedSymbol(const std::string& name) { extendedSymbols_.insert(name); }
  // Whether `name` is recorded as extended in this model itself.
  bool hasOwnExtendedSymbol(const std::string& name) const { return extendedSymbols_.count(name) != 0; }

  // Whether an instance needs no value at all (only empty model-typed
  // attributes without values, across base and traits).
  bool isEmpty() const;
  // The same, remembering the answer for every model met on the way: the
  // answer depends on the model alone, so a walk that asks for many models
  // of one unchanged tree (one chain of containment) answers each once.
  using EmptinessMemo = std::unordered_map<const ModelDeclaration*, bool>;
  bool isEmpty(EmptinessMemo& memo) const;
  // Whether the model can be built from a positional initializer.
  bool isInitializable() const;
  std::vector<std::shared_ptr<Annotation>> findModelAnnotations(const std::string& name) const;

  void removeMember(const std::shared_ptr<Node>& node);
  void removeInvalidMembers();
  // Turns `is external X` into `is Y`.
  void replaceExternalExtendsSegments(const std::vector<Token>& segments);

 private:
  // One model on the current walk along base and trait links. The walk is a
  // list on the C++ stack, so a shallow walk costs no allocation; once it
  // grows deep, its models are also kept in one hash set shared by the whole
  // walk, so that asking whether a model is met again stays O(1) per step.
  class Walk {
   public:
    Walk(const Walk* outer, const ModelDeclaration* model);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    // Whether the model is already on the walk (this step ends the walk).
    bool revisits() const { return revisits_; }
    const Walk* previous() const { return outer_; }
    const ModelDeclaration* model() const { return model_; }
    // Whether the walk so far is a few steps, cheap to go through.
    bool isShallow() const { return depth_ < kScanDepth; }

   private:
    static constexpr std::size_t kScanDepth = 16;
    const Walk* outer_;
    const ModelDeclaration* model_;
    const Walk* root_;
    std::size_t depth_;
    bool revisits_;
    // Owned by the first step of the walk; made when the walk gets deep.
    mutable std::unique_ptr<std::unordered_set<const ModelDeclaration*>> onWalk_;
  };

  // The steps of one walk down a base chain, each continuing the one before,
  // kept in a list rather than nested on the native stack: base chains have
  // no depth limit. The first few steps cost no allocation.
  class ChainWalk {
   public:
    explicit ChainWalk(const Walk* outer) : last_(outer) {}
    ~ChainWalk();
    ChainWalk(const ChainWalk&) = delete;
    ChainWalk& operator=(const ChainWalk&) = delete;
    // The step onto `model`, which tells whether the model is met again.
    const Walk& enter(const ModelDeclaration* model);
    // Steps from `start` down its base chain up to a model met again and
    // returns the models stepped on, the deepest base first.
    std::vector<const ModelDeclaration*> models(const ModelDeclaration* start);

   private:
    static constexpr std::size_t kNear = 8;
    const Walk* last_;
    std::optional<Walk> near_[kNear];
    std::size_t used_ = 0;
    std::unique_ptr<std::deque<Walk>> more_;
  };

  // The index of the open lookup memo when this model's base chain is in
  // it (it does not close on itself); null otherwise.
  ChainIndex* indexedChain() const;
  std::shared_ptr<Node> findFirstMemberIn(const std::string& name, const NodeType* exclude,
                                          const Walk* outer) const;
  std::shared_ptr<Node> findFirstMemberOfTypeIn(const std::string& name, NodeType kind, const Walk* outer) const;
  std::shared_ptr<VarAssignment> findFirstMemberWithTypeIn(const std::string& name, const Walk* outer) const;
  void findMembersIn(const std::string& name, std::vector<std::shared_ptr<Node>>& out, const Walk* outer) const;
  void collectMembersOfTypeIn(NodeType kind, std::vector<std::shared_ptr<Node>>& out, const Walk* outer) const;
  void collectCollapsedMembersIn(std::vector<std::shared_ptr<Node>>& out, const Walk* outer) const;
  // This model's own part of its collapsed members.
  void collapseOwnMembers(std::vector<std::shared_ptr<Node>>& out) const;
  void collectOuterMembersIn(std::map<std::string, std::shared_ptr<Node>>& out, const Walk* outer) const;
  void collectAttributesInOrderIn(std::vector<std::shared_ptr<VarAssignment>>& out, const Walk* outer) const;
  std::shared_ptr<VarAssignment> lookupDeclarationIn(const std::string& name, const Walk* outer) const;
  std::shared_ptr<VarAssignment> lookupDeclarationFromKey(const std::string& key, const Walk* outer) const;
  // The same from the top, remembered in `memo` along base chains without
  // traits or cycles (elsewhere as above).
  std::shared_ptr<VarAssignment> lookupDeclarationRemembered(const std::string& key, LookupMemo& memo) const;
  bool hasNewSymbolIn(const std::string& name, const Walk* outer) const;
  bool isExtendedSymbolIn(const std::string& name, const Walk* outer) const;
  bool isEmptyIn(EmptinessMemo* memo) const;
  // The verdict on the next base, trait model or attribute type of a model
  // whose emptiness is asked: `child` to ask next, or the answer false.
  const ModelDeclaration* nextEmptinessPart(std::size_t& next, bool& notEmpty) const;
  bool isInitializableIn(const Walk* outer) const;
  bool isAssignableToIn(const Type* target, const Walk* outer) const;
  // The recorded new symbol `name` when it is an assignment.
  std::shared_ptr<VarAssignment> ownDeclaration(const std::string& name) const;
  const std::vector<std::string>& namespaceSegments() const;

  Token qualifier_;
  Token name_;
  Token extendsQualifier_;
  TokenRun extendsSegments_;
  std::shared_ptr<ModelDeclaration> extends_;
  std::vector<std::shared_ptr<Annotation>> annotations_;
  std::vector<std::shared_ptr<TraitImpl>> traits_;
  std::vector<std::shared_ptr<Deletion>> deletions_;
  std::vector<std::shared_ptr<Node>> members_;
  std::shared_ptr<Document> owningDocument_;
  std::vector<std::shared_ptr<TopologicalPath>> topologicalSort_;
  std::vector<std::string> cachedNamespace_;
  // One entry per attribute declared here.
  OrderedMap<std::string, std::shared_ptr<Node>> newSymbols_;
  std::unordered_set<std::string> extendedSymbols_;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
