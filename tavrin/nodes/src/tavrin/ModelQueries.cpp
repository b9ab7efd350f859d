// Member lookups and symbol tables of ModelDeclaration. Every recursive walk
// carries a Walk so that cyclic base or trait chains end.
#include <tavrin/Annotation.h>
#include <tavrin/MethodDeclaration.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/TraitImpl.h>
#include <tavrin/VarAssignment.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace tavrin {

namespace {

// Most base chains are a few models long. Up to this many models, a chain is
// asked model by model, which costs less than the memo and the chain index
// (made for the long ones) take to set up.
constexpr std::size_t kShortChain = 8;

const MethodDeclaration* asMethod(const Node* n) {
  return isa<MethodDeclaration>(n) ? static_cast<const MethodDeclaration*>(n) : nullptr;
}
const VarAssignment* asAssignment(const Node* n) {
  return isa<VarAssignment>(n) ? static_cast<const VarAssignment*>(n) : nullptr;
}

// A method by its name, an assignment by its last target segment.
bool methodOrAttributeAnswersTo(const Node* member, const std::string& name) {
  if (auto* m = asMethod(member)) return m->getName() == name;
  if (auto* a = asAssignment(member)) {
    const auto& targets = a->getTargetSegments();
    return !targets.empty() && targets.back().lexeme == name;
  }
  return false;
}

// A declared attribute keyed by its first target segment, a method by name.
const std::string* outerKey(const Node* member) {
  if (auto* m = asMethod(member)) return &m->getName();
  if (auto* a = asAssignment(member); a && a->isFormerVarDeclaration()) return &a->getTargetSegments().front().lexeme;
  return nullptr;
}

}  // namespace

ModelDeclaration::Walk::Walk(const Walk* outer, const ModelDeclaration* model)
    : outer_(outer), model_(model), root_(outer ? outer->root_ : this), depth_(outer ? outer->depth_ + 1 : 0) {
  auto& onWalk = root_->onWalk_;
  if (!onWalk && depth_ >= kScanDepth) {
    onWalk = std::make_unique<std::unordered_set<const ModelDeclaration*>>();
    for (const Walk* w = outer_; w; w = w->outer_)
      if (!w->revisits_) onWalk->insert(w->model_);
  }
  if (onWalk) {
    revisits_ = !onWalk->insert(model_).second;
    return;
  }
  revisits_ = false;
  for (const Walk* w = outer_; w && !revisits_; w = w->outer_) revisits_ = w->model_ == model_;
}

ModelDeclaration::ChainWalk::~ChainWalk() {
  // Last step first: each step leaves the walk's set of models.
  while (more_ && !more_->empty()) more_->pop_back();
  for (std::size_t i = used_; i > 0; --i) near_[i - 1].reset();
}

const ModelDeclaration::Walk& ModelDeclaration::ChainWalk::enter(const ModelDeclaration* model) {
  if (used_ < kNear) {
    last_ = &near_[used_++].emplace(last_, model);
  } else {
    if (!more_) more_ = std::make_unique<std::deque<Walk>>();
    last_ = &more_->emplace_back(last_, model);
  }
  return *last_;
}

