// The entry points as a program calls them: loads from files and strings
// with their options and results, the bundle-path list, the printed
// diagnostics and migration hint, the JSON dump, one plugin run by itself,
// the formatted diagnostics and the log level.
#include <gmock/gmock.h>

#include <filesystem>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include <UrdfPlugin.h>
#include <tavrin/CodedErrors.h>
#include <tavrin/Error.h>
#include <tavrin/Object.h>
#include <tavrin/TavrinContext.h>
#include <zelk/Object.h>
#include <zelkIO/ZelkIO.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/EntryPoints.h>
#include <zelktavrin/Load.h>
#include <zelktavrin/LoadStages.h>
#include <zelktavrin/Result.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkCache.h>
#include <zelktavrin/ZelkPlugin.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include "LogCapture.h"
#include "TempTree.h"

namespace zelktavrin {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::LogCapture;
using tavrin::testing::TempTree;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The build passes both directories in as macros, so the tests read the bundles and the example
// where they lie.
const std::string kBundles = TAVRIN_BUNDLES_DIR;
const std::string kPendulum = std::string(TAVRIN_EXAMPLES_DIR) + "/pendulum/Pendulum.tavrin";
// A well-formed UUID. The option tests also cut and swap its characters to get malformed ones.
const std::string kNamespace = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// What fmt writes around a diagnostic (bold, 24-bit red) and a hint (bold).
const std::string kRed = "\x1b[1m\x1b[38;2;255;000;000m";
const std::string kBold = "\x1b[1m";
const std::string kReset = "\x1b[0m";

// Sets an environment variable for one scope (null: unsets it), and puts
// back what was there.
class ScopedEnv {
 public:
  // The old value is copied before setenv runs, because the pointer from getenv may not survive
  // the change. A variable that was unset leaves `previous` without a value, while one that was
  // set but empty holds "", so the destructor can restore either state.
  ScopedEnv(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) previous = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { previous ? ::setenv(name, previous->c_str(), 1) : ::unsetenv(name); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Kept as a bare pointer, so the name has to outlive the object; the tests pass string literals.
  const char* name;
  std::optional<std::string> previous;
};

// Captured output is no terminal: the tests that check the styled lines ask
// for colour, whatever the environment they run in says.
class StyledDiagnostics : public ::testing::Environment {
  // Runs before the first test. NO_COLOR has to go as well, since it would win over the forced
  // colour.
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    ::setenv("CLICOLOR_FORCE", "1", 1);
  }
};
// GoogleTest takes ownership of the environment, so nothing deletes it here. Registering it from a
// static initialiser puts it in place before the tests are run.
[[maybe_unused]] const auto* const kStyled = ::testing::AddGlobalTestEnvironment(new StyledDiagnostics);

// Two models in one text, so that a test can tell a choice by name from the default. Asking for
// "Scene" gives two bodies, first and second; without a name the last model, Other, is evaluated.
const char* kTwoBodies = R"(Scene is Physics3D.System:
    first is Physics3D.Bodies.RigidBody:
        is_dynamic: true
        inertia.mass: 1.0
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(1, 1, 1)
    second is Physics3D.Bodies.RigidBody:
        inertia.mass: 2.0
        shape is Physics3D.Charges.Sphere:
            radius: 0.5
Other is Physics3D.System:
    lone is Physics3D.Bodies.RigidBody:
        shape is Physics3D.Charges.Sphere:
            radius: 0.5
)";

// Keeps the order in which the assembly lists its bodies, and the callers' ElementsAre checks
// depend on that order.
std::vector<std::string> bodyNames(const zelkSDK::Assembly& assembly) {
  std::vector<std::string> names;
  for (const auto& body : assembly.getRigidBodies()) names.push_back(body->getName().str());
  return names;
}

std::vector<std::string> subAssemblyNames(const zelkSDK::Assembly& assembly) {
  std::vector<std::string> names;
  for (const auto& sub : assembly.getAssemblies()) names.push_back(sub->getName().str());
  return names;
}

