// The generated classes of the test bundle, one feature at a time: typed
// fields and getters, narrowed members, trait bases, native on_init, methods
// found along the bases, static functions, operators and registration; and
// the Python module's fragment of the bundle.
#include <cstdint>
#include <fstream>
#include <set>
#include <thread>
#include <type_traits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tavrin/ErrorReporter.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/GenTest/Bundle.h>
#include <tavrin/Math/Bundle.h>
#include <tavrin/RuntimeContext.h>

#include "GenTest_internal.h"

namespace tavrin::GenTest {
namespace {

using ::testing::ElementsAre;
using tavrin::Core::Any;
using tavrin::Core::Object;

// Storage kinds follow the declared member kinds.
static_assert(std::is_same_v<decltype(std::declval<Part>().mass()), double>);
// decltype is compared exactly here, so a getter that came to return a reference or a convertible
// type such as int would stop the build.
static_assert(std::is_same_v<decltype(std::declval<Part>().count()), std::int64_t>);
static_assert(std::is_same_v<decltype(std::declval<Part>().flags()), std::vector<bool>>);
static_assert(std::is_same_v<decltype(std::declval<Part>().weights()), std::vector<double>>);
static_assert(std::is_same_v<decltype(std::declval<Part>().label()), std::string>);
static_assert(std::is_same_v<decltype(std::declval<Part>().position()), std::shared_ptr<tavrin::Math::Vec3>>);
static_assert(std::is_same_v<decltype(std::declval<Holder>().main()), std::shared_ptr<Part>>);
// WheelHolder declares main and spares again with the narrower type and so hides the getters of
// Holder. The wider ones stay reachable as holder->Holder::main(), which the tests below rely on.
static_assert(std::is_same_v<decltype(std::declval<WheelHolder>().main()), std::shared_ptr<Wheel>>);
static_assert(std::is_same_v<decltype(std::declval<WheelHolder>().spares()), std::vector<std::shared_ptr<Wheel>>>);
// Traits are bases without state; a trait can extend another.
static_assert(std::is_base_of_v<Powered, Electric> && std::is_base_of_v<Electric, Wheel>);
// Tagged has no Object base, so no implicit conversion leads from a Tagged pointer to the object
// that carries it; that step needs a cast at run time.
static_assert(std::is_base_of_v<Tagged, WheelHolder> && !std::is_base_of_v<Object, Tagged>);
// A trait member is a pure virtual getter of the trait; a trait-typed member
// narrowed to a sub-trait reads back as the sub-trait.
static_assert(std::is_abstract_v<Tagged> && !std::is_abstract_v<WheelHolder>);
static_assert(std::is_same_v<decltype(std::declval<ElectricPort>().source()), std::shared_ptr<Electric>>);
static_assert(std::is_base_of_v<Wheel, Spare>);

// Keeps the order of the list, duplicates included, so a test that uses ElementsAre on the result
// also checks the order in which entries are extracted.
std::vector<std::string> names(const Object::EntryList& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.first);
  return out;
}

// GoogleTest builds a new fixture for each test, so every test starts with a registry of its own
// and leaves nothing behind in it for the next.
class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Math bundle goes into the same registry because the tests below also make Math objects
    // by key, such as Math::Vec3.
    Math_register_factories(&registry);
    GenTest_register_factories(&registry);
  }
  // An unknown key throws std::out_of_range from at(). A known key whose object is not a T gives
  // null, which most callers use unchecked, so T has to fit the key.
  template <typename T>
  std::shared_ptr<T> make(const std::string& key) {
    return std::dynamic_pointer_cast<T>(registry.factories.at(key)());
  }
  tavrin::Core::EvaluatorContext registry;
};

TEST_F(GeneratorTest, TypeListRunsFromTheRoot) {
  auto wheel = make<Wheel>("GenTest::Wheel");
  ASSERT_TRUE(wheel);
  EXPECT_THAT(wheel->getTypeList(), ElementsAre("tavrin::Core::Object", "tavrin::GenTest::Part",
                                                "tavrin::GenTest::Wheel"));
  // Powered does not appear in the type list, which names classes alone. The trait shows up
  // through a cast instead.
  EXPECT_TRUE(dynamic_cast<Powered*>(wheel.get()));
  EXPECT_THAT(make<Sub::Gauge>("GenTest::Sub::Gauge")->getTypeList().back(), "tavrin::GenTest::Sub::Gauge");
}

TEST_F(GeneratorTest, ArrayAndStringMembers) {
  auto part = make<Part>("GenTest::Part");
  // The integer 1L is taken into a list of reals as 1.0. The read through getDynamic below
  // therefore gives a real in its place, while count, an integer member, gives back 7L.
  part->setDynamic("weights", Any(Any::Array{Any(1L), Any(2.5)}));
  part->setDynamic("flags", Any(Any::Array{Any(true), Any(false)}));
  part->setDynamic("label", Any("wheel"));
  part->setDynamic("count", Any(7L));
  EXPECT_EQ(part->weights(), (std::vector<double>{1.0, 2.5}));
  EXPECT_EQ(part->flags(), (std::vector<bool>{true, false}));
  EXPECT_EQ(part->label(), "wheel");
  EXPECT_EQ(part->getDynamic("count"), Any(7L));
  EXPECT_EQ(part->getDynamic("weights"), Any(Any::Array{Any(1.0), Any(2.5)}));
  // A failing element leaves what was read before it.
  EXPECT_THROW(part->setDynamic("weights", Any(Any::Array{Any(3.0), Any("x")})), std::runtime_error);
  // Assigning a list is not all or nothing: the old {1.0, 2.5} is gone, 3.0 was stored, and "x"
  // ended the read.
  EXPECT_EQ(part->weights(), (std::vector<double>{3.0}));
  // An integer member refuses 1.5 instead of rounding it, and the 7 from before stays in place.
  EXPECT_THROW(part->setDynamic("count", Any(1.5)), std::runtime_error);
  EXPECT_EQ(part->count(), 7);
}

