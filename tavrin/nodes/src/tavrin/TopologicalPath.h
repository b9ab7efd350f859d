#pragma once

#include <tavrin/detail/PushMacros.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tavrin/Node.h>

namespace tavrin {

// One step of a topological path: a model declaration or trait reference the
// path enters (a model node, empty symbol), or one target segment of an
// assignment or an annotation whose name it follows (a symbol node). A symbol
// node's text is its syntax node's: the target segment or the annotation's
// identifier, not a copy.
class PathNode {
 public:
  // A symbol node takes the kind of `node`; any other node makes a model node.
  PathNode(std::shared_ptr<Node> node, std::uint64_t index);

  // Null once unbound.
  const std::shared_ptr<Node>& getNode() const { return unbound_ ? none() : node_; }
  // The segment or annotation name; empty for a model node.
  const std::string& getSymbol() const;
  std::uint64_t getIndex() const { return index_; }
  std::shared_ptr<Type> getOuterType() const { return outerType_; }
  void setOuterType(std::shared_ptr<Type> type) { outerType_ = std::move(type); }

  // The kind is fixed when the step is made and survives `unbind`, so a
  // path's symbol count keeps matching its symbol nodes.
  bool isModel() const { return kind_ == Kind::Model; }
  bool isSymbol() const { return kind_ != Kind::Model; }
  bool isAnnotation() const { return kind_ == Kind::Annotation; }
  // The syntax node's valid flag (false once the node link is dropped).
  bool isValid() const { return !unbound_ && node_ && node_->isValid(); }
  bool isConstModel() const;
  // An assignment's value; null for other steps.
  std::shared_ptr<Expression> getValue() const;
  std::shared_ptr<Document> getOwningDocument() const;
  // The owning document's source id, or "<null>".
  std::string getSourceId() const;
  // The model itself, the trait's model, the assignment's (or its target's)
  // type, or the bound type of an annotation's value.
  std::shared_ptr<Type> getType() const;
  // The token naming this step; the none token when there is none.
  Token getNameToken() const;
  // A model's qualified name, the symbol otherwise.
  std::string toString() const;

  // Two model declarations (or two trait references) are equal when they are
  // the same node; any other pair when their symbols are equal.
  bool operator==(const PathNode& other) const;
  bool operator!=(const PathNode& other) const { return !(*this == other); }

  // Drops the node link and the outer type: a path stored in a model's sort
  // may have that very model as a node or an outer type, and would otherwise
  // keep it alive. A model node lets its node go; a symbol node still holds
  // its assignment or annotation (whose own unbind cuts its links), for the
  // text only.
  void unbind() {
    if (isModel()) node_.reset();
    outerType_.reset();
    unbound_ = true;
  }

  // Appends the steps of one syntax node and returns how many of them are
  // symbol nodes: one per target segment of an assignment, one for an
  // annotation, one model node for a model or trait reference, none else.
  static unsigned createInto(std::shared_ptr<Node> node, std::vector<PathNode>& out);

 private:
  enum class Kind : std::uint8_t { Model, Assignment, Annotation };
  static const std::shared_ptr<Node>& none();

  friend class TopologicalPath;
  // The most a step counts of the steps of its kind right before it.
  static constexpr std::uint16_t kMaxRunBack = 0xFFFF;

  std::shared_ptr<Node> node_;
  std::shared_ptr<Type> outerType_;
  // A segment index (segments of one assignment are few).
  std::uint32_t index_ = 0;
  Kind kind_ = Kind::Model;
  bool unbound_ = false;
  // How many steps right before this one on its path are model steps too
  // (for a model step) or symbol steps too (for a symbol step), at most
  // kMaxRunBack: walks over the symbols skip runs of model steps.
  std::uint16_t runBack_ = 0;
};

// The steps of a path, valid until the path next changes: its first steps
// may lie in a list other paths share, the rest in one of its own.
class PathSteps {
 public:
  class Iterator;

  PathSteps(std::span<const PathNode> head, std::span<const PathNode> tail) : head_(head), tail_(tail) {}
  std::size_t size() const { return head_.size() + tail_.size(); }
  bool empty() const { return size() == 0; }
  const PathNode& operator[](std::size_t i) const { return i < head_.size() ? head_[i] : tail_[i - head_.size()]; }
  const PathNode& front() const { return (*this)[0]; }
  const PathNode& back() const { return (*this)[size() - 1]; }
  Iterator begin() const;
  Iterator end() const;

 private:
  std::span<const PathNode> head_;
  std::span<const PathNode> tail_;
};

class PathSteps::Iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = PathNode;
  using difference_type = std::ptrdiff_t;
  using pointer = const PathNode*;
  using reference = const PathNode&;

