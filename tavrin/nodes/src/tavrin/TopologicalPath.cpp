/*
 * Builds, copies, cuts and compares paths of steps through the syntax tree. A path keeps its steps
 * in up to two reference-counted lists: a head it may share with other paths and a list it appends
 * to. Copies share steps where they can, and a list's `seen` mark says how many of its first steps
 * other paths may rely on, so appending and cutting must leave those alone. Appending runs in two
 * stages, prepareAppend for the room and appendWithRoom for the steps, and the latter also keeps
 * the symbol count and the run lengths that let walks jump over model steps.
 */
#include <tavrin/TopologicalPath.h>

#include <spdlog/spdlog.h>

#include <algorithm>

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/TraitImpl.h>
#include <tavrin/VarAssignment.h>

namespace tavrin {

namespace {
// The node as a T when it is one, else null.
template <typename T>
const T* nodeIfA(const std::shared_ptr<Node>& n) {
  // The raw pointer owns nothing; it is good while the caller's shared pointer holds the node.
  return isa<T>(n.get()) ? static_cast<const T*>(n.get()) : nullptr;
}

// Appends the steps of one syntax node to `out` (see PathNode::createInto).
// An assignment's steps start at its segment `from`.
template <typename Out>
unsigned appendSteps(std::shared_ptr<Node> node, Out& out, std::size_t from = 0) {
  // An assignment gives one step per target segment: for `a.b.c` with `from` 1, steps with index 1
  // and 2 are added and 2 is returned. The result counts symbol steps, which is why the model and
  // trait cases below add a step and still return 0.
  if (auto* a = nodeIfA<VarAssignment>(node)) {
    const auto& targets = a->getTargetSegments();
    for (std::size_t i = from; i < targets.size(); ++i) out.emplace_back(node, i);
    return static_cast<unsigned>(targets.size() > from ? targets.size() - from : 0);
  }
  if (isa<ModelDeclaration>(node.get()) || isa<TraitImpl>(node.get())) {
    out.emplace_back(std::move(node), 0);
    return 0;
  }
  if (isa<Annotation>(node.get())) {
    out.emplace_back(std::move(node), 1);
    return 1;
  }
  // Other kinds of node, and null, add no step.
  return 0;
}

// At most the number of steps appendSteps appends for the node.
std::size_t stepsOf(const Node* node) {
  // Used to reserve room, so it ignores a later first segment and answers 1 even for a node that
  // adds no step.
  return isa<VarAssignment>(node) ? static_cast<const VarAssignment*>(node)->getTargetSegments().size() : 1;
}
}  // namespace

// The parameter is empty once moved from, so the kind is read from `node_`. Models and trait
// implementations keep the kind's default.
PathNode::PathNode(std::shared_ptr<Node> node, std::uint64_t index)
    : node_(std::move(node)), index_(static_cast<std::uint32_t>(index)) {
  if (isa<VarAssignment>(node_.get())) {
    kind_ = Kind::Assignment;
  } else if (isa<Annotation>(node_.get())) {
    kind_ = Kind::Annotation;
  }
}

// One static null pointer, so that a reference to "no node" stays valid after the call.
const std::shared_ptr<Node>& PathNode::none() {
  static const std::shared_ptr<Node> nothing;
  return nothing;
}

// Returns a reference to the text held by the node's token, without copying it. An assignment step
// relies on `index_` being below its number of segments, as appendSteps makes it.
const std::string& PathNode::getSymbol() const {
  static const std::string empty;
  switch (kind_) {
    case Kind::Assignment:
      return static_cast<const VarAssignment&>(*node_).getTargetSegments()[index_].lexeme;
    case Kind::Annotation:
      return static_cast<const Annotation&>(*node_).getIdentifier().lexeme;
    case Kind::Model:
      break;
  }
  return empty;
}

bool PathNode::isConstModel() const {
  auto* m = nodeIfA<ModelDeclaration>(getNode());
  return m && m->isConst();
}

// An annotation step gives null here, although getType does read the annotation's value.
std::shared_ptr<Expression> PathNode::getValue() const {
  auto* a = nodeIfA<VarAssignment>(getNode());
  return a ? a->getValue() : nullptr;
}

// A trait implementation is placed through the model that owns it, and gives null when it has no
// owner.
std::shared_ptr<Document> PathNode::getOwningDocument() const {
  const auto& node = getNode();
  if (auto* m = nodeIfA<ModelDeclaration>(node)) return m->getOwningDocument();
  if (auto* t = nodeIfA<TraitImpl>(node)) {
    auto owner = t->getOwningModel();
    return owner ? owner->getOwningDocument() : nullptr;
  }
  if (auto* a = nodeIfA<VarAssignment>(node)) return a->getOwningDocument();
  if (auto* a = nodeIfA<Annotation>(node)) return a->getOwningDocument();
  return nullptr;
}

std::string PathNode::getSourceId() const {
  auto document = getOwningDocument();
  return document ? document->getSourceId() : std::string("<null>");
}

// The type depends on the step: a model is its own type, a trait implementation answers the
// trait's model, an assignment the type of this one segment, and an annotation the type of its
// value, or null without one.
std::shared_ptr<Type> PathNode::getType() const {
  const auto& node = getNode();
  if (isa<ModelDeclaration>(node.get())) return std::static_pointer_cast<ModelDeclaration>(node);
  if (auto* t = nodeIfA<TraitImpl>(node)) return t->getTraitModel();
  if (auto* a = nodeIfA<VarAssignment>(node)) return a->getSegmentType(index_);
  if (auto* a = nodeIfA<Annotation>(node)) {
    auto value = a->getValue();
    return value ? value->getType() : nullptr;
  }
  return nullptr;
}

// For a trait implementation this is the name of the trait, not of the model that implements it.
Token PathNode::getNameToken() const {
  const auto& node = getNode();
  if (auto* m = nodeIfA<ModelDeclaration>(node)) return m->getNameToken();
  if (auto* t = nodeIfA<TraitImpl>(node)) {
    auto model = t->getTraitModel();
    return model ? model->getNameToken() : Token::None();
  }
  if (auto* a = nodeIfA<VarAssignment>(node)) {
    const auto& targets = a->getTargetSegments();
    return index_ < targets.size() ? targets[index_] : Token::None();
  }
  if (auto* a = nodeIfA<Annotation>(node)) return a->getIdentifier();
  return Token::None();
}

std::string PathNode::toString() const {
  if (auto* m = nodeIfA<ModelDeclaration>(getNode())) return m->getNameWithNamespace(".");
  return getSymbol();
}

// Two models, or two trait implementations, are equal only when they are the same node. Assignment
// and annotation steps go by symbol text, so steps from different assignments to the same name are
// equal; commonPrefix and compareSymbols build on this.
bool PathNode::operator==(const PathNode& other) const {
  const Node* a = getNode().get();
  const Node* b = other.getNode().get();
  if (isa<ModelDeclaration>(a) && isa<ModelDeclaration>(b)) return a == b;
  if (isa<TraitImpl>(a) && isa<TraitImpl>(b)) return a == b;
  return getSymbol() == other.getSymbol();
}

unsigned PathNode::createInto(std::shared_ptr<Node> node, std::vector<PathNode>& out) {
  return appendSteps(std::move(node), out);
}

// One allocation holds the header and raw room for `capacity` steps behind it. The steps are
// constructed as they are appended, so the first `size_` places are the live ones.
TopologicalPath::Steps* TopologicalPath::Steps::make(std::size_t capacity) {
  void* memory = ::operator new(sizeof(Steps) + capacity * sizeof(PathNode));
  return new (memory) Steps(capacity);
}

// The steps go before the header, because truncate reads the size kept there.
void TopologicalPath::Steps::destroy(Steps* steps) {
  steps->truncate(0);
  steps->~Steps();
  ::operator delete(steps);
}

void TopologicalPath::Steps::truncate(std::size_t length) {
  while (size_ > length) data()[--size_].~PathNode();
  // New steps may take the places just freed and have not been unbound, so the mark must not reach
  // past the end.
  unbound = static_cast<std::uint32_t>(std::min<std::size_t>(unbound, size_));
}

TopologicalPath::~TopologicalPath() { leaveSteps(); }

TopologicalPath::Ptr TopologicalPath::fromEmpty() { return std::make_shared<TopologicalPath>(); }

TopologicalPath::Ptr TopologicalPath::fromNode(std::shared_ptr<Node> node) {
  auto path = fromEmpty();
  path->appendNode(std::move(node));
  return path;
}

TopologicalPath::Ptr TopologicalPath::fromNodes(const std::vector<std::shared_ptr<Node>>& nodes) {
  auto path = fromEmpty();
  for (const auto& n : nodes) path->appendNode(n);
  return path;
}

// Copies the whole path and adds the node without going through prepareAppend: either fromRange
// copied a tail with `extra` places to spare, or there is no list yet and one of that size is made
// here.
TopologicalPath::Ptr TopologicalPath::fromAppend(const Ptr& path, std::shared_ptr<Node> node) {
  // Room for the new steps only: such paths are kept one per attribute.
  const std::size_t extra = stepsOf(node.get());
  auto result = fromRange(*path, path->size_, extra);
  if (!result->steps_) result->steps_ = StepsRef(Steps::make(extra));
  result->appendWithRoom(std::move(node));
  return result;
}

// Copies the first `n` steps, sharing lists instead of copying steps where it can. A path with 5
// steps in its own list and n = 3 gives a result whose head is that list with headSize_ 3, and
// raises the list's `seen` to at least 3. `extra` matters only when a tail is copied.
TopologicalPath::Ptr TopologicalPath::fromRange(const TopologicalPath& path, std::size_t n, std::size_t extra) {
  auto result = fromEmpty();
  n = std::min<std::size_t>(n, path.size_);
  if (n == 0) return result;
  // `seen` needs no change here, as it already covers the steps that a path holds as its head.
  if (n <= path.headSize_) {
    result->head_ = path.head_;
  } else if (path.headSize_ == 0) {
    // The path's own list becomes the copy's head: the path leaves the
    // first `n` steps of it as they are.
    result->head_ = path.steps_;
    path.steps_->seen = static_cast<std::uint32_t>(std::max<std::size_t>(path.steps_->seen, n));
  } else {
    // Both parts: the head is shared, the tail copied.
    result->head_ = path.head_;
    result->headSize_ = path.headSize_;
    result->steps_ = path.copyTail(n - path.headSize_, extra);
  }
  if (!result->steps_) result->headSize_ = static_cast<std::uint32_t>(n);
  result->size_ = static_cast<std::uint32_t>(n);
  // Symbol steps past the cut are counted from the end, so a cut near the end of a long path stays
  // cheap.
  result->symbolCount_ = n == path.size_ ? path.symbolCount_ : path.symbolCount_ - path.symbolsFrom(n);
  return result;
}

TopologicalPath::Ptr TopologicalPath::copyUntil(const TopologicalPath& path, std::uint64_t n) {
  return fromRange(path, static_cast<std::size_t>(std::min<std::uint64_t>(n, path.size_)), 0);
}

// Here `n` = 0 means the whole path, whereas copyUntil takes 0 as an empty one.
TopologicalPath::Ptr TopologicalPath::copy(const TopologicalPath& path, std::uint64_t n) {
  return n != 0 ? copyUntil(path, n) : fromRange(path, path.size_, 0);
}

// Compares step by step up to the shortest length: M.a.b and M.a.c give M.a. Equal steps may hold
// different nodes, and the result keeps those of whichever path the set yields first. An empty set
// gives an empty path.
TopologicalPath::Ptr TopologicalPath::commonPrefix(std::unordered_set<Ptr>& paths) {
  if (paths.empty()) return fromEmpty();
  const TopologicalPath& first = **paths.begin();
  std::size_t n = first.size_;
  for (const auto& p : paths) n = std::min<std::size_t>(n, p->size_);
  const auto firstSteps = first.getPath();
  std::size_t i = 0;
  for (; i < n; ++i) {
    bool same =
        std::all_of(paths.begin(), paths.end(), [&](const Ptr& p) { return p->getPath()[i] == firstSteps[i]; });
    if (!same) break;
  }
  return copyUntil(first, i);
}

// A quick lower bound on the common leading steps, found without comparing any. A path of 5 steps
// and its copy of the first 3 give 3, while equal paths that were built apart give 0, so 0 does
// not mean that they differ.
std::size_t TopologicalPath::sharedSteps(const TopologicalPath& a, const TopologicalPath& b) {
  if (&a == &b) return a.size_;
  // The first list of each (its head, or its own list when it has none), the
  // same one: copies, prefixes and paths kept from one path. What both see of
  // it is the same, as no path changes steps another holds.
  const Steps* listA = a.headSize_ != 0 ? a.head_.get() : a.steps_.get();
  const Steps* listB = b.headSize_ != 0 ? b.head_.get() : b.steps_.get();
  if (!listA || listA != listB) return 0;
  return std::min(a.headSize_ != 0 ? a.headSize_ : a.size_, b.headSize_ != 0 ? b.headSize_ : b.size_);
}

TopologicalPath::StepsRef TopologicalPath::copyTail(std::size_t n, std::size_t extra) const {
  StepsRef own(Steps::make(n + extra));
  for (const PathNode& step : tail().first(n)) own->emplace_back(step);
  // Copied steps that were already unbound stay marked so, and unbind does not visit them again.
  own->unbound = steps_ ? static_cast<std::uint32_t>(std::min<std::size_t>(steps_->unbound, own->size())) : 0;
  return own;
}

// Drops the steps past `seen`, which no other path relies on, before this path lets go of a shared
// list. With 6 steps and `seen` 4, the last two go. A list held by this path alone needs no
// trimming, since it goes as a whole.
void TopologicalPath::leaveSteps() {
  if (steps_ && steps_.use_count() > 1) steps_->truncate(steps_->seen);
}

// Afterwards `steps_` has room for `extra` more steps, ends exactly where this path ends, and what
// other paths see is unchanged. In order of cost, it appends in place, moves to a larger list,
// turns the present list into the head, or copies the tail.
void TopologicalPath::prepareAppend(std::size_t extra) {
  if (!steps_) {
    steps_ = StepsRef(Steps::make(std::max<std::size_t>(extra, 4)));
    return;
  }
  // The list can be longer than this, as truncate leaves steps in it that others still see.
  const std::size_t length = size_ - headSize_;
  if (headSize_ != 0 && length != 0 && length + extra > kShortTail) {
    // A long tail: the whole path moves to one list of its own, which the
    // paths kept from it then share rather than copy its tail.
    StepsRef whole(Steps::make(2 * (size_ + extra)));
    for (const PathNode& step : getPath()) whole->emplace_back(step);
    leaveSteps();
    head_ = StepsRef();
    headSize_ = 0;
    steps_ = std::move(whole);
    return;
  }
  Steps& steps = *steps_;
  const bool alone = steps_.use_count() == 1;
  // Nobody holds the steps past `seen`, nor any step of a list held by none.
  if (alone) steps.seen = 0;
  // Others see nothing past this path's end, so leftovers there can go and new steps can follow in
  // place. With `seen` 5 and a path cut back to 3 steps, this fails: the new step would overwrite
  // the fourth one of a copy.
  if (length >= steps.seen) {
    steps.truncate(length);
    if (steps.capacity() - length >= extra) return;
    if (alone) {
      // Full: the steps move to a larger list (nobody else sees them).
      StepsRef larger(Steps::make(2 * (length + extra)));
      // Moving the steps out is allowed only because `alone` holds. A full list that others share
      // is copied further down instead.
      for (PathNode& step : std::span<PathNode>(steps.data(), length)) larger->emplace_back(std::move(step));
      larger->unbound = steps.unbound;
      steps_ = std::move(larger);
      return;
    }
  } else if (headSize_ == 0) {
    // A step others see would change: the steps this path keeps become its
    // head, as they are for the others, and the new ones go in a short list.
    leaveSteps();
    // With no steps kept there is nothing to share, and the path starts again without a head.
    if (length != 0) head_ = std::move(steps_);
    headSize_ = static_cast<std::uint32_t>(length);
    steps_ = StepsRef(Steps::make(std::max<std::size_t>(2 * extra, 4)));
    return;
  }
  // Others see steps this path would change or move: a list of its own.
  StepsRef own = copyTail(length, std::max<std::size_t>(2 * (length + extra), 4) - length);
  // Must follow the copy: it may drop steps past `seen`, which copyTail has to read.
  leaveSteps();
  steps_ = std::move(own);
}

// Counts symbol steps from the end down to `from`, jumping over a run of model steps at once. For
// M a b N c, where M and N are model steps, and `from` 2, it counts c, skips N, counts b and
// returns 2. A jump may land below `from`, which also ends the loop.
std::uint32_t TopologicalPath::symbolsFrom(std::size_t from) const {
  std::uint32_t count = 0;
  const PathSteps steps = getPath();
  for (std::size_t i = size_; i > from;) {
    if (steps[i - 1].isModel()) {
      i = runStart(i - 1);
    } else {
      ++count;
      --i;
    }
  }
  return count;
}

const PathNode* TopologicalPath::symbolNodeAt(std::uint64_t k) const {
  const PathNode* found = nullptr;
  forEachSymbolStep(0, size_, [&](std::size_t i) {
    // `k` counts down to the wanted step, the first being 0; returning true continues the walk.
    if (k-- != 0) return true;
    found = &getPath()[i];
    return false;
  });
  return found;
}

std::string TopologicalPath::symbolAt(std::uint64_t k) const {
  // The count is checked first, so an index out of range gives an empty string without a walk.
  const PathNode* p = k < symbolCount_ ? symbolNodeAt(k) : nullptr;
  return p ? p->toString() : std::string();
}

std::string TopologicalPath::getRoot() const { return size_ == 0 ? std::string() : getPath().front().toString(); }

std::shared_ptr<Expression> TopologicalPath::getValue() const {
  return size_ == 0 ? nullptr : getPath().back().getValue();
}

std::shared_ptr<Type> TopologicalPath::getType() const { return size_ == 0 ? nullptr : getPath().back().getType(); }

// Room is reserved for the full number of segments even when `firstSegment` skips some. The count
// has to be taken before the node is moved away.
void TopologicalPath::appendNode(std::shared_ptr<Node> node, std::size_t firstSegment) {
  prepareAppend(stepsOf(node.get()));
  appendWithRoom(std::move(node), firstSegment);
}

// Needs a `steps_` list that ends at this path's end and has room for the node's steps.
void TopologicalPath::appendWithRoom(std::shared_ptr<Node> node, std::size_t firstSegment) {
  const std::size_t from = size_;
  symbolCount_ += appendSteps(std::move(node), *steps_, firstSegment);
  size_ = static_cast<std::uint32_t>(headSize_ + steps_->size());
  // The remembered length belongs to the path before the append.
  thisLength_ = kUnknownLength;
  const PathNode* before = from != 0 ? &getPath()[from - 1] : nullptr;
  for (std::size_t i = from; i < size_; ++i) {
    PathNode& step = steps_->data()[i - headSize_];
    // A step records how many steps of its own sort, model or symbol, stand directly before it: M
    // a b c gives 0, 0, 1, 2. The run may begin in the head, hence the look at the step before the
    // first new one. The number stops at kMaxRunBack rather than wrap in its 16 bits.
    if (before && before->isModel() == step.isModel())
      step.runBack_ = before->runBack_ == PathNode::kMaxRunBack ? PathNode::kMaxRunBack
                                                                : static_cast<std::uint16_t>(before->runBack_ + 1);
    before = &step;
  }
}

// Undoes the last append by dropping the trailing steps that share one node. After M and an
// assignment to `a.b`, a single pop removes both b and a.
void TopologicalPath::pop() {
  if (size_ == 0) return;
  const auto steps = getPath();
  const Node* last = steps[size_ - 1].getNode().get();
  std::size_t length = size_;
  while (length > 0 && steps[length - 1].getNode().get() == last) --length;
  truncate(length);
}

void TopologicalPath::truncate(std::size_t length) {
  if (length >= size_) return;
  thisLength_ = kUnknownLength;
  // Must come before `size_` changes, as symbolsFrom walks back from the present end.
  symbolCount_ -= symbolsFrom(length);
  if (length < headSize_) {
    // Shortens this path's view only; the shared list keeps its steps.
    headSize_ = static_cast<std::uint32_t>(length);
    if (length == 0) head_ = StepsRef();
  }
  size_ = static_cast<std::uint32_t>(length);
  // The steps of its own list that nobody else holds go now.
  if (steps_) {
    // A mark left by paths that are gone would keep steps that nobody needs.
    if (steps_.use_count() == 1) steps_->seen = 0;
    steps_->truncate(std::max<std::size_t>(steps_->seen, size_ - headSize_));
  }
}

// Looks for the last step's node among the earlier steps by identity, so an equal name from
// another assignment is no match.
bool TopologicalPath::detectLoop() const {
  if (size_ < 2) return false;
  const auto steps = getPath();
  const Node* last = steps.back().getNode().get();
  if (!last) return false;
  for (std::size_t i = 0; i + 1 < size_; ++i)
    if (steps[i].getNode().get() == last) return true;
  return false;
}

bool TopologicalPath::isDefault() const {
  if (size_ == 0) return false;
  auto* a = nodeIfA<VarAssignment>(getPath().back().getNode());
  return a && a->hasType();
}

// True for a path without a value whose type is a model that is itself empty. A null type, or one
// of another kind, gives false.
bool TopologicalPath::isEmpty() const {
  if (size_ == 0 || getValue()) return false;
  auto type = getType();
  return isa<ModelDeclaration>(type.get()) && static_cast<const ModelDeclaration*>(type.get())->isEmpty();
}

TopologicalPath::Ptr TopologicalPath::calculateThisPath() const {
  const std::size_t n = thisPathLength();
  return n == 0 ? fromEmpty() : fromRange(*this, n, 0);
}

// Examples, with M and N as model steps: M a b gives 1 (M), M a N b gives 2 (M a), and M N b gives
// 2 (M N).
std::size_t TopologicalPath::computeThisPathLength() const {
  // Up to the model step (not the first step) before the last symbol step,
  // and back over the run of model steps that holds it; the first step
  // counts neither as a model step nor as a symbol step here.
  const auto steps = getPath();
  const std::size_t n = steps.size();
  if (n == 0) return 0;
  // A lone assignment step has nothing before it, so the answer is 0; any other single step counts
  // as itself.
  if (n == 1) return steps.front().getNode() && steps.front().getNode()->isVarAssignment() ? 0 : 1;
  const std::size_t length = [&]() -> std::size_t {
    std::size_t last = n - 1;
    if (steps[last].isModel()) {
      const std::size_t models = runStart(last);
      // Only model steps follow the first step, so the whole path is kept.
      if (models <= 1) return n;
      last = models - 1;
    }
    const std::size_t symbols = runStart(last);
    if (symbols <= 1) return 1;
    const std::size_t stop = symbols - 1;
    const std::size_t models = runStart(stop);
    // A model run that starts at the third step or later is left out. One that reaches back to the
    // first or second step stays in, up to `stop`.
    return models >= 2 ? models : stop + 1;
  }();
  // Several threads may work this out for the same unchanged path; they store the same number, and
  // nothing else depends on the order of the store.
  std::atomic_ref<std::uint32_t>(thisLength_).store(static_cast<std::uint32_t>(length), std::memory_order_relaxed);
  return length;
}

std::string TopologicalPath::toString() const {
  const auto steps = getPath();
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i != 0) out += '.';
    out += steps[i].toString();
  }
  return out;
}

