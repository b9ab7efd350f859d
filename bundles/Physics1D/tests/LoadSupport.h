#pragma once

// One load of a model in a language context of its own, as the load path
// makes it: the standard bundles registered, the model evaluated and
// initialised, its diagnostics formatted.

#include "LoadTesting.h"

namespace tavrin::Physics1D::test {

using bundletest::Load;

}  // namespace tavrin::Physics1D::test