// Each name reaches its own member, whatever members share its length (count,
// flags and label; Wheel's port and Part's mass), inherited ones through the
// base; a name of a member's length that no class declares is an entry of
// the object's own.
TEST_F(GeneratorTest, NamesReachTheirOwnMembers) {
  auto wheel = make<Wheel>("GenTest::Wheel");
  auto port = make<Port>("GenTest::Port");
  // massy and porta extend the member names mass and port by a letter and have the length of
  // count. A lookup that compared only a prefix or only the length would write them into a member.
  const std::vector<std::pair<std::string, Any>> writes = {
      {"mass", Any(3.5)},        {"count", Any(4L)},   {"flags", Any(Any::Array{Any(false)})},
      {"label", Any("front")},   {"radius", Any(0.75)}, {"port", Any(port)},
      {"weights", Any(Any::Array{Any(0.5)})}, {"massy", Any(9L)}, {"porta", Any("x")}};
  // Each write passes a copy, so the table keeps its values for the second loop, which compares
  // them with what the object gives back.
  for (const auto& [name, value] : writes) wheel->setDynamic(name, Any(value));
  EXPECT_EQ(wheel->mass(), 3.5);
  EXPECT_EQ(wheel->count(), 4);
  EXPECT_EQ(wheel->flags(), (std::vector<bool>{false}));
  EXPECT_EQ(wheel->label(), "front");
  EXPECT_EQ(wheel->radius(), 0.75);
  EXPECT_EQ(wheel->port(), port);
  EXPECT_EQ(wheel->weights(), (std::vector<double>{0.5}));
  // Reading back after all the writes, not after each one, also catches a later name that
  // overwrote the member of an earlier one.
  for (const auto& [name, value] : writes) EXPECT_EQ(wheel->getDynamic(name), value) << name;
  // color has five letters like count, flags and label, but nothing declares or writes it, so it
  // reads as Undefined. The empty name gives the same answer and does not throw.
  EXPECT_EQ(wheel->getDynamic("color"), Any());
  EXPECT_EQ(wheel->getDynamic(""), Any());
  Object::EntryList entries;
  wheel->extractEntriesTo(entries);
  // position was not written and is listed all the same, since a declared member counts as an
  // entry even when empty. The superset match leaves room for further entries.
  EXPECT_THAT(names(entries), ::testing::IsSupersetOf({"count", "flags", "label", "mass", "massy", "porta", "port",
                                                        "position", "radius", "weights"}));
}

// Members that share a name with a parameter of the generated operations are
// still read and written as members.
TEST_F(GeneratorTest, MembersNamedLikeParameters) {
  auto record = make<Record>("GenTest::Record");
  auto part = make<Part>("GenTest::Part");
  record->setDynamic("name", Any("gauge"));
  // value is a real member: the integer 2 written here reads back as 2.0 below.
  record->setDynamic("value", Any(2L));
  record->setDynamic("out", Any(part));
  record->setDynamic("args", Any(Any::Array{Any(part), Any(make<Wheel>("GenTest::Wheel"))}));
  EXPECT_EQ(record->name(), "gauge");
  EXPECT_EQ(record->getDynamic("name"), Any("gauge"));
  EXPECT_EQ(record->getDynamic("value"), Any(2.0));
  EXPECT_EQ(record->getDynamic("out").asObject(), part);
  EXPECT_EQ(record->getDynamic("args").asArray().size(), 2u);
  Object::ObjectList fields;
  record->extractObjectFieldsTo(fields);
  // Only out is listed. The part and the wheel inside args do not count, because a list member is
  // no object field.
  EXPECT_THAT(fields, ElementsAre(part));
  Object::EntryList entries;
  record->extractEntriesTo(entries);
  EXPECT_THAT(names(entries), ElementsAre("args", "name", "out", "value"));
  // args is a member and not a method, so calling it finds nothing and gives Undefined, the same
  // answer as for an unknown method name.
  EXPECT_EQ(record->callDynamic("args", {}), Any());
}

TEST_F(GeneratorTest, NarrowedMembersAreStoredOnceAndCastOnRead) {
  auto holder = make<WheelHolder>("GenTest::WheelHolder");
  auto wheel = make<Wheel>("GenTest::Wheel");
  auto part = make<Part>("GenTest::Part");
  holder->setDynamic("main", Any(part));
  // The qualified call reads the wider getter of the base. It is empty too, so the part was turned
  // away when it was written and not merely hidden by the cast in the narrowed getter.
  EXPECT_FALSE(holder->Holder::main()) << "a part is not a wheel: the member stays empty";
  holder->setDynamic("main", Any(wheel));
  EXPECT_EQ(holder->main(), wheel);
  // Both getters give the same wheel after a single write: the narrowed member has no second
  // storage that could drift from the base's.
  EXPECT_EQ(holder->Holder::main(), wheel);
  EXPECT_EQ(holder->getDynamic("main").asObject(), wheel);
  // An element that is no wheel becomes empty in its own place. The list keeps its length of
  // three, and the wheels stay at positions 0 and 2.
  holder->setDynamic("spares", Any(Any::Array{Any(wheel), Any(part), Any(wheel)}));
  auto spares = holder->spares();
  ASSERT_EQ(spares.size(), 3u);
  EXPECT_EQ(spares[0], wheel);
  EXPECT_FALSE(spares[1]);
  // The plain holder takes any part.
  auto plain = make<Holder>("GenTest::Holder");
  // The same write that left the wheel holder empty succeeds here, so the refusal comes from the
  // narrowing and not from the member itself.
  plain->setDynamic("main", Any(part));
  EXPECT_EQ(plain->main(), part);
}

