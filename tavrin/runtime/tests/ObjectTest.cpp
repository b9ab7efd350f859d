/*
 * Checks how Object stores and finds members and annotations, gives out UUIDs and walks object
 * graphs, and how ObjectName holds long names built by extension. Members keep the order in which
 * they were first set, whichever way they are looked up. Ownership runs from holder to part: owner
 * is a weak link, and members naming the holder itself or one of its owners must not keep it
 * alive, which the tests observe through weak pointers and use counts. The tests set owner before
 * storing such members. Initialisation goes through triggerOnInit, which acts once for each object
 * and takes its UUID settings from the RuntimeContext.
 */
#include <tavrin/Object.h>
#include <tavrin/ObjectName.h>
#include <tavrin/RuntimeContext.h>
#include <tavrin/UuidGenerator.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Throws.h"

#include "Annotations.h"
#include "LogCapture.h"

namespace tavrin::Core {
namespace {

using ::testing::ElementsAre;
using tavrin::testing::thrownBy;
using tavrin::testing::boolAnnotation;
using tavrin::testing::LogCapture;
using tavrin::testing::nameAnnotation;
using tavrin::testing::numberAnnotation;
using tavrin::testing::stringAnnotation;

std::shared_ptr<Object> named(const std::string& name) { return std::make_shared<Object>(name); }

// Goes through extractEntriesTo, so the names come in the order the object itself reports, which
// is what the ordering tests compare.
std::vector<std::string> memberNames(const Object& object) {
  Object::EntryList entries;
  object.extractEntriesTo(entries);
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.first);
  return names;
}


// Mode 1 selects version 5 UUIDs in the namespace given by space. Any other mode leaves the
// context at its defaults and ignores space; TriggerOnInitAssignsTheUuidOnce shows that these give
// version 4.
RuntimeContext contextWith(int mode, std::string space = "") {
  RuntimeContext context(std::make_shared<ErrorReporter>());
  if (mode == 1) context.useUuidv5(std::move(space));
  return context;
}

TEST(ObjectTest, NewObjectIsEmpty) {
  Object object;
  EXPECT_THAT(object.getTypeList(), ElementsAre("tavrin::Core::Object"));
  EXPECT_EQ(object.getName(), "");
  EXPECT_EQ(object.getUuid(), "");
  EXPECT_FALSE(object.isDefault("x"));
  // Reading an absent member with getDynamic gives Undefined and does not throw, unlike get, which
  // reports a missing key as an error.
  EXPECT_TRUE(object.getDynamic("x").isUndefined());
  EXPECT_EQ(object.getOwner(), nullptr);
  EXPECT_EQ(object.getType(), nullptr);
  EXPECT_TRUE(object.getAnnotations().empty());
  EXPECT_EQ(Object("Box").getName(), "Box");
}

TEST(ObjectTest, SetDynamicReplacesInPlaceAndKeepsInsertionOrder) {
  Object object;
  object.setDynamic("x", Any(1.0));
  object.setDynamic("y", Any("text"));
  object.setDynamic("x", Any(2));
  EXPECT_EQ(object.getDynamic("x"), Any(2));
  EXPECT_THAT(memberNames(object), ElementsAre("x", "y"));
}

// Past a handful of members the map indexes them; order and lookups hold.
TEST(ObjectTest, ManyMembersKeepOrderAndAnswerLookups) {
  Object object;
  std::vector<std::string> expected;
  // Counting down makes insertion order differ from both numeric and alphabetical order, so an
  // index that leaked its own order into the listing would be noticed.
  for (int i = 999; i >= 0; --i) {
    std::string member = "m" + std::to_string(i);
    object.setDynamic(member, Any(i));
    expected.push_back(member);
  }
  // Replacing through the index must change the value where it stands: m500 was the 500th member
  // added and has to stay there, not move to the end.
  object.setDynamic("m500", Any(-1));
  EXPECT_EQ(memberNames(object), expected);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(object.getDynamic("m" + std::to_string(i)).asInt(), i == 500 ? -1 : i);
  }
  EXPECT_TRUE(object.getDynamic("m1000").isUndefined());
}

