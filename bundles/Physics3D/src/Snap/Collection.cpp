// Collection of what the solver works on: the ranges of the whole system
// tree, one SnapMate per usable mate, one SnapFrame per body and system that
// has a pose, the list of fixed objects, and the frame tree linking them.
#include <unordered_map>
#include <unordered_set>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Physics3D/Bodies/Body.h>
#include <tavrin/Physics3D/Bodies/Kinematics.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/AdaptiveMateConnector.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Charges/RedirectedMateConnector.h>
#include <tavrin/Physics3D/Interactions/LinearRange.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <tavrin/Physics3D/Interactions/RotationalRange.h>
#include <tavrin/Physics3D/System.h>

#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

namespace {

// The set objects of the system's object fields that are a T, each once, in
// enumeration order.
template <typename T>
std::vector<std::shared_ptr<T>> fieldsOf(const Core::Object::ObjectList& fields) {
  std::vector<std::shared_ptr<T>> kept;
  std::unordered_set<const T*> seen;
  for (const auto& field : fields) {
    auto object = std::dynamic_pointer_cast<T>(field);
    if (object && seen.insert(object.get()).second) kept.push_back(std::move(object));
  }
  return kept;
}

Core::Object::ObjectList objectFields(const System& system) {
  Core::Object::ObjectList fields;
  system.extractObjectFieldsTo(fields);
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

void Snap::collectRanges(System* system, std::vector<Interactions::RotationalRange*>& rotationalRanges,
                         std::vector<Interactions::LinearRange*>& linearRanges) {
  // Each system once, so that systems holding each other end the walk.
  std::unordered_set<const System*> visited{system};
  auto visit = [&](System* current, auto& self) -> void {
    auto fields = objectFields(*current);
    for (const auto& range : fieldsOf<Interactions::RotationalRange>(fields)) rotationalRanges.push_back(range.get());
    for (const auto& range : fieldsOf<Interactions::LinearRange>(fields)) linearRanges.push_back(range.get());
    for (const auto& sub : current->getValues<System>()) {
      if (visited.insert(sub.get()).second) self(sub.get(), self);
    }
  };
  visit(system, visit);
}

void Snap::collectMatesAndFrames(System* system, std::vector<Core::Object*>& fixedObjects,
                                 const std::vector<Interactions::RotationalRange*>& rotationalRanges,
                                 const std::vector<Interactions::LinearRange*>& linearRanges) {
  // The ranges by their first charge, each list in collection order: a range
  // acts on a mate only when its charges are the mate's, position by position.
  const auto rotationalByFirst = byFirstCharge(rotationalRanges);
  const auto linearByFirst = byFirstCharge(linearRanges);
  std::unordered_set<const System*> visited{system};
  auto visit = [&](System* current, auto& self) -> void {
    auto fields = objectFields(*current);
    auto mates = fieldsOf<Interactions::Mate>(fields);
    auto subSystems = current->getValues<System>();
    auto bodies = fieldsOf<Bodies::Body>(fields);
    for (const auto& mate : mates) {
      auto connectors = mate->charges();
      if (!usable(connectors)) continue;
      auto snapMate = std::make_shared<SnapMate>(mate);
      snapMate->m_first = connectors[0];
      snapMate->m_second = connectors[1];
      for (const auto* connector : {connectors[0].get(), connectors[1].get()}) {
        snapMate->m_adaptive |= dynamic_cast<const Charges::AdaptiveMateConnector*>(connector) != nullptr;
        snapMate->m_redirected |= dynamic_cast<const Charges::RedirectedMateConnector*>(connector) != nullptr;
      }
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
      m_mates.insert(mate.get(), std::move(snapMate));
    }
    for (const auto& body : bodies) {
      // A body without a pose of its own (no Physics3D kinematics or no
      // local_transform) gets no frame; its mates are excluded later.
      if (auto transform = bodyTransform(*body)) m_frames.insert(body.get(), std::make_shared<SnapFrame>(transform));
      auto* rigid = dynamic_cast<Bodies::RigidBody*>(body.get());
      if (rigid && !rigid->is_dynamic()) fixedObjects.push_back(body.get());
    }
    if (auto transform = current->local_transform()) m_frames.insert(current, std::make_shared<SnapFrame>(transform));
    for (const auto& sub : subSystems) {
      if (visited.insert(sub.get()).second) self(sub.get(), self);
    }
    for (const auto& body : current->kinematically_controlled()) fixedObjects.push_back(body.get());
  };
  visit(system, visit);
}

void Snap::linkFrames() {
  for (const auto& [object, frame] : m_frames) {
    if (!m_frameObjects.contains(frame.get())) m_frameObjects.insert(frame.get(), object);
    // The nearest owner that is a system or a body places the frame. When
    // that owner has no frame the frame stays a top: its transform is
    // relative to that owner, so hanging it higher would misplace it.
    for (auto owner = object->getOwner(); owner; owner = owner->getOwner()) {
      if (dynamic_cast<System*>(owner.get()) || dynamic_cast<Bodies::Body*>(owner.get())) {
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