  Iterator() : steps_({}, {}) {}
  Iterator(PathSteps steps, std::size_t at) : steps_(steps), at_(at) {}
  reference operator*() const { return steps_[at_]; }
  pointer operator->() const { return &steps_[at_]; }
  Iterator& operator++() {
    ++at_;
    return *this;
  }
  Iterator operator++(int) {
    Iterator old = *this;
    ++at_;
    return old;
  }
  bool operator==(const Iterator& other) const { return at_ == other.at_; }

 private:
  PathSteps steps_;
  std::size_t at_ = 0;
};

inline PathSteps::Iterator PathSteps::begin() const { return {*this, 0}; }
inline PathSteps::Iterator PathSteps::end() const { return {*this, size()}; }

// A path of attribute symbols from a root model, with the in-degree the sort
// of a model's attributes keeps. Made only by the factories.
//
// Paths share their steps. A path's steps are a head, the first steps of a
// list that other paths may also hold and that this path never changes, and
// then a tail in a list of its own. Copies and prefixes hold the steps as
// their head; a path appended to (fromAppend) holds the other's steps as its
// head and only the new steps as its tail. A list notes how many of its
// steps other paths see: its owner grows, shortens and grows it again in
// place past them; to change a step others see, it keeps its first steps as
// a head as the others do and grows a short tail of its own. So the paths
// kept along a deep model, each the working path with one more member, cost
// their own steps only.
class TopologicalPath {
 public:
  using Ptr = std::shared_ptr<TopologicalPath>;

  static Ptr fromEmpty();
  static Ptr fromNode(std::shared_ptr<Node> node);
  static Ptr fromNodes(const std::vector<std::shared_ptr<Node>>& nodes);
  static Ptr fromAppend(const Ptr& path, std::shared_ptr<Node> node);
  // The first `n` nodes of `path` (at most all of them).
  static Ptr copyUntil(const TopologicalPath& path, std::uint64_t n);
  // All nodes when `n` is 0, otherwise as copyUntil.
  static Ptr copy(const TopologicalPath& path, std::uint64_t n);
  // The longest prefix every path of the set shares; empty for an empty set.
  static Ptr commonPrefix(std::unordered_set<Ptr>& paths);
  // How many first steps `a` and `b` hold in one list (a path with itself:
  // all), so that what was found along them for one holds for the other;
  // 0 when they hold none alike.
  static std::size_t sharedSteps(const TopologicalPath& a, const TopologicalPath& b);

  // The steps, valid until this path next changes.
  PathSteps getPath() const { return {head(), tail()}; }
  std::uint64_t symbolCount() const { return symbolCount_; }
  std::uint64_t getSymbolCount() const { return symbolCount_; }
  // Text of the k-th symbol node, "" past the end.
  std::string symbolAt(std::uint64_t k) const;
  std::string getRoot() const;
  std::shared_ptr<Expression> getValue() const;
  std::shared_ptr<Type> getType() const;
  std::int64_t getDegree() const { return degree_; }
  // Adds `d` to the degree.
  void updateDegree(std::int64_t d) { degree_ = static_cast<std::int32_t>(degree_ + d); }
  // Where the path stands in the list of paths its model's sort orders,
  // which numbers them for the edges between them.
  std::uint32_t getPosition() const { return position_; }
  void setPosition(std::uint32_t position) { position_ = position; }
  bool isValid() const { return valid_; }
  void setValid(bool valid) { valid_ = valid; }

  // An assignment's steps from its target segment `firstSegment` on.
  void appendNode(std::shared_ptr<Node> node, std::size_t firstSegment = 0);
  // Removes the steps of the last syntax node (all segments of an assignment).
  void pop();
  // Keeps the first `length` steps.
  void truncate(std::size_t length);
  // Whether the last syntax node also stands earlier on the path.
  bool detectLoop() const;
  // The last step is an assignment with a written type.
  bool isDefault() const;
  // The last step has no value and an empty model type.
  bool isEmpty() const;
  // The path of the instance `this` denotes at the last step.
  Ptr calculateThisPath() const;
  // Its length: that path is the first this-length steps of this one.
  std::size_t thisPathLength() const {
    const std::uint32_t known = std::atomic_ref<std::uint32_t>(thisLength_).load(std::memory_order_relaxed);
    return known != kUnknownLength ? known : computeThisPathLength();
  }
  // Whether the steps in [from, to) are model steps only (true when there
  // are none), told from the run of model steps that ends the range.
  bool onlyModelSteps(std::size_t from, std::size_t to) const { return onlyModelSteps(getPath(), from, to); }
  // As above, on the steps of a path read before (its getPath()).
  static bool onlyModelSteps(const PathSteps& steps, std::size_t from, std::size_t to) {
    if (from >= to) return true;
    return steps[to - 1].isModel() && runStart(steps, to - 1) <= from;
  }
  // Calls `visit(i)` for the position i of each symbol step in [from, to),
  // in order, while it answers true; answers whether it always did. Runs of
  // model steps cost no more than one step.
  template <typename Visit>
  bool forEachSymbolStep(std::size_t from, std::size_t to, Visit visit) const {
    return forEachSymbolStep(getPath(), from, to, visit);
  }
  // As above, on the steps of a path read before (its getPath()).
  template <typename Visit>
  static bool forEachSymbolStep(const PathSteps& steps, std::size_t from, std::size_t to, Visit visit);

