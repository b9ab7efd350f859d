// Rigid bodies with their mass properties, velocities and motion control,
// and kinematic locks.
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/InertiaTensor.h>
#include <zelktavrin/MeshSurface.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Object.h>
#include <tavrin/Token.h>
#include <tavrin/VarAssignment.h>
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Matrix3x3.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Bodies/Body.h>
#include <tavrin/Physics/KinematicLock.h>
#include <tavrin/Physics3D/Bodies/Inertia.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Bodies/RigidBodyKinematics.h>
#include <tavrin/Physics3D/Charges/ContactGeometry.h>
#include <tavrin/Physics3D/Charges/ExternalTriMeshGeometry.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/System.h>

namespace zelktavrin {

namespace {

// Whether any component of the centre-of-mass transform was assigned in the
// model, in the order position x, y, z, rotation x, y, z, w.
bool cmTransformIsSet(const tavrin::Math::AffineTransform* cm) {
  if (!cm) return false;
  if (auto position = cm->position())
    for (const char* member : {"x", "y", "z"})
      if (!position->isDefault(member)) return true;
  if (auto rotation = cm->rotation())
    for (const char* member : {"x", "y", "z", "w"})
      if (!rotation->isDefault(member)) return true;
  return false;
}

// Whether the chain of owners above `object` ends. A model can hand a system
// to one of its own members, which closes the chain into a loop.
bool ownerChainEnds(const tavrin::Core::Object& object) {
  std::unordered_set<const tavrin::Core::Object*> seen{&object};
  for (auto owner = object.getOwner(); owner; owner = owner->getOwner())
    if (!seen.insert(owner.get()).second) return false;
  return true;
}

// The name of a link that a URDF import made massless (no <inertial>, or
// mass 0), or "". The import gives such a link a (negligible) mass only when
// a fixed joint holds it to a link with mass, so a mass never assigned means
// the link moves without one.
std::string masslessLinkName(const tavrin::Core::Object& body, const tavrin::Physics3D::Bodies::Inertia* inertia) {
  auto type = body.getType();
  auto document = type ? type->getOwningDocument() : nullptr;
  if (!document || !document->isConverted() || (inertia && !inertia->isDefault("mass"))) return {};
  return type->getNameToken().lexeme;
}

// Where `body` is, as the model's root writes it (robot.base): the name of
// each object on the way down, back-quoted where it is no identifier.
std::string pathFromRoot(const tavrin::Core::Object& body) {
  std::vector<std::string> segments;
  std::unordered_set<const tavrin::Core::Object*> seen{&body};
  std::string name = body.getName();
  for (auto owner = body.getOwner(); owner && seen.insert(owner.get()).second; owner = owner->getOwner()) {
    const std::string& above = owner->getName();
    const bool extends = name.size() > above.size() + 1 && name.compare(0, above.size(), above) == 0 &&
                         name[above.size()] == '.';
    segments.push_back(tavrin::writtenName(extends ? std::string_view(name).substr(above.size() + 1) : name));
    name = above;
  }
  if (segments.empty()) segments.push_back(tavrin::writtenName(name));
  std::string path;
  for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment)
    path += (path.empty() ? "" : ".") + *segment;
  return path;
}

// The ways out of a moving imported link's mass check: `own` (what its URDF
// elements lack), then holding the link in the model, which is offered only
// where it leaves the robot whole. A link that a moving joint carries (the
// URDF import names the joint) would be held apart from the links around it.
std::string waysOut(const tavrin::Core::Object& body, std::string_view own) {
  for (const auto& annotation : body.findAnnotations("urdf_moved_by")) {
    if (!annotation->isString()) continue;
    const std::string joint = annotation->asString();
    return fmt::format("{} ({} moves the link: held in place, it would part from the robot)", own,
                       joint.empty() ? "a joint above it" : "joint " + joint);
  }
  return fmt::format("{}, or hold it in the model ({}.is_dynamic: false)", own, pathFromRoot(body));
}

// The links of a weld group whose masses the URDF import summed into this
// link's, as it notes them on the link's model ("base_link, root_link");
// empty for any other body, and for a link whose mass is its own.
std::string weldedMassLinks(const tavrin::Core::Object& body) {
  std::string links;
  std::size_t count = 0;
  for (const auto& annotation : body.findAnnotations("urdf_welded_mass"))
    if (annotation->isString()) links += (count++ == 0 ? "" : ", ") + annotation->asString();
  return count > 1 ? links : std::string();
}

// The name of an imported link: its model's.
std::string linkName(const tavrin::Core::Object& body) {
  const auto type = body.getType();
  return type ? type->getNameToken().lexeme : body.getName();
}

// Where the mass properties of an imported link were written: its model's
// first "inertia" member, which the URDF import places at the link's
// <inertial> element. None for a body of model source.
std::optional<ObjectPosition> importedInertiaPosition(const tavrin::Core::Object& body) {
  auto type = body.getType();
  auto document = type ? type->getOwningDocument() : nullptr;
  if (!document || !document->isConverted()) return std::nullopt;
  for (const auto& member : type->getMembers()) {
    if (!member || !member->isVarAssignment()) continue;
    auto assignment = member->asVarAssignment();
    const auto& segments = assignment->getTargetSegments();
    if (!segments.empty() && segments.front().lexeme == "inertia")
      return ObjectPosition{segments.front(), document->getSourceId()};
  }
  return std::nullopt;
}

}  // namespace

