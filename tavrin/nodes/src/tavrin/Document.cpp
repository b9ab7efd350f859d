#include <tavrin/Document.h>

#include <algorithm>
#include <string_view>

#include <tavrin/Import.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/NodeVisitor.h>
#include <tavrin/VarAssignment.h>

namespace tavrin {

TAVRIN_DEFINE_ACCEPT(Document)

namespace {

// Makes the cache one this document alone holds (copy on write), creating it
// if there is none.
template <class Cache>
Cache& ownCache(std::shared_ptr<Cache>& cache) {
  if (!cache) {
    cache = std::make_shared<Cache>();
  } else if (cache.use_count() > 1) {
    cache = std::make_shared<Cache>(*cache);
  }
  return *cache;
}

// Whether a member answers to `name`: a model by its name, an assignment by
// its target segments joined with "." (compared without building the text).
bool memberAnswersTo(const Node* member, std::string_view name) {
  if (isa<ModelDeclaration>(member)) return static_cast<const ModelDeclaration*>(member)->getName() == name;
  if (!isa<VarAssignment>(member)) return false;
  const auto& segments = static_cast<const VarAssignment*>(member)->getTargetSegments();
  if (segments.empty()) return name.empty();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i != 0) {
      if (name.empty() || name.front() != '.') return false;
      name.remove_prefix(1);
    }
    const std::string& lexeme = segments[i].lexeme;
    if (name.substr(0, lexeme.size()) != lexeme) return false;
    name.remove_prefix(lexeme.size());
  }
  return name.empty();
}

std::size_t sharedPrefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// Leading namespace segments shared with `name` split at ".".
std::size_t sharedPrefix(const std::vector<std::string>& segments, std::string_view name) {
  std::size_t n = 0;
  while (n < segments.size()) {
    auto dot = name.find('.');
    std::string_view segment = name.substr(0, dot);
    if (segment != segments[n]) break;
    ++n;
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  return n;
}

}  // namespace

std::shared_ptr<Document> Document::create(const std::string& sourceId, std::vector<std::shared_ptr<Node>> members) {
  auto node = makeNode<Document>();
  node->sourceId_ = sourceId;
  node->members_ = std::move(members);
  return node;
}

std::string Document::joinNamespace(const std::string& separator) const {
  std::string out;
  for (std::size_t i = 0; i < namespace_.size(); ++i) {
    if (i != 0) out += separator;
    out += namespace_[i];
  }
  return out;
}

std::string Document::joinNamespaceSkipFirst(const std::string& separator) const {
  std::string out;
  for (std::size_t i = 1; i < namespace_.size(); ++i) {
    if (i != 1) out += separator;
    out += namespace_[i];
  }
  return out;
}

std::string Document::joinNamespaceWithPrefix(const std::string& separator, const std::string& prefix) const {
  return prefix + separator + joinNamespace(separator);
}

void Document::removeMember(const std::shared_ptr<Node>& node) { std::erase(members_, node); }

void Document::removeMembers(const std::unordered_set<const Node*>& nodes) {
  std::erase_if(members_, [&](const std::shared_ptr<Node>& m) { return nodes.count(m.get()) != 0; });
}

void Document::removeInvalidMembers() {
  std::erase_if(members_, [](const std::shared_ptr<Node>& m) { return !m->isValid(); });
}

std::shared_ptr<Node> Document::findLastMemberOfType(NodeType kind) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if ((*it)->getNodeType() == kind) return *it;
  return nullptr;
}

std::shared_ptr<Node> Document::findFirstMemberOfType(const std::string& name, NodeType kind) const {
  for (const auto& m : members_)
    if (m->getNodeType() == kind && memberAnswersTo(m.get(), name)) return m;
  return nullptr;
}

std::shared_ptr<Node> Document::findFirstMember(const std::string& name) const {
  for (const auto& m : members_)
    if (memberAnswersTo(m.get(), name)) return m;
  return nullptr;
}

std::vector<std::shared_ptr<Node>> Document::findMembers(const std::string& name) const {
  std::vector<std::shared_ptr<Node>> out;
  for (const auto& m : members_)
    if (memberAnswersTo(m.get(), name)) out.push_back(m);
  return out;
}

std::vector<std::shared_ptr<Import>> Document::findImports() const {
  std::vector<std::shared_ptr<Import>> out;
  for (const auto& m : members_)
    if (auto i = dynCast<Import>(m)) out.push_back(std::move(i));
  return out;
}

