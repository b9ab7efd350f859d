#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <tavrin/BundleConfig.h>

namespace tavrin {

class Document;
struct LexedSource;

// DocumentContext is one source text of a bundle together with the document
// parsed from it. The language context makes it with its path and either the
// text or, for a file, its tokens; `document` stays null until it is parsed.
struct DocumentContext {
  // The bundle the document belongs to ("<default>" for a loose source).
  Bundle::BundleConfig bundleConfig;
  // The source file; its text is the document's source id. "<no file>" for
  // an in-memory text, "<document>" for a ready-made document.
  std::filesystem::path path;
  // The text that is parsed; let go of once the document is made.
  std::string sourceText;
  // A file's tokens, in place of the text (shared with the language
  // context's ReuseStore); let go of once the document is made.
  std::shared_ptr<const LexedSource> lexed;
  // The parsed document; null before the parse.
  std::shared_ptr<Document> document;
  // Whether the document is one of a bundle set analysed once for the loads
  // of this process: loads read it and never change or unbind it.
  bool shared = false;
};

}  // namespace tavrin
