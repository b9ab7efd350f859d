// Exported materials and contact materials: one const linear-elastic material
// model per engine material, one surface-contact model per contact material
// with its friction in a model of its own.

#include <spdlog/spdlog.h>
#include <tavrin/Document.h>
#include <tavrin/VarDeclaration.h>
#include <zelk/ContactMaterial.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/ZelkToTavrinMapper.h>
#include <zelktavrin/detail/ExportNodes.h>

#include <algorithm>
#include <vector>

namespace zelktavrin {

using namespace detail;
using tavrin::Token;
using tavrin::TokenType;

namespace {

// Writes engine materials and contact materials as model declarations in the document. Mapping a
// material records its model name under its UUID, and a contact material finds its two materials
// through that record, so the materials must be mapped first. A contact material's friction is
// classified, then written as a separate model that the contact's friction member names. Friction
// oriented by a body or geometry is resolved through maps kept by the mapper, so bodies and
// geometries must also come earlier. Orientations that cannot be resolved are collected in
// orientations_left_out, and the contact is still written without them.
struct FrictionKind {
  // Serves both as the last segment of the friction's type path and as the prefix of its model's
  // name: "DryBoxFriction" for a contact named "abc" gives "DryBoxFrictionabc".
  std::string kind;
  /// The oriented model's data when the kind is exported with its
  /// orientation, else null.
  const zelk::OrientedFrictionData* oriented = nullptr;
};

// The first cast that matches decides, so a test for a more specific class must stay ahead of one
// that would also accept it. A null model and an unrecognised class both end as the default dry
// friction.
FrictionKind classifyFriction(const zelk::FrictionModel* model) {
  if (!model) return {"DefaultDryFriction"};
  if (auto* m = dynamic_cast<const zelk::ConstantNormalForceOrientedBoxFrictionModel*>(model)) {
    // The second value is a non-owning pointer into the engine's model, usable only while that
    // model lives.
    return {
        m->getEnableScaleWithDepth() ? "DryDepthScaledConstantNormalForceFriction" : "DryConstantNormalForceFriction",
        m};
  }
  // Tested before the plain cone so that the orientation is kept; an oriented cone is a
  // DryConeFriction whatever its solve type or projection.
  if (auto* m = dynamic_cast<const zelk::OrientedIterativeProjectedConeFrictionModel*>(model)) {
    return {"DryConeFriction", m};
  }
  if (auto* cone = dynamic_cast<const zelk::IterativeProjectedConeFriction*>(model)) {
    // A load keeps a cone's approximation only for a cone friction; the
    // default dry friction is a cone with exact projection.
    const bool direct = model->getSolveType() == zelk::FrictionModel::DIRECT;
    // The condition groups as (direct or not exact). An iterative cone with exact projection is
    // therefore the default friction, while the same cone solved DIRECT, or one with approximate
    // projection, is a DryConeFriction.
    return {direct || !cone->getEnableDirectExactConeProjection() ? "DryConeFriction" : "DefaultDryFriction"};
  }
  // The oriented box kinds precede the plain ones below, which return no orientation data: a model
  // matching both would otherwise lose its direction.
  if (auto* m = dynamic_cast<const zelk::OrientedScaleBoxFrictionModel*>(model)) return {"DryScaleBoxFriction", m};
  if (auto* m = dynamic_cast<const zelk::OrientedBoxFrictionModel*>(model)) return {"DryBoxFriction", m};
  if (dynamic_cast<const zelk::ScaleBoxFrictionModel*>(model)) return {"DryScaleBoxFriction"};
  if (dynamic_cast<const zelk::BoxFrictionModel*>(model)) return {"DryBoxFriction"};
  return {"DefaultDryFriction"};
}

/// An engine object as a warning names it: its name, or its UUID where it
/// has none.
template <typename T>
std::string engineName(const T& object) {
  return object.getName().empty() ? object.getUuid().str() : object.getName().str();
}

/// The geometry of the simulation's assemblies, at any depth, whose frame
/// is `frame`; null when none.
const zelkCollide::Geometry* geometryOfFrame(const zelkSDK::Simulation& simulation, const zelk::Frame* frame) {
  // A stack of assemblies still to visit replaces recursion. The frame is compared by address, and
  // the pointer returned remains owned by the simulation.
  std::vector<const zelkSDK::Assembly*> pending;
  for (const auto& assembly : simulation.getAssemblies()) pending.push_back(assembly.get());
  while (!pending.empty()) {
    const zelkSDK::Assembly* assembly = pending.back();
    pending.pop_back();
    for (const auto& geometry : assembly->getGeometries())
      if (geometry->getFrame() == frame) return geometry.get();
    for (const auto& body : assembly->getRigidBodies())
      for (const auto& geometry : body->getGeometries())
        if (geometry->getFrame() == frame) return geometry.get();
    for (const auto& sub : assembly->getAssemblies()) pending.push_back(sub.get());
  }
  return nullptr;
}

// DIRECT has no case of its own: it reaches the default together with any value not listed. The
// text ends up in the friction model's zelk_friction_solve_type annotation.
const char* frictionSolveTypeName(const zelk::FrictionModel* model) {
  switch (model ? model->getSolveType() : 0) {
    case zelk::FrictionModel::ITERATIVE:
      return "ITERATIVE";
    case zelk::FrictionModel::SPLIT:
      return "SPLIT";
    case zelk::FrictionModel::DIRECT_AND_ITERATIVE:
      return "DIRECT_AND_ITERATIVE";
    default:
      return "DIRECT";
  }
}

}  // namespace

void ZelkToTavrinMapper::mapMaterial(const zelk::Material& material, const DocPtr& document) {
  // uniqueModelName resolves a clash by adding the UUID, and takeTopLevelName reserves the result,
  // numbering it if that is taken too. A second "steel" with UUID u becomes "steel_u", or
  // "steel_u_2" if needed.
  const std::string name = takeTopLevelName(uniqueModelName(material.getName(), material.getUuid()));
  std::string unique;
  // The engine name is used raw here, so unlike the model name it keeps its dots and may repeat or
  // be empty. Under any other rule the text stays empty, and unique_name is still written.
  switch (material_naming_rule) {
    case ZelkToTavrinMaterialNamingRule::ZELK_NAME:
      unique = material.getName().str();
      break;
    case ZelkToTavrinMaterialNamingRule::ZELK_UUID:
      unique = material.getUuid().str();
      break;
    default:
      break;
  }
  auto model = makeModel(name, {"Physics", "Charges", "LinearElasticMaterial"}, Token::Keyword(TokenType::Const));
  appendMember(model, realAssignment("density", material.getBulkMaterial()->getDensity()));
  appendMember(model, realAssignment("youngs_modulus", material.getBulkMaterial()->getYoungsModulus()));
  appendMember(model, stringAssignment("unique_name", unique, false));
  models_by_name.try_emplace(name, model);
  // Read by mapContactMaterial. Should two materials share a UUID, the first entry stays and
  // contact materials refer to the first model.
  material_names.try_emplace(material.getUuid().str(), name);
  document->appendToMembers(model);
}

void ZelkToTavrinMapper::mapContactMaterial(const zelk::ContactMaterial& contactMaterial, const ModelPtr& owner,
                                            const DocPtr& document) {
  const zelk::Material* materials[2] = {contactMaterial.getMaterial1(), contactMaterial.getMaterial2()};
  std::string names[2];
  bool found = true;
  // The loop goes on after a failure so that both unresolved materials are logged. A null material
  // counts as not found.
  for (int i = 0; i < 2; ++i) {
    auto it = materials[i] ? material_names.find(materials[i]->getUuid().str()) : material_names.end();
    if (it == material_names.end()) {
      SPDLOG_ERROR("Cannot find material {} {}", materials[i] ? materials[i]->getName().str() : std::string(),
                   materials[i] ? materials[i]->getUuid().str() : std::string());
      found = false;
    } else {
      names[i] = it->second;
    }
  }
  // Leaving before a name is taken or a node appended means that a skipped contact material leaves
  // no trace in the document or in the reserved names.
  if (!found) return;

  // Named by UUID text; two contact materials of one UUID, or a model that
  // took that name already, get a numbered name instead.
  const std::string name = takeTopLevelName(contactMaterial.getUuid().str());
  // Gathered in a list first, because only the friction's outcome decides whether they go into a
  // nested declaration or a top-level model.
  Members members;
  members.push_back(symbolAssignment("material_1", names[0]));
  members.push_back(symbolAssignment("material_2", names[1]));
  members.push_back(realAssignment("tangential_restitution", contactMaterial.getTangentialRestitution(
                                                                 zelk::ContactMaterial::PRIMARY_DIRECTION)));
  members.push_back(realAssignment("normal_restitution", contactMaterial.getRestitution()));
  // Zero or negative adhesion writes no member at all; the overlap below follows the same rule.
  if (contactMaterial.getAdhesion() > 0) {
    members.push_back(typedMember("adhesion", TokenType::Becomes,
                                  {"Physics", "Interactions", "Adhesion", "ConstantForceAdhesion"},
                                  {realAssignment("force", contactMaterial.getAdhesion())}));
  }
  if (contactMaterial.getAdhesiveOverlap() > 0) {
    members.push_back(typedMember("clearance", TokenType::Becomes,
                                  {"Physics", "Interactions", "Clearance", "ConstantDistanceClearance"},
                                  {realAssignment("distance", contactMaterial.getAdhesiveOverlap())}));
  }
  const char* elasticity = contactMaterial.getUseContactAreaApproach() ? "PatchElasticity" : "PointwiseElasticity";
  members.push_back(typedMember("normal_flexibility", TokenType::Becomes,
                                {"Physics", "Interactions", "SurfaceContact", elasticity},
                                {realAssignment("stiffness", contactMaterial.getYoungsModulus())}));
  // The damping constant is the engine's damping multiplied by the stiffness written above:
  // damping 0.02 with a Young's modulus of 1e8 gives 2e6.
  members.push_back(typedMember("dissipation", TokenType::Becomes,
                                {"Physics", "Interactions", "Dissipation", "MechanicalDamping"},
                                {realAssignment("damping_constant",
                                                contactMaterial.getDamping() * contactMaterial.getYoungsModulus())}));

  const zelk::FrictionModel* friction = contactMaterial.getFrictionModel();
  const FrictionKind kind = classifyFriction(friction);
  const double primary = contactMaterial.getFrictionCoefficient(zelk::ContactMaterial::PRIMARY_DIRECTION);
  const double secondary = contactMaterial.getFrictionCoefficient(zelk::ContactMaterial::SECONDARY_DIRECTION);
  Members frictionMembers = {realAssignment("coefficient", primary)};
  // The engine holds the normal force a load made of normal_force (times
  // depth_factor, 1 unless given): written as the normal force, it loads
  // again to the same.
  if (auto* constant = dynamic_cast<const zelk::ConstantNormalForceOrientedBoxFrictionModel*>(friction))
    frictionMembers.push_back(realAssignment("normal_force", constant->getNormalForceMagnitude()));
  bool referencesScene = false;
  // An oriented model without a reference frame takes the else branch. The handler adds
  // secondary_coefficient itself, even when it returns false, so the two branches must stay
  // exclusive or the member would be written twice.
  if (kind.oriented && kind.oriented->getReferenceFrame()) {
    referencesScene = handleOrientedFrictionModel(frictionMembers, contactMaterial,
                                                  name + " of " + names[0] + " and " + names[1],
                                                  kind.oriented->getReferenceFrame(),
                                                  kind.oriented->getPrimaryDirection());
  } else if (!(secondary == primary)) {
    // Written only when the directions differ: 0.5 and 0.3 give both members, 0.5 and 0.5 only
    // coefficient. The negated equality also lets a NaN through as different.
    frictionMembers.push_back(
        declaredValue("secondary_coefficient", {"Real"}, realValue(secondary, "secondary_coefficient")));
  }
  const std::string frictionName = takeTopLevelName(kind.kind + name);
  // This model carries only annotations; the coefficients and other values are given where the
  // contact's friction member uses it.
  auto frictionModel = makeModel(frictionName, {"Physics", "Interactions", "Dissipation", kind.kind}, Token::None());
  frictionModel->appendToAnnotations(
      annotation("zelk_friction_solve_type",
                 Token(TokenType::String, std::string("\"") + frictionSolveTypeName(friction) + "\"", 0, 0)));
  // Null for a missing friction model as well as for other kinds, so the test below covers both.
  auto* cone = dynamic_cast<const zelk::IterativeProjectedConeFriction*>(friction);
  if (cone && !cone->getEnableDirectExactConeProjection()) {
    frictionModel->appendToAnnotations(
        annotation("zelk_approximate_cone_friction", Token(TokenType::True, "true", 0, 0)));
  }

  members.push_back(typedMember("friction", TokenType::Becomes, {frictionName}, frictionMembers));
  document->appendToMembers(frictionModel);
  const std::vector<std::string> type = {"Physics", "Interactions", "SurfaceContact", "Model"};
  if (referencesScene) {
    // Its friction names a body or geometry of the scene, which only the
    // scene's own model can name: the model is declared there, as a
    // modeller declares it.
    appendMember(owner, typedMember(name, TokenType::Is, type, members));
    return;
  }
  auto model = makeModel(name, type, Token::None());
  for (const auto& member : members) appendMember(model, member);
  document->appendToMembers(model);
  // The owner gets a member with the same name as the top-level model it instantiates. In the
  // nested case above, the name is reserved at top level but no model is declared there.
  appendMember(owner, typedMember(name, TokenType::Is, {name}));
}

// Returns true only when a scene reference and direction were written, which makes the caller
// declare the contact inside the owner. The direction is a copy, so rotating it here does not
// touch the engine's data.
bool ZelkToTavrinMapper::handleOrientedFrictionModel(Members& members, const zelk::ContactMaterial& contactMaterial,
                                                     const std::string& contact, const zelk::Frame* frame,
                                                     zelk::Vec3 direction) {
  // Members a friction model does not declare, declared where they are
  // given, as a modeller writes them.
  members.push_back(declaredValue(
      "secondary_coefficient", {"Real"},
      realValue(contactMaterial.getFrictionCoefficient(zelk::ContactMaterial::SECONDARY_DIRECTION),
                "secondary_coefficient")));
  if (const zelk::RigidBody* body = frame->getRigidBody()) {
    // Both maps are filled by mapRigidBodies, so a body it has not visited is missing here and its
    // orientation is reported as left out.
    auto level = body_levels.find(body);
    auto path = body_paths.find(body);
    if (level == body_levels.end() || path == body_paths.end()) {
      // A body outside what is saved: a sub-assembly saved alone, or another
      // load of the simulation.
      orientations_left_out.push_back(contact + " by the body " + engineName(*body));
      return false;
    }
    // The body's path from the root model: its level's members, then its own.
    std::vector<Token> reference;
    for (const auto& segment : level->second->path) reference.push_back(identifier(segment));
    // Only the last segment of the stored path is taken, as the level supplies the rest. Level
    // path "arm" and body path "scene.arm.link" give arm.link, without the root's name; a body
    // directly in the root gives just its own name.
    reference.push_back(identifier(path->second.substr(path->second.rfind('.') + 1)));
    members.push_back(declaredValue("reference_body", {"Physics3D", "Bodies", "RigidBody"},
                                    tavrin::NodeBuilder::reference(reference)));
  } else {
    std::string orientedBy;
    if (!appendReferenceGeometryIdentifierAndRotatePrimaryDirection(members, frame, direction, orientedBy)) {
      orientations_left_out.push_back(contact + " by " + orientedBy);
      return false;
    }
  }
  // Must follow the geometry branch, which may rotate the direction. One scale, taken from the
  // whole vector, is then passed for all three components.
  direction = settled(direction);
  const double scale = scaleOf(direction);
  members.push_back(declaredValue(
      "primary_direction", {"Math", "Vec3"},
      tavrin::Call::create(tavrin::MemberAccess::create(access("Math", "Vec3"), identifier("from_xyz")),
                           {realValue(direction.x(), "primary_direction.x", scale),
                            realValue(direction.y(), "primary_direction.y", scale),
                            realValue(direction.z(), "primary_direction.z", scale)})));
  return true;
}

// On failure, members and direction are left unchanged and orientedBy is set to the text for the
// warning; on success, orientedBy is not touched.
bool ZelkToTavrinMapper::appendReferenceGeometryIdentifierAndRotatePrimaryDirection(Members& members,
                                                                                    const zelk::Frame* frame,
                                                                                    zelk::Vec3& direction,
                                                                                    std::string& orientedBy) {
  auto entry = frame_geometries.find(frame);
  if (entry == frame_geometries.end()) {
    // A mapper built from an export folder has no simulation to search, so its warning falls back
    // to the general wording.
    const zelkCollide::Geometry* outside = simulation ? geometryOfFrame(*simulation, frame) : nullptr;
    orientedBy = outside ? "the geometry " + engineName(*outside) : "a frame of no body or geometry of the save";
    return false;
  }
  // The first exported contact geometry of the geometry: its first shape, or
  // that shape's first child when it is a group.
  const zelkCollide::Shape* shape = entry->second->getShape();
  zelk::AffineMatrix4x4 rotation = shape ? shape->getLocalTransform() : zelk::AffineMatrix4x4();
  if (shape && shape->getType() == zelkCollide::Shape::GROUP) {
    const auto& children = static_cast<const zelkCollide::Group*>(shape)->getChildren();
    // An empty group leaves no shape, which the lookup below treats like a shape that was not
    // exported.
    shape = children.empty() ? nullptr : children.front().get();
    if (shape) rotation = zelk::AffineMatrix4x4::mult(shape->getLocalTransform(), rotation);
  }
  auto identifier = shape ? shape_identifiers.find(shape) : shape_identifiers.end();
  if (identifier == shape_identifiers.end()) {
    orientedBy = "the geometry " + engineName(*entry->second);
    return false;
  }
  // Named by its path from the root model, declared of its contact
  // geometry model's type.
  const std::string modelName = identifier->second.substr(identifier->second.rfind('.') + 1);
  // The list is searched by the geometry's address, since its entries hold references while the
  // frame map gives a pointer.
  auto path = std::find_if(geometry_paths.begin(), geometry_paths.end(),
                           [&](const auto& written) { return written.first.get() == entry->second; });
  auto model = models_by_name.find(modelName);
  if (path == geometry_paths.end() || model == models_by_name.end()) {
    orientedBy = "the geometry " + engineName(*entry->second);
    return false;
  }
  // Done only once every lookup has succeeded, so a false return never hands back a half-changed
  // direction.
  direction = rotation.transform3x3(direction);
  std::vector<std::string> type;
  for (const Token& segment : model->second->getExtendsSegments()) type.push_back(segment.lexeme);
  members.push_back(declaredValue("reference_geometry", type, tavrin::NodeBuilder::reference(path->second)));
  return true;
}

}  // namespace zelktavrin