// Room made ahead (an index made while the members are still few, or for
// fewer than come) changes neither order nor lookups, nor replacing.
TEST(ObjectTest, ReservedMembersKeepOrderAndAnswerLookups) {
  struct Case {
    int before;
    std::size_t reserved;
    int total;
  };
  // Reads as members present when room is made, room asked for, and members in the end. In {12, 4,
  // 30}, reserveDynamic(4) runs when m0 to m11 exist, so the request is smaller than what is
  // already held; in {20, 200, 150} it is larger than what ever comes.
  for (const Case& c : {Case{0, 100, 5}, Case{0, 100, 100}, Case{3, 20, 40}, Case{20, 200, 150}, Case{12, 4, 30}}) {
    SCOPED_TRACE(std::to_string(c.before) + "/" + std::to_string(c.reserved) + "/" + std::to_string(c.total));
    Object object;
    std::vector<std::string> expected;
    for (int i = 0; i < c.total; ++i) {
      if (i == c.before) object.reserveDynamic(c.reserved);
      expected.push_back("m" + std::to_string(i));
      object.setDynamic(expected.back(), Any(i));
      // Overwriting m0 at every step tests replacement before, at and after the point where room
      // is made. With a total of 5 it ends as -4, and it must still be listed first and only once.
      object.setDynamic("m0", Any(-i));
    }
    EXPECT_EQ(memberNames(object), expected);
    for (int i = 1; i < c.total; ++i) EXPECT_EQ(object.getDynamic("m" + std::to_string(i)).asInt(), i);
    EXPECT_EQ(object.getDynamic("m0").asInt(), -(c.total - 1));
    EXPECT_TRUE(object.getDynamic("m" + std::to_string(c.total)).isUndefined());
  }
}

TEST(ObjectTest, DefaultMembers) {
  Object object;
  object.defaultMembers.insert("density");
  EXPECT_TRUE(object.isDefault("density"));
  EXPECT_FALSE(object.isDefault("mass"));
  // Assignment replaces the whole set, so density is no longer a default. The erase calls below
  // return whether the name was there, which is why the second one gives false.
  object.defaultMembers = {"x", "y", "z"};
  EXPECT_FALSE(object.isDefault("density"));
  EXPECT_TRUE(object.defaultMembers.erase("y"));
  EXPECT_FALSE(object.defaultMembers.erase("y"));
  EXPECT_TRUE(object.isDefault("x") && object.isDefault("z") && !object.isDefault("y"));
}

TEST(ObjectTest, OwnerIsWeak) {
  auto child = named("child");
  {
    auto parent = named("parent");
    parent->setDynamic("child", Any(child));
    // The parent holds the child through its member, and the child points back through owner. Were
    // owner a strong reference, neither count could reach zero after the block, and the final use
    // count of 1 would fail.
    child->owner = parent;
    EXPECT_EQ(child->getOwner(), parent);
  }
  // The parent held its child and the child its owner: the tree is still released.
  EXPECT_EQ(child->getOwner(), nullptr);
  EXPECT_EQ(child.use_count(), 1);
}

// Which objects a member could not hold strongly: the holder and its owners
// at every depth, but not its parts (nor theirs), nor an object elsewhere.
TEST(ObjectTest, SelfOrOwnerAnswersForEveryDepthOfTheChain) {
  auto root = named("root"), mid = named("mid"), leaf = named("leaf"), part = named("part"),
       stranger = named("stranger");
  // Only owner links are set here and no members, so the answer comes from walking owner upwards:
  // from leaf to mid to root. Parts lie in the other direction and are not reached.
  mid->owner = root;
  leaf->owner = mid;
  part->owner = leaf;
  const struct {
    const char* what;
    const Object& holder;
    const Object* object;
    bool expected;
  } cases[] = {
      {"itself", *leaf, leaf.get(), true},
      {"its owner", *leaf, mid.get(), true},
      {"its owner's owner", *leaf, root.get(), true},
      {"its part", *leaf, part.get(), false},
      {"a part's part", *mid, part.get(), false},
      {"a part of the root", *root, mid.get(), false},
      {"an object elsewhere", *leaf, stranger.get(), false},
      {"no object", *leaf, nullptr, false},
  };
  // A null object gives false even though the walk ends at a root without an owner; the end of the
  // chain must not count as a match for null.
  for (const auto& c : cases) EXPECT_EQ(c.holder.isSelfOrOwner(c.object), c.expected) << c.what;
}

