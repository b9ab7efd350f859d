#include <tavrin/Object.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include <spdlog/spdlog.h>

#include <tavrin/Annotation.h>
#include <tavrin/RuntimeContext.h>
#include <tavrin/UuidGenerator.h>

namespace tavrin::Core {

namespace {

// Pieces of a key between dots, empty pieces kept; never fewer than one.
std::vector<std::string_view> splitPath(std::string_view key) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t dot; (dot = key.find('.', start)) != std::string_view::npos; start = dot + 1) {
    pieces.push_back(key.substr(start, dot - start));
  }
  pieces.push_back(key.substr(start));
  return pieces;
}

const std::vector<std::string>& objectTypeList() {
  static const std::vector<std::string> list{"tavrin::Core::Object"};
  return list;
}

constexpr const ClassRecord* kObjectChain[] = {&Object::kClassRecord};

}  // namespace

constinit const ClassRecord Object::kClassRecord{"tavrin::Core::Object", false, kObjectChain, {}};

Object::Object() : typeList(objectTypeList()) {}

Object::Object(std::string name) : typeList(objectTypeList()), name(std::move(name)) {}

Object::~Object() = default;

void Object::on_init(const RuntimeContext& context) {
  const UuidSettings& settings = context.getUuidSettings();
  // Only a name-based UUID reads the name; a long one is put together for it
  // and not kept.
  std::string scratch;
  uuid_ = UuidGenerator::makeUuid(settings, settings.mode == 1 ? name.view(scratch) : std::string_view());
  hasUuid_ = true;
}

std::string Object::getUuid() const { return hasUuid_ ? UuidGenerator::toUuidStr(uuid_) : std::string(); }

bool Object::isSelfOrOwner(const Object* object) const {
  if (object == this) return true;
  if (!object) return false;
  // A part made for this object names it as its owner, and so is none of
  // its owners: the common case (every member a native class stores is
  // asked about) costs one look at the part instead of a walk up the chain.
  if (object->getOwner().get() == this) return false;
  // Owner chains are short; the bound only guards against a chain that loops.
  constexpr int kMaxDepth = 256;
  auto owner = getOwner();
  for (int depth = 0; owner && depth < kMaxDepth; ++depth) {
    if (owner.get() == object) return true;
    owner = owner->getOwner();
  }
  return false;
}

namespace {

using BackLinks = std::vector<std::pair<std::string, std::weak_ptr<Object>>>;

// Whether a member of `holder` holding `object` would close a cycle.
bool linksBack(const Object& holder, const Object* object) { return object && holder.isSelfOrOwner(object); }

bool anyLinksBack(const Object& holder, const Any::Array& elements) {
  for (const auto& element : elements) {
    if (element.isObject() ? linksBack(holder, element.asObject().get())
                           : element.isArray() && anyLinksBack(holder, element.asArray()))
      return true;
  }
  return false;
}

// Replaces each element of `list` (nested lists included) that links back by
// Undefined and records it under `key`, the member's name followed by the
// indices that lead to `list`.
void weakenElements(const Object& holder, Any& list, std::string& key, BackLinks& links) {
  Any::Array elements = std::move(list).asArray();
  const std::size_t length = key.size();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    Any& element = elements[i];
    if (!element.isArray() && !(element.isObject() && linksBack(holder, element.asObject().get()))) continue;
    key += '[';
    key += std::to_string(i);
    key += ']';
    if (element.isArray()) {
      weakenElements(holder, element, key, links);
    } else {
      links.emplace_back(key, std::move(element).asObject());
      element = Any();
    }
    key.resize(length);
  }
  list = Any(std::move(elements));
}

// Puts `object` into `list` at the indices of `path` ("[1][0]").
void placeAt(Any& list, std::string_view path, Any&& object) {
  const std::size_t close = path.find(']');
  std::size_t index = 0;
  for (char digit : path.substr(1, close - 1)) index = index * 10 + static_cast<std::size_t>(digit - '0');
  Any::Array elements = std::move(list).asArray();
  Any& element = elements.at(index);
  if (close + 1 == path.size()) element = std::move(object);
  else placeAt(element, path.substr(close + 1), std::move(object));
  list = Any(std::move(elements));
}