TEST_F(GeneratorTest, TraitMembersAndEnumerations) {
  auto holder = make<WheelHolder>("GenTest::WheelHolder");
  holder->setDynamic("tag", Any("front"));
  EXPECT_EQ(holder->tag(), "front");
  Object::EntryList entries;
  holder->extractEntriesTo(entries);
  // main and spares come from Holder and tag from the trait. Tagged has no state, so the class
  // that takes it must store and list the member.
  EXPECT_THAT(names(entries), ElementsAre("main", "spares", "tag"));
  Object::ObjectList fields;
  holder->extractObjectFieldsTo(fields);
  // The one field is main: spares is a list and tag a string. Nothing was assigned to main, yet it
  // is counted, so an empty object member still takes its place in the listing.
  EXPECT_EQ(fields.size(), 1u);
  // The list is used again, and entries left from the holder would break the exact match below.
  entries.clear();
  make<Sub::Gauge>("GenTest::Sub::Gauge")->extractEntriesTo(entries);
  // reading is inherited from Sensor and is listed together with the gauge's own limit.
  EXPECT_THAT(names(entries), ElementsAre("limit", "reading"));
}

TEST_F(GeneratorTest, TraitMembersHoldCarriersOfTheTrait) {
  auto port = make<Port>("GenTest::Port");
  auto wheel = make<Wheel>("GenTest::Wheel");
  port->setDynamic("source", Any(wheel));
  // The getter returns a pointer to the Powered part of the wheel, whose address may differ from
  // that of the object as a whole. The cast brings the expected pointer to the same base before
  // the two are compared.
  EXPECT_EQ(port->source().get(), static_cast<Powered*>(wheel.get()));
  EXPECT_EQ(port->getDynamic("source").asObject(), wheel) << "read back as the carrier";
  Object::ObjectList fields;
  port->extractObjectFieldsTo(fields);
  // The listing hands out the carrier as an Object, not as the trait, so code that walks object
  // fields needs no knowledge of traits.
  EXPECT_THAT(fields, ElementsAre(std::static_pointer_cast<Object>(wheel)));
  // A part does not take the trait: stored empty, read back as Undefined.
  port->setDynamic("source", Any(make<Part>("GenTest::Part")));
  EXPECT_FALSE(port->source());
  EXPECT_TRUE(port->getDynamic("source").isUndefined());
  // A value that is no object leaves the member as it was.
  port->setDynamic("source", Any(wheel));
  // Compare the part above: an object of the wrong class empties the member without an error,
  // while a number throws and the wheel stays stored.
  EXPECT_THROW(port->setDynamic("source", Any(1.5)), std::runtime_error);
  EXPECT_EQ(port->getDynamic("source").asObject(), wheel);
}

// A member whose value is its holder or one of the holder's owners is held
// weakly; any other object stays owned by the member.
TEST_F(GeneratorTest, BackLinksToHoldersAreWeak) {
  std::weak_ptr<Object> gone;
  {
    auto wheel = make<Wheel>("GenTest::Wheel");
    auto port = make<Port>("GenTest::Port");
    // The owner is set before source is assigned, so the wheel already counts as an owner of the
    // port when the member receives it. Together with the port member of the wheel this would form
    // a cycle if source held the wheel strongly.
    port->owner = wheel;
    wheel->setDynamic("port", Any(port));
    port->setDynamic("source", Any(wheel));
    EXPECT_EQ(port->getDynamic("source").asObject(), wheel);
    EXPECT_EQ(wheel->port(), port);
    // The weak pointer does not keep the wheel alive. It outlives the block and shows whether the
    // wheel was destroyed when the local pointers went out of scope.
    gone = wheel;
  }
  EXPECT_TRUE(gone.expired()) << "the wheel and its port keep no cycle";

  // This port has no owner, so the wheel in its source is an ordinary value. The member has to
  // keep it alive after the block, as nothing else does.
  auto port = make<Port>("GenTest::Port");
  {
    auto wheel = make<Wheel>("GenTest::Wheel");
    port->setDynamic("source", Any(wheel));
    gone = wheel;
  }
  EXPECT_FALSE(gone.expired()) << "a source that is no owner stays owned";
  EXPECT_TRUE(port->source());

  // An owner further up the chain.
  auto top = make<Wheel>("GenTest::Wheel");
  auto middle = make<Holder>("GenTest::Holder");
  auto inner = make<Port>("GenTest::Port");
  // The chain runs from inner to middle to top. The wheel is thus two steps away from the port
  // whose source it becomes, so a check of the direct owner alone would miss it.
  middle->owner = top;
  inner->owner = middle;
  inner->setDynamic("source", Any(top));
  EXPECT_EQ(inner->getDynamic("source").asObject(), top);
  gone = top;
  // This drops the last strong pointer to the wheel. Had source owned it, the reads below would
  // still find the object.
  top.reset();
  EXPECT_TRUE(inner->getDynamic("source").isUndefined()) << "empty once the carrier is gone";
  EXPECT_TRUE(gone.expired());
}

