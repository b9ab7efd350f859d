#include <tavrin/Api.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <cctype>
#include <map>
#include <string>

#include <tavrin/LexedSource.h>
#include <tavrin/ReuseStore.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Import.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Object.h>
#include <tavrin/Parser.h>
#include <tavrin/Plugin.h>
#include <tavrin/RuntimeContext.h>
#include <tavrin/UuidGenerator.h>

#include <tavrin/TavrinContextInternal.h>

#include <optional>
#include <thread>

#include "TempTree.h"
#include "TextPlugin.h"

namespace tavrin::Core::Api {
namespace {

using ::testing::ElementsAre;
using tavrin::testing::TempTree;
using tavrin::testing::TextPlugin;

// A native class that counts its initialisations.
class Widget : public Object {
 public:
  void triggerOnInit(const RuntimeContext& context) override {
    if (!initialized) ++inits;
    Object::triggerOnInit(context);
  }
  int inits = 0;
};

std::shared_ptr<Object> makeWidget() { return std::make_shared<Widget>(); }

// A native class whose initialisation registers further objects in the
// registry it is given, enough of them that the registry's list moves.
class Spawner : public Widget {
 public:
  void triggerOnInit(const RuntimeContext& context) override {
    if (!initialized && registry)
      for (int i = 0; i < 200; ++i) registry->registeredObjects.insert(spawned.emplace_back(makeWidget()));
    Widget::triggerOnInit(context);
  }
  static inline EvaluatorContext* registry = nullptr;
  static inline std::vector<std::shared_ptr<Object>> spawned;
};
std::shared_ptr<Object> makeSpawner() { return std::make_shared<Spawner>(); }

// A native class whose own initialisation throws, run before the base's as
// generated classes do.
class Faulty : public Object {
 public:
  void on_init(const RuntimeContext&) override { throw std::runtime_error("Faulty: no hardware"); }
  void triggerOnInit(const RuntimeContext& context) override {
    if (!initialized) on_init(context);
    Object::triggerOnInit(context);
  }
};
std::shared_ptr<Object> makeFaulty() { return std::make_shared<Faulty>(); }

// A native class whose typed member takes only Reals, as generated classes do.
class Strict : public Object {
 public:
  void setDynamic(const std::string& name, Any&& value) override {
    if (!value.isReal()) throw std::runtime_error("Strict::" + name + " takes a Real");
    Object::setDynamic(name, std::move(value));
  }
};
std::shared_ptr<Object> makeStrict() { return std::make_shared<Strict>(); }
Any refuse(std::vector<Any>) { throw std::runtime_error("refuse: wrong arguments"); }
Any twice(std::vector<Any> args) { return Any(args.at(0).asReal() * 2); }

std::vector<std::string> formatted(TavrinContext& context) {
  ErrorFormatter formatter;
  std::vector<std::string> lines;
  for (const auto& error : context.getErrors()) lines.push_back(formatter.format(*error));
  return lines;
}

std::vector<ErrorCode> codes(TavrinContext& context) {
  std::vector<ErrorCode> result;
  for (const auto& error : context.getErrors()) result.push_back(error->getErrorCode());
  return result;
}

class DriverTest : public ::testing::Test {
 protected:
  std::shared_ptr<Object> load(const std::string& text, std::optional<std::string> name = std::nullopt) {
    return loadModelFromString(text, std::move(name), context);
  }
  // A load expected to report nothing; the caller still asserts the root.
  std::shared_ptr<Object> loadClean(const std::string& text) {
    auto root = load(text);
    EXPECT_FALSE(context.hasErrors()) << ::testing::PrintToString(formatted(context));
    return root;
  }
  TavrinContext context{std::vector<std::string>{}};
};

TEST_F(DriverTest, ModelChoice) {
  const std::string text = "A:\n    v is Int: 1\nB:\n    v is Int: 2\nA:\n    v is Int: 3\nC:\n    v is Int: 4\n";
  auto last = load(text);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->getName(), "C");
}

TEST_F(DriverTest, ReadyDocumentIsAddedUnchanged) {
  ErrorReporter parseReporter;
  auto document = Parser::parseDocument("A:\n    v is Int: 1\n", "ready", parseReporter);
  auto root = loadModelFromDocument(document, std::nullopt, context);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->getDynamic("v"), Any(1L));
  EXPECT_EQ(context.internal->documents().back()->path, "<document>");
  EXPECT_EQ(context.internal->documents().back()->document, document);
}

TEST_F(DriverTest, UnknownModelNameReports30008) {
  EXPECT_FALSE(load("A:\n    v is Int: 1\n", "Nope"));
  ASSERT_THAT(codes(context), ElementsAre(30008u));
  EXPECT_EQ(context.getErrors()[0]->getLine(), 1u);
  EXPECT_EQ(context.getErrors()[0]->getColumn(), 1u);
  EXPECT_EQ(context.getErrors()[0]->getSourceId(), "<no file>");
}

TEST_F(DriverTest, CleanLoadInitialisesEveryObjectOnce) {
  context.internal->evaluatorContext()->registerFactory("Part", makeWidget);
  auto root = loadClean("Part:\n    size is Real: 1\nCar:\n    left is Part\n    right is Part\n");
  ASSERT_TRUE(root);
  auto left = std::dynamic_pointer_cast<Widget>(root->getDynamic("left").asObject());
  ASSERT_TRUE(left);
  EXPECT_EQ(left->inits, 1);
  EXPECT_EQ(left->getName(), "Car.left");
  EXPECT_EQ(left->getOwner(), root);
  EXPECT_FALSE(left->getUuid().empty());
  EXPECT_EQ(context.getRegisteredObjects().size(), 3u);
  const std::string uuid = left->getUuid();

  // A second load on the same context evaluates its own text; objects of the
  // first load are not initialised again.
  auto second = load("Other:\n    v is Int: 5\n");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->getName(), "Other");
  EXPECT_EQ(left->inits, 1);
  EXPECT_EQ(left->getUuid(), uuid);
}

// Objects registered while the load initialises are not initialised by it;
// every object registered before, listed after the one that registers them
// or before, is initialised once.
TEST_F(DriverTest, ObjectsRegisteredDuringInitialisationAreLeftAlone) {
  auto registry = context.internal->evaluatorContext();
  registry->registerFactory("Part", makeWidget);
  registry->registerFactory("Spawn", makeSpawner);
  Spawner::registry = registry.get();
  Spawner::spawned.clear();
  auto root = loadClean("Part:\n    size is Real: 1\nSpawn:\n    n is Real: 1\n"
                        "Car:\n    a is Part\n    s is Spawn\n    b is Part\n    c is Part\n");
  Spawner::registry = nullptr;
  ASSERT_TRUE(root);
  for (const char* member : {"a", "s", "b", "c"}) {
    auto widget = std::dynamic_pointer_cast<Widget>(root->getDynamic(member).asObject());
    ASSERT_TRUE(widget) << member;
    EXPECT_EQ(widget->inits, 1) << member;
  }
  ASSERT_EQ(Spawner::spawned.size(), 200u);
  for (const auto& spawned : Spawner::spawned) EXPECT_EQ(std::static_pointer_cast<Widget>(spawned)->inits, 0);
  EXPECT_EQ(context.getRegisteredObjects().size(), 5u + 200u);
  Spawner::spawned.clear();
}

TEST_F(DriverTest, ThrowingInitialisationIsReportedAtItsModelAndTheOthersGoOn) {
  auto registry = context.internal->evaluatorContext();
  registry->registerFactory("Faulty", makeFaulty);
  registry->registerFactory("Part", makeWidget);
  std::shared_ptr<Object> root;
  EXPECT_NO_THROW(root = load("Part:\n    size is Real: 1\nFaulty:\n    n is Real: 1\n"
                              "Car:\n    a is Faulty\n    left is Part\n    b is Faulty\n"));
  ASSERT_TRUE(root);
  EXPECT_THAT(formatted(context), ElementsAre("<no file>:3:1 Missing implementation (or registration)",
                                              "<no file>:3:1 Missing implementation (or registration)"));
  auto left = std::dynamic_pointer_cast<Widget>(root->getDynamic("left").asObject());
  ASSERT_TRUE(left);
  EXPECT_EQ(left->inits, 1);
  EXPECT_FALSE(root->getUuid().empty());
  EXPECT_TRUE(root->getDynamic("a").asObject()->getUuid().empty());
}

