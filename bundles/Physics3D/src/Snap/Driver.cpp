// The snap driver: set-up, sweeps over the mates from the deepest common
// ancestor up to the root, and forcing when a sweep makes no progress.
#include <cmath>
#include <initializer_list>
#include <limits>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Bodies/Body.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Charges/RedirectedMateConnector.h>
#include <tavrin/Physics3D/Interactions/Cylindrical.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>
#include <tavrin/Physics3D/System.h>

#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

namespace {

bool isOpen(const Interactions::Mate& mate, const SnapMate& snapMate) {
  return mate.enable_snap() && !snapMate.m_satisfied;
}

}  // namespace

void Snap::prepare(System* system) {
  TAVRIN_SNAP_TRACE("snap", "Snapping {} {} {} {}", system->getName(), m_mates.size(), m_frames.size(),
                    m_constraints.size());
  m_system = system;
  // One walk over the tree gathers the ranges, mates, frames and fixed
  // objects; the mates take their ranges once the whole tree is read.
  std::vector<Core::Object*> fixedObjects;
  collect(system, fixedObjects);
  excludeMatesWithoutFrames();
  linkFrames();
  findCommonAncestors();
  TAVRIN_SNAP_TRACE("snap", "Collection counts: {}, {}, {}", m_mates.size(), m_frames.size(), m_constraints.size());
  holdFrames(fixedObjects);
}

void Snap::snap(System* system) {
  prepare(system);
  indexMates();

  // With trace logging on every mate is looked at in every pass.
  auto* logger = spdlog::default_logger_raw();
  const bool lookAtAll = logger->should_log(spdlog::level::trace) || logger->should_backtrace();
  // Each repeated sweep files a constraint, closes a mate or spends a DOF, so
  // the cap is never reached on a sound run; it only guards against a loop.
  std::size_t sweeps = 0;
  // The level of a depth is the prefix of m_order up to m_levelEnd[depth]:
  // deeper levels first, each in m_mates order.
  while (true) {
    if (++sweeps > 1 + m_frames.size() + m_mates.size() + m_dofCount) {
      TAVRIN_SNAP_LOG(spdlog::level::warn, "snap", "SNAP stopped after {} sweeps", sweeps - 1);
      break;
    }
    std::size_t sweepStart = m_constraints.size();
    std::int64_t sweepProgress = 0;
    for (std::int32_t depth = m_maxDepth; depth >= 0; --depth) {
      const std::size_t levelEnd = m_levelEnd[static_cast<std::size_t>(depth)];
      while (true) {
        std::size_t passStart = m_constraints.size();
        if (lookAtAll) {
          for (std::size_t position = 0; position < levelEnd; ++position) m_marked.insert(position);
        }
        std::int64_t passProgress = 0;
        // A mate marked during the pass is looked at in it when it comes
        // later in the order, else in the next pass.
        std::vector<std::size_t> again;
        for (std::size_t cursor = 0;;) {
          auto it = m_marked.lower_bound(cursor);
          if (it == m_marked.end() || *it >= levelEnd) break;
          const std::size_t position = *it;
          m_marked.erase(it);
          cursor = position + 1;
          const auto& [mate, snapMate] = m_order[position];
          passProgress += stepMate(mate, snapMate);
          fileProposals(*snapMate);
          if (snapMate->m_volatile && isOpen(*mate, *snapMate)) again.push_back(position);
        }
        m_marked.insert(again.begin(), again.end());
        sweepProgress += passProgress;
        if (m_constraints.size() == passStart && passProgress == 0) break;
      }
    }
    if (sweepProgress != 0 || m_constraints.size() != sweepStart) continue;
    if (!forceDOF() && !forceFrame()) break;
  }
  for (const auto& [mate, snapMate] : m_mates) {
    snapMate->m_forceFrame = nullptr;
    snapMate->m_forceDOF = nullptr;
  }
  reportOpenMates();
}

void Snap::excludeMatesWithoutFrames() {
  std::vector<Interactions::Mate*> excluded;
  auto exclude = [&](Interactions::Mate* mate, const std::string& missing) {
    TAVRIN_SNAP_LOG(spdlog::level::warn, "snap", "Excluding mate {} from SNAP, missing corresponding frame for {}", mate->getName(), missing);
    excluded.push_back(mate);
  };
  for (const auto& [mate, snapMate] : m_mates) {
    for (const auto& connector : mate->charges()) {
      auto owner = connector->getOwner();
      // The world connector stands for the world's origin.
      if (!frameOf(owner.get()) && !worldFrame(connector)) {
        exclude(mate, owner ? owner->getName() : connector->getName());
        break;
      }
      // A redirected connector stands on its redirected parent, which must
      // have a frame too.
      auto redirected = tavrin::Core::as<Charges::RedirectedMateConnector>(connector);
      if (!redirected) continue;
      auto parent = redirected->redirected_parent();
      if (!frameOf(parent.get())) {
        exclude(mate, parent ? parent->getName() : redirected->getName());
        break;
      }
    }
  }
  for (auto* mate : excluded) m_mates.erase(mate);
}

