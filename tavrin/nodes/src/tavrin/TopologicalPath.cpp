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
}  // namespace

bool PathNode::isConstModel() const {
  auto* m = as<ModelDeclaration>(node_);
  return m && m->isConst();
}

std::shared_ptr<Expression> PathNode::getValue() const {
  auto* a = as<VarAssignment>(node_);
  return a ? a->getValue() : nullptr;
}

std::shared_ptr<Document> PathNode::getOwningDocument() const {
  if (auto* m = as<ModelDeclaration>(node_)) return m->getOwningDocument();
  if (auto* t = as<TraitImpl>(node_)) {
    auto owner = t->getOwningModel();
    return owner ? owner->getOwningDocument() : nullptr;
  }
  if (auto* a = as<VarAssignment>(node_)) return a->getOwningDocument();
  if (auto* a = as<Annotation>(node_)) return a->getOwningDocument();
  return nullptr;
}

std::string PathNode::getSourceId() const {
  auto document = getOwningDocument();
  return document ? document->getSourceId() : std::string("<null>");
}

std::shared_ptr<Type> PathNode::getType() const {
  if (isa<ModelDeclaration>(node_.get())) return std::static_pointer_cast<ModelDeclaration>(node_);
  if (auto* t = as<TraitImpl>(node_)) return t->getTraitModel();
  if (auto* a = as<VarAssignment>(node_)) {
    if (auto type = a->getType()) return type;
    const auto& targets = a->getTargetTypes();
    return index_ < targets.size() ? targets[index_]->getType() : nullptr;
  }
  if (auto* a = as<Annotation>(node_)) {
    auto value = a->getValue();
    return value ? value->getType() : nullptr;
  }
  return nullptr;
}

Token PathNode::getNameToken() const {
  if (auto* m = as<ModelDeclaration>(node_)) return m->getNameToken();
  if (auto* t = as<TraitImpl>(node_)) {
    auto model = t->getTraitModel();
    return model ? model->getNameToken() : Token::None();
  }
  if (auto* a = as<VarAssignment>(node_)) {
    const auto& targets = a->getTargetSegments();
    return index_ < targets.size() ? targets[index_] : Token::None();
  }
  if (auto* a = as<Annotation>(node_)) return a->getIdentifier();
  return Token::None();
}

std::string PathNode::toString() const {
  if (auto* m = as<ModelDeclaration>(node_)) return m->getNameWithNamespace(".");
  return symbol_;
}

bool PathNode::operator==(const PathNode& other) const {
  const Node* a = node_.get();
  const Node* b = other.node_.get();
  if (isa<ModelDeclaration>(a) && isa<ModelDeclaration>(b)) return a == b;
  if (isa<TraitImpl>(a) && isa<TraitImpl>(b)) return a == b;
  return symbol_ == other.symbol_;
}

unsigned PathNode::createInto(std::shared_ptr<Node> node, std::vector<PathNode>& out) {
  if (auto* a = as<VarAssignment>(node)) {
    const auto& targets = a->getTargetSegments();
    for (std::size_t i = 0; i < targets.size(); ++i) out.emplace_back(node, targets[i].lexeme, i);
    return static_cast<unsigned>(targets.size());
  }
  if (isa<ModelDeclaration>(node.get()) || isa<TraitImpl>(node.get())) {
    out.emplace_back(std::move(node), std::string(), 0);
    return 0;
  }
  if (auto* a = as<Annotation>(node)) {
    std::string symbol = a->getIdentifier().lexeme;
    out.emplace_back(std::move(node), std::move(symbol), 1);
    return 1;
  }
  return 0;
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
  auto result = fromEmpty();
  result->path_.reserve(path->path_.size() + 1);
  result->path_ = path->path_;
  result->symbolCount_ = path->symbolCount_;
  result->appendNode(std::move(node));
  return result;
}

TopologicalPath::Ptr TopologicalPath::fromRange(const TopologicalPath& path, std::size_t n) {
  auto result = fromEmpty();
  n = std::min(n, path.path_.size());
  result->path_.assign(path.path_.begin(), path.path_.begin() + static_cast<std::ptrdiff_t>(n));
  result->symbolCount_ = static_cast<std::uint64_t>(
      std::count_if(result->path_.begin(), result->path_.end(), [](const PathNode& p) { return p.isSymbol(); }));
  return result;
}

TopologicalPath::Ptr TopologicalPath::copyUntil(const TopologicalPath& path, std::uint64_t n) {
  return fromRange(path, static_cast<std::size_t>(n));
}

TopologicalPath::Ptr TopologicalPath::copy(const TopologicalPath& path, std::uint64_t n) {
  if (n != 0) return copyUntil(path, n);
  auto result = fromEmpty();
  result->path_ = path.path_;
  result->symbolCount_ = path.symbolCount_;
  return result;
}

TopologicalPath::Ptr TopologicalPath::commonPrefix(std::unordered_set<Ptr>& paths) {
  if (paths.empty()) return fromEmpty();
  const TopologicalPath& first = **paths.begin();
  std::size_t n = first.path_.size();
  for (const auto& p : paths) n = std::min(n, p->path_.size());
  std::size_t i = 0;
  for (; i < n; ++i) {
    bool same = std::all_of(paths.begin(), paths.end(), [&](const Ptr& p) { return p->path_[i] == first.path_[i]; });
    if (!same) break;
  }
  return copyUntil(first, i);
}

