// The creators of the signal values: each makes a value of its kind in one
// allocation and stores its argument, a vector shared rather than copied.
// Nothing else is set: the value is registered nowhere and never initialised.
#include <tavrin/Physics/Signals/Acceleration3DValue.h>
#include <tavrin/Physics/Signals/AngleValue.h>
#include <tavrin/Physics/Signals/AngularAcceleration3DValue.h>
#include <tavrin/Physics/Signals/AngularVelocity1DValue.h>
#include <tavrin/Physics/Signals/AngularVelocity3DValue.h>
#include <tavrin/Physics/Signals/BoolValue.h>
#include <tavrin/Physics/Signals/DistanceValue.h>
#include <tavrin/Physics/Signals/Force1DValue.h>
#include <tavrin/Physics/Signals/Force3DValue.h>
#include <tavrin/Physics/Signals/FractionValue.h>
#include <tavrin/Physics/Signals/IntValue.h>
#include <tavrin/Physics/Signals/Position3DValue.h>
#include <tavrin/Physics/Signals/RPYvalue.h>
#include <tavrin/Physics/Signals/Torque1DValue.h>
#include <tavrin/Physics/Signals/Torque3DValue.h>
#include <tavrin/Physics/Signals/Velocity1DValue.h>
#include <tavrin/Physics/Signals/Velocity3DValue.h>
#include <tavrin/RecyclingAllocator.h>

namespace tavrin::Physics::Signals {

// Kind::create(Argument value): a new Kind holding value.
#define TAVRIN_PHYSICS_VALUE_CREATE(Kind, Argument)      \
  std::shared_ptr<Kind> Kind::create(Argument value) { \
    auto made = tavrin::Core::makeRecycled<Kind>();    \
    made->value_ = std::move(value);                   \
    return made;                                       \
  }

// Each line below defines the create of one class, and its second argument must match the
// parameter type that class declares, or the definition matches no declaration and fails to
// compile. The first line becomes AngleValue::create(double), so create(0.5) returns an AngleValue
// whose value_ is 0.5. The argument is not checked: a null vector is stored as null, and a number
// is taken in any range. The move saves a reference count step for the vectors and is a plain copy
// for the scalars. The macro splits its arguments at commas, so a type with a comma in its
// template list needs an alias first.
TAVRIN_PHYSICS_VALUE_CREATE(AngleValue, double)
TAVRIN_PHYSICS_VALUE_CREATE(AngularVelocity1DValue, double)
TAVRIN_PHYSICS_VALUE_CREATE(DistanceValue, double)
TAVRIN_PHYSICS_VALUE_CREATE(Force1DValue, double)
TAVRIN_PHYSICS_VALUE_CREATE(FractionValue, double)
TAVRIN_PHYSICS_VALUE_CREATE(Torque1DValue, double)
TAVRIN_PHYSICS_VALUE_CREATE(Velocity1DValue, double)
TAVRIN_PHYSICS_VALUE_CREATE(Acceleration3DValue, std::shared_ptr<tavrin::Math::Vec3>)
TAVRIN_PHYSICS_VALUE_CREATE(AngularAcceleration3DValue, std::shared_ptr<tavrin::Math::Vec3>)
TAVRIN_PHYSICS_VALUE_CREATE(AngularVelocity3DValue, std::shared_ptr<tavrin::Math::Vec3>)
TAVRIN_PHYSICS_VALUE_CREATE(Force3DValue, std::shared_ptr<tavrin::Math::Vec3>)
TAVRIN_PHYSICS_VALUE_CREATE(Position3DValue, std::shared_ptr<tavrin::Math::Vec3>)
TAVRIN_PHYSICS_VALUE_CREATE(RPYvalue, std::shared_ptr<tavrin::Math::Vec3>)
TAVRIN_PHYSICS_VALUE_CREATE(Torque3DValue, std::shared_ptr<tavrin::Math::Vec3>)
TAVRIN_PHYSICS_VALUE_CREATE(Velocity3DValue, std::shared_ptr<tavrin::Math::Vec3>)
TAVRIN_PHYSICS_VALUE_CREATE(BoolValue, bool)
TAVRIN_PHYSICS_VALUE_CREATE(IntValue, std::int64_t)

#undef TAVRIN_PHYSICS_VALUE_CREATE

}  // namespace tavrin::Physics::Signals
