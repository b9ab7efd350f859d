#pragma once

#include <memory>
#include <string>
#include <vector>

#include <zelkSDK/Simulation.h>

#include <ExternalPlugins.h>
#include <zelktavrin/Plugins.h>
#include <zelktavrin/Result.h>

namespace tavrin::Core {
class Object;
namespace Api {
class TavrinContext;
}
}  // namespace tavrin::Core

namespace zelktavrin {

class ZelkCache;

/// The bundle version this module carries; a failed dependency that asks a
/// standard bundle for another version earns the migration hint.
inline constexpr const char* kCurrentBundleVersion = "0.15.8";
/// The source id of a model given as text.
inline constexpr const char* kStringSourceId = "<unknown>";

/// Loads a model file: a fresh language context over `bundle_paths` (a
/// ":"-separated list) with the standard bundles and both import plugins,
/// evaluated and mapped into the engine. Every diagnostic is printed in bold
/// red on standard output and returned in the result. The assembly is not
/// added to `simulation`; the event listeners of the mapping are. With a null
/// simulation they stay in the mapper's list.
///
/// Throws std::runtime_error for a bundle directory that does not exist, and
/// for a load that yields no model and no diagnostic (an internal fault).
Result load_from_file(zelkSDK::Simulation* simulation, const std::string& tavrin_file,
                      const std::string& bundle_paths, OptParams optional_parameters = OptParams());
/// As load_from_file, for model source text; its source id is "<unknown>".
Result load_from_string(zelkSDK::Simulation* simulation, const std::string& source, const std::string& bundle_paths,
                        OptParams optional_parameters = OptParams());

/// Registers the eleven standard bundles in the context's evaluator.
void register_bundles(tavrin::Core::Api::TavrinContext& ctx);

/// The version that the first failed dependency (30011) on a standard bundle
/// other than Vehicles asks for, when it names one that differs from
/// `current_version`; empty when no diagnostic justifies a migration hint.
std::string check_if_migrate_hint_is_justified(const std::string& current_version, const tavrin::Errors& errors);

// --- Building blocks of the entry points -----------------------------------

/// Splits the list at ":" and makes each entry absolute and canonical, "/"
/// separated. Throws std::runtime_error `No such file or directory "<entry>" `
/// with the entry as written for one that does not exist; an empty entry
/// (the empty list included) is such an entry.
std::vector<std::string> resolve_bundle_paths(const std::string& bundle_paths);

/// Maps the scene (or, when the context holds diagnostics, an empty object)
/// with a new mapper and gathers the context's diagnostics, then the
/// mapper's. Throws std::runtime_error when there is neither a scene nor a
/// diagnostic.
Result mapToResult(zelkSDK::Simulation* simulation, tavrin::Core::Api::TavrinContext& ctx,
                   std::shared_ptr<tavrin::Core::Object> scene, std::shared_ptr<ZelkCache> cache,
                   const std::string& source_id);

/// Whether printed diagnostics are styled: never when NO_COLOR is set (not
/// empty); otherwise when CLICOLOR_FORCE is set to anything but "0" or
/// standard output is a terminal. A pipe or a file gets plain lines.
bool diagnosticsInColour();

/// Prints each diagnostic, in bold red where diagnosticsInColour says so,
/// then the migration hint (bold) when it is justified, and flushes standard
/// output.
void _report_errors(const tavrin::Errors& errors, const std::string& source_id);

}  // namespace zelktavrin
