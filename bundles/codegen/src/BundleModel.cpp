/*
 * Turns the sources of a bundle and of its dependencies into plain descriptions of classes,
 * members, methods and operators. readBundle parses every bundle, runs the analysis passes over
 * all documents together and stops if any error was reported; only then does a Describer walk the
 * models. The descriptions refer to each other by raw pointer (base, traits, cls, storedIn), which
 * works because each one lives in its own heap allocation and only the owning unique_ptr moves.
 * Problems found while describing are thrown as std::runtime_error with their source position.
 */
#include "BundleModel.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <tavrin/AnalysisContext.h>
#include <tavrin/AnalysisPasses.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Files.h>
#include <tavrin/Nodes.h>
#include <tavrin/Parser.h>

namespace tavrin::codegen {

namespace fs = std::filesystem;

// Bundle Visuals with the level Geometries gives tavrin::Visuals::Geometries; a class at the
// bundle root has no levels and gives just tavrin::Visuals.
std::string ClassDesc::cppNamespace() const {
  std::string out = "tavrin::" + bundle;
  for (const auto& level : levels) out += "::" + level;
  return out;
}
std::string ClassDesc::cppName() const { return cppNamespace() + "::" + name; }
// Cuts the eight characters of "tavrin::" off the full name, leaving for example
// Visuals::Geometries::Box. The native hook lists are matched against this form, and classes are
// sorted by it, so the number must follow the prefix written in cppNamespace.
std::string ClassDesc::key() const { return cppName().substr(8); }
std::string ClassDesc::dotted() const {
  std::string out = bundle;
  for (const auto& level : levels) out += "." + level;
  return out + "." + name;
}
std::string ClassDesc::headerPath() const {
  std::string out = "tavrin/" + bundle;
  for (const auto& level : levels) out += "/" + level;
  return out + "/" + name + ".h";
}
std::string ClassDesc::mapName() const {
  std::string out = bundle;
  for (const auto& level : levels) out += "__" + level;
  return out + "__" + name + "__methodMap";
}
// Unlike mapName, this puts a single underscore before the class name: Visuals__Geometries_Box.
std::string ClassDesc::wrapperPrefix() const {
  std::string out = bundle;
  for (const auto& level : levels) out += "__" + level;
  return out + "_" + name;
}

// Walks from the class up to its root and keeps the first member seen under each name, so a
// narrowing declaration hides the one it narrows. The class's own members come first. The pointers
// lead into the members vectors and go stale if a member is added to one of them.
std::vector<const MemberDesc*> ClassDesc::allMembers() const {
  std::vector<const MemberDesc*> out;
  std::set<std::string> seen;
  for (const ClassDesc* c = this; c; c = c->base) {
    for (const auto& member : c->members) {
      if (seen.insert(member.name).second) out.push_back(&member);
    }
  }
  return out;
}

// Searches in the same order as allMembers, so the nearest declaration wins. Gives null when
// neither the class nor a base has the name.
const MemberDesc* ClassDesc::findMember(const std::string& member) const {
  for (const ClassDesc* c = this; c; c = c->base) {
    for (const auto& m : c->members) {
      if (m.name == member) return &m;
    }
  }
  return nullptr;
}

std::string OperatorDesc::wrapperName() const {
  static const std::map<char, std::string> words = {{'+', "Plus"}, {'-', "Minus"}, {'*', "Star"}, {'/', "Slash"}};
  std::string out = "operator_" + words.at(op);
  for (const auto& param : params) {
    if (param.type.kind != Kind::Object) {
      out += param.type.kind == Kind::Real ? "_Real" : param.type.kind == Kind::Int ? "_Int" : "_Bool";
      continue;
    }
    std::string dotted = param.type.cls->dotted();
    std::replace(dotted.begin(), dotted.end(), '.', '_');
    out += "_" + dotted;
  }
  return out;
}

namespace {

std::string at(const std::string& sourceId, const Token& token) {
  return sourceId + ":" + std::to_string(token.line) + ":" + std::to_string(token.column);
}

// Names that cannot become C++ members: the generated class would not compile.
bool isCppKeyword(const std::string& name) {
  static const std::set<std::string> keywords = {
      "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
      "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
      "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
      "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
      "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
      "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
      "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
      "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
      "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq"};
  return keywords.contains(name);
}

// Whether `key` is one of the prefixes or lies below one ("A::B" covers "A::B::f").
bool coveredBy(const std::string& key, const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes) {
    // The check for "::" after the prefix keeps "A::B" from covering "A::Bc". The position is
    // never past the end of the key, because starts_with has already succeeded.
    if (key == prefix || (key.starts_with(prefix) && key.compare(prefix.size(), 2, "::") == 0)) return true;
  }
  return false;
}

// Being noreturn lets functions such as typeOf and readBundleName end in a call to it without a
// return value.
[[noreturn]] void fail(const std::string& where, const std::string& message) {
  throw std::runtime_error(where + ": " + message);
}

// The `name` of a bundle's configuration file.
std::string readBundleName(const fs::path& root) {
  fs::path config = root / "config.tavrin";
  ErrorReporter reporter;
  auto document = Parser::parseDocument(Internal::fileGetContents(config.string()), config.string(), reporter);
  for (const auto& member : document->getMembers()) {
    auto model = member->asModelDeclaration();
    if (!model) continue;
    auto name = model->findFirstMemberOfType("name", NodeType::VarAssignment);
    auto assignment = name ? name->asVarAssignment() : nullptr;
    auto value = assignment && assignment->getValue() ? assignment->getValue()->asConstant() : nullptr;
    if (value) return value->asString();
    // Only the first model declaration counts. If it has no constant name, the search ends here
    // and the failure below is raised, even if a later model has one.
    break;
  }
  fail(config.string(), "no bundle name");
}

// Every source of a bundle, sorted, each parsed with its namespace: the bundle
// name, then the directories below the bundle root.
Analysis::BundleLookup parseBundle(const fs::path& root, std::shared_ptr<ErrorReporter> reporter) {
  Analysis::BundleLookup lookup;
  lookup.bundleName = readBundleName(root);
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".tavrin") continue;
    // Only the configuration file at the bundle root is left out. A config.tavrin in a
    // subdirectory is read as an ordinary source.
    if (entry.path().parent_path() == root && entry.path().filename() == "config.tavrin") continue;
    files.push_back(entry.path());
  }
  // Directory iteration has no specified order. Sorting fixes the order of documents, on which the
  // order of errors and of operators otherwise tied depends.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    auto context = std::make_shared<DocumentContext>();
    context->bundleConfig.name = lookup.bundleName;
    context->bundleConfig.configPath = root / "config.tavrin";
    context->path = file;
    context->sourceText = Internal::fileGetContents(file.string());
    context->document = Parser::parseDocument(context->sourceText, file.string(), *reporter);
    context->document->appendToNamespace(lookup.bundleName);
    for (const auto& part : fs::relative(file.parent_path(), root)) {
      // A file directly in the root has the relative path ".", which must not become a level. A
      // file in Geometries/Solids adds two levels, which shell later copies into
      // ClassDesc::levels.
      if (part != ".") context->document->appendToNamespace(part.string());
    }
    lookup.documentContexts.push_back(std::move(context));
  }
  return lookup;
}

