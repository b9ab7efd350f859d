// X11 headers define None, True, False and Bool as macros. Our headers must
// still compile after them, and leave the includer's macros as they were.
// The token header comes first, on its own, so it is read while the macros
// are defined rather than under the guard of a syntax-tree header.
#define None 0L
#define True 1
#define False 0
#define Bool int

#include <tavrin/Token.h>

static_assert(None == 0L && True == 1 && False == 0, "macros are restored after the token header");

#include <tavrin/Nodes.h>
#include <tavrin/TopologicalPath.h>

static_assert(None == 0L && True == 1 && False == 0, "macros are restored");
static_assert(sizeof(Bool) == sizeof(int), "Bool is restored");

#undef None
#undef True
#undef False
#undef Bool

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(X11Macros, EnumeratorsSurviveMacrosDefinedBeforeTheHeaders) {
  EXPECT_EQ(static_cast<int>(PrimitiveTypeType::Bool), 2);
  EXPECT_EQ(static_cast<int>(TokenType::None), 36);
  EXPECT_EQ(Token::None().type, TokenType::None);
  EXPECT_EQ(tokenSpelling(TokenType::True), "true");
  EXPECT_EQ(tokenSpelling(TokenType::False), "false");
}

}  // namespace
}  // namespace tavrin