// A part whose member names its holder or an owner (a signal whose source is
// the model holding it) reads as any member, yet the tree is still released.
TEST(ObjectTest, MembersNamingTheHolderOrAnOwnerFormNoCycle) {
  std::weak_ptr<Object> watchRoot, watchPart;
  {
    auto root = named("root"), part = named("part");
    root->setDynamic("part", Any(part));
    // Set before source is stored, so root already counts as an owner of part when the member
    // arrives. Otherwise it would at that moment be an unrelated object, which a member is free to
    // hold strongly.
    part->owner = root;
    part->setDynamic("source", Any(root));
    part->setDynamic("n", Any(1));
    part->setDynamic("self", Any(part));
    EXPECT_EQ(part->getDynamic("source").asObject(), root);
    // Goes from a link to a plain value and back to a link. A stale link left behind would make
    // source read as root here, and source must keep its place as the first entry throughout.
    part->setDynamic("source", Any(2));
    EXPECT_EQ(part->getDynamic("source"), Any(2));
    part->setDynamic("source", Any(root));

    // Both lists can hold references to root and part, so they live inside the block; outside it
    // they would keep the objects alive and the expiry checks would fail.
    Object::EntryList entries;
    part->extractEntriesTo(entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (Object::EntryList::value_type{"source", Any(root)}));
    EXPECT_EQ(entries[1], (Object::EntryList::value_type{"n", Any(1)}));
    EXPECT_EQ(entries[2], (Object::EntryList::value_type{"self", Any(part)}));
    Object::ObjectList fields;
    part->extractObjectFieldsTo(fields);
    EXPECT_THAT(fields, ElementsAre(root, part));
    watchRoot = root;
    watchPart = part;
  }
  EXPECT_TRUE(watchRoot.expired());
  EXPECT_TRUE(watchPart.expired());
}

// The same for list members, nested lists included: each element that names
// the holder or an owner is held weakly, the list reads back whole and in
// order, and replacing one member leaves the links of another (whose name
// starts the same) in place.
TEST(ObjectTest, ListElementsNamingTheHolderOrAnOwnerFormNoCycle) {
  std::weak_ptr<Object> watchRoot, watchPart;
  auto other = named("other");
  {
    auto root = named("root"), part = named("part");
    root->setDynamic("part", Any(part));
    part->owner = root;
    // Mixes the cases in one list: an owner, an unrelated object, a nested list with the holder at
    // its second place, and the holder again at the top level. This local value holds strong
    // references of its own and is released with the block.
    const Any list(Any::Array{Any(root), Any(other), Any(Any::Array{Any(1), Any(part)}), Any(part)});
    part->setDynamic("list", Any(list));
    part->setDynamic("list2", Any(Any::Array{Any(part)}));
    EXPECT_EQ(part->getDynamic("list"), list);
    EXPECT_EQ(part->getDynamic("list2"), Any(Any::Array{Any(part)}));
    EXPECT_EQ(part->getObject("list"), nullptr) << "a list is no object to walk into";

    Object::EntryList entries;
    part->extractEntriesTo(entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (Object::EntryList::value_type{"list", list}));
    Object::ObjectList fields;
    part->extractObjectFieldsTo(fields);
    EXPECT_TRUE(fields.empty()) << "list members are not object fields";

    // The new list has no back links, so those of the old one must go. Links found by a bare name
    // prefix would also drop those of list2, whose only element would then read Undefined.
    part->setDynamic("list", Any(Any::Array{Any(other)}));
    EXPECT_EQ(part->getDynamic("list"), Any(Any::Array{Any(other)}));
    EXPECT_EQ(part->getDynamic("list2"), Any(Any::Array{Any(part)}));
    part->setDynamic("list", Any(list));
    watchRoot = root;
    watchPart = part;
  }
  EXPECT_TRUE(watchRoot.expired());
  EXPECT_TRUE(watchPart.expired());
  // The unrelated object was held strongly by the list, and that reference has to go when part is
  // destroyed, leaving only the local one.
  EXPECT_EQ(other.use_count(), 1);

  // An element whose object is gone reads Undefined; the list keeps its length.
  auto part = named("part");
  {
    auto root = named("root");
    part->owner = root;
    // Once the block ends, root is gone while part lives on. The first element then reads
    // Undefined and other stays at index 1, so positions in the list do not shift.
    part->setDynamic("list", Any(Any::Array{Any(root), Any(other)}));
  }
  EXPECT_EQ(part->getDynamic("list"), Any(Any::Array{Any(), Any(other)}));
}

TEST(ObjectTest, ABackLinkReadsUndefinedOnceItsObjectIsGone) {
  auto part = named("part");
  {
    auto root = named("root");
    part->owner = root;
    part->setDynamic("source", Any(root));
  }
  // The member still exists but has nothing to point to. Collecting object fields skips it and
  // does not add a null pointer, so callers that walk the fields need not expect one from here.
  EXPECT_TRUE(part->getDynamic("source").isUndefined());
  Object::ObjectList fields;
  part->extractObjectFieldsTo(fields);
  EXPECT_TRUE(fields.empty());
}