// Builds the descriptions of every class of every analysed bundle, bases
// before the classes that extend them.
class Describer {
 public:
  Describer(const std::set<std::string>& nativeOnInit, const std::set<std::string>& nativeConstruct)
      : nativeOnInit_(nativeOnInit), nativeConstruct_(nativeConstruct) {}

  // The description of a class, filled once its bases and traits are.
  ClassDesc* describe(const std::shared_ptr<ModelDeclaration>& model) {
    ClassDesc* c = shell(model);
    if (filled_.contains(c)) return c;
    if (!inProgress_.insert(c).second) fail(where(*model), "cyclic base or trait chain");
    if (auto base = model->getExtends()) c->base = describe(base);
    for (const auto& reference : model->getTraits()) {
      if (auto trait = reference->getTraitModel()) c->traits.push_back(describe(trait));
    }
    // Runs after the base and trait links are set, because the count follows them. Traits are not
    // checked themselves; a class that takes one is.
    if (!c->isTrait) refuseTraitReachedTwice(*c, *model);
    // Members a trait (or a trait it extends) declares become members of
    // every class that takes it.
    for (const auto& reference : model->getTraits()) {
      // The walk goes from the trait taken up through the traits it extends, and each member is
      // recorded with the trait that declares it. This must precede the model's own lines, so that
      // a line repeating a trait's member meets the existing entry in addMember.
      for (auto r = reference; r; r = r->getParent()) {
        const ClassDesc* trait = r->getTraitModel() ? shell(r->getTraitModel()) : nullptr;
        for (const auto& member : r->getMembers()) addMember(*c, member, trait);
      }
    }
    for (const auto& member : model->getMembers()) {
      if (auto method = member->asMethodDeclaration()) {
        c->methods.push_back(describeMethod(*method));
      } else {
        addMember(*c, member, c->isTrait ? c : nullptr);
      }
    }
    if (c->isTrait && !c->methods.empty()) fail(where(*model), "a trait cannot declare native methods");
    for (const auto& method : c->methods) {
      // findMember also searches the bases, so a method clashes with an inherited member too. A
      // member becomes a getter of its own name, which the method would collide with.
      if (c->findMember(method.name)) fail(where(*model), "method " + method.name + " has the name of a member");
    }
    inProgress_.erase(c);
    filled_.insert(c);
    return c;
  }