// Whether `key` records an element of the member's lists; `path` gets its indices.
bool isElementOf(const std::string& key, const std::string& member, std::string_view& path) {
  if (key.size() <= member.size() || key[member.size()] != '[' || key.compare(0, member.size(), member) != 0)
    return false;
  path = std::string_view(key).substr(member.size());
  return true;
}

}  // namespace

const std::weak_ptr<Object>* Object::findBackLink(const std::string& member) const {
  for (const auto& [key, link] : backLinks)
    if (key == member) return &link;
  return nullptr;
}

Any Object::readField(const std::string& member, const Any& stored) const {
  if (backLinks.empty()) return stored;
  if (stored.isUndefined()) {
    const auto* link = findBackLink(member);
    return link ? Any(link->lock()) : stored;
  }
  if (!stored.isArray()) return stored;
  Any read = stored;
  std::string_view path;
  for (const auto& [key, link] : backLinks) {
    if (isElementOf(key, member, path)) placeAt(read, path, Any(link.lock()));
  }
  return read;
}

void Object::setDynamic(const std::string& member, Any&& value) {
  if (!backLinks.empty()) {
    std::string_view path;
    std::erase_if(backLinks,
                  [&](const auto& entry) { return entry.first == member || isElementOf(entry.first, member, path); });
  }
  if (value.isObject() && linksBack(*this, value.asObject().get())) {
    backLinks.emplace_back(member, std::move(value).asObject());
    dynamicFields.set(member, Any());
    return;
  }
  if (value.isArray() && anyLinksBack(*this, value.asArray())) {
    std::string key = member;
    weakenElements(*this, value, key, backLinks);
  }
  dynamicFields.set(member, std::move(value));
}

void Object::extractObjectFieldsTo(ObjectList& out) const {
  for (const auto& [member, value] : dynamicFields) {
    if (value.isUndefined() && !backLinks.empty()) {
      if (const auto* link = findBackLink(member))
        if (auto object = link->lock()) out.push_back(std::move(object));
      continue;
    }
    if (!value.isObject()) continue;
    auto object = value.asObject();
    if (!object) {
      SPDLOG_ERROR("Invalid object in __dynamicFields");
      continue;
    }
    out.push_back(std::move(object));
  }
}

void Object::extractEntriesTo(EntryList& out) const {
  out.reserve(out.size() + dynamicFields.size());
  for (const auto& [member, stored] : dynamicFields) out.emplace_back(member, readField(member, stored));
}

Any Object::getDynamic(const std::string& member) const {
  const Any* value = dynamicFields.find(member);
  return value ? readField(member, *value) : Any();
}

Any Object::callDynamic(const std::string& method, const std::vector<Any>&) {
  SPDLOG_ERROR("{} was not found and will return Any::Undefined", method);
  return Any();
}

void Object::triggerOnInit(const RuntimeContext& context) {
  if (initialized) return;
  initialized = true;
  Object::on_init(context);
}

void Object::appendToAnnotations(std::shared_ptr<Annotation> annotation) {
  annotations.push_back(std::move(annotation));
}

std::vector<std::shared_ptr<Annotation>> Object::findAnnotations(const std::string& identifier) const {
  std::vector<std::shared_ptr<Annotation>> found;
  for (const auto& annotation : annotations) {
    if (annotation && annotation->getIdentifier().lexeme == identifier) found.push_back(annotation);
  }
  return found;
}