TEST_F(DriverTest, DiagnosticsPreventInitialisationButTheRootComesBack) {
  context.internal->evaluatorContext()->registerFactory("Part", makeWidget);
  auto root = load("Part:\n    size is Real: 1\nCar:\n    left is Part\n    bad is Real: 1 / 0\n");
  ASSERT_TRUE(root);
  EXPECT_THAT(codes(context), ElementsAre(30001u));
  auto left = std::dynamic_pointer_cast<Widget>(root->getDynamic("left").asObject());
  ASSERT_TRUE(left);
  EXPECT_EQ(left->inits, 0);
  EXPECT_TRUE(left->getUuid().empty());
}

// An import that gives no document is reported at the import, and the rest
// of the model still evaluates. A type written as such an import's alias is
// not reported again (its model, or a member of that type, is left out); any
// other missing type still is. A relative path names the folder it was
// looked for in, the working directory.
TEST_F(DriverTest, AFailedImportLeavesTheRestOfTheModelEvaluated) {
  TempTree tree;
  const auto noPlugin = tree.write("robot.other", "").string();
  auto root = load("import \"no_such_robot.urdf\" as Arm\n"
                   "import \"" + noPlugin + "\" as Lib.Gripper\n"
                   "Tool is Lib.Gripper:\n    grip is Real: 1\n"
                   "Cell:\n    arm is Arm\n    tool is Lib.Gripper\n    other is Missing\n    size is Real: 2\n");
  ASSERT_TRUE(root);
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_THAT(formatted(context),
              ElementsAre("<no file>:1:8 Imported file \"no_such_robot.urdf\" not found in \"" + cwd +
                              "\" (a relative import is looked for in the working directory)",
                          "<no file>:2:8 No registered plugin found for imported file \"" + noPlugin + "\"",
                          "<no file>:8:14 Type \"Missing\" not found"));
  EXPECT_EQ(root->getDynamic("size"), Any(2L));  // the literal keeps its Int kind
  EXPECT_TRUE(root->getDynamic("arm").isUndefined());
  EXPECT_TRUE(root->getDynamic("tool").isUndefined());
}

TEST_F(DriverTest, ModelChoiceByName) {
  auto first = load("A:\n    v is Int: 1\nB:\n    v is Int: 2\n", "A");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->getName(), "A");
  EXPECT_EQ(first->getDynamic("v"), Any(1L));
}

TEST_F(DriverTest, FactoriesBaseFactoriesPlainObjectsAndSingletons) {
  context.internal->evaluatorContext()->registerFactory("Base", makeWidget);
  auto root = loadClean(
      "Base:\n    k is Real: 1\n"
      "Sub is Base:\n    j is Real: 2\n"
      "Plain:\n    p is Real: 3\n"
      "const Origin:\n    x is Real: 0\n"
      "M:\n    b is Base\n    s is Sub\n    p is Plain\n    o1 is Origin: Origin\n    o2 is Origin: Origin\n");
  ASSERT_TRUE(root);
  auto b = root->getDynamic("b").asObject();
  auto s = root->getDynamic("s").asObject();
  auto p = root->getDynamic("p").asObject();
  EXPECT_TRUE(std::dynamic_pointer_cast<Widget>(b));
  ASSERT_TRUE(std::dynamic_pointer_cast<Widget>(s));
  EXPECT_EQ(s->getType()->getName(), "Sub");
  // The literal 2 is typed Int by the analysis and keeps that kind.
  EXPECT_EQ(s->getDynamic("j"), Any(2L));
  EXPECT_FALSE(std::dynamic_pointer_cast<Widget>(p));
  EXPECT_EQ(p->getTypeList(), std::vector<std::string>{"tavrin::Core::Object"});

  auto o1 = root->getDynamic("o1").asObject();
  EXPECT_EQ(o1, root->getDynamic("o2").asObject());
  EXPECT_EQ(o1->getName(), "Origin");
  EXPECT_FALSE(o1->getOwner());
}

TEST_F(DriverTest, NamesAndOwnersFollowThePlaceOfEachObject) {
  auto root = loadClean(
      "Wheel:\n    r is Real: 1\n"
      "Axle:\n    left is Wheel\n"
      "Car:\n    front is Axle\n    front.left.r: 2\n    spare is Wheel: front.left\n");
  ASSERT_TRUE(root);
  auto front = root->getDynamic("front").asObject();
  auto left = front->getDynamic("left").asObject();
  EXPECT_EQ(front->getName(), "Car.front");
  EXPECT_EQ(left->getName(), "Car.front.left");
  EXPECT_EQ(left->getOwner(), front);
  EXPECT_EQ(left->getDynamic("r"), Any(2L));
  // A reference keeps the object's first place.
  EXPECT_EQ(root->getDynamic("spare").asObject(), left);
  EXPECT_FALSE(root->getOwner());
}

