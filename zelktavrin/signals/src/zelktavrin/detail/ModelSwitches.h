#pragma once

// The interactions whose switch the engine does not hold, so that a signal
// cannot switch them while a simulation runs.

namespace tavrin::Physics::Interactions {
class Interaction;
}

namespace zelktavrin::detail {

/// Whether the interaction is of one of the generic classes (a plain
/// interaction, mate, velocity motor, spring or range), which the mapping
/// gives no engine object.
bool isGenericInteraction(const tavrin::Physics::Interactions::Interaction& interaction);

/// Why a signal cannot switch the interaction while the simulation runs,
/// when its switch lives in the model alone: a generic interaction has no
/// engine counterpart, and a drive-train part is a part of the power line,
/// which has no switch. Null for every other interaction.
const char* whyNotSwitchable(const tavrin::Physics::Interactions::Interaction& interaction);

}  // namespace zelktavrin::detail
