// The token and assignment builders: real precision, string forms and the
// segments of an assignment path.

#include <UrdfPluginImpl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Expression.h>
#include <tavrin/Parser.h>
#include <tavrin/VarAssignment.h>

#include <charconv>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string_view>

#include "UrdfTestSupport.h"

namespace tavrin::Plugins::Urdf {
namespace {

using ::testing::ElementsAre;
using namespace testing;

// The classic locale keeps the decimal point a dot and digit groups unseparated whatever the
// global locale is, so the text can be compared with a lexeme. A negative precision counts as none
// given, as in printf, and yields six decimals: 0.5 at -1 becomes 0.500000.
std::string streamFixed(double value, int precision) {
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  stream << std::fixed << std::setprecision(precision) << value;
  return stream.str();
}

// What the language reads of a number token's text: after a minus sign (an
// operator in source), one number token, no diagnostic; and its value.
double readBack(const Token& token) {
  // The reporter is local, so the zero error count below speaks for this one lexeme.
  ErrorReporter reporter;
  // The comparison yields 0 or 1, so substr drops exactly one leading minus: -2.0000000000 is
  // lexed as 2.0000000000. The lexeme must not be empty, as front() is called on it. The view
  // points into the token, which has to outlive it.
  const std::string_view digits = std::string_view(token.lexeme).substr(token.lexeme.front() == '-');
  std::vector<Token> tokens = Lexer::tokenize(digits.data(), digits.size(), "test", reporter);
  EXPECT_EQ(reporter.getErrorCount(), 0u) << token.lexeme;
  // A lexeme the lexer split, say into 1 and e-14, would push the count past two.
  EXPECT_EQ(tokens.size(), 2u) << token.lexeme;
  EXPECT_EQ(tokens.front().type, TokenType::Number) << token.lexeme;
  EXPECT_EQ(tokens.front().lexeme, digits);
  // The constant is made from the whole token, sign included, so the value returned is negative
  // for -0.25 although the lexer saw just 0.25.
  auto constant = Constant::create(token);
  EXPECT_EQ(constant->realRead(), Constant::NumberRead::Ok) << token.lexeme;
  return constant->realValue();
}

// Fixed notation with the precision wherever it carries the value exactly;
// the shortest text that does for a value the precision would round, so a
// tensor entry of 3e-35 or 1.23456789012345e-5 is kept whole.
TEST(UrdfBuilders, RealTokenWritesEveryValueSoThatItReadsBack) {
  struct Case {
    double value;
    int precision;
    const char* lexeme;
  };
  // At precision 0, fixed notation turns 2.5 into 2, which is another value, so 2.5 is expected,
  // while 3 survives and stays 3. At precision 10, 1e-14 would become 0.0000000000 and lose
  // everything. 1e20 is exact as a double, so its long fixed form stands.
  const Case cases[] = {
      {.value = 0.5, .precision = 10, .lexeme = "0.5000000000"},
      {.value = -2, .precision = 10, .lexeme = "-2.0000000000"},
      {.value = -0.25, .precision = 10, .lexeme = "-0.2500000000"},
      {.value = 0.5, .precision = 3, .lexeme = "0.500"},
      {.value = 1e20, .precision = 2, .lexeme = "100000000000000000000.00"},
      {.value = 2.5, .precision = 0, .lexeme = "2.5"},
      {.value = 3, .precision = 0, .lexeme = "3"},
      {.value = 0.7071 * (1.0 + 0.0), .precision = 10, .lexeme = "0.7071000000"},
      {.value = 1e-14, .precision = 10, .lexeme = "1e-14"},
      {.value = -1e-14, .precision = 10, .lexeme = "-1e-14"},
      {.value = 3e-35, .precision = 10, .lexeme = "3e-35"},
      {.value = 1.23456789012345e-5, .precision = 10, .lexeme = "1.23456789012345e-05"},
      {.value = 0.12345678901, .precision = 10, .lexeme = "0.12345678901"},
      {.value = 1.0 / 3.0, .precision = 10, .lexeme = "0.3333333333333333"},
      {.value = 0.5, .precision = -1, .lexeme = "0.500000"},
  };
  UrdfPluginImpl impl;
  for (const Case& c : cases) {
    // The precision is read from the plugin object, so it has to be set before realToken is
    // called.
    impl.precision = c.precision;
    Token token = impl.realToken(c.value);
    EXPECT_EQ(token.lexeme, c.lexeme) << c.value << " at " << c.precision;
    EXPECT_EQ(token.type, TokenType::Number);
    EXPECT_EQ(token.line, 0u);
    EXPECT_EQ(token.column, 0u);
    // The comparison is exact, without a tolerance: one lost bit fails it.
    EXPECT_EQ(readBack(token), c.value) << token.lexeme;
  }
}

// Where a fixed-mode stream's digits read back as the value, they are the
// token, ties and long precisions included (the long ones go through the
// stream itself); every other value reads back from its own text.
TEST(UrdfBuilders, RealTokenKeepsTheFixedStreamTextWhereItReadsBack) {
  // The values include the smallest subnormal, the smallest normal and the largest finite double.
  // Negative zero equals zero under ==, so its sign is checked by the text comparison alone: at
  // precision 2 the token must be -0.00.
  const double values[] = {0.125,  0.375,         -0.0,    1.0 / 3.0, 123456.789, -1e-14, 6.02214076e23,
                           5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1};
  // The same value changes sides with the precision: 1.0 / 3.0 is rounded away at 10 decimals but
  // reads back at 17, and 5e-324 is all zeros at 40 decimals yet reads back at 400.
  const int precisions[] = {-1, 0, 2, 10, 17, 40, 400};
  UrdfPluginImpl impl;
  for (int precision : precisions) {
    impl.precision = precision;
    for (double value : values) {
      const std::string fixed = streamFixed(value, precision);
      const std::string lexeme = impl.realToken(value).lexeme;
      double fixedValue = 0;
      // from_chars ignores the locale and accepts the leading minus that the stream writes.
      std::from_chars(fixed.data(), fixed.data() + fixed.size(), fixedValue);
      // Both branches bind: -1e-14 at precision 10 streams as -0.0000000000, which reads as zero,
      // so the token must differ from it.
      if (fixedValue == value) EXPECT_EQ(lexeme, fixed) << value << " at " << precision;
      else EXPECT_NE(lexeme, fixed) << value << " at " << precision;
      EXPECT_EQ(readBack(impl.realToken(value)), value) << lexeme << " at " << precision;
    }
  }
}

TEST(UrdfBuilders, StringTokenQuotesPlainTextOnly) {
  struct Case {
    const char* text;
    const char* lexeme;
  };
  const Case cases[] = {
      {.text = "meshes/base.stl", .lexeme = "\"meshes/base.stl\""},
      {.text = "package://arm/meshes/base.stl", .lexeme = "\"package://arm/meshes/base.stl\""},
      {.text = "\"already quoted\"", .lexeme = "\"already quoted\""},
      {.text = "@\"at string\"", .lexeme = "@\"at string\""},
      {.text = "", .lexeme = "\"\""},
  };
  UrdfPluginImpl impl;
  for (const Case& c : cases) {
    Token token = impl.stringToken(c.text);
    EXPECT_EQ(token.lexeme, c.lexeme) << c.text;
    EXPECT_EQ(token.type, TokenType::String);
  }
}

TEST(UrdfBuilders, AssignmentsSplitTheirPathAtEveryDot) {
  UrdfPluginImpl impl;
  // The precision is left alone here, so the ten decimals expected of the value below are the
  // default.
  auto real = impl.realAssignment("inertia.tensor.e01", 0);
  std::vector<std::string> segments;
  for (const auto& token : real->getTargetSegments()) {
    EXPECT_EQ(token.type, TokenType::Identifier);
    segments.push_back(token.lexeme);
  }
  EXPECT_THAT(segments, ElementsAre("inertia", "tensor", "e01"));
  // The assignment sets a value on a path and declares nothing, hence no modifier, type, members
  // or annotations.
  EXPECT_EQ(real->getTypeModifier().type, TokenType::None);
  EXPECT_FALSE(real->hasType());
  EXPECT_TRUE(real->getMembers().empty());
  EXPECT_TRUE(real->getAnnotations().empty());
  // The builder returns a free-standing assignment; no model owns it yet.
  EXPECT_EQ(real->getOwningModel(), nullptr);
  auto value = real->getValue()->asConstant();
  // This has to be an ASSERT, as the next line dereferences the pointer.
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->getToken().lexeme, "0.0000000000");

