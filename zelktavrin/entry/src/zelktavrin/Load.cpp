/*
 * Runs a load in two stages. prepareContext builds a language context with bundles and plugins,
 * evaluate_file or evaluate_string adds the scene, and map_evaluated takes the model over, maps
 * it, prints the diagnostics and lets the context go. One ZelkCache is handed first to the plugins
 * and then to the mapper, which links the stages. The unlock hooks bracket the first stage only,
 * counted by a depth kept per thread.
 */
#include <zelktavrin/Load.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include <fmt/color.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/CodedErrors.h>
#include <tavrin/Error.h>
#include <tavrin/FindBundle.h>
#include <tavrin/Files.h>
#include <tavrin/Object.h>
#include <tavrin/TavrinContext.h>
#include <tavrin/EvaluatorContext.h>
#include <zelktavrin/LoadStages.h>
#include <zelktavrin/TavrinMaterialManager.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkCache.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

namespace zelktavrin {

namespace {

// The standard bundles whose outdated dependencies earn the migration hint.
constexpr std::array<std::string_view, 10> kMigratableBundles = {
    "Math", "Physics", "Physics1D", "Physics3D", "DriveTrain", "Robotics", "Visuals", "Terrain", "Simulation", "Urdf"};

}  // namespace

void failWithoutErrors() {
  constexpr const char* kNoResultNoErrors = "Evaluation failed, but without any reported errors.";
  SPDLOG_CRITICAL(kNoResultNoErrors);
  throw std::runtime_error(kNoResultNoErrors);
}

std::vector<std::string> resolve_bundle_paths(const std::string& bundle_paths) {
  std::vector<std::string> entries = tavrin::Internal::split(bundle_paths, tavrin::Internal::path_sep);
  for (std::string& entry : entries) {
    // An empty entry would become the working directory; it names nothing.
    // An entry that is no directory (a file, a path that cannot be reached)
    // holds no bundles either, and is refused as a missing one is.
    auto refuse = [&entry] { throw std::runtime_error(fmt::format("No such file or directory \"{}\" ", entry)); };
    if (entry.empty()) refuse();
    // The error_code overloads report a failure instead of throwing filesystem_error, so each
    // failed step ends in the one message of refuse.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(entry, ec);
    if (ec || !std::filesystem::is_directory(absolute, ec)) refuse();
    const std::filesystem::path canonical = std::filesystem::canonical(absolute, ec);
    if (ec) refuse();
    // Overwritten only after the last check: refuse holds the entry by reference and must still
    // see it as written.
    entry = canonical.generic_string();
  }
  return entries;
}

void register_bundles(tavrin::Core::Api::TavrinContext& ctx) {
  registerStandardBundles(ctx.evaluatorContext());
}

// Returns at the first match. With current version 0.15.8, the list Vehicles==0.1, Math==0.13.0,
// Physics==0.14.0 gives "0.13.0": Vehicles is not in the table, and Math comes before Physics.
std::string check_if_migrate_hint_is_justified(const std::string& current_version, const tavrin::Errors& errors) {
  for (const auto& error : errors) {
    if (!error || error->getErrorCode() != tavrin::DependencyNotSatisfied::kCode) continue;
    // The code alone is not enough: an error of another class can carry the same code and has to
    // be passed over.
    auto dependency = std::dynamic_pointer_cast<tavrin::DependencyNotSatisfied>(error);
    if (!dependency) continue;
    auto [name, version] = tavrin::Bundle::FindBundle::parseDependencyString(dependency->getStringParameter());
    const bool standard =
        std::find(kMigratableBundles.begin(), kMigratableBundles.end(), name) != kMigratableBundles.end();
    // A dependency without a version is skipped, since an empty return already means that no hint
    // is due.
    if (standard && !version.empty() && version != current_version) return version;
  }
  return {};
}

bool diagnosticsInColour() {
  // An empty NO_COLOR counts as unset.
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  // Asked first, so NO_COLOR=1 wins even over CLICOLOR_FORCE=1.
  if (set("NO_COLOR")) return false;
  // Only a value other than "0" forces colour: CLICOLOR_FORCE=0 leaves it to
  // the terminal.
  const char* force = std::getenv("CLICOLOR_FORCE");
  if (force && *force && std::strcmp(force, "0") != 0) return true;
  return ::isatty(::fileno(stdout)) == 1;
}

void _report_errors(const tavrin::Errors& errors, const std::string& source_id) {
  // Asked once per call: a program may redirect its output or set NO_COLOR
  // between two loads.
  const bool colour = diagnosticsInColour();
  // A default text_style makes fmt write no escape codes, so the same print calls serve plain and
  // styled output.
  const fmt::text_style red = colour ? fmt::emphasis::bold | fmt::fg(fmt::rgb(255, 0, 0)) : fmt::text_style();
  const fmt::text_style bold = colour ? fmt::text_style(fmt::emphasis::bold) : fmt::text_style();
  ZelkTavrinErrorFormatter formatter;
  for (const auto& error : errors) {
    if (error) fmt::print(red, "{}\n", formatter.format(*error));
  }
  const std::string version = check_if_migrate_hint_is_justified(kCurrentBundleVersion, errors);
  if (!version.empty())
    fmt::print(bold,
               "Dependency errors might be due to upgrade. If so, try running: tavrin_migrate --from-version {} {}\n",
               version, source_id);
  // Python and other writers share the stream: what was printed shows now.
  std::fflush(stdout);
}

Result mapToResult(zelkSDK::Simulation* simulation, tavrin::Core::Api::TavrinContext& ctx,
                   std::shared_ptr<tavrin::Core::Object> scene, std::shared_ptr<ZelkCache> cache,
                   const std::string& source_id) {
  // A missing scene is accepted only when a diagnostic explains it.
  const bool hasErrors = ctx.hasErrors();
  if (!scene && !hasErrors) failWithoutErrors();
  auto reporter = std::make_shared<tavrin::ErrorReporter>();
  auto materials = std::make_shared<TavrinMaterialManager>();
  materials->expectObjects(ctx.registeredObjectCount());
  // The cache and the materials are moved into the mapper and must not be used below. The reporter
  // is copied, because its errors are read here after the mapping.
  auto mapper = std::make_shared<TavrinToZelkMapper>(simulation, source_id, std::move(cache), std::move(materials),
                                                     reporter);
  // A scene can come back together with diagnostics; it is dropped as well, so a faulty model is
  // not mapped. The empty object still goes through the mapper, which gives the caller an assembly
  // without bodies instead of null.
  if (!scene || hasErrors) {
    SPDLOG_DEBUG("Errors found - no mapping to ZELK will occur.");
    scene = std::make_shared<tavrin::Core::Object>();
  }
  zelk::ref_ptr<zelkSDK::Assembly> assembly = mapper->mapObject(scene);

  // Gathered after mapObject, which fills the reporter. The language's diagnostics come first,
  // then the mapper's.
  tavrin::Errors errors = ctx.getErrors();
  const auto& mapped = reporter->getErrors();
  errors.insert(errors.end(), mapped.begin(), mapped.end());
  // The local reference keeps the assembly alive until the Result has taken its own from the raw
  // pointer.
  return Result(assembly.get(), std::move(scene), std::move(errors), std::move(mapper));
}

// --- The two stages of a load ----------------------------------------------

namespace {
// One set for the whole process, read by each loading thread, whereas the depth below belongs to a
// thread.
EvaluationUnlockHooks unlockHooks;
// Only the outermost scope of a thread runs the hooks.
thread_local int unlockDepth = 0;
}  // namespace

void setEvaluationUnlockHooks(EvaluationUnlockHooks hooks) { unlockHooks = hooks; }

EvaluationUnlocked::EvaluationUnlocked() {
  // The depth is counted even when no hook is set, so that the destructor stays in balance. Going
  // from 0 to 1 runs release; from 1 to 2 it does not.
  if (unlockDepth++ == 0 && unlockHooks.release) unlockHooks.release();
}

EvaluationUnlocked::~EvaluationUnlocked() {
  // The mirror image: 2 to 1 does nothing, 1 to 0 runs reacquire, also while an exception unwinds
  // the stack.
  if (--unlockDepth == 0 && unlockHooks.reacquire) unlockHooks.reacquire();
}

// Defaulted here and not in the header, which only forward-declares TavrinContext: destroying the
// unique_ptr needs the complete type.
EvaluatedModel::EvaluatedModel() = default;
EvaluatedModel::EvaluatedModel(EvaluatedModel&&) noexcept = default;
EvaluatedModel& EvaluatedModel::operator=(EvaluatedModel&&) noexcept = default;
EvaluatedModel::~EvaluatedModel() = default;

namespace {

// A fresh context over the bundles with the standard bundles and both
// plugins, in the order every load registers them.
EvaluatedModel prepareContext(const std::string& bundle_paths, const OptParams& options, std::string sourceId) {
  EvaluatedModel model;
  // A bad bundle path throws here, before anything is registered or evaluated.
  model.context = std::make_unique<tavrin::Core::Api::TavrinContext>(resolve_bundle_paths(bundle_paths));
  if (options.uuidv5_namespace_id()) model.context->useUuidv5(*options.uuidv5_namespace_id());
  register_bundles(*model.context);
  model.cache = std::make_shared<ZelkCache>();
  register_plugins(*model.context, model.cache);
  model.sourceId = std::move(sourceId);
  return model;
}

}  // namespace

EvaluatedModel evaluate_file(const std::string& tavrin_file, const std::string& bundle_paths,
                             const OptParams& optional_parameters) {
  // Comes before the model, so it also covers building the context. It ends when the function
  // returns, which leaves the mapping outside the hooks.
  EvaluationUnlocked unlocked;
  EvaluatedModel model = prepareContext(bundle_paths, optional_parameters, tavrin_file);
  model.scene = tavrin::Core::Api::loadModelFromFile(tavrin_file, optional_parameters.model_name(), *model.context);
  return model;
}

EvaluatedModel evaluate_string(const std::string& source, const std::string& bundle_paths,
                               const OptParams& optional_parameters) {
  EvaluationUnlocked unlocked;
  EvaluatedModel model = prepareContext(bundle_paths, optional_parameters, kStringSourceId);
  model.scene = tavrin::Core::Api::loadModelFromString(source, optional_parameters.model_name(), *model.context);
  return model;
}

// Takes the model by value: the context goes with the parameter, while the Result keeps the scene
// and the mapper.
Result map_evaluated(zelkSDK::Simulation* simulation, EvaluatedModel model) {
  Result result = mapToResult(simulation, *model.context, model.scene, model.cache, model.sourceId);
  // Printed after the mapping, so that the mapper's own diagnostics are included.
  _report_errors(result.errors(), model.sourceId);
  return result;
}

Result load_from_file(zelkSDK::Simulation* simulation, const std::string& tavrin_file,
                      const std::string& bundle_paths, OptParams optional_parameters) {
  return map_evaluated(simulation, evaluate_file(tavrin_file, bundle_paths, optional_parameters));
}

Result load_from_string(zelkSDK::Simulation* simulation, const std::string& source, const std::string& bundle_paths,
                        OptParams optional_parameters) {
  return map_evaluated(simulation, evaluate_string(source, bundle_paths, optional_parameters));
}

}  // namespace zelktavrin