void Snap::findCommonAncestors() {
  std::vector<Interactions::Mate*> excluded;
  for (const auto& [mate, snapMate] : m_mates) {
    auto f1 = connectorFrame(snapMate->m_first, false);
    auto f2 = connectorFrame(snapMate->m_second, false);
    snapMate->m_commonAncestor = findCommonAncestor(f1, f2);
    if (!snapMate->m_commonAncestor) {
      TAVRIN_SNAP_LOG(spdlog::level::warn, "snap", "Excluding mate {} from SNAP, no common ancestor of {} and {}", mate->getName(),
                  (*m_frameObjects.find(f1.get()))->getName(), (*m_frameObjects.find(f2.get()))->getName());
      excluded.push_back(mate);
      continue;
    }
    TAVRIN_SNAP_TRACE("snap", "Common ancestor of {} and {} is {}", f1->ownerName(), f2->ownerName(),
                      snapMate->m_commonAncestor->ownerName());
    m_maxDepth = std::max(m_maxDepth, snapMate->m_commonAncestor->m_depth);
  }
  for (auto* mate : excluded) m_mates.erase(mate);
}

void Snap::holdFrames(const std::vector<Core::Object*>& fixedObjects) {
  // A body held only in kinematically_controlled has no frame: nothing to hold.
  for (auto* object : fixedObjects) {
    if (auto frame = frameOf(object)) frame->m_fixed = frame->m_snapped = true;
  }
  for (const auto& [object, frame] : m_frames) {
    if (!frame->m_transformIsDefault || frame->m_fixed) hold(frame.get(), SnapConstraintType::Fixed);
  }
}

std::int64_t Snap::stepMate(Interactions::Mate* mate, const SnapMatePtr& snapMate) {
  // A look replaces what the last one proposed.
  snapMate->m_forceFrame = nullptr;
  snapMate->m_forceDOF = nullptr;
  snapMate->m_volatile = snapMate->m_adaptive || snapMate->m_redirected;
  if (!isOpen(*mate, *snapMate)) return 0;
  if (snapMate->m_redirected && hasUnhandledRedirectedConnector(mate) && !handleRedirectedConnectors(mate)) return 0;
  bool adaptive = snapMate->m_adaptive;
  const auto& first = snapMate->m_first;
  const auto& second = snapMate->m_second;
  std::vector<SnapFramePtr> c1, c2;
  std::vector<SnapDOFPtr> d1, d2;
  TAVRIN_SNAP_TRACE("snap", "Find candidates for {}", mate->getName());
  search(first, snapMate, c1);
  search(second, snapMate, c2);
  searchDOFs(first, snapMate, d1);
  searchDOFs(second, snapMate, d2);
  TAVRIN_SNAP_TRACE("snap", "Candidates for {}: {} {}", mate->getName(), c1.size(), c2.size());
  TAVRIN_SNAP_TRACE("snap", "Dofs for {}: {} {}", mate->getName(), d1.size(), d2.size());

  bool noCandidates = c1.empty() && c2.empty();
  bool sameCandidate = c1.size() == 1 && c2.size() == 1 && c1[0] == c2[0];
  if (adaptive && (noCandidates || sameCandidate)) {
    if (handleAdaptiveConnector(mate)) snapMate->m_satisfied = true;
    return 0;
  }
  if (!adaptive && d1.empty() && d2.empty() && c1.size() + c2.size() == 1) {
    bool onFirst = c1.size() == 1;
    const auto& frame = onFirst ? c1[0] : c2[0];
    constrain(frame, snapMate, onFirst ? first : second, onFirst ? second : first);
    snapMate->m_satisfied = true;
    frame->m_snapped = true;
    return 0;
  }
  if (!adaptive && (noCandidates || sameCandidate)) {
    // Whether the turn closes the mate depends on the poses too.
    snapMate->m_volatile = true;
    return turn(snapMate, d1, d2);
  }

  // Propose what forcing may settle if the sweep makes no progress.
  if (!d1.empty()) snapMate->m_forceDOF = d1[0].get();
  else if (!d2.empty()) snapMate->m_forceDOF = d2[0].get();
  auto isReference = [](const SnapFrame* frame) { return frame && frame->m_referenceBody; };
  if (d1.empty() && d2.empty()) {
    if (!c1.empty() && !isReference(snapMate->m_forceFrame)) snapMate->m_forceFrame = c1[0].get();
    if (!c2.empty() && !isReference(snapMate->m_forceFrame)) snapMate->m_forceFrame = c2[0].get();
  }
  return 0;
}