// Reads each entry without a null check, so it is meant for lists that a load returned.
std::vector<tavrin::ErrorCode> codes(const tavrin::Errors& errors) {
  std::vector<tavrin::ErrorCode> result;
  for (const auto& error : errors) result.push_back(error->getErrorCode());
  return result;
}

// Turns a thrown text into a value, so that tests can compare it in full. Only std::runtime_error
// and types derived from it are caught; any other exception leaves the helper and fails the test.
// A call that returns normally yields a text that equals none of the expected messages.
std::string message(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// GoogleTest builds a new fixture for each test, so no test sees the listeners that another one
// added to its simulation. The order of the members matters: the engine is initialised before the
// simulation is created and shut down after the fixture's reference to it is gone.
class EntryPointsTest : public ::testing::Test {
 protected:
  zelk::AutoInit engine;
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
};

// --- The bundle-path list ----------------------------------------------------

TEST(ResolveBundlePathsTest, EntriesBecomeCanonicalOrNameTheMissingOneAsWritten) {
  // The tree holds one item for each way an entry can turn out: plain directories, a nested one to
  // step out of, a symlink to b, and a file that must be refused.
  TempTree tree;
  fs::create_directories(tree / "a/inner");
  fs::create_directories(tree / "b");
  fs::create_directory_symlink(tree / "b", tree / "link");
  tree.write("file.txt", "not a bundle\n");
  // The expected paths are canonical too, because the temporary directory may itself lie behind a
  // symlink.
  const std::string a = fs::canonical(tree / "a").generic_string();
  const std::string b = fs::canonical(tree / "b").generic_string();
  // Entries such as "a" are resolved against the working directory, so the test moves into the
  // tree. The old directory is kept and restored at the end for the tests that follow.
  const fs::path cwd = fs::current_path();
  fs::current_path(tree.root());

  // An empty `error` marks a list that must resolve; otherwise `resolved` is not looked at.
  struct Case {
    std::string list;
    std::vector<std::string> resolved;
    std::string error;
  };
  // "a::b" splits into "a", "" and "b", and the empty middle entry is refused; "a:" ends in an
  // empty entry, and "" is a single one. "missing dir " keeps its trailing space in the message,
  // which shows that entries are not trimmed. "a/inner/.." comes back as the path of a, and "link"
  // as the path of b.
  const Case cases[] = {
      {"a:b", {a, b}, ""},
      {"a/inner/..", {a}, ""},
      {(tree / "a").string() + ":link", {a, b}, ""},
      {"a::b", {}, "No such file or directory \"\" "},
      {"", {}, "No such file or directory \"\" "},
      {"a:", {}, "No such file or directory \"\" "},
      {"a:missing dir :b", {}, "No such file or directory \"missing dir \" "},
      // A file is no bundle directory.
      {"a:file.txt", {}, "No such file or directory \"file.txt\" "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    if (c.error.empty()) EXPECT_EQ(resolve_bundle_paths(c.list), c.resolved);
    else EXPECT_EQ(message([&] { resolve_bundle_paths(c.list); }), c.error);
  }
  fs::current_path(cwd);
}

// --- The two records ---------------------------------------------------------

TEST(OptParamsTest, ChainsLeaveTheirStartUnchangedAndRefuseBadNamespaces) {
  LogCapture log;
  const OptParams empty;
  const OptParams named = empty.with_model_name("Scene");
  const OptParams both = named.with_uuidv5(kNamespace);
  EXPECT_FALSE(empty.model_name() || empty.uuidv5_namespace_id());
  EXPECT_EQ(named.model_name(), "Scene");
  EXPECT_FALSE(named.uuidv5_namespace_id());
  EXPECT_EQ(both.model_name(), "Scene");
  EXPECT_EQ(both.uuidv5_namespace_id(), kNamespace);
  // An empty name is still a set name, unlike the absent one of the empty record.
  EXPECT_EQ(empty.with_model_name("").model_name(), "");

  // Two near misses: one text is a character short, 35 instead of 36. The other has the right
  // length, but its first hyphen has changed places with the digit after it, so a check of the
  // length alone would let it through.
  const std::string shortText = kNamespace.substr(1);
  std::string misplaced = kNamespace;
  std::swap(misplaced[8], misplaced[9]);
  EXPECT_FALSE(empty.with_uuidv5(shortText).uuidv5_namespace_id());
  EXPECT_FALSE(empty.with_uuidv5(misplaced).uuidv5_namespace_id());
  // This record already has a namespace, and the refused text must not clear it.
  EXPECT_EQ(both.with_uuidv5("nope").uuidv5_namespace_id(), kNamespace);
  // ElementsAre asks for exactly these three lines, so the accepted namespace above must have
  // logged nothing.
  EXPECT_THAT(log.lines(),
              ElementsAre("error uuidv5_namespace_id " + shortText + " is not a valid UUID, parameter ignored",
                          "error uuidv5_namespace_id " + misplaced + " is not a valid UUID, parameter ignored",
                          "error uuidv5_namespace_id nope is not a valid UUID, parameter ignored"));

  EXPECT_EQ(nulloptIfEmpty(""), std::nullopt);
  EXPECT_EQ(nulloptIfEmpty("x"), "x");
}

TEST(ResultTest, HoldsWhatItIsGivenAndHandsOutCopies) {
  auto error = tavrin::Error::create(10001, 1, 2, "src");
  Result result(nullptr, nullptr, {error}, nullptr);
  EXPECT_EQ(result.assembly(), nullptr);
  // The accessor hands out a copy: clearing it must leave the list inside the result as it was.
  auto errors = result.errors();
  errors.clear();
  EXPECT_THAT(result.errors(), ElementsAre(error));

  zelk::ref_ptr<zelkSDK::Assembly> assembly = new zelkSDK::Assembly();
  const Result holding(assembly.get(), nullptr, {}, nullptr);
  // Once the local reference is dropped, `holding` is the only owner left, and the raw pointer
  // merely serves for comparison. The copy made in the last check takes a reference of its own,
  // and reading the name through it needs a living assembly.
  zelkSDK::Assembly* raw = assembly.get();
  assembly = nullptr;
  EXPECT_EQ(holding.assembly(), raw);
  EXPECT_EQ(Result(holding).assembly()->getName().str(), raw->getName().str());
}

// --- Printed diagnostics and the migration hint ------------------------------

TEST(MigrationHintTest, FirstOutdatedStandardBundleDependencyEarnsTheHint) {
  // Each dependency sits at 1:1 of config.tavrin, which makes the printed position predictable.
  const auto dependency = [](const std::string& text) {
    return tavrin::DependencyNotSatisfied::create(1, 1, text, "config.tavrin");
  };
  const std::string line = "config.tavrin:1:1 The dependency Physics==0.14.0 could not be satisfied";
  struct Case {
    std::string name;
    tavrin::Errors errors;
    std::string version;
  };
  // The version to compare with is 0.15.8. Vehicles earns no hint at any version, a dependency
  // without a version names nothing to migrate from, and one that asks for 0.15.8 is not outdated.
  // In the row with three entries Vehicles is passed over and Math's 0.13.0 is taken, since it
  // precedes Physics. The last row has the right code and text but the wrong class.
  const Case cases[] = {
      {"Physics 0.14.0", {dependency("Physics==0.14.0")}, "0.14.0"},
      {"Vehicles 0.14.0", {dependency("Vehicles==0.14.0")}, ""},
      {"Physics without version", {dependency("Physics")}, ""},
      {"Physics current", {dependency("Physics==0.15.8")}, ""},
      {"unknown bundle", {dependency("Other==0.14.0")}, ""},
      {"two qualifying", {dependency("Vehicles==0.1"), dependency("Math==0.13.0"), dependency("Physics==0.14.0")},
       "0.13.0"},
      {"same code, other class",
       {tavrin::StringParameterError::create(30011, 1, 1, "config.tavrin", "Physics==0.14.0")},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_if_migrate_hint_is_justified(kCurrentBundleVersion, c.errors), c.version);
    ::testing::internal::CaptureStdout();
    _report_errors(c.errors, "path/My.tavrin");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Built with the formatter itself, so this loop checks styles, order and the hint, not the
    // wording of a diagnostic. Each newline lies inside the styled span, before the reset.
    std::string expected;
    for (std::size_t i = 0; i < c.errors.size(); ++i)
      expected += kRed + ZelkTavrinErrorFormatter().format(*c.errors[i]) + "\n" + kReset;
    if (!c.version.empty())
      expected += kBold + "Dependency errors might be due to upgrade. If so, try running: tavrin_migrate --from-version " +
                  c.version + " path/My.tavrin\n" + kReset;
    EXPECT_EQ(printed, expected);
  }
  ::testing::internal::CaptureStdout();
  // Here the diagnostic is spelled out, so a change in the formatter's wording shows up, which the
  // loop above would simply follow.
  _report_errors({dependency("Physics==0.14.0")}, "x");
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), StartsWith(kRed + line + "\n" + kReset));
}

