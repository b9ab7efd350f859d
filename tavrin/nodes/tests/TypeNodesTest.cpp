// Type texts and assignability of primitive, array and initializer types.
#include <gtest/gtest.h>

#include "TreeBuilders.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;
using P = PrimitiveTypeType;

// Each kind is wrapped on demand, so the tests below can state pairs of kinds and leave the node
// handling here.
std::shared_ptr<Type> prim(P p) { return PrimitiveType::create(p); }

// The table is not symmetric, so the value type must stay in r and the target in c. Int widens to
// Real, expected[1][0], while Real to Int, expected[0][1], is refused.
TEST(PrimitiveType, AssignabilityTable) {
  const P kinds[] = {P::Real, P::Int, P::Bool, P::String};
  // Row: value type; column: target.
  const bool expected[4][4] = {
      {true, false, false, false},
      {true, true, false, false},
      {false, false, true, false},
      {false, false, false, true},
  };
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(prim(kinds[r])->isAssignableTo(prim(kinds[c])), expected[r][c]) << r << " -> " << c;
  for (P p : kinds) {
    EXPECT_FALSE(prim(p)->isAssignableTo(ArrayType::empty()));
    EXPECT_FALSE(prim(p)->isAssignableTo(model("M")));
    EXPECT_FALSE(prim(p)->isAssignableTo(InitializerType::create(nullptr)));
    EXPECT_FALSE(prim(p)->isAssignableTo(method("f")));
  }
}

TEST(PrimitiveType, Texts) {
  struct Case {
    P kind;
    std::string text;
  } cases[] = {{P::Real, "Real"}, {P::Int, "Int"}, {P::Bool, "Bool"}, {P::String, "String"},
               {static_cast<P>(7), "<Unknown primitive type>"}};
  // The value 7 is cast in to reach the fallback text, which serves as both text and key.
  for (const auto& c : cases) {
    EXPECT_EQ(prim(c.kind)->toString(), c.text);
    EXPECT_EQ(prim(c.kind)->toKey(), c.text);
  }
}

// Number literals carrying the given bound types.
std::vector<std::shared_ptr<Expression>> typedElements(const std::vector<std::shared_ptr<Type>>& types) {
  std::vector<std::shared_ptr<Expression>> elements;
  // A null entry is allowed and leaves its element without a type, which the untyped cases below
  // depend on. The literal stays "1" even under a String type, since the checks go by the bound
  // type.
  for (auto& t : types) {
    auto e = number("1");
    e->setType(t);
    elements.push_back(e);
  }
  return elements;
}

// The anonymous type of an array literal whose elements have these types.
std::shared_ptr<ArrayType> anonymous(const std::vector<std::shared_ptr<Type>>& elementTypes) {
  // Building from an Array node instead of an element type is what makes the type anonymous:
  // getTypeOfArray() is null and the elements themselves have to be judged.
  return ArrayType::create(Array::create(typedElements(elementTypes), Token(), Token()));
}

TEST(ArrayType, Texts) {
  auto reals = ArrayType::create(prim(P::Real));
  EXPECT_EQ(reals->toString(), "Real[]");
  EXPECT_EQ(reals->toKey(), "Real_arr");
  auto nested = ArrayType::create(reals);
  EXPECT_EQ(nested->toString(), "Real[][]");
  EXPECT_EQ(nested->toKey(), "Real_arr_arr");

  auto doc = Document::create("d", {});
  doc->appendToNamespace("Math");
  auto vec = model("Vec3");
  // The namespace in both texts comes from the owning document, so it must be set before they are
  // asked for. The text joins with a dot, the key with an underscore.
  vec->setOwningDocument(doc);
  EXPECT_EQ(ArrayType::create(vec)->toString(), "Math.Vec3[]");
  EXPECT_EQ(ArrayType::create(vec)->toKey(), "Math_Vec3_arr");

  for (auto t : {anonymous({prim(P::Int)}), ArrayType::empty()}) {
    EXPECT_EQ(t->toString(), "<anonymous array - no type known>");
    EXPECT_EQ(t->toKey(), "anon_array");
    EXPECT_TRUE(t->isAnonymousArray());
    EXPECT_EQ(t->getTypeOfArray(), nullptr);
  }
  EXPECT_FALSE(reals->isAnonymousArray());
  EXPECT_EQ(reals->getTypeOfArray()->toString(), "Real");
}

