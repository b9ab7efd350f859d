/*
 * Registers the external plugins first, then a new engine-file plugin that receives the caller's
 * cache pointer by move.
 */
#include <zelktavrin/Plugins.h>

#include <ExternalPlugins.h>
#include <tavrin/TavrinContext.h>
#include <zelktavrin/ZelkPlugin.h>

namespace zelktavrin {

void register_plugins(tavrin::Core::Api::TavrinContext& ctx, std::shared_ptr<ZelkCache> cache) {
  register_external_plugins(ctx);
  tavrin::Core::Api::registerPlugin(std::make_shared<ZelkPlugin>(std::move(cache)), ctx);
}

}  // namespace zelktavrin
