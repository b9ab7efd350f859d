#pragma once

#include <tavrin/Plugin.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrin::Plugins::Urdf {

class UrdfPluginImpl;

// UrdfPlugin serves imports of ".urdf" robot descriptions. The key it is
// given is the file's text; urdfdom reads it into a robot model, which
// becomes a document holding one model extending
// Robotics.Robots.Robot and one model per link extending
// Robotics.Links.RigidLink. The nodes are built directly; no source text is
// produced on the way. The document's source id is the imported file's path
// ("urdf" for text without a file) and every node carries the line and
// column of the URDF element it comes from, so that a diagnostic about the
// robot points into the URDF file.
//
// A description that urdfdom rejects, or that it reads only with complaints
// (it drops a malformed element and goes on), yields no document, an error
// in the log that names the imported file and urdfdom's reasons, and a
// diagnostic: "Imported file \"{path}\" could not be read: {reason}" (code
// 10023), at the element of the URDF file that the reason concerns (a link
// or joint named twice, a joint naming a missing link, a joint closing a
// loop or joining a link to itself), else at the import.
//
// A mesh file that a collision element names and that does not exist is a
// diagnostic at its mesh element; a missing visual mesh is only a warning in
// the log, as visual elements are not mapped.
//
// One parse at a time per plugin: the conversion keeps per-parse tables.
class UrdfPlugin : public tavrin::Plugin {
 public:
  UrdfPlugin();
  ~UrdfPlugin() override;
  UrdfPlugin(const UrdfPlugin&) = delete;
  UrdfPlugin& operator=(const UrdfPlugin&) = delete;

  // `key` is the URDF text; `import` (may be null) names the file and, with
  // `as`, the robot model. A rejection is reported to `reporter` at the
  // import (nothing is reported without one); its reasons go to the log.
  std::shared_ptr<Document> parse(const std::string& key, std::shared_ptr<Import> import,
                                  ErrorReporter& reporter) override;
  // {".urdf"}.
  std::vector<std::string> extensions() override;
  // Digits after the decimal point of every real literal written; 10 unless
  // set. Taken as given.
  void setPrecision(int precision) override;
  // True: the plugin reads the file's text, not its path.
  bool keyShouldBeSource() override;
  // The precision, when the last parse named no mesh file (whose presence
  // it checks); none otherwise.
  std::optional<std::string> reuseKey() override;

 private:
  std::unique_ptr<UrdfPluginImpl> impl;
};

}  // namespace tavrin::Plugins::Urdf
