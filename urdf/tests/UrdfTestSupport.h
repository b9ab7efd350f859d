// Shared helpers of the URDF plugin tests: URDF snippets, the import, a flat
// "path = value" view of a model and a capture of the log.

#pragma once

#include <UrdfPlugin.h>
#include <spdlog/spdlog.h>
#include <tavrin/Document.h>
#include <tavrin/Import.h>
#include <tavrin/ModelDeclaration.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::Plugins::Urdf::testing {

// A document that is unbound when it goes: its models hold their document
// and their attributes hold their model, so it would never be freed.
class Imported {
 public:
  explicit Imported(std::shared_ptr<Document> document = nullptr) : document_(std::move(document)) {}
  ~Imported() {
    if (document_) document_->unbind();
  }
  Imported(Imported&& other) noexcept : document_(std::move(other.document_)) {}
  Imported& operator=(Imported&&) = delete;

  explicit operator bool() const { return document_ != nullptr; }
  const std::shared_ptr<Document>& document() const { return document_; }
  // The top-level model named `name` (the first one); fails the test when
  // there is none.
  std::shared_ptr<ModelDeclaration> model(const std::string& name) const;
  // Names of the top-level models in order.
  std::vector<std::string> modelNames() const;
  // The document as the source writer prints it.
  std::string source() const;

 private:
  std::shared_ptr<Document> document_;
};

// <robot name="robot">body</robot>.
std::string robot(const std::string& body, const std::string& name = "robot");
// <link name="name">body</link>.
std::string link(const std::string& name, const std::string& body = "");
// An inertial element with mass 1 and a unit diagonal tensor.
std::string unitInertial();
// <joint name type><parent/><child/>extra</joint>.
std::string joint(const std::string& name, const std::string& type, const std::string& parent, const std::string& child,
                  const std::string& extra = "");
// A limit element (lower, upper, effort, velocity 1).
std::string limit(double lower, double upper, double effort);

// An import node of `path`, with the names written after `as`.
std::shared_ptr<Import> importOf(const std::string& path, const std::vector<std::string>& as = {});

// Imports the text through a fresh plugin (or `plugin`).
Imported importUrdf(const std::string& text, const std::shared_ptr<Import>& import = nullptr);
Imported importUrdf(UrdfPlugin& plugin, const std::string& text, const std::shared_ptr<Import>& import = nullptr);

// The members of a model as lines: "a.b = value" for a value, "a is X.Y" or
// "a becomes X.Y" for a type, nested members prefixed by their owner's
// path. Segments are written as the source writer writes them.
std::vector<std::string> flatten(const std::shared_ptr<ModelDeclaration>& model);
// The lines of `lines` that begin with `prefix`.
std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix);

// The lists one after the other.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts);

// Syntax diagnostics of parsing `source`, formatted one per entry.
std::vector<std::string> syntaxErrors(const std::string& source);

// Collects the log as "level: message" lines while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace tavrin::Plugins::Urdf::testing