TEST(ObjectTest, TypedReads) {
  Object object("Box");
  object.setDynamic("i", Any(2));
  object.setDynamic("r", Any(2.5));
  object.setDynamic("s", Any("text"));
  object.setDynamic("b", Any(true));

  // An Int may be read as a double, since 2 becomes 2.0, but a Real is refused as a long even
  // though it could be cut to 2, and an Int is no bool. The two kinds of failure have different
  // messages: one for a wrong type and one for a missing key.
  EXPECT_EQ(object.get<double>("i"), 2.0);
  EXPECT_EQ(object.get<double>("r"), 2.5);
  EXPECT_EQ(object.get<long>("i"), 2);
  EXPECT_EQ(object.get<std::string>("s"), "text");
  EXPECT_EQ(object.get<bool>("b"), true);

  EXPECT_EQ(thrownBy([&] { object.get<long>("r"); }), "Caller requested wrong type for r, was Real");
  EXPECT_EQ(thrownBy([&] { object.get<double>("s"); }), "Caller requested wrong type for s, was String");
  EXPECT_EQ(thrownBy([&] { object.get<bool>("i"); }), "Caller requested wrong type for i, was Int");
  EXPECT_EQ(thrownBy([&] { object.get<std::string>("b"); }), "Caller requested wrong type for b, was Bool");
  EXPECT_EQ(thrownBy([&] { object.get<double>("y"); }), "Could not find key y");
}

// A box with members and annotations, and a body member with its own.
std::shared_ptr<Object> boxWithBody() {
  auto body = named("Body");
  body->setDynamic("mass", Any(3.5));
  body->setDynamic("label", Any("wheel"));
  body->setDynamic("on", Any(false));
  // The name unit is used twice with different types, as scale is on the box, so a read has to
  // choose by type as well as by name. The integer member a serves as a dead end for paths such as
  // a.b.
  body->appendToAnnotations(stringAnnotation("unit", "kg"));
  body->appendToAnnotations(numberAnnotation("unit", "-2"));

  auto box = named("Box");
  box->setDynamic("mass", Any(2.0));
  box->setDynamic("count", Any(4));
  box->setDynamic("a", Any(4));
  box->setDynamic("body", Any(body));
  box->appendToAnnotations(stringAnnotation("scale", "big"));
  box->appendToAnnotations(numberAnnotation("scale", "2"));
  box->appendToAnnotations(stringAnnotation("label", "crate"));
  box->appendToAnnotations(boolAnnotation("flag", false));
  box->appendToAnnotations(nameAnnotation("other", "x"));
  return box;
}

TEST(ObjectTest, PathReads) {
  // A dot steps into an object member, and an empty step turns to annotations: body..unit goes to
  // the member body and then to its annotation unit, while .scale starts at the box itself. For
  // .scale, getNumber passes over the text "big" and gives 2.0, while getString stops at "big".
  auto box = boxWithBody();
  using Result = std::variant<double, std::string, bool>;
  // A failed step inside a path gives "was not found", but a missing plain member such as missing
  // gives "does not represent", just like a value of the wrong type. Messages carry the whole key
  // and the name of the object asked, so body.label is reported in Box and not in Body. The
  // expected value is ignored when error is set.
  struct Case {
    char read;  // n: getNumber, s: getString, b: getBool
    std::string key;
    Result expected;
    std::string error;  // empty when the read succeeds
  } cases[] = {
      {'n', "mass", 2.0, ""},
      {'n', "count", 4.0, ""},
      {'n', "body.mass", 3.5, ""},
      {'n', ".scale", 2.0, ""},  // the first annotation that fits
      {'n', "body..unit", -2.0, ""},
      {'s', ".scale", std::string("big"), ""},
      {'s', "body.label", std::string("wheel"), ""},
      {'s', "body..unit", std::string("kg"), ""},
      {'b', ".flag", false, ""},
      {'b', "body.on", false, ""},
      {'n', "a.b", 0.0, "Object::getNumber - a.b was not found in Box"},
      {'n', "missing.mass", 0.0, "Object::getNumber - missing.mass was not found in Box"},
      {'n', "missing", 0.0, "Object::getNumber - missing does not represent a numeric in Box"},
      {'n', "body.label", 0.0, "Object::getNumber - body.label does not represent a numeric in Box"},
      {'n', ".label", 0.0, "Object::getNumber - .label does not represent a numeric in Box"},
      {'n', ".nothing", 0.0, "Object::getNumber - .nothing was not found in Box"},
      {'n', ".other", 0.0, "Object::getNumber - .other does not represent a numeric in Box"},
      {'s', "mass", std::string(), "Object::getString - mass does not represent a string in Box"},
      {'s', "body..none", std::string(), "Object::getString - body..none was not found in Box"},
      {'b', ".scale", false, "Object::getBool - .scale does not represent a bool in Box"},
      {'b', "x.y.z", false, "Object::getBool - x.y.z was not found in Box"},
  };
  for (const auto& c : cases) {
    const auto read = [&]() -> Result {
      if (c.read == 'n') return box->getNumber(c.key);
      if (c.read == 's') return box->getString(c.key);
      return box->getBool(c.key);
    };
    if (c.error.empty()) {
      EXPECT_EQ(read(), c.expected) << c.read << " " << c.key;
    } else {
      EXPECT_EQ(thrownBy(read), c.error) << c.read << " " << c.key;
    }
  }
}

