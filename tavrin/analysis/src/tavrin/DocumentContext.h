#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <tavrin/BundleConfig.h>

namespace tavrin {

class Document;

// DocumentContext is one source text of a bundle together with the document
// parsed from it. The language context makes it with its first three fields;
// `document` stays null until the text is parsed.
struct DocumentContext {
  // The bundle the document belongs to ("<default>" for a loose source).
  Bundle::BundleConfig bundleConfig;
  // The source file; its text is the document's source id. "<no file>" for
  // an in-memory text, "<document>" for a ready-made document.
  std::filesystem::path path;
  // The text that is parsed; let go of once the document is made.
  std::string sourceText;
  // The parsed document; null before the parse.
  std::shared_ptr<Document> document;
};

}  // namespace tavrin
