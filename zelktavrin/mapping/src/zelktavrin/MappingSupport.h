#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <tavrin/Token.h>
#include <zelk/Math.h>

#include <tavrin/Object.h>

namespace tavrin::Core {
class Object;
}

namespace zelktavrin {

/// Where a mapping diagnostic about a model object points: a token and the
/// source id of the document that holds it.
struct ObjectPosition {
  tavrin::Token token;
  std::string sourceId;
};

/// The position of the assignment that made `object` in its owner: the last
/// target segment of that assignment, in the document that holds it. An
/// owner declared inline (`shape is Physics3D.Charges.Box:` with a block) is
/// searched in its own block first, so that the position is the user's line
/// and not the bundle's declaration. Without such an assignment the position
/// is the name token of the object's type; without a type, line 0, column 0
/// of `fallbackSourceId`. Always answers; dereferences nothing unchecked.
ObjectPosition tokenOfObject(const tavrin::Core::Object& object, const std::string& fallbackSourceId);

/// The name token of the object's type in its document; line 0, column 0 of
/// `fallbackSourceId` for an object without type.
ObjectPosition typePositionOf(const tavrin::Core::Object& object, const std::string& fallbackSourceId);

/// The position as a warning starts: "source:line:column".
std::string placeText(const ObjectPosition& at);

/// The items as a message lists them: "a, b and c".
std::string listed(const std::vector<std::string>& items);

/// The class tests of the model's classes (their generated class records).
using tavrin::Core::as;
using tavrin::Core::isA;

/// Whether every component of an engine vector or quaternion is finite.
inline bool finite(const zelk::Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
inline bool finite(const zelk::Quat& q) {
  return std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]);
}

/// The rotation of a mate connector's frame from its main axis (the frame's
/// z) and its normal (the frame's x, once made orthogonal to z), as the Math
/// bundle's functions compute it, to the bit. `parallel` tells whether the
/// normal runs along the main axis.
zelk::Quat connectorRotation(const zelk::Vec3& mainAxis, const zelk::Vec3& normal, bool& parallel);

/// What a model real may be when it is handed to the engine.
enum class RealUse {
  Finite,     ///< a pose, velocity, size, radius, vertex, mass, density: no NaN, no infinity
  NotNaN,     ///< an effort, a range bound, a coefficient: infinities pass, NaN does not
};

/// A model real for the engine: the value when it fits `use`, else empty
/// after a warning naming the object and the member. Every real the mapping
/// hands to the engine passes here, so that the engine keeps its own value
/// instead of a NaN.
std::optional<double> engineReal(double value, const tavrin::Core::Object& object, const char* member,
                                 RealUse use = RealUse::Finite);

}  // namespace zelktavrin