// A list member holds its holder or an owner weakly, element by element, and
// reads back whole, through the getter, the narrowed getter and getDynamic.
TEST_F(GeneratorTest, ListBackLinksToHoldersAreWeak) {
  std::weak_ptr<Object> gone;
  // Made outside the block so that its use count can be checked once both holders are gone.
  auto part = make<Part>("GenTest::Part");
  {
    auto wheel = make<Wheel>("GenTest::Wheel");
    auto plain = make<Holder>("GenTest::Holder");
    auto narrowed = make<WheelHolder>("GenTest::WheelHolder");
    // The cast gives both entries the type shared_ptr<Holder>, which the braced list needs. Writes
    // still go through the real class, so the second holder applies its narrowing.
    for (const auto& holder : {plain, std::static_pointer_cast<Holder>(narrowed)}) {
      holder->owner = wheel;
      // Neither name is a declared member, so each holder is kept as an entry of the wheel's own.
      // The wheel reaches the holder, whose spares lead back to the wheel: the cycle that the weak
      // elements have to break.
      wheel->setDynamic(holder == plain ? "plain" : "narrowed", Any(holder));
      // The wheel stands between two owned parts, so a list that kept its weak elements apart and
      // merely appended them on reading would give the wrong order.
      holder->setDynamic("spares", Any(Any::Array{Any(part), Any(wheel), Any(part)}));
    }
    EXPECT_THAT(plain->spares(), ElementsAre(part, wheel, part));
    EXPECT_EQ(plain->getDynamic("spares"), Any(Any::Array{Any(part), Any(wheel), Any(part)}));
    EXPECT_THAT(narrowed->spares(), ElementsAre(nullptr, wheel, nullptr)) << "parts are no wheels";
    // The base getter finds the parts missing as well, which shows that they were dropped on
    // storing and not by the narrowed read.
    EXPECT_THAT(narrowed->Holder::spares(), ElementsAre(nullptr, wheel, nullptr));
    gone = wheel;
  }
  EXPECT_TRUE(gone.expired()) << "the wheel and its holders keep no cycle";
  // The local pointer is the last owner: the lists that held the part went away with their
  // holders.
  EXPECT_EQ(part.use_count(), 1);

  // Elements that are no owner stay owned; one whose owner is gone reads empty.
  auto holder = make<Holder>("GenTest::Holder");
  {
    auto wheel = make<Wheel>("GenTest::Wheel");
    holder->owner = wheel;
    // After the block nobody but the list owns the part, while the wheel loses its last owner. One
    // list thus shows both kinds of element side by side.
    holder->setDynamic("spares", Any(Any::Array{Any(wheel), Any(make<Part>("GenTest::Part"))}));
  }
  auto spares = holder->spares();
  // The wheel's place stays in the list as an empty element, so the part does not move from
  // position 1 to 0.
  ASSERT_EQ(spares.size(), 2u);
  EXPECT_FALSE(spares[0]);
  EXPECT_TRUE(spares[1]);
}

TEST_F(GeneratorTest, ForeignObjectArgumentsArePassedOnOrRefused) {
  auto of = registry.staticMethods.at("GenTest::Port::of");
  auto strict = registry.staticMethods.at("GenTest::Port::strict");
  auto wheel = make<Wheel>("GenTest::Wheel");
  auto part = make<Part>("GenTest::Part");
  // Takes the port out of the returned value and reads its source, so a test can tell whether the
  // argument arrived or was replaced by null.
  auto sourceOf = [](const Any& port) { return std::dynamic_pointer_cast<Port>(port.asObject())->source(); };
  EXPECT_TRUE(sourceOf(of({Any(wheel)})));
  EXPECT_TRUE(sourceOf(strict({Any(wheel)})));
  // of and strict differ only for an object of the wrong class: of goes on with an empty source,
  // strict throws. Undefined and a missing argument are refused by both, as the loop below checks.
  EXPECT_FALSE(sourceOf(of({Any(part)}))) << "a part is passed on as an empty source";
  EXPECT_THROW(strict({Any(part)}), std::runtime_error);
  for (auto* wrapper : {of, strict}) {
    try {
      wrapper({Any()});
      ADD_FAILURE() << "Undefined holds no object";
    } catch (const std::runtime_error& e) {
      // The text is compared, and not just the exception type, because a wrong argument count also
      // throws std::runtime_error and would otherwise pass for this case.
      EXPECT_STREQ(e.what(), "Any does not represent an Object");
    }
    EXPECT_THROW(wrapper({}), std::runtime_error) << "arguments are counted";
  }
}

TEST_F(GeneratorTest, TraitGetterAnswersThroughTheTrait) {
  auto holder = make<WheelHolder>("GenTest::WheelHolder");
  holder->setDynamic("tag", Any("rear"));
  // Through the reference only the pure virtual getter of the trait is visible, so the call
  // reaches the class's storage by virtual dispatch.
  const Tagged& tagged = *holder;
  EXPECT_EQ(tagged.tag(), "rear");
  // Object and Tagged are unrelated types, so the cast has to go across the real class at run
  // time. The result shares ownership with holder.
  std::shared_ptr<Tagged> viaCast = std::dynamic_pointer_cast<Tagged>(std::shared_ptr<Object>(holder));
  ASSERT_TRUE(viaCast);
  EXPECT_EQ(viaCast->tag(), "rear");
}