// Off a terminal (captured output is a file) the lines are plain unless
// colour is forced; NO_COLOR, when not empty, wins over the force.
TEST(ReportErrorsTest, ColourOnlyOnATerminalOrWhenForcedAndNeverUnderNoColor) {
  const tavrin::Errors errors = {tavrin::Error::create(10015, 2, 3, "m.tavrin")};
  const std::string line = ZelkTavrinErrorFormatter().format(*errors.front()) + "\n";
  // Null stands for an unset variable and "" for one that is set but empty. The row {"1", ""} is
  // styled because an empty NO_COLOR counts as unset; {"1", "1"} is plain because NO_COLOR is
  // asked first.
  struct Case {
    const char* force;
    const char* noColor;
    bool styled;
  } cases[] = {
      {nullptr, nullptr, false}, {"1", nullptr, true}, {"1", "1", false}, {"1", "", true}, {nullptr, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "CLICOLOR_FORCE=" << (c.force ? c.force : "(unset)")
                                      << " NO_COLOR=" << (c.noColor ? c.noColor : "(unset)"));
    // Both variables return to their former values at the end of each round, so the colour forced
    // for the whole run is in place again for later tests.
    ScopedEnv force("CLICOLOR_FORCE", c.force);
    ScopedEnv noColor("NO_COLOR", c.noColor);
    EXPECT_EQ(diagnosticsInColour(), c.styled);
    ::testing::internal::CaptureStdout();
    _report_errors(errors, "m.tavrin");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.styled ? kRed + line + kReset : line);
  }
}