void Snap::fileProposals(const SnapMate& snapMate) {
  const std::size_t index = snapMate.m_index;
  m_dofProposals.erase(index);
  m_frameProposals.erase(index);
  m_referenceProposals.erase(index);
  if (!isOpen(*snapMate.m_mate, snapMate)) return;
  if (snapMate.m_forceDOF) m_dofProposals.insert(index);
  if (snapMate.m_forceFrame) {
    m_frameProposals.insert(index);
    if (snapMate.m_forceFrame->m_referenceBody) m_referenceProposals.insert(index);
  }
}

void Snap::indexMates() {
  for (const auto& [object, frame] : m_frames) frame->m_referenceBody = isReferenceBody(frame.get());
  m_order.clear();
  m_levelEnd.assign(static_cast<std::size_t>(m_maxDepth) + 1, 0);
  std::size_t index = 0;
  for (const auto& [mate, snapMate] : m_mates) snapMate->m_index = index++;
  for (std::int32_t depth = m_maxDepth; depth >= 0; --depth) {
    for (const auto& [mate, snapMate] : m_mates) {
      if (snapMate->m_commonAncestor->m_depth != depth) continue;
      snapMate->m_position = m_order.size();
      m_order.emplace_back(mate, snapMate);
    }
    m_levelEnd[static_cast<std::size_t>(depth)] = m_order.size();
  }
  // The frames the candidate search walks: from each connector's frame up
  // to the common ancestor, the top left out.
  for (const auto& [mate, snapMate] : m_order) {
    for (const auto* connector : {&snapMate->m_first, &snapMate->m_second}) {
      for (auto* f = findConnectorFrame(*connector, false).get(); f; f = f->m_parent.get()) {
        if (!f->m_parent || f == snapMate->m_commonAncestor.get()) break;
        if (f->m_watchers.empty() || f->m_watchers.back() != snapMate->m_position) {
          f->m_watchers.push_back(snapMate->m_position);
        }
      }
    }
  }
  m_marked.clear();
  for (std::size_t position = 0; position < m_order.size(); ++position) m_marked.insert(m_marked.end(), position);
}

void Snap::touch(SnapFrame* frame) {
  if (!frame) return;
  for (std::size_t position : frame->m_watchers) m_marked.insert(position);
}

void Snap::useDOF(SnapDOF* dof) {
  dof->m_used = true;
  touch(dof->m_frame);
}

std::int64_t Snap::turn(const SnapMatePtr& snapMate, const std::vector<SnapDOFPtr>& d1,
                        const std::vector<SnapDOFPtr>& d2) {
  const auto& name = snapMate->m_mate->getName();
  auto rotational = [](const SnapDOFPtr& dof) { return dof->m_type == SnapDOFType::Rotational; };
  // A solve moves only the frames of the DOFs it is handed. Its moves stand
  // only where they leave the connectors within the open distance, measured
  // as the report of open mates measures them; otherwise the frames are put
  // back as they stood (the very values, so nothing drifts) and the mate
  // stays open.
  auto closes = [&](std::initializer_list<const SnapDOF*> dofs, auto&& solve) {
    std::vector<std::pair<Core::Any, Core::Any>> before;
    before.reserve(dofs.size());
    for (const auto* dof : dofs) {
      before.emplace_back(dof->m_frame->m_transform->getDynamic("position"),
                          dof->m_frame->m_transform->getDynamic("rotation"));
    }
    if (!solve()) return false;
    const double gap = gapOf(*snapMate);
    if (gap <= kOpenDistance) return true;
    auto saved = before.begin();
    for (const auto* dof : dofs) {
      dof->m_frame->m_transform->setDynamic("position", std::move(saved->first));
      dof->m_frame->m_transform->setDynamic("rotation", std::move(saved->second));
      ++saved;
    }
    TAVRIN_SNAP_TRACE("snap", "SNAP left mate {} open: the moves leave its connectors {} apart", name, gap);
    return false;
  };
  if (d1.size() == 1 && d2.size() == 1 && rotational(d1[0]) && rotational(d2[0])) {
    if (!closes({d1[0].get(), d2[0].get()}, [&] { return rotateFrames(d1[0], d2[0], snapMate); })) return 0;
    TAVRIN_SNAP_TRACE("snap", "Satisfying {} by rotating {} and {}", name, d1[0]->m_connector->getName(),
                      d2[0]->m_connector->getName());
    snapMate->m_satisfied = true;
    useDOF(d1[0].get());
    useDOF(d2[0].get());
    return 2;
  }
  // Two DOFs on one side: a turn and a slide.
  for (bool firstSide : {true, false}) {
    const auto& dofs = firstSide ? d1 : d2;
    const auto& others = firstSide ? d2 : d1;
    if (dofs.size() != 2 || !others.empty()) continue;
    const auto& r = rotational(dofs[0]) ? dofs[0] : dofs[1];
    const auto& t = !rotational(dofs[1]) ? dofs[1] : dofs[0];
    if (!rotational(r) || rotational(t)) return 0;
    if (!closes({r.get(), t.get()}, [&] { return rotateTranslateFrames(r, t, snapMate, firstSide); })) return 0;
    TAVRIN_SNAP_TRACE("snap", "Satisfying {} by rotating {} and translating {}", name, r->m_connector->getName(),
                      t->m_connector->getName());
    snapMate->m_satisfied = true;
    useDOF(dofs[0].get());
    useDOF(dofs[1].get());
    return 2;
  }
  if (d1.size() + d2.size() == 1) {
    const auto& dof = d1.empty() ? d2[0] : d1[0];
    if (!rotational(dof) || !closes({dof.get()}, [&] { return rotateOneFrame(dof, snapMate); })) return 0;
    TAVRIN_SNAP_TRACE("snap", "Satisfying {} by rotating {} ", name, dof->m_connector->getName());
    snapMate->m_satisfied = true;
    useDOF(dof.get());
    return 1;
  }
  return 0;
}