TEST_F(GeneratorTest, TraitMemberNarrowedToASubTrait) {
  auto wheel = make<Wheel>("GenTest::Wheel");
  auto pedal = make<Pedal>("GenTest::Pedal");
  auto port = make<ElectricPort>("GenTest::ElectricPort");
  port->setDynamic("source", Any(pedal));
  // Asking through the wider getter of Port rules out that the pedal was stored and only hidden by
  // the narrower one.
  EXPECT_FALSE(port->Port::source()) << "a pedal takes only the base trait";
  EXPECT_TRUE(port->getDynamic("source").isUndefined());
  port->setDynamic("source", Any(wheel));
  // The narrowed getter returns the Electric part of the wheel, so the expected pointer is cast to
  // that base and not to Powered.
  EXPECT_EQ(port->source().get(), static_cast<Electric*>(wheel.get()));
  EXPECT_EQ(port->getDynamic("source").asObject(), wheel);
  Object::ObjectList fields;
  port->extractObjectFieldsTo(fields);
  EXPECT_THAT(fields, ElementsAre(std::shared_ptr<Object>(wheel)));
  // The plain port takes either.
  auto plain = make<Port>("GenTest::Port");
  plain->setDynamic("source", Any(pedal));
  EXPECT_EQ(plain->getDynamic("source").asObject(), pedal);
}

// Each class and trait has a record of its own, the object's answer to
// "what are you": the chain of classes from Object and every trait the class
// takes (its own, those they extend and those of its bases), each once. A
// class of another bundle has its own, reached the same way.
TEST_F(GeneratorTest, ClassRecordsHoldTheChainAndTheTraits) {
  using tavrin::Core::ClassRecord;
  // Lists the names in the order of the chain, which runs from the root down to the class itself.
  auto chainOf = [](const ClassRecord& record) {
    std::vector<std::string> out;
    for (const ClassRecord* k : record.chain) out.push_back(k->name);
    return out;
  };
  auto traitsOf = [](const ClassRecord& record) {
    std::vector<std::string> out;
    for (const auto& entry : record.traits) out.push_back(entry.trait->name);
    return out;
  };
  EXPECT_THAT(chainOf(Spare::kClassRecord), ElementsAre("tavrin::Core::Object", "tavrin::GenTest::Part",
                                                        "tavrin::GenTest::Wheel", "tavrin::GenTest::Spare"));
  // Wheel gets Powered by way of Electric, which extends it. Spare, below, gets both from Wheel.
  // In either case each trait appears once.
  EXPECT_THAT(traitsOf(Wheel::kClassRecord), ElementsAre("tavrin::GenTest::Electric", "tavrin::GenTest::Powered"));
  EXPECT_THAT(traitsOf(Spare::kClassRecord), ElementsAre("tavrin::GenTest::Electric", "tavrin::GenTest::Powered"));
  EXPECT_THAT(traitsOf(Pedal::kClassRecord), ElementsAre("tavrin::GenTest::Powered"));
  EXPECT_THAT(traitsOf(WheelHolder::kClassRecord), ElementsAre("tavrin::GenTest::Tagged"));
  EXPECT_TRUE(traitsOf(Part::kClassRecord).empty());
  EXPECT_TRUE(Electric::kClassRecord.isTrait && !Wheel::kClassRecord.isTrait);
  // The chain of a trait starts at its topmost trait and not at Object, since traits stand outside
  // the class tree.
  EXPECT_THAT(chainOf(Electric::kClassRecord), ElementsAre("tavrin::GenTest::Powered", "tavrin::GenTest::Electric"));
  EXPECT_THAT(chainOf(Sub::Gauge::kClassRecord),
              ElementsAre("tavrin::Core::Object", "tavrin::GenTest::Sensor", "tavrin::GenTest::Sub::Gauge"));
  EXPECT_THAT(chainOf(tavrin::Math::Vec3::kClassRecord), ElementsAre("tavrin::Core::Object", "tavrin::Math::Vec3"));

  // One record per class, answered by each object of the class.
  const std::vector<std::pair<std::string, const ClassRecord*>> classes = {
      {"GenTest::Part", &Part::kClassRecord},     {"GenTest::Wheel", &Wheel::kClassRecord},
      {"GenTest::Spare", &Spare::kClassRecord},   {"GenTest::Pedal", &Pedal::kClassRecord},
      {"GenTest::Holder", &Holder::kClassRecord}, {"GenTest::WheelHolder", &WheelHolder::kClassRecord},
      {"GenTest::Port", &Port::kClassRecord},     {"GenTest::ElectricPort", &ElectricPort::kClassRecord},
      {"GenTest::Probe", &Probe::kClassRecord},   {"GenTest::Sub::Gauge", &Sub::Gauge::kClassRecord},
      {"GenTest::GenTest", &GenTest::kClassRecord}, {"Math::Vec3", &tavrin::Math::Vec3::kClassRecord}};
  // The sets start with the three traits, which have no factory and so cannot come from the loop.
  // They still have to differ from every class record.
  std::set<const ClassRecord*> records{&Powered::kClassRecord, &Electric::kClassRecord, &Tagged::kClassRecord};
  std::set<std::string> recordNames{"tavrin::GenTest::Powered", "tavrin::GenTest::Electric", "tavrin::GenTest::Tagged"};
  for (const auto& [key, record] : classes) {
    SCOPED_TRACE(key);
    auto object = make<Object>(key);
    // The address is compared, not the content: an object must answer with the one static record
    // of its class, not with a copy.
    EXPECT_EQ(&object->classRecord(), record);
    EXPECT_EQ(object->getTypeList().back(), record->name);
    EXPECT_EQ(record->chain.back(), record);
    records.insert(record);
    recordNames.insert(record->name);
  }
  // Sets drop duplicates, so two classes that shared a record or a name would make the count fall
  // short. The twelve classes and the three traits must give 15.
  EXPECT_EQ(records.size(), classes.size() + 3);
  EXPECT_EQ(recordNames.size(), classes.size() + 3);
}