bool TavrinToZelkMapper::inertiaTensorIsSet(const std::shared_ptr<tavrin::Math::Matrix3x3>& tensor) {
  if (!tensor) return false;
  return !(tensor->e00() == 0 && tensor->e11() == 0 && tensor->e22() == 0);
}

bool TavrinToZelkMapper::mapMassProperties(const zelk::ref_ptr<zelk::RigidBody>& engineBody,
                                           const tavrin::Core::Object& owner,
                                           const tavrin::Physics3D::Bodies::Inertia* inertia,
                                           const tavrin::Math::AffineTransform* cmTransform, bool moves) {
  auto* properties = engineBody->getMassProperties();
  double mass = 0;
  if (inertia) {
    if (auto value = engineReal(inertia->mass(), *inertia, "mass")) mass = *value;
  }
  if (mass > 0) properties->setMass(mass, false);
  if (mass < 0) {
    report(tavrin::zelkerror::NegativeMass, declarationPosition(owner));
    return false;
  }
  const bool cmSet = cmTransformIsSet(cmTransform);
  auto tensor = inertia ? inertia->tensor() : nullptr;
  bool tensorSet = inertiaTensorIsSet(tensor);
  if (tensorSet) {
    zelk::SPDMatrix3x3 matrix(mapMatrix3x3(tensor));
    if (const std::string fails = notPositiveDefinite(matrix); fails.empty()) {
      properties->setInertiaTensor(matrix, false);
    } else if (!moves) {
      // A body that does not move has no use for its inertia.
      tensorSet = false;
    } else if (auto at = importedInertiaPosition(owner)) {
      const std::string sum = weldedMassLinks(owner);
      report(tavrin::zelkerror::InertiaNotPositiveDefinite, *at,
             !sum.empty()
                 ? fmt::format("The inertia tensor of link \"{}\" is not positive definite: it is the sum of the "
                               "welded links {}. {}",
                               linkName(owner), sum,
                               waysOut(owner, "Give them <inertial> elements whose tensors sum to a positive "
                                              "definite one"))
                 : fmt::format("The inertia tensor of link \"{}\" is not positive definite. {}", linkName(owner),
                               waysOut(owner, "Give the link an <inertial> whose tensor is positive definite")));
      return false;
    } else {
      // Named, and placed where the tensor is written: a body's type may be
      // a model of its own (an exported scene declares every body so, the
      // first on the file's first line), whose name alone says little.
      report(tavrin::zelkerror::InertiaNotPositiveDefinite, writtenPosition(owner, "inertia.tensor"),
             fmt::format("A rigid body's inertia tensor must be positive definite: that of {} is not ({})",
                         owner.getName(), fails));
      return false;
    }
  }
  unsigned mask = 0;
  if (mass <= 0) mask |= zelk::MassProperties::MASS;
  if (!cmSet) mask |= zelk::MassProperties::CM_OFFSET;
  if (!tensorSet) mask |= zelk::MassProperties::INERTIA;
  properties->setAutoGenerateMask(mask);
  return true;
}

