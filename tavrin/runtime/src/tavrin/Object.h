#pragma once

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tavrin/Any.h>
#include <tavrin/ClassRecord.h>
#include <tavrin/FieldMap.h>
#include <tavrin/NameSet.h>
#include <tavrin/ObjectName.h>
#include <tavrin/RecyclingAllocator.h>

namespace tavrin {
class Annotation;
class ModelDeclaration;
class RuntimeContext;
}  // namespace tavrin

namespace tavrin::Core {

// TypeList holds an object's class names, root first. A class can point it
// at one list of its own that lives as long as the process (`share`), so
// making an object copies no names; appending a name (`push_back`) gives the
// object its own copy first.
class TypeList {
 public:
  explicit TypeList(const std::vector<std::string>& shared) : shared_(&shared) {}

  void share(const std::vector<std::string>& shared) {
    shared_ = &shared;
    own_ = false;
    names_.clear();
  }
  void push_back(std::string name) {
    if (!own_) names_ = *shared_;
    own_ = true;
    names_.push_back(std::move(name));
  }
  void emplace_back(std::string name) { push_back(std::move(name)); }
  const std::vector<std::string>& names() const { return own_ ? names_ : *shared_; }
  bool empty() const { return names().empty(); }
  bool operator==(const TypeList& other) const { return names() == other.names(); }

 private:
  const std::vector<std::string>* shared_;
  std::vector<std::string> names_;
  bool own_ = false;
};

// Object is the base of every evaluated model instance. It carries what every
// instance has whatever its class: a name, the model declaration it was made
// from, its owner, the list of its class names, a UUID, annotations, the names
// of members left at their default, and the members held by name.
//
// Instances are always held by shared pointers. The owner link is weak: an
// object and its owner would otherwise keep each other alive and every
// evaluated tree would leak. For the same reason a member, or an element of a
// list member, whose object is the holder or one of its owners (`source: this`,
// `systems: [this]`) is held weakly; it reads as usual while that object lives.
// Members held by name keep their insertion order, so walks and the JSON form
// are the same on every run.
class Object {
 public:
  using ObjectList = std::vector<std::shared_ptr<Object>>;
  using EntryList = std::vector<std::pair<std::string, Any>>;

  Object();
  explicit Object(std::string name);
  virtual ~Object();

  // Every generated class names itself here and defines its record; isA and
  // as (below) take only classes that do.
  using RecordedClass = Object;
  static const ClassRecord kClassRecord;
  // The record of the object's class.
  virtual const ClassRecord& classRecord() const { return kClassRecord; }

  // Gives the object its UUID under the context's settings, from its name.
  virtual void on_init(const RuntimeContext& context);
  // Stores a member by name, inserting or replacing.
  virtual void setDynamic(const std::string& name, Any&& value);
  // Makes room for `count` stored members in all (capacity only).
  void reserveDynamic(std::size_t count) { dynamicFields.reserve(count); }
  // Appends the object of every member that holds one.
  virtual void extractObjectFieldsTo(ObjectList& out) const;
  // Appends (name, copy of value) for every member.
  virtual void extractEntriesTo(EntryList& out) const;
  // A copy of the member, Undefined when there is none.
  virtual Any getDynamic(const std::string& name) const;
  // Calls a native method by name. Object has none: logs and gives Undefined.
  virtual Any callDynamic(const std::string& name, const std::vector<Any>& args);
  // The one-time initialisation: marks the object initialised and runs
  // Object's own on_init. Later calls do nothing.
  virtual void triggerOnInit(const RuntimeContext& context);

  const std::vector<std::string>& getTypeList() const { return typeList.names(); }
  // The dotted name. A long name is put together here the first time it is
  // asked for; getObjectName reads it without that.
  const std::string& getName() const { return name.str(); }
  const ObjectName& getObjectName() const { return name; }
  void setName(const std::string& newName) { name = ObjectName(newName); }
  void setName(ObjectName newName) { name = std::move(newName); }
  // The UUID text (upper case), empty until on_init gave the object one.
  // Held as its 16 bytes and spelt only when asked for.
  std::string getUuid() const;
  bool hasUuid() const { return hasUuid_; }
  std::shared_ptr<ModelDeclaration> getType() const { return type; }
  // The owner, or empty when there is none or it is gone.
  std::shared_ptr<Object> getOwner() const { return owner.lock(); }
  bool isDefault(const std::string& member) const { return defaultMembers.contains(member); }
  // Whether `object` is this one or one of its owners: a member holding it
  // would close a cycle.
  bool isSelfOrOwner(const Object* object) const;

