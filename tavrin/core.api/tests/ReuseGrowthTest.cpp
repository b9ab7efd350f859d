#include <tavrin/Api.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tavrin/AddressSanitizer.h>
#include <tavrin/Object.h>
#include <tavrin/ReuseStore.h>
#include <tavrin/TavrinContext.h>

#include "TempTree.h"

#ifdef TAVRIN_ADDRESS_SANITIZER
// The sanitizer runtime's count of live heap bytes (its allocator header is
// not installed with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tavrin::Core::Api {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::TempTree;

// What the process holds: under the address sanitizer, the bytes allocated
// and not freed (its quarantine and shadow would hide any trend in the
// resident size); else the resident size.
std::size_t heldBytes() {
#ifdef TAVRIN_ADDRESS_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

// How many inotify instances the process has open.
int inotifyInstances() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec).string() == "anon_inode:inotify") ++count;
  }
  return count;
}

// A long-lived process loading models from ever new bundle folders keeps no
// more than its budget: nothing it holds grows with the number of folders,
// files or paths it has seen, and it watches none of them.
TEST(ReuseGrowth, ThousandsOfDistinctBundleFoldersStayWithinTheBudget) {
  constexpr int kFolders = 3000;
  // Small enough that the store is full long before the second half; the
  // bundle search keeps its headers in the process's store, bounded alike.
  constexpr std::size_t kBudget = std::size_t{1} << 20;
  const auto store = std::make_shared<ReuseStore>(kBudget);
  ReuseStore& headers = *ReuseStore::process();
  headers.clear();
  headers.setBudget(kBudget);
  TempTree tree;
  std::size_t half = 0;
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = "f" + std::to_string(i);
    tree.bundle(folder + "/Parts", "Parts");
    tree.write(folder + "/Parts/Part.tavrin", "Part:\n    size is Real: " + std::to_string(i) + "\n");
    // Alternately a model beside the bundle and one inside it.
    const auto model = i % 2 == 0 ? tree.write(folder + "/M.tavrin", "M:\n    p is Parts.Part\n    total is Real: p.size * 2\n")
                                   : tree.write(folder + "/Parts/M.tavrin", "M:\n    p is Part\n    total is Real: p.size * 2\n");
    {
      TavrinContext context(std::vector<std::string>{(tree / folder).string()}, store);
      auto root = loadModelFromFile(model, std::nullopt, context);
      ASSERT_TRUE(root) << folder;
      ASSERT_FALSE(context.hasErrors()) << folder;
      ASSERT_EQ(root->getDynamic("total"), Any(2.0 * i)) << folder;
    }
    fs::remove_all(tree / folder);
    if (i + 1 == kFolders / 2) half = heldBytes();
  }
  const std::size_t end = heldBytes();
  const double perLoad = (static_cast<double>(end) - static_cast<double>(half)) / (kFolders / 2);
  RecordProperty("bytes_per_load", std::to_string(perLoad));
  EXPECT_LT(perLoad, 1024.0) << "held " << half << " bytes at the half, " << end << " at the end";
  EXPECT_LE(store->usage().bytes, store->budget());
  EXPECT_LE(headers.usage().bytes, headers.budget());
  EXPECT_EQ(inotifyInstances(), 0);
  headers.clear();
  headers.setBudget(ReuseStore::kDefaultBudget);
}

// A kept load of a small model is charged what it holds: beside a bundle of
// many sources in deep folders, each load is kept (the budget is ample) and
// the process's growth per load lies within half and one and a half times
// the store's growth per load. The sources' places, which a kept load once
// copied, cost far more than such a model's documents.
TEST(ReuseGrowth, KeptLoadsOfSmallModelsAreChargedWhatTheyHold) {
  constexpr int kSources = 80;
  constexpr int kLoads = 400;
  const auto store = std::make_shared<ReuseStore>(std::size_t{1} << 30);
  TempTree tree;
  const std::string folder = "deep/folders/of/bundles/with/many/sources";
  const std::string bundle = folder + "/Parts";
  tree.bundle(bundle, "Parts");
  for (int i = 0; i < kSources; ++i)
    tree.write(bundle + "/Part" + std::to_string(i) + ".tavrin",
               "Part" + std::to_string(i) + ":\n    size is Real: " + std::to_string(i) + "\n");
  const auto load = [&](int i) {
    const auto model = tree.write("M" + std::to_string(i) + ".tavrin",
                                  "M:\n    p is Parts.Part1\n    total is Real: p.size * " + std::to_string(i) + "\n");
    TavrinContext context(std::vector<std::string>{(tree / folder).string()}, store);
    auto root = loadModelFromFile(model, std::nullopt, context);
    ASSERT_TRUE(root) << i;
    ASSERT_FALSE(context.hasErrors()) << i;
    ASSERT_EQ(root->getDynamic("total"), Any(1.0 * i)) << i;
  };
  // The bundle set is made and kept by the first loads.
  for (int i = 0; i < 10; ++i) load(i);
  const std::size_t heldBefore = heldBytes(), chargedBefore = store->usage().bytes;
  for (int i = 10; i < 10 + kLoads; ++i) load(i);
  const double held = static_cast<double>(heldBytes()) - static_cast<double>(heldBefore);
  const double charged = static_cast<double>(store->usage().bytes) - static_cast<double>(chargedBefore);
  RecordProperty("held_per_charged", std::to_string(held / charged));
  EXPECT_GT(held, 0.5 * charged) << "held " << held / kLoads << " bytes per load, charged " << charged / kLoads;
  EXPECT_LT(held, 1.5 * charged) << "held " << held / kLoads << " bytes per load, charged " << charged / kLoads;
}

}  // namespace
}  // namespace tavrin::Core::Api
