#pragma once

// The whole turns between a joint's angle in the model and the engine's
// coordinate of it. The engine starts a rotational coordinate where the
// joint's frames stand, folded into [-π, π]; a model may start the joint
// beyond that (an initial angle of 4 rad, a range from 3.5 to 5 rad), and on
// the fold itself the engine's start lies on either side by rounding (π or
// -π for a model's -π). The mapping takes the turns from the coordinate the
// engine gives the joint when the mapping reads it (which the engine keeps
// from then on, its side of the fold included) and the angle the model
// starts it at (where it gives none, the angle its ranges hold, or else its
// spring's rest angle), and records them for each joint where they are not 0;
// whatever turns a model angle into the engine's or back (the ranges and
// springs mapped, every reading of an angle, an export) applies them:
//
//     model angle = engine coordinate + turnsOf(joint)
//
// A record lives as long as its joint: one whose joint has gone is never
// answered (a joint made later at the same address has none) and is dropped
// by a later record, once the records have doubled since the last sweep, so
// they stay within twice the joints alive with turns.

#include <zelk/Constraint.h>

#include <Snap/RangeStart.h>

namespace zelktavrin {

/// The whole turns (a multiple of 2π) that bring the engine's `coordinate`
/// of a joint to the model's `angle` of it: those nearest their difference,
/// so that a start the snapping left a little off its angle counts whole.
/// 0 when either is not finite.
double turnsBetween(double angle, double coordinate);

/// How far beyond a range's limit a joint that stands there, placed by its
/// bodies' poses, still lies on it: the accuracy of poses written to six
/// decimals (an export's, a drawing's), with room.
inline constexpr double kStandingSlack = 1e-4;

/// The whole turns that bring the engine's rotational `coordinate` of a
/// joint whose angle the model does not give inside all its enabled
/// `ranges`, within `slack` of their limits: of several such turns those
/// whose angle lies nearest `preferred` (0, or the rest angle of a spring
/// that holds the joint; none where the ranges hold the coordinate and it
/// alike), and where none does, those whose angle lies nearest the ranges'
/// overlap (where they leave no angle, nearest the start the snapping
/// takes). 0 without ranges or where the coordinate is not finite.
double turnsInsideRanges(double coordinate, const tavrin::Physics3D::Snap::RangesStart& ranges, double slack,
                         double preferred = 0);

/// Records `turns` for the rotational coordinate of `joint` (a hinge's, or a
/// cylindrical joint's second), in place of any recorded before; 0 drops the
/// record. Safe to call from any thread.
void recordJointTurns(const zelk::Constraint& joint, double turns);

/// The turns recorded for `joint`, 0 when none. Safe to call from any
/// thread; cheap while no joint has any.
double turnsOf(const zelk::Constraint& joint);

/// Whether any live or recently gone joint has turns recorded: while none
/// has, a reader need not find the joint it would ask about.
bool anyJointTurns();

/// Where a hinge, prismatic or cylindrical joint stands on one DOF (its
/// angle when `rotational`, else its position) in the model's count, its
/// turns included; NaN for a joint of another kind.
double readingOf(const zelk::Constraint& joint, bool rotational);

}  // namespace zelktavrin