const PathNode* TopologicalPath::symbolNodeAt(std::uint64_t k) const {
  for (const auto& p : path_) {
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

std::string TopologicalPath::getRoot() const { return path_.empty() ? std::string() : path_.front().toString(); }

std::shared_ptr<Expression> TopologicalPath::getValue() const {
  return path_.empty() ? nullptr : path_.back().getValue();
}

std::shared_ptr<Type> TopologicalPath::getType() const { return path_.empty() ? nullptr : path_.back().getType(); }

void TopologicalPath::appendNode(std::shared_ptr<Node> node) { symbolCount_ += PathNode::createInto(std::move(node), path_); }

void TopologicalPath::pop() {
  if (path_.empty()) return;
  const Node* last = path_.back().getNode().get();
  while (!path_.empty() && path_.back().getNode().get() == last) {
    if (path_.back().isSymbol()) --symbolCount_;
    path_.pop_back();
  }
}

void TopologicalPath::truncate(std::size_t length) {
  while (path_.size() > length) {
    if (path_.back().isSymbol()) --symbolCount_;
    path_.pop_back();
  }
}

bool TopologicalPath::detectLoop() const {
  if (path_.size() < 2) return false;
  const Node* last = path_.back().getNode().get();
  if (!last) return false;
  for (std::size_t i = 0; i + 1 < path_.size(); ++i)
    if (path_[i].getNode().get() == last) return true;
  return false;
}

bool TopologicalPath::isDefault() const {
  if (path_.empty()) return false;
  auto* a = as<VarAssignment>(path_.back().getNode());
  return a && a->hasType();
}

bool TopologicalPath::isEmpty() const {
  if (path_.empty() || getValue()) return false;
  auto type = getType();
  return isa<ModelDeclaration>(type.get()) && static_cast<const ModelDeclaration*>(type.get())->isEmpty();
}

TopologicalPath::Ptr TopologicalPath::calculateThisPath() const {
  const std::size_t n = path_.size();
  if (n == 0) return fromEmpty();
  if (n == 1) return path_.front().getNode() && path_.front().getNode()->isVarAssignment() ? fromEmpty() : copy(*this, 0);
  bool seenSymbol = false;
  std::size_t stop = 0;
  for (std::size_t i = n - 1; i >= 1; --i) {
    if (path_[i].isSymbol()) {
      seenSymbol = true;
    } else if (seenSymbol) {
      stop = i;
      break;
    }
  }
  if (stop == 0) return seenSymbol ? copyUntil(*this, 1) : copy(*this, 0);
  std::size_t j = stop;
  while (j >= 1 && path_[j].isModel()) --j;
  return copyUntil(*this, j >= 1 ? j + 1 : stop + 1);
}

std::string TopologicalPath::toString() const {
  std::string out;
  for (std::size_t i = 0; i < path_.size(); ++i) {
    if (i != 0) out += '.';
    out += path_[i].toString();
  }
  return out;
}

std::string TopologicalPath::toSymbolString() const {
  std::string out;
  for (std::size_t i = 0; i < path_.size(); ++i) {
    const PathNode& p = path_[i];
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
    SPDLOG_ERROR("Mismatching length in TopologicalPath::setOuterTypes ({} != {}) for {}", types.size(), symbolCount_,
                 toString());
    return;
  }
  std::size_t k = 0;
  for (auto& p : path_)
    if (p.isSymbol()) p.setOuterType(types[k++]);
}

void TopologicalPath::addEdge(Ptr other) {
  auto self = shared_from_this();
  if (other == self) {
    auto value = getValue();
    if (value && value->isReference()) return;
  }
  edges_.insert(std::move(other));
}

bool TopologicalPath::compare(TopologicalPath& a, TopologicalPath& b) {
  return a.path_.size() == b.path_.size() && std::equal(a.path_.begin(), a.path_.end(), b.path_.begin());
}

bool TopologicalPath::compareSymbols(TopologicalPath& a, TopologicalPath& b) {
  return a.symbolCount_ == b.symbolCount_ && a.compareSymbols(b);
}

bool TopologicalPath::compareSymbols(TopologicalPath& other) {
  if (path_.empty() || other.path_.empty()) return false;
  if (path_.front().getNode() != other.path_.front().getNode()) return false;
  if (symbolCount_ > other.symbolCount_) return false;
  auto mine = path_.begin();
  auto theirs = other.path_.begin();
  for (std::uint64_t k = 0; k < symbolCount_; ++k) {
    mine = std::find_if(mine, path_.end(), [](const PathNode& p) { return p.isSymbol(); });
    theirs = std::find_if(theirs, other.path_.end(), [](const PathNode& p) { return p.isSymbol(); });
    if (mine == path_.end() || theirs == other.path_.end() || *mine != *theirs) return false;
    ++mine;
    ++theirs;
  }
  return true;
}

void TopologicalPath::unbind() {
  for (auto& p : path_) p.unbind();
  edges_.clear();
}

}  // namespace tavrin
