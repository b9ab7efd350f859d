// Annotation value queries, through which engine settings are read.
#include <gtest/gtest.h>

#include "TreeBuilders.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// All values go under one fixed name, since the tests that use this helper look at the value
// alone.
std::shared_ptr<Annotation> with(std::shared_ptr<Expression> value) {
  return Annotation::create(ident("zelk_setting"), std::move(value));
}
// The sign is a Unary node over the operand and not part of the number token, so the queries have
// to look through it.
std::shared_ptr<Expression> minus(std::shared_ptr<Expression> operand) {
  return Unary::create(tok(TokenType::Minus, "-"), std::move(operand));
}

// Returns the message of the exception f throws, so that a test can compare the exact text. If f
// returns normally, the marker string comes back and shows up in the failed comparison. An
// exception not derived from std::exception passes through.
template <typename F>
std::string thrown(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

TEST(Annotation, Numbers) {
  auto real = with(number("1.5"));
  EXPECT_TRUE(real->isNumber());
  EXPECT_DOUBLE_EQ(real->asReal(), 1.5);
  // A real is refused by asInt and not cut down to 1.
  EXPECT_EQ(thrown([&] { real->asInt(); }), "token xxx was not a number");

  auto negative = with(minus(number("3")));
  EXPECT_TRUE(negative->isNumber());
  EXPECT_DOUBLE_EQ(negative->asReal(), -3.0);
  EXPECT_EQ(negative->asInt(), -3);
  EXPECT_EQ(negative->valueToString(), "-3");
  EXPECT_EQ(with(minus(number("2.5")))->valueToString(), "-2.5");
  EXPECT_EQ(thrown([&] { with(minus(number("2.5")))->asInt(); }), "token xxx was not a number");

  // One minus over a literal still counts as a number, a second does not: the outer operand is
  // then a Unary and no constant.
  auto twice = with(minus(minus(number("3"))));
  EXPECT_FALSE(twice->isNumber());
  EXPECT_EQ(thrown([&] { twice->asReal(); }), "token xxx was not a number");

  EXPECT_EQ(with(number("42"))->asInt(), 42);
  // The two ends of the range differ: 1e999 is too large for a double and throws, while 1e-400 is
  // too small and reads as zero.
  EXPECT_THROW(with(number("1e999"))->asReal(), std::out_of_range);
  EXPECT_EQ(with(number("1e-400"))->asReal(), 0.0);
  // Compared exactly, so the result has to be the double nearest to 0.1 with its sign turned; a
  // detour through float would fail here.
  EXPECT_EQ(with(minus(number("0.1")))->asReal(), -0.1);
  EXPECT_THROW(with(number("99999999999999999999"))->asInt(), std::out_of_range);
}

TEST(Annotation, Strings) {
  auto direct = with(str("DIRECT"));
  EXPECT_TRUE(direct->isString());
  EXPECT_EQ(direct->asString(), "DIRECT");
  EXPECT_TRUE(direct->isString("DIRECT"));
  EXPECT_FALSE(direct->isString("direct"));
  EXPECT_TRUE(direct->isStringCaseInsensitive("direct"));
  // One letter too many, one changed and one missing: a comparison that looks just at the common
  // prefix, or just at the length, fails one of these.
  EXPECT_FALSE(direct->isStringCaseInsensitive("directx"));
  EXPECT_FALSE(direct->isStringCaseInsensitive("direcx"));
  EXPECT_FALSE(direct->isStringCaseInsensitive("direc"));
  EXPECT_EQ(direct->valueToString(), "\"DIRECT\"");
  EXPECT_FALSE(direct->isNumber());

  auto triple = with(Constant::create(tok(TokenType::MultiLineString, "\"\"\"a\nb\"\"\"")));
  EXPECT_TRUE(triple->isString());
  EXPECT_EQ(triple->asString(), "a\nb");
  // The text without its quotes is equal, yet both comparing queries say no to a triple-quoted
  // value, although the plain isString accepts it.
  EXPECT_FALSE(triple->isString("a\nb"));
  EXPECT_FALSE(triple->isStringCaseInsensitive("a\nb"));

  // The reverse case: an at-string is no string to isString, but asString still strips its
  // delimiters.
  auto path = with(Constant::create(tok(TokenType::AtString, "@\"dir/mesh.obj\"")));
  EXPECT_FALSE(path->isString());
  EXPECT_EQ(path->asString(), "dir/mesh.obj");

  EXPECT_EQ(with(number("2"))->asString(), "") << "a non-string constant reads empty";
}

TEST(Annotation, Booleans) {
  auto yes = with(Constant::create(Token::Keyword(TokenType::True)));
  EXPECT_TRUE(yes->isTrue());
  EXPECT_FALSE(yes->isFalse());
  auto no = with(Constant::create(Token::Keyword(TokenType::False)));
  EXPECT_TRUE(no->isFalse());
  EXPECT_FALSE(no->isTrue());
  auto quoted = with(str("true"));
  EXPECT_FALSE(quoted->isTrue());
  EXPECT_FALSE(quoted->isFalse());
}

TEST(Annotation, OtherValuesAnswerNothing) {
  std::shared_ptr<Expression> values[] = {
      NodeBuilder::reference(idents({"a", "b"})),
      Call::create(name("f"), {}),
      nullptr,
  };
  // Covers an access, a call and a null value. The yes/no queries answer false and valueToString
  // gives an empty text, while asString and asReal throw. That differs from a number constant,
  // which asString reads as empty.
  for (auto& v : values) {
    auto a = with(v);
    EXPECT_FALSE(a->isTrue() || a->isFalse() || a->isString() || a->isString("x") ||
                 a->isStringCaseInsensitive("x") || a->isNumber());
    EXPECT_EQ(thrown([&] { a->asString(); }), "token xxx was not a string");
    EXPECT_EQ(thrown([&] { a->asReal(); }), "token xxx was not a number");
    EXPECT_EQ(a->valueToString(), "");
  }
}

TEST(Annotation, OwnersCloneAndUnbind) {
  auto doc = Document::create("doc", {});
  auto m = model("M");
  m->setOwningDocument(Document::create("model-doc", {}));
  auto a = Annotation::create(ident("k", 2, 3), minus(number("1")));
  EXPECT_EQ(a->getSourceIdOrDefault(), "");
  // The source id comes from the annotation's own document if it has one, else from the document
  // of the owning model, else it is empty.
  a->setOwningModel(m);
  EXPECT_EQ(a->getSourceIdOrDefault(), "model-doc");
  a->setOwningDocument(doc);
  EXPECT_EQ(a->getSourceIdOrDefault(), "doc");

  auto copy = a->clone();
  // The value is copied as a new node, while the owners stay the same objects.
  EXPECT_NE(copy->getValue(), a->getValue());
  EXPECT_EQ(copy->getIdentifier(), a->getIdentifier());
  EXPECT_EQ(copy->getOwningModel(), m);
  EXPECT_EQ(copy->getOwningDocument(), doc);
  EXPECT_DOUBLE_EQ(copy->asReal(), -1.0);

  // Puts a type on the value node, to show below that unbind goes down into the value.
  a->getValue()->setType(m);
  a->unbind();
  EXPECT_EQ(a->getValue()->getType(), nullptr);
  EXPECT_EQ(a->getOwningModel(), nullptr);
  EXPECT_EQ(a->getOwningDocument(), nullptr);
  EXPECT_TRUE(a->isNumber()) << "the value stays";
}

}  // namespace
}  // namespace tavrin
