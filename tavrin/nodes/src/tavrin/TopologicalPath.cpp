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
template <typename T>
const T* as(const std::shared_ptr<Node>& n) {
  return isa<T>(n.get()) ? static_cast<const T*>(n.get()) : nullptr;
}

// Appends the steps of one syntax node to `out` (see PathNode::createInto).
template <typename Out>
unsigned appendSteps(std::shared_ptr<Node> node, Out& out) {
  if (auto* a = as<VarAssignment>(node)) {
    const auto& targets = a->getTargetSegments();
    for (std::size_t i = 0; i < targets.size(); ++i) out.emplace_back(node, i);
    return static_cast<unsigned>(targets.size());
  }
  if (isa<ModelDeclaration>(node.get()) || isa<TraitImpl>(node.get())) {
    out.emplace_back(std::move(node), 0);
    return 0;
  }
  if (isa<Annotation>(node.get())) {
    out.emplace_back(std::move(node), 1);
    return 1;
  }
  return 0;
}

// At most the number of steps appendSteps appends for the node.
std::size_t stepsOf(const Node* node) {
  return isa<VarAssignment>(node) ? static_cast<const VarAssignment*>(node)->getTargetSegments().size() : 1;
}
}  // namespace

PathNode::PathNode(std::shared_ptr<Node> node, std::uint64_t index)
    : node_(std::move(node)), index_(static_cast<std::uint32_t>(index)) {
  if (isa<VarAssignment>(node_.get())) {
    kind_ = Kind::Assignment;
  } else if (isa<Annotation>(node_.get())) {
    kind_ = Kind::Annotation;
  }
}

const std::shared_ptr<Node>& PathNode::none() {
  static const std::shared_ptr<Node> nothing;
  return nothing;
}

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
  auto* m = as<ModelDeclaration>(getNode());
  return m && m->isConst();
}

std::shared_ptr<Expression> PathNode::getValue() const {
  auto* a = as<VarAssignment>(getNode());
  return a ? a->getValue() : nullptr;
}

std::shared_ptr<Document> PathNode::getOwningDocument() const {
  const auto& node = getNode();
  if (auto* m = as<ModelDeclaration>(node)) return m->getOwningDocument();
  if (auto* t = as<TraitImpl>(node)) {
    auto owner = t->getOwningModel();
    return owner ? owner->getOwningDocument() : nullptr;
  }
  if (auto* a = as<VarAssignment>(node)) return a->getOwningDocument();
  if (auto* a = as<Annotation>(node)) return a->getOwningDocument();
  return nullptr;
}

std::string PathNode::getSourceId() const {
  auto document = getOwningDocument();
  return document ? document->getSourceId() : std::string("<null>");
}

std::shared_ptr<Type> PathNode::getType() const {
  const auto& node = getNode();
  if (isa<ModelDeclaration>(node.get())) return std::static_pointer_cast<ModelDeclaration>(node);
  if (auto* t = as<TraitImpl>(node)) return t->getTraitModel();
  if (auto* a = as<VarAssignment>(node)) {
    if (auto type = a->getType()) return type;
    const auto& targets = a->getTargetTypes();
    return index_ < targets.size() ? targets[index_]->getType() : nullptr;
  }
  if (auto* a = as<Annotation>(node)) {
    auto value = a->getValue();
    return value ? value->getType() : nullptr;
  }
  return nullptr;
}

Token PathNode::getNameToken() const {
  const auto& node = getNode();
  if (auto* m = as<ModelDeclaration>(node)) return m->getNameToken();
  if (auto* t = as<TraitImpl>(node)) {
    auto model = t->getTraitModel();
    return model ? model->getNameToken() : Token::None();
  }
  if (auto* a = as<VarAssignment>(node)) {
    const auto& targets = a->getTargetSegments();
    return index_ < targets.size() ? targets[index_] : Token::None();
  }
  if (auto* a = as<Annotation>(node)) return a->getIdentifier();
  return Token::None();
}

std::string PathNode::toString() const {
  if (auto* m = as<ModelDeclaration>(getNode())) return m->getNameWithNamespace(".");
  return getSymbol();
}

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