// A value is evaluated in the instance of the model it is written in, and
// stored on the object its target names: the same object for a plain
// attribute, a part of it for a dotted target or an attribute written in a
// member's block.
TEST_F(DriverTest, ValuesReadTheInstanceTheyAreWrittenIn) {
  auto root = loadClean(
      "trait Self\nPort:\n    source is Self\n"
      "Box:\n    with Self\n    w is Real: 3\n    v is Real: w + 1\n    me is Port:\n        source: this\n"
      "Holder:\n    k is Real: 10\n    b is Box\n    c is Box\n    b.w: k\n    c.v: k + b.w\n"
      "    d is Box:\n        w: k + 2\n"
      "M:\n    h is Holder\n    h.k: 20\n    h.c.w: h.k + 1\n    e is Box:\n        w: 5\n");
  ASSERT_TRUE(root);
  const struct {
    const char* path;
    double value;
  } cases[] = {
      {"h.b.w", 20}, {"h.b.v", 21}, {"h.c.w", 21}, {"h.c.v", 40}, {"h.d.w", 22}, {"h.d.v", 23},
      {"e.w", 5},    {"e.v", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(root->getNumber(c.path), c.value) << c.path;
  for (const char* box : {"h.b", "h.c", "h.d", "e"}) {
    auto object = root->getObject(box);
    ASSERT_TRUE(object) << box;
    EXPECT_EQ(object->getObject("me.source"), object) << box;
  }
  EXPECT_TRUE(root->getObject("h")->getDynamic("v").isUndefined());
}

// A member is at its default when its value is the one written with its
// type; a value written for it elsewhere (a dotted target, a member's
// block) is not. Objects with one default member and with more than a few
// each record exactly theirs.
TEST_F(DriverTest, MembersWrittenWithTheirTypeAreAtTheirDefault) {
  auto root = loadClean(
      "Many:\n    a is Real: 1\n    b is Real: 2\n    c is Real: 3\n    d is Real: 4\n    e is Real: 5\n"
      "    f is Real: 6\n    g is Real: 7\n"
      "One:\n    x is Real: 1\n"
      "M:\n    m is Many\n    m.c: 30\n    n is Many:\n        a: 10\n        g: 70\n    o is One\n"
      "    k is Real: 4\n");
  ASSERT_TRUE(root);
  const struct {
    const char* object;
    const char* atDefault;
    const char* given;
  } cases[] = {
      {"m", "abdefg", "c"},
      {"n", "bcdef", "ag"},
      {"o", "x", ""},
  };
  for (const auto& c : cases) {
    auto object = root->getObject(c.object);
    ASSERT_TRUE(object) << c.object;
    for (const char* member = c.atDefault; *member; ++member)
      EXPECT_TRUE(object->isDefault(std::string(1, *member))) << c.object << "." << *member;
    for (const char* member = c.given; *member; ++member)
      EXPECT_FALSE(object->isDefault(std::string(1, *member))) << c.object << "." << *member;
  }
  EXPECT_TRUE(root->isDefault("k"));
  EXPECT_FALSE(root->isDefault("m"));
  EXPECT_EQ(root->getNumber("m.c"), 30);
  EXPECT_EQ(root->getNumber("n.g"), 70);
}

TEST_F(DriverTest, StaticCallsAndOperatorsGoThroughTheRegistry) {
  const std::string text =
      "Util:\n    static fn twice(x: Real) -> Real\n"
      "Vec:\n    x is Real: 1\n"
      "operator +(a: Vec, b: Vec) -> Vec\n"
      "operator -(a: Vec) -> Vec\n"
      "M:\n    t is Real: Util.twice(2.5)\n    u is Vec\n    v is Vec: u + u\n    w is Vec: -u\n";
  auto unregistered = load(text);
  ASSERT_TRUE(unregistered);
  EXPECT_THAT(formatted(context),
              ElementsAre("<no file>:11:15 Missing implementation (or registration)",
                          "<no file>:10:17 Missing implementation (or registration)",
                          "<no file>:8:21 Missing implementation (or registration)"));
  (void)unregistered;

  TavrinContext registered(std::vector<std::string>{});
  auto registry = registered.internal->evaluatorContext();
  registry->registerStaticMethod("Util::twice", twice);
  registry->registerBinaryOperatorMethod("::operator_+::Vec::Vec", [](Any a, Any) { return a; });
  registry->unaryOperators["::operator_-::Vec"] = [](Any) { return Any(std::make_shared<Object>()); };
  auto root = loadModelFromString(text, std::nullopt, registered);
  ASSERT_TRUE(root);
  EXPECT_FALSE(registered.hasErrors()) << ::testing::PrintToString(formatted(registered));
  EXPECT_EQ(root->getDynamic("t"), Any(5.0));
  EXPECT_EQ(root->getDynamic("v").asObject(), root->getDynamic("u").asObject());
  // A native's new object gets the declared return model, a name and an owner.
  auto w = root->getDynamic("w").asObject();
  EXPECT_EQ(w->getType()->getName(), "Vec");
  EXPECT_EQ(w->getName(), "M.w");
  EXPECT_EQ(w->getOwner(), root);
}

// A native class whose method puts a new part in place of its own, as a
// native may change the objects it is handed.
class Rebuilder : public Object {
 public:
  Any callDynamic(const std::string& name, const std::vector<Any>& args) override {
    if (name != "rebuild") return Object::callDynamic(name, args);
    setDynamic("part", Any(std::make_shared<Object>()));
    return Any(1.0);
  }
};
std::shared_ptr<Object> makeRebuilder() { return std::make_shared<Rebuilder>(); }

// Attributes on the same member are stored through the object found for the
// first of them, unless a value ran native code on an object in between:
// what the native changed is seen by the attributes after it.
TEST_F(DriverTest, AttributesAfterANativeCallSeeWhatItChanged) {
  context.internal->evaluatorContext()->registerFactory("M", makeRebuilder);
  auto root = loadClean(
      "Part:\n    v is Real: 1\n    w is Real: 0\n"
      "M:\n    fn rebuild() -> Real\n    part is Part\n    part.v: 2\n    x is Real: rebuild()\n"
      "    part.w: x\n");
  ASSERT_TRUE(root);
  auto part = root->getDynamic("part").asObject();
  EXPECT_EQ(part->getDynamic("w"), Any(1.0));
  EXPECT_TRUE(part->getDynamic("v").isUndefined());
}

// The native replaces the very object whose member is being given: the value
// goes to the object reached before the call, not to the new one.
TEST_F(DriverTest, AnOwnerReplacedByANativeCallTakesTheValue) {
  context.internal->evaluatorContext()->registerFactory("M", makeRebuilder);
  auto replaced = loadClean("Part:\n    w is Real: 0\nM:\n    fn rebuild() -> Real\n    part is Part\n"
                            "    part.w: rebuild()\n");
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->getDynamic("part").asObject()->getDynamic("w").isUndefined());
}

TEST_F(DriverTest, Initializers) {
  auto root = loadClean("Point:\n    x is Real\n    y is Real\nM:\n    p is Point: {1.5, 2}\n");
  ASSERT_TRUE(root);
  auto p = root->getDynamic("p").asObject();
  EXPECT_EQ(p->getDynamic("x"), Any(1.5));
  EXPECT_EQ(p->getDynamic("y"), Any(2L));
  EXPECT_EQ(p->getName(), "M.p");
}

TEST_F(DriverTest, GoldenDiagnosticsFollowThePassOrder) {
  auto root = load("M:\n    a is Real: 1 / 0\n    b is Nope: 1\n    c is Real: (\n");
  ASSERT_TRUE(root);
  EXPECT_THAT(formatted(context), ElementsAre("<no file>:4:1 Invalid expression",
                                              "<no file>:3:10 Type \"Nope\" not found",
                                              "<no file>:4:5 Missing assignment M.c, owning model is not complete",
                                              "<no file>:2:20 Division by zero"));
}

TEST_F(DriverTest, UserInputNeverThrowsOutOfALoad) {
  struct Case {
    const char* text;
    std::vector<ErrorCode> codes;
  } cases[] = {
      {"a is Real: b\nb is Real: a\nM:\n    x is Real: a\n", {30004}},
      {"M:\n    a is Real: 1\n    arr is Real[]: [1.0]\n    x is Real: arr[a.b]\n", {20004}},
      {"M:\n    x is Real: 1e400\n", {30014}},
      {"M:\n    .scale: -1e400\n    x is Real: 1\n        .unit: 1e999\n", {30014, 30014}},
      {"M:\n    x is Int: 9223372036854775808\n", {30007}},
      {"M:\n    x is Real: 1.0 / 0\n", {30001}},
      {"A is B:\n    x is Real: 1\nB is A:\n    y is Real: 2\nM:\n    a is A\n", {30004}},
  };
  for (const auto& c : cases) {
    TavrinContext fresh(std::vector<std::string>{});
    std::shared_ptr<Object> root;
    EXPECT_NO_THROW(root = loadModelFromString(c.text, std::nullopt, fresh)) << c.text;
    EXPECT_TRUE(root) << c.text;
    EXPECT_EQ(codes(fresh), c.codes) << c.text << ::testing::PrintToString(formatted(fresh));
  }
}

// A dotted typed target means what the same assignment written in nested
// blocks means: the same objects, names and values, and no diagnostic.
TEST(DottedTargets, EvaluateAsTheNestedForm) {
  const std::string types =
      "E\nF is E\n"
      "T:\n    v is Real: 1\n    e is E\n"
      "S is T:\n    v: 5\n    w is Real: 7\n"
      "U:\n    t is T\n    n is Real: 2\n"
      "X:\n    u is U\n";
  const std::string model = "M:\n    a is T\n    u is U\n    x is X\n";
  struct Case {
    const char* name;
    std::string dotted;
    std::string nested;
  };
  const Case cases[] = {
      {"a.b becomes T", model + "    u.t becomes S\n", model + "    u:\n        t becomes S\n"},
      {"a.b.c becomes T", model + "    x.u.t becomes S\n", model + "    x:\n        u:\n            t becomes S\n"},
      {"of an empty type", model + "    u.t.e becomes F\n",
       model + "    u:\n        t:\n            e becomes F\n"},
      {"b.again is T: a", model + "    u.again is T: a\n", model + "    u:\n        again is T: a\n"},
      {"inside an instance", model + "    i is X:\n        u.t becomes S\n",
       model + "    i is X:\n        u:\n            t becomes S\n"},
      {"inside a declaration", "D is X:\n    u.t.e becomes F\n" + model + "    d is D\n",
       "D is X:\n    u:\n        t:\n            e becomes F\n" + model + "    d is D\n"},
  };
  auto loaded = [&](const std::string& text) {
    TavrinContext context{std::vector<std::string>{}};
    context.useUuidv5("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    auto root = loadModelFromString(types + text, "M", context);
    EXPECT_THAT(formatted(context), ::testing::IsEmpty());
    return root ? root->toJson(true) : std::string("no model");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string nested = loaded(c.nested);
    EXPECT_NE(nested, "no model");
    EXPECT_EQ(loaded(c.dotted), nested);
  }
}

TEST_F(DriverTest, NativeRefusalsBecomeDiagnostics) {
  auto registry = context.internal->evaluatorContext();
  registry->registerFactory("Strict", makeStrict);
  registry->registerStaticMethod("Util::refuse", refuse);
  std::shared_ptr<Object> root;
  EXPECT_NO_THROW(root = load("Strict:\n    n is Real: 1.5\nUtil:\n    static fn refuse(x: Real) -> Real\n"
                              "M:\n    s is Strict:\n        n: 2\n    r is Real: Util.refuse(1.0)\n"));
  ASSERT_TRUE(root);
  EXPECT_THAT(formatted(context), ElementsAre("<no file>:8:21 Missing implementation (or registration)",
                                              "<no file>:7:9 Type mismatch"));
}

TEST_F(DriverTest, LongVariableChainsEndInADiagnosticNotAStackOverflow) {
  std::string text = "a0 is Real: 1\n";
  for (int i = 1; i < 2000; ++i) text += "a" + std::to_string(i) + " is Real: a" + std::to_string(i - 1) + " + 1\n";
  text += "M:\n    x is Real: a1999\n    y is Real: a100\n";
  auto root = load(text);
  ASSERT_TRUE(root);
  EXPECT_THAT(codes(context), ElementsAre(10016u));
  EXPECT_EQ(root->getDynamic("y"), Any(101.0));

  // Each variable naming the previous one twice: 2^40 evaluations unbounded.
  std::string doubling = "b0 is Real: 1\n";
  for (int i = 1; i < 40; ++i)
    doubling += "b" + std::to_string(i) + " is Real: b" + std::to_string(i - 1) + " + b" + std::to_string(i - 1) + "\n";
  TavrinContext fresh(std::vector<std::string>{});
  ASSERT_TRUE(loadModelFromString(doubling + "M:\n    x is Real: b39\n", std::nullopt, fresh));
  EXPECT_THAT(codes(fresh), ElementsAre(10016u));
}

TEST_F(DriverTest, DocumentVariableIsEvaluatedWithItsDeclaredType) {
  auto root = loadClean("half is Real: 1 / 2\nn is Int: 3\nM:\n    x is Real: half\n    y is Real: n\n");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->getDynamic("x"), Any(0.5));
  EXPECT_EQ(root->getDynamic("y"), Any(3L));
}

// The second load replaces the first load's analysis, which unbinds every
// document it held; the second analysis binds them again and reaches the
// first document's models, and the context's end releases all of it. The
// const model's attribute typed by the analysed model gives a stored path
// whose outer type is the model that stores it.
TEST(DriverRelease, TwoLoadsOnOneContextThenDestruction) {
  std::weak_ptr<ModelDeclaration> firstModel;
  std::weak_ptr<ModelDeclaration> secondModel;
  {
    TavrinContext context(std::vector<std::string>{});
    auto first = loadModelFromString(
        "Part:\n    size is Real: 1\n    .unit: \"m\"\nconst Shop:\n    demo is Car\n"
        "Car:\n    left is Part\n    spare is Part: {2}\n    left.size: 3\n",
        std::nullopt, context);
    ASSERT_TRUE(first);
    auto second = loadModelFromString("Garage:\n    car is Car\n    size is Real: car.left.size + car.spare.size\n",
                                      std::nullopt, context);
    ASSERT_TRUE(second);
    EXPECT_FALSE(context.hasErrors()) << ::testing::PrintToString(formatted(context));
    EXPECT_EQ(second->getDynamic("size"), Any(5.0));
    // Each model lets go of its sorted paths once evaluated; the objects of
    // the first load stay whole.
    EXPECT_TRUE(first->getType()->getTopologicalSort().empty());
    EXPECT_TRUE(second->getType()->getTopologicalSort().empty());
    EXPECT_EQ(first->getNumber("left.size"), 3.0);
    EXPECT_EQ(first->getNumber("spare.size"), 2.0);
    firstModel = first->getType();
    secondModel = second->getType();
  }
  EXPECT_TRUE(firstModel.expired());
  EXPECT_TRUE(secondModel.expired());
}

// Parts that name the model holding them (and a const model's parts that name
// the const instance) read it back, and the tree is still released.
TEST(DriverRelease, PartsNamingTheirOwnersAreReleased) {
  std::weak_ptr<Object> root, constant;
  {
    TavrinContext context(std::vector<std::string>{});
    auto loaded = loadModelFromString(
        "trait Source\nconst Shop:\n    with Source\n    port is Port:\n        source: this\n"
        "Port:\n    source is Source\n"
        "M:\n    with Source\n    own is Port:\n        source: this\n    shop is Port:\n        source: Shop\n",
        std::nullopt, context);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(context.hasErrors()) << ::testing::PrintToString(formatted(context));
    EXPECT_EQ(loaded->getObject("own.source"), loaded);
    auto shop = loaded->getObject("shop.source");
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->getName(), "Shop");
    EXPECT_EQ(shop->getObject("port.source"), shop);
    root = loaded;
    constant = shop;
  }
  EXPECT_TRUE(root.expired());
  EXPECT_TRUE(constant.expired());
}

