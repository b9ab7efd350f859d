#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {
class Document;
}

namespace tavrin::codegen {

struct ClassDesc;

// The kind of a member, parameter or result as its native storage sees it.
enum class Kind { Real, Int, Bool, String, Object };

struct TypeDesc {
  Kind kind = Kind::Real;
  bool array = false;
  // The declared class of an object, or of the elements of an object array.
  const ClassDesc* cls = nullptr;
};

struct MemberDesc {
  std::string name;
  TypeDesc type;
  // For a narrowed member, the ancestor whose field holds the value.
  const ClassDesc* storedIn = nullptr;
  // The trait that declares the member: the trait gets a pure virtual
  // getter, which each class taking the trait overrides.
  const ClassDesc* trait = nullptr;
  bool narrowed() const { return storedIn != nullptr; }
};

struct ParamDesc {
  std::string name;
  TypeDesc type;
};

struct MethodDesc {
  std::string name;
  bool isStatic = false;
  // An object argument of another class reaches the native as an empty
  // pointer instead of being refused.
  bool foreignAsEmpty = false;
  std::vector<ParamDesc> params;
  bool hasResult = false;
  TypeDesc result;
};

// One model class of a bundle as its native class sees it.
struct ClassDesc {
  std::string bundle;
  std::vector<std::string> levels;  // model namespace below the bundle
  std::string name;
  bool isTrait = false;
  bool nativeOnInit = false;
  bool nativeConstruct = false;  // the constructor ends with a hand-written construct()
  const ClassDesc* base = nullptr;  // null: tavrin::Core::Object (or no base for a trait)
  std::vector<const ClassDesc*> traits;
  // Own and narrowed members in declaration order; the own ones have fields.
  std::vector<MemberDesc> members;
  std::vector<MethodDesc> methods;

  std::string cppName() const;    // tavrin::Math::Vec3
  std::string key() const;        // Math::Vec3
  std::string dotted() const;     // Math.Vec3
  std::string cppNamespace() const;  // tavrin::Math
  std::string headerPath() const;    // tavrin/Math/Vec3.h
  std::string mapName() const;       // Math__Vec3__methodMap
  std::string wrapperPrefix() const; // Math_Vec3
  // Every member of the class and its bases, each name once, most derived first.
  std::vector<const MemberDesc*> allMembers() const;
  // The most derived declaration of a member name along the chain.
  const MemberDesc* findMember(const std::string& name) const;
};

struct OperatorDesc {
  char op = '+';
  std::vector<ParamDesc> params;  // one or two
  TypeDesc result;
  std::string key;                // the registry key, as the analysis forms it
  const ClassDesc* owner = nullptr;  // the class of the first object operand
  std::string wrapperName() const;
};

struct BundleDesc {
  std::string name;
  std::vector<std::unique_ptr<ClassDesc>> classes;  // this bundle's, traits included, by key
  std::vector<OperatorDesc> operators;              // in registration order
  // Classes of the bundles it builds on, which its classes may extend or hold.
  std::vector<std::unique_ptr<ClassDesc>> dependencyClasses;
};

struct BundleInput {
  std::filesystem::path root;  // the directory holding config.tavrin
};

// Reads the bundle at `bundle` with the bundles it builds on, analyses every
// source and describes the bundle's classes and operators. Throws
// std::runtime_error with every diagnostic on invalid sources.
// The classes named (by key) in `natives` of each hook have that hand-written part.
// `foreignAsEmpty` holds key prefixes ("Physics", "GenTest::Port::of"): the
// natives whose key is one of them or lies below one pass foreign objects on
// as empty pointers.
struct NativeHooks {
  std::vector<std::string> onInit;
  std::vector<std::string> construct;
  std::vector<std::string> foreignAsEmpty;
};

BundleDesc readBundle(const BundleInput& bundle, const std::vector<BundleInput>& dependencies,
                      const NativeHooks& natives = {});

}  // namespace tavrin::codegen
