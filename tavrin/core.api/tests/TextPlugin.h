#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tavrin/ErrorReporter.h>
#include <tavrin/Import.h>
#include <tavrin/Parser.h>
#include <tavrin/Plugin.h>

namespace tavrin::testing {

// Serves ".part" imports with the document of the file's own text; the file
// alone fixes it.
class TextPlugin : public Plugin {
 public:
  std::shared_ptr<Document> parse(const std::string& key, std::shared_ptr<Import> import,
                                  ErrorReporter& reporter) override {
    return Parser::parseDocument(key, import ? import->getPath() : "part", reporter);
  }
  std::vector<std::string> extensions() override { return {".part"}; }
  void setPrecision(int) override {}
  bool keyShouldBeSource() override { return true; }
  std::optional<std::string> reuseKey() override { return "text"; }
};

}  // namespace tavrin::testing