namespace {

// A mesh of a body, as its mass properties see it.
struct MassMesh {
  const tavrin::Physics3D::Charges::ContactGeometry* geometry;
  MeshSurface surface;
};

// Whether a shape bounds a volume, the meshes among it (walking groups)
// examined into `meshes`.
bool shapeHasVolume(const zelkCollide::Shape& shape, const tavrin::Physics3D::Charges::ContactGeometry& geometry,
                    std::vector<MassMesh>& meshes) {
  using zelkCollide::Shape;
  switch (shape.getType()) {
    case Shape::BOX: {
      const zelk::Vec3& h = static_cast<const zelkCollide::Box&>(shape).getHalfExtents();
      return h[0] > 0 && h[1] > 0 && h[2] > 0;
    }
    case Shape::SPHERE:
      return static_cast<const zelkCollide::Sphere&>(shape).getRadius() > 0;
    case Shape::CYLINDER: {
      const auto& cylinder = static_cast<const zelkCollide::Cylinder&>(shape);
      return cylinder.getRadius() > 0 && cylinder.getHeight() > 0;
    }
    case Shape::CAPSULE:
      return static_cast<const zelkCollide::Capsule&>(shape).getRadius() > 0;
    case Shape::CONVEX:
      return pointsSpanVolume(static_cast<const zelkCollide::Convex&>(shape).getVertices());
    case Shape::TRIMESH: {
      const auto& mesh = static_cast<const zelkCollide::Trimesh&>(shape);
      meshes.push_back({&geometry, examineMeshSurface(mesh.getVertices(), mesh.getIndices())});
      return meshes.back().surface.enclosesVolume();
    }
    case Shape::GROUP: {
      bool volume = false;
      for (const auto& child : static_cast<const zelkCollide::Group&>(shape).getChildren())
        volume = shapeHasVolume(*child, geometry, meshes) || volume;
      return volume;
    }
    default:
      return false;
  }
}

std::string whyNoVolume(const MeshSurface& surface) {
  return surface.volume == MeshSurface::Volume::Flat
             ? "its triangles lie in one plane"
             : "its faces cancel out, each matched by one turned the other way, as in a mesh written double-sided";
}

// A mesh as a diagnostic names it: by the model's name, and by its file
// when it was read from one.
std::string meshName(const tavrin::Physics3D::Charges::ContactGeometry& geometry) {
  if (isA<tavrin::Physics3D::Charges::ExternalTriMeshGeometry>(geometry))
    return fmt::format("{} (file \"{}\")", geometry.getName(),
                       static_cast<const tavrin::Physics3D::Charges::ExternalTriMeshGeometry&>(geometry).path());
  return geometry.getName();
}

}  // namespace