TEST(ObjectTest, PathReadOfAnAnnotationOnlyValue) {
  Object object("Box");
  object.appendToAnnotations(stringAnnotation("scale", "big"));
  // The annotation exists, so the error is about its type and not about a missing name. Adding a
  // number under the same name makes the same key readable without removing the text.
  EXPECT_EQ(thrownBy([&] { object.getNumber(".scale"); }),
            "Object::getNumber - .scale does not represent a numeric in Box");
  object.appendToAnnotations(numberAnnotation("scale", "2"));
  EXPECT_EQ(object.getNumber(".scale"), 2.0);
}

TEST(ObjectTest, GetObject) {
  auto box = boxWithBody();
  auto inner = named("inner");
  // getObject hands out the stored object itself and no copy, so a member set through it is
  // visible when body.inner is looked up from the box afterwards.
  box->getObject("body")->setDynamic("inner", Any(inner));
  EXPECT_EQ(box->getObject("body")->getName(), "Body");
  EXPECT_EQ(box->getObject("body.inner"), inner);
  // Every miss gives null here, where the typed path reads throw: a number instead of an object, a
  // path through a number, an empty key and an unknown name. Callers have to test the result
  // before using it.
  EXPECT_EQ(box->getObject("a"), nullptr);
  EXPECT_EQ(box->getObject("a.b"), nullptr);
  EXPECT_EQ(box->getObject("body.mass"), nullptr);
  EXPECT_EQ(box->getObject(""), nullptr);
  EXPECT_EQ(box->getObject("nothing"), nullptr);
}

TEST(ObjectTest, FindAnnotations) {
  auto box = boxWithBody();
  // Gives all annotations of the name in the order they were added, whatever their type, which is
  // why the text comes before the number. Names match by exact case.
  auto scales = box->findAnnotations("scale");
  ASSERT_EQ(scales.size(), 2u);
  EXPECT_TRUE(scales[0]->isString());
  EXPECT_TRUE(scales[1]->isNumber());
  EXPECT_TRUE(box->findAnnotations("Scale").empty());
  EXPECT_EQ(box->getAnnotations().size(), 5u);
}

TEST(ObjectTest, TriggerOnInitAssignsTheUuidOnce) {
  Object object("Box");
  auto context = contextWith(0);
  object.triggerOnInit(context);
  const std::string first = object.getUuid();
  EXPECT_TRUE(UuidGenerator::isUuidStr(first));
  // In the 8-4-4-4-12 layout the third group starts at index 8 + 1 + 4 + 1 = 14, and its first
  // digit is the UUID version.
  EXPECT_EQ(first[14], '4');
  object.triggerOnInit(context);
  EXPECT_EQ(object.getUuid(), first);

  // The guard against a second run lies in triggerOnInit and not in on_init, so code that must
  // keep an existing UUID has to go through triggerOnInit.
  object.on_init(context);  // called directly, it assigns anew
  EXPECT_NE(object.getUuid(), first);
}

