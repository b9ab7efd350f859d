// The mapping's codes formatted in both kinds, and language codes as the
// language's own formatter formats them.
#include <string>

#include <gtest/gtest.h>

#include <tavrin/Error.h>
#include <tavrin/ErrorFormatter.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

namespace zelktavrin::test {
namespace {

// Pins the exact text the formatter gives for an error. A table drives the main test: each row
// becomes one error without a parameter and one with the parameter "P", and both results are
// compared as whole strings, prefix included. Separate tests cover an empty parameter and codes
// above the table's range, where the language's own formatter supplies the expected text.
struct FormatCase {
  unsigned long code;
  // Holds the message alone; the test puts the prefix "S:4:7 " in front of it.
  const char* plain;          // the plain diagnostic's message
  const char* withParameter;  // with the parameter "P"
};

// The two wordings of a code are independent. Code 17 has a message only with a parameter, code 1
// only without, and code 5 has both; a kind without a message falls back to its "Unknown ..."
// text. Codes 0, 10 and 28 are unknown in both kinds, so giving one of them a message means
// changing its row. Comparison is exact, down to the trailing space in the row for code 20.
const FormatCase kCases[] = {
    {1, "Expected Simulated Model to inherit one of Physics3D.System or Physics3D.Bodies.RigidBody",
     "Unknown StringParameterError with error code 1"},
    {2, "Interaction must have at least one mateconnector belonging to a RigidBody",
     "Unknown StringParameterError with error code 2"},
    {3, "ZELK is not initialized, did you forget zelkInit?", "Unknown StringParameterError with error code 3"},
    {4, "main_axis and normal in MateConnector must not be parallel", "Unknown StringParameterError with error code 4"},
    {5, "Path is not absolute", "Path P is not absolute"},
    {6, "Invalid .obj file", "P"},
    {7, "Invalid friction model", "Unknown StringParameterError with error code 7"},
    {8, "Duplicate zelk annotation", "Unknown StringParameterError with error code 8"},
    {9, "Instance must be associated with a valid geometry", "Unknown StringParameterError with error code 9"},
    {10, "Unknown Error with error code 10", "Unknown StringParameterError with error code 10"},
    {11, "A rigid body without geometries must have explicit mass and inertia tensor", "P"},
    {12, "A rigid body's mass cannot be negative", "Unknown StringParameterError with error code 12"},
    {13, "A rigid body's inertia tensor must be positive definite", "P"},
    {14, "Two surface contact models have the same material pair referenced",
     "Unknown StringParameterError with error code 14"},
    {15, "MateConnector must be placed in a RigidBody or System", "MateConnector P must be placed in a RigidBody or System"},
    {16, "The assignment is invalid due to an unsupported type assigned to the trait.",
     "Unknown StringParameterError with error code 16"},
    {17, "Unknown Error with error code 17", "Body P must be placed in a System"},
    {18, "TerrainMaterial does not have an ZELK configuration file",
     "TerrainMaterial \"P\" does not have an ZELK configuration file"},
    {19, "A material must be unique, make it a const model", "Material \"P\" must be unique, make it a const model"},
    {0, "Unknown Error with error code 0", "Unknown StringParameterError with error code 0"},
    {20, "A mesh path leaves the folder of its package", "Path P leaves the folder of package "},
    {21, "Mesh file not found", "P"},
    {22, "The package of a mesh path has no package path", "P"},
    {23, "An imported link without inertial data has no mass", "P"},
    {24, "A mesh file is in no format read here", "P"},
    {25, "A shape's size must be finite and not negative", "P"},
    {26, "No angle of a joint lies inside all its rotational ranges", "P"},
    {27, "No position of a joint lies inside all its linear ranges", "P"},
    {28, "Unknown Error with error code 28", "Unknown StringParameterError with error code 28"},
};

TEST(ZelkTavrinErrorFormatterTest, EveryCodeInBothKinds) {
  ZelkTavrinErrorFormatter formatter;
  for (const auto& c : kCases) {
    // The position and source given here come back as the prefix: code 5 yields "S:4:7 Path is not
    // absolute".
    auto plain = tavrin::Error::create(c.code, 4, 7, "S");
    // EXPECT lets the loop go on after a mismatch, and the streamed code tells which row failed.
    EXPECT_EQ(formatter.format(*plain), std::string("S:4:7 ") + c.plain) << c.code;
    auto parameter = tavrin::StringParameterError::create(c.code, 4, 7, "S", "P");
    // The same code in the other kind of error picks the other wording: code 5 now yields "S:4:7
    // Path P is not absolute".
    EXPECT_EQ(formatter.format(*parameter), std::string("S:4:7 ") + c.withParameter) << c.code;
  }
}

TEST(ZelkTavrinErrorFormatterTest, EmptyParameterLeavesThePlaceholderEmpty) {
  ZelkTavrinErrorFormatter formatter;
  // An empty parameter does not switch to the plain wording. The quotes stay with nothing between
  // them, where the plain message would begin with "A material".
  auto error = tavrin::StringParameterError::create(tavrin::zelkerror::MaterialsMustBeUnique, 1, 2, "S", "");
  EXPECT_EQ(formatter.format(*error), "S:1:2 Material \"\" must be unique, make it a const model");
}

TEST(ZelkTavrinErrorFormatterTest, LanguageCodesReadAsTheLanguageFormatsThem) {
  ZelkTavrinErrorFormatter mapping;
  tavrin::ErrorFormatter language;
  // No message is spelled out for these codes, so a rewording in the language's formatter does not
  // break this test as long as the mapping's formatter follows it.
  for (unsigned long code : {10001ul, 10016ul, 20007ul, 30001ul, 30011ul, 99999ul}) {
    auto plain = tavrin::Error::create(code, 3, 5, "file.tavrin");
    EXPECT_EQ(mapping.format(*plain), language.format(*plain)) << code;
    auto parameter = tavrin::StringParameterError::create(code, 3, 5, "file.tavrin", "x");
    EXPECT_EQ(mapping.format(*parameter), language.format(*parameter)) << code;
  }
}

}  // namespace
}  // namespace zelktavrin::test