bool TavrinToZelkMapper::checkMassVolumes(const tavrin::Physics3D::Bodies::RigidBody& body,
                                          zelk::RigidBody& engineBody, bool tensorSet, bool massMapped) {
  // After diagnostic 12 or 13 the engine keeps its own mask, which says
  // nothing of what the model left to it.
  const unsigned mask = massMapped ? engineBody.getMassProperties()->getAutoGenerateMask() : 0u;
  bool volume = false;
  std::vector<MassMesh> meshes;
  if (mask != 0) {
    for (const auto& geometry : members.values<tavrin::Physics3D::Charges::ContactGeometry>(body)) {
      const auto found = geometryMap.find(geometry);
      zelkCollide::Geometry* engine = found == geometryMap.end() ? nullptr : found->second.get();
      if (!engine || engine->getRigidBody() != &engineBody || !engine->getEnableMassProperties() ||
          !(engine->getMaterial()->getBulkMaterial()->getDensity() > 0))
        continue;
      // A geometry without a shape is one whose shape could not be made,
      // which was said where the shape is written: the body is not refused
      // for it again.
      if (engine->getShapes().empty()) volume = true;
      for (const auto& shape : engine->getShapes())
        if (shape) volume = shapeHasVolume(*shape, *geometry, meshes) || volume;
    }
  } else if (!massMapped) {
    volume = !engineBody.getGeometries().empty();
  }

  std::vector<std::string> hollow;
  for (const MassMesh& mesh : meshes) {
    const ObjectPosition at = positionOf(*mesh.geometry);
    if (!mesh.surface.enclosesVolume()) {
      hollow.push_back(meshName(*mesh.geometry));
      if (volume)
        SPDLOG_WARN("{} Mesh {} of {} encloses no volume ({}): it adds nothing to the body's mass properties",
                    placeText(at), meshName(*mesh.geometry), body.getName(), whyNoVolume(mesh.surface));
    } else if (!mesh.surface.closed()) {
      std::vector<std::string> edges;
      if (mesh.surface.openEdges) edges.push_back(fmt::format("{} of one triangle only", mesh.surface.openEdges));
      if (mesh.surface.turnedEdges)
        edges.push_back(fmt::format("{} of two triangles turning opposite ways", mesh.surface.turnedEdges));
      if (mesh.surface.crowdedEdges)
        edges.push_back(fmt::format("{} of more than two triangles", mesh.surface.crowdedEdges));
      SPDLOG_WARN("{} Mesh {} of {} is not a closed surface whose edges are each shared by two triangles turning "
                  "the same way (edges {}): the mass properties computed from the volume it encloses are not those "
                  "of a solid",
                  placeText(at), meshName(*mesh.geometry), body.getName(), listed(edges));
    }
  }
  if (volume || (tensorSet && hollow.empty())) return true;

  // Diagnostic 11: nothing gives the body the volume that what it leaves to
  // the engine would be computed from.
  const auto imported = importedInertiaPosition(body);
  const ObjectPosition at = imported ? *imported : declarationPosition(body);
  if (!hollow.empty()) {
    std::vector<std::string> computed, missing;
    if (mask & zelk::MassProperties::MASS) {
      computed.push_back("mass");
      missing.push_back(imported ? "a mass" : "a mass (inertia.mass)");
    }
    if (mask & zelk::MassProperties::CM_OFFSET) {
      computed.push_back("centre of mass");
      missing.push_back(imported ? "a centre of mass" : "a centre of mass (kinematics.local_cm_transform)");
    }
    if (mask & zelk::MassProperties::INERTIA) {
      computed.push_back("inertia tensor");
      missing.push_back(imported ? "a tensor" : "an inertia tensor (inertia.tensor)");
    }
    const MassMesh& first = *std::find_if(meshes.begin(), meshes.end(),
                                          [](const MassMesh& m) { return !m.surface.enclosesVolume(); });
    const std::string noVolume =
        fmt::format("{} {} no volume ({})", listed(hollow), hollow.size() == 1 ? "encloses" : "enclose",
                    hollow.size() == 1 ? whyNoVolume(first.surface) : "each flat or written double-sided");
    const char* kind = hollow.size() == 1 ? "mesh" : "meshes";
    if (imported)
      report(tavrin::zelkerror::MissingMassProperties, at,
             fmt::format("The {} of link \"{}\" cannot be computed: its collision {} {}. {}", listed(computed),
                         linkName(body), kind, noVolume,
                         waysOut(body, fmt::format("Give its <inertial> {}, or the link a closed collision mesh",
                                                   listed(missing)))));
    else
      report(tavrin::zelkerror::MissingMassProperties, at,
             fmt::format("Rigid body {} cannot take its {} from its geometries: {} {}. Give the body {}, or a "
                         "closed mesh",
                         body.getName(), listed(computed), kind, noVolume, listed(missing)));
    return false;
  }
  // An imported link here has a mass (one without is massless, refused
  // before): what it lacks is the tensor of its <inertial>.
  if (imported) {
    const std::string sum = weldedMassLinks(body);
    report(tavrin::zelkerror::MissingMassProperties, at,
           !sum.empty()
               ? fmt::format("The inertia tensor of link \"{}\" is zero: it is the sum of the welded links {}, "
                             "and the link has no shape to compute one from. {}",
                             linkName(body), sum, waysOut(body, "Give their <inertial> elements tensors"))
               : fmt::format("The inertia tensor of link \"{}\" is zero, and the link has no shape to compute "
                             "one from. {}",
                             linkName(body), waysOut(body, "Give its <inertial> a tensor")));
  } else {
    report(tavrin::zelkerror::MissingMassProperties, at);
  }
  return false;
}