TEST(ArrayType, AssignabilityTable) {
  auto reals = ArrayType::create(prim(P::Real));
  auto ints = ArrayType::create(prim(P::Int));
  auto realGrid = ArrayType::create(reals);
  auto intGrid = ArrayType::create(ints);
  auto empty = ArrayType::empty();
  // mixed stands for [1, 1.0]: Int and Real both fit Real, so it goes into Real[], but its Real
  // element blocks Int[]. In untyped, one null element is enough for a refusal, while noElements
  // holds nothing that could refuse.
  auto mixed = anonymous({prim(P::Int), prim(P::Real)});
  auto untyped = anonymous({prim(P::Int), nullptr});
  auto noElements = anonymous({});

  // Named arrays compare by element type, level by level: Int[][] fits Real[][] because Int[] fits
  // Real[], which holds because Int fits Real. The empty type goes both ways with other arrays,
  // yet two anonymous types do not match even with equal elements.
  struct Case {
    const char* what;
    std::shared_ptr<Type> value, target;
    bool assignable;
  } cases[] = {
      {"Int[] to Real[]", ints, reals, true},
      {"Real[] to Int[]", reals, ints, false},
      {"Int[][] to Real[][]", intGrid, realGrid, true},
      {"Real[] to Real[][]", reals, realGrid, false},
      {"empty to Real[]", empty, reals, true},
      {"empty to anonymous", empty, mixed, true},
      {"Real[] to empty", reals, empty, true},
      {"anonymous to empty", mixed, empty, true},
      {"anonymous to anonymous", mixed, anonymous({prim(P::Int), prim(P::Real)}), false},
      {"[1, 1.0] to Real[]", mixed, reals, true},
      {"[1, 1.0] to Int[]", mixed, ints, false},
      {"untyped element to Real[]", untyped, reals, false},
      {"literal without elements to Int[]", noElements, ints, true},
      {"empty to Real", empty, prim(P::Real), false},
      {"Real[] to model", reals, model("M"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value->isAssignableTo(c.target), c.assignable) << c.what;

  // This has to follow the table, because the rows and realGrid share the reals object that is
  // changed here.
  reals->unbind();
  EXPECT_TRUE(reals->isAnonymousArray()) << "unbind drops the element";
}

// A model whose attributes x, y have the given types, typed as the analysis
// would leave them.
std::shared_ptr<ModelDeclaration> pointModel(std::vector<std::shared_ptr<Type>> types) {
  auto m = model("Point");
  const char* names[] = {"x", "y", "z"};
  // names has three entries, so types may hold at most three. Each attribute is written as Real,
  // but the slot is judged by the type bound from types[i], and null there gives an untyped slot.
  for (std::size_t i = 0; i < types.size(); ++i) {
    auto a = declare({names[i]}, "Real");
    a->setType(types[i]);
    adopt(m, a);
  }
  return m;
}

std::shared_ptr<InitializerType> initializer(const std::vector<std::shared_ptr<Type>>& elementTypes) {
  return InitializerType::create(Initializer::create(typedElements(elementTypes), Token(), Token()));
}

TEST(InitializerType, FillsModelsByPosition) {
  auto xy = pointModel({prim(P::Real), prim(P::Real)});
  auto xyz = pointModel({prim(P::Real), prim(P::Real), prim(P::Real)});
  UnbindAtExit release{xy, xyz};
  EXPECT_TRUE(initializer({prim(P::Int), prim(P::Real)})->isAssignableTo(xy));
  EXPECT_FALSE(initializer({prim(P::Int), prim(P::Real)})->isAssignableTo(xyz)) << "count differs";
  EXPECT_FALSE(initializer({prim(P::Real), prim(P::String)})->isAssignableTo(xy)) << "second element";
  EXPECT_FALSE(initializer({prim(P::Real), nullptr})->isAssignableTo(xy)) << "untyped element";
  auto untypedSlot = pointModel({prim(P::Real), nullptr});
  UnbindAtExit releaseUntyped{untypedSlot};
  EXPECT_FALSE(initializer({prim(P::Real), prim(P::Real)})->isAssignableTo(untypedSlot));
  EXPECT_TRUE(initializer({})->isAssignableTo(model("Empty")));
  EXPECT_FALSE(initializer({})->isAssignableTo(prim(P::Real)));

  // Base attributes come first.
  auto derived = model("Derived");
  // The base contributes x as Real ahead of the model's own name as String, so { Real, String }
  // fits and the reverse does not. The base has an owner cycle of its own and is released along
  // with derived.
  derived->setExtends(pointModel({prim(P::Real)}));
  UnbindAtExit releaseDerived{derived, derived->getExtends()};
  auto s = declare({"name"}, "String");
  s->setType(prim(P::String));
  adopt(derived, s);
  EXPECT_TRUE(initializer({prim(P::Real), prim(P::String)})->isAssignableTo(derived));
  EXPECT_FALSE(initializer({prim(P::String), prim(P::Real)})->isAssignableTo(derived));

  // The trait stays on xy from here on, so the checks that expect xy to accept come first. T has
  // no members, so the refusal comes from the trait itself and not from a changed attribute count.
  withTrait(xy, traitModel("T"));
  EXPECT_FALSE(initializer({prim(P::Real), prim(P::Real)})->isAssignableTo(xy)) << "models with traits refuse";

  auto type = initializer({});
  EXPECT_EQ(type->toString(), "{ ... }");
  EXPECT_EQ(type->toKey(), "initializer_type");
  type->unbind();
  EXPECT_EQ(type->getInitializer(), nullptr);
}

}  // namespace
}  // namespace tavrin
