// Exported materials and contact materials: one const linear-elastic material
// model per engine material, one surface-contact model per contact material
// with its friction in a model of its own.

#include <spdlog/spdlog.h>
#include <tavrin/Document.h>
#include <tavrin/TraitImpl.h>
#include <zelk/ContactMaterial.h>
#include <zelktavrin/ZelkToTavrinMapper.h>
#include <zelktavrin/detail/ExportNodes.h>

namespace zelktavrin {

using namespace detail;
using tavrin::Token;
using tavrin::TokenType;

namespace {

struct FrictionKind {
  std::string kind;
  /// The oriented model's data when the kind is exported with its
  /// orientation, else null.
  const zelk::OrientedFrictionData* oriented = nullptr;
};

FrictionKind classifyFriction(const zelk::FrictionModel* model) {
  if (!model) return {"DefaultDryFriction"};
  if (auto* m = dynamic_cast<const zelk::ConstantNormalForceOrientedBoxFrictionModel*>(model)) {
    return {
        m->getEnableScaleWithDepth() ? "DryDepthScaledConstantNormalForceFriction" : "DryConstantNormalForceFriction",
        m};
  }
  if (auto* m = dynamic_cast<const zelk::OrientedIterativeProjectedConeFrictionModel*>(model)) {
    return {"DryConeFriction", m};
  }
  if (dynamic_cast<const zelk::IterativeProjectedConeFriction*>(model)) {
    return {model->getSolveType() == zelk::FrictionModel::DIRECT ? "DryConeFriction" : "DefaultDryFriction"};
  }
  if (auto* m = dynamic_cast<const zelk::OrientedScaleBoxFrictionModel*>(model)) return {"DryScaleBoxFriction", m};
  if (auto* m = dynamic_cast<const zelk::OrientedBoxFrictionModel*>(model)) return {"DryBoxFriction", m};
  if (dynamic_cast<const zelk::ScaleBoxFrictionModel*>(model)) return {"DryScaleBoxFriction"};
  if (dynamic_cast<const zelk::BoxFrictionModel*>(model)) return {"DryBoxFriction"};
  return {"DefaultDryFriction"};
}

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
  const std::string name = takeTopLevelName(uniqueModelName(material.getName(), material.getUuid()));
  std::string unique;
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
  material_names.try_emplace(material.getUuid().str(), name);
  document->appendToMembers(model);
}

void ZelkToTavrinMapper::mapContactMaterial(const zelk::ContactMaterial& contactMaterial, const ModelPtr& owner,
                                            const DocPtr& document) {
  const zelk::Material* materials[2] = {contactMaterial.getMaterial1(), contactMaterial.getMaterial2()};
  std::string names[2];
  bool found = true;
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
  if (!found) return;

  // Named by UUID text; two contact materials of one UUID, or a model that
  // took that name already, get a numbered name instead.
  const std::string name = takeTopLevelName(contactMaterial.getUuid().str());
  auto model = makeModel(name, {"Physics", "Interactions", "SurfaceContact", "Model"}, Token::None());
  appendMember(model, symbolAssignment("material_1", names[0]));
  appendMember(model, symbolAssignment("material_2", names[1]));
  appendMember(model, realAssignment("tangential_restitution", contactMaterial.getTangentialRestitution(
                                                                   zelk::ContactMaterial::PRIMARY_DIRECTION)));
  appendMember(model, realAssignment("normal_restitution", contactMaterial.getRestitution()));
  if (contactMaterial.getAdhesion() > 0) {
    appendMember(model, typedMember("adhesion", TokenType::Becomes,
                                    {"Physics", "Interactions", "Adhesion", "ConstantForceAdhesion"},
                                    {realAssignment("force", contactMaterial.getAdhesion())}));
  }
  if (contactMaterial.getAdhesiveOverlap() > 0) {
    appendMember(model, typedMember("clearance", TokenType::Becomes,
                                    {"Physics", "Interactions", "Clearance", "ConstantDistanceClearance"},
                                    {realAssignment("distance", contactMaterial.getAdhesiveOverlap())}));
  }
  const char* elasticity = contactMaterial.getUseContactAreaApproach() ? "PatchElasticity" : "PointwiseElasticity";
  appendMember(model, typedMember("normal_flexibility", TokenType::Becomes,
                                  {"Physics", "Interactions", "SurfaceContact", elasticity},
                                  {realAssignment("stiffness", contactMaterial.getYoungsModulus())}));
  appendMember(model, typedMember("dissipation", TokenType::Becomes,
                                  {"Physics", "Interactions", "Dissipation", "MechanicalDamping"},
                                  {realAssignment("damping_constant",
                                                  contactMaterial.getDamping() * contactMaterial.getYoungsModulus())}));

  const zelk::FrictionModel* friction = contactMaterial.getFrictionModel();
  const FrictionKind kind = classifyFriction(friction);
  Members frictionMembers = {
      realAssignment("coefficient", contactMaterial.getFrictionCoefficient(zelk::ContactMaterial::PRIMARY_DIRECTION))};
  std::vector<std::shared_ptr<tavrin::TraitImpl>> traits;
  if (kind.oriented && kind.oriented->getReferenceFrame()) {
    handleOrientedFrictionModel(frictionMembers, traits, contactMaterial, kind.oriented->getReferenceFrame(),
                                kind.oriented->getPrimaryDirection());
  }
  const std::string frictionName = takeTopLevelName(kind.kind + name);
  auto frictionModel = makeModel(frictionName, {"Physics", "Interactions", "Dissipation", kind.kind}, Token::None());
  frictionModel->appendToAnnotations(
      annotation("zelk_friction_solve_type",
                 Token(TokenType::String, std::string("\"") + frictionSolveTypeName(friction) + "\"", 0, 0)));
  auto* cone = dynamic_cast<const zelk::IterativeProjectedConeFriction*>(friction);
  if (cone && !cone->getEnableDirectExactConeProjection()) {
    frictionModel->appendToAnnotations(
        annotation("zelk_approximate_cone_friction", Token(TokenType::True, "true", 0, 0)));
  }
  for (const auto& trait : traits) frictionModel->appendToTraits(trait);

  appendMember(model, typedMember("friction", TokenType::Becomes, {frictionName}, frictionMembers));
  document->appendToMembers(frictionModel);
  document->appendToMembers(model);
  appendMember(owner, typedMember(name, TokenType::Is, {name}));
}

void ZelkToTavrinMapper::handleOrientedFrictionModel(Members& members,
                                                     std::vector<std::shared_ptr<tavrin::TraitImpl>>& traits,
                                                     const zelk::ContactMaterial& contactMaterial,
                                                     const zelk::Frame* frame, zelk::Vec3 direction) {
  members.push_back(realAssignment("secondary_coefficient",
                                   contactMaterial.getFrictionCoefficient(zelk::ContactMaterial::SECONDARY_DIRECTION)));
  if (const zelk::RigidBody* body = frame->getRigidBody()) {
    auto path = body_paths.find(body);
    if (path == body_paths.end()) {
      SPDLOG_ERROR("Can't find mapped body for oriented friction model");
      return;
    }
    members.push_back(symbolAssignment("reference_body", path->second));
    traits.push_back(tavrin::TraitImpl::create(
        identifiers({"Physics3D", "Interactions", "SurfaceContact", "BodyOrientedFrictionTrait"})));
  } else {
    if (!appendReferenceGeometryIdentifierAndRotatePrimaryDirection(members, frame, direction)) return;
    traits.push_back(tavrin::TraitImpl::create(
        identifiers({"Physics3D", "Interactions", "SurfaceContact", "GeometryOrientedFrictionTrait"})));
  }
  direction = settled(direction);
  members.push_back(realAssignment("primary_direction.x", direction.x(), scaleOf(direction)));
  members.push_back(realAssignment("primary_direction.y", direction.y(), scaleOf(direction)));
  members.push_back(realAssignment("primary_direction.z", direction.z(), scaleOf(direction)));
}

bool ZelkToTavrinMapper::appendReferenceGeometryIdentifierAndRotatePrimaryDirection(Members& members,
                                                                                    const zelk::Frame* frame,
                                                                                    zelk::Vec3& direction) {
  auto entry = frame_geometries.find(frame);
  if (entry == frame_geometries.end()) {
    SPDLOG_ERROR("Can't map oriented friction model, could not find matching body or geometry");
    return false;
  }
  // The first exported contact geometry of the geometry: its first shape, or
  // that shape's first child when it is a group.
  const zelkCollide::Shape* shape = entry->second->getShape();
  zelk::AffineMatrix4x4 rotation = shape ? shape->getLocalTransform() : zelk::AffineMatrix4x4();
  if (shape && shape->getType() == zelkCollide::Shape::GROUP) {
    const auto& children = static_cast<const zelkCollide::Group*>(shape)->getChildren();
    shape = children.empty() ? nullptr : children.front().get();
    if (shape) rotation = zelk::AffineMatrix4x4::mult(shape->getLocalTransform(), rotation);
  }
  auto identifier = shape ? shape_identifiers.find(shape) : shape_identifiers.end();
  if (identifier == shape_identifiers.end()) {
    SPDLOG_ERROR("Can't find mapped body for oriented friction model");
    return false;
  }
  direction = rotation.transform3x3(direction);
  members.push_back(symbolAssignment("reference_geometry", identifier->second));
  return true;
}

}  // namespace zelktavrin
