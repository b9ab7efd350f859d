/*
 * Gives callers the parts of a load that need no engine assembly: evaluating source text, dumping
 * a file's objects as JSON, running one import plugin alone, formatting diagnostics, and setting
 * the log level and reuse budget. The two evaluating functions open an EvaluationUnlocked scope
 * and take their diagnostics from the context they ran in. Only the JSON dump prints them; the
 * others return, log or format them.
 */
#include <zelktavrin/EntryPoints.h>

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <ExternalPlugins.h>
#include <tavrin/Api.h>
#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Files.h>
#include <tavrin/Import.h>
#include <tavrin/JsonText.h>
#include <tavrin/NodeToStringVisitor.h>
#include <tavrin/Object.h>
#include <tavrin/Plugin.h>
#include <tavrin/ReuseStore.h>
#include <tavrin/TavrinContext.h>
#include <zelktavrin/Load.h>
#include <zelktavrin/LoadStages.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

namespace zelktavrin {

std::pair<std::shared_ptr<tavrin::Core::Object>, tavrin::Errors> parse_and_evaluate_string(
    const std::string& bundle_paths, const std::string& source, const std::string& modelname) {
  SPDLOG_INFO("Loading model tree from string");
  // Declared before the context and so destroyed after it: the context is torn down before the
  // reacquire hook runs.
  EvaluationUnlocked unlocked;
  tavrin::Core::Api::TavrinContext ctx(resolve_bundle_paths(bundle_paths));
  register_bundles(ctx);
  register_external_plugins(ctx);
  auto root = tavrin::Core::Api::loadModelFromString(source, nulloptIfEmpty(modelname), ctx);
  return {std::move(root), ctx.getErrors()};
}

std::string serialize_file(const std::string& path, const std::string& bundle_paths, OptParams optional_parameters) {
  // evaluate_file opens a scope of its own. This outer one makes that one nested, so the hooks run
  // once and the dump too is written before reacquire.
  EvaluationUnlocked unlocked;
  EvaluatedModel model = evaluate_file(path, bundle_paths, optional_parameters);
  auto& ctx = *model.context;
  if (ctx.hasErrors()) {
    _report_errors(ctx.getErrors(), path);
    return "{}";
  }
  if (!model.scene) failWithoutErrors();
  std::string out = "{\n\"uuid\":";
  tavrin::Core::Json::appendString(out, model.scene->getUuid());
  out += ",\n";
  bool first = true;
  for (const auto& object : ctx.getRegisteredObjects()) {
    // The separator goes in front of each entry but the first, so no comma follows the last one.
    if (!first) out += ",\n";
    first = false;
    tavrin::Core::Json::appendString(out, object->getUuid());
    out += ':';
    out += object->toJson(false);
  }
  out += "\n}";
  return out;
}

std::string parseWithPlugin(std::shared_ptr<tavrin::Plugin> plugin, const std::string& key) {
  if (!plugin) throw std::runtime_error("parseWithPlugin: no plugin given");
  const std::string input = plugin->keyShouldBeSource() ? tavrin::Internal::fileGetContents(key) : key;
  auto import = tavrin::Import::create(tavrin::Token(tavrin::TokenType::String, "\"" + key + "\"", 0, 0), {}, {});
  tavrin::ErrorReporter reporter;
  auto document = plugin->parse(input, import, reporter);
  ZelkTavrinErrorFormatter formatter;
  // Logged before the null check, so the reasons reach the log even when the throw below follows.
  for (const auto& error : reporter) SPDLOG_WARN("{}", formatter.format(*error));
  if (!document) throw std::runtime_error(fmt::format("The plugin made no document of \"{}\"", key));
  tavrin::NodeToStringVisitor writer(false, "    ");
  document->accept(writer);
  // Its members link back to their models: unbound, the tree is freed.
  document->unbind();
  return writer.str();
}

std::vector<std::string> get_error_strings(const tavrin::Errors& errors) {
  ZelkTavrinErrorFormatter formatter;
  std::vector<std::string> texts;
  texts.reserve(errors.size());
  for (const auto& error : errors) {
    if (!error) throw std::runtime_error("get_error_strings: the list holds an empty diagnostic");
    texts.push_back(formatter.format(*error));
  }
  return texts;
}

void set_log_level(const std::string& log_level_name) {
  static const std::vector<std::string> choices = {"trace", "debug", "info", "warn", "error", "critical", "off"};
  // spdlog's from_str answers an unknown name with `off` instead of failing, which would silence
  // the log. The list is therefore checked first; it also refuses "warning" and "err", which
  // spdlog itself accepts.
  if (std::find(choices.begin(), choices.end(), log_level_name) == choices.end())
    throw std::runtime_error(log_level_name + " is not a valid loglevel");
  spdlog::set_level(spdlog::level::from_str(log_level_name));
}

void set_reuse_budget(std::size_t bytes) { tavrin::ReuseStore::process()->setBudget(bytes); }

std::size_t reuse_budget() { return tavrin::ReuseStore::process()->budget(); }

}  // namespace zelktavrin