// The class tests of the setters and getters answer as dynamic_cast does
// however the classes alternate (into and out of traits, down the class
// chain, to a class the object is not), on a second thread too, and keep the
// ownership of the pointer.
TEST_F(GeneratorTest, ObjectCastsAnswerAsDynamicCast) {
  // The order mixes classes with and without the traits, repeats some and includes a null pointer,
  // so neighbouring casts often have different answers.
  const std::vector<std::shared_ptr<Object>> objects = {
      make<Wheel>("GenTest::Wheel"),   make<Wheel>("GenTest::Wheel"), make<Pedal>("GenTest::Pedal"),
      make<Spare>("GenTest::Spare"),   make<Part>("GenTest::Part"),   make<WheelHolder>("GenTest::WheelHolder"),
      make<Wheel>("GenTest::Wheel"),   nullptr,                       make<Holder>("GenTest::Holder"),
      make<Pedal>("GenTest::Pedal"),
      make<Record>("GenTest::Record"), make<Port>("GenTest::Port"),   make<Sensor>("GenTest::Sensor"),
      make<Probe>("GenTest::Probe"),   make<Object>("Math::Vec3"),    make<Object>("Math::Quat"),
      make<Wheel>("GenTest::Wheel"),   make<Object>("Math::AffineTransform")};
  auto agree = [&objects] {
    int checked = 0;
    // The second round repeats the casts after each class has been met once, so an answer that
    // depended on earlier calls would show up here.
    for (int round = 0; round < 2; ++round) {
      for (const auto& object : objects) {
        Object* raw = object.get();
        EXPECT_EQ(tavrin::Core::as<Powered>(raw), dynamic_cast<Powered*>(raw));
        EXPECT_EQ(tavrin::Core::as<Electric>(raw), dynamic_cast<Electric*>(raw));
        EXPECT_EQ(tavrin::Core::as<Tagged>(raw), dynamic_cast<Tagged*>(raw));
        EXPECT_EQ(tavrin::Core::as<Part>(raw), dynamic_cast<Part*>(raw));
        EXPECT_EQ(tavrin::Core::as<Wheel>(raw), dynamic_cast<Wheel*>(raw));
        // From here on the cast starts at a trait pointer: back to the whole object and down to
        // the sub-trait. For a null or non-Powered object the pointer is null, and null must come
        // out again.
        Powered* powered = dynamic_cast<Powered*>(raw);
        EXPECT_EQ(tavrin::Core::as<Object>(powered), powered ? raw : nullptr);
        EXPECT_EQ(tavrin::Core::as<Electric>(powered), dynamic_cast<Electric*>(powered));
        if (Tagged* tagged = dynamic_cast<Tagged*>(raw)) {
          EXPECT_EQ(tavrin::Core::as<Object>(tagged), raw);
        }
        ++checked;
      }
    }
    return checked;
  };
  // 18 objects, the null pointer included, in two rounds make 36. The count proves that the loop
  // ran over the full list.
  EXPECT_EQ(agree(), 36);
  int elsewhere = 0;
  // The thread is joined at once, so the two runs do not overlap. This checks that the answers
  // hold on a thread that has made no casts before, and the join makes it valid to read elsewhere.
  std::thread([&] { elsewhere = agree(); }).join();
  EXPECT_EQ(elsewhere, 36);

  const std::shared_ptr<Object>& wheel = objects[0];
  // Taken before the cast as a baseline: a cast that copies the pointer must add exactly one
  // owner, sharing the control block and not starting a second.
  const long owners = wheel.use_count();
  std::shared_ptr<Electric> electric = tavrin::Core::as<Electric>(wheel);
  EXPECT_EQ(electric.get(), dynamic_cast<Electric*>(wheel.get()));
  EXPECT_EQ(wheel.use_count(), owners + 1);
  EXPECT_FALSE(tavrin::Core::as<Electric>(objects[2]));
  // With an rvalue the ownership moves into the result, so electric must be empty afterwards. A
  // failed cast, like that of the pedal above, gives a null pointer.
  EXPECT_EQ(tavrin::Core::as<Object>(std::move(electric)), wheel);
  EXPECT_FALSE(electric);
}

TEST_F(GeneratorTest, ConstModelIsAClassOfItsOwn) {
  auto spare = make<Spare>("GenTest::Spare");
  ASSERT_TRUE(spare);
  EXPECT_EQ(spare->getTypeList().back(), "tavrin::GenTest::Spare");
  // Four entries: Object, Part, Wheel and Spare itself. The model is a further step below Wheel
  // and not another name for it.
  EXPECT_EQ(spare->getTypeList().size(), 4u);
  spare->setDynamic("radius", Any(0.25));
  EXPECT_EQ(spare->radius(), 0.25);
}

