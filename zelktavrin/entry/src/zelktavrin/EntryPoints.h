#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zelktavrin/Result.h>

namespace tavrin {
class Plugin;
namespace Core {
class Object;
}
}  // namespace tavrin

namespace zelktavrin {

/// Evaluates model text without the engine: the standard bundles and the
/// URDF plugin only, the model chosen by name or, for an empty name, by the
/// context. Returns the root object (null when no document resulted) and the
/// diagnostics; prints nothing.
std::pair<std::shared_ptr<tavrin::Core::Object>, tavrin::Errors> parse_and_evaluate_string(
    const std::string& bundle_paths, const std::string& source, const std::string& modelname);

/// Evaluates a model file as a load does and dumps every registered object
/// as JSON, in registration order:
///
///     {
///     "uuid":"<root uuid>",
///     "<uuid>":<object>,
///     "<uuid>":<object>
///     }
///
/// With diagnostics it prints them and returns "{}". Throws as the loads do.
std::string serialize_file(const std::string& path, const std::string& bundle_paths,
                           OptParams optional_parameters = OptParams());

/// Runs one import plugin on `key` (the file's text goes in when the plugin
/// wants the source) and writes the document it makes as model source. The
/// plugin's diagnostics are logged as warnings. Throws std::runtime_error
/// when the plugin makes no document.
std::string parseWithPlugin(std::shared_ptr<tavrin::Plugin> plugin, const std::string& key);

/// One formatted text per diagnostic: "<source>:<line>:<column> <message>".
std::vector<std::string> get_error_strings(const tavrin::Errors& errors);

/// Sets the level of every log: "trace", "debug", "info", "warn", "error",
/// "critical" or "off". Throws std::runtime_error for any other text.
void set_log_level(const std::string& log_level_name);

/// Sets how many bytes the process may keep between loads (what later loads
/// of the same file contents reuse); 0 keeps nothing. The default is 64 MiB,
/// or the count of bytes in TAVRIN_REUSE_BUDGET. What is kept never changes
/// what a load gives, only how long it takes.
void set_reuse_budget(std::size_t bytes);
/// The budget in force.
std::size_t reuse_budget();

}  // namespace zelktavrin
