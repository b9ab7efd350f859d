// Collection of what the solver works on: the enabled ranges of the whole
// system tree, one SnapMate per usable mate, one SnapFrame per body and system that
// has a pose, the list of fixed objects, and the frame tree linking them.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Physics3D/Bodies/Body.h>
#include <tavrin/Physics3D/Bodies/Kinematics.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/AdaptiveMateConnector.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Charges/RedirectedMateConnector.h>
#include <tavrin/Physics3D/Interactions/Ball.h>
#include <tavrin/Physics3D/Interactions/Cylindrical.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/LinearRange.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>
#include <tavrin/Physics3D/Interactions/RotationalRange.h>
#include <tavrin/Physics3D/System.h>

#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

namespace {

// The system's object fields, empty ones dropped and each object once, at its
// first place. A member list rarely repeats an object, so the usual case
// costs one sort of the addresses.
Core::Object::ObjectList distinctFields(const System& system) {
  Core::Object::ObjectList fields;
  system.extractObjectFieldsTo(fields);
  std::erase(fields, nullptr);
  std::vector<const Core::Object*> sorted;
  sorted.reserve(fields.size());
  for (const auto& field : fields) sorted.push_back(field.get());
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    std::unordered_set<const Core::Object*> seen;
    std::erase_if(fields, [&](const std::shared_ptr<Core::Object>& field) { return !seen.insert(field.get()).second; });
  }
  return fields;
}

// Same charges, position by position, by identity.
template <typename Range>
bool actsOn(const Range& range, const std::vector<Connector>& connectors) {
  auto charges = range.charges();
  if (charges.size() != connectors.size()) return false;
  for (std::size_t i = 0; i < charges.size(); ++i) {
    if (static_cast<const Core::Object*>(charges[i].get()) != static_cast<const Core::Object*>(connectors[i].get())) {
      return false;
    }
  }
  return true;
}

template <typename Range>
std::unordered_map<const Core::Object*, std::vector<Range*>> byFirstCharge(const std::vector<Range*>& ranges) {
  std::unordered_map<const Core::Object*, std::vector<Range*>> index;
  for (auto* range : ranges) {
    auto charges = range->charges();
    if (!charges.empty()) index[static_cast<const Core::Object*>(charges[0].get())].push_back(range);
  }
  return index;
}

bool usable(const std::vector<Connector>& connectors) {
  if (connectors.size() < 2) return false;
  for (const auto& connector : connectors) {
    if (!connector || !connector->main_axis() || !connector->position() || !connector->normal()) return false;
  }
  return true;
}

// The transform a body is placed by, when it has one.
Transform bodyTransform(const Bodies::Body& body) {
  auto kinematics = body.kinematics();
  return kinematics ? kinematics->local_transform() : nullptr;
}

}  // namespace

void Snap::collect(System* system, std::vector<Core::Object*>& fixedObjects) {
  std::vector<Interactions::RotationalRange*> rotationalRanges;
  std::vector<Interactions::LinearRange*> linearRanges;
  // The usable mates with their connectors, in collection order: a range acts
  // on a mate only when its charges are the mate's, and the ranges of the
  // whole tree are known once the walk is done.
  std::vector<std::pair<SnapMatePtr, std::vector<Connector>>> collected;
  // Each system once, so that systems holding each other end the walk.
  std::unordered_set<const System*> visited{system};
  auto visit = [&](System* current, auto& self) -> void {
    const auto fields = distinctFields(*current);
    std::vector<Bodies::Body*> bodies;
    std::vector<System*> subSystems;
    for (const auto& field : fields) {
      // A range switched off bounds nothing, in the engine as here: it
      // neither starts a joint nor refuses a move.
      auto* rotational = Core::as<Interactions::RotationalRange>(field.get());
      if (rotational && rotational->enabled()) rotationalRanges.push_back(rotational);
      auto* linear = Core::as<Interactions::LinearRange>(field.get());
      if (linear && linear->enabled()) linearRanges.push_back(linear);
      if (auto* body = Core::as<Bodies::Body>(field.get())) bodies.push_back(body);
      if (auto* sub = Core::as<System>(field.get())) subSystems.push_back(sub);
      auto* mateObject = Core::as<Interactions::Mate>(field.get());
      if (!mateObject) continue;
      std::shared_ptr<Interactions::Mate> mate(field, mateObject);
      auto connectors = mate->charges();
      if (!usable(connectors)) continue;
      auto snapMate = std::make_shared<SnapMate>(mate);
      snapMate->m_first = connectors[0];
      snapMate->m_second = connectors[1];
      snapMate->m_holdsAxis = !Core::isA<Interactions::Ball>(mateObject);
      for (auto* connector : {connectors[0].get(), connectors[1].get()}) {
        snapMate->m_adaptive |= Core::isA<Charges::AdaptiveMateConnector>(connector);
        snapMate->m_redirected |= Core::isA<Charges::RedirectedMateConnector>(connector);
      }
      m_mates.insert(mate.get(), snapMate);
      collected.emplace_back(std::move(snapMate), std::move(connectors));
    }
    for (auto* body : bodies) {
      // A body without a pose of its own (no Physics3D kinematics or no
      // local_transform) gets no frame; its mates are excluded later.
      if (auto transform = bodyTransform(*body)) m_frames.insert(body, std::make_shared<SnapFrame>(transform));
      auto* rigid = Core::as<Bodies::RigidBody>(body);
      if (rigid && !rigid->is_dynamic()) fixedObjects.push_back(body);
    }
    if (auto transform = current->local_transform()) m_frames.insert(current, std::make_shared<SnapFrame>(transform));
    for (auto* sub : subSystems) {
      if (visited.insert(sub).second) self(sub, self);
    }
    for (const auto& body : current->kinematically_controlled()) fixedObjects.push_back(body.get());
  };
  visit(system, visit);

  // The ranges by their first charge, each list in collection order.
  const auto rotationalByFirst = byFirstCharge(rotationalRanges);
  const auto linearByFirst = byFirstCharge(linearRanges);
  for (const auto& [snapMate, connectors] : collected) {
    const auto* first = static_cast<const Core::Object*>(connectors[0].get());
    if (auto it = rotationalByFirst.find(first); it != rotationalByFirst.end()) {
      for (auto* range : it->second) {
        if (actsOn(*range, connectors)) snapMate->m_rotationalRanges.insert(range);
      }
    }
    if (auto it = linearByFirst.find(first); it != linearByFirst.end()) {
      for (auto* range : it->second) {
        if (actsOn(*range, connectors)) snapMate->m_linearRanges.insert(range);
      }
    }
  }
}

void Snap::linkFrames() {
  for (const auto& [object, frame] : m_frames) {
    if (!m_frameObjects.contains(frame.get())) m_frameObjects.insert(frame.get(), object);
    // The nearest owner that is a system or a body places the frame. When
    // that owner has no frame the frame stays a top: its transform is
    // relative to that owner, so hanging it higher would misplace it.
    for (auto owner = object->getOwner(); owner; owner = owner->getOwner()) {
      if (classAs<System>(owner.get()) || classAs<Bodies::Body>(owner.get())) {
        frame->m_parent = frameOf(owner.get());
        break;
      }
    }
  }
  for (const auto& [object, frame] : m_frames) {
    frame->m_depth = 0;
    for (const SnapFrame* f = frame->m_parent.get(); f; f = f->m_parent.get()) ++frame->m_depth;
  }
}

}  // namespace tavrin::Physics3D::Snap
