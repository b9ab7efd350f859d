#include <tavrin/TavrinContext.h>
#include <tavrin/TavrinContextInternal.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tavrin/AnalysisContext.h>
#include <tavrin/Document.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Import.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/TypeNodes.h>
#include <tavrin/Parser.h>
#include <tavrin/Plugin.h>

#include "TempTree.h"

namespace tavrin::Core::Api {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using tavrin::testing::TempTree;

// Serves imports of its extensions with a document parsed from a fixed text
// and records the keys it was handed.
class FakePlugin : public Plugin {
 public:
  FakePlugin(std::vector<std::string> extensions, bool source, std::string text = "Imported:\n    x is Real: 1\n")
      : extensions_(std::move(extensions)), source_(source), text_(std::move(text)) {}

  std::shared_ptr<Document> parse(const std::string& key, std::shared_ptr<Import>, ErrorReporter& reporter) override {
    keys.push_back(key);
    return Parser::parseDocument(text_, "fake", reporter);
  }
  std::vector<std::string> extensions() override { return extensions_; }
  void setPrecision(int) override {}
  bool keyShouldBeSource() override { return source_; }

  std::vector<std::string> keys;

 private:
  std::vector<std::string> extensions_;
  bool source_;
  std::string text_;
};

// The path of every document context, relative to the tree where it lies in it.
std::vector<std::string> contextPaths(TavrinContext& context, const TempTree& tree) {
  std::vector<std::string> paths;
  for (const auto& each : context.internal->documents()) {
    auto relative = each->path.lexically_relative(tree.root());
    paths.push_back(relative.empty() || *relative.begin() == ".." ? each->path.string() : relative.string());
  }
  return paths;
}

std::vector<ErrorCode> codes(TavrinContext& context) {
  std::vector<ErrorCode> result;
  for (const auto& error : context.getErrors()) result.push_back(error->getErrorCode());
  return result;
}

TEST(DeriveBundlePaths, SplitsTheEnvironmentVariable) {
  ::setenv("TAVRIN_BUNDLE_PATH", "/one:/two", 1);
  EXPECT_THAT(TavrinContext::deriveBundlePaths(), ElementsAre("/one", "/two"));
  TavrinContext context;
  EXPECT_THAT(context.internal->getBundlePaths(), ElementsAre("/one", "/two"));
  ::unsetenv("TAVRIN_BUNDLE_PATH");
  EXPECT_TRUE(TavrinContext::deriveBundlePaths().empty());
  EXPECT_THAT(TavrinContext::deriveBundlePaths("/only"), ElementsAre("/only"));
}

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.bundle("lib/A", "A");
    tree.write("lib/A/a2.tavrin", "A2:\n    v is Real: 1\n");
    tree.write("lib/A/a1.tavrin", "A1:\n    v is Real: 1\n");
    tree.bundle("lib/B", "B", "", {"A"});
    tree.write("lib/B/b.tavrin", "Bm:\n    v is Real: 1\n");
    tree.write("lib/B/Sub/Deeper/deep.tavrin", "Deep:\n    v is Real: 1\n");
  }
  std::vector<std::string> bundlePaths() const { return {(tree / "lib").string()}; }

  TempTree tree;
};

TEST_F(ContextTest, StringComesFirstThenEveryBundleInSearchOrder) {
  TavrinContext context(bundlePaths());
  auto result = parseFromString("M:\n    x is Real: (\n", context);
  EXPECT_THAT(contextPaths(context, tree),
              ElementsAre("<no file>", "lib/A/a1.tavrin", "lib/A/a2.tavrin", "lib/B/Sub/Deeper/deep.tavrin",
                          "lib/B/b.tavrin"));
  ASSERT_TRUE(result.document);
  EXPECT_EQ(result.document->getSourceId(), "<no file>");
  EXPECT_EQ(result.documents.size(), 5u);
  EXPECT_EQ(result.documents.front(), result.document);
  ASSERT_TRUE(context.hasErrors());
  EXPECT_EQ(context.getErrors()[0]->getSourceId(), "<no file>");
  EXPECT_THAT(result.documents[3]->getNamespace(), ElementsAre("B", "Sub", "Deeper"));
  EXPECT_TRUE(result.document->getNamespace().empty());

  auto copy = context.getErrors();
  copy.clear();
  EXPECT_TRUE(context.hasErrors());
}

TEST_F(ContextTest, FileOutsideEveryBundleIsTheDefaultBundle) {
  auto file = tree.write("loose/model.tavrin", "M:\n    v is Real: 1\n");
  TavrinContext context(bundlePaths());
  auto result = parseFromFile(file, context);
  ASSERT_TRUE(result.document);
  EXPECT_EQ(contextPaths(context, tree).front(), "loose/model.tavrin");
  EXPECT_EQ(context.internal->documents().front()->bundleConfig.name, "<default>");
  EXPECT_TRUE(result.document->getNamespace().empty());
  EXPECT_EQ(result.documents.size(), 5u);
}

