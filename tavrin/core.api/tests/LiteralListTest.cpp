// Long lists of plain literals, which the parser holds without a node per
// element, load as their elements do as nodes: the same values, the same
// diagnostics at the same places. A list whose first element is no plain
// literal ("0 + 0", which gives what "0" gives) is read as nodes throughout
// and stands for the list of nodes.

#include <tavrin/Api.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <tavrin/Document.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Expression.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Object.h>
#include <tavrin/Parser.h>
#include <tavrin/TavrinContextInternal.h>
#include <tavrin/VarAssignment.h>

namespace tavrin::Core::Api {
namespace {

// P.make(a, b): a P holding both.
Any makeP(std::vector<Any> arguments) {
  auto made = std::make_shared<Object>();
  made->setDynamic("a", std::move(arguments.at(0)));
  made->setDynamic("b", std::move(arguments.at(1)));
  return Any(made);
}
Any refuse(std::vector<Any>) { throw std::runtime_error("refused"); }

const std::string kModels =
    "P:\n"
    "    a is Real: 0\n"
    "    b is Int: 0\n"
    "    static fn make(a: Real, b: Int) -> P\n"
    "    static fn one(a: Real) -> P\n"
    "    static fn refusing(a: Real) -> P\n"
    "    fn own(a: Real) -> P\n";

// M.xs of the given elements, then of copies of the first, which make the
// list long enough to be held as literals (a short one is read as nodes).
std::string text(const std::string& type, const std::string& first, const std::string& rest,
                 const std::string& plainFirst) {
  std::string copies;
  for (int i = 0; i < 40; ++i) copies += ", " + plainFirst;
  return kModels + "M:\n    xs is " + type + ": [" + first + ",\n        " + rest + copies + "]\n";
}

std::string render(const Any& value) {
  switch (value.getType()) {
    case AnyType::Int:
      return fmt::format("{}", value.asInt());
    case AnyType::Real:
      return fmt::format("{:.17g}r", value.asReal());
    case AnyType::Object: {
      const auto object = value.asObject();
      const auto model = object->getType();
      return fmt::format("{}({},{})", model ? model->getName() : "?", render(object->getDynamic("a")),
                         render(object->getDynamic("b")));
    }
    case AnyType::Array: {
      std::string out = "[";
      for (const Any& element : value.asArray()) out += render(element) + " ";
      return out + "]";
    }
    default:
      return Any::typeToString(value.getType());
  }
}

struct Loaded {
  std::string value;
  std::string diagnostics;
};

Loaded load(const std::string& source) {
  TavrinContext context{std::vector<std::string>{}};
  auto& natives = *context.internal->evaluatorContext();
  natives.registerStaticMethod("P::make", makeP);
  natives.registerStaticMethod("P::refusing", refuse);
  auto root = loadModelFromString(source, std::nullopt, context);
  Loaded loaded;
  if (root) loaded.value = render(root->getDynamic("xs"));
  for (const auto& error : context.getErrors())
    loaded.diagnostics += fmt::format("{}@{}:{} ", error->getErrorCode(), error->getLine(), error->getColumn());
  return loaded;
}

// Whether the parse holds the list of M.xs as literals.
bool heldAsLiterals(const std::string& source) {
  ErrorReporter reporter;
  auto document = Parser::parseDocument(source, "m.tavrin", reporter);
  auto model = document->getMembers().back()->asModelDeclaration();
  auto array = dynCast<Array>(model->getMembers().at(0)->asVarAssignment()->getValue());
  return array && array->getLiterals();
}

TEST(LiteralList, LoadsAsItsNodes) {
  struct Case {
    const char* type;
    const char* rest;
    bool literals;
    const char* first = "0";
    const char* firstNode = "0 + 0";
  } cases[] = {
      {"Real[]", "1, -2, 3.5, -4e2, 007, 1e-400, .5, -0.0, 2.", true},
      {"Int[]", "1, -2, 9223372036854775807, -9223372036854775807", true},
      {"Int[]", "1, 99999999999999999999", true},
      {"Int[]", "1, -9223372036854775808", true},
      {"Real[]", "1, -1e400", true},
      {"Int[]", "1, 2.5", true},
      {"Real[]", "1,\n    2,\n          -1e999, 3", true},
      {"Real[]", "- 1, 2", false},
      {"Real[]", "1, 2 * 3, 4", false},
      {"Real[]", "1, 2(3)", false},
      {"P[]", "P.make(1, -2), P.make(-1.5, 3),\n  P.make(2e3, 0)", true, "P.make(0, 0)", "P.make(0, 0 + 0)"},
      {"P[]", "P.make(1, 2.5)", true, "P.make(0, 0)", "P.make(0, 0 + 0)"},
      {"P[]", "P.make(1, 1e99999)", true, "P.make(0, 0)", "P.make(0, 0 + 0)"},
      {"P[]", "P.make(2, 1), P.make(-1e99999, 2)", true, "P.make(0, 0)", "P.make(0, 0 + 0)"},
      {"P[]", "P.make(1)", false, "P.make(0, 0)", "P.make(0, 0 + 0)"},
      {"P[]", "P.one(1, 2), P.one(3, 4)", true, "P.one(0, 0)", "P.one(0, 0 + 0)"},
      {"P[]", "P.one(1), P.one(2)", true, "P.one(0)", "P.one(0 + 0)"},
      {"P[]", "P.refusing(1)", true, "P.refusing(0)", "P.refusing(0 + 0)"},
      {"P[]", "P.own(1)", true, "P.own(0)", "P.own(0 + 0)"},
      {"P[]", "P.none(1)", true, "P.none(0)", "P.none(0 + 0)"},
      {"P[]", "Q.make(1, 2)", true, "Q.make(0, 0)", "Q.make(0, 0 + 0)"},
      {"Real[]", "P.make(1, 2)", true, "P.make(0, 0)", "P.make(0, 0 + 0)"},
      {"P[]", "P.make(1, 2), P . make(1, 2)", false, "P.make(0, 0)", "P.make(0, 0 + 0)"},
      {"P[]", "P.make(1, 2), 3", false, "P.make(0, 0)", "P.make(0, 0 + 0)"},
  };
  for (const auto& c : cases) {
    const std::string literal = text(c.type, c.first, c.rest, c.first),
                      nodes = text(c.type, c.firstNode, c.rest, c.first);
    EXPECT_EQ(heldAsLiterals(literal), c.literals) << c.rest;
    EXPECT_FALSE(heldAsLiterals(nodes)) << c.rest;
    const Loaded fromLiterals = load(literal), fromNodes = load(nodes);
    EXPECT_EQ(fromLiterals.value, fromNodes.value) << c.rest;
    EXPECT_EQ(fromLiterals.diagnostics, fromNodes.diagnostics) << c.rest;
  }
  // The table holds lists that load and lists that do not.
  EXPECT_EQ(load(text("Real[]", "0", "-1e400", "0")).diagnostics, "30014@10:10 ");
  EXPECT_EQ(load(text("P[]", "P.make(0, 0)", "P.make(-1.5, 3)", "P.make(0, 0)")).value.substr(0, 22),
            "[P(0,0) P(-1.5r,3) P(0");
}

}  // namespace
}  // namespace tavrin::Core::Api
