// The entry of the mapping and the passes over a system tree. Pass 1 builds
// the assembly tree and maps the materials; pass 2 maps bodies and
// geometries; pass 3 maps tracked vehicles; pass 4 (MapInteractions.cpp)
// maps joints and contact models, after which the ranges that start joints
// decide those joints' whole turns (MapJoints.cpp); pass 5 (MapMotors.cpp)
// maps motors, ranges and springs.
#include <zelktavrin/MappedModels.h>
#include <zelktavrin/TavrinMaterialManager.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include <spdlog/spdlog.h>

#include <tavrin/Annotation.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Object.h>
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Physics/Charges/Material.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/ContactGeometry.h>
#include <tavrin/Physics3D/System.h>

namespace zelktavrin {

namespace {
constexpr int kListenerPriority = 50;
}

// A null reporter is replaced by a fresh one, so the mapping can report without testing the
// pointer. A null simulation or material manager is accepted, and mapObject and mapSystem test for
// those before use.
TavrinToZelkMapper::TavrinToZelkMapper(zelkSDK::Simulation* simulation, const std::string& sourceId,
                                       std::shared_ptr<ZelkCache> zelkCache,
                                       std::shared_ptr<TavrinMaterialManager> materialManager,
                                       std::shared_ptr<tavrin::ErrorReporter> errorReporter)
    : simulation(simulation),
      sourceId(sourceId),
      errorReporter(std::move(errorReporter)),
      zelkCache(std::move(zelkCache)),
      materialManager(std::move(materialManager)) {
  // The parameter hides the member of the same name and was already moved from above, so both the
  // test and the assignment must go through this->.
  if (!this->errorReporter) this->errorReporter = std::make_shared<tavrin::ErrorReporter>();
}

TavrinToZelkMapper::~TavrinToZelkMapper() = default;

// Null for a null body and equally for one that has no engine body in the map, so a caller cannot
// tell the two apart by the result.
zelk::ref_ptr<zelk::RigidBody> TavrinToZelkMapper::lookupZelkRigidBody(
    const std::shared_ptr<tavrin::Physics3D::Bodies::RigidBody>& body) const {
  if (!body) return nullptr;
  auto found = rigidBodyMap.find(body);
  return found == rigidBodyMap.end() ? nullptr : found->second;
}

zelk::ref_ptr<zelkCollide::Geometry> TavrinToZelkMapper::lookupZelkGeometry(
    const std::shared_ptr<tavrin::Core::Object>& geometry) const {
  // A null key is turned into end() without a search, so the single test below answers both a null
  // and an unmapped object. The lookups after this one work the same way.
  auto found = geometry ? geometryMap.find(geometry) : geometryMap.end();
  return found == geometryMap.end() ? nullptr : found->second;
}

zelk::ref_ptr<zelk::Material> TavrinToZelkMapper::lookupZelkMaterial(
    const std::shared_ptr<tavrin::Physics::Charges::Material>& material) const {
  auto found = material ? materialMap.find(material) : materialMap.end();
  return found == materialMap.end() ? nullptr : found->second;
}

zelk::ref_ptr<zelk::Constraint> TavrinToZelkMapper::lookupZelkConstraint(
    const std::shared_ptr<tavrin::Core::Object>& mate) const {
  auto found = mate ? constraintMap.find(mate) : constraintMap.end();
  return found == constraintMap.end() ? nullptr : found->second;
}

zelk::ref_ptr<zelkSDK::Assembly> TavrinToZelkMapper::lookupZelkAssembly(const SystemPtr& system) const {
  auto found = system ? assemblyMap.find(system) : assemblyMap.end();
  return found == assemblyMap.end() ? nullptr : found->second;
}

// Maps a lone body directly and a system through the passes of mapSystem. Anything else yields an
// assembly that holds only the power line. The result is never null.
zelk::ref_ptr<zelkSDK::Assembly> TavrinToZelkMapper::mapObject(std::shared_ptr<tavrin::Core::Object> object) {
  zelk::ref_ptr<zelkSDK::Assembly> result = new zelkSDK::Assembly();
  // Each call starts a power line of its own; the one from an earlier call stays with the assembly
  // it was added to.
  powerLine = new zelkPowerLine::PowerLine();
  powerLine->setName(zelk::Name("TavrinPowerLine"));

  // This return comes before recordMappedModel, so an assembly made without an initialized engine
  // is not recorded as a load of the object.
  if (!zelk::isInitialized()) {
    errorReporter->reportError(tavrin::Error::create(tavrin::zelkerror::ZelkNotInitialized, 0, 0, ""));
    result->add(powerLine.get());
    return result;
  }

  if (auto body = as<tavrin::Physics3D::Bodies::RigidBody>(object)) {
    if (auto engineBody = mapBody(body, result)) result->add(engineBody.get());
  } else if (auto system = as<tavrin::Physics3D::System>(object)) {
    // Only the listeners of this call go to the simulation.
    const std::size_t listenersBefore = eventListeners.size();
    // This replaces the assembly made at the top, so whatever must end up in the result has to be
    // added after this point.
    result = mapSystem(system);
    if (simulation) {
      // With 3 listeners left from earlier calls and 2 made by this one, listenersBefore is 3 and
      // only indices 3 and 4 are added, so the earlier ones are not added again.
      for (std::size_t i = listenersBefore; i < eventListeners.size(); ++i)
        simulation->add(eventListeners[i].get(), kListenerPriority);
    } else if (eventListeners.size() > listenersBefore) {
      // Mapped for no simulation: the caller adds the listeners it wants.
      SPDLOG_WARN("No simulation to add {} event listeners to; they stay with the mapper",
                  eventListeners.size() - listenersBefore);
    }
    disableCollisionPairs(*system);
  } else if (object && object->getType()) {
    report(tavrin::zelkerror::UnsupportedSimulatedModel, typePositionOf(*object, sourceId));
  } else {
    SPDLOG_DEBUG("The object {} was a plain Core::Object - will return empty assembly",
                 static_cast<const void*>(object.get()));
  }
  // Added only now because the system branch swaps the result for another assembly.
  result->add(powerLine.get());
  mapActuators();
  if (object) sayJointsDrivenOnlyThroughPowerLine(*object);
  members.clear();
  // The record is keyed by the address of the assembly and copies the refused bodies as they
  // stand, so it comes last, when the result is final and the mapping has run. A null object is
  // not recorded.
  if (object) recordMappedModel(*result, object, refusedBodies, sourceId);
  return result;
}

zelk::ref_ptr<zelkSDK::Assembly> TavrinToZelkMapper::mapSystem(const SystemPtr& system) {
  // The mapping does not act on a failed merge: its conflicts are logged.
  if (materialManager) materialManager->registerAndMergeScene(*system, simulation);
  members.clear();
  // enterOnce lets a system through once per clearing. Every walk over the tree therefore needs a
  // clear before it; otherwise the root would count as already entered and the walk would end at
  // once.
  enteredSystems.clear();
  zelk::ref_ptr<zelkSDK::Assembly> assembly = mapSystemPass1(system);
  enteredSystems.clear();
  // The returned assembly has the system's name but no content, and the later passes are skipped,
  // so nothing is mapped a second time.
  if (!assembly) {
    // The root was mapped by an earlier call of this mapper.
    assembly = new zelkSDK::Assembly();
    assembly->setName(mapName(system->getName()));
    return assembly;
  }
  mapSystemPass2(system, assembly);
  enteredSystems.clear();
  mapSystemPass3(system, assembly);
  enteredSystems.clear();
  mapSystemPass4(system, assembly);
  enteredSystems.clear();
  if (!jointsAwaitingTurns.empty()) recordAwaitedTurns(*system);
  enteredSystems.clear();
  mapSystemPass5(system, assembly);
  enteredSystems.clear();
  sayInitialValuesElsewhere();
  sayRangesOfJoints();
  // Cleared only after both reports above. The inner containers are emptied one by one, which
  // leaves the outer one at its size.
  for (auto& mates : initialValuesElsewhere) mates.clear();
  return assembly;
}

// True only on the first call for this system since enteredSystems was last cleared. Systems are
// told apart by address.
bool TavrinToZelkMapper::enterOnce(const tavrin::Physics3D::System& system) {
  return enteredSystems.insert(&system).second;
}

// Pairs each direct sub-system with the assembly pass 1 made for it and leaves out those without
// one. A system under two parents is listed for both; enterOnce stops the second visit.
std::vector<std::pair<TavrinToZelkMapper::SystemPtr, zelk::ref_ptr<zelkSDK::Assembly>>>
TavrinToZelkMapper::subSystemsWithAssemblies(const tavrin::Physics3D::System& system) {
  std::vector<std::pair<SystemPtr, zelk::ref_ptr<zelkSDK::Assembly>>> result;
  for (auto& sub : members.values<tavrin::Physics3D::System>(system)) {
    auto found = assemblyMap.find(sub);
    if (found != assemblyMap.end() && found->second) result.emplace_back(std::move(sub), found->second);
  }
  return result;
}

zelk::ref_ptr<zelkSDK::Assembly> TavrinToZelkMapper::mapSystemPass1(const SystemPtr& system) {
  if (assemblyMap.contains(system) || !enterOnce(*system)) {
    SPDLOG_WARN("System {} is reached again; it is mapped once, under its first parent", system->getName());
    return nullptr;
  }
  zelk::ref_ptr<zelkSDK::Assembly> assembly = new zelkSDK::Assembly();
  assembly->setName(mapName(system->getName()));
  if (auto transform = system->local_transform()) mapLocalTransform(*assembly->getFrame(), *transform);
  else SPDLOG_WARN("local_transform of {} is not set; the identity is used", system->getName());
  frameMap.emplace(system, assembly->getFrame());
  // Registered before descending, so a system that leads back to itself is found by the check at
  // the top and the recursion ends.
  assemblyMap.emplace(system, assembly);

  for (const auto& sub : members.values<tavrin::Physics3D::System>(*system))
    if (auto subAssembly = mapSystemPass1(sub)) assembly->add(subAssembly.get());

  // Materials of the bodies' geometries and of the system's own are mapped here, before pass 2
  // reaches any geometry.
  for (const auto& body : members.values<tavrin::Physics3D::Bodies::RigidBody>(*system))
    for (const auto& geometry : members.values<tavrin::Physics3D::Charges::ContactGeometry>(*body))
      findAndMapMaterial(geometry->material());
  for (const auto& geometry : members.values<tavrin::Physics3D::Charges::ContactGeometry>(*system))
    findAndMapMaterial(geometry->material());
  mapTerrainMaterialsPass1(*system);
  mapPackagePaths(*system);
  return assembly;
}

void TavrinToZelkMapper::mapSystemPass2(const SystemPtr& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  if (!enterOnce(*system)) return;
  // Sub-systems go first, so their bodies are already in rigidBodyMap when the loop below meets
  // them again from this system.
  for (const auto& [sub, subAssembly] : subSystemsWithAssemblies(*system)) mapSystemPass2(sub, subAssembly);

  mapCachedGeometries(*system, [&](zelkCollide::Geometry* geometry) { assembly->add(geometry); });
  for (const auto& geometry : mapObjectGeometries(system)) assembly->add(geometry.get());
  mapRotationalBodiesPass2(*system);

  const tavrin::Core::Object* self = system.get();
  for (const auto& body : members.values<tavrin::Physics3D::Bodies::RigidBody>(*system)) {
    if (rigidBodyMap.contains(body)) continue;
    auto owner = body->getOwner();
    // The owner decides where a body is mapped. If sub-system B lists a body owned by its parent
    // A, B's walk skips it, and A's own loop, which runs after B's, maps it. A body with no owner,
    // or one that is not a system, is reported and stays unmapped.
    if (owner && as<tavrin::Physics3D::System>(owner.get())) {
      if (owner.get() != self) continue;  // mapped while its own system is walked
      if (auto engineBody = mapBody(body, assembly)) assembly->add(engineBody.get());
      continue;
    }
    report(tavrin::zelkerror::MisplacedBody, positionOf(*body), body->getName());
  }
  // A system's own marked connectors are static observer frames.
  mapMarkedConnectors(*system, assembly, true);
  mapTerrainsPass2(*system, assembly);
}

void TavrinToZelkMapper::mapSystemPass3(const SystemPtr& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  if (!enterOnce(*system)) return;
  // Pass 2 has finished the whole tree by now, not just this branch, so bodies mapped under other
  // systems can be found too.
  for (const auto& [sub, subAssembly] : subSystemsWithAssemblies(*system)) mapSystemPass3(sub, subAssembly);
  // Tracked-vehicle systems, once the bodies they run on are mapped.
  mapTrackSystemsPass3(*system, assembly);
}

}  // namespace zelktavrin
