// Names and file names that the document cannot carry. The source writer
// back-quotes any name that is not a plain identifier, but a back-quoted name
// ends at a back quote or a line break and cannot be empty; a string literal
// has no escapes, so it cannot hold a double quote or a line break. urdfdom
// accepts all of these.

#include "UrdfPluginImpl.h"

namespace tavrin::Plugins::Urdf {

namespace {

bool isWritableName(const std::string& name) { return !name.empty() && name.find_first_of("`\n") == std::string::npos; }

bool isWritableString(const std::string& text) { return text.find_first_of("\"\n") == std::string::npos; }

std::string nameProblem(const char* what, const std::string& name) {
  if (name.empty()) return std::string(what) + " has an empty name";
  return std::string(what) + " name \"" + name + "\" holds a back quote or a line break";
}

}  // namespace

std::string UrdfPluginImpl::findUnwritableText(const urdf::ModelInterface& model, const std::string& robotName) {
  if (!isWritableName(robotName)) return nameProblem("the robot", robotName);
  for (const auto& [name, link] : model.links_) {
    if (!isWritableName(name)) return nameProblem("a link", name);
    for (const auto& collision : link->collision_array)
      if (auto mesh = std::dynamic_pointer_cast<urdf::Mesh>(collision ? collision->geometry : nullptr);
          mesh && !isWritableString(mesh->filename))
        return "the mesh file name \"" + mesh->filename + "\" of link " + name +
               " holds a double quote or a line break";
  }
  for (const auto& [name, joint] : model.joints_)
    if (!isWritableName(name)) return nameProblem("a joint", name);
  return {};
}

}  // namespace tavrin::Plugins::Urdf