bool Snap::forceDOF() {
  // The DOF of the first open mate, in table order, that proposes one.
  if (m_dofProposals.empty()) return false;
  auto proposer = [&](std::size_t index) { return (m_mates.begin() + static_cast<std::ptrdiff_t>(index))->second; };
  SnapDOF* forced = proposer(*m_dofProposals.begin())->m_forceDOF;
  // Forcing must spend a DOF; one already spent is no step at all.
  if (!forced || forced->m_used) return false;
  TAVRIN_SNAP_TRACE("snap", "Forcing DOF of {}", forced->m_frame->ownerName());
  useDOF(forced);
  return true;
}

bool Snap::forceFrame() {
  // Of the open mates' frame proposals in table order: the first that is a
  // reference body, else the last.
  auto proposer = [&](std::size_t index) { return (m_mates.begin() + static_cast<std::ptrdiff_t>(index))->second; };
  SnapFrame* chosen = nullptr;
  if (!m_referenceProposals.empty()) chosen = proposer(*m_referenceProposals.begin())->m_forceFrame;
  else if (!m_frameProposals.empty()) chosen = proposer(*m_frameProposals.rbegin())->m_forceFrame;
  // Forcing must hold a frame that is not held yet.
  if (!chosen || isConstrained(chosen)) return false;
  TAVRIN_SNAP_TRACE("snap", "Forcing {}", chosen->ownerName());
  hold(chosen, SnapConstraintType::Fixed);
  chosen->m_snapped = true;
  return true;
}

bool Snap::isReferenceBody(const SnapFramePtr& frame) const { return isReferenceBody(frame.get()); }

bool Snap::isReferenceBody(const SnapFrame* frame) const {
  if (!frame || !frame->m_parent) return false;
  const auto* object = m_frameObjects.find(frame);
  if (!object || !*object) return false;
  auto* body = classAs<Bodies::RigidBody>(*object);
  const auto owner = body ? body->getOwner() : nullptr;
  const auto* system = classAs<System>(owner.get());
  return system && system->reference_body().get() == body;
}

double Snap::gapOf(const SnapMate& snapMate) const {
  MatePose pose;
  if (!poseInCommonAncestor(snapMate, pose)) return std::numeric_limits<double>::infinity();
  const auto& c1 = snapMate.m_first;
  auto d = pose.second->transform_vec3_point(snapMate.m_second->position()) -
           pose.first->transform_vec3_point(c1->position());
  // A slide along the first connector's main axis is free for these joints.
  auto* mate = snapMate.m_mate.get();
  if (tavrin::Core::as<Interactions::Prismatic>(mate) || tavrin::Core::as<Interactions::Cylindrical>(mate)) {
    auto axis = pose.first->transform_vec3_vector(c1->main_axis())->normal();
    d = d - axis * (d * axis);
  }
  return d->length();
}

void Snap::reportOpenMates() const {
  for (const auto& [mate, snapMate] : m_mates) {
    if (!isOpen(*mate, *snapMate)) continue;
    double distance = gapOf(*snapMate);
    if (!(distance <= kOpenDistance)) {
      TAVRIN_SNAP_LOG(spdlog::level::warn, "snap", "SNAP could not close mate {}: connectors {} apart", mate->getName(), distance);
    }
  }
}

}  // namespace tavrin::Physics3D::Snap