TEST_F(GeneratorTest, NativeOnInitRunsOnceBeforeTheObjectsOwn) {
  RuntimeContext context(std::make_shared<ErrorReporter>());
  // Probe and Gauge are sensors, so all three reach the same native on_init, once directly and
  // twice by inheritance.
  for (const char* key : {"GenTest::Sensor", "GenTest::Probe", "GenTest::Sub::Gauge"}) {
    auto sensor = make<Sensor>(key);
    sensor->setName("s");
    sensor->triggerOnInit(context);
    // The second call must change nothing; a repeated native run would raise initCount to 2.
    sensor->triggerOnInit(context);
    EXPECT_EQ(sensor->initCount, 1) << key;
    // The native saw no UUID, yet one exists after the trigger. It is therefore assigned after the
    // native on_init, and a native must not count on having it.
    EXPECT_FALSE(sensor->hadUuidAtInit) << key;
    EXPECT_FALSE(sensor->getUuid().empty()) << key;
    EXPECT_EQ(sensor->reading(), 42) << key;
  }
}

TEST_F(GeneratorTest, NativeConstructionRunsInTheConstructor) {
  EXPECT_EQ(make<Probe>("GenTest::Probe")->depth(), 7);
  // Built without factory or registry, the object has the same depth, so the native part belongs
  // to the constructor and not to the factory.
  EXPECT_EQ(Probe().depth(), 7);
}

TEST_F(GeneratorTest, MethodsAreFoundAlongTheBases) {
  auto wheel = make<Wheel>("GenTest::Wheel");
  wheel->setDynamic("mass", Any(3.0));
  // 3.0 times 2 gives 6.0. The integer argument is accepted where the method takes a real.
  EXPECT_EQ(wheel->callDynamic("scaled", {Any(2L)}), Any(6.0));
  EXPECT_TRUE(GenTest__Wheel__methodMap.empty()) << "the base's method is not copied";
  // An unknown method name gives Undefined and does not throw, so a caller cannot tell it from a
  // method that returns Undefined.
  EXPECT_TRUE(wheel->callDynamic("missing", {}).isUndefined());
  auto gauge = make<Sub::Gauge>("GenTest::Sub::Gauge");
  gauge->setDynamic("limit", Any(5L));
  EXPECT_EQ(gauge->callDynamic("describe", {}), Any("gauge of 5"));
}

TEST_F(GeneratorTest, StaticFunctionsAndOperators) {
  EXPECT_EQ(registry.staticMethods.at("GenTest::Sub::Gauge::clamp")({Any(9.0), Any(4L)}), Any(4.0));
  auto made = registry.staticMethods.at("GenTest::Part::make")({Any(2.0)}).asObject();
  // The key names the operator and both operand types, so each pair of types has an entry of its
  // own. Here two parts of mass 2.0 add up to 4.0.
  auto sum = registry.binaryOperators.at("GenTest::operator_+::GenTest.Part::GenTest.Part")(Any(made), Any(made));
  EXPECT_EQ(std::dynamic_pointer_cast<Part>(sum.asObject())->mass(), 4.0);
  // The integer 3 passes for the Real operand: 3 times the mass 2.0 is 6.0, a plain number and not
  // a part.
  EXPECT_EQ(registry.binaryOperators.at("GenTest::operator_*::Real::GenTest.Part")(Any(3L), Any(made)), Any(6.0));
  auto negated = registry.unaryOperators.at("GenTest::operator_-::GenTest.Part")(Any(made));
  EXPECT_EQ(std::dynamic_pointer_cast<Part>(negated.asObject())->mass(), -2.0);
  // A wheel is a part: subclasses pass as operands; a vector does not.
  EXPECT_NO_THROW(registry.unaryOperators.at("GenTest::operator_-::GenTest.Part")(Any(make<Wheel>("GenTest::Wheel"))));
  // The key alone does not protect the wrapper: a caller may pass an object that does not fit, and
  // the wrapper checks it and throws.
  EXPECT_THROW(registry.unaryOperators.at("GenTest::operator_-::GenTest.Part")(Any(tavrin::Math::Vec3::X_AXIS())),
               std::runtime_error);
  // clamp takes two arguments; with one it throws instead of filling in the other.
  EXPECT_THROW(registry.staticMethods.at("GenTest::Sub::Gauge::clamp")({Any(1.0)}), std::runtime_error);
}

TEST_F(GeneratorTest, RegistrationCoversClassesButNotTraits) {
  std::set<std::string> factories;
  for (const auto& [key, factory] : registry.factories) {
    // The registry also holds the Math bundle, whose keys would break the exact comparison below.
    if (key.starts_with("GenTest::")) factories.insert(key);
  }
  EXPECT_EQ(factories, (std::set<std::string>{"GenTest::ElectricPort", "GenTest::GenTest", "GenTest::Holder", "GenTest::Part",
                                              "GenTest::Pedal", "GenTest::Port", "GenTest::Probe", "GenTest::Record",
                                              "GenTest::Sensor",
                                              "GenTest::Spare", "GenTest::Sub::Gauge", "GenTest::Wheel",
                                              "GenTest::WheelHolder"}));
  // The one entry is scaled, which the subclasses find through their base. The maps below hold
  // gauge_limit and describe; clamp is static and is entered in staticMethods instead.
  EXPECT_EQ(GenTest__Part__methodMap.size(), 1u);
  EXPECT_EQ(GenTest__GenTest__methodMap.size(), 1u);
  EXPECT_EQ(Sub::GenTest__Sub__Gauge__methodMap.size(), 1u);
  // The registry holds the address of the generated wrapper itself, with no further function in
  // between.
  EXPECT_EQ(&GenTest__Sub_Gauge_wrapper_clamp, registry.staticMethods.at("GenTest::Sub::Gauge::clamp"));
}

