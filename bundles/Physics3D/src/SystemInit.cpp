// The native initialisation of a system. It runs from triggerOnInit before
// the system is marked initialised and given its UUID, which Object's own
// initialisation does right after it.
#include <tavrin/Physics3D/System.h>
#include <tavrin/RuntimeContext.h>

namespace tavrin::Physics3D {

void System::on_init(const tavrin::RuntimeContext&) {}

}  // namespace tavrin::Physics3D