  // Asks the processor to fetch this path's first and last steps, and then
  // the syntax node of its last step, ahead of a walk over many paths whose
  // steps lie far apart (hints only: nothing is read that may be absent).
  void prefetchSteps() const {
    if (size_ == 0) return;
    if (headSize_ > 0) __builtin_prefetch(head_->data());
    if (size_ > headSize_) __builtin_prefetch(steps_->data() + (size_ - headSize_ - 1));
  }
  void prefetchLastNode() const {
    if (size_ == 0) return;
    const PathNode& last = size_ > headSize_ ? steps_->data()[size_ - headSize_ - 1] : head_->data()[size_ - 1];
    if (const Node* node = last.node_.get()) __builtin_prefetch(node);
  }

  // Every step's text joined with ".".
  std::string toString() const;
  // A leading model's text, then the symbols, joined with ".".
  std::string toSymbolString() const;
  // Gives the k-th symbol node the k-th type; logs and changes nothing when
  // the count differs from the symbol count.
  void setOuterTypes(const std::vector<std::shared_ptr<Type>>& types) { setOuterTypes(types, 0, 0); }
  // As above, for a path whose first `typed` symbol steps, all before step
  // `from`, have their types already (steps it holds with a path typed
  // before it): only the symbol steps from `from` on are given theirs.
  void setOuterTypes(const std::vector<std::shared_ptr<Type>>& types, std::size_t typed, std::size_t from);
  // Gives the last symbol nodes the types, the last one the last type (as
  // many as there are).
  void setLastOuterTypes(std::span<const std::shared_ptr<Type>> types);

  // Same length and pairwise equal steps.
  static bool compare(TopologicalPath& a, TopologicalPath& b);
  // Same root node and equal symbol nodes.
  static bool compareSymbols(TopologicalPath& a, TopologicalPath& b);
  // Same root node and this path's symbols a prefix of the other's.
  bool compareSymbols(TopologicalPath& other);

  // Drops the syntax nodes and their outer types; symbols, step kinds,
  // counts and flags stay.
  void unbind();

  TopologicalPath() = default;
  TopologicalPath(const TopologicalPath&) = delete;
  TopologicalPath& operator=(const TopologicalPath&) = delete;
  ~TopologicalPath();

 private:
  // A step list shared by paths: one allocation, a small header and then
  // room for `capacity` steps, of which the first `size` are made. Steps
  // before `unbound` were unbound by a path that held them all; steps before
  // `seen` are held by paths other than the list's owner, which leaves them
  // as they are.
  class alignas(PathNode) Steps {
   public:
    static Steps* make(std::size_t capacity);
    // Destroys the steps and frees the list.
    static void destroy(Steps* steps);
    PathNode* data() { return reinterpret_cast<PathNode*>(this + 1); }
    const PathNode* data() const { return reinterpret_cast<const PathNode*>(this + 1); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    // Only within the capacity.
    template <typename... Args>
    void emplace_back(Args&&... args) {
      new (data() + size_) PathNode(std::forward<Args>(args)...);
      ++size_;
    }
    // Destroys the steps from `length` on.
    void truncate(std::size_t length);

    std::atomic<std::uint32_t> refs{1};
    std::uint32_t unbound = 0;
    std::uint32_t seen = 0;

   private:
    explicit Steps(std::size_t capacity) : capacity_(static_cast<std::uint32_t>(capacity)) {}
    std::uint32_t size_ = 0;
    std::uint32_t capacity_;
  };
  static_assert(sizeof(Steps) % alignof(PathNode) == 0);