TopologicalPath::Steps* TopologicalPath::Steps::make(std::size_t capacity) {
  void* memory = ::operator new(sizeof(Steps) + capacity * sizeof(PathNode));
  return new (memory) Steps(capacity);
}

void TopologicalPath::Steps::destroy(Steps* steps) {
  steps->truncate(0);
  steps->~Steps();
  ::operator delete(steps);
}

void TopologicalPath::Steps::truncate(std::size_t length) {
  while (size_ > length) data()[--size_].~PathNode();
}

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

TopologicalPath::Ptr TopologicalPath::fromAppend(const Ptr& path, std::shared_ptr<Node> node) {
  // Steps of its own, no more than it holds: such paths are kept one per
  // attribute.
  auto result = fromEmpty();
  result->steps_ = path->ownSteps(path->size_ + stepsOf(node.get()));
  result->size_ = path->size_;
  result->symbolCount_ = path->symbolCount_;
  result->appendNode(std::move(node));
  return result;
}

TopologicalPath::Ptr TopologicalPath::fromRange(const TopologicalPath& path, std::size_t n) {
  auto result = fromEmpty();
  n = std::min<std::size_t>(n, path.size_);
  result->steps_ = path.steps_;
  result->size_ = static_cast<std::uint32_t>(n);
  if (n == path.size_) {
    result->symbolCount_ = path.symbolCount_;
  } else {
    const auto steps = result->getPath();
    result->symbolCount_ = static_cast<std::uint32_t>(
        std::count_if(steps.begin(), steps.end(), [](const PathNode& p) { return p.isSymbol(); }));
  }
  return result;
}

TopologicalPath::Ptr TopologicalPath::copyUntil(const TopologicalPath& path, std::uint64_t n) {
  return fromRange(path, static_cast<std::size_t>(std::min<std::uint64_t>(n, path.size_)));
}

TopologicalPath::Ptr TopologicalPath::copy(const TopologicalPath& path, std::uint64_t n) {
  return n != 0 ? copyUntil(path, n) : fromRange(path, path.size_);
}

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

TopologicalPath::StepsRef TopologicalPath::ownSteps(std::size_t capacity) const {
  StepsRef own(Steps::make(capacity));
  for (const PathNode& step : getPath()) own->emplace_back(step);
  own->unbound = steps_ ? static_cast<std::uint32_t>(std::min<std::size_t>(steps_->unbound, size_)) : 0;
  return own;
}

void TopologicalPath::prepareAppend(std::size_t extra) {
  if (!steps_) {
    steps_ = StepsRef(Steps::make(std::max<std::size_t>(extra, 4)));
    return;
  }
  Steps& steps = *steps_;
  if (steps_.use_count() == 1) {
    // Steps past this path's end belonged to copies that are gone.
    steps.truncate(size_);
    steps.unbound = static_cast<std::uint32_t>(std::min<std::size_t>(steps.unbound, size_));
    if (steps.capacity() - size_ >= extra) return;
    // Full: the steps move to a larger list (nobody else sees them).
    StepsRef larger(Steps::make(2 * (size_ + extra)));
    for (PathNode& step : mutableSteps()) larger->emplace_back(std::move(step));
    larger->unbound = steps.unbound;
    steps_ = std::move(larger);
    return;
  }
  // Another path holds these steps: grow them only where nobody sees the new
  // ones and without moving the ones others see.
  if (steps.size() == size_ && steps.capacity() - size_ >= extra) return;
  steps_ = ownSteps(std::max<std::size_t>(2 * (size_ + extra), 4));
}

const PathNode* TopologicalPath::symbolNodeAt(std::uint64_t k) const {
  for (const auto& p : getPath()) {
    if (!p.isSymbol()) continue;
    if (k == 0) return &p;
    --k;
  }
  return nullptr;
}

std::string TopologicalPath::symbolAt(std::uint64_t k) const {
  const PathNode* p = k < symbolCount_ ? symbolNodeAt(k) : nullptr;
  return p ? p->toString() : std::string();
}

std::string TopologicalPath::getRoot() const { return size_ == 0 ? std::string() : getPath().front().toString(); }

