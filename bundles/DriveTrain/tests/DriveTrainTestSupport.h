#pragma once

// The DriveTrain tests use the Physics1D tests' support under a fixture
// name of their own.

#include <tavrin/DriveTrain/Bundle.h>
#include <tavrin/Physics3D/Bundle.h>

#include "Physics1DTestSupport.h"

namespace tavrin::DriveTrain::test {

using namespace tavrin::Physics1D::test;

class DriveTrainTest : public Physics1DTest {};

}  // namespace tavrin::DriveTrain::test