TEST(ObjectTest, UuidFollowsTheContextSettings) {
  auto v5 = contextWith(1, "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  // Two objects of the same name in one namespace share a UUID, so version 5 tells objects apart
  // only as far as their names differ. One added dot is enough to change it. The result is in
  // upper case although the namespace is given in lower case.
  Object a("python.org"), b("python.org"), c("python.org.");
  a.triggerOnInit(v5);
  b.triggerOnInit(v5);
  c.triggerOnInit(v5);
  EXPECT_EQ(a.getUuid(), "886313E1-3B8A-5372-9B90-0C9AEE199E5D");
  EXPECT_EQ(b.getUuid(), a.getUuid());
  EXPECT_NE(c.getUuid(), a.getUuid());
}

// A class with an initialisation of its own, in the shape generated classes use.
class Material : public Object {
 public:
  int ownInits = 0;
  // Starts with a value that no getUuid call here returns, so an initialisation that never ran can
  // be told from one that saw an empty UUID.
  std::string uuidSeenByOwnInit = "unset";
  void on_init(const RuntimeContext&) override {
    ++ownInits;
    uuidSeenByOwnInit = getUuid();
  }
  void triggerOnInit(const RuntimeContext& context) override {
    // The own step has to come before the base call and check initialized itself, because the base
    // call ends the uninitialised state. In the opposite order the guard would already be closed
    // and the own step would never run. Naming the class in the call avoids virtual dispatch, so a
    // further derived class does not get its override run from here.
    if (!initialized) Material::on_init(context);
    Object::triggerOnInit(context);
  }
};

TEST(ObjectTest, BaseInitialisationDoesNotCallTheOverride) {
  Material material;
  auto context = contextWith(0);
  material.triggerOnInit(context);
  material.triggerOnInit(context);
  // Were the base to call on_init virtually, Material's override would run a second time and make
  // this 2, and no UUID would be assigned, since the override does not assign one.
  EXPECT_EQ(material.ownInits, 1);
  EXPECT_EQ(material.uuidSeenByOwnInit, "");  // ran before the UUID was given
  EXPECT_TRUE(UuidGenerator::isUuidStr(material.getUuid()));
}

TEST(ObjectTest, CallDynamicLogsAndGivesUndefined) {
  LogCapture log;
  Object object;
  // An unknown function is reported through the log and not by an exception, so the returned
  // Undefined is all that the caller itself gets.
  EXPECT_TRUE(object.callDynamic("f", {}).isUndefined());
  EXPECT_THAT(log.lines(), ElementsAre("error f was not found and will return Any::Undefined"));
}

TEST(ObjectTest, ExtractObjectFieldsListsObjectMembersInOrder) {
  auto a = named("a"), b = named("b");
  Object object;
  object.setDynamic("b", Any(b));
  object.setDynamic("n", Any(1));
  object.setDynamic("list", Any(Any::Array{Any(a)}));  // arrays are not looked into
  object.setDynamic("a", Any(a));
  object.setDynamic("again", Any(b));
  Object::ObjectList fields;
  object.extractObjectFieldsTo(fields);
  // The list holds one entry for each member and not for each object, so b appears twice, once for
  // b and once for again. Callers that want distinct objects have to remove duplicates themselves.
  EXPECT_THAT(fields, ElementsAre(b, a, b));
}

TEST(ObjectTest, NestedObjectsOfACycleAreAddedOnce) {
  auto a = named("A"), b = named("B");
  a->setDynamic("other", Any(b));
  b->setDynamic("other", Any(a));
  std::unordered_set<std::shared_ptr<Object>> set;
  a->extractNestedObjectFieldsTo(set);
  // The starting object is in the result only because the cycle leads back to it through b.
  // Without such a path it is left out, as NestedObjectsSkipTheStartAndFollowSharedObjectsOnce
  // shows.
  EXPECT_EQ(set, (std::unordered_set<std::shared_ptr<Object>>{a, b}));
  b->setDynamic("other", Any());  // break the cycle so both are released
}

TEST(ObjectTest, NestedObjectsSkipTheStartAndFollowSharedObjectsOnce) {
  auto root = named("root"), shared = named("shared"), leaf = named("leaf");
  root->setDynamic("x", Any(shared));
  root->setDynamic("y", Any(shared));
  shared->setDynamic("leaf", Any(leaf));
  std::unordered_set<std::shared_ptr<Object>> set;
  root->extractNestedObjectFieldsTo(set);
  EXPECT_EQ(set, (std::unordered_set<std::shared_ptr<Object>>{shared, leaf}));
}

// A long chain must not exhaust the native stack.
TEST(ObjectTest, NestedObjectsOfALongChain) {
  std::vector<std::shared_ptr<Object>> chain;
  for (int i = 0; i < 100000; ++i) chain.push_back(std::make_shared<Object>());
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->setDynamic("next", Any(chain[i + 1]));
  std::unordered_set<std::shared_ptr<Object>> set;
  chain.front()->extractNestedObjectFieldsTo(set);
  // Each object but the first is reached from the one before it. Nothing points back to the first,
  // which leaves 99999 of the 100000.
  EXPECT_EQ(set.size(), chain.size() - 1);
}

TEST(ObjectTest, CompareByTypeAndPrimitiveAttributes) {
  const auto make = [](std::initializer_list<std::pair<const char*, Any>> members) {
    auto object = std::make_shared<Object>();
    // Elements of an initializer list are const, so each value is copied into the new object and
    // cannot be moved out.
    for (const auto& [member, value] : members) object->setDynamic(member, Any(value));
    return object;
  };
  auto other = named("other");
  // Equality needs the same member names with equal values of the same kind, so Int 1 and Real 1.0
  // differ. Any array or object member makes the result false, even when both sides hold the very
  // same object; a false result therefore does not prove a difference. Undefined members do
  // compare as equal.
  struct Case {
    const char* what;
    std::shared_ptr<Object> a, b;
    bool same;
  } cases[] = {
      {"equal reals", make({{"x", Any(1.5)}}), make({{"x", Any(1.5)}}), true},
      {"order does not matter", make({{"x", Any(1)}, {"y", Any("s")}}), make({{"y", Any("s")}, {"x", Any(1)}}), true},
      {"different values", make({{"x", Any(1.5)}}), make({{"x", Any(2.5)}}), false},
      {"Int against Real", make({{"x", Any(1)}}), make({{"x", Any(1.0)}}), false},
      {"member only on the right", make({}), make({{"x", Any(1)}}), false},
      {"member only on the left", make({{"x", Any(1)}}), make({}), false},
      {"array on the left", make({{"x", Any(Any::Array{})}}), make({{"x", Any(Any::Array{})}}), false},
      {"array on the right only", make({{"y", Any(1)}}), make({{"y", Any(1)}, {"x", Any(Any::Array{})}}), false},
      {"same object member", make({{"o", Any(other)}}), make({{"o", Any(other)}}), false},
      {"undefined members", make({{"u", Any()}}), make({{"u", Any()}}), true},
      {"no members", make({}), make({}), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Object::compareByTypeAndPrimitiveAttributes(*c.a, *c.b), c.same) << c.what;
  }

  class Vec3 : public Object {
   public:
    Vec3() { typeList.push_back("tavrin::Math::Vec3"); }
  };
  Vec3 vec;
  Object plain;
  // Neither object has members, so only the type lists differ. Both orders are tried because the
  // list of plain is the beginning of the list of vec, and a comparison over one side's length
  // alone would accept one of them.
  EXPECT_FALSE(Object::compareByTypeAndPrimitiveAttributes(vec, plain));
  EXPECT_FALSE(Object::compareByTypeAndPrimitiveAttributes(plain, vec));
}

// Has no relation to Object, so it can be reached from an Object only by a dynamic cast across to
// the other base of Signal. Such a cast needs polymorphic classes.
class Trait {
 public:
  virtual ~Trait() = default;
};
class Body : public Object {};
class Signal : public Object, public Trait {};

TEST(ObjectTest, GetValuesAndGetEntriesSelectByClass) {
  auto body = std::make_shared<Body>(), other = std::make_shared<Body>();
  auto signal = std::make_shared<Signal>();
  Object system;
  system.setDynamic("b1", Any(body));
  system.setDynamic("s", Any(signal));
  system.setDynamic("plain", Any(named("p")));
  system.setDynamic("b2", Any(other));
  system.setDynamic("again", Any(body));

  // Distinct objects are returned in the order they are first met, so body appears once although
  // two members hold it. The same rule gives 4 for Object out of 5 members, while getEntries below
  // keeps every member with its name and lists body twice.
  EXPECT_THAT(system.getValues<Body>(), ElementsAre(body, other));
  EXPECT_EQ(system.getValues<Object>().size(), 4u);
  auto traits = system.getValues<Trait>();  // a cast across to a trait
  ASSERT_EQ(traits.size(), 1u);
  // The Trait part of a Signal may lie at another address than the Object part, so the expected
  // pointer has to be converted to Trait as well before the two are compared.
  EXPECT_EQ(traits[0].get(), static_cast<Trait*>(signal.get()));

  auto entries = system.getEntries<Body>();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, "b1");
  EXPECT_EQ(entries[1].first, "b2");
  EXPECT_EQ(entries[2], std::make_pair(std::string("again"), body));
}

