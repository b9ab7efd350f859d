// The Python modules' memo of what depends on an object's native class only:
// worked out for the first object of a class, looked up for the others.
#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include <tavrin/Object.h>

#include "ZtPyClassMemo.h"

namespace zelktavrin {
namespace {

using tavrin::Core::ClassRecord;

// Two classes with records, as the bundle class generator writes them.
class Gear : public tavrin::Core::Object {
 public:
  using RecordedClass = Gear;
  static const ClassRecord kClassRecord;
  const ClassRecord& classRecord() const override { return kClassRecord; }
};
class Shaft : public tavrin::Core::Object {
 public:
  using RecordedClass = Shaft;
  static const ClassRecord kClassRecord;
  const ClassRecord& classRecord() const override { return kClassRecord; }
};
constexpr const ClassRecord* kGearChain[] = {&tavrin::Core::Object::kClassRecord, &Gear::kClassRecord};
constexpr const ClassRecord* kShaftChain[] = {&tavrin::Core::Object::kClassRecord, &Shaft::kClassRecord};
constinit const ClassRecord Gear::kClassRecord{"Gear", false, kGearChain, {}};
constinit const ClassRecord Shaft::kClassRecord{"Shaft", false, kShaftChain, {}};

TEST(PyClassMemoTest, ResolvesOncePerClassUnlessTheAnswerMayChange) {
  const Gear gear1, gear2;
  const Shaft shaft;
  const tavrin::Core::Object plain;
  std::map<std::string, int> resolved;
  for (bool final : {true, false}) {
    resolved.clear();
    ztpy::ClassMemo<std::string> memo;
    auto resolve = [&](const tavrin::Core::Object& object) {
      const std::string name = typeid(object).name();
      ++resolved[name];
      return std::pair{name, final};
    };
    const tavrin::Core::Object* const objects[] = {&gear1, &shaft, &gear2, &plain, &gear1, &shaft};
    for (const tavrin::Core::Object* object : objects)
      EXPECT_EQ(memo.get(*object, resolve), typeid(*object).name());
    EXPECT_EQ(resolved[typeid(Gear).name()], final ? 1 : 3) << final;
    EXPECT_EQ(resolved[typeid(Shaft).name()], final ? 1 : 2) << final;
    EXPECT_EQ(resolved[typeid(tavrin::Core::Object).name()], 1) << final;
  }
}

}  // namespace
}  // namespace zelktavrin
