// Closing a mate with one turn and one slide, both on the moving connector's
// side: in the plane normal to the rotation axis the slide brings the moving
// connector to the target's distance from the pivot (where the slide line
// cuts the target's circle), and the turn brings it onto the target. A cut
// closes the mate when it also leaves the connector level with the target
// (a rail tilted out of the plane lifts it as it slides) and keeps the slide
// and the turn inside every range. Where both cuts close it, a side test
// chooses; where neither does, the mate is not closed. Everything is checked
// before the moves, so a false answer leaves every frame where it was.
#include <cmath>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Interactions/Mate.h>

#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

namespace {

constexpr double kShortest = 1e-7;

// Whether frame is ancestor itself or lies below it.
bool atOrBelow(const SnapFrame* frame, const SnapFrame* ancestor) {
  for (; frame; frame = frame->m_parent.get()) {
    if (frame == ancestor) return true;
  }
  return false;
}

}  // namespace

bool Snap::rotateTranslateFrames(const SnapDOFPtr& rotational, const SnapDOFPtr& translational,
                                 const SnapMatePtr& mate, bool firstConnector) {
  const auto& x = firstConnector ? mate->m_first : mate->m_second;
  const auto& y = firstConnector ? mate->m_second : mate->m_first;
  if (!x || !y) return false;
  const auto& name = mate->m_mate->getName();
  auto fail = [&](const std::string& reason) {
    TAVRIN_SNAP_TRACE("rotateTranslateFrames", "SNAP failed to rotate and translate frames for mate: {}", name);
    TAVRIN_SNAP_TRACE("rotateTranslateFrames", "{}", reason);
    return false;
  };
  const auto& pivot = rotational->m_connector;
  const auto& slide = translational->m_connector;
  auto fx = connectorFrame(x, false);
  auto fy = connectorFrame(y, false);
  auto turning = rotational->m_frame->shared_from_this();
  auto sliding = translational->m_frame->shared_from_this();
  auto g = findCommonAncestor(findCommonAncestor(turning, sliding),
                              findCommonAncestor(findCommonAncestor(fx, sliding), findCommonAncestor(fy, turning)));
  if (!g) {
    return fail(x->getName() + ", " + y->getName() + ", " + pivot->getName() + " and " + slide->getName() +
                " does not have a common ancestor");
  }
  auto tr = connectorFrame(pivot, false)->reduceTo(g);
  auto slideFrame = connectorFrame(slide, false);
  auto tt = slideFrame->reduceTo(g);
  auto tx = fx->reduceTo(g);
  auto ty = fy->reduceTo(g);

  auto o = tr->transform_vec3_point(pivot->position());
  auto n = tr->transform_vec3_vector(pivot->main_axis())->normal();
  auto across = [&](const Vec& v) { return v - n * (n * v); };
  auto qx = tx->transform_vec3_point(x->position());
  auto qy = ty->transform_vec3_point(y->position());
  auto v = qx - o;
  auto vIn = across(v);
  auto rail = tt->transform_vec3_vector(slide->main_axis());
  auto s = across(rail);
  double sLength = s->length();
  if (sLength < kShortest) return fail("There is no vector to move along in the circle plane.");
  auto sHat = s->normal();
  // Lengths along the rail per length of slide in the circle plane: a rail
  // tilted out of the plane slides further along itself, and its ranges count
  // along it.
  const double alongRail = rail->length() / sLength;
  auto w = across(qy) - across(o);
  double r = w->length();
  if (r < kShortest) return fail("Vector to rotate has zero radius.");
  // When the slide's axis turns with the turn (the slid frame rides on the
  // turning one), X slides first and the turn brings the cut point onto the
  // target: the slide line V' + t ŝ cuts the circle of radius r. When the
  // slide carries the pivot and its axis stays put, X turns about the moving
  // pivot: the target seen from the slid pivot, W - t ŝ, must lie on the
  // circle of radius |V'|. Either way the turn is applied before the slide.
  bool slideTurns = atOrBelow(slideFrame.get(), rotational->m_frame);
  // Squared lengths from dot products, so that a line that touches the
  // circle gives a discriminant of exactly 0 where the numbers allow.
  double l2 = vIn * vIn;
  double r2 = w * w;
  double b = slideTurns ? vIn * sHat : w * sHat;
  double delta = slideTurns ? b * b - (l2 - r2) : b * b - (r2 - l2);
  if (delta < 0) return fail(" Translational dof does not cut circle of rotational dof.");
  double q = std::sqrt(delta);
  const double distances[2] = {slideTurns ? q - b : b + q, slideTurns ? -b - q : b - q};
  // Both cuts bring X onto the target in the circle plane. A rail tilted out
  // of the plane also lifts X as it slides, so a cut closes the mate only
  // where it leaves X level with the target.
  const double lift = (rail * n) / sLength;
  const double below = (qx - qy) * n;
  struct Cut {
    double t = 0;
    bool level = false;
    double angle = 0;
  };
  Cut cuts[2];
  for (int k = 0; k < 2; ++k) {
    cuts[k].t = distances[k];
    // A test written as a rejection: a NaN passes it, and fails below.
    cuts[k].level = !(std::abs(below + cuts[k].t * lift) > kOpenDistance);
  }
  if (!cuts[0].level && !cuts[1].level) {
    return fail("The slide does not bring the connectors level along the rotation axis.");
  }
  // Whether the cut closes the mate inside every range.
  auto closes = [&](Cut& cut) {
    if (!cut.level) return false;
    cut.angle = slideTurns ? Math::Vec3::angle_between_vectors((vIn + cut.t * sHat)->normal(), w, n)
                           : Math::Vec3::angle_between_vectors(vIn, w - cut.t * sHat, n);
    // A non-finite result (from non-finite model values) fails like a range.
    return std::isfinite(cut.angle) && std::isfinite(cut.t) &&
           validateAngleAndDistance(cut.angle, cut.t * alongRail, tx, ty, mate, rotational, translational, x, y);
  };
  // The side test only chooses between two cuts that both close the mate:
  // the first is taken when it closes and passes it, the second when it
  // closes, and the first again when it closes where the second does not.
  const Cut* taken = nullptr;
  const bool firstCloses = closes(cuts[0]);
  if (firstCloses && Math::Quat::angle_axis(cuts[0].angle, n)->rotate(v) * w > 0) taken = &cuts[0];
  else if (closes(cuts[1])) taken = &cuts[1];
  else if (firstCloses) taken = &cuts[0];
  if (!taken) {
    TAVRIN_SNAP_TRACE("rotateTranslateFrames",
                      "SNAP failed to rotate and translate frames for mate: {}, due to range limits", name);
    return false;
  }
  rotateFrame(taken->angle, rotational);
  // The slide is measured along the unit in-plane direction; the move goes
  // along the stored axis, whose in-plane part has length |s|.
  translateFrame(taken->t / sLength, translational);
  return true;
}

}  // namespace tavrin::Physics3D::Snap