// Leaves out model steps except a leading one: with M and N as models, M a N b gives "M.a.b",
// where toString gives "M.a.N.b".
std::string TopologicalPath::toSymbolString() const {
  const auto steps = getPath();
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const PathNode& p = steps[i];
    if (i == 0 && p.isModel()) {
      out += p.toString();
      continue;
    }
    if (!p.isSymbol()) continue;
    if (i != 0) out += '.';
    out += p.toString();
  }
  return out;
}

// `types` has one entry per symbol step of the whole path, and the first `typed` are skipped.
// `from` has to match: the first symbol step at or after it receives types[typed]. On a length
// mismatch the path is left unchanged.
void TopologicalPath::setOuterTypes(const std::vector<std::shared_ptr<Type>>& types, std::size_t typed,
                                     std::size_t from) {
  if (types.size() != symbolCount_) {
    SPDLOG_ERROR("Mismatching length in TopologicalPath::setOuterTypes ({} != {}) for {}", types.size(), symbolCount(),
                 toString());
    return;
  }
  // A step in the head may be another path's as well: the type of a symbol
  // step follows from the steps up to it, which they share. Such a step
  // mostly has its type already (paths are typed one after another along
  // the tree): it is left as it is.
  std::size_t k = typed;
  forEachSymbolStep(from, size_, [&](std::size_t i) {
    if (k == types.size()) return false;
    std::shared_ptr<Type>& type = mutableAt(i).outerType_;
    if (type != types[k]) type = types[k];
    ++k;
    return true;
  });
  // Steps may hold new types now, so the next unbind has to visit them again from the start.
  if (head_) head_->unbound = 0;
  if (steps_) steps_->unbound = 0;
}

