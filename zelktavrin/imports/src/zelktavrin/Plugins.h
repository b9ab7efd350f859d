#pragma once

#include <memory>

namespace tavrin::Core::Api {
class TavrinContext;
}

namespace zelktavrin {

class ZelkCache;

/// Registers both import plugins with the context, new ones per call: the
/// URDF plugin (`register_external_plugins`), then an engine-file plugin
/// that moves the shapes of the files it imports into `cache` (none are kept
/// when it is null). A load passes the cache its mapping reads from.
void register_plugins(tavrin::Core::Api::TavrinContext& ctx, std::shared_ptr<ZelkCache> cache = nullptr);

}  // namespace zelktavrin