  void appendToAnnotations(std::shared_ptr<Annotation> annotation);
  const std::vector<std::shared_ptr<Annotation>>& getAnnotations() const { return annotations; }
  // The annotations whose identifier is exactly the text, in order.
  std::vector<std::shared_ptr<Annotation>> findAnnotations(const std::string& identifier) const;

  // Typed read of one member through getDynamic: double (a Real, or an Int
  // converted), long, std::string or bool. Throws "Could not find key k" for
  // a missing member and "Caller requested wrong type for k, was Kind".
  template <typename T>
  T get(const std::string& key) const;

  // Reads along a member path: "mass", "body.mass", ".unit" (the annotation
  // unit of this object), "body..unit". Throws with the messages
  // "Object::getNumber - k was not found in n" and "... does not represent
  // a numeric in n" (and the String and Bool forms).
  double getNumber(const std::string& key) const;
  std::string getString(const std::string& key) const;
  bool getBool(const std::string& key) const;
  // The object at the end of a dotted member path, or empty.
  std::shared_ptr<Object> getObject(const std::string& path) const;

  // The objects of extractObjectFieldsTo that are a T, each once, in order.
  template <typename T>
  std::vector<std::shared_ptr<T>> getValues() const;
  // The (name, object) entries of extractEntriesTo whose object is a T.
  template <typename T>
  std::vector<std::pair<std::string, std::shared_ptr<T>>> getEntries() const;

  // Adds every object reachable through object-valued members (not this one).
  void extractNestedObjectFieldsTo(std::unordered_set<std::shared_ptr<Object>>& set) const;

  // Same class names, and every member of a simple kind equal on both sides;
  // an Object or Array member makes the result false.
  static bool compareByTypeAndPrimitiveAttributes(const Object& a, const Object& b);

  // The object as one JSON object text. With fullNested false, an object met
  // inside that already has a UUID is written as its header only.
  std::string toJson(bool fullNested) const;

  // Written directly by the evaluator.
  BasicNameSet<RecyclingAllocator> defaultMembers;
  std::shared_ptr<ModelDeclaration> type;
  std::weak_ptr<Object> owner;

 protected:
  // Qualified class names, root first; each derived constructor appends its
  // own, or shares a list that already ends with it.
  TypeList typeList;
  bool initialized = false;

 private:
  bool hasUuid_ = false;
  std::array<unsigned char, 16> uuid_{};

 private:
  template <typename T, typename Read>
  T readPath(const std::string& key, const char* what, const char* kind, Read read) const;

  // The object a member names through a weak back-link, or null.
  const std::weak_ptr<Object>* findBackLink(const std::string& member) const;
  // The member's value with its back-links resolved (Undefined where the object is gone).
  Any readField(const std::string& member, const Any& stored) const;

  FieldMap dynamicFields;
  // Members and list elements ("systems[0]", "grid[1][0]") holding the holder or an owner.
  // Their entry in dynamicFields stays in place, Undefined there, so order and lengths hold.
  std::vector<std::pair<std::string, std::weak_ptr<Object>>> backLinks;
  std::vector<std::shared_ptr<Annotation>> annotations;
  ObjectName name;
};

template <typename T>
T Object::get(const std::string& key) const {
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, long> || std::is_same_v<T, std::string> ||
                    std::is_same_v<T, bool>,
                "Object::get reads double, long, std::string or bool");
  Any value = getDynamic(key);
  if (value.isUndefined()) throw std::runtime_error("Could not find key " + key);
  AnyType wanted;
  if constexpr (std::is_same_v<T, double>) {
    if (value.isInt()) return value.asReal();
    wanted = AnyType::Real;
  } else if constexpr (std::is_same_v<T, long>) {
    wanted = AnyType::Int;
  } else if constexpr (std::is_same_v<T, std::string>) {
    wanted = AnyType::String;
  } else {
    wanted = AnyType::Bool;
  }
  if (value.getType() != wanted) {
    throw std::runtime_error("Caller requested wrong type for " + key + ", was " +
                             Any::typeToString(value.getType()));
  }
  if constexpr (std::is_same_v<T, double>) return value.asReal();
  else if constexpr (std::is_same_v<T, long>) return value.asInt();
  else if constexpr (std::is_same_v<T, std::string>) return std::move(value).asString();
  else return value.asBool();
}

// Class tests over the class records, for the generated classes, their
// traits and Object: whether an object is a T, and the object as a T (null
// when it is not one). `from` may be an Object, a generated class or a trait,
// and may be null. No RTTI is consulted and nothing is remembered.
template <typename T>
concept RecordedClass = requires {
  typename T::RecordedClass;
  requires std::is_same_v<typename T::RecordedClass, std::remove_cv_t<T>>;
};