// --- Loads -------------------------------------------------------------------

TEST_F(EntryPointsTest, CleanLoadMapsTheEvaluatedModel) {
  ::testing::internal::CaptureStdout();
  // A load without diagnostics must leave standard output untouched, so the captured text is
  // compared with the empty string.
  const Result result = load_from_file(simulation.get(), kPendulum, kBundles);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_THAT(result.errors(), IsEmpty());
  ASSERT_TRUE(result.scene());
  EXPECT_EQ(result.scene()->getName(), "Pendulum");
  ASSERT_TRUE(result.assembly());
  EXPECT_THAT(bodyNames(*result.assembly()), ElementsAre("Pendulum.rod"));
  ASSERT_TRUE(result.to_zelk_mapper());
  EXPECT_EQ(result.to_zelk_mapper()->getSourceId(), kPendulum);
  EXPECT_EQ(result.to_zelk_mapper()->getSimulation(), simulation.get());
}

TEST_F(EntryPointsTest, ModelNameSelectsTheModelOfAString) {
  // Scene is not the last model in the text, so getting it shows that the name was used and not
  // the default.
  const Result chosen = load_from_string(simulation.get(), kTwoBodies, kBundles, OptParams().with_model_name("Scene"));
  EXPECT_THAT(chosen.errors(), IsEmpty());
  EXPECT_EQ(chosen.scene()->getName(), "Scene");
  EXPECT_THAT(bodyNames(*chosen.assembly()), ElementsAre("Scene.first", "Scene.second"));
  EXPECT_EQ(chosen.to_zelk_mapper()->getSourceId(), "<unknown>");

  const Result last = load_from_string(simulation.get(), kTwoBodies, kBundles);
  EXPECT_EQ(last.scene()->getName(), "Other");
}

