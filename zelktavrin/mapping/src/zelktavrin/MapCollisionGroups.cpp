// Collision groups and disabled pairs. A group's name goes to the engine
// geometries of its members (and to the tracks of its tracked-vehicle
// systems); a disabled pair switches off contact between two group names in
// the simulation's collision space. Only names matter to the engine: two
// group objects of one name are one group.
#include <zelktavrin/TavrinToZelkMapper.h>

#include <spdlog/spdlog.h>

#include <tavrin/Object.h>
#include <tavrin/Physics3D/Bodies/Body.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/ContactGeometry.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/Simulation/CollisionGroup.h>
#include <tavrin/Simulation/DisableCollisionPair.h>
#include <tavrin/Vehicles/Tracks/System.h>

namespace zelktavrin {

// Systems, bodies and geometries all end in mapGeometryToCollisionGroup, which finds engine
// geometries through rigidBodyMap, so the bodies must be mapped first. One visited set serves the
// whole group: a system that is both listed and nested in another listed system is walked once.
void TavrinToZelkMapper::mapCollisionGroup(const tavrin::Simulation::CollisionGroup& group) {
  SystemSet visited;
  for (const auto& entry : group.systems())
    if (auto system = as<tavrin::Physics3D::System>(entry))
      mapSystemToCollisionGroup(system, group, visited);
  for (const auto& entry : group.bodies())
    if (auto* body = as<tavrin::Physics3D::Bodies::Body>(entry.get()))
      mapBodyToCollisionGroup(*body, group);
  for (const auto& entry : group.geometries())
    if (auto* geometry = as<tavrin::Physics3D::Charges::ContactGeometry>(entry.get()))
      mapGeometryToCollisionGroup(*geometry, group);
}

// Starts a walk with a visited set of its own, for a caller that adds a single system.
void TavrinToZelkMapper::mapSystemToCollisionGroup(const SystemPtr& system,
                                                   const tavrin::Simulation::CollisionGroup& group) {
  SystemSet visited;
  mapSystemToCollisionGroup(system, group, visited);
}

void TavrinToZelkMapper::mapSystemToCollisionGroup(const SystemPtr& system,
                                                   const tavrin::Simulation::CollisionGroup& group,
                                                   SystemSet& visited) {
  // Marked before descending, which ends the recursion when systems hold each other: with A
  // holding B and B holding A, the second visit to A returns here.
  if (!system || !visited.insert(system.get()).second) return;
  if (auto tracked = as<tavrin::Vehicles::Tracks::System>(system)) {
    if (auto* track = findTrack(tracked)) track->addGroup(zelk::Name(group.getName()));
  }
  for (const auto& body : members.values<tavrin::Physics3D::Bodies::RigidBody>(*system))
    mapBodyToCollisionGroup(*body, group);
  for (const auto& sub : members.values<tavrin::Physics3D::System>(*system))
    mapSystemToCollisionGroup(sub, group, visited);
}

void TavrinToZelkMapper::mapBodyToCollisionGroup(const tavrin::Physics3D::Bodies::Body& body,
                                                 const tavrin::Simulation::CollisionGroup& group) {
  for (const auto& geometry : members.valuesOnce<tavrin::Physics3D::Charges::ContactGeometry>(body))
    mapGeometryToCollisionGroup(*geometry, group);
}

void TavrinToZelkMapper::mapGeometryToCollisionGroup(const tavrin::Physics3D::Charges::ContactGeometry& geometry,
                                                     const tavrin::Simulation::CollisionGroup& group) {
  // The body is found by the geometry's owner, not by the object whose member led here. A refused
  // body never enters rigidBodyMap, so its geometries are passed over without a message.
  auto owner = geometry.getOwner();
  auto found = owner ? rigidBodyMap.find(owner) : rigidBodyMap.end();
  if (found == rigidBodyMap.end() || !found->second) return;
  SPDLOG_TRACE("Adding {} to collision group {}", geometry.getName(), group.getName());
  // The engine geometry is looked up by its mapped name, so that name must come from mapName here
  // as it did when the geometry was created.
  if (auto* engine = found->second->getGeometry(mapName(geometry.getName())))
    engine->addGroup(zelk::Name(group.getName()), false);
}

void TavrinToZelkMapper::disableCollisionPairs(const tavrin::Core::Object& object) {
  // Mapped for no simulation: there is no collision space to tell.
  if (!simulation) return;
  SystemSet visited;
  // The recursion marks only the systems it descends into, so the root is marked here; otherwise a
  // descendant holding the root would have it walked a second time.
  if (const auto* system = as<tavrin::Physics3D::System>(&object)) visited.insert(system);
  disableCollisionPairs(object, visited);
  // Emptied only after the whole walk, since each level of the recursion reads its members from
  // the index.
  members.clear();
}

// Goes depth first: the pairs of the subsystems are disabled before those of the object itself.
void TavrinToZelkMapper::disableCollisionPairs(const tavrin::Core::Object& object, SystemSet& visited) {
  for (const auto& sub : members.values<tavrin::Physics3D::System>(object))
    if (visited.insert(sub.get()).second) disableCollisionPairs(*sub, visited);
  for (const auto& pair : members.values<tavrin::Simulation::DisableCollisionPair>(object)) {
    auto first = pair->group1();
    auto second = pair->group2();
    if (!first || !second) {
      // With both groups unset, the message names group1 only.
      SPDLOG_WARN("{} of {} is not set; the pair is not disabled", first ? "group2" : "group1", pair->getName());
      continue;
    }
    // The names must be built exactly as in the addGroup calls, from getName() without mapName, or
    // the pair would match no geometry.
    simulation->getSpace()->setEnablePair(zelk::Name(first->getName()), zelk::Name(second->getName()), false);
  }
}

}  // namespace zelktavrin
