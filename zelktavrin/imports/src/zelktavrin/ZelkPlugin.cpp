#include <zelktavrin/ZelkPlugin.h>

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Import.h>
#include <zelkIO/ZelkIO.h>
#include <zelkSDK/Assembly.h>
#include <zelktavrin/ZelkCache.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>

namespace zelktavrin {
namespace {

/// What the annotations of an import ask of the export.
struct ImportSettings {
  bool discard_rigid_body_positions = false;
  bool regenerate_shape_uuids = false;
  ZelkToTavrinMaterialNamingRule material_naming_rule = ZelkToTavrinMaterialNamingRule::ZELK_NAME;
};

/// true or false set the flag; any other value leaves it as it was.
void readFlag(const tavrin::Annotation& annotation, bool& flag) {
  if (annotation.isFalse()) flag = false;
  else if (annotation.isTrue()) flag = true;
}

void readNamingRule(const tavrin::Annotation& annotation, ZelkToTavrinMaterialNamingRule& rule) {
  using Rule = ZelkToTavrinMaterialNamingRule;
  if (annotation.isString("TAVRIN_NAME")) rule = Rule::TAVRIN_NAME;
  else if (annotation.isString("ZELK_NAME")) rule = Rule::ZELK_NAME;
  else if (annotation.isString("ZELK_UUID")) rule = Rule::ZELK_UUID;
  else
    SPDLOG_WARN(
        ".material_naming_rule must be one of \"TAVRIN_NAME\", \"ZELK_NAME\", or \"ZELK_UUID\", ignoring user value {}",
        annotation.valueToString());
}

ImportSettings readSettings(const tavrin::Import* import) {
  ImportSettings settings;
  if (!import) return settings;
  for (const auto& annotation : import->getAnnotations()) {
    const std::string& name = annotation->getIdentifier().lexeme;
    if (name == "discard_rigid_body_positions") readFlag(*annotation, settings.discard_rigid_body_positions);
    else if (name == "regenerate_shape_uuids") readFlag(*annotation, settings.regenerate_shape_uuids);
    else if (name == "material_naming_rule") readNamingRule(*annotation, settings.material_naming_rule);
  }
  return settings;
}

/// Refuses the import: the reason in the log, the diagnostic at the import.
std::shared_ptr<tavrin::Document> refuse(const std::string& key, const tavrin::Import* import,
                                         tavrin::ErrorReporter& reporter, const std::string& reason) {
  SPDLOG_ERROR("Could not import engine file \"{}\": {}", key, reason);
  if (import) tavrin::reportUnreadableImport(*import, reporter, reason);
  return nullptr;
}

}  // namespace

ZelkPlugin::ZelkPlugin(std::shared_ptr<ZelkCache> cache) : cache(std::move(cache)) {}

ZelkPlugin::~ZelkPlugin() = default;

std::vector<std::string> ZelkPlugin::extensions() { return {".zelk", ".azelk"}; }

void ZelkPlugin::setPrecision(int precision) { this->precision = precision; }

bool ZelkPlugin::keyShouldBeSource() { return false; }

std::string ZelkPlugin::assemblyNameFor(const std::string& key, const tavrin::Import* import) {
  if (import && !import->getTypeSegments().empty()) return import->getTypeSegments().back().lexeme;
  return std::filesystem::path(key).stem().string();
}

std::shared_ptr<tavrin::Document> ZelkPlugin::parse(const std::string& key, std::shared_ptr<tavrin::Import> import,
                                                    tavrin::ErrorReporter& reporter) {
  simulation = new zelkSDK::Simulation();
  const ImportSettings settings = readSettings(import.get());

  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly();
  // The reader logs why it refuses a file; the model must not load as if the
  // file were empty.
  if (!zelkIO::readFile(key, simulation.get(), assembly.get(), zelkIO::READ_DEFAULT))
    return refuse(key, import.get(), reporter, "the engine could not read it (its reason is logged above)");
  assembly->setName(zelk::Name(assemblyNameFor(key, import.get())));
  SPDLOG_TRACE("Setting assembly name {}", assembly->getName().str());

  std::shared_ptr<tavrin::Document> document;
  try {
    const auto digits = static_cast<std::uint32_t>(std::clamp<int>(precision, 0, ZelkToTavrinMapper::kMaxPrecision));
    ZelkToTavrinMapper exporter(simulation.get(), ZelkToTavrinTrimeshMode::CACHED, digits,
                                settings.discard_rigid_body_positions, settings.regenerate_shape_uuids,
                                settings.material_naming_rule);
    document = exporter.assemblyToDocument(assembly);
  } catch (const std::bad_alloc&) {
    throw;  // no fault of the model: the load cannot go on
  } catch (const std::exception& e) {
    return refuse(key, import.get(), reporter, e.what());
  }
  // After the export, which reads the shapes while their geometries still
  // hold them; the keys are the UUIDs the document's annotations carry.
  if (cache) cache->cacheShapes(assembly);
  return document;
}

}  // namespace zelktavrin