TEST_F(ContextTest, FileInABundleComesAfterItsDependencies) {
  TavrinContext context(bundlePaths());
  auto result = parseFromFile(tree / "lib/B/b.tavrin", context);
  ASSERT_TRUE(result.document);
  EXPECT_THAT(contextPaths(context, tree),
              ElementsAre("lib/A/a1.tavrin", "lib/A/a2.tavrin", "lib/B/Sub/Deeper/deep.tavrin", "lib/B/b.tavrin"));
  EXPECT_THAT(result.document->getNamespace(), ElementsAre("B"));
  EXPECT_EQ(context.internal->getBundlePaths().back(), (tree / "lib/B").string());
  EXPECT_FALSE(context.hasErrors());

  context.internal->prepareAnalysis();
  auto lookups = context.internal->analysisContext()->getBundles();
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_EQ(lookups[0].bundleName, "A");
  EXPECT_EQ(lookups[1].documentContexts.size(), 2u);
}

TEST_F(ContextTest, MissingFileAndUnresolvedDependenciesGiveNoDocument) {
  TavrinContext context(bundlePaths());
  EXPECT_FALSE(parseFromFile(tree / "lib/B/none.tavrin", context).document);
  ASSERT_THAT(codes(context), ElementsAre(30009u));
  EXPECT_EQ(context.getErrors()[0]->getLine(), 0u);
  EXPECT_EQ(context.getErrors()[0]->getSourceId(), (tree / "lib/B/none.tavrin").string());

  tree.bundle("lib/C", "C", "", {"A==7"});
  tree.write("lib/C/c.tavrin", "");
  EXPECT_FALSE(parseFromFile(tree / "lib/C/c.tavrin", context).document);
  EXPECT_THAT(codes(context), ElementsAre(30009u, 30011u));
}

TEST_F(ContextTest, DirectoryOrUnreadableFileIsADiagnosticNamingIt) {
  TavrinContext context(bundlePaths());
  const std::string directory = (tree / "lib/B").string();
  EXPECT_FALSE(parseFromFile(directory, context).document);
  ASSERT_THAT(codes(context), ElementsAre(30012u));
  auto error = std::dynamic_pointer_cast<StringParameterError>(context.getErrors()[0]);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->getStringParameter(), "\"" + directory + "\" is a directory");
  EXPECT_EQ(error->getSourceId(), directory);

  // Permissions hold for everyone but the superuser.
  if (geteuid() == 0) GTEST_SKIP() << "a superuser reads every file";
  const std::string locked = tree.write("locked.tavrin", "M:\n    x is Real: 1\n").string();
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  EXPECT_FALSE(parseFromFile(locked, context).document);
  ASSERT_THAT(codes(context), ElementsAre(30012u, 30012u));
  error = std::dynamic_pointer_cast<StringParameterError>(context.getErrors()[1]);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->getStringParameter(), "\"" + locked + "\" cannot be read: Permission denied");
}

// A bundle source listed but gone by the time it is read (here a link to
// nothing) is a diagnostic naming it; the rest of the bundle parses.
TEST_F(ContextTest, BundleSourceGoneBeforeItIsReadIsADiagnostic) {
  const fs::path gone = tree / "lib/B/gone.tavrin";
  fs::create_symlink(tree / "nowhere.tavrin", gone);
  TavrinContext context(bundlePaths());
  ParseResult result;
  ASSERT_NO_THROW(result = parseFromFile(tree / "lib/B/b.tavrin", context));
  EXPECT_TRUE(result.document);
  ASSERT_THAT(codes(context), ElementsAre(30012u));
  EXPECT_EQ(context.getErrors()[0]->getSourceId(), gone.string());
  auto error = std::dynamic_pointer_cast<StringParameterError>(context.getErrors()[0]);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->getStringParameter(),
            "\"" + gone.string() + "\" cannot be read: Failed to open file \"" + gone.string() + "\"");
}

TEST_F(ContextTest, MalformedBundleConfigurationThrowsItsMessage) {
  tree.write("lib/Bad/config.tavrin", "config is BundleConfig:\n    version: \"1\"\n");
  TavrinContext context(bundlePaths());
  try {
    parseFromString("M:\n", context);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), (tree / "lib/Bad/config.tavrin").string() + ":1:1 BundleConfig must contain a name");
  }
}

