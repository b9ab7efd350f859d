#pragma once

namespace tavrin::Core::Api {
class TavrinContext;
}

namespace zelktavrin {

/// Registers the import plugins that need no engine with the context: the
/// URDF plugin, a new one per call. Every load registers them; with the
/// engine built, `register_plugins` (zelktavrin/Plugins.h) adds the
/// engine-file plugin after them.
void register_external_plugins(tavrin::Core::Api::TavrinContext& ctx);

}  // namespace zelktavrin
