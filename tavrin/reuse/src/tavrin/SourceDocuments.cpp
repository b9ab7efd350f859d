#include <tavrin/SourceDocuments.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include <spdlog/spdlog.h>

#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/LexedSource.h>
#include <tavrin/Parser.h>

namespace fs = std::filesystem;

namespace tavrin {

namespace {

// The text of a path's parent, read off its text, when the path is a plain
// one: a separator not at its start, no empty component and no separator at
// its end. Then it is what parent_path() gives; none otherwise.
std::optional<std::string_view> plainParent(const std::string& text) {
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == text.size() ||
      text.find("//") != std::string::npos)
    return std::nullopt;
  return std::string_view(text).substr(0, slash);
}

// The directories from `rootText` down to `directoryText` as segments, when
// the one lies below the other.
bool appendSegmentsBelow(std::string_view rootText, std::string_view directoryText,
                         std::vector<std::string>& segments) {
  if (rootText.empty() || rootText.back() == '/' || directoryText.size() <= rootText.size() ||
      directoryText.substr(0, rootText.size()) != rootText || directoryText[rootText.size()] != '/')
    return false;
  for (std::size_t at = rootText.size() + 1; at <= directoryText.size();) {
    std::size_t end = directoryText.find('/', at);
    if (end == std::string_view::npos) end = directoryText.size();
    if (end > at && directoryText.substr(at, end - at) != ".") segments.emplace_back(directoryText.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

}  // namespace

std::vector<std::string> namespaceOf(const DocumentContext& context) {
  std::vector<std::string> segments;
  const auto& config = context.bundleConfig;
  if (config.name != kDefaultBundleName) segments.push_back(config.name);
  if (!config.configPath.empty()) {
    // Plain paths, as a bundle search makes them, without making either
    // parent as a path.
    const auto plainRoot = plainParent(config.configPath.native());
    const auto plainDirectory = plainParent(context.path.native());
    if (plainRoot && plainDirectory && appendSegmentsBelow(*plainRoot, *plainDirectory, segments)) return segments;
    const fs::path root = config.configPath.parent_path();
    const fs::path directory = context.path.parent_path();
    // A bundle's own source lies at its root joined with the directories
    // the walk went down: those are the segments, read off the text without
    // taking both paths apart.
    if (appendSegmentsBelow(root.native(), directory.native(), segments)) return segments;
    if (directory != root) {
      for (const auto& component : directory.lexically_relative(root)) {
        std::string segment = component.string();
        if (!segment.empty() && segment != ".") segments.push_back(std::move(segment));
      }
    }
  }
  return segments;
}

std::shared_ptr<Document> parseContext(DocumentContext& context, ErrorReporter& reporter) {
  const std::string sourceId = context.path.string();
  SPDLOG_DEBUG("Parsing document {}", sourceId);
  auto document = context.lexed ? context.lexed->parse(reporter)
                                : Parser::parseDocument(context.sourceText, sourceId, reporter);
  // Nothing reads the text once it is parsed: a large model's source is not
  // held through its analysis.
  std::string().swap(context.sourceText);
  context.lexed.reset();
  for (auto& segment : namespaceOf(context)) document->appendToNamespace(std::move(segment));
  context.document = document;
  SPDLOG_DEBUG("Parsing complete of {}", sourceId);
  return document;
}

std::vector<Analysis::BundleLookup> groupByBundle(const std::vector<std::shared_ptr<DocumentContext>>& contexts) {
  std::vector<Analysis::BundleLookup> lookups;
  for (const auto& context : contexts) {
    const std::string& name = context->bundleConfig.name;
    auto found = std::find_if(lookups.begin(), lookups.end(),
                              [&name](const Analysis::BundleLookup& lookup) { return lookup.bundleName == name; });
    if (found == lookups.end()) {
      lookups.push_back(Analysis::BundleLookup{name, {}});
      found = std::prev(lookups.end());
    }
    found->documentContexts.push_back(context);
  }
  return lookups;
}

void addSourceContent(ReuseKey::Builder& key, const LexedSource* source) {
  key.add(std::uint64_t{source != nullptr});
  if (source) key.add(static_cast<std::uint64_t>(source->text.size())).add(source->digest);
}

}  // namespace tavrin
