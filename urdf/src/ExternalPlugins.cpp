/*
 * Hands a context its URDF plugin, keeping the plugin's type out of the header.
 */
#include "ExternalPlugins.h"

#include <tavrin/TavrinContext.h>

#include <memory>

#include "UrdfPlugin.h"

namespace zelktavrin {

void register_external_plugins(tavrin::Core::Api::TavrinContext& ctx) {
  // No reference is kept here, so contexts never share an instance through this function.
  tavrin::Core::Api::registerPlugin(std::make_shared<tavrin::Plugins::Urdf::UrdfPlugin>(), ctx);
}

}  // namespace zelktavrin
