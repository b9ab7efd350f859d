// Closing a mate by turning two frames, each about its own rotational DOF,
// when the two rotation axes are parallel. In the plane normal to the axes
// either the two connectors meet where the circles they describe about their
// pivots cross, or (for a mate that may slide) both connector axes are turned
// onto the line through the pivots. Each way offers two candidates; the first
// that keeps every range is applied. Everything is checked before the turns,
// so a false answer leaves every frame where it was.
#include <algorithm>
#include <cmath>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Interactions/Cylindrical.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>

#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

namespace {

constexpr double kParallel = 0.9999999;
// 2^-26: below this a radius or a distance between centres counts as zero.
constexpr double kZeroLength = 1.4901161193847656e-8;

struct Candidate {
  double first = 0;
  double second = 0;
  bool passed = true;
};

bool finite(const Candidate& candidate) { return std::isfinite(candidate.first) && std::isfinite(candidate.second); }

}  // namespace

bool try_solve_for_circle_intersection(const double& r1, const double& r2, Vec d, const Vec& n,
                                       std::pair<Vec, Vec>& solutions,
                                       std::shared_ptr<Interactions::Mate> mate) {
  auto fail = [&](const char* reason) {
    TAVRIN_SNAP_TRACE("try_solve_for_circle_intersection", "SNAP failed to rotated frames for mate: {}",
                      mate->getName());
    TAVRIN_SNAP_TRACE("try_solve_for_circle_intersection", "{}", reason);
    return false;
  };
  if (r1 < kZeroLength || r2 < kZeroLength) return fail("Zero radius rotation is not possible");
  double e = d->length();
  if (e < kZeroLength) return fail("Rotate frames failed since both rotation centers are the same");
  d = d->normal();
  if (std::max(r1, r2) > std::min(r1, r2) + e) return fail("Rotate frames did not reach, too close to each other");
  if (e > r1 + r2) {
    TAVRIN_SNAP_TRACE("try_solve_for_circle_intersection", "Rotate frames did not reach, too far apart");
    return false;
  }
  double a = (r1 * r1 - r2 * r2 + e * e) / (e + e);
  double h2 = r1 * r1 - a * a;
  if (!(h2 > 0)) return fail("Unsolvable second degree equation");
  double h = std::sqrt(h2);
  auto p = d->cross(n)->normal();
  solutions.first = (a * d + h * p)->normal();
  solutions.second = (a * d - h * p)->normal();
  return true;
}

bool Snap::rotateFrames(const SnapDOFPtr& dof1, const SnapDOFPtr& dof2, const SnapMatePtr& mate) {
  const auto& a = mate->m_first;
  const auto& b = mate->m_second;
  if (!a || !b) return false;
  const auto& name = mate->m_mate->getName();
  auto fail = [&](const std::string& reason) {
    TAVRIN_SNAP_TRACE("rotateFrames", "SNAP failed to rotated frames for mate: {}", name);
    TAVRIN_SNAP_TRACE("rotateFrames", "{}", reason);
    return false;
  };
  auto fa = connectorFrame(a, false);
  auto fb = connectorFrame(b, false);
  auto frame1 = dof1->m_frame->shared_from_this();
  auto frame2 = dof2->m_frame->shared_from_this();
  auto g = findCommonAncestor(findCommonAncestor(frame1, frame2),
                              findCommonAncestor(findCommonAncestor(fa, frame2), findCommonAncestor(fb, frame1)));
  if (!g) {
    return fail(a->getName() + ", " + b->getName() + ", " + dof1->m_connector->getName() + " and " +
                dof2->m_connector->getName() + " does not have a common ancestor");
  }
  const auto& k1 = dof1->m_connector;
  const auto& k2 = dof2->m_connector;
  auto t1 = connectorFrame(k1, false)->reduceTo(g);
  auto t2 = connectorFrame(k2, false)->reduceTo(g);
  auto ta = fa->reduceTo(g);
  auto tb = fb->reduceTo(g);
  auto o1 = t1->transform_vec3_point(k1->position());
  auto o2 = t2->transform_vec3_point(k2->position());
  auto z1 = t1->transform_vec3_vector(k1->main_axis())->normal();
  auto z2 = t2->transform_vec3_vector(k2->main_axis())->normal();
  if (std::abs(z1 * z2) < kParallel) return fail("Rotation axes of the rotational degrees of freedom are not parallel.");

  auto ma = ta->transform_vec3_vector(a->main_axis())->normal();
  auto mb = tb->transform_vec3_vector(b->main_axis())->normal();
  // The circles' crossing closes a mate that holds its connectors' axes
  // together only where both lie along the rotation axes, pointing the same
  // way; a ball joins the two points alone, so it closes there whatever its
  // connectors' axes.
  bool planar = !mate->m_holdsAxis || (std::abs(ma * z2) >= kParallel && ma * mb >= kParallel);
  const auto* model = mate->m_mate.get();
  bool slides = tavrin::Core::as<Interactions::Cylindrical>(model) || tavrin::Core::as<Interactions::Prismatic>(model);
  if (!planar && !slides) return fail("The mate type can't be solved for this current situation");

  auto across = [&](const Vec& v) { return v - z1 * (z1 * v); };
  auto c1 = across(o1);
  auto c2 = across(o2);
  auto d = c2 - c1;
  auto ra = across(ta->transform_vec3_point(a->position())) - c1;
  auto rb = across(tb->transform_vec3_point(b->position())) - c2;

  Candidate candidates[2];
  if (planar) {
    double radiusA = ra->length();
    std::pair<Vec, Vec> solutions;
    if (!try_solve_for_circle_intersection(radiusA, rb->length(), d, z1, solutions, mate->m_mate)) return false;
    for (int k = 0; k < 2; ++k) {
      const auto& u = k == 0 ? solutions.first : solutions.second;
      auto w = (c1 + radiusA * u - c2)->normal();
      candidates[k].first = Math::Vec3::angle_between_vectors(ra, u, z1);
      candidates[k].second = Math::Vec3::angle_between_vectors(rb, w, z2);
    }
  } else {
    auto maIn = ma - z1 * (z1 * ma);
    auto mbIn = mb - z2 * (z2 * mb);
    for (int k = 0; k < 2; ++k) {
      auto towards = k == 0 ? d : -d;
      candidates[k].first = Math::Vec3::angle_between_vectors(maIn, towards, z1);
      candidates[k].second = Math::Vec3::angle_between_vectors(mbIn, towards, z2);
    }
    // Both candidates face the line test before either faces a range.
    for (auto& candidate : candidates) {
      candidate.passed = validateRotateToTranslational(candidate.first, candidate.second, ra, rb, c1, c2, z1, z2, mate);
    }
  }

  for (const auto& candidate : candidates) {
    // A non-finite angle (from non-finite model values) fails like a range.
    if (!candidate.passed || !finite(candidate)) continue;
    if (!validateAngles(candidate.first, candidate.second, t1, t2, mate, dof1, dof2, a, b)) continue;
    rotateFrame(candidate.first, dof1);
    rotateFrame(candidate.second, dof2);
    return true;
  }
  TAVRIN_SNAP_TRACE("rotateFrames", "SNAP failed to rotate frames for mate: {}, due to range limits", name);
  return false;
}

}  // namespace tavrin::Physics3D::Snap
