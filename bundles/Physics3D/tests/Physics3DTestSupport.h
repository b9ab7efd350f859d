#pragma once

// The Physics3D tests use the bundle tests' common support under a fixture
// name of their own.

#include <tavrin/Math/Bundle.h>
#include <tavrin/Physics/Bundle.h>
#include <tavrin/Physics3D/Bundle.h>

#include "BundleTesting.h"

namespace tavrin::Physics3D::test {

using tavrin::Core::Any;
using tavrin::Core::Object;
using bundletest::entryNames;
using bundletest::names;

class Physics3DTest : public bundletest::BundleTest {};

}  // namespace tavrin::Physics3D::test
