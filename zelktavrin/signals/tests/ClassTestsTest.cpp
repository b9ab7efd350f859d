// The class tests that the signal listeners use in every step, and the
// recycling allocator of the signal objects: the answers must be those of a
// plain dynamic_cast chain for every object, also when the object in a place
// changes, and memory must survive being freed on another thread.
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <tavrin/RecyclingAllocator.h>

#include <zelktavrin/detail/ClassTests.h>

namespace zelktavrin::detail {
namespace {

using tavrin::Core::ClassRecord;

// Classes with records, as the bundle class generator writes them.
#define RECORDED(Name) \
  using RecordedClass = Name; \
  static const ClassRecord kClassRecord;
#define RECORDED_CLASS(Name) \
  RECORDED(Name) \
  const ClassRecord& classRecord() const override { return kClassRecord; }

struct Base : tavrin::Core::Object {
  RECORDED_CLASS(Base)
};
struct Trait {
  RECORDED(Trait)
  virtual ~Trait() = default;
  virtual const ClassRecord& classRecord() const = 0;
};
struct A : Base {
  RECORDED_CLASS(A)
};
struct B : Base, Trait {
  RECORDED_CLASS(B)
};
struct C : B {};
struct D : Base {
  RECORDED_CLASS(D)
};

constexpr const ClassRecord* kTraitChain[] = {&Trait::kClassRecord};
constexpr const ClassRecord* kBaseChain[] = {&tavrin::Core::Object::kClassRecord, &Base::kClassRecord};
constexpr const ClassRecord* kAChain[] = {&tavrin::Core::Object::kClassRecord, &Base::kClassRecord, &A::kClassRecord};
constexpr const ClassRecord* kBChain[] = {&tavrin::Core::Object::kClassRecord, &Base::kClassRecord, &B::kClassRecord};
constexpr const ClassRecord* kDChain[] = {&tavrin::Core::Object::kClassRecord, &Base::kClassRecord, &D::kClassRecord};
constexpr ClassRecord::TraitEntry kBTraits[] = {tavrin::Core::traitEntry<B, Trait>()};
constinit const ClassRecord Trait::kClassRecord{"Trait", true, kTraitChain, {}};
constinit const ClassRecord Base::kClassRecord{"Base", false, kBaseChain, {}};
constinit const ClassRecord A::kClassRecord{"A", false, kAChain, {}};
constinit const ClassRecord B::kClassRecord{"B", false, kBChain, kBTraits};
constinit const ClassRecord D::kClassRecord{"D", false, kDChain, {}};

TEST(ClassTests, FirstClassFollowsTheChainOrderAndTheObjectInPlace) {
  using Chain = FirstClass<Trait, A, B>;  // a C is a B and a Trait: Trait comes first
  struct Case {
    std::shared_ptr<Base> object;
    int index;
  };
  const std::vector<Case> cases{{std::make_shared<A>(), 1}, {std::make_shared<C>(), 0}, {std::make_shared<D>(), -1},
                                {nullptr, -1},              {std::make_shared<A>(), 1}, {std::make_shared<B>(), 0}};
  // One memo seeing each object in turn, as one output whose source is
  // changed between refreshes; each object twice, the second time remembered.
  ClassMemo memo;
  for (const auto& c : cases) {
    for (int round = 0; round < 2; ++round) {
      const Chain chain(memo, c.object);
      EXPECT_EQ(chain.index(), c.index);
      EXPECT_EQ(chain.get<0>().get(), c.index == 0 ? dynamic_cast<Trait*>(c.object.get()) : nullptr);
      EXPECT_EQ(chain.get<1>().get(), c.index == 1 ? std::dynamic_pointer_cast<A>(c.object).get() : nullptr);
    }
  }
}

TEST(ClassTests, ANewObjectAtTheSameAddressIsTestedAgain) {
  alignas(C) unsigned char storage[sizeof(C) > sizeof(A) ? sizeof(C) : sizeof(A)];
  ClassMemo memo;
  auto noDelete = [](Base* object) { object->~Base(); };

  std::shared_ptr<Base> first(new (storage) A, noDelete);
  EXPECT_EQ((FirstClass<B, A>(memo, first).index()), 1);
  EXPECT_EQ((FirstClass<B, A>(memo, first).index()), 1);
  first.reset();  // the A is gone; a C takes its place
  std::shared_ptr<Base> second(new (storage) C, noDelete);
  ASSERT_EQ(static_cast<void*>(second.get()), static_cast<void*>(storage));
  const FirstClass<B, A> chain(memo, second);
  EXPECT_EQ(chain.index(), 0);
  EXPECT_EQ(chain.get<0>().get(), dynamic_cast<B*>(second.get()));
  EXPECT_EQ(chain.asCommonBase<Base>(), second.get());
}

// Objects made on one thread and dropped on another, and blocks kept by a
// thread that ends: nothing is lost or freed twice (the memcheck run of these
// tests says so).
TEST(RecyclingAllocator, ObjectsOutliveAndCrossThreads) {
  using tavrin::Core::makeRecycled;
  std::vector<std::shared_ptr<std::vector<int>>> made;
  std::thread maker([&] {
    for (int i = 0; i < 100; ++i) made.push_back(makeRecycled<std::vector<int>>(3, i));
    made.resize(50);  // some freed here, kept for this thread until it ends
  });
  maker.join();
  for (int i = 0; i < 50; ++i) EXPECT_EQ((*made[static_cast<std::size_t>(i)])[2], i);
  made.clear();  // freed on this thread, then reused
  auto again = makeRecycled<std::vector<int>>(2, 7);
  EXPECT_EQ(*again, (std::vector<int>{7, 7}));
}

}  // namespace
}  // namespace zelktavrin::detail