TEST_F(EntryPointsTest, DiagnosticsGiveAnEmptySceneAndArePrintedInRed) {
  LogCapture log;
  ::testing::internal::CaptureStdout();
  // The second line stops after `is`, so the language has something to report and the mapper
  // receives an empty object.
  const Result result = load_from_string(simulation.get(), "Scene is Physics3D.System:\n    x is\n", kBundles);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_THAT(result.errors(), Not(IsEmpty()));
  EXPECT_EQ(printed.substr(0, kRed.size()), kRed);
  // Links the two ways a diagnostic reaches the caller: the first one returned must also appear in
  // print, formatted alike.
  EXPECT_THAT(printed, HasSubstr(get_error_strings(result.errors())[0] + "\n" + kReset));
  ASSERT_TRUE(result.scene());
  // The scene is the untyped empty object that mapToResult puts in place, not null. Mapping it
  // still gives an assembly, with no bodies and one sub-assembly.
  EXPECT_FALSE(result.scene()->getType());
  EXPECT_THAT(bodyNames(*result.assembly()), IsEmpty());
  EXPECT_THAT(subAssemblyNames(*result.assembly()), ElementsAre("TavrinPowerLine"));
  EXPECT_THAT(log.lines(), Contains("debug Errors found - no mapping to ZELK will occur."));
}

TEST_F(EntryPointsTest, MappingDiagnosticsFollowTheLanguagesAndUseTheSourceId) {
  // The language accepts this model, but it is neither a system nor a body, so the mapper refuses
  // it. The single wildcard demands exactly one diagnostic, which must therefore be the mapper's,
  // with code 1.
  const Result result = load_from_string(simulation.get(), "Gear:\n    teeth is Real: 12\n", kBundles);
  ASSERT_THAT(result.errors(), ElementsAre(::testing::_));
  EXPECT_EQ(result.errors()[0]->getErrorCode(), 1u);
  EXPECT_THAT(get_error_strings(result.errors())[0],
              ::testing::EndsWith(":1:1 Expected Simulated Model to inherit one of Physics3D.System or "
                                  "Physics3D.Bodies.RigidBody"));
}

TEST_F(EntryPointsTest, UuidNamespaceMakesLoadsRepeatable) {
  const OptParams options = OptParams().with_uuidv5(kNamespace);
  const Result first = load_from_file(simulation.get(), kPendulum, kBundles, options);
  const Result second = load_from_file(simulation.get(), kPendulum, kBundles, options);
  const Result random = load_from_file(simulation.get(), kPendulum, kBundles);
  // Each load builds a context of its own, so equal ids can only come from the shared namespace
  // and not from kept state.
  EXPECT_EQ(first.scene()->getUuid(), second.scene()->getUuid());
  // Index 14 is the version digit of a UUID: eight digits, a hyphen, four digits and a hyphen make
  // 14 characters before it. A 5 means name-based, and the 4 checked below means random.
  EXPECT_EQ(first.scene()->getUuid()[14], '5');
  EXPECT_NE(random.scene()->getUuid(), first.scene()->getUuid());
  EXPECT_EQ(random.scene()->getUuid()[14], '4');
}

TEST_F(EntryPointsTest, OutdatedBundleDependencyPrintsTheHintWithThePathAsGiven) {
  TempTree tree;
  // The bundle asks for Physics 0.14.0 while the module carries 0.15.8, so its dependency fails
  // with code 30011 and justifies the hint.
  tree.bundle("Mine", "Mine", "1.0", {"Physics==0.14.0"});
  const fs::path file = tree.write("Mine/Thing.tavrin", "Thing is Physics3D.System\n");
  ::testing::internal::CaptureStdout();
  const Result result = load_from_file(simulation.get(), file.string(), kBundles + ":" + (tree / "Mine").string());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(codes(result.errors()), Contains(30011u));
  // The hint ends with the source id, which for a file load is the path just as the caller gave
  // it.
  EXPECT_THAT(printed, HasSubstr(kBold + "Dependency errors might be due to upgrade. If so, try running: "
                                         "tavrin_migrate --from-version 0.14.0 " +
                                 file.string() + "\n" + kReset));
}