  // The native class of a type. Only its names are needed here, so it may
  // still be unfilled.
  const ClassDesc* classOf(const std::shared_ptr<ModelDeclaration>& model) {
    return model ? shell(model) : nullptr;
  }

  // An array is described as its element type with the array flag set, so an array of Vec3 has
  // kind Object, class Vec3 and array true. One flag cannot express nesting, hence the refusal of
  // arrays of arrays.
  TypeDesc typeOf(const std::shared_ptr<Type>& type, const std::string& at) {
    if (!type) fail(at, "unresolved type");
    TypeDesc out;
    if (auto array = type->asArrayType()) {
      auto element = array->getTypeOfArray();
      if (!element || element->asArrayType()) fail(at, "only arrays of one declared type are supported");
      out = typeOf(element, at);
      out.array = true;
      return out;
    }
    if (auto primitive = type->asPrimitiveType()) {
      switch (primitive->getTypeType()) {
        case PrimitiveTypeType::Real: out.kind = Kind::Real; break;
        case PrimitiveTypeType::Int: out.kind = Kind::Int; break;
        case PrimitiveTypeType::Bool: out.kind = Kind::Bool; break;
        case PrimitiveTypeType::String: out.kind = Kind::String; break;
      }
      return out;
    }
    if (auto model = type->asModelDeclaration()) {
      out.kind = Kind::Object;
      // Going through classOf instead of describe lets a class have a member of its own type, or
      // two classes refer to each other, without being taken for a cyclic base chain.
      out.cls = classOf(model);
      return out;
    }
    fail(at, "unsupported type " + type->toString());
  }

  // Call this last. The objects stay where they are, so pointers between them remain valid, but a
  // shell created afterwards would belong to the Describer and die with it.
  std::vector<std::unique_ptr<ClassDesc>> release() { return std::move(owned_); }

 private:
  static std::string where(const ModelDeclaration& model) { return at(model.getSourceIdOrDefault(), model.getNameToken()); }
  static std::string where(const VarAssignment& line) {
    const auto targets = line.getTargetSegments();
    return at(line.getSourceIdOrDefault(), targets.empty() ? Token() : targets.front());
  }
  static std::string where(const MethodDeclaration& method) {
    return at(method.getSourceIdOrDefault(), method.getNameToken());
  }

  // Each trait reachable from a class is one base subobject per path. Reached
  // along two paths, the trait is an ambiguous base: every cross-cast to it
  // fails at run time, and the class silently stops being a source of the
  // signals the trait stands for.
  static void countTraitPaths(const ClassDesc& c, std::map<const ClassDesc*, int>& paths) {
    if (c.isTrait) ++paths[&c];
    if (c.base) countTraitPaths(*c.base, paths);
    for (const auto* trait : c.traits) countTraitPaths(*trait, paths);
  }

  static void refuseTraitReachedTwice(const ClassDesc& c, const ModelDeclaration& model) {
    std::map<const ClassDesc*, int> paths;
    countTraitPaths(c, paths);
    for (const auto& [trait, count] : paths) {
      if (count > 1) fail(where(model), "class " + c.dotted() + " reaches trait " + trait->dotted() + " twice");
    }
  }

  // Creates the description with names and flags only, once per model. Registering it before
  // anything is filled is what lets references meet a class that is still incomplete.
  ClassDesc* shell(const std::shared_ptr<ModelDeclaration>& model) {
    if (auto found = done_.find(model.get()); found != done_.end()) return found->second;
    auto desc = std::make_unique<ClassDesc>();
    ClassDesc* c = desc.get();
    const auto& ns = model->getOwningDocument()->getNamespace();
    c->bundle = ns.at(0);
    c->levels.assign(ns.begin() + 1, ns.end());
    c->name = model->getName();
    c->isTrait = model->isTrait();
    // key() is built from bundle, levels and name, so those must be set before the hook sets are
    // asked.
    c->nativeOnInit = nativeOnInit_.contains(c->key());
    c->nativeConstruct = nativeConstruct_.contains(c->key());
    done_[model.get()] = c;
    owned_.push_back(std::move(desc));
    return c;
  }

