// The material natives over model type, density and unique_name: the name a
// material has after one and after two initialisations, and whether it is
// the default material.
#include <tavrin/ErrorReporter.h>
#include <tavrin/RuntimeContext.h>

#include "EndToEndSupport.h"

namespace tavrin::Physics::test {
namespace {

struct MaterialCase {
  std::string declaration;  // of the member `m` below the root
  std::string uniqueName;
  bool isDefault;
};

const std::vector<MaterialCase> kCases = {
    {"m is Physics.Charges.Material", "Physics.Charges.Material", true},
    {"m is Physics.Charges.Material:\n        density: 7800", "Physics.Charges.Material", false},
    {"m is Physics.Charges.Material:\n        unique_name: \"steel\"", "steel", true},
    {"m is Physics.Charges.Material:\n        unique_name: \"steel\"\n        density: 7800", "steel", false},
    {"m is Physics.Charges.LinearElasticMaterial", "Physics.Charges.LinearElasticMaterial", false},
    {"m is Physics.Charges.LinearElasticMaterial:\n        unique_name: \"rubber\"", "rubber", false},
    // A model of the user's that extends the bundle's material.
    {"m is Soft", "Soft", false},
    {"m is Soft:\n        unique_name: \"foam\"", "foam", false},
};

TEST(MaterialTest, UniqueNameAndDefaultOverModelDensityAndName) {
  RuntimeContext runtime(std::make_shared<ErrorReporter>());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.declaration);
    auto context = standardContext();
    auto root = load(*context, "Soft is Physics.Charges.Material\nLab:\n    " + c.declaration +
                                   "\n    answer is Bool: m.is_default_material()\n");
    ASSERT_TRUE(root);
    auto material = member<Charges::Material>(root, "m");
    ASSERT_TRUE(material);
    EXPECT_EQ(material->unique_name(), c.uniqueName);
    EXPECT_EQ(material->is_default_material(), c.isDefault);
    EXPECT_EQ(root->getDynamic("answer"), Any(c.isDefault)) << "through the method table";
    std::string uuid = material->getUuid();
    material->triggerOnInit(runtime);
    material->on_init(runtime);
    EXPECT_EQ(material->unique_name(), c.uniqueName) << "a second initialisation changes nothing";
    EXPECT_EQ(material->getUuid(), uuid);
  }
}

// A material made natively has no model: its name stays as it is, it is no
// default material, and nothing is dereferenced.
TEST(MaterialTest, WithoutAModel) {
  tavrin::Core::EvaluatorContext registry;
  registerStandardBundles(registry);  // fills the method tables
  RuntimeContext runtime(std::make_shared<ErrorReporter>());
  for (const char* name : {"", "given"}) {
    auto material = std::make_shared<Charges::Material>();
    material->setDynamic("unique_name", Any(name));
    material->triggerOnInit(runtime);
    EXPECT_EQ(material->unique_name(), name);
    EXPECT_FALSE(material->is_default_material());
    EXPECT_EQ(material->callDynamic("is_default_material", {}), Any(false));
    EXPECT_FALSE(material->getUuid().empty()) << "the object's own initialisation still runs";
  }
}

}  // namespace
}  // namespace tavrin::Physics::test