TEST_F(EntryPointsTest, LoadWithoutSimulationMapsIntoAFreeAssembly) {
  // A null simulation is a supported argument: the assembly is built all the same, and the mapper
  // reports that it has no simulation.
  const Result result = load_from_file(nullptr, kPendulum, kBundles);
  EXPECT_THAT(result.errors(), IsEmpty());
  ASSERT_TRUE(result.assembly());
  EXPECT_THAT(bodyNames(*result.assembly()), ElementsAre("Pendulum.rod"));
  EXPECT_EQ(result.to_zelk_mapper()->getSimulation(), nullptr);
}

TEST_F(EntryPointsTest, MissingBundleDirectoryThrowsBeforeAnythingIsPrinted) {
  ::testing::internal::CaptureStdout();
  // The list is resolved while the context is being built, ahead of evaluation and printing, so
  // the exception is the only sign of the failure.
  EXPECT_EQ(message([&] { load_from_file(simulation.get(), kPendulum, kBundles + ":/no/such"); }),
            "No such file or directory \"/no/such\" ");
  EXPECT_EQ(message([&] { load_from_string(simulation.get(), "", ""); }), "No such file or directory \"\" ");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(EntryPointsTest, NoModelAndNoDiagnosticIsAFaultNotACleanResult) {
  LogCapture log;
  // A context that has evaluated nothing holds no diagnostic. Passing a null scene along with it
  // creates by hand the one combination that mapToResult must refuse.
  tavrin::Core::Api::TavrinContext context(resolve_bundle_paths(kBundles));
  EXPECT_EQ(message([&] { mapToResult(simulation.get(), context, nullptr, nullptr, "x"); }),
            "Evaluation failed, but without any reported errors.");
  EXPECT_THAT(log.lines(), Contains("critical Evaluation failed, but without any reported errors."));
}

// The hooks a caller sets run once around the language part of each entry,
// also where entries nest and when the entry throws.
TEST_F(EntryPointsTest, UnlockHooksRunOnceAroundTheLanguagePart) {
  // Static because the hooks are plain function pointers, and a lambda that converts to one cannot
  // capture locals. They are set to zero separately, since statics keep their values when the test
  // is repeated in one process.
  static int released, reacquired;
  released = reacquired = 0;
  setEvaluationUnlockHooks({[] { ++released; }, [] { ++reacquired; }});
  ::testing::internal::CaptureStdout();
  load_from_file(simulation.get(), kPendulum, kBundles);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(reacquired, 1);
  // serialize_file nests its scope around that of evaluate_file and still counts once. With the
  // load above, this call, the string evaluation and the load that throws, each hook runs 1 + 1 +
  // 1 + 1 = 4 times.
  serialize_file(kPendulum, kBundles);
  parse_and_evaluate_string(kBundles, kTwoBodies, "");
  // The bundle path is refused inside the scope, so reacquire has to run while the exception
  // unwinds.
  EXPECT_THROW(load_from_string(simulation.get(), "", "/no/such"), std::runtime_error);
  ::testing::internal::GetCapturedStdout();
  // The hooks belong to the process; left in place they would go on counting in later tests.
  setEvaluationUnlockHooks({});
  EXPECT_EQ(released, 4);
  EXPECT_EQ(reacquired, 4);
}

// --- Evaluation without the engine, the JSON dump ----------------------------

TEST(EvaluateTest, StringIsEvaluatedWithoutPrinting) {
  LogCapture log;
  ::testing::internal::CaptureStdout();
  // The empty name becomes an absent one, so the default applies and the last model, Other, is
  // evaluated.
  auto [root, errors] = parse_and_evaluate_string(kBundles, kTwoBodies, "");
  EXPECT_THAT(errors, IsEmpty());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->getName(), "Other");
  EXPECT_EQ(parse_and_evaluate_string(kBundles, kTwoBodies, "Scene").first->getName(), "Scene");
  // The diagnostics come back in the pair and are not printed, unlike those of a load; the check
  // of the captured output below covers this call too.
  auto bad = parse_and_evaluate_string(kBundles, "Scene is Nothing.Here\n", "");
  EXPECT_THAT(bad.second, Not(IsEmpty()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(EntryPointsTest, DumpListsTheRootAndEveryRegisteredObject) {
  // The fixed namespace makes the ids repeatable, which the comparisons with a second load and a
  // second dump rely on.
  const std::string dump = serialize_file(kPendulum, kBundles, OptParams().with_uuidv5(kNamespace));
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Cuts the dump at each newline. The text after the last newline is added separately, because
  // the dump ends in "}" without a line break.
  for (std::size_t end; (end = dump.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(dump.substr(start, end - start));
  lines.push_back(dump.substr(start));
  // The smallest dump with an object has four lines: the opening brace, the root's uuid, one
  // object and the closing brace. Stopping here keeps the index arithmetic below in range.
  ASSERT_GE(lines.size(), 4u);

  const auto root = load_from_file(nullptr, kPendulum, kBundles, OptParams().with_uuidv5(kNamespace)).scene();
  EXPECT_EQ(lines[0], "{");
  EXPECT_EQ(lines[1], "\"uuid\":\"" + root->getUuid() + "\",");
  EXPECT_EQ(lines.back(), "}");
  std::set<std::string> keys;
  // With n lines, the objects fill the indexes 2 to n - 2, between the uuid line and the closing
  // brace.
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(lines[i][0], '"');
    // A comma must end each object line except the last: at i = n - 2 the right side turns false,
    // and the line has to end without one.
    EXPECT_EQ(lines[i].back() == ',', i + 2 < lines.size());
    // Skips the opening quote and takes the 36 characters of the UUID.
    keys.insert(lines[i].substr(1, 36));
  }
  // Three of the lines are no objects. A uuid listed twice would collapse in the set and make the
  // count too small.
  EXPECT_EQ(keys.size(), lines.size() - 3);
  EXPECT_TRUE(keys.count(root->getUuid()));
  EXPECT_EQ(serialize_file(kPendulum, kBundles, OptParams().with_uuidv5(kNamespace)), dump);
}

TEST_F(EntryPointsTest, DiagnosticsGiveAnEmptyDumpAndArePrinted) {
  TempTree tree;
  const fs::path file = tree.write("Bad.tavrin", "Scene is Nothing.Here\n");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(serialize_file(file.string(), kBundles), "{}");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // Only the line is fixed, so the check does not depend on the column of the diagnostic.
  EXPECT_THAT(printed, StartsWith(kRed + file.string() + ":1:"));
  // A missing bundle directory throws; "{}" is kept for models that have diagnostics.
  EXPECT_EQ(message([] { serialize_file(kPendulum, "/no/such"); }), "No such file or directory \"/no/such\" ");
}

// --- One plugin by itself ----------------------------------------------------

TEST_F(EntryPointsTest, PluginsRunByThemselvesWriteTheirDocuments) {
  TempTree tree;
  const fs::path urdf = tree.write("arm.urdf", R"(<robot name="arm">
  <link name="base"/>
  <link name="tip"/>
  <joint name="swing" type="revolute">
    <parent link="base"/><child link="tip"/>
    <axis xyz="0 0 1"/><limit lower="-1" upper="1" effort="10" velocity="1"/>
  </joint>
</robot>
)");
  const std::string urdfText = parseWithPlugin(std::make_shared<tavrin::Plugins::Urdf::UrdfPlugin>(), urdf.string());
  EXPECT_THAT(urdfText, HasSubstr("Robotics.Robots.Robot"));
  EXPECT_THAT(urdfText, HasSubstr("swing"));

  // The engine file is written by the test itself, so no stored sample is needed, and the body's
  // name can be looked for in the generated source.
  zelk::ref_ptr<zelkSDK::Assembly> assembly = new zelkSDK::Assembly("cart");
  assembly->add(new zelk::RigidBody("wheel"));
  const fs::path engineFile = tree / "cart.azelk";
  ASSERT_TRUE(zelkIO::writeFile(engineFile.string(), simulation.get(), assembly.get()));
  // No mapping follows this call, so the plugin is built with null and only the text of its
  // document matters.
  const std::string engineText = parseWithPlugin(std::make_shared<ZelkPlugin>(nullptr), engineFile.string());
  EXPECT_THAT(engineText, HasSubstr("wheel"));
}

TEST_F(EntryPointsTest, PluginFailuresThrowAndTheirDiagnosticsAreLogged) {
  LogCapture log;
  const std::string missing = "/no/such/cart.azelk";
  // Given a missing file, this plugin reports a diagnostic and makes no document, so the message
  // is the one parseWithPlugin throws for a null document.
  EXPECT_EQ(message([&] { parseWithPlugin(std::make_shared<ZelkPlugin>(nullptr), missing); }),
            "The plugin made no document of \"" + missing + "\"");
  // The exception does not say why the plugin failed; the warning logged just before it does.
  EXPECT_THAT(log.lines(), Contains(AllOf(StartsWith("warning "), HasSubstr(missing))));
  // Here the exception names the file that could not be opened and is not the one for a missing
  // document.
  EXPECT_THAT(message([] { parseWithPlugin(std::make_shared<tavrin::Plugins::Urdf::UrdfPlugin>(), "/no/a.urdf"); }),
              StartsWith("Failed to open file \""));
}

// --- Formatted diagnostics and the log level ---------------------------------

TEST(ErrorStringsTest, MappingAndLanguageCodesGetTheirOwnTexts) {
  EXPECT_THAT(get_error_strings({}), IsEmpty());
  // The two functions treat a null entry differently: formatting refuses it, because each text
  // must match one diagnostic, while the search for a hint skips it.
  EXPECT_EQ(message([] { get_error_strings({nullptr}); }), "get_error_strings: the list holds an empty diagnostic");
  EXPECT_EQ(check_if_migrate_hint_is_justified(kCurrentBundleVersion, {nullptr}), "");
  // One code of the mapping and one of the language go through the same formatter. A position of
  // 0:0 is still written out.
  EXPECT_THAT(get_error_strings({tavrin::Error::create(3, 0, 0, "m"), tavrin::Error::create(10001, 2, 5, "s")}),
              ElementsAre("m:0:0 ZELK is not initialized, did you forget zelkInit?",
                          "s:2:5 Expected declaration name"));
}

TEST(LogLevelTest, AcceptsTheSevenNamesAndOffSilencesOnlyTheLog) {
  LogCapture log;
  // "off" comes last on purpose: the next loop expects that level to be still in force after each
  // refused name.
  for (const char* name : {"trace", "debug", "info", "warn", "error", "critical", "off"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(set_log_level(name));
    EXPECT_EQ(spdlog::get_level(), spdlog::level::from_str(name));
  }
  // Names must match exactly, including case. "warning" and "err" are names that spdlog itself
  // would take, so they show that the check comes before its parser.
  for (const char* name : {"WARN", "warning", "err", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(message([&] { set_log_level(name); }), std::string(name) + " is not a valid loglevel");
    EXPECT_EQ(spdlog::get_level(), spdlog::level::off);
  }
  // This would log an error line at any other level; the empty capture below shows that "off"
  // holds it back. Diagnostics are printed straight to standard output and appear regardless of
  // the level.
  OptParams().with_uuidv5("nope");
  ::testing::internal::CaptureStdout();
  _report_errors({tavrin::Error::create(10001, 1, 1, "s")}, "s");
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), StartsWith(kRed + "s:1:1 "));
  EXPECT_THAT(log.lines(), IsEmpty());
  // The level is shared by the whole process, and "off" would otherwise outlast this test.
  set_log_level("info");
}

}  // namespace
}  // namespace zelktavrin