  // A typed one-name line declares a member; one whose name a base already
  // declares with another class narrows it; anything else sets a value.
  // `trait` is the trait that declares the line, if any.
  void addMember(ClassDesc& c, const std::shared_ptr<Node>& node, const ClassDesc* trait) {
    auto line = node->asVarAssignment();
    // A line such as local_transform.position.z: 2 has three target segments and no type. It sets
    // a value and adds no member.
    if (!line || !line->hasType() || line->getTargetSegments().size() != 1) return;
    std::string at = where(*line);
    MemberDesc member;
    member.name = line->getTargetSegments()[0].lexeme;
    if (isCppKeyword(member.name)) fail(at, "member " + member.name + " is a C++ keyword");
    member.type = typeOf(line->getType(), at);
    member.trait = trait;
    for (const auto& existing : c.members) {
      if (existing.name != member.name) continue;
      // Declared twice (trait and model, or two traits): one field, and one
      // getter that overrides every trait's.
      if (trait && !sameType(existing.type, member.type)) {
        fail(at, "member " + member.name + " redeclared with another type");
      }
      // The first entry stays, together with the trait recorded in it, and no second field is
      // added.
      return;
    }
    if (const MemberDesc* inherited = c.base ? c.base->findMember(member.name) : nullptr) {
      // A trait's getter is virtual: a base's getter of the same name neither
      // overrides it nor may be hidden by one of another type.
      if (trait) fail(at, "member " + member.name + " of trait " + trait->dotted() + " is already declared by a base");
      if (inherited->trait && !sameType(inherited->type, member.type)) {
        fail(at, "member " + member.name + " of trait " + inherited->trait->dotted() + " cannot be narrowed");
      }
      // storedIn names the class that holds the actual field, however often the member is
      // narrowed. If A declares m, B narrows it and C narrows it again, C's entry points to A, not
      // to B.
      const ClassDesc* storedIn = inherited->narrowed() ? inherited->storedIn : ownerOf(c, inherited);
      const MemberDesc* stored = storedIn->findMember(member.name);
      if (member.type.kind != Kind::Object || stored->type.kind != Kind::Object ||
          member.type.array != stored->type.array) {
        // Where narrowing cannot apply, repeating the member with the same kind adds nothing and
        // the base's field serves. An Int over a Real, or an array over a single value, is
        // refused.
        if (member.type.kind != stored->type.kind || member.type.array != stored->type.array) {
          fail(at, "member " + member.name + " redeclared with another kind");
        }
        return;
      }
      // Compared with the nearest declaration, not the stored one: repeating the class a base
      // already narrowed to needs no new entry.
      if (member.type.cls == inherited->type.cls) return;
      member.storedIn = storedIn;
    }
    c.members.push_back(std::move(member));
  }

  // Comparing cls by pointer is enough because shell makes exactly one ClassDesc per model.
  static bool sameType(const TypeDesc& a, const TypeDesc& b) {
    return a.kind == b.kind && a.array == b.array && a.cls == b.cls;
  }

  // Matches by address, since several bases may declare the same name. This relies on the bases
  // being filled, so that their members vectors no longer grow and move their elements.
  static const ClassDesc* ownerOf(const ClassDesc& c, const MemberDesc* member) {
    for (const ClassDesc* k = c.base; k; k = k->base) {
      for (const auto& m : k->members) {
        if (&m == member) return k;
      }
    }
    return nullptr;
  }

  MethodDesc describeMethod(const MethodDeclaration& method) {
    std::string at = where(method);
    MethodDesc out;
    out.name = method.getName();
    if (isCppKeyword(out.name)) fail(at, "method " + out.name + " is a C++ keyword");
    out.isStatic = method.isStatic();
    for (const auto& parameter : method.getParameters()) {
      // A parameter only names an argument of the native: a keyword gets a suffix.
      std::string name = parameter->getName();
      out.params.push_back({isCppKeyword(name) ? name + "_" : name, typeOf(parameter->getType(), at)});
    }
    // The result is resolved only when a return type is written. Without one, hasResult is not set
    // here and result holds no meaning.
    if (!method.getReturnTypeSegments().empty()) {
      out.hasResult = true;
      out.result = typeOf(method.getReturnType(), at);
    }
    return out;
  }

  // Both sets are held by reference, so the caller's sets must outlive the Describer.
  const std::set<std::string>& nativeOnInit_;
  const std::set<std::string>& nativeConstruct_;
  std::unordered_map<const ModelDeclaration*, ClassDesc*> done_;
  std::set<const ClassDesc*> inProgress_;
  std::set<const ClassDesc*> filled_;
  // Holds descriptions in the order shell first met them. A class can stand before its own base
  // here, because its shell is made before the base is visited.
  std::vector<std::unique_ptr<ClassDesc>> owned_;
};

}  // namespace