TEST_F(DriverTest, RepeatedLoadsReleaseTheirTrees) {
  std::weak_ptr<Object> first;
  for (int i = 0; i < 100; ++i) {
    TavrinContext fresh(std::vector<std::string>{});
    auto root = loadModelFromString("W:\n    r is Real: 1\nM:\n    w is W\n    v is Real: w.r * 2\n", std::nullopt, fresh);
    ASSERT_TRUE(root);
    if (i == 0) first = root;
  }
  EXPECT_TRUE(first.expired());
}

// "name is Model:" with an indented block is a model extending Model, and
// the last model of the document; on one line with a value it is a document
// variable, which leaves the evaluated model's own paths alone and is
// evaluated, with its declared type, where a value names it.
TEST_F(DriverTest, DocumentVariableOfModelTypeStaysApartFromTheModel) {
  const std::string parts = "Part:\n    size is Real: 1\nCar:\n    left is Part\n    left.size: 3\n";

  auto derived = loadClean(parts + "stock is Car:\n    left.size: 4\n");
  ASSERT_TRUE(derived);
  EXPECT_EQ(derived->getName(), "stock");
  ASSERT_TRUE(derived->getType() && derived->getType()->getExtends());
  EXPECT_EQ(derived->getType()->getExtends()->getName(), "Car");
  EXPECT_EQ(derived->getDynamic("left").asObject()->getDynamic("size"), Any(4L));

  for (const char* variable : {"stock is Car: {{4}}\n", "left is Car: {{5}}\n"}) {
    TavrinContext fresh(std::vector<std::string>{});
    auto car = loadModelFromString(parts + variable, std::nullopt, fresh);
    ASSERT_TRUE(car) << variable;
    EXPECT_FALSE(fresh.hasErrors()) << variable << ::testing::PrintToString(formatted(fresh));
    EXPECT_EQ(car->getName(), "Car") << variable;
    EXPECT_EQ(car->getDynamic("stock"), Any()) << variable;
    auto left = car->getDynamic("left").asObject();
    EXPECT_EQ(left->getName(), "Car.left") << variable;
    EXPECT_EQ(left->getType()->getName(), "Part") << variable;
    EXPECT_EQ(left->getDynamic("size"), Any(3L)) << variable;
  }

  TavrinContext fresh(std::vector<std::string>{});
  auto garage = loadModelFromString(
      parts + "stock is Car: {{4}}\nGarage:\n    read is Real: stock.left.size\n    own is Car\n", std::nullopt, fresh);
  ASSERT_TRUE(garage);
  EXPECT_FALSE(fresh.hasErrors()) << ::testing::PrintToString(formatted(fresh));
  EXPECT_EQ(garage->getDynamic("read"), Any(4L));
  EXPECT_EQ(garage->getDynamic("own").asObject()->getDynamic("left").asObject()->getDynamic("size"), Any(3L));
}

