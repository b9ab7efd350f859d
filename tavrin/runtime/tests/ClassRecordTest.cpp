// isA and as over a small hierarchy written as the bundle class generator
// writes one: classes on Object, a trait extending another, a trait that lies
// away from the start of its objects, and a class written by hand on top.
#include <tavrin/ClassRecord.h>
#include <tavrin/Object.h>

#include <memory>

#include <gtest/gtest.h>

namespace tavrin::Core {
namespace {

struct Marked {
  using RecordedClass = Marked;
  static const ClassRecord kClassRecord;
  virtual ~Marked() = default;
  virtual const ClassRecord& classRecord() const = 0;
  int mark = 7;
};
struct Counted : Marked {
  using RecordedClass = Counted;
  static const ClassRecord kClassRecord;
  int count = 3;
};
struct Shape : Object {
  using RecordedClass = Shape;
  static const ClassRecord kClassRecord;
  const ClassRecord& classRecord() const override { return kClassRecord; }
};
// Takes Counted (so Marked too) after its first base.
struct Box : Shape, Counted {
  using RecordedClass = Box;
  static const ClassRecord kClassRecord;
  const ClassRecord& classRecord() const override { return kClassRecord; }
};
struct Ball : Shape {
  using RecordedClass = Ball;
  static const ClassRecord kClassRecord;
  const ClassRecord& classRecord() const override { return kClassRecord; }
};
// Not generated: its objects answer as Boxes.
struct HandmadeBox : Box {};

constexpr const ClassRecord* kMarkedChain[] = {&Marked::kClassRecord};
constexpr const ClassRecord* kCountedChain[] = {&Marked::kClassRecord, &Counted::kClassRecord};
constexpr const ClassRecord* kShapeChain[] = {&Object::kClassRecord, &Shape::kClassRecord};
constexpr const ClassRecord* kBoxChain[] = {&Object::kClassRecord, &Shape::kClassRecord, &Box::kClassRecord};
constexpr const ClassRecord* kBallChain[] = {&Object::kClassRecord, &Shape::kClassRecord, &Ball::kClassRecord};
constexpr ClassRecord::TraitEntry kBoxTraits[] = {traitEntry<Box, Counted>(), traitEntry<Box, Marked>()};

constinit const ClassRecord Marked::kClassRecord{"Marked", true, kMarkedChain, {}};
constinit const ClassRecord Counted::kClassRecord{"Counted", true, kCountedChain, {}};
constinit const ClassRecord Shape::kClassRecord{"Shape", false, kShapeChain, {}};
constinit const ClassRecord Box::kClassRecord{"Box", false, kBoxChain, kBoxTraits};
constinit const ClassRecord Ball::kClassRecord{"Ball", false, kBallChain, {}};

TEST(ClassRecordTest, IsAFollowsTheChainAndTheTraits) {
  const Object object;
  const Shape shape;
  const Box box;
  const Ball ball;
  const HandmadeBox handmade;
  struct Row {
    const char* what;
    const Object& object;
    bool shape, box, ball, marked, counted;
  } rows[] = {
      {"object", object, false, false, false, false, false},
      {"shape", shape, true, false, false, false, false},
      {"box", box, true, true, false, true, true},
      {"ball", ball, true, false, true, false, false},
      {"hand-made box", handmade, true, true, false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(isA<Object>(row.object));
    EXPECT_EQ(isA<Shape>(row.object), row.shape);
    EXPECT_EQ(isA<Box>(row.object), row.box);
    EXPECT_EQ(isA<Ball>(row.object), row.ball);
    EXPECT_EQ(isA<Marked>(row.object), row.marked);
    EXPECT_EQ(isA<Counted>(row.object), row.counted);
    // The casts agree with the language's own.
    EXPECT_EQ(as<Box>(&row.object), dynamic_cast<const Box*>(&row.object));
    EXPECT_EQ(as<Ball>(&row.object), dynamic_cast<const Ball*>(&row.object));
    EXPECT_EQ(as<Marked>(&row.object), dynamic_cast<const Marked*>(&row.object));
    EXPECT_EQ(as<Counted>(&row.object), dynamic_cast<const Counted*>(&row.object));
  }
  EXPECT_FALSE(isA<Shape>(static_cast<const Object*>(nullptr)));
  EXPECT_EQ(as<Counted>(static_cast<Object*>(nullptr)), nullptr);
}

TEST(ClassRecordTest, TraitsAreReachedAndLeftAtTheirOwnPlace) {
  auto box = std::make_shared<Box>();
  std::shared_ptr<Object> object = box;
  Counted* counted = as<Counted>(object.get());
  ASSERT_NE(counted, nullptr);
  // The trait lies after Shape: the cast moves the pointer, as static_cast does.
  EXPECT_EQ(counted, static_cast<Counted*>(box.get()));
  EXPECT_NE(static_cast<void*>(counted), static_cast<void*>(object.get()));
  EXPECT_EQ(counted->count, 3);
  EXPECT_EQ(as<Marked>(object.get())->mark, 7);
  // From a trait back to the object, to its class, and to another trait.
  EXPECT_EQ(as<Object>(counted), object.get());
  EXPECT_EQ(as<Box>(counted), box.get());
  EXPECT_EQ(as<Ball>(counted), nullptr);
  EXPECT_EQ(as<Counted>(static_cast<Marked*>(counted)), counted);
  EXPECT_TRUE(isA<Shape>(static_cast<const Marked*>(counted)));

  // The shared form shares the ownership and gives an empty pointer for a miss.
  const long owners = object.use_count();
  std::shared_ptr<Counted> shared = as<Counted>(object);
  EXPECT_EQ(shared.get(), counted);
  EXPECT_EQ(object.use_count(), owners + 1);
  EXPECT_FALSE(as<Ball>(object));
  std::shared_ptr<Object> back = as<Object>(std::move(shared));
  EXPECT_EQ(back, object);
  EXPECT_FALSE(shared);
  // A const object stays const.
  std::shared_ptr<const Object> constant = object;
  std::shared_ptr<const Marked> marked = as<Marked>(constant);
  EXPECT_EQ(marked.get(), static_cast<const Marked*>(box.get()));
}

TEST(ClassRecordTest, RecordsTellTheirDepthAndName) {
  EXPECT_EQ(Object::kClassRecord.depth(), 0u);
  EXPECT_EQ(Box::kClassRecord.depth(), 2u);
  EXPECT_EQ(Counted::kClassRecord.depth(), 1u);
  EXPECT_STREQ(Object().classRecord().name, "tavrin::Core::Object");
  EXPECT_EQ(&HandmadeBox().classRecord(), &Box::kClassRecord);
  // A trait's record derives from no class, whatever its depth.
  EXPECT_FALSE(Counted::kClassRecord.derivesFrom(Shape::kClassRecord));
  EXPECT_FALSE(Marked::kClassRecord.derivesFrom(Object::kClassRecord));
}

}  // namespace
}  // namespace tavrin::Core