// The walk shared by getNumber, getString and getBool. `read` gives the value
// of a member (or nothing when it is of the wrong kind) and of an annotation
// (or nothing when it does not fit); `what` names the caller in messages and
// `kind` the expected value in the does-not-represent message.
template <typename T, typename Read>
T Object::readPath(const std::string& key, const char* what, const char* kind, Read read) const {
  const auto pieces = splitPath(key);
  const auto notRepresenting = [&] {
    return std::runtime_error(std::string(what) + key + " does not represent a " + kind + " in " + getName());
  };
  const Object* current = this;
  std::shared_ptr<Object> hold;  // keeps the current object alive along the path
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (pieces[i].empty() && i + 2 == pieces.size()) {
      auto found = current->findAnnotations(std::string(pieces.back()));
      for (const auto& annotation : found) {
        if (auto value = read.annotation(*annotation)) return std::move(*value);
      }
      if (!found.empty()) throw notRepresenting();
    }
    Any value = current->getDynamic(std::string(pieces[i]));
    if (!value.isObject()) throw std::runtime_error(std::string(what) + key + " was not found in " + getName());
    hold = std::move(value).asObject();
    current = hold.get();
  }
  if (auto value = read.member(current->getDynamic(std::string(pieces.back())))) return std::move(*value);
  throw notRepresenting();
}

namespace {

struct ReadNumber {
  std::optional<double> member(const Any& v) const {
    if (v.isReal() || v.isInt()) return v.asReal();
    return std::nullopt;
  }
  std::optional<double> annotation(const Annotation& a) const {
    if (a.isNumber()) return a.asReal();
    return std::nullopt;
  }
};

struct ReadString {
  std::optional<std::string> member(Any&& v) const {
    if (v.isString()) return std::move(v).asString();
    return std::nullopt;
  }
  std::optional<std::string> annotation(const Annotation& a) const {
    if (a.isString()) return a.asString();
    return std::nullopt;
  }
};

struct ReadBool {
  std::optional<bool> member(const Any& v) const {
    if (v.isBool()) return v.asBool();
    return std::nullopt;
  }
  std::optional<bool> annotation(const Annotation& a) const {
    if (a.isTrue()) return true;
    if (a.isFalse()) return false;
    return std::nullopt;
  }
};

}  // namespace

double Object::getNumber(const std::string& key) const {
  return readPath<double>(key, "Object::getNumber - ", "numeric", ReadNumber{});
}

std::string Object::getString(const std::string& key) const {
  return readPath<std::string>(key, "Object::getString - ", "string", ReadString{});
}

bool Object::getBool(const std::string& key) const {
  return readPath<bool>(key, "Object::getBool - ", "bool", ReadBool{});
}

std::shared_ptr<Object> Object::getObject(const std::string& path) const {
  std::shared_ptr<Object> current;
  for (std::string_view piece : splitPath(path)) {
    const Object& from = current ? *current : *this;
    Any value = from.getDynamic(std::string(piece));
    if (!value.isObject()) return nullptr;
    current = std::move(value).asObject();
  }
  return current;
}

// Depth first with an explicit stack, so a long chain of objects cannot
// exhaust the native stack. The set is the same as the recursive walk's.
void Object::extractNestedObjectFieldsTo(std::unordered_set<std::shared_ptr<Object>>& set) const {
  ObjectList pending;
  extractObjectFieldsTo(pending);
  std::reverse(pending.begin(), pending.end());
  ObjectList fields;
  while (!pending.empty()) {
    std::shared_ptr<Object> object = std::move(pending.back());
    pending.pop_back();
    if (!object || !set.insert(object).second) continue;
    fields.clear();
    object->extractObjectFieldsTo(fields);
    pending.insert(pending.end(), std::make_move_iterator(fields.rbegin()), std::make_move_iterator(fields.rend()));
  }
}

namespace {

// Every simple member of `from` has an equal value in `to`.
bool simpleMembersMatch(const Object& from, const Object& to) {
  Object::EntryList entries;
  from.extractEntriesTo(entries);
  for (const auto& [member, value] : entries) {
    if (value.isObject() || value.isArray()) return false;
    if (to.getDynamic(member) != value) return false;
  }
  return true;
}

}  // namespace

bool Object::compareByTypeAndPrimitiveAttributes(const Object& a, const Object& b) {
  if (a.typeList.empty() || a.typeList != b.typeList) return false;
  return simpleMembersMatch(a, b) && simpleMembersMatch(b, a);
}

}  // namespace tavrin::Core