std::shared_ptr<Expression> TopologicalPath::getValue() const {
  return size_ == 0 ? nullptr : getPath().back().getValue();
}

std::shared_ptr<Type> TopologicalPath::getType() const { return size_ == 0 ? nullptr : getPath().back().getType(); }

void TopologicalPath::appendNode(std::shared_ptr<Node> node) {
  prepareAppend(stepsOf(node.get()));
  symbolCount_ += appendSteps(std::move(node), *steps_);
  size_ = static_cast<std::uint32_t>(steps_->size());
}

void TopologicalPath::pop() {
  if (size_ == 0) return;
  const auto steps = getPath();
  const Node* last = steps[size_ - 1].getNode().get();
  std::size_t length = size_;
  while (length > 0 && steps[length - 1].getNode().get() == last) --length;
  truncate(length);
}

void TopologicalPath::truncate(std::size_t length) {
  const auto steps = getPath();
  while (size_ > length) {
    if (steps[size_ - 1].isSymbol()) --symbolCount_;
    --size_;
  }
  // A list of this path's own lets go of the steps it no longer holds.
  if (steps_ && steps_.use_count() == 1) prepareAppend(0);
}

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
  auto* a = as<VarAssignment>(getPath().back().getNode());
  return a && a->hasType();
}

bool TopologicalPath::isEmpty() const {
  if (size_ == 0 || getValue()) return false;
  auto type = getType();
  return isa<ModelDeclaration>(type.get()) && static_cast<const ModelDeclaration*>(type.get())->isEmpty();
}

TopologicalPath::Ptr TopologicalPath::calculateThisPath() const {
  const std::size_t n = thisPathLength();
  return n == 0 ? fromEmpty() : fromRange(*this, n);
}

std::size_t TopologicalPath::thisPathLength() const {
  const auto steps = getPath();
  const std::size_t n = steps.size();
  if (n == 0) return 0;
  if (n == 1) return steps.front().getNode() && steps.front().getNode()->isVarAssignment() ? 0 : 1;
  bool seenSymbol = false;
  std::size_t stop = 0;
  for (std::size_t i = n - 1; i >= 1; --i) {
    if (steps[i].isSymbol()) {
      seenSymbol = true;
    } else if (seenSymbol) {
      stop = i;
      break;
    }
  }
  if (stop == 0) return seenSymbol ? 1 : n;
  std::size_t j = stop;
  while (j >= 1 && steps[j].isModel()) --j;
  return j >= 1 ? j + 1 : stop + 1;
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

void TopologicalPath::setOuterTypes(const std::vector<std::shared_ptr<Type>>& types) {
  if (types.size() != symbolCount_) {
    SPDLOG_ERROR("Mismatching length in TopologicalPath::setOuterTypes ({} != {}) for {}", types.size(), symbolCount(),
                 toString());
    return;
  }
  std::size_t k = 0;
  for (auto& p : mutableSteps())
    if (p.isSymbol()) p.setOuterType(types[k++]);
  if (steps_) steps_->unbound = 0;
}

void TopologicalPath::setLastOuterTypes(std::span<const std::shared_ptr<Type>> types) {
  auto nodes = mutableSteps();
  std::size_t k = types.size();
  for (std::size_t i = nodes.size(); i > 0 && k > 0; --i)
    if (nodes[i - 1].isSymbol()) nodes[i - 1].setOuterType(types[--k]);
  if (steps_) steps_->unbound = 0;
}

bool TopologicalPath::compare(TopologicalPath& a, TopologicalPath& b) {
  const auto mine = a.getPath();
  const auto theirs = b.getPath();
  return mine.size() == theirs.size() && std::equal(mine.begin(), mine.end(), theirs.begin());
}

bool TopologicalPath::compareSymbols(TopologicalPath& a, TopologicalPath& b) {
  return a.symbolCount_ == b.symbolCount_ && a.compareSymbols(b);
}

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
  if (steps_) {
    auto nodes = mutableSteps();
    for (std::size_t i = steps_->unbound; i < size_; ++i) nodes[i].unbind();
    steps_->unbound = static_cast<std::uint32_t>(std::max<std::size_t>(steps_->unbound, size_));
  }
}

}  // namespace tavrin