  // A counted reference to a step list.
  class StepsRef {
   public:
    StepsRef() = default;
    explicit StepsRef(Steps* steps) : steps_(steps) {}
    StepsRef(const StepsRef& other) : steps_(other.steps_) {
      if (steps_) steps_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    StepsRef(StepsRef&& other) noexcept : steps_(other.steps_) { other.steps_ = nullptr; }
    StepsRef& operator=(StepsRef other) noexcept {
      std::swap(steps_, other.steps_);
      return *this;
    }
    ~StepsRef() {
      if (steps_ && steps_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Steps::destroy(steps_);
    }
    Steps* operator->() const { return steps_; }
    Steps& operator*() const { return *steps_; }
    Steps* get() const { return steps_; }
    explicit operator bool() const { return steps_ != nullptr; }
    std::uint32_t use_count() const { return steps_ ? steps_->refs.load(std::memory_order_acquire) : 0; }

   private:
    Steps* steps_ = nullptr;
  };

  // The most steps a path with a head keeps in its tail before it moves to
  // one list: a path kept from it copies that tail.
  static constexpr std::size_t kShortTail = 8;

  std::span<const PathNode> head() const { return {head_ ? head_->data() : nullptr, headSize_}; }
  std::span<const PathNode> tail() const { return {steps_ ? steps_->data() : nullptr, size_ - headSize_}; }
  PathNode& mutableAt(std::size_t i) { return i < headSize_ ? head_->data()[i] : steps_->data()[i - headSize_]; }
  // The first step of the run of steps of its kind that holds step i.
  std::size_t runStart(std::size_t i) const { return runStart(getPath(), i); }
  static std::size_t runStart(const PathSteps& steps, std::size_t i);
  // The number of symbol steps from step `from` on.
  std::uint32_t symbolsFrom(std::size_t from) const;
  const PathNode* symbolNodeAt(std::uint64_t k) const;
  // The first `n` steps, with room for `extra` more in a list of its own
  // when that list is made here.
  static Ptr fromRange(const TopologicalPath& path, std::size_t n, std::size_t extra);
  // Makes room for `extra` more steps at this path's end without changing
  // what any other path holds.
  void prepareAppend(std::size_t extra);
  // Appends the node's steps to its own list, which has room for them.
  void appendWithRoom(std::shared_ptr<Node> node, std::size_t firstSegment = 0);
  // A list of its own with the first `n` steps of this path's tail and room
  // for `extra` more.
  StepsRef copyTail(std::size_t n, std::size_t extra) const;
  // Before this path leaves its own list: the steps no other path holds go.
  void leaveSteps();

  // Kept paths are one per attribute: their fields are narrow.
  StepsRef head_;
  StepsRef steps_;
  std::uint32_t headSize_ = 0;
  std::uint32_t size_ = 0;
  std::uint32_t symbolCount_ : 31 = 0;
  bool valid_ : 1 = true;
  std::int32_t degree_ = 0;
  std::uint32_t position_ = 0;
  // thisPathLength once asked for, kUnknownLength until then and after any
  // change of the steps. Only lengths of paths of two or more steps are
  // kept: those depend on the step kinds alone, which unbinding leaves.
  static constexpr std::uint32_t kUnknownLength = UINT32_MAX;
  mutable std::uint32_t thisLength_ = kUnknownLength;
  std::size_t computeThisPathLength() const;
};

inline std::size_t TopologicalPath::runStart(const PathSteps& steps, std::size_t i) {
  while (steps[i].runBack_ == PathNode::kMaxRunBack) i -= PathNode::kMaxRunBack;
  return i - steps[i].runBack_;
}

template <typename Visit>
bool TopologicalPath::forEachSymbolStep(const PathSteps& steps, std::size_t from, std::size_t to, Visit visit) {
  // A few steps (most paths): one by one.
  if (to <= from + 16) {
    for (std::size_t i = from; i < to; ++i)
      if (steps[i].isSymbol() && !visit(i)) return false;
    return true;
  }
  // Else found from the end, where a model step tells where its run starts.
  std::uint32_t few[8];
  std::vector<std::uint32_t> many;
  std::size_t count = 0;
  for (std::size_t i = to; i > from;) {
    if (steps[i - 1].isModel()) {
      i = runStart(steps, i - 1);
      continue;
    }
    const auto at = static_cast<std::uint32_t>(--i);
    if (count < std::size(few)) {
      few[count] = at;
    } else {
      if (many.empty()) many.assign(few, few + count);
      many.push_back(at);
    }
    ++count;
  }
  const std::uint32_t* found = count > std::size(few) ? many.data() : few;
  for (std::size_t k = count; k > 0; --k)
    if (!visit(static_cast<std::size_t>(found[k - 1]))) return false;
  return true;
}

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