  auto text = impl.stringAssignment("contact_geometry.path", "meshes/a.stl");
  // Dots split the path alone: the one in meshes/a.stl belongs to the value and stays there.
  EXPECT_EQ(text->getTargetSegments().size(), 2u);
  EXPECT_EQ(text->getValue()->asConstant()->getToken().lexeme, "\"meshes/a.stl\"");
}

TEST(UrdfBuilders, PoseIsPositionThenRotation) {
  UrdfPluginImpl impl;
  impl.precision = 1;
  // The model starts without members, so the list expected below is everything mapPose writes, in
  // order.
  auto model = ModelDeclaration::create(Token::None(), Token(TokenType::Identifier, "m", 0, 0), Token::None(), {}, {},
                                        {}, {}, {});
  urdf::Pose pose;
  pose.position = urdf::Vector3(1, 2, 3);
  // These components are not of unit length (their squares add up to 0.95), so the expected lines
  // also show that the rotation is written as given, w last, without being normalised.
  pose.rotation = urdf::Rotation(0.1, 0.2, 0.3, 0.9);
  impl.mapPose(pose, "frame", model);
  EXPECT_THAT(flatten(model), ElementsAre("frame.position.x = 1.0", "frame.position.y = 2.0", "frame.position.z = 3.0",
                                          "frame.rotation.x = 0.1", "frame.rotation.y = 0.2", "frame.rotation.z = 0.3",
                                          "frame.rotation.w = 0.9"));
  // mapPose adds the assignments to the model's members but leaves their owner unset, so code
  // working on its result can't find the model through getOwningModel.
  for (const auto& member : model->getMembers()) EXPECT_EQ(member->asVarAssignment()->getOwningModel(), nullptr);
}

TEST(UrdfBuilders, ThePluginsPrecisionReachesEveryRealItWrites) {
  UrdfPlugin plugin;
  // The precision is set on the public plugin before the import; with the default, the mass would
  // come out as 0.5000000000.
  plugin.setPrecision(3);
  auto imported = importUrdf(plugin, robot(link("base",
                                                "<inertial><mass value=\"0.5\"/><inertia ixx=\"1\" ixy=\"0\" "
                                                "ixz=\"0\" iyy=\"1\" iyz=\"0\" izz=\"1\"/></inertial>")));
  ASSERT_TRUE(imported);
  EXPECT_THAT(withPrefix(flatten(imported.model("base")), "inertia.mass"), ElementsAre("inertia.mass = 0.500"));
}

}  // namespace
}  // namespace tavrin::Plugins::Urdf