// A class named after the namespace that holds it: its type list, members of
// its own namespace and the one below, its native and its base's.
TEST_F(GeneratorTest, ClassNamedAfterItsNamespace) {
  // Within this namespace a bare GenTest means the class, and GenTest::Sub would be looked up
  // inside that class. The names are therefore written out from tavrin.
  static_assert(std::is_same_v<decltype(std::declval<tavrin::GenTest::GenTest>().gauge()),
                               std::shared_ptr<tavrin::GenTest::Sub::Gauge>>);
  auto namesake = make<tavrin::GenTest::GenTest>("GenTest::GenTest");
  ASSERT_TRUE(namesake);
  EXPECT_THAT(namesake->getTypeList(),
              ElementsAre("tavrin::Core::Object", "tavrin::GenTest::Part", "tavrin::GenTest::GenTest"));
  // With no gauge set the native answers -1; it must cope with the empty member and not read
  // through it.
  EXPECT_EQ(namesake->callDynamic("gauge_limit", {}), Any(-1L));
  auto gauge = make<Sub::Gauge>("GenTest::Sub::Gauge");
  gauge->setDynamic("limit", Any(9L));
  namesake->setDynamic("gauge", Any(gauge));
  EXPECT_EQ(namesake->gauge(), gauge);
  EXPECT_EQ(namesake->callDynamic("gauge_limit", {}), Any(9L));
  // The gauge with limit 9 is not kept either: the write replaces it with an empty member, as in
  // the narrowed members above.
  namesake->setDynamic("gauge", Any(make<Part>("GenTest::Part")));
  EXPECT_FALSE(namesake->gauge()) << "an object of another class is not kept";
  namesake->setDynamic("mass", Any(2.0));
  EXPECT_EQ(namesake->callDynamic("scaled", {Any(3.0)}), Any(6.0)) << "the base's native";
  EXPECT_THAT(names([&] {
                // The lambda returns the list as a temporary, which lives until names has made its
                // copies.
                Object::EntryList entries;
                namesake->extractEntriesTo(entries);
                return entries;
              }()),
              ElementsAre("count", "flags", "gauge", "label", "mass", "position", "weights"));
}

}  // namespace
}  // namespace tavrin::GenTest

// The Python module's fragment: every class after its base, a Python name per
// class, no traits, and the static natives whose types Python can pass.
TEST(InterfaceFragmentTest, ClassesFollowTheirBasesAndSkipTraits) {
  std::ifstream in(GENTEST_INTERFACE);
  // Stops with the path in the message; otherwise a file that cannot be opened would just look
  // like one with no classes.
  ASSERT_TRUE(in) << GENTEST_INTERFACE;
  std::vector<std::string> declared;
  std::set<std::string> renamed;
  std::string line, statics;
  // The checks below expect each class declaration on a single line that starts with this text.
  const std::string prefix = "namespace tavrin { namespace GenTest {";
  while (std::getline(in, line)) {
    // rfind with position 0 tests for a prefix. "%rename(" has 8 characters, so the text from
    // there to the closing bracket is the Python name, for example GenTest_Sub_Gauge.
    if (line.rfind("%rename(", 0) == 0) renamed.insert(line.substr(8, line.find(')') - 8));
    if (line.rfind(prefix, 0) != 0) continue;
    // " class " has 7 characters, so at points to the first letter of the name, which runs to the
    // next space. The base is cut out the same way after ": public " with its 9 characters.
    const std::size_t at = line.find(" class ") + 7;
    const std::string name = line.substr(at, line.find(' ', at) - at);
    const std::size_t base = line.find(": public ") + 9;
    const std::string baseName = line.substr(base, line.find(' ', base) - base);
    SCOPED_TRACE(line);
    // The prefix has 17 characters, so tavrin::GenTest::Part becomes Part, the form in which
    // declared keeps the names.
    if (baseName.rfind("tavrin::GenTest::", 0) == 0)
      EXPECT_THAT(declared, ::testing::Contains(baseName.substr(17)));
    else
      EXPECT_EQ(baseName, "tavrin::Core::Object");
    // Added after the check, so the search above sees the classes of earlier lines only. A class
    // placed before its base therefore fails.
    declared.push_back(name);
    if (line.find("static") != std::string::npos) statics += line;
  }
  EXPECT_THAT(declared, ::testing::Contains("Spare"));
  EXPECT_THAT(declared, ::testing::Not(::testing::Contains("Powered")));
  EXPECT_TRUE(renamed.count("GenTest_Sub_Gauge"));
  // A set on one side and a list on the other: two classes that shared a Python name would leave
  // the set smaller.
  EXPECT_EQ(renamed.size(), declared.size());
  // The match is on exact text, spaces included, so a change in how signatures are printed fails
  // here even if the meaning stays the same.
  EXPECT_THAT(statics, ::testing::HasSubstr("static std::shared_ptr< tavrin::GenTest::Part > make(double mass);"));
  // Port's natives take a trait, which Python cannot pass.
  EXPECT_THAT(statics, ::testing::Not(::testing::HasSubstr(" of(")));
}
