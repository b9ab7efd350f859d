// The test bundle loaded by the language context: narrowed members, trait
// members and base-class methods through the evaluator.
#include <gtest/gtest.h>

#include <tavrin/Api.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/GenTest/Bundle.h>
#include <tavrin/Math/Bundle.h>
#include <tavrin/TavrinContext.h>
#include <tavrin/TavrinContextInternal.h>

namespace tavrin::GenTest {
namespace {

using tavrin::Core::Any;

// A context over the standard bundles and the test bundle, with the test
// bundle's classes registered.
struct GenTestContext {
  tavrin::Core::Api::TavrinContext context{std::vector<std::string>{TAVRIN_BUNDLES_DIR, TAVRIN_TEST_BUNDLES_DIR}};

  GenTestContext() {
    auto* registry = context.internal->evaluatorContext().get();
    Math_register_factories(registry);
    GenTest_register_factories(registry);
  }
  // The model's root; each diagnostic fails the test.
  std::shared_ptr<tavrin::Core::Object> load(const std::string& text) {
    auto root = tavrin::Core::Api::loadModelFromString(text, std::nullopt, context);
    ErrorFormatter formatter;
    for (const auto& error : context.getErrors()) ADD_FAILURE() << formatter.format(*error);
    return root;
  }
};

TEST(GeneratedEndToEndTest, ModelUsesTheGeneratedClasses) {
  GenTestContext context;
  auto root = context.load(R"(Garage:
    front is GenTest.Wheel:
        mass: 3
    holder is GenTest.WheelHolder:
        main: front
        tag: "front"
    doubled is Real: front.scaled(2)
    probe is GenTest.Probe
    spare is GenTest.Part: GenTest.Spare
)");
  ASSERT_TRUE(root);
  auto front = std::dynamic_pointer_cast<Wheel>(root->getDynamic("front").asObject());
  auto holder = std::dynamic_pointer_cast<WheelHolder>(root->getDynamic("holder").asObject());
  ASSERT_TRUE(front && holder);
  EXPECT_EQ(holder->main(), front);
  EXPECT_EQ(holder->tag(), "front");
  EXPECT_EQ(root->getDynamic("doubled"), Any(6.0));
  auto probe = std::dynamic_pointer_cast<Probe>(root->getDynamic("probe").asObject());
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->initCount, 1);
  // The const model's one instance: of its own class, named after the model
  // and owned by no one.
  auto spare = std::dynamic_pointer_cast<Spare>(root->getDynamic("spare").asObject());
  ASSERT_TRUE(spare);
  EXPECT_EQ(spare->getName(), "GenTest.Spare");
  EXPECT_FALSE(spare->getOwner());
  EXPECT_EQ(spare->radius(), 0.25);
}

// A wheel's own port names the wheel as its source (`source: this`) without
// keeping it alive: the tree goes with the context and the root.
TEST(GeneratedEndToEndTest, OwnPortNamesItsCarrierWithoutACycle) {
  std::weak_ptr<tavrin::Core::Object> wheel;
  {
    GenTestContext context;
    auto root = context.load("Shed:\n    w is GenTest.Wheel\n");
    ASSERT_TRUE(root);
    auto w = std::dynamic_pointer_cast<Wheel>(root->getDynamic("w").asObject());
    ASSERT_TRUE(w && w->port());
    EXPECT_EQ(w->port()->getDynamic("source").asObject(), w);
    wheel = w;
  }
  EXPECT_TRUE(wheel.expired());
}

// Lists naming their holder or an owner (`spares: [this]`), in a member of a
// generated class and in one held by name, read back the model and keep it
// alive no longer than its context and root.
TEST(GeneratedEndToEndTest, ListsNamingTheirHolderFormNoCycle) {
  std::weak_ptr<tavrin::Core::Object> shed;
  {
    GenTestContext context;
    auto root = context.load(R"(Shed is GenTest.Wheel:
    rack is GenTest.Holder:
        spares: [this]
    own is GenTest.Part[]: [this]
)");
    ASSERT_TRUE(root);
    auto rack = std::dynamic_pointer_cast<Holder>(root->getDynamic("rack").asObject());
    ASSERT_TRUE(rack);
    ASSERT_EQ(rack->spares().size(), 1u);
    EXPECT_EQ(rack->spares()[0], root);
    EXPECT_EQ(root->getDynamic("own"), Any(Any::Array{Any(root)}));
    shed = root;
  }
  EXPECT_TRUE(shed.expired());
}

}  // namespace
}  // namespace tavrin::GenTest