std::vector<const ModelDeclaration*> ModelDeclaration::ChainWalk::models(const ModelDeclaration* start) {
  std::vector<const ModelDeclaration*> out;
  for (const ModelDeclaration* model = start; model; model = model->extends_.get()) {
    if (enter(model).revisits()) break;
    out.push_back(model);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

ModelDeclaration::Walk::~Walk() {
  // A step that was not met before leaves the set; the root's set goes with it.
  if (this != root_ && !revisits_ && root_->onWalk_) root_->onWalk_->erase(model_);
}

// The base links of the models asked about form a forest, but for chains
// that close on themselves. Each model is placed once: its depth below the
// root of its chain and a jump link to an ancestor, so that the jumps reach
// any ancestor of a model N deep in O(log N) steps. For each kind of record,
// a table gives the depths at which models record each name. Whether a chain
// records a name is then a look at its ancestor at each of those depths,
// nearest first, which the ancestor's own tables answer: a deep chain costs
// nothing per model asked. Most chains are a few models long, and asking
// down one of those is cheaper than entering every name of every model in
// the tables: the tables are made only once a deep chain is asked about.
class ModelDeclaration::ChainIndex {
 public:
  enum Kind : std::size_t { NewSymbol, Declaration, ExtendedSymbol, Kinds };

  // Whether the chain from `model` closes on itself (the index does not
  // answer for it), and whether `model` lies on the loop.
  bool closes(const ModelDeclaration* model) { return place(model).closes; }
  bool onCycle(const ModelDeclaration* model) { return place(model).onCycle; }
  // The first model from `model` down its chain that records `name` as
  // `kind`, or null; `model`'s chain must not close.
  const ModelDeclaration* nearest(const ModelDeclaration* model, Kind kind, const std::string& name);
  // Whether the chain from `model` (which must not close) meets `other`, and
  // not after `last` when that is given.
  bool meets(const ModelDeclaration* model, const ModelDeclaration* other, const ModelDeclaration* last);

 private:
  struct Place {
    const ModelDeclaration* base = nullptr;
    const ModelDeclaration* jump = nullptr;
    std::size_t depth = 0;
    // False while its chain is being placed.
    bool placed = false;
    bool closes = false;
    bool onCycle = false;
  };
  Place& place(const ModelDeclaration* model);
  // Whether `model` itself records `name` as `kind`.
  static bool records(const ModelDeclaration* model, Kind kind, const std::string& name);
  void record(const ModelDeclaration* model, std::size_t depth);
  // Enters the models placed since the last call in the tables.
  void recordPlaced();
  const ModelDeclaration* ancestorAt(const ModelDeclaration* model, std::size_t depth);

  std::unordered_map<const ModelDeclaration*, Place> places_;
  // By name, for each kind: the depths of the models that record the name
  // as that kind, ascending and distinct. One entry per name serves every
  // kind, so a symbol recorded as more than one kind is looked up once.
  std::unordered_map<std::string, std::array<std::vector<std::size_t>, Kinds>> depths_;
  // Placed and not yet in the tables, with their depths.
  std::vector<std::pair<const ModelDeclaration*, std::size_t>> unrecorded_;
};

ModelDeclaration::ChainIndex::Place& ModelDeclaration::ChainIndex::place(const ModelDeclaration* model) {
  if (auto it = places_.find(model); it != places_.end() && it->second.placed) return it->second;
  // Up the chain to a placed model, the root, or a model met again, where
  // the chain closes; then each model is placed below the one above it.
  std::vector<std::pair<const ModelDeclaration*, Place*>> climbed;
  bool closes = false;
  for (const ModelDeclaration* m = model; m; m = m->extends_.get()) {
    auto [it, fresh] = places_.try_emplace(m);
    if (fresh) {
      climbed.emplace_back(m, &it->second);
      continue;
    }
    closes = !it->second.placed || it->second.closes;
    if (!it->second.placed) {
      // Met again: the models climbed from it on form the loop.
      for (auto k = climbed.rbegin(); k != climbed.rend(); ++k) {
        k->second->onCycle = true;
        if (k->first == m) break;
      }
    }
    break;
  }
  for (auto k = climbed.rbegin(); k != climbed.rend(); ++k) {
    const auto [m, here] = *k;
    here->placed = true;
    here->closes = closes;
    if (closes) continue;
    here->base = m->extends_.get();
    if (!here->base) {
      here->jump = m;
    } else {
      const Place& base = places_.find(here->base)->second;
      const Place& jump = places_.find(base.jump)->second;
      const Place& jumpJump = places_.find(jump.jump)->second;
      here->depth = base.depth + 1;
      here->jump = base.depth - jump.depth == jump.depth - jumpJump.depth ? jump.jump : here->base;
    }
    unrecorded_.emplace_back(m, here->depth);
  }
  return places_.find(model)->second;
}

void ModelDeclaration::ChainIndex::record(const ModelDeclaration* model, std::size_t depth) {
  auto add = [depth](std::vector<std::size_t>& depths) {
    auto at = std::lower_bound(depths.begin(), depths.end(), depth);
    if (at == depths.end() || *at != depth) depths.insert(at, depth);
  };
  for (const auto& [name, node] : model->newSymbols_) {
    auto& kinds = depths_[name];
    add(kinds[NewSymbol]);
    if (node->isVarAssignment()) add(kinds[Declaration]);
  }
  for (const auto& name : model->extendedSymbols_) add(depths_[name][ExtendedSymbol]);
}

void ModelDeclaration::ChainIndex::recordPlaced() {
  for (const auto& [model, depth] : unrecorded_) record(model, depth);
  unrecorded_.clear();
}

bool ModelDeclaration::ChainIndex::records(const ModelDeclaration* model, Kind kind, const std::string& name) {
  if (kind == ExtendedSymbol) return model->hasOwnExtendedSymbol(name);
  const auto* node = model->newSymbols_.find(name);
  return node && (kind == NewSymbol || (*node)->isVarAssignment());
}

const ModelDeclaration* ModelDeclaration::ChainIndex::ancestorAt(const ModelDeclaration* model, std::size_t depth) {
  for (const Place* here = &place(model); here->depth > depth; here = &place(model)) {
    model = place(here->jump).depth >= depth ? here->jump : here->base;
  }
  return model;
}

const ModelDeclaration* ModelDeclaration::ChainIndex::nearest(const ModelDeclaration* model, Kind kind,
                                                              const std::string& name) {
  const std::size_t depth = place(model).depth;
  if (depth < kShortChain) {
    for (; model; model = model->extends_.get())
      if (records(model, kind, name)) return model;
    return nullptr;
  }
  recordPlaced();
  auto it = depths_.find(name);
  if (it == depths_.end()) return nullptr;
  const std::vector<std::size_t>& depths = it->second[kind];
  for (auto at = std::upper_bound(depths.begin(), depths.end(), depth); at != depths.begin();) {
    model = ancestorAt(model, *--at);
    if (records(model, kind, name)) return model;
  }
  return nullptr;
}

bool ModelDeclaration::ChainIndex::meets(const ModelDeclaration* model, const ModelDeclaration* other,
                                         const ModelDeclaration* last) {
  const Place& there = place(other);
  if (there.closes || there.depth > place(model).depth) return false;
  if (last && there.depth < place(last).depth) return false;
  return ancestorAt(model, there.depth) == other;
}

ModelDeclaration::ChainIndex* ModelDeclaration::indexedChain() const {
  LookupMemo* memo = LookupMemo::active();
  if (!memo) return nullptr;
  ChainIndex& chains = memo->chains();
  return chains.closes(this) ? nullptr : &chains;
}

std::shared_ptr<Node> ModelDeclaration::findFirstMember(const std::string& name) const {
  return findFirstMemberIn(name, nullptr, nullptr);
}

std::shared_ptr<Node> ModelDeclaration::findFirstMemberExcludeType(const std::string& name, NodeType kind) const {
  return findFirstMemberIn(name, &kind, nullptr);
}

std::shared_ptr<Node> ModelDeclaration::findFirstMemberIn(const std::string& name, const NodeType* exclude,
                                                          const Walk* outer) const {
  ChainWalk chain(outer);
  for (const ModelDeclaration* model = this; model; model = model->extends_.get()) {
    if (chain.enter(model).revisits()) return nullptr;
    for (const auto& member : model->members_) {
      if (exclude && member->getNodeType() == *exclude) continue;
      if (methodOrAttributeAnswersTo(member.get(), name)) return member;
    }
  }
  return nullptr;
}

std::shared_ptr<Node> ModelDeclaration::findFirstMemberOfType(const std::string& name, NodeType kind) const {
  return findFirstMemberOfTypeIn(name, kind, nullptr);
}

std::shared_ptr<Node> ModelDeclaration::findFirstMemberOfTypeIn(const std::string& name, NodeType kind,
                                                                const Walk* outer) const {
  ChainWalk chain(outer);
  for (const ModelDeclaration* model = this; model; model = model->extends_.get()) {
    const Walk& here = chain.enter(model);
    if (here.revisits()) return nullptr;
    for (const auto& member : model->members_)
      if (member->getNodeType() == kind && methodOrAttributeAnswersTo(member.get(), name)) return member;
    if (kind == NodeType::MethodDeclaration) {
      for (const auto& trait : model->traits_) {
        if (auto traitModel = trait->getTraitModel())
          if (auto found = traitModel->findFirstMemberOfTypeIn(name, kind, &here)) return found;
      }
    }
  }
  return nullptr;
}

std::shared_ptr<VarAssignment> ModelDeclaration::findFirstMemberWithType(const std::string& name) const {
  return findFirstMemberWithTypeIn(name, nullptr);
}

std::shared_ptr<VarAssignment> ModelDeclaration::findFirstMemberWithTypeIn(const std::string& name,
                                                                           const Walk* outer) const {
  ChainWalk chain(outer);
  for (const ModelDeclaration* model = this; model; model = model->extends_.get()) {
    if (chain.enter(model).revisits()) return nullptr;
    for (const auto& member : model->members_) {
      auto* a = asAssignment(member.get());
      if (a && a->hasType() && a->getTargetSegments().size() == 1 && a->getTargetSegments()[0].lexeme == name)
        return std::static_pointer_cast<VarAssignment>(member);
    }
  }
  return nullptr;
}

std::vector<std::shared_ptr<Node>> ModelDeclaration::findMembers(const std::string& name) const {
  std::vector<std::shared_ptr<Node>> out;
  findMembersIn(name, out, nullptr);
  return out;
}

void ModelDeclaration::findMembersIn(const std::string& name, std::vector<std::shared_ptr<Node>>& out,
                                     const Walk* outer) const {
  // The deepest base first.
  ChainWalk chain(outer);
  for (const ModelDeclaration* model : chain.models(this)) {
    for (const auto& member : model->members_) {
      if (auto* m = asMethod(member.get())) {
        if (m->getName() == name) out.push_back(member);
      } else if (auto* a = asAssignment(member.get())) {
        if (a->isFormerVarDeclaration() && a->getTargetSegments().front().lexeme == name) out.push_back(member);
      }
    }
  }
}

void ModelDeclaration::collectMembersOfType(NodeType kind, std::vector<std::shared_ptr<Node>>& out) const {
  collectMembersOfTypeIn(kind, out, nullptr);
}

void ModelDeclaration::collectMembersOfTypeIn(NodeType kind, std::vector<std::shared_ptr<Node>>& out,
                                              const Walk* outer) const {
  ChainWalk chain(outer);
  for (const ModelDeclaration* model = this; model; model = model->extends_.get()) {
    if (chain.enter(model).revisits()) return;
    for (const auto& member : model->members_)
      if (member->getNodeType() == kind) out.push_back(member);
  }
}

std::vector<std::shared_ptr<Node>> ModelDeclaration::findMembersOfType(NodeType kind) const {
  std::vector<std::shared_ptr<Node>> out;
  collectMembersOfTypeIn(kind, out, nullptr);
  return out;
}

void ModelDeclaration::collectCollapsedMembers(std::vector<std::shared_ptr<Node>>& out) const {
  collectCollapsedMembersIn(out, nullptr);
}

void ModelDeclaration::collectCollapsedMembersIn(std::vector<std::shared_ptr<Node>>& out, const Walk* outer) const {
  // The traits of this model, then what its base collapses to when this is
  // a trait, then its own members: along a chain of trait bases, the traits
  // of each going down and the members of each coming back.
  ChainWalk chain(outer);
  std::vector<const ModelDeclaration*> down;
  for (const ModelDeclaration* model = this; model; model = model->isTrait() ? model->extends_.get() : nullptr) {
    const Walk& here = chain.enter(model);
    if (here.revisits()) break;
    for (const auto& trait : model->traits_)
      if (auto traitModel = trait->getTraitModel()) traitModel->collectCollapsedMembersIn(out, &here);
    down.push_back(model);
  }
  for (auto it = down.rbegin(); it != down.rend(); ++it) (*it)->collapseOwnMembers(out);
}

void ModelDeclaration::collapseOwnMembers(std::vector<std::shared_ptr<Node>>& out) const {
  const bool trait = isTrait();
  for (const auto& member : members_) {
    auto* a = asAssignment(member.get());
    if (!a) {
      if (!trait || member->isMethodDeclaration()) out.push_back(member);
      continue;
    }
    if (a->isNestedDeclaration()) continue;
    if (trait) {
      if (a->getTypeModifierKind() != TokenType::Becomes) out.push_back(member);
      continue;
    }
    auto declared = a->followFirstType();
    auto owner = declared ? declared->getOwningModel() : nullptr;
    if (owner && !owner->isTrait()) out.push_back(member);
  }
}

std::vector<std::shared_ptr<Node>> ModelDeclaration::collapseMembers() const {
  std::vector<std::shared_ptr<Node>> out;
  collectCollapsedMembersIn(out, nullptr);
  return out;
}

void ModelDeclaration::collectOuterMembers(std::map<std::string, std::shared_ptr<Node>>& out) const {
  collectOuterMembersIn(out, nullptr);
}

void ModelDeclaration::collectOuterMembersIn(std::map<std::string, std::shared_ptr<Node>>& out,
                                             const Walk* outer) const {
  ChainWalk chain(outer);
  for (const ModelDeclaration* model = this; model; model = model->extends_.get()) {
    const Walk& here = chain.enter(model);
    if (here.revisits()) return;
    for (const auto& member : model->members_)
      if (const std::string* key = outerKey(member.get())) out.try_emplace(*key, member);
    for (const auto& trait : model->traits_)
      if (auto traitModel = trait->getTraitModel()) traitModel->collectOuterMembersIn(out, &here);
  }
}

std::vector<std::shared_ptr<Node>> ModelDeclaration::getOuterMembers() const {
  std::map<std::string, std::shared_ptr<Node>> byName;
  collectOuterMembersIn(byName, nullptr);
  std::vector<std::shared_ptr<Node>> out;
  out.reserve(byName.size());
  for (auto& [name, member] : byName) out.push_back(std::move(member));
  return out;
}

void ModelDeclaration::collectAttributesInOrder(
    std::vector<std::shared_ptr<VarAssignment>>& out,
    std::unordered_map<std::string, std::shared_ptr<VarAssignment>>& /*table*/) const {
  // Nothing enters the table, so each slot keeps the declaration it was
  // collected with.
  collectAttributesInOrderIn(out, nullptr);
}

void ModelDeclaration::collectAttributesInOrderIn(std::vector<std::shared_ptr<VarAssignment>>& out,
                                                  const Walk* outer) const {
  ChainWalk chain(outer);
  for (const ModelDeclaration* model : chain.models(this)) {
    for (const auto& member : model->members_) {
      auto* a = asAssignment(member.get());
      if (a && !a->isNestedDeclaration() && a->hasType() && a->getTypeModifierKind() != TokenType::Becomes)
        out.push_back(std::static_pointer_cast<VarAssignment>(member));
    }
  }
}

std::vector<std::shared_ptr<VarAssignment>> ModelDeclaration::findAttributesInOrder() const {
  std::vector<std::shared_ptr<VarAssignment>> out;
  collectAttributesInOrderIn(out, nullptr);
  return out;
}

std::shared_ptr<VarAssignment> ModelDeclaration::ownDeclaration(const std::string& name) const {
  const auto* node = newSymbols_.find(name);
  if (!node || !(*node)->isVarAssignment()) return nullptr;
  return std::static_pointer_cast<VarAssignment>(*node);
}

std::shared_ptr<VarAssignment> ModelDeclaration::lookupDeclaration(const std::string& name) const {
  return lookupDeclarationIn(name, nullptr);
}

std::shared_ptr<VarAssignment> ModelDeclaration::lookupDeclarationIn(const std::string& name,
                                                                     const Walk* outer) const {
  if (ChainIndex* chains = indexedChain(); chains && (!outer || outer->isShallow())) {
    const ModelDeclaration* found = chains->nearest(this, ChainIndex::Declaration, name);
    if (!found) return nullptr;
    // The walk would end at a model of the outer walk met on the way.
    for (const Walk* w = outer; w; w = w->previous())
      if (chains->meets(this, w->model(), found)) return nullptr;
    return found->ownDeclaration(name);
  }
  ChainWalk chain(outer);
  for (const ModelDeclaration* model = this; model; model = model->extends_.get()) {
    if (chain.enter(model).revisits()) return nullptr;
    if (auto found = model->ownDeclaration(name)) return found;
  }
  return nullptr;
}

std::shared_ptr<VarAssignment> ModelDeclaration::lookupDeclarationFromSegments(std::span<const Token> segments,
                                                                              std::uint64_t first,
                                                                              std::uint64_t last) const {
  if (last >= segments.size()) return nullptr;
  std::string key;
  for (std::uint64_t i = first; i <= last; ++i) {
    if (i != first) key += '.';
    key += segments[i].lexeme;
  }
  return lookupDeclarationFromName(key);
}

std::shared_ptr<VarAssignment> ModelDeclaration::lookupDeclarationFromName(const std::string& key) const {
  if (LookupMemo* memo = LookupMemo::active()) return lookupDeclarationRemembered(key, *memo);
  return lookupDeclarationFromKey(key, nullptr);
}

namespace {
thread_local ModelDeclaration::LookupMemo* openMemo = nullptr;
}  // namespace

ModelDeclaration::LookupMemo::LookupMemo(bool enabled) : outer_(openMemo), enabled_(enabled) { openMemo = this; }

ModelDeclaration::LookupMemo::~LookupMemo() { openMemo = outer_; }

ModelDeclaration::ChainIndex& ModelDeclaration::LookupMemo::chains() {
  if (!chains_) chains_ = std::make_unique<ChainIndex>();
  return *chains_;
}

ModelDeclaration::LookupMemo* ModelDeclaration::LookupMemo::active() {
  return openMemo && openMemo->enabled_ ? openMemo : nullptr;
}

std::shared_ptr<VarAssignment> ModelDeclaration::lookupDeclarationRemembered(const std::string& key,
                                                                            LookupMemo& memo) const {
  // The model's own declaration comes first on every walk, and a model
  // without base or traits has no other: neither needs remembering.
  if (auto own = ownDeclaration(key)) return own;
  if (!extends_ && traits_.empty()) return nullptr;
  // A short chain without traits is walked at once: a few lookups of the
  // key, less than remembering the answers.
  {
    const ModelDeclaration* walked[kShortChain];
    std::size_t steps = 0;
    for (const ModelDeclaration* model = this; steps < kShortChain; model = model->extends_.get()) {
      if (!model) return nullptr;
      if (!model->traits_.empty() || std::find(walked, walked + steps, model) != walked + steps) break;
      walked[steps++] = model;
      if (model != this)
        if (auto found = model->ownDeclaration(key)) return found;
    }
  }
  // Along a base chain without traits and without a model met twice the
  // answer of each model is the answer of the first that has one, whatever
  // model the lookup started from; anything else takes the general walk.
  auto& answers = memo.answers_[key];
  // Where the chain holds a trait, the general walk answers; its answer is
  // the one of a lookup starting at this very model only (a walk from a
  // model below meets the traits with a longer walk behind it), so it is
  // kept under a key no model has: the model's address with its low bit set.
  const auto* fromHere =
      reinterpret_cast<const ModelDeclaration*>(reinterpret_cast<std::uintptr_t>(this) | std::uintptr_t{1});
  if (auto it = answers.find(fromHere); it != answers.end()) return it->second;
  auto walkFromHere = [&] { return answers.emplace(fromHere, lookupDeclarationFromKey(key, nullptr)).first->second; };
  std::vector<const ModelDeclaration*> chain;
  // A model met twice is found in the chain so far while it is short, in a
  // set once it is long.
  constexpr std::size_t shortChain = 16;
  std::unordered_set<const ModelDeclaration*> met;
  std::shared_ptr<VarAssignment> found;
  for (const ModelDeclaration* model = this; model; model = model->extends_.get()) {
    if (auto it = answers.find(model); it != answers.end()) {
      found = it->second;
      break;
    }
    if (!model->traits_.empty()) return walkFromHere();
    if (chain.size() < shortChain) {
      if (std::find(chain.begin(), chain.end(), model) != chain.end()) return walkFromHere();
    } else {
      if (met.empty()) met.insert(chain.begin(), chain.end());
      if (!met.insert(model).second) return walkFromHere();
    }
    chain.push_back(model);
    if ((found = model->ownDeclaration(key))) break;
  }
  for (const ModelDeclaration* model : chain) answers.emplace(model, found);
  return found;
}

std::shared_ptr<VarAssignment> ModelDeclaration::lookupDeclarationFromKey(const std::string& key,
                                                                          const Walk* outer) const {
  ChainWalk chain(outer);
  for (const ModelDeclaration* model = this; model; model = model->extends_.get()) {
    const Walk& here = chain.enter(model);
    if (here.revisits()) return nullptr;
    if (auto found = model->ownDeclaration(key)) return found;
    for (const auto& trait : model->traits_) {
      if (auto traitModel = trait->getTraitModel())
        if (auto found = traitModel->lookupDeclarationIn(key, &here)) return found;
    }
  }
  return nullptr;
}

bool ModelDeclaration::hasNewSymbol(const std::string& name) const {
  if (ChainIndex* chains = indexedChain()) return chains->nearest(this, ChainIndex::NewSymbol, name) != nullptr;
  return hasNewSymbolIn(name, nullptr);
}

bool ModelDeclaration::hasNewSymbolIn(const std::string& name, const Walk* outer) const {
  ChainWalk chain(outer);
  for (const ModelDeclaration* model = this; model; model = model->extends_.get()) {
    if (chain.enter(model).revisits()) return false;
    if (model->newSymbols_.find(name)) return true;
  }
  return false;
}

void ModelDeclaration::setIsNewSymbol(const std::string& name, std::shared_ptr<Node> node) {
  newSymbols_.insert(name, std::move(node));
}

bool ModelDeclaration::isExtendedSymbol(const std::string& name) const {
  if (ChainIndex* chains = indexedChain()) return chains->nearest(this, ChainIndex::ExtendedSymbol, name) != nullptr;
  return isExtendedSymbolIn(name, nullptr);
}

bool ModelDeclaration::extendsNoSymbol() const {
  const ModelDeclaration* model = this;
  for (std::size_t step = 0; step < kShortChain && model; ++step, model = model->extends_.get())
    if (!model->extendedSymbols_.empty()) return false;
  return model == nullptr;
}

bool ModelDeclaration::isOnBaseCycle() const {
  if (!extends_) return false;
  // A short chain that ends, or comes back here, is told at once.
  const ModelDeclaration* below = extends_.get();
  for (std::size_t step = 0; step < kShortChain && below && below != this; ++step) below = below->extends_.get();
  if (!below) return false;
  if (below == this) return true;
  if (LookupMemo* memo = LookupMemo::active()) return memo->chains().onCycle(this);
  ChainWalk chain(nullptr);
  for (const ModelDeclaration* model = extends_.get(); model; model = model->extends_.get()) {
    if (model == this) return true;
    if (chain.enter(model).revisits()) return false;
  }
  return false;
}

bool ModelDeclaration::isExtendedSymbolIn(const std::string& name, const Walk* outer) const {
  ChainWalk chain(outer);
  for (const ModelDeclaration* model = this; model; model = model->extends_.get()) {
    if (chain.enter(model).revisits()) return false;
    if (model->extendedSymbols_.count(name)) return true;
  }
  return false;
}

bool ModelDeclaration::isEmpty() const { return isEmptyIn(nullptr); }

bool ModelDeclaration::isEmpty(EmptinessMemo& memo) const { return isEmptyIn(&memo); }

const ModelDeclaration* ModelDeclaration::nextEmptinessPart(std::size_t& next, bool& notEmpty) const {
  // Part 0 is the base, then come the traits, then the members.
  if (next == 0) {
    ++next;
    if (extends_ && extends_->isValid()) return extends_.get();
  }
  while (next <= traits_.size()) {
    const auto& trait = traits_[next++ - 1];
    if (!trait->isValid()) {
      notEmpty = true;
      return nullptr;
    }
    if (auto model = trait->getTraitModel()) return model.get();
  }
  while (next <= traits_.size() + members_.size()) {
    const auto& member = members_[next++ - 1 - traits_.size()];
    if (!member->isValid()) {
      notEmpty = true;
      return nullptr;
    }
    auto* a = asAssignment(member.get());
    if (!a) continue;
    auto type = a->getType();
    if (!type || a->getValue() || !a->getMembers().empty() || !type->isModelDeclaration()) {
      notEmpty = true;
      return nullptr;
    }
    return static_cast<const ModelDeclaration*>(type.get());
  }
  return nullptr;
}

// Depth first with a stack of its own, as containment has no depth limit. A
// model met again on the walk lies on a cycle through itself, so it can never
// be built without values (not empty) wherever the walk started: every answer
// can be remembered. A part that is not empty makes every model on the walk
// not empty.
bool ModelDeclaration::isEmptyIn(EmptinessMemo* memo) const {
  struct Frame {
    const ModelDeclaration* model;
    std::size_t next;
  };
  std::vector<Frame> frames;
  std::unordered_set<const ModelDeclaration*> onWalk;
  auto remember = [&](const ModelDeclaration* model, bool empty) {
    if (memo) memo->try_emplace(model, empty);
    return empty;
  };
  // The answer for `model` when known without walking it, else it is put on
  // the walk.
  auto open = [&](const ModelDeclaration* model) -> std::optional<bool> {
    if (memo) {
      if (auto it = memo->find(model); it != memo->end()) return it->second;
    }
    if (onWalk.count(model) || !model->isValid()) return remember(model, false);
    frames.push_back({model, 0});
    onWalk.insert(model);
    return std::nullopt;
  };
  if (auto known = open(this)) return *known;
  while (!frames.empty()) {
    Frame& top = frames.back();
    bool notEmpty = false;
    const ModelDeclaration* part = top.model->nextEmptinessPart(top.next, notEmpty);
    if (part) {
      const auto known = open(part);
      if (!known || *known) continue;
      notEmpty = true;
    }
    if (notEmpty) {
      for (auto it = frames.rbegin(); it != frames.rend(); ++it) remember(it->model, false);
      return false;
    }
    remember(top.model, true);
    onWalk.erase(top.model);
    frames.pop_back();
  }
  return true;
}

bool ModelDeclaration::isInitializable() const { return isInitializableIn(nullptr); }

bool ModelDeclaration::isInitializableIn(const Walk* outer) const {
  ChainWalk chain(outer);
  for (const ModelDeclaration* model = this; model; model = model->extends_.get()) {
    if (chain.enter(model).revisits()) return true;
    for (const auto& member : model->members_) {
      auto* a = asAssignment(member.get());
      if (a && (a->isNestedDeclaration() || a->hasNestedDeclarations())) return false;
    }
  }
  return true;
}

std::vector<std::shared_ptr<Annotation>> ModelDeclaration::findModelAnnotations(const std::string& name) const {
  std::vector<std::shared_ptr<Annotation>> out;
  for (const auto& a : annotations_)
    if (a->getIdentifier().lexeme == name) out.push_back(a);
  return out;
}

void ModelDeclaration::removeMember(const std::shared_ptr<Node>& node) { std::erase(members_, node); }

void ModelDeclaration::removeInvalidMembers() {
  std::erase_if(members_, [](const std::shared_ptr<Node>& m) { return !m->isValid(); });
}

void ModelDeclaration::replaceExternalExtendsSegments(const std::vector<Token>& segments) {
  extendsQualifier_ = Token::None();
  extendsSegments_ = segments;
}

}  // namespace tavrin
