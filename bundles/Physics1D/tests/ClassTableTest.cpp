// Every class of the bundle through its factory, one row per class, and what
// the bundle's register function enters.
#include <set>

#include "Physics1DTestSupport.h"
#include "Physics1D_internal.h"

extern "C" void Physics1D_register_factories(tavrin::Core::EvaluatorContext* context);

namespace tavrin::Physics1D::test {
namespace {

std::map<std::string, std::string> bases() {
  auto out = physicsBases();
  for (const auto& row : physics1DRows()) out[row.key] = row.base;
  return out;
}

TEST_F(Physics1DTest, EveryClassHasItsTypeListAndListings) {
  const auto rows = physics1DRows();
  ASSERT_EQ(rows.size(), 13u);
  for (const auto& row : rows) expectClassRow(registry, row, bases());
}

// The register function enters the thirteen factories and nothing else, the
// same again when it runs a second time, into this or another context; the
// method tables it would fill stay empty.
TEST(Physics1DRegistrationTest, FactoriesOnlyAndTheSameEveryTime) {
  std::set<std::string> expected;
  for (const auto& row : physics1DRows()) expected.insert(row.key);
  expectFactoriesOnlyEveryTime(&Physics1D_register_factories, expected);
  const std::unordered_map<std::string, tavrin::bundle::MethodWrapper>* tables[] = {
      &Bodies::Physics1D__Bodies__Body__methodMap,
      &Bodies::Physics1D__Bodies__Inertia__methodMap,
      &Bodies::Physics1D__Bodies__Kinematics__methodMap,
      &Bodies::Physics1D__Bodies__LinearBody__methodMap,
      &Bodies::Physics1D__Bodies__LinearKinematics__methodMap,
      &Bodies::Physics1D__Bodies__RotationalBody__methodMap,
      &Bodies::Physics1D__Bodies__RotationalKinematics__methodMap,
      &Charges::Physics1D__Charges__LinearConnector__methodMap,
      &Charges::Physics1D__Charges__MateConnector__methodMap,
      &Charges::Physics1D__Charges__RotationalConnector__methodMap,
      &Interactions::Physics1D__Interactions__Mate__methodMap,
      &Interactions::Physics1D__Interactions__RotationalVelocityMotor__methodMap,
      &Interactions::Physics1D__Interactions__VelocityMotor__methodMap,
  };
  for (const auto* table : tables) EXPECT_TRUE(table->empty());
}

// A name no class of the chain declares is a field of the object itself,
// listed after the members.
TEST_F(Physics1DTest, UnknownNamesAreFieldsOfTheObject) {
  for (const char* key : {"Physics1D::Bodies::RotationalBody", "Physics1D::Interactions::RotationalVelocityMotor",
                          "Physics1D::Charges::LinearConnector"}) {
    auto object = make(key);
    EXPECT_TRUE(object->getDynamic("Velocity").isUndefined()) << key;
    object->setDynamic("Velocity", Any(2.5));
    EXPECT_EQ(object->getDynamic("Velocity"), Any(2.5)) << key;
    EXPECT_EQ(entryNames(*object).back(), "Velocity") << key;
  }
}

}  // namespace
}  // namespace tavrin::Physics1D::test
