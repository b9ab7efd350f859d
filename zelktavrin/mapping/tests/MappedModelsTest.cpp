// The record of which model each assembly was mapped from: a model's loads
// come in the order of their records, whatever was recorded, mapped again
// or let go between them, and loads recorded one after another stay found.
#include <memory>
#include <vector>

#include <gmock/gmock.h>

#include <tavrin/Object.h>
#include <zelktavrin/MappedModels.h>

namespace zelktavrin {
namespace {

using Model = std::shared_ptr<tavrin::Core::Object>;

std::vector<const zelkSDK::Assembly*> loadsOf(const Model& model) {
  std::vector<MappedAssembly> found;
  mappedLoadsOf(*model, found);
  std::vector<const zelkSDK::Assembly*> assemblies;
  for (const auto& load : found) {
    EXPECT_EQ(load.model, model);
    assemblies.push_back(load.assembly);
  }
  return assemblies;
}

TEST(MappedModelsTest, AModelsLoadsComeInTheOrderOfTheirRecords) {
  auto model = std::make_shared<tavrin::Core::Object>("Scene"), other = std::make_shared<tavrin::Core::Object>("Other");
  zelkSDK::AssemblyRef x(new zelkSDK::Assembly()), y(new zelkSDK::Assembly()), z(new zelkSDK::Assembly());
  recordMappedModel(*x, model);
  recordMappedModel(*y, model);
  recordMappedModel(*x, model);  // recorded again for its model: keeps its place
  EXPECT_THAT(loadsOf(model), ::testing::ElementsAre(x.get(), y.get()));

  // Mapped from another model and back: it comes after those recorded since.
  recordMappedModel(*x, other);
  EXPECT_THAT(loadsOf(model), ::testing::ElementsAre(y.get()));
  EXPECT_THAT(loadsOf(other), ::testing::ElementsAre(x.get()));
  recordMappedModel(*z, model);
  recordMappedModel(*x, model);
  EXPECT_THAT(loadsOf(model), ::testing::ElementsAre(y.get(), z.get(), x.get()));
  EXPECT_TRUE(loadsOf(other).empty());

  // A load let go is not answered, and the others keep their order.
  y = nullptr;
  EXPECT_THAT(loadsOf(model), ::testing::ElementsAre(z.get(), x.get()));
  EXPECT_EQ(mappedModelAt(*z).model, model);
}

// Many loads recorded one after another (and many let go between them, whose
// addresses new assemblies may take): each is found as its own model's load,
// alone, and those let go are answered as none.
TEST(MappedModelsTest, LoadsRecordedOneAfterAnotherAreEachTheirModelsOwn) {
  std::vector<std::pair<Model, zelkSDK::AssemblyRef>> kept;
  for (int i = 0; i < 3000; ++i) {
    auto model = std::make_shared<tavrin::Core::Object>("Scene");
    zelkSDK::AssemblyRef assembly(new zelkSDK::Assembly());
    recordMappedModel(*assembly, model);
    if (i % 3 == 0) kept.emplace_back(model, assembly);
    else if (i % 3 == 1) assembly = nullptr;  // the load goes, its model stays
    else model = nullptr;                    // the model goes, its assembly stays
    if (i % 3 == 1) {
      EXPECT_TRUE(loadsOf(model).empty());
    } else if (i % 3 == 2) {
      EXPECT_FALSE(mappedModelAt(*assembly).model);
    }
  }
  for (const auto& [model, assembly] : kept) EXPECT_THAT(loadsOf(model), ::testing::ElementsAre(assembly.get()));
}

}  // namespace
}  // namespace zelktavrin