// Runs `body` on a thread with a stack of `bytes`, as a host application's
// worker thread may have.
void onStackOf(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto run = +[](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Deep models load, evaluate and are released on a stack that holds a few
// frames per step of the load, not per level of the model: every walk along
// bases and containment keeps its own stack.
TEST(DeepModels, LoadOnASmallStack) {
  constexpr int kDepth = 3000;
  std::string chain = "A0:\n  x is Real: 0\n";
  for (int i = 1; i <= kDepth; ++i)
    chain += "A" + std::to_string(i) + " is A" + std::to_string(i - 1) + ":\n  x: " + std::to_string(i) + "\n";
  chain += "M is A" + std::to_string(kDepth) + ":\n  y is Real: x\n";
  // The same, each model written before its base.
  std::string derivedFirst = "M is A" + std::to_string(kDepth) + ":\n  y is Real: x\n";
  for (int i = kDepth; i >= 1; --i)
    derivedFirst += "A" + std::to_string(i) + " is A" + std::to_string(i - 1) + ":\n  x: " + std::to_string(i) + "\n";
  derivedFirst += "A0:\n  x is Real: 0\n";
  auto containment = [&](bool valued) {
    std::string text = valued ? "T0:\n  v is Real: 1\n" : "E\nT0:\n  e is E\n";
    for (int i = 1; i <= kDepth; ++i) text += "T" + std::to_string(i) + ":\n  c is T" + std::to_string(i - 1) + "\n";
    return text + "M:\n  t is T" + std::to_string(kDepth) + "\n  y is Real: 1\n";
  };
  const struct {
    const char* name;
    std::string source;
    std::size_t objects;
    long y;
  } cases[] = {
      {"inheritance", chain, 1, kDepth},
      {"inheritance, derived first", derivedFirst, 1, kDepth},
      {"containment, empty", containment(false), kDepth + 3, 1},
      {"containment, valued", containment(true), kDepth + 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onStackOf(1 << 20, [&] {
      TavrinContext context{std::vector<std::string>{}};
      auto root = loadModelFromString(c.source, "M", context);
      ASSERT_TRUE(root);
      EXPECT_FALSE(context.hasErrors()) << ::testing::PrintToString(formatted(context));
      EXPECT_EQ(context.getRegisteredObjects().size(), c.objects);
      EXPECT_EQ(root->getDynamic("y"), Any(c.y));
    });
  }
}

// Every object of a deep containment chain is named after its whole place,
// in its name, its JSON form and the seed of its name-based UUID, as a
// shallow object is; whether it is reached through the dotted form of the
// place or through nested models makes no difference.
TEST(DeepModels, NestedObjectsAreNamedAfterTheirWholePlace) {
  constexpr int kDepth = 300;
  const std::string space = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  std::string text = "T0:\n  v is Real: 1\n";
  for (int i = 1; i <= kDepth; ++i) text += "T" + std::to_string(i) + ":\n  c is T" + std::to_string(i - 1) + "\n";
  std::string deepest = "t";
  for (int i = 0; i < kDepth; ++i) deepest += ".c";
  text += "M:\n  t is T" + std::to_string(kDepth) + "\n  " + deepest + ".v: 2\n";
  TavrinContext context{std::vector<std::string>{}};
  context.useUuidv5(space);
  auto root = loadModelFromString(text, "M", context);
  ASSERT_TRUE(root);
  EXPECT_THAT(formatted(context), ::testing::IsEmpty());
  auto object = root->getDynamic("t").asObject();
  std::string place = "M.t";
  for (int level = 0;; ++level) {
    SCOPED_TRACE(level);
    ASSERT_TRUE(object);
    // The JSON form first: it must not need the name put together before.
    EXPECT_NE(object->toJson(false).find("{\"__name\":\"" + place + "\","), std::string::npos);
    EXPECT_EQ(object->getUuid(), UuidGenerator::generateUuidv5(space, place));
    EXPECT_EQ(object->getName(), place);
    // Past the first long name each name shares the one before it: held
    // whole, the names of a chain of n objects would take n² characters.
    EXPECT_EQ(object->getObjectName().isShared(), place.size() - 2 > ObjectName::kWholeLength);
    if (level == kDepth) break;
    object = object->getDynamic("c").asObject();
    place += ".c";
  }
  EXPECT_EQ(object->getDynamic("v"), Any(2L));
}

}  // namespace
}  // namespace tavrin::Core::Api

namespace tavrin::Core::Api {
namespace {

// Loads of the same files in one process take what the first made from the
// process's store: each gives what the first gives (diagnostics of the kept
// sources included), and an edited bundle file is tokenized again.
TEST(RepeatedFileLoads, GiveWhatTheFirstGaveAndSeeEdits) {
  TempTree tree;
  tree.bundle("Parts", "Parts");
  const auto part = tree.write("Parts/Part.tavrin", "Part:\n    size is Real: 1\n");
  tree.write("Parts/Broken.tavrin", "Broken:\n    y is Real: 1 $\n");
  const auto model = tree.write("Shop/Shop.tavrin", "M:\n    p is Parts.Part\n    total is Real: p.size * 2\n");

  struct Loaded {
    std::vector<std::string> diagnostics;
    std::string json;
    Any total;
    bool operator==(const Loaded&) const = default;
  };
  const auto store = std::make_shared<ReuseStore>();
  auto loadOnce = [&] {
    TavrinContext context(std::vector<std::string>{tree.root().string()}, store);
    context.useUuidv5("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    auto root = loadModelFromFile(model, std::nullopt, context);
    Loaded loaded{formatted(context), root ? root->toJson(true) : "", root ? root->getDynamic("total") : Any()};
    return loaded;
  };

  store->clear();
  const Loaded first = loadOnce();
  const auto tokenized = LexedSource::tokenizations();
  const Loaded second = loadOnce();
  EXPECT_EQ(LexedSource::tokenizations(), tokenized);
  ASSERT_EQ(first.diagnostics.size(), 1u);
  EXPECT_EQ(first.total, Any(2.0));
  EXPECT_FALSE(first.json.empty());
  EXPECT_EQ(second, first);

  // Same size, the time put back: only this file is tokenized again.
  const auto when = std::filesystem::last_write_time(part);
  tree.write("Parts/Part.tavrin", "Part:\n    size is Real: 4\n");
  std::filesystem::last_write_time(part, when);
  const Loaded edited = loadOnce();
  EXPECT_EQ(LexedSource::tokenizations(), tokenized + 1);
  EXPECT_EQ(edited.total, Any(8.0));

  // Added and removed bundle files: a load in the same process gives what
  // the first load of a process gives on the changed tree.
  struct Step {
    const char* what;
    std::function<void()> change;
    size_t diagnostics;
  };
  const std::vector<Step> steps = {
      {"file added", [&] { tree.write("Parts/Extra.tavrin", "Extra:\n    z is Real: 1 $\n"); }, 2},
      {"file removed", [&] { std::filesystem::remove(tree.root() / "Parts/Broken.tavrin"); }, 1},
  };
  for (const auto& step : steps) {
    step.change();
    const Loaded warm = loadOnce();
    store->clear();
    const Loaded cold = loadOnce();
    EXPECT_EQ(warm, cold) << step.what;
    EXPECT_EQ(warm.diagnostics.size(), step.diagnostics) << step.what;
    EXPECT_EQ(warm.total, Any(8.0)) << step.what;
  }
  store->clear();
}

// A load as the loads of one process see it.
struct Outcome {
  std::vector<std::string> diagnostics;
  std::string json;
  Any total;
  bool operator==(const Outcome&) const = default;
  friend void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << ::testing::PrintToString(outcome.diagnostics) << " total "
         << (outcome.total.isReal() ? std::to_string(outcome.total.asReal()) : "-") << "\n" << outcome.json;
  }
};

// A store whose loads take what the uses say.
std::shared_ptr<ReuseStore> storeFor(bool sharedBundles, bool keptLoads) {
  return std::make_shared<ReuseStore>(ReuseStore::kDefaultBudget, ReuseStore::Uses{sharedBundles, keptLoads});
}

// A load on a fresh context over `store` (or on `reused`).
Outcome loadWith(const std::filesystem::path& bundles, const std::filesystem::path& file,
                 const std::shared_ptr<ReuseStore>& store, TavrinContext* reused = nullptr) {
  std::optional<TavrinContext> own;
  if (!reused) own.emplace(std::vector<std::string>{bundles.string()}, store);
  TavrinContext& context = reused ? *reused : *own;
  context.useUuidv5("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  auto root = loadModelFromFile(file, std::nullopt, context);
  return Outcome{formatted(context), root ? root->toJson(true) : "", root ? root->getDynamic("total") : Any()};
}

// A bundle whose members look up `width` (a member, unless a model declares
// it at the top level) and `Part`, with two models containing each other.
void writeKitBundle(const TempTree& tree) {
  tree.bundle("Parts", "Parts");
  tree.write("Parts/Part.tavrin", "Part:\n    size is Real: 1\n");
  tree.write("Parts/Loop.tavrin", "LoopA:\n    b is LoopB\nLoopB:\n    a is LoopA\n");
  tree.write("Parts/Kit.tavrin", "Kit:\n    width is Real: 2\n    area is Real: width * 3\n    part is Part\n");
}

// Loads that analyse only the model against the bundle documents analysed
// once for the process give what loads analysing every document give. Models
// that could change the bundles' analysis are analysed with every document,
// and so are models inside a bundle and bundles edited since the documents
// were analysed. A model that reports on the shared documents gives them up:
// its next load analyses every document, and the load after it makes a new
// set.
TEST(SharedBundleLoads, GiveWhatLoadsOfEveryDocumentGive) {
  // Each load analyses: none takes a kept load's documents.
  const auto sharingStore = storeFor(true, false), wholeStore = storeFor(false, false);
  TempTree tree;
  writeKitBundle(tree);
  struct Case {
    const char* what;
    std::string text;
    // Of its two loads, how many are analysed on the shared documents.
    std::size_t shared;
  };
  const std::vector<Case> cases = {
      {"plain model", "M:\n    k is Parts.Kit\n    total is Real: k.area + k.part.size\n", 2},
      {"constant and top-level value",
       "const Gauge:\n    w is Real: 5\nscale is Real: 2\nM:\n    k is Parts.Kit\n    total is Real: k.area * scale + "
       "Gauge.w\n",
       2},
      {"operator overload", "operator +(a: Parts.Part, b: Parts.Part) -> Real\nM:\n    total is Real: 1\n", 0},
      {"top-level name a bundle declares", "Part:\n    size is Real: 5\nM:\n    p is Part\n    total is Real: p.size\n",
       0},
      {"top-level name a bundle looks up", "width is Real: 10\nM:\n    k is Parts.Kit\n    total is Real: k.area\n",
       0},
      {"diagnostic in the model", "M:\n    k is Parts.Kit\n    total is Real: k.nothing\n", 1},
      // Reported while the bundle models are grown, on a bundle node.
      {"cycle through bundle models", "M:\n    a is Parts.LoopA\n    total is Real: 1\n", 1},
      {"plain model after a cycle", "M:\n    k is Parts.Kit\n    total is Real: k.area\n", 2},
  };
  int index = 0;
  for (const auto& c : cases) {
    const auto file = tree.write("Shop/M" + std::to_string(index++) + ".tavrin", c.text);
    const auto before = SharedBundles::loadsShared();
    const Outcome first = loadWith(tree.root(), file, sharingStore);
    const Outcome again = loadWith(tree.root(), file, sharingStore);
    EXPECT_EQ(SharedBundles::loadsShared() - before, c.shared) << c.what;
    const Outcome whole = loadWith(tree.root(), file, wholeStore);
    EXPECT_EQ(first, whole) << c.what;
    EXPECT_EQ(again, whole) << c.what;
    if (c.shared == 2) {
      EXPECT_TRUE(whole.diagnostics.empty()) << c.what << ::testing::PrintToString(whole.diagnostics);
    }
  }

  // A bundle file loaded as the model, and the bundle edited between loads.
  const auto kit = tree / "Parts/Kit.tavrin";
  auto before = SharedBundles::loadsShared();
  EXPECT_EQ(loadWith(tree.root(), kit, sharingStore), loadWith(tree.root(), kit, wholeStore));
  EXPECT_EQ(SharedBundles::loadsShared(), before);

  const auto plain = tree / "Shop/M0.tavrin";
  EXPECT_EQ(loadWith(tree.root(), plain, sharingStore).total, Any(7.0));
  tree.write("Parts/Part.tavrin", "Part:\n    size is Real: 4\n");
  before = SharedBundles::loadsShared();
  const Outcome edited = loadWith(tree.root(), plain, sharingStore);
  EXPECT_EQ(SharedBundles::loadsShared(), before + 1);
  EXPECT_EQ(edited.total, Any(10.0));
  EXPECT_EQ(edited, loadWith(tree.root(), plain, wholeStore));

  // A second load on the context of a load that took the shared documents.
  const auto other = tree / "Shop/M1.tavrin";
  auto twoLoads = [&](const std::shared_ptr<ReuseStore>& store) {
    TavrinContext context(std::vector<std::string>{tree.root().string()}, store);
    loadWith(tree.root(), plain, store, &context);
    return loadWith(tree.root(), other, store, &context);
  };
  EXPECT_EQ(twoLoads(sharingStore), twoLoads(wholeStore));
}

// Loads on two threads at once on the same shared documents each give what a
// load analysing every document gives.
TEST(SharedBundleLoads, TwoThreadsAtOnce) {
  const auto sharingStore = storeFor(true, false), wholeStore = storeFor(false, false);
  TempTree tree;
  writeKitBundle(tree);
  const auto file = tree.write("Shop/M.tavrin", "M:\n    k is Parts.Kit\n    total is Real: k.area + k.part.size\n");
  const Outcome whole = loadWith(tree.root(), file, wholeStore);
  ASSERT_EQ(whole.total, Any(7.0));
  constexpr int kLoads = 8;
  std::vector<Outcome> outcomes(2 * kLoads);
  auto run = [&](int first) {
    for (int i = 0; i < kLoads; ++i) outcomes[first + i] = loadWith(tree.root(), file, sharingStore);
  };
  const auto before = SharedBundles::loadsShared();
  std::thread one(run, 0), two(run, kLoads);
  one.join();
  two.join();
  EXPECT_EQ(SharedBundles::loadsShared() - before, 2u * kLoads);
  for (const auto& outcome : outcomes) EXPECT_EQ(outcome, whole);
}

// A load that reports on shared documents gives them up while another
// thread loads on them, through a kept load made on them: every load still
// gives what a load analysing every document gives.
TEST(SharedBundleLoads, GivenUpWhileAnotherThreadLoadsOnThem) {
  const auto sharingStore = storeFor(true, true), wholeStore = storeFor(false, false);
  TempTree tree;
  writeKitBundle(tree);
  const auto plain = tree.write("Shop/M.tavrin", "M:\n    k is Parts.Kit\n    total is Real: k.area + k.part.size\n");
  constexpr int kLoads = 6;
  // Each reporting file of its own bytes, so that each load of one is made
  // on the shared documents.
  std::vector<std::filesystem::path> cycles;
  std::vector<Outcome> cycleWholes;
  for (int i = 0; i < kLoads; ++i) {
    cycles.push_back(tree.write("Shop/C" + std::to_string(i) + ".tavrin",
                                "M:\n    a is Parts.LoopA\n    total is Real: " + std::to_string(i) + "\n"));
    cycleWholes.push_back(loadWith(tree.root(), cycles.back(), wholeStore));
    ASSERT_FALSE(cycleWholes.back().diagnostics.empty());
  }
  const Outcome whole = loadWith(tree.root(), plain, wholeStore);
  ASSERT_EQ(whole.total, Any(7.0));

  std::vector<Outcome> plains(kLoads), reported(kLoads);
  std::thread keeping([&] {
    for (int i = 0; i < kLoads; ++i) plains[i] = loadWith(tree.root(), plain, sharingStore);
  });
  std::thread reporting([&] {
    for (int i = 0; i < kLoads; ++i) reported[i] = loadWith(tree.root(), cycles[i], sharingStore);
  });
  keeping.join();
  reporting.join();
  for (const auto& outcome : plains) EXPECT_EQ(outcome, whole);
  for (int i = 0; i < kLoads; ++i) EXPECT_EQ(reported[i], cycleWholes[i]) << i;
}

// Sets and kept loads are found by the digests of their sources' bytes and
// used only for the very same bytes: one kept where another's would be (a
// collision of the digests) is never served.
TEST(SharedBundleLoads, WhatIsKeptForOtherBytesIsNeverServed) {
  ReuseStore store;
  const auto sourcesOf = [&store](const std::string& text) {
    auto context = std::make_shared<DocumentContext>();
    context->bundleConfig.name = "Kit";
    context->bundleConfig.configPath = "/kit/bundle.toml";
    context->path = "/kit/Parts.tavrin";
    context->lexed = LexedSource::ofText(text, context->path.native(), store);
    return std::vector<std::shared_ptr<DocumentContext>>{context};
  };
  const auto one = sourcesOf("Part:\n    size is Real: 1\n");
  const auto two = sourcesOf("Part:\n    size is Real: 2\n");
  const auto keyOf = [&store](const std::vector<std::shared_ptr<DocumentContext>>& sources) {
    KeptLoad::Key key;
    key.modelPath = "/shop/M.tavrin";
    key.modelLexed = LexedSource::ofText("M:\n    p is Kit.Parts.Part\n", key.modelPath.native(), store);
    key.sources.push_back(sources.front()->lexed);
    key.places.emplace_back(*sources.front());
    return key;
  };
  const auto noPlugin = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  struct Case {
    const char* what;
    bool keptUnderOther;
  };
  for (const Case& c : {Case{"kept under its own key", false}, Case{"kept under the other key", true}}) {
    store.forget<SharedBundles>();
    KeptLoad::forget(store);
    const auto set = SharedBundles::forModel(one, {"M"}, store);
    ASSERT_TRUE(set) << c.what;
    const auto& lookedUp = c.keptUnderOther ? two : one;
    store.keep(SharedBundles::keyOf(lookedUp), set);
    const auto served = SharedBundles::forModel(lookedUp, {"M"}, store);
    ASSERT_TRUE(served) << c.what;
    EXPECT_EQ(served == set, !c.keptUnderOther) << c.what;
    EXPECT_EQ(served->sources().front()->text, lookedUp.front()->lexed->text) << c.what;

    auto entry = std::make_shared<KeptLoad>();
    entry->key = keyOf(one);
    entry->storeKey = KeptLoad::storeKeyOf(keyOf(lookedUp));
    KeptLoad::keep(store, entry);
    EXPECT_EQ(KeptLoad::find(store, keyOf(lookedUp), KeptLoad::storeKeyOf(keyOf(lookedUp)), noPlugin) == entry,
              !c.keptUnderOther)
        << c.what;
  }
}

}  // namespace
}  // namespace tavrin::Core::Api

namespace tavrin::Core::Api {
namespace {

// Models that import files take the shared bundle documents too, and give
// what loads analysing every document give. An imported document whose
// top-level names a bundle spells has the bundles analysed with it, as a
// model declaring them has; a load reporting on its imports gives the set up
// as any reporting load does.
TEST(SharedBundleLoads, ModelsImportingFiles) {
  const auto sharingStore = storeFor(true, false), wholeStore = storeFor(false, false);
  TempTree tree;
  writeKitBundle(tree);
  const auto file = [&](const char* name, const char* text) { return tree.write(name, text).string(); };
  const std::string gear = file("Shop/gear.part", "Gear:\n    teeth is Real: 3\n");
  const std::string wide = file("Shop/wide.part", "width is Real: 10\n");
  const std::string part = file("Shop/part.part", "Part:\n    size is Real: 5\n");
  const std::string broken = file("Shop/broken.part", "Gear:\n    teeth is\n");
  const std::string missing = (tree / "Shop/none.part").string();
  struct Case {
    const char* what;
    std::string text;
    // Of its two loads, how many are analysed on the shared documents.
    std::size_t shared;
  };
  const std::vector<Case> cases = {
      {"a model of its own", "import \"" + gear + "\" as Gear\nM:\n    k is Parts.Kit\n    g is Gear\n"
       "    total is Real: k.area + g.teeth\n", 2},
      {"under a dotted name", "import \"" + gear + "\" as Shop.Gear\nM:\n    g is Shop.Gear\n    total is Real: g.teeth\n",
       2},
      {"a top-level name a bundle looks up",
       "import \"" + wide + "\" as Wide\nM:\n    k is Parts.Kit\n    total is Real: k.area\n", 0},
      {"as a name a bundle declares", "import \"" + part + "\" as Part\nM:\n    p is Part\n    total is Real: p.size\n", 0},
      {"a missing file", "import \"" + missing + "\" as Gear\nM:\n    total is Real: 1\n", 1},
      {"a file that does not parse", "import \"" + broken + "\" as Gear\nM:\n    total is Real: 1\n", 1},
  };
  auto load = [&](const std::filesystem::path& model, bool sharing) {
    const auto& store = sharing ? sharingStore : wholeStore;
    TavrinContext context(std::vector<std::string>{tree.root().string()}, store);
    registerPlugin(std::make_shared<TextPlugin>(), context);
    return loadWith(tree.root(), model, store, &context);
  };
  int index = 0;
  for (const auto& c : cases) {
    const auto model = tree.write("Shop/I" + std::to_string(index++) + ".tavrin", c.text);
    const auto before = SharedBundles::loadsShared();
    const Outcome first = load(model, true);
    const Outcome again = load(model, true);
    EXPECT_EQ(SharedBundles::loadsShared() - before, c.shared) << c.what;
    const Outcome whole = load(model, false);
    EXPECT_EQ(first, whole) << c.what;
    EXPECT_EQ(again, whole) << c.what;
    EXPECT_EQ(whole.diagnostics.empty(), c.shared != 1) << c.what << ::testing::PrintToString(whole.diagnostics);
  }
}

// The JSON with its UUIDs numbered in order of appearance: random UUIDs
// differ from load to load, their places do not.
std::string renumbered(const std::string& json) {
  constexpr std::size_t kLength = 36;
  std::map<std::string, std::size_t> numbers;
  std::string out;
  for (std::size_t i = 0; i < json.size();) {
    if (i + kLength <= json.size() && std::isxdigit(static_cast<unsigned char>(json[i])) &&
        UuidGenerator::isUuidStr(json.substr(i, kLength))) {
      out += "U" + std::to_string(numbers.emplace(json.substr(i, kLength), numbers.size()).first->second);
      i += kLength;
    } else {
      out += json[i++];
    }
  }
  return out;
}

struct KeptLoadSetup {
  TempTree tree;
  std::filesystem::path gear;
  // Loads that keep and take kept loads, and loads that analyse (both on
  // shared bundle documents).
  std::shared_ptr<ReuseStore> keepingStore = storeFor(true, true), wholeStore = storeFor(true, false);
  KeptLoadSetup() {
    writeKitBundle(tree);
    gear = tree.write("Shop/gear.part", "Gear:\n    teeth is Real: 3\n");
  }
  const std::shared_ptr<ReuseStore>& storeOf(bool keeping) const { return keeping ? keepingStore : wholeStore; }
  void forgetKept() const { KeptLoad::forget(*keepingStore); }
  std::string importing(const std::string& body) const {
    return "import \"" + gear.string() + "\" as Gear\n" + body;
  }
  // A load on a fresh context (or `reused`), keeping loads or not.
  Outcome load(const std::filesystem::path& file, bool keeping, bool v5 = true, TavrinContext* reused = nullptr) {
    std::optional<TavrinContext> own;
    if (!reused) own.emplace(std::vector<std::string>{tree.root().string()}, storeOf(keeping));
    TavrinContext& context = reused ? *reused : *own;
    if (getRegisteredPlugins(context).empty()) registerPlugin(std::make_shared<TextPlugin>(), context);
    if (v5) context.useUuidv5("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    auto root = loadModelFromFile(file, std::nullopt, context);
    return Outcome{formatted(context), root ? renumbered(root->toJson(true)) : "",
                   root ? root->getDynamic("total") : Any()};
  }
};

// A load of files unchanged since a load that reported nothing reuses its
// analysed documents and sort, and gives what a load analysing them gives,
// in both UUID modes; a load that reports is never reused.
TEST(KeptLoads, RepeatedLoadsGiveWhatTheFirstGave) {
  KeptLoadSetup setup;
  struct Case {
    const char* what;
    std::string text;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"model on the shared bundles", "M:\n    k is Parts.Kit\n    total is Real: k.area + k.part.size\n", true},
      {"model importing a file",
       setup.importing("M:\n    k is Parts.Kit\n    g is Gear\n    total is Real: k.area + g.teeth\n"), true},
      {"model naming what a bundle declares", "Part:\n    size is Real: 5\nM:\n    p is Part\n    total is Real: p.size\n",
       true},
      {"model with a diagnostic", setup.importing("M:\n    g is Gear\n    total is Real: g.nothing\n"), false},
  };
  int index = 0;
  for (const auto& c : cases) {
    const auto file = setup.tree.write("Shop/K" + std::to_string(index++) + ".tavrin", c.text);
    for (const bool v5 : {true, false}) {
      const Outcome whole = setup.load(file, false, v5);
      EXPECT_EQ(whole.diagnostics.empty(), c.kept) << c.what << ::testing::PrintToString(whole.diagnostics);
      setup.forgetKept();
      const auto before = KeptLoad::hits();
      for (int i = 0; i < 3; ++i) EXPECT_EQ(setup.load(file, true, v5), whole) << c.what << " load " << i;
      EXPECT_EQ(KeptLoad::hits() - before, c.kept ? 2u : 0u) << c.what;
    }
  }
}

// An edit of the model file, a bundle file or the imported file between
// loads is seen, and so is a bundle file added after the last one or
// removed; a rewrite with the same bytes is no edit.
TEST(KeptLoads, EditsBetweenLoadsAreSeen) {
  KeptLoadSetup setup;
  const auto file = setup.tree.write(
      "Shop/M.tavrin", setup.importing("M:\n    k is Parts.Kit\n    g is Gear\n    total is Real: k.area + g.teeth\n"));
  struct Edit {
    const char* what;
    std::string path;
    std::string text;
    double total;
    bool remove;
    std::size_t hits = 1;
  };
  const std::vector<Edit> edits = {
      {"model file", "Shop/M.tavrin",
       setup.importing("M:\n    k is Parts.Kit\n    g is Gear\n    total is Real: k.area + g.teeth * 2\n"), 12.0,
       false},
      {"bundle file", "Parts/Kit.tavrin",
       "Kit:\n    width is Real: 4\n    area is Real: width * 3\n    part is Part\n", 18.0, false},
      {"imported file", "Shop/gear.part", "Gear:\n    teeth is Real: 5\n", 22.0, false},
      // The same bytes again: the load before it fits, and is taken.
      {"imported file rewritten unchanged", "Shop/gear.part", "Gear:\n    teeth is Real: 5\n", 22.0, false, 2},
      {"bundle file added last", "Parts/Zed.tavrin", "Zed:\n    z is Real: 1\n", 22.0, false},
      // Without a model edit here, the removal would give back the files of
      // the loads before the addition, whose kept entry rightly fits.
      {"model file again", "Shop/M.tavrin",
       setup.importing("M:\n    k is Parts.Kit\n    g is Gear\n    total is Real: k.area + g.teeth * 3\n"), 27.0,
       false},
      {"last bundle file removed", "Parts/Zed.tavrin", "", 27.0, true},
  };
  EXPECT_EQ(setup.load(file, true).total, Any(9.0));
  for (const auto& edit : edits) {
    if (edit.remove) {
      std::filesystem::remove(setup.tree / edit.path);
    } else {
      setup.tree.write(edit.path, edit.text);
    }
    const auto before = KeptLoad::hits();
    const Outcome edited = setup.load(file, true);
    const Outcome again = setup.load(file, true);
    EXPECT_EQ(KeptLoad::hits() - before, edit.hits) << edit.what;
    EXPECT_EQ(edited.total, Any(edit.total)) << edit.what;
    EXPECT_EQ(edited, setup.load(file, false)) << edit.what;
    EXPECT_EQ(again, edited) << edit.what;
  }
}

// One load is kept for each model file: a load of an edited file lets go of
// the entry of its text before (loading that text again analyses it again),
// and leaves the entries of other files alone.
TEST(KeptLoads, OneEntryForEachModelFile) {
  KeptLoadSetup setup;
  const auto text = [](int factor) {
    return "M:\n    k is Parts.Kit\n    total is Real: k.area * " + std::to_string(factor) + "\n";
  };
  const auto other = setup.tree.write("Shop/Other.tavrin", text(7));
  const auto file = setup.tree.write("Shop/M.tavrin", text(1));
  struct Step {
    const char* what;
    std::filesystem::path path;
    int factor;
    std::size_t hits;
  };
  const std::vector<Step> steps = {
      {"first text", file, 1, 0},        {"first text again", file, 1, 1}, {"other file", other, 7, 0},
      {"second text", file, 2, 0},       {"first text back", file, 1, 0},  {"first text kept again", file, 1, 1},
      {"other file unchanged", other, 7, 1},
  };
  for (const auto& step : steps) {
    setup.tree.write(std::filesystem::relative(step.path, setup.tree.root()).string(), text(step.factor));
    const auto before = KeptLoad::hits();
    const Outcome loaded = setup.load(step.path, true);
    EXPECT_EQ(KeptLoad::hits() - before, step.hits) << step.what;
    EXPECT_EQ(loaded, setup.load(step.path, false)) << step.what;
  }
}

// Contexts on one kept load outlive each other and the entry in any order;
// a further load on such a context sees documents of its own; loads on two
// threads at once on one entry each give what a full load gives.
TEST(KeptLoads, ContextsSharingAnEntry) {
  KeptLoadSetup setup;
  const auto plain = setup.tree.write("Shop/P.tavrin", "M:\n    k is Parts.Kit\n    total is Real: k.area\n");
  const auto importing =
      setup.tree.write("Shop/I.tavrin", setup.importing("M:\n    g is Gear\n    total is Real: g.teeth\n"));
  for (const auto& file : {plain, importing}) {
    const Outcome whole = setup.load(file, false);
    for (const bool firstGoesFirst : {true, false}) {
      setup.forgetKept();
      std::vector<std::unique_ptr<TavrinContext>> contexts;
      std::vector<std::shared_ptr<Object>> roots;
      const auto before = KeptLoad::hits();
      for (int i = 0; i < 2; ++i) {
        contexts.push_back(std::make_unique<TavrinContext>(std::vector<std::string>{setup.tree.root().string()}, setup.keepingStore));
        registerPlugin(std::make_shared<TextPlugin>(), *contexts.back());
        contexts.back()->useUuidv5("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
        roots.push_back(loadModelFromFile(file, std::nullopt, *contexts.back()));
        ASSERT_TRUE(roots.back()) << file;
      }
      EXPECT_EQ(KeptLoad::hits() - before, 1u) << file;
      setup.forgetKept();
      const int gone = firstGoesFirst ? 0 : 1;
      roots[gone].reset();
      contexts[gone].reset();
      EXPECT_EQ(renumbered(roots[1 - gone]->toJson(true)), whole.json) << file;
      roots[1 - gone].reset();
    }

    auto twoLoads = [&](bool keeping) {
      TavrinContext context(std::vector<std::string>{setup.tree.root().string()}, setup.storeOf(keeping));
      setup.load(file, keeping, true, &context);
      return setup.load(file == plain ? importing : plain, keeping, true, &context);
    };
    setup.load(file, true);
    EXPECT_EQ(twoLoads(true), twoLoads(false)) << file;

    constexpr int kLoads = 6;
    std::vector<Outcome> outcomes(2 * kLoads);
    auto run = [&](int first) {
      for (int i = 0; i < kLoads; ++i) outcomes[first + i] = setup.load(file, true);
    };
    std::thread one(run, 0), two(run, kLoads);
    one.join();
    two.join();
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome, whole) << file;
  }
}

}  // namespace
}  // namespace tavrin::Core::Api
