// The quantity numbers, also for a table that native code builds directly
// without a model. They match the defaults of the bundle source.
#include <tavrin/Physics/Signals/InputOutputType.h>

namespace tavrin::Physics::Signals {

void InputOutputType::construct() {
  Position1D_ = 1;
  Position3D_ = 2;
  RPY_ = 3;
  Angle_ = 4;
  Velocity1D_ = 5;
  Velocity3D_ = 6;
  AngularVelocity1D_ = 7;
  AngularVelocity3D_ = 8;
  Torque1D_ = 9;
  Torque3D_ = 10;
  Force1D_ = 11;
  Force3D_ = 12;
  Acceleration3D_ = 13;
  AngularAcceleration3D_ = 14;
  Boolean_ = 15;
  Percentage_ = 16;
  Composite_ = 17;
  Integer_ = 18;
}

}  // namespace tavrin::Physics::Signals