TEST_F(ContextTest, PluginServesAnImportAfterTheBundles) {
  auto urdf = tree.write("data/robot.fake", "<robot/>");
  tree.write("lib/A/a1.tavrin", "import \"" + urdf.string() + "\" as Robots.Arm\nA1:\n    v is Real: 1\n");
  auto plugin = std::make_shared<FakePlugin>(std::vector<std::string>{".fake"}, true);
  TavrinContext context(bundlePaths());
  registerPlugin(plugin, context);
  auto result = parseFromFile(tree / "lib/B/b.tavrin", context);
  ASSERT_TRUE(result.document);
  EXPECT_THAT(contextPaths(context, tree), ElementsAre("lib/A/a1.tavrin", "lib/A/a2.tavrin",
                                                       "lib/B/Sub/Deeper/deep.tavrin", "lib/B/b.tavrin",
                                                       "data/robot.fake"));
  EXPECT_THAT(plugin->keys, ElementsAre("<robot/>"));
  // The importing document's namespace, then the "as" segments but the last.
  EXPECT_THAT(result.documents.back()->getNamespace(), ElementsAre("A", "Robots"));
  EXPECT_EQ(context.internal->documents().back()->bundleConfig.name, "B");

  context.internal->prepareAnalysis();
  auto lookups = context.internal->analysisContext()->getBundles();
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_EQ(lookups[1].documentContexts.back()->path, urdf);
  EXPECT_FALSE(context.hasErrors());
}

TEST_F(ContextTest, ImportsWithoutFileOrPluginAreReported) {
  auto other = tree.write("data/robot.other", "");
  TavrinContext context(std::vector<std::string>{});
  registerPlugin(std::make_shared<FakePlugin>(std::vector<std::string>{".fake"}, false), context);
  parseFromString("import \"" + (tree / "data/none.fake").string() + "\"\nimport \"" + other.string() +
                      "\"\nimport \"" + (tree / "data/ROBOT.FAKE").string() + "\"\nM:\n    v is Int: 1\n",
                  context);
  EXPECT_THAT(codes(context), ElementsAre(10023u, 10022u, 10023u));
  EXPECT_EQ(context.getErrors()[1]->getLine(), 2u);
  EXPECT_EQ(context.getErrors()[1]->getSourceId(), "<no file>");
}

TEST_F(ContextTest, FindTypeResolvesThroughTheLookupCaches) {
  tree.write("lib/A/a1.tavrin", "Shape:\n    v is Real: 1\n");
  TavrinContext context(bundlePaths());
  auto document = parseFromString("Local:\n    v is Real: 1\n", context).document;
  context.internal->prepareAnalysis();
  auto analysis = context.internal->analysisContext();
  analysis->cacheNsLookups();

  auto token = [](const std::string& lexeme) {
    auto kind = TokenType::Identifier;
    if (lexeme == "[") kind = TokenType::LeftBracket;
    if (lexeme == "]") kind = TokenType::RightBracket;
    return Token(kind, lexeme, 1, 1);
  };
  auto find = [&](std::vector<std::string> lexemes) {
    std::vector<Token> segments;
    for (const auto& lexeme : lexemes) segments.push_back(token(lexeme));
    return analysis->findType(*document, segments);
  };
  EXPECT_EQ(find({"Real"}), analysis->realType);
  EXPECT_EQ(find({"Real"}), find({"Real"}));
  EXPECT_FALSE(find({"real"}));
  auto ints = std::dynamic_pointer_cast<ArrayType>(find({"Int", "[", "]"}));
  ASSERT_TRUE(ints);
  EXPECT_EQ(ints->getTypeOfArray(), analysis->intType);
  EXPECT_FALSE(find({"Nope", "[", "]"}));
  auto shape = std::dynamic_pointer_cast<ModelDeclaration>(find({"A", "Shape"}));
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->getName(), "Shape");
  EXPECT_FALSE(find({"Shape"}));  // a bundle's names are qualified from a loose source
  EXPECT_TRUE(find({"Local"}));
}

TEST(Plugins, FirstPluginKeepsAnExtension) {
  TavrinContext context(std::vector<std::string>{});
  auto first = std::make_shared<FakePlugin>(std::vector<std::string>{".urdf"}, true);
  auto second = std::make_shared<FakePlugin>(std::vector<std::string>{".urdf", ".zelk"}, false);
  registerPlugin(first, context);
  registerPlugin(second, context);
  EXPECT_THAT(getRegisteredPlugins(context), ElementsAre(first, second));
  EXPECT_EQ(context.internal->resolvePluginExtensions(), (std::unordered_set<std::string>{".urdf", ".zelk"}));
}

}  // namespace
}  // namespace tavrin::Core::Api