std::shared_ptr<Node> Document::nsLookup(const std::string& name) const {
  if (nsCache_) {
    auto it = nsCache_->find(name);
    if (it != nsCache_->end()) return it->second;
  }
  return nsIndex_ ? resolveFromIndex(name) : nullptr;
}

void Document::useNsIndex(std::shared_ptr<const NsIndex> index, std::shared_ptr<NsAnswers> answers) {
  nsIndex_ = std::move(index);
  nsAnswers_ = std::move(answers);
}

std::shared_ptr<Node> Document::resolveFromIndex(const std::string& name) const {
  std::lock_guard<std::mutex> hold(nsAnswers_->lock);
  auto& answers = nsAnswers_->answers;
  // One search of the answers, whether the name is known or not: a new
  // name's entry is filled in below.
  auto [slot, isNew] = answers.try_emplace(name);
  if (!isNew) return slot->second;
  try {
    slot->second = searchIndex(name);
  } catch (...) {
    // No entry without its answer: the next lookup searches again.
    answers.erase(slot);
    throw;
  }
  return slot->second;
}

std::shared_ptr<Node> Document::searchIndex(const std::string& name) const {
  const std::vector<std::string>& looking = nsAnswers_->lookingNamespace;
  // A declaration of namespace D is entered under D's segments from i on,
  // for every i up to the segments D shares with the looking namespace L:
  // `name` comes from the declarations qualified as L's first i segments
  // followed by `name`, whose namespace begins with those i segments.
  // The thread's lists, reused from one new name to the next.
  // Each with its place in document order.
  thread_local std::vector<std::pair<std::size_t, const NsDeclaration*>> found;
  thread_local std::string qualified;
  found.clear();
  for (std::size_t i = 0; i <= looking.size(); ++i) {
    // L's first i segments, each followed by ".", then the name.
    if (i == 0) {
      qualified.clear();
    } else {
      qualified.resize(qualified.size() - name.size());
      qualified += looking[i - 1];
      qualified += '.';
    }
    qualified += name;
    auto search = [&](const NsIndex& index, std::size_t offset) {
      auto entry = index.byQualifiedName.find(qualified);
      if (entry == index.byQualifiedName.end()) return;
      for (const auto& declaration : entry->second) {
        const auto& declaring = declaration.document->namespace_;
        if (declaring.size() < i || sharedPrefix(looking, declaring) < i) continue;
        found.emplace_back(declaration.order + offset, &declaration);
      }
    };
    search(*nsIndex_, 0);
    for (const auto& layer : nsIndex_->layers) search(*layer.index, layer.offset);
  }
  // Entered in document order: the first stays unless a later one's
  // namespace shares more with the looking one than the name does.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::shared_ptr<Node> answer;
  const std::size_t nameShares = sharedPrefix(looking, std::string_view(name));
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (k != 0 && found[k].first == found[k - 1].first) continue;
    const NsDeclaration& declaration = *found[k].second;
    if (!answer || sharedPrefix(looking, declaration.document->namespace_) > nameShares) answer = declaration.node;
  }
  return answer;
}

std::shared_ptr<Node> Document::nsLookupConstOrVar(const std::string& name) const {
  auto node = nsLookup(name);
  if (!node) return nullptr;
  if (node->isVarAssignment()) return node;
  if (isa<ModelDeclaration>(node.get()) && static_cast<const ModelDeclaration*>(node.get())->isConst()) return node;
  return nullptr;
}

void Document::reserveNsCache(std::size_t entries) {
  NsCache& cache = ownCache(nsCache_);
  cache.reserve(cache.size() + entries);
}

void Document::cacheNsLookup(std::string name, std::shared_ptr<Node> node,
                             const std::shared_ptr<Document>& declaringDocument) {
  ownCache(nsCache_);
  // try_emplace leaves name and node untouched when the name is taken.
  auto [it, inserted] = nsCache_->try_emplace(std::move(name), std::move(node));
  if (inserted) return;
  std::size_t a = declaringDocument ? sharedPrefix(namespace_, declaringDocument->namespace_) : 0;
  std::size_t b = sharedPrefix(namespace_, std::string_view(name));
  if (a > b) it->second = std::move(node);
}

void Document::copyNsCacheFrom(Document& other) {
  if (&other == this) return;
  nsCache_ = other.nsCache_;
  nsIndex_ = other.nsIndex_;
  nsAnswers_ = other.nsAnswers_;
}

void Document::unbind() {
  clearNsCache();
  for (auto& m : members_) m->unbind();
}

}  // namespace tavrin