namespace detail {
// The Object of an object seen through one of its classes or traits.
template <typename From>
Object* wholeObject(From* from) {
  if constexpr (std::is_base_of_v<Object, From>) {
    return from;
  } else {
    return from->classRecord().traitEntry(From::kClassRecord)->object(from);
  }
}
}  // namespace detail

template <typename T, typename From>
bool isA(const From* from) {
  static_assert(RecordedClass<T>, "a class test needs a class with a class record of its own");
  using Target = std::remove_cv_t<T>;
  if (!from) return false;
  if constexpr (std::is_base_of_v<Target, From>) return true;
  else if constexpr (std::is_base_of_v<Object, Target>) return from->classRecord().derivesFromClass(Target::kClassRecord);
  else return from->classRecord().traitEntry(Target::kClassRecord) != nullptr;
}
template <typename T, typename From>
  requires RecordedClass<From> || std::is_base_of_v<Object, From>
bool isA(const From& from) {
  return isA<T>(&from);
}
template <typename T, typename From>
bool isA(const std::shared_ptr<From>& from) {
  return isA<T>(from.get());
}

template <typename T, typename From>
auto* as(From* from) {
  static_assert(RecordedClass<T>, "a class test needs a class with a class record of its own");
  using Target = std::remove_cv_t<T>;
  using Source = std::remove_cv_t<From>;
  using Out = std::conditional_t<std::is_const_v<From>, const Target, Target>;
  if constexpr (std::is_base_of_v<Target, Source>) {
    return static_cast<Out*>(from);
  } else {
    if (!from) return static_cast<Out*>(nullptr);
    Source* source = const_cast<Source*>(from);
    const ClassRecord& record = source->classRecord();
    if constexpr (std::is_base_of_v<Object, Target>) {
      if (!record.derivesFromClass(Target::kClassRecord)) return static_cast<Out*>(nullptr);
      return static_cast<Out*>(static_cast<Target*>(detail::wholeObject(source)));
    } else {
      const ClassRecord::TraitEntry* entry = record.traitEntry(Target::kClassRecord);
      if (!entry) return static_cast<Out*>(nullptr);
      return static_cast<Out*>(static_cast<Target*>(entry->view(detail::wholeObject(source))));
    }
  }
}
template <typename T, typename From>
  requires RecordedClass<std::remove_cv_t<From>> || std::is_base_of_v<Object, std::remove_cv_t<From>>
auto* as(From& from) {
  return as<T>(&from);
}
// The same pointer sharing the ownership of `from`, or empty.
template <typename T, typename From>
auto as(const std::shared_ptr<From>& from) {
  auto* cast = as<T>(from.get());
  using Out = std::remove_pointer_t<decltype(cast)>;
  return cast ? std::shared_ptr<Out>(from, cast) : std::shared_ptr<Out>();
}
template <typename T, typename From>
auto as(std::shared_ptr<From>&& from) {
  auto* cast = as<T>(from.get());
  using Out = std::remove_pointer_t<decltype(cast)>;
  return cast ? std::shared_ptr<Out>(std::move(from), cast) : std::shared_ptr<Out>();
}

namespace detail {
// getValues' and getEntries' test: the records for a recorded class, RTTI
// for a class written by hand.
template <typename T>
std::shared_ptr<T> castObject(std::shared_ptr<Object> object) {
  if constexpr (RecordedClass<T>) return as<T>(std::move(object));
  else return std::dynamic_pointer_cast<T>(std::move(object));
}
}  // namespace detail

template <typename T>
std::vector<std::shared_ptr<T>> Object::getValues() const {
  ObjectList fields;
  extractObjectFieldsTo(fields);
  std::vector<std::shared_ptr<T>> values;
  std::unordered_set<const Object*> seen;
  // The class test first, so that only objects of the class are remembered.
  for (const auto& field : fields) {
    auto value = detail::castObject<T>(field);
    if (value && seen.insert(field.get()).second) values.push_back(std::move(value));
  }
  return values;
}

template <typename T>
std::vector<std::pair<std::string, std::shared_ptr<T>>> Object::getEntries() const {
  EntryList entries;
  extractEntriesTo(entries);
  std::vector<std::pair<std::string, std::shared_ptr<T>>> result;
  for (auto& [member, value] : entries) {
    if (!value.isObject()) continue;
    if (auto object = detail::castObject<T>(std::move(value).asObject())) {
      result.emplace_back(std::move(member), std::move(object));
    }
  }
  return result;
}

}  // namespace tavrin::Core