void TavrinToZelkMapper::mapVelocities(zelk::RigidBody* engineBody,
                                       const std::shared_ptr<tavrin::Physics3D::Bodies::RigidBody>& body) {
  auto kinematics = body->kinematics();
  if (!kinematics) return;
  auto linearVelocity = kinematics->initial_local_linear_velocity();
  auto angularVelocity = kinematics->initial_local_angular_velocity();
  auto isZero = [](const std::shared_ptr<tavrin::Math::Vec3>& v) {
    return v && v->x() == 0 && v->y() == 0 && v->z() == 0;
  };
  // A body at rest stays at rest in any frame: no transform is needed.
  if (isZero(linearVelocity) && isZero(angularVelocity)) {
    engineBody->setVelocity(zelk::Vec3());
    engineBody->setAngularVelocity(zelk::Vec3());
    return;
  }
  auto transform = tavrin::Math::AffineTransform::create();
  if (auto system = as<tavrin::Physics3D::System>(body->getOwner())) {
    if (!ownerChainEnds(*body)) {
      SPDLOG_WARN("Initial velocities of {} stay in body coordinates: its systems own each other", body->getName());
    } else {
      try {
        transform = system->reduce_body_to_world_system_transform(body);
      } catch (const std::exception& e) {
        SPDLOG_WARN("Initial velocities of {} stay in body coordinates: {}", body->getName(), e.what());
      }
    }
  }
  bool ok = false;
  auto toWorld = [&](const std::shared_ptr<tavrin::Math::Vec3>& local, const char* member) {
    if (!local) {
      SPDLOG_WARN("{} of {} is not set; zero is used", member, body->getName());
      ok = false;
      return zelk::Vec3();
    }
    return vec3Member(transform->transform_vec3_vector(local), *body, member, ok);
  };
  const zelk::Vec3 linear = toWorld(linearVelocity, "initial_local_linear_velocity");
  if (ok) engineBody->setVelocity(linear);
  const zelk::Vec3 angular = toWorld(angularVelocity, "initial_local_angular_velocity");
  if (ok) engineBody->setAngularVelocity(angular);
}

zelk::ref_ptr<zelk::RigidBody> TavrinToZelkMapper::mapBody(
    const std::shared_ptr<tavrin::Physics3D::Bodies::RigidBody>& body, const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  zelk::ref_ptr<zelk::RigidBody> engineBody = new zelk::RigidBody(zelk::Name());
  engineBody->setName(mapName(body->getName()));

  auto inertia = body->inertia();
  if (!inertia) SPDLOG_WARN("inertia of {} is not set; the mass properties are computed", body->getName());
  auto tensor = inertia ? inertia->tensor() : nullptr;
  if (inertia && !tensor) SPDLOG_WARN("tensor of {} is not set", inertia->getName());
  const bool tensorSet = inertiaTensorIsSet(tensor);

  auto kinematics = body->kinematics();
  if (!kinematics) SPDLOG_WARN("kinematics of {} is not set; the body stays at the origin", body->getName());
  auto cm = kinematics ? kinematics->local_cm_transform() : nullptr;
  // Mass and inertia matter only to a body that moves: a static or
  // kinematic one needs neither. A link imported without mass keeps none
  // (not the bundle's default one) when it does not move.
  const bool moves = body->is_dynamic();
  const std::string masslessLink = masslessLinkName(*body, inertia.get());
  const bool massMapped =
      mapMassProperties(engineBody, *body, moves || masslessLink.empty() ? inertia.get() : nullptr, cm.get(), moves);
  if (kinematics) {
    if (auto local = kinematics->local_transform()) mapLocalTransform(*engineBody->getFrame(), *local);
    else SPDLOG_WARN("local_transform of {} is not set; the identity is used", kinematics->getName());
    if (cm) mapLocalTransform(*engineBody->getCmFrame(), *cm);
    else SPDLOG_WARN("local_cm_transform of {} is not set; the identity is used", kinematics->getName());
  }
  mapVelocities(engineBody.get(), body);
  engineBody->setMotionControl(moves ? zelk::RigidBody::DYNAMICS : zelk::RigidBody::KINEMATICS);

  mapCachedGeometries(*body, [&](zelkCollide::Geometry* geometry) { engineBody->add(geometry, false); });
  for (const auto& geometry : mapObjectGeometries(body)) engineBody->add(geometry.get(), false);

  warnMissingVisualPackageMeshes(*body);
  if (moves && !masslessLink.empty()) {
    report(tavrin::zelkerror::MasslessLink, declarationPosition(*body),
           fmt::format("Link \"{}\" has no mass: it has no <inertial> element, or one of mass 0, and no fixed "
                       "joint holds it to a link with mass. {}",
                       masslessLink, waysOut(*body, "Give the link an <inertial>")));
    refusedBodies.insert(body.get());
    return nullptr;
  }
  if (moves && !checkMassVolumes(*body, *engineBody, tensorSet, massMapped)) {
    refusedBodies.insert(body.get());
    return nullptr;
  }
  rigidBodyMap.emplace(body, engineBody);

  mapMarkedConnectors(*body, assembly, false);
  return engineBody;
}