// Fills from the end: for M a N b c and two types, c gets the second and b the first, while a
// keeps its own. Types left over when the symbol steps run out are ignored.
void TopologicalPath::setLastOuterTypes(std::span<const std::shared_ptr<Type>> types) {
  std::size_t k = types.size();
  for (std::size_t i = size_; i > 0 && k > 0;) {
    if (getPath()[i - 1].isModel()) {
      i = runStart(i - 1);
      continue;
    }
    mutableAt(--i).setOuterType(types[--k]);
  }
  if (head_) head_->unbound = 0;
  if (steps_) steps_->unbound = 0;
}

bool TopologicalPath::compare(TopologicalPath& a, TopologicalPath& b) {
  const auto mine = a.getPath();
  const auto theirs = b.getPath();
  return mine.size() == theirs.size() && std::equal(mine.begin(), mine.end(), theirs.begin());
}

// With equal counts, the prefix test below becomes a test of the complete symbol sequence.
bool TopologicalPath::compareSymbols(TopologicalPath& a, TopologicalPath& b) {
  return a.symbolCount_ == b.symbolCount_ && a.compareSymbols(b);
}

// True when this path's symbols are the first symbols of `other` and both start at the very same
// node. Model steps between symbols are passed over, so M a matches M N a b. An empty path on
// either side gives false.
bool TopologicalPath::compareSymbols(TopologicalPath& other) {
  const auto ours = getPath();
  const auto others = other.getPath();
  if (ours.empty() || others.empty()) return false;
  if (ours.front().getNode() != others.front().getNode()) return false;
  if (symbolCount_ > other.symbolCount_) return false;
  auto mine = ours.begin();
  auto theirs = others.begin();
  for (std::uint64_t k = 0; k < symbolCount_; ++k) {
    mine = std::find_if(mine, ours.end(), [](const PathNode& p) { return p.isSymbol(); });
    theirs = std::find_if(theirs, others.end(), [](const PathNode& p) { return p.isSymbol(); });
    if (mine == ours.end() || theirs == others.end() || *mine != *theirs) return false;
    ++mine;
    ++theirs;
  }
  return true;
}

void TopologicalPath::unbind() {
  // Steps are unbound once, by the first path that holds them.
  auto unbindFirst = [](Steps& steps, std::size_t n) {
    // The mark belongs to the list, not the path: if a copy with a head of 3 goes first, it sets
    // the mark to 3, and the path that owns all 5 steps then unbinds just the last two.
    for (std::size_t i = steps.unbound; i < n; ++i) steps.data()[i].unbind();
    steps.unbound = static_cast<std::uint32_t>(std::max<std::size_t>(steps.unbound, n));
  };
  if (head_) unbindFirst(*head_, headSize_);
  if (steps_) unbindFirst(*steps_, size_ - headSize_);
}

}  // namespace tavrin