// Names made by extending other names read as their whole text however they
// are held: whole while short, sharing the name they extend once long, read
// before or after the names they extend have been put together.
TEST(ObjectNameTest, ExtendedNamesReadAsTheirWholeText) {
  constexpr int kSteps = 400;
  std::vector<ObjectName> names{ObjectName("M")};
  std::string expected = "M";
  std::vector<std::string> texts{expected};
  for (int i = 1; i <= kSteps; ++i) {
    // Every seventh tail is longer and carries its number, so the lengths grow unevenly and a
    // piece that was lost, repeated or put in the wrong place changes the text.
    const std::string tail = i % 7 == 0 ? ".member" + std::to_string(i) : ".c";
    names.push_back(ObjectName::extend(names.back(), tail));
    texts.push_back(texts.back() + tail);
    // Some names in the middle are put together before the ones extending them.
    if (i % 50 == 0) {
      EXPECT_EQ(names.back().str(), texts.back());
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    const ObjectName copy = names[i];
    EXPECT_EQ(copy.size(), texts[i].size());
    // A name turns to sharing just above kWholeLength; at exactly that length it is still held
    // whole. This is asked before any text is read from the copy.
    EXPECT_EQ(copy.isShared(), texts[i].size() > ObjectName::kWholeLength);
    std::string appended = "<";
    copy.appendTo(appended);
    // The leading bracket shows that appendTo adds to what the string already holds and does not
    // overwrite it.
    EXPECT_EQ(appended, "<" + texts[i]);
    // Room that view may use when the text is not held in one piece, so it has to live as long as
    // the returned view is in use.
    std::string scratch;
    EXPECT_EQ(copy.view(scratch), texts[i]);
    EXPECT_EQ(copy.str(), texts[i]);
    EXPECT_EQ(names[i].str(), texts[i]);
  }
  // A long name given whole is extended like any other.
  const ObjectName longWhole(std::string(300, 'x'));
  EXPECT_EQ(ObjectName::extend(longWhole, ".y").str(), std::string(300, 'x') + ".y");
  EXPECT_EQ(ObjectName::extend(ObjectName(), "A").str(), "A");
}

// A name's text is shared by its copies: each reads the whole text after the
// others are gone or replaced, whichever thread lets go of them.
TEST(ObjectNameTest, CopiesOutliveTheNameTheyWereMadeFrom) {
  const std::string shortText = "Scene.part";
  // Five characters above the limit, so the extended name is shared, while the part before .part
  // has exactly kWholeLength characters and is still whole.
  const std::string longText = std::string(ObjectName::kWholeLength, 'a') + ".part";
  for (const std::string& text : {shortText, longText}) {
    SCOPED_TRACE(text.size());
    auto made = std::make_unique<ObjectName>(ObjectName::extend(ObjectName(text.substr(0, text.size() - 5)), ".part"));
    ObjectName copy = *made;
    ObjectName assigned("other");
    assigned = copy;
    const ObjectName& self = assigned;
    // Assigning a name to itself must not release the text before taking it again; the checks on
    // assigned further down would show the loss.
    assigned = self;
    EXPECT_EQ(made->str(), text);
    made.reset();
    // The copy is moved into the thread, so its hold on the text ends outside the name that was
    // made first. Joining at once keeps text, which is captured by reference, valid and makes sure
    // the thread is finished before assigned is read.
    std::thread([name = std::move(copy), &text] { EXPECT_EQ(name.str(), text); }).join();
    EXPECT_EQ(assigned.str(), text);
    std::string scratch;
    EXPECT_EQ(assigned.view(scratch), text);
  }
  EXPECT_EQ(ObjectName("").str(), "");
  EXPECT_TRUE(ObjectName::extend(ObjectName(), "").empty());
}

TEST(ObjectNameTest, ALongChainIsReleasedWithoutDeepRecursion) {
  ObjectName name(std::string(ObjectName::kWholeLength, 'a'));
  // Each new name extends the previous one, which the assignment then drops, so the earlier links
  // are kept alive only through the newest name.
  for (int i = 0; i < 300000; ++i) name = ObjectName::extend(name, ".c");
  EXPECT_EQ(name.size(), ObjectName::kWholeLength + 600000);
  // Lets go of the last reference to the whole chain at once. If each link released the one before
  // it by a nested call, 300000 links could use up the native stack.
  name = ObjectName();
  EXPECT_TRUE(name.empty());
}

TEST(ObjectNameTest, ObjectsWithLongNamesWriteAndSeedTheWholeName) {
  ObjectName name("Scene");
  std::string text = "Scene";
  // Builds the same 5 + 200 * 5 = 1005 characters in two ways: as an extended name and as one
  // plain string.
  for (int i = 0; i < 200; ++i) {
    name = ObjectName::extend(name, ".part");
    text += ".part";
  }
  auto v5 = contextWith(1, "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  Object shared, whole(text);
  shared.setName(name);
  shared.triggerOnInit(v5);
  whole.triggerOnInit(v5);
  // The UUID has to be seeded with the complete text and not with the last piece of the name.
  // Comparing with a direct generateUuidv5 call as well rules out that both objects are wrong in
  // the same way.
  EXPECT_EQ(shared.getUuid(), whole.getUuid());
  EXPECT_EQ(shared.getUuid(), UuidGenerator::generateUuidv5("6ba7b810-9dad-11d1-80b4-00c04fd430c8", text));
  EXPECT_NE(shared.toJson(true).find("\"__name\":\"" + text + "\""), std::string::npos);
  EXPECT_EQ(shared.getName(), text);
}

}  // namespace
}  // namespace tavrin::Core
