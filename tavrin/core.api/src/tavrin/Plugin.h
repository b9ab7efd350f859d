#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

class Document;
class ErrorReporter;
class Import;

// Plugin turns an imported file that is not model source (a robot
// description, an engine file) into a syntax tree. A language context keeps
// one plugin per file extension and serves every import through it.
class Plugin {
 public:
  // The document of the imported file, or null when it yields none. `key` is
  // the file's contents when keyShouldBeSource() is true, else the import's
  // path text. Diagnostics go to `reporter`.
  virtual std::shared_ptr<Document> parse(const std::string& key, std::shared_ptr<Import> import,
                                          ErrorReporter& reporter) = 0;
  // The extensions served, each with its leading dot (".urdf").
  virtual std::vector<std::string> extensions() = 0;
  // Decimals used when the plugin writes real literals into its trees.
  virtual void setPrecision(int precision) = 0;
  virtual bool keyShouldBeSource() = 0;
  // What fixes the document of the last successful parse together with the
  // imported file itself (its path, size and modification time): a later
  // load of the same, unchanged file through a plugin of the same key may
  // reuse that document. None (the default) when the document may differ
  // while the file is unchanged: the parse read other files, or the plugin
  // keeps what it parsed.
  virtual std::optional<std::string> reuseKey() { return std::nullopt; }
  virtual ~Plugin() = default;
};

// Reports that the file `import` names exists but could not be read, at the
// import's path: "Imported file \"{path}\" could not be read: {reason}" (code
// 10023), the reason kept to one line. What a plugin reports when it refuses
// the file it was given, and the context when it cannot open one; the
// diagnostic keeps the model from loading without the imported part.
void reportUnreadableImport(const Import& import, ErrorReporter& reporter, const std::string& reason);

// Where in the imported file itself a reason that concerns one of its parts
// is placed.
struct ImportedPlace {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string sourceId;
};
// The same diagnostic at that place in the imported file.
void reportUnreadableImport(const Import& import, ErrorReporter& reporter, const std::string& reason,
                            const ImportedPlace& at);

}  // namespace tavrin
