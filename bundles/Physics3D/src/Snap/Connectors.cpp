// Connectors the solver rewrites instead of moving a body: an adaptive
// connector takes its partner's pose; a redirected connector, given in its
// owner's coordinates, is re-expressed in its redirected parent's once both
// are placed.
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Bodies/Body.h>
#include <tavrin/Physics3D/Charges/AdaptiveMateConnector.h>
#include <tavrin/Physics3D/Charges/RedirectedMateConnector.h>
#include <tavrin/Physics3D/Interactions/Mate.h>

#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

namespace {

using Redirected = std::shared_ptr<Charges::RedirectedMateConnector>;

}  // namespace

// The mate's first two connectors: those read at collection, or listed now
// for a mate the solver did not collect.
std::pair<Connector, Connector> Snap::firstTwo(const Interactions::Mate* mate) const {
  if (const auto* snapMate = m_mates.find(mate)) return {(*snapMate)->m_first, (*snapMate)->m_second};
  auto charges = mate->charges();
  if (charges.size() < 2) return {};
  return {charges[0], charges[1]};
}

namespace {

bool isAdaptive(const Connector& connector) {
  return tavrin::Core::as<Charges::AdaptiveMateConnector>(connector) != nullptr;
}

// A transform whose point mapping carries `connector`'s position from the
// coordinates of `from` into those of `to`, through their common ancestor.
Transform carry(const Connector& connector, const std::shared_ptr<SnapFrame>& from,
                const std::shared_ptr<SnapFrame>& to) {
  // Reads right to left: out of `from` into the common ancestor, then down into `to`. With no
  // rotations, `from` at x=5 and `to` at x=2 in the ancestor, a position of x=1 goes to 6 and then
  // to 4.
  auto ancestor = findCommonAncestor(from, to);
  // The identity rotation leaves only the frames' own rotation in the product, so the result can
  // turn the connector's directions as well as carry its position.
  auto atPosition = Math::AffineTransform::from(connector->position(), Math::Quat::from_xyzw(0, 0, 0, 1));
  return to->reduceInverseTo(ancestor) * (from->reduceTo(ancestor) * atPosition);
}

}  // namespace

void Snap::updateConnectorTransform(const Connector& connector, const Transform& transform, const Vec& mainAxis,
                                    const Vec& normal) {
  // Both directions are computed before anything is written, since for a redirected connector they
  // come from the very connector being rewritten. Normalising matters because a main axis need not
  // have unit length.
  auto m = transform->transform_vec3_vector(mainAxis)->normal();
  auto n = transform->transform_vec3_vector(normal)->normal();
  // The translation part is the new position as it stands, so the transform must already have the
  // connector's position folded in, as carry does.
  connector->setDynamic("position", Core::Any(std::shared_ptr<Core::Object>(transform->position())));
  connector->setDynamic("main_axis", Core::Any(std::shared_ptr<Core::Object>(m)));
  connector->setDynamic("normal", Core::Any(std::shared_ptr<Core::Object>(n)));
}

bool Snap::hasAdaptiveConnector(Interactions::Mate* mate) const {
  auto [first, second] = firstTwo(mate);
  return isAdaptive(first) || isAdaptive(second);
}

// Gives the adaptive connector the position and axes of its partner, expressed in the adaptive
// one's own frame; no frame moves. When both are adaptive the first one adapts to the second.
// Returns false, with nothing written, when neither is.
bool Snap::handleAdaptiveConnector(Interactions::Mate* mate) {
  auto [first, second] = firstTwo(mate);
  Connector adaptive, other;
  if (isAdaptive(first)) adaptive = first, other = second;
  else if (isAdaptive(second)) adaptive = second, other = first;
  else return false;
  auto adaptiveFrame = connectorFrame(adaptive, false);
  auto otherFrame = connectorFrame(other, false);
  updateConnectorTransform(adaptive, carry(other, otherFrame, adaptiveFrame), other->main_axis(), other->normal());
  return true;
}

bool Snap::hasUnhandledRedirectedConnector(Interactions::Mate* mate) const {
  auto [first, second] = firstTwo(mate);
  for (const auto& connector : {first, second}) {
    auto redirected = tavrin::Core::as<Charges::RedirectedMateConnector>(connector);
    if (redirected && !m_handledRedirectedConnectors.contains(redirected)) return true;
  }
  return false;
}

// Rewrites each redirected connector at most once. A repeat would treat coordinates already in the
// parent's frame as the owner's: with the owner at x=5 and the parent at x=2, 1 becomes 4, and a
// second run would make it 7. One connector may be done while the other waits; the mate then stays
// open and stepMate tries again later.
bool Snap::handleRedirectedConnectors(Interactions::Mate* mate) {
  auto [first, second] = firstTwo(mate);
  for (const auto& connector : {first, second}) {
    auto redirected = tavrin::Core::as<Charges::RedirectedMateConnector>(connector);
    if (redirected && !m_handledRedirectedConnectors.contains(redirected) && redirectLocalTransform(redirected)) {
      m_handledRedirectedConnectors.insert(redirected);
    }
  }
  return !hasUnhandledRedirectedConnector(mate);
}

bool Snap::redirectLocalTransform(const Redirected& connector) {
  auto parent = connector->redirected_parent();
  // The values are still in the owner's coordinates here, hence true, where the other lookups in
  // these methods pass false.
  auto ownerFrame = connectorFrame(connector, true);
  auto parentFrame = frameOf(parent.get());
  if (!parentFrame) return false;
  auto ancestor = findCommonAncestor(ownerFrame, parentFrame);
  // Both chains must be settled up to the ancestor. The rewrite happens once, so a later move of
  // either would leave the stored values stale.
  if (!isFullySnapped(ownerFrame, ancestor) || !isFullySnapped(parentFrame, ancestor)) return false;
  updateConnectorTransform(connector, carry(connector, ownerFrame, parentFrame), connector->main_axis(),
                           connector->normal());
  return true;
}

bool Snap::hasBodyAsOwner(const Connector& connector) {
  return tavrin::Core::as<Bodies::Body>(connector->getOwner().get()) != nullptr;
}

// The answer rests on the owner being a Body, not on the connector's class.
bool Snap::isRedirected(const Redirected& connector) { return hasBodyAsOwner(connector); }

}  // namespace tavrin::Physics3D::Snap
