// Degrees of freedom: the motions a placed mate leaves to a frame, which of
// them stay free, whether a chain has freedom left, and what the solver may
// still move to close a mate.
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Charges/RedirectedMateConnector.h>
#include <tavrin/Physics3D/Interactions/Cylindrical.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>
#include <tavrin/Physics3D/System.h>

#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

// Records the motions the mate's joint leaves to the frame: a turn for a hinge, a slide for a
// prismatic, both for a cylindrical, none for other joints. DOFs the frame already had may be
// spent by the comparison below.
std::vector<Snap::SnapDOFPtr> Snap::updateDOFs(const SnapMatePtr& mate, const Connector& connector,
                                               const SnapFramePtr& frame) {
  std::vector<SnapDOFPtr> created;
  auto make = [&](SnapDOFType type) {
    auto dof = std::make_shared<SnapDOF>(type, connector, frame.get(), mate.get());
    // A DOF takes only the ranges of its own kind; the range checks read them from the DOF when a
    // later mate wants to move it.
    if (type == SnapDOFType::Rotational) dof->m_rotationalRanges = mate->m_rotationalRanges;
    else dof->m_linearRanges = mate->m_linearRanges;
    created.push_back(std::move(dof));
  };
  auto* model = mate->m_mate.get();
  if (classAs<Interactions::Hinge>(model)) make(SnapDOFType::Rotational);
  if (classAs<Interactions::Prismatic>(model)) make(SnapDOFType::Translational);
  if (classAs<Interactions::Cylindrical>(model)) {
    make(SnapDOFType::Translational);
    make(SnapDOFType::Rotational);
  }
  // A new DOF stays free only while every earlier DOF of the frame lies on its
  // line; an earlier DOF off the new one's line is spent with it.
  const auto& ancestor = mate->m_commonAncestor;
  for (const auto& dof : created) {
    Vec axis, origin;
    // Axes are compared in the ancestor's coordinates, since the connectors may sit in different
    // frames. A new DOF whose connector has no frame spends nothing.
    if (!getAncestorFrameAxis(ancestor, dof, axis) || !getAncestorFrameOrigin(ancestor, dof, origin)) continue;
    for (const auto& earlier : frame->m_dofs) {
      Vec earlierAxis, earlierOrigin;
      getAncestorFrameAxis(ancestor, earlier, earlierAxis);
      getAncestorFrameOrigin(ancestor, earlier, earlierOrigin);
      bool onLine = false;
      // An earlier DOF whose connector has no frame leaves these null and so counts as off the
      // line.
      if (earlierAxis && earlierOrigin) {
        // Two DOFs of one kind need only the same direction, while a slide and a turn must share
        // the line itself. With both axes along z and origins 1 apart in x, the offset's dot
        // product with the axis is 0, below 0.9999, so they do not. Opposite directions give -1
        // and fail too.
        onLine = dof->m_type == earlier->m_type ? sameLine(axis, earlierAxis)
                                                : sameLineAndOrigin(axis, origin, earlierAxis, earlierOrigin);
      }
      if (!onLine) earlier->m_used = true;
      dof->m_used = true;
    }
  }
  // Appended only after the comparison, so that a cylindrical's slide and turn are never weighed
  // against each other.
  for (const auto& dof : created) {
    TAVRIN_SNAP_TRACE("updateDOFs", "Mate {} add dof", mate->m_mate->getName());
    frame->m_dofs.push_back(dof);
  }
  // The count raises the sweep cap in snap, and the touch marks the mates watching this frame for
  // another look, as searchDOFs may now find more.
  m_dofCount += created.size();
  touch(frame.get());
  return created;
}

// On failure the output is left as it was. The axis is not normalised; sameLine does that itself.
bool Snap::getAncestorFrameAxis(const SnapFramePtr& ancestor, const SnapDOFPtr& dof, Vec& axis) const {
  auto carrier = findConnectorFrame(dof->m_connector, false);
  if (!carrier) return false;
  axis = carrier->reduceTo(ancestor)->transform_vec3_vector(dof->m_connector->main_axis());
  return true;
}

bool Snap::getAncestorFrameOrigin(const SnapFramePtr& ancestor, const SnapDOFPtr& dof, Vec& origin) const {
  auto carrier = findConnectorFrame(dof->m_connector, false);
  if (!carrier) return false;
  origin = carrier->reduceTo(ancestor)->transform_vec3_point(dof->m_connector->position());
  return true;
}

// Tells whether nothing between the frame and the ancestor can still move. The ancestor itself is
// not examined, so a frame that is its own ancestor passes.
bool Snap::isFullySnapped(SnapFramePtr frame, const SnapFramePtr& ancestor) {
  for (const SnapFrame* f = frame.get(); f && f != ancestor.get(); f = f->m_parent.get()) {
    if (!f->m_snapped && f->m_transformIsDefault) return false;
    for (const auto& dof : f->m_dofs) {
      if (!dof->m_used) return false;
    }
  }
  return true;
}

// Lists the unheld frames nearest first, an order stepMate relies on when it proposes the front
// one for forcing. Held frames are skipped but the walk goes on past them. The ancestor and a top
// frame are left out.
void Snap::search(const Connector& connector, const SnapMatePtr& mate, std::vector<SnapFramePtr>& candidates) const {
  for (auto f = connectorFrame(connector, false); f; f = f->m_parent) {
    if (!f->m_parent || f == mate->m_commonAncestor) break;
    if (!isConstrained(f.get())) candidates.push_back(f);
  }
}

void Snap::searchDOFs(const Connector& connector, const SnapMatePtr& mate, std::vector<SnapDOFPtr>& dofs) const {
  for (auto f = connectorFrame(connector, false); f; f = f->m_parent) {
    // Unlike search, this stops at the first unheld frame. For a chain of held A, unheld B and
    // held C below the ancestor, search yields B, while only A's unused DOFs are listed here.
    if (!f->m_parent || f == mate->m_commonAncestor || !isConstrained(f.get())) break;
    for (const auto& dof : f->m_dofs) {
      if (!dof->m_used) dofs.push_back(dof);
    }
  }
}

}  // namespace tavrin::Physics3D::Snap
