// The link step: one RigidLink model per URDF link, with its mass properties
// and a contact geometry per collision element.

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/VarAssignment.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "UrdfPluginImpl.h"

namespace tavrin::Plugins::Urdf {

namespace {

using Members = std::vector<std::shared_ptr<VarAssignment>>;

// A cylinder's axis is z in URDF and y in the contact model: a quarter turn
// about x of the collision frame. 0.7071 is the written constant, not the
// exact square root of one half, and the product is not normalised.
const urdf::Rotation cylinderTurn(0.7071, 0.0, 0.0, 0.7071);

}  // namespace

std::string resolveMeshPath(const std::string& filename, const std::string& folder) {
  constexpr std::string_view fileScheme = "file://";
  if (filename.rfind("package://", 0) == 0) return filename;
  if (filename.rfind(fileScheme, 0) == 0) return filename.substr(fileScheme.size());
  if (filename.empty() || folder.empty() || std::filesystem::path(filename).is_absolute()) return filename;
  return (std::filesystem::path(folder) / filename).lexically_normal().string();
}

void UrdfPluginImpl::collectMissingMeshes() {
  namedMeshes = !places.meshes.empty();
  std::unordered_set<std::string> seen;
  // Collision meshes first: a file that a link names for both is reported
  // as the collision mesh it is.
  for (const bool visual : {false, true})
    for (const auto& mesh : places.meshes) {
      if (mesh.visual != visual) continue;
      const std::string path = resolveMeshPath(mesh.filename, meshFolder);
      if (!std::filesystem::path(path).is_absolute()) continue;  // "package://" names are resolved later
      std::error_code ec;
      if (std::filesystem::exists(path, ec) || !seen.insert(mesh.link + '\n' + path).second) continue;
      missingMeshes.push_back({path, mesh.link, mesh.place, visual});
    }
}

void UrdfPluginImpl::annotateVisualPackageMeshes(const urdf::LinkSharedPtr& link,
                                                 const std::shared_ptr<ModelDeclaration>& model) {
  std::vector<std::string_view> collisionFiles;
  for (const auto& collision : link->collision_array)
    if (auto mesh = std::dynamic_pointer_cast<urdf::Mesh>(collision ? collision->geometry : nullptr))
      collisionFiles.push_back(mesh->filename);
  std::vector<std::string_view> named;
  for (const auto& mesh : places.meshes) {
    const std::string& filename = mesh.filename;
    if (!mesh.visual || mesh.link != link->name || filename.rfind("package://", 0) != 0) continue;
    if (filename.find_first_of("\"\n") != std::string::npos) continue;
    if (std::find(collisionFiles.begin(), collisionFiles.end(), filename) != collisionFiles.end()) continue;
    if (std::find(named.begin(), named.end(), filename) != named.end()) continue;
    named.push_back(filename);
    at = mesh.place;
    model->appendToAnnotations(
        Annotation::create(identifierToken(kVisualPackageMesh), Constant::create(stringToken(filename))));
  }
}

const urdf::Joint* UrdfPluginImpl::movingJointAbove(const urdf::Link& link) {
  // Up through fixed joints to a moving one, a link already answered or the
  // root; every link on the way has the same answer, kept for the next ask,
  // so a long chain is walked once.
  std::vector<const urdf::Link*> path;
  const urdf::Joint* found = nullptr;
  for (const urdf::Link* current = &link; current;) {
    if (auto known = movingJoints.find(current); known != movingJoints.end()) {
      found = known->second;
      break;
    }
    path.push_back(current);
    const urdf::Joint* joint = current->parent_joint.get();
    if (!joint) break;
    if (joint->type != urdf::Joint::FIXED) {
      found = joint;
      break;
    }
    current = current->getParent().get();
  }
  for (const urdf::Link* walked : path) movingJoints.emplace(walked, found);
  return found;
}

void UrdfPluginImpl::mapLink(const urdf::LinkSharedPtr& link, const std::shared_ptr<ModelDeclaration>& robot,
                             const std::shared_ptr<Document>& document) {
  const UrdfPlaces::LinkPlaces& placesOfLink = places.link(link->name);
  at = placesOfLink.link;
  auto model = ModelDeclaration::create(
      Token::None(), identifierToken(link->name), Token::None(),
      {identifierToken("Robotics"), identifierToken("Links"), identifierToken("RigidLink")}, {}, {}, {}, {});
  linkDeclarations.emplace(link->name, model);
  document->appendToMembers(model);
  model->setOwningDocument(document);

  auto attribute = VarAssignment::create({identifierToken(link->name)}, Token::Keyword(TokenType::Is),
                                         {identifierToken(link->name)}, {}, {}, nullptr);
  robot->appendToMembers(attribute);
  attribute->setOwningModel(robot);

  annotateVisualPackageMeshes(link, model);
  if (const urdf::Joint* moving = movingJointAbove(*link)) {
    const std::string& name = moving->name;
    const bool writable = !name.empty() && name.front() != '@' && name.find('"') == std::string::npos;
    at = placesOfLink.link;
    model->appendToAnnotations(
        Annotation::create(identifierToken(kMovedBy), Constant::create(stringToken(writable ? name : ""))));
  }

  if (const urdf::Inertial* inertial = inertialOf(*link)) {
    at = placesOfLink.inertial;
    // A name that no string literal can hold is left out of the note.
    if (auto welded = weldedMasses.find(link.get()); welded != weldedMasses.end())
      for (const auto& name : welded->second)
        if (name.front() != '@' && name.find('"') == std::string::npos)
          model->appendToAnnotations(
              Annotation::create(identifierToken(kWeldedMass), Constant::create(stringToken(name))));
    mapPose(inertial->origin, "kinematics.local_cm_transform", model);
    // The tensor is written whole and symmetric.
    const urdf::Inertial& i = *inertial;
    appendComponents("inertia", {{"mass", i.mass}}, model);
    appendComponents("inertia.tensor",
                     {{"e00", i.ixx},
                      {"e11", i.iyy},
                      {"e22", i.izz},
                      {"e01", i.ixy},
                      {"e10", i.ixy},
                      {"e02", i.ixz},
                      {"e20", i.ixz},
                      {"e12", i.iyz},
                      {"e21", i.iyz}},
                     model);
  }

  // Each collision element is a contact geometry at its own origin: the
  // first is the link's contact_geometry, each further one a geometry of its
  // own, contact_geometry_2, contact_geometry_3, ... as further connectors
  // are numbered.
  const auto& collisions = link->collision_array;
  for (std::size_t i = 0; i < collisions.size(); ++i) {
    const Place collisionPlace = i < placesOfLink.collisions.size() ? placesOfLink.collisions[i] : Place{};
    const Place meshPlace = i < placesOfLink.collisionMeshes.size() ? placesOfLink.collisionMeshes[i] : Place{};
    mapCollision(collisions[i], i == 0 ? "contact_geometry" : "contact_geometry_" + std::to_string(i + 1),
                 collisionPlace, meshPlace, model);
  }
}

void UrdfPluginImpl::mapCollision(const urdf::CollisionSharedPtr& collision, const std::string& name,
                                  const Place& collisionPlace, const Place& meshPlace,
                                  const std::shared_ptr<ModelDeclaration>& model) {
  if (!collision || !collision->geometry) return;
  at = collisionPlace;
  const urdf::Pose& origin = collision->origin;
  Members members;
  members.reserve(12);
  auto appendTransform = [&](const urdf::Rotation& rotation) {
    const urdf::Vector3& p = origin.position;
    appendComponents("local_transform.position", {{"x", p.x}, {"y", p.y}, {"z", p.z}}, members);
    appendComponents("local_transform.rotation",
                     {{"x", rotation.x}, {"y", rotation.y}, {"z", rotation.z}, {"w", rotation.w}}, members);
  };

  const char* type = nullptr;
  if (auto box = std::dynamic_pointer_cast<urdf::Box>(collision->geometry)) {
    type = "Box";
    appendTransform(origin.rotation);
    appendComponents("size", {{"x", box->dim.x}, {"y", box->dim.y}, {"z", box->dim.z}}, members);
  } else if (auto cylinder = std::dynamic_pointer_cast<urdf::Cylinder>(collision->geometry)) {
    type = "Cylinder";
    appendTransform(origin.rotation * cylinderTurn);
    members.push_back(realAssignment("radius", cylinder->radius));
    members.push_back(realAssignment("height", cylinder->length));
  } else if (auto sphere = std::dynamic_pointer_cast<urdf::Sphere>(collision->geometry)) {
    type = "Sphere";
    appendTransform(origin.rotation);
    members.push_back(realAssignment("radius", sphere->radius));
  } else if (auto mesh = std::dynamic_pointer_cast<urdf::Mesh>(collision->geometry)) {
    type = "ExternalTriMeshGeometry";
    // A file name that begins with "@" would be taken as an already written
    // literal and lose its first and last byte: quote it here.
    const std::string filename = resolveMeshPath(mesh->filename, meshFolder);
    const bool quote = !filename.empty() && filename.front() == '@';
    at = meshPlace;
    members.push_back(stringAssignment("path", quote ? '"' + filename + '"' : filename));
    at = collisionPlace;
    appendTransform(origin.rotation);
    appendComponents("scale", {{"x", mesh->scale.x}, {"y", mesh->scale.y}, {"z", mesh->scale.z}}, members);
  } else {
    return;
  }

  // The first geometry takes the place of the link's plain one; the others
  // are members of their own.
  const bool first = name == "contact_geometry";
  auto geometry = VarAssignment::create(
      {identifierToken(name)}, Token::Keyword(first ? TokenType::Becomes : TokenType::Is),
      {identifierToken("Physics3D"), identifierToken("Charges"), identifierToken(type)}, {}, members, nullptr);
  model->appendToMembers(geometry);
  geometry->setOwningModel(model);
}

}  // namespace tavrin::Plugins::Urdf
