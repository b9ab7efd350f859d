#pragma once

#include <memory>
#include <string>
#include <vector>

#include <tavrin/AnalysisContext.h>
#include <tavrin/DocumentContext.h>
#include <tavrin/ReuseKey.h>

namespace tavrin {

class Document;
class ErrorReporter;
struct LexedSource;

// The bundle name of a loose source, outside any bundle.
inline constexpr const char* kDefaultBundleName = "<default>";

// The namespace of a document context's document: the bundle's name, then
// the directories from the bundle's root down to the file.
std::vector<std::string> namespaceOf(const DocumentContext& context);

// Parses one document context's tokens (or text) and gives the document its
// namespace. The text and tokens are let go of.
std::shared_ptr<Document> parseContext(DocumentContext& context, ErrorReporter& reporter);

// The document contexts grouped by bundle name, groups in order of first
// appearance, contexts in order within each.
std::vector<Analysis::BundleLookup> groupByBundle(const std::vector<std::shared_ptr<DocumentContext>>& contexts);

// Enters a source's bytes into a key by their length and quick digest (a
// missing source as none): what is found under such a key is checked
// against the bytes themselves before it is used.
void addSourceContent(ReuseKey::Builder& key, const LexedSource* source);

}  // namespace tavrin