BundleDesc readBundle(const BundleInput& bundle, const std::vector<BundleInput>& dependencies,
                      const NativeHooks& natives) {
  auto reporter = std::make_shared<ErrorReporter>();
  auto context = Analysis::AnalysisContext::create(reporter);
  for (const auto& dependency : dependencies) context->bundleLookups.push_back(parseBundle(dependency.root, reporter));
  // The bundle itself must be added after its dependencies: its name is read below from the last
  // lookup.
  context->bundleLookups.push_back(parseBundle(bundle.root, reporter));
  std::vector<std::shared_ptr<Document>> documents;
  for (const auto& lookup : context->bundleLookups) {
    for (const auto& documentContext : lookup.documentContexts) documents.push_back(documentContext->document);
  }
  Analysis::runPasses(context, documents, nullptr);
  // Parsing and the passes share this reporter, so the count covers both, in the dependencies as
  // well.
  if (reporter->getErrorCount() != 0) {
    ErrorFormatter formatter;
    std::string text = "the bundle sources hold errors:";
    for (const auto& error : *reporter) text += "\n" + formatter.format(*error);
    throw std::runtime_error(text);
  }

  BundleDesc out;
  out.name = context->bundleLookups.back().bundleName;
  std::set<std::string> onInit(natives.onInit.begin(), natives.onInit.end());
  std::set<std::string> construct(natives.construct.begin(), natives.construct.end());
  Describer describer(onInit, construct);
  std::vector<std::shared_ptr<OperatorOverload>> overloads;
  for (const auto& document : documents) {
    // Classes of dependencies are described too, because own classes may extend or mention them,
    // but their operators are skipped.
    bool own = document->getNamespace().at(0) == out.name;
    for (const auto& member : document->getMembers()) {
      // A const model is a class of its own: its one instance is of that class.
      if (auto model = member->asModelDeclaration()) describer.describe(model);
      if (auto overload = member->asOperatorOverload(); overload && own) overloads.push_back(overload);
    }
  }
  for (const auto& overload : overloads) {
    OperatorDesc op;
    op.op = overload->getOpToken().lexeme.at(0);
    // The qualification is needed: the variable being declared already hides the function at
    // inside its own initializer.
    std::string at = codegen::at(overload->getOwningDocument()->getSourceId(), overload->getOpToken());
    for (const auto& parameter : overload->getParameters()) {
      op.params.push_back({parameter->getName(), describer.typeOf(parameter->getType(), at)});
      // The first operand that is an object decides the owner, so a Real times a Vec3 belongs to
      // Vec3.
      if (!op.owner && op.params.back().type.kind == Kind::Object) op.owner = op.params.back().type.cls;
    }
    if (op.params.empty() || op.params.size() > 2 || (op.params.size() == 1 && op.op != '-')) {
      fail(at, "an operator takes two operands, or one for unary minus");
    }
    // Past this check each operator has an owner, which the sort below dereferences without
    // testing.
    if (!op.owner || op.owner->bundle != out.name) fail(at, "an operator needs an operand of a class of its bundle");
    if (overload->getReturnTypeSegments().empty()) fail(at, "an operator needs a result type");
    op.result = describer.typeOf(overload->getReturnType(), at);
    op.key = overload->toKey();
    out.operators.push_back(std::move(op));
  }
  // Classes by name, then binary operators before unary minus, else as written.
  std::stable_sort(out.operators.begin(), out.operators.end(), [](const OperatorDesc& a, const OperatorDesc& b) {
    if (a.owner->key() != b.owner->key()) return a.owner->key() < b.owner->key();
    return a.params.size() > b.params.size();
  });
  for (auto& desc : describer.release()) {
    (desc->bundle == out.name ? out.classes : out.dependencyClasses).push_back(std::move(desc));
  }
  // Only the owning pointers are reordered. The owner and cls pointers already held by operators
  // and members keep their targets.
  std::sort(out.classes.begin(), out.classes.end(), [](const auto& a, const auto& b) { return a->key() < b->key(); });
  for (auto& c : out.classes) {
    // An entry may name a single method, a class or a whole namespace. "Visuals::Geometries" would
    // mark every method of every class below that level.
    for (auto& method : c->methods) method.foreignAsEmpty = coveredBy(c->key() + "::" + method.name, natives.foreignAsEmpty);
  }
  return out;
}

}  // namespace tavrin::codegen
