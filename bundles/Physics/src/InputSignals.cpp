// The creators of the input signals: a signal that carries its value (a
// vector shared rather than copied) to its target input, which may be empty.
// The signal is registered nowhere and never initialised.
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Signals/BoolInputSignal.h>
#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/IntInputSignal.h>
#include <tavrin/Physics/Signals/RealInputSignal.h>
#include <tavrin/Physics/Signals/Vec3InputSignal.h>
#include <tavrin/RecyclingAllocator.h>

namespace tavrin::Physics::Signals {

// Kind::create(Argument value, target): a new Kind holding value for target.
#define TAVRIN_PHYSICS_INPUT_SIGNAL_CREATE(Kind, Argument)                           \
  std::shared_ptr<Kind> Kind::create(Argument value, std::shared_ptr<Input> target) { \
    auto made = tavrin::Core::makeRecycled<Kind>();                                  \
    made->value_ = std::move(value);                                                 \
    made->target_ = std::move(target);                                               \
    return made;                                                                     \
  }

TAVRIN_PHYSICS_INPUT_SIGNAL_CREATE(BoolInputSignal, bool)
TAVRIN_PHYSICS_INPUT_SIGNAL_CREATE(IntInputSignal, std::int64_t)
TAVRIN_PHYSICS_INPUT_SIGNAL_CREATE(RealInputSignal, double)
TAVRIN_PHYSICS_INPUT_SIGNAL_CREATE(Vec3InputSignal, std::shared_ptr<tavrin::Math::Vec3>)

#undef TAVRIN_PHYSICS_INPUT_SIGNAL_CREATE

}  // namespace tavrin::Physics::Signals
