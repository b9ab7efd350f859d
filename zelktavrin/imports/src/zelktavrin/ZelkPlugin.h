#pragma once

#include <tavrin/Plugin.h>
#include <zelkSDK/Simulation.h>

#include <memory>
#include <string>
#include <vector>

namespace zelktavrin {

class ZelkCache;

/// Serves imports of engine files (".zelk" binary, ".azelk" text). The engine
/// reads the file into an assembly, the exporter turns it into a document in
/// cached trimesh mode (source id "tavrin_from_zelk"), and the assembly's
/// collision shapes then move into the shape cache, so that mapping the
/// importing model takes the very same engine shapes back out of it.
///
/// Three annotations of the import set up the export:
///   .discard_rigid_body_positions: true|false (default false)
///   .regenerate_shape_uuids: true|false (default false)
///   .material_naming_rule: "TAVRIN_NAME"|"ZELK_NAME"|"ZELK_UUID" (default
///     "ZELK_NAME"; any other value is ignored with a warning)
/// The last annotation of a name wins. The imported root model is named by
/// the last name written after `as`, else by the file's stem, with dots
/// turned into underscores.
///
/// A file the engine cannot read, or whose export fails, gives no document:
/// the reason goes to the log and, as "could not be read" (code 10023), to the
/// reporter at the import; nothing is cached.
///
/// One parse at a time: each parse reads into a fresh simulation, which the
/// plugin keeps until the next parse or its end.
class ZelkPlugin : public tavrin::Plugin {
 public:
  /// `cache` may be null: the documents are the same, and no shape is kept.
  explicit ZelkPlugin(std::shared_ptr<ZelkCache> cache);
  ~ZelkPlugin() override;
  ZelkPlugin(const ZelkPlugin&) = delete;
  ZelkPlugin& operator=(const ZelkPlugin&) = delete;

  /// `key` is the path of the engine file; `import` (may be null) is the
  /// import that names it.
  std::shared_ptr<tavrin::Document> parse(const std::string& key, std::shared_ptr<tavrin::Import> import,
                                          tavrin::ErrorReporter& reporter) override;
  /// {".zelk", ".azelk"}.
  std::vector<std::string> extensions() override;
  /// Digits after the decimal point of every exported real; 10 unless set.
  void setPrecision(int precision) override;
  /// False: the plugin reads the file itself from its path.
  bool keyShouldBeSource() override;

  /// The simulation the last parse read into; null before the first.
  const zelkSDK::SimulationRef& getSimulation() const { return simulation; }
  const std::shared_ptr<ZelkCache>& getCache() const { return cache; }

  /// The name an import gives the assembly: the last name after `as`, else
  /// the stem of the path (its final component up to the last "."; a
  /// component without a "." or starting with its only one is taken whole;
  /// empty when the path ends in a separator).
  static std::string assemblyNameFor(const std::string& key, const tavrin::Import* import);

 private:
  // Destroyed in reverse: the simulation before the cache.
  std::shared_ptr<ZelkCache> cache;
  zelkSDK::SimulationRef simulation;
  int precision = 10;
};

}  // namespace zelktavrin