void TavrinToZelkMapper::mapMarkedConnectors(const tavrin::Core::Object& holder,
                                             const zelk::ref_ptr<zelkSDK::Assembly>& assembly, bool ownOnly) {
  // The holder's members as the member index read them (each once, none
  // empty): a body's or system's members do not change while it is mapped.
  const auto& fields = members.fields(holder);
  std::vector<const tavrin::Core::Object*> seen;
  for (const auto& field : fields) {
    if (!field || !isA<tavrin::Physics3D::Charges::MateConnector>(field)) continue;
    const auto* connector = static_cast<const tavrin::Physics3D::Charges::MateConnector*>(field.get());
    if (std::find(seen.begin(), seen.end(), connector) != seen.end()) continue;
    seen.push_back(connector);
    if (ownOnly && connector->getOwner().get() != &holder) continue;
    if (!connector->findAnnotations("zelk_observer_frame").empty() ||
        !connector->findAnnotations("zelk_debug_render_frame").empty())
      assembly->add(mapMateConnectorToObserverFrame(
          std::static_pointer_cast<tavrin::Physics3D::Charges::MateConnector>(field)));
  }
}

void TavrinToZelkMapper::setMotionControl(const tavrin::Core::Any& value) {
  if (!value.isObject()) return;
  auto object = value.asObject();
  auto found = object ? rigidBodyMap.find(object) : rigidBodyMap.end();
  if (found == rigidBodyMap.end() || !found->second) {
    SPDLOG_ERROR("{} is listed as kinematically controlled but has no engine body", object ? object->getName() : "null");
    return;
  }
  found->second->setMotionControl(zelk::RigidBody::KINEMATICS);
}

zelk::ref_ptr<zelk::MergedBody> TavrinToZelkMapper::mapKinematicLock(const tavrin::Physics::KinematicLock& lock) {
  const auto bodies = lock.bodies();
  if (bodies.empty() || !bodies.front()) return nullptr;
  auto lookup = [this](const std::shared_ptr<tavrin::Physics::Bodies::Body>& body) -> zelk::RigidBody* {
    if (!body) return nullptr;
    auto found = rigidBodyMap.find(body);
    return found == rigidBodyMap.end() ? nullptr : found->second.get();
  };
  zelk::RigidBody* first = lookup(bodies.front());
  if (!first) return nullptr;
  zelk::ref_ptr<zelk::MergedBody> merged = new zelk::MergedBody();
  for (std::size_t i = 1; i < bodies.size(); ++i) {
    zelk::RigidBody* other = lookup(bodies[i]);
    if (!other) return nullptr;
    merged->add(new zelk::MergedBody::EmptyEdgeInteraction(first, other));
  }
  return merged;
}

}  // namespace zelktavrin
