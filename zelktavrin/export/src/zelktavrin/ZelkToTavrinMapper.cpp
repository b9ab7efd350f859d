// The exporter's walk over one assembly, its names and its rigid bodies.

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tavrin/Document.h>
#include <tavrin/NameOrder.h>
#include <tavrin/NodeToStringVisitor.h>
#include <tavrin/Object.h>
#include <zelktavrin/ZelkToTavrinMapper.h>
#include <zelktavrin/detail/ExportNodes.h>
#include <zelktavrin/detail/LeftOut.h>

#include <zelkDriveTrain/DriveTrain.h>
#include <zelkModel/SuctionGripper.h>
#include <zelkPowerLine/PowerLine.h>
#include <zelkVehicle/Track.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <typeinfo>
#include <unordered_set>

namespace zelktavrin {

using namespace detail;
using tavrin::Token;
using tavrin::TokenType;

namespace {

// Names a document must not declare: the root's own frame member, the
// receiver of world connectors, the member naming a system's reference
// body, and the bundle namespaces the type paths start with.
constexpr const char* kReservedNames[] = {"this",      "local_transform", "reference_body", "Math",
                                          "Physics",   "Physics3D",       "Simulation",     "Visuals"};

}  // namespace

ZelkToTavrinMapper::ZelkToTavrinMapper(zelkSDK::Simulation* simulation, ZelkToTavrinTrimeshMode trimesh_mode,
                                       std::uint32_t precision, bool discard_rigid_body_positions,
                                       bool regenerate_shape_uuids, ZelkToTavrinMaterialNamingRule material_naming_rule)
    : simulation(simulation),
      trimesh_mode(trimesh_mode),
      precision(std::min(precision, kMaxPrecision)),
      discard_rigid_body_positions(discard_rigid_body_positions),
      regenerate_shape_uuids(regenerate_shape_uuids),
      material_naming_rule(material_naming_rule) {}

ZelkToTavrinMapper::ZelkToTavrinMapper(const std::string& export_folder, bool obj_relative_path,
                                       std::uint32_t precision, bool discard_rigid_body_positions,
                                       bool regenerate_shape_uuids)
    : simulation(nullptr),
      trimesh_mode(ZelkToTavrinTrimeshMode::OBJ_EXPORT),
      obj_relative_path(obj_relative_path),
      export_folder(export_folder),
      precision(std::min(precision, kMaxPrecision)),
      discard_rigid_body_positions(discard_rigid_body_positions),
      regenerate_shape_uuids(regenerate_shape_uuids),
      material_naming_rule(ZelkToTavrinMaterialNamingRule::ZELK_NAME) {}

ZelkToTavrinMapper::~ZelkToTavrinMapper() = default;

std::string ZelkToTavrinMapper::nameOrUuid(const zelk::Name& name, const zelk::Uuid& uuid) {
  return name.empty() ? uuid.str() : dotsToUnderscores(name.str());
}

std::string ZelkToTavrinMapper::nameWithIndexOrUuid(const zelk::Name& name, std::size_t index, const zelk::Uuid& uuid) {
  return name.empty() ? uuid.str() : dotsToUnderscores(name.str()) + "_" + std::to_string(index);
}

bool ZelkToTavrinMapper::isTopLevelNameTaken(const std::string& name) const {
  return used_names.count(name) || models_by_name.count(name);
}

std::string ZelkToTavrinMapper::takeTopLevelName(const std::string& candidate) {
  std::string name = candidate;
  for (int n = 2; isTopLevelNameTaken(name); ++n) name = candidate + "_" + std::to_string(n);
  if (name != candidate) SPDLOG_WARN("Model name {} already taken, using {}", candidate, name);
  used_names.insert(name);
  return name;
}

std::string ZelkToTavrinMapper::uniqueModelName(const zelk::Name& name, const zelk::Uuid& uuid) {
  if (name.empty()) return uuid.str();
  std::string candidate = dotsToUnderscores(name.str());
  if (!isTopLevelNameTaken(candidate)) return candidate;
  std::string result = candidate + "_" + uuid.str();
  SPDLOG_WARN("Duplicate model name detected for {}, falling back to {}", candidate, result);
  return result;
}

std::string ZelkToTavrinMapper::uniqueMemberName(const tavrin::ModelDeclaration* model, const std::string& candidate) {
  auto& names = member_names[model];
  std::string name = candidate;
  for (int n = 2; names.count(name); ++n) name = candidate + "_" + std::to_string(n);
  return name;
}

void ZelkToTavrinMapper::appendMember(const ModelPtr& model, const std::shared_ptr<tavrin::VarAssignment>& member,
                                      bool setOwner) {
  member_names[model.get()].insert(member->getTargetSegments().front().lexeme);
  model->appendToMembers(member);
  if (setOwner) member->setOwningModel(model);
}

ZelkToTavrinMapper::ModelPtr ZelkToTavrinMapper::makeModel(const std::string& name,
                                                           const std::vector<std::string>& base,
                                                           const Token& qualifier) const {
  return tavrin::ModelDeclaration::create(qualifier, identifier(name), Token::None(), identifiers(base), {}, {}, {},
                                          {});
}

void ZelkToTavrinMapper::clearWalkState() {
  unique_ids.clear();
  models_by_name.clear();
  // Entries of an earlier walk would name objects of another document, and
  // their raw pointers may outlive the objects; every walk starts afresh.
  body_paths.clear();
  shape_identifiers.clear();
  material_names.clear();
  geometry_paths.clear();
  member_path.clear();
  frame_geometries.clear();
  used_names.clear();
  static_geometry_counter = 0;
  member_names.clear();
  obj_file_names.clear();
  render_data_left_out.clear();
  system_levels.clear();
  body_levels.clear();
  constraint_level = nullptr;
  joint_holder = nullptr;
  member_blocks.clear();
  streamed_lists.clear();
  joints_left_out.clear();
  line_motors_left_out.clear();
  orientations_left_out.clear();
}

std::shared_ptr<tavrin::Document> ZelkToTavrinMapper::assemblyToDocument(const zelkSDK::AssemblyRef& assembly) {
  clearWalkState();
  auto document = tavrin::Document::create("tavrin_from_zelk", {});
  try {
    walk(assembly, document);
  } catch (...) {
    // Members link back to their models; unbinding breaks those cycles so
    // that the dropped document is freed (the root is not in it yet).
    document->unbind();
    for (const auto& [name, model] : models_by_name) model->unbind();
    clearWalkState();
    throw;
  }
  warnOfSignalsLeftOut(*assembly, system_name);
  warnOfJointsLeftOut(joints_left_out, system_name);
  warnOfLineMotorsLeftOut(line_motors_left_out, system_name);
  warnOfOrientationsLeftOut(orientations_left_out, system_name);
  warnOfTerrainsLeftOut(*assembly, system_name);
  warnOfVisualsLeftOut(*assembly, system_name, render_data_left_out);
  return document;
}

void ZelkToTavrinMapper::walk(const zelkSDK::AssemblyRef& assembly, const DocPtr& document) {
  system_name = nameOrUuid(assembly->getName(), assembly->getUuid());

  auto rootModel = makeModel(system_name, {"Physics3D", "System"}, Token::None());
  models_by_name.emplace(system_name, rootModel);
  used_names.insert(system_name);
  for (const char* reserved : kReservedNames) used_names.insert(reserved);
  for (auto& member : mapFrame(assembly->getFrame(), "local_transform")) appendMember(rootModel, member);
  SystemLevel& root = addLevel(*assembly, rootModel, nullptr, nullptr);

  appendAssemblyFrameGeometryMap(*assembly);

  zelkSDK::MaterialManager* materials = simulation ? simulation->getMaterialManager() : nullptr;
  if (materials) {
    for (const auto& material : materials->getMaterialVector()) mapMaterial(*material, document);
  }
  mapStaticGeometries(root, document, static_geometry_counter);
  for (const auto& [name, model] : models_by_name) used_names.insert(name);
  mapRigidBodies(root, document);
  mapSubAssemblies(root, document);

  if (materials) {
    for (const auto& contactMaterial : materials->getContactMaterialVector()) {
      mapContactMaterial(*contactMaterial, rootModel, document);
    }
  }
  mapLevelInteractions(root, document);
  if (simulation) mapCollisionGroups(rootModel);

  document->appendToMembers(rootModel);
}

ZelkToTavrinMapper::SystemLevel& ZelkToTavrinMapper::addLevel(
    const zelkSDK::Assembly& assembly, const ModelPtr& model, SystemLevel* parent,
    const std::shared_ptr<tavrin::VarAssignment>& declaration) {
  std::vector<std::string> path = parent ? parent->path : std::vector<std::string>();
  if (parent) path.push_back(declaration->getTargetSegments().front().lexeme);
  SystemLevel& level = system_levels.emplace_back(SystemLevel{
      &assembly, model, parent, std::move(path), assembly.getFrame()->getMatrix().inverse(), declaration, {}});
  if (parent) parent->children.push_back(&level);
  return level;
}

void ZelkToTavrinMapper::mapStaticGeometries(const SystemLevel& level, const DocPtr& document, std::size_t& index) {
  // Geometries of bodies are written with their bodies.
  for (const auto& geometry : level.assembly->getGeometries()) {
    if (!geometry->getRigidBody()) mapShapes(geometry, level.model, document, index);
  }
}

void ZelkToTavrinMapper::mapRigidBodies(const SystemLevel& level, const DocPtr& document) {
  std::string prefix = system_name;
  for (const auto& segment : level.path) prefix += "." + segment;
  std::string first, smallest;
  for (const auto& body : level.assembly->getRigidBodies()) {
    std::string id = unique_ids.ensureUniqueId(body->getName().str(), body->getUuid(), used_names);
    if (first.empty()) first = smallest = id;
    else if (tavrin::nameBefore(id, smallest)) smallest = id;
    used_names.insert(id);
    auto model = makeModel(id, {"Physics3D", "Bodies", "RigidBody"}, Token::None());
    body_paths.try_emplace(body.get(), prefix + "." + id);
    body_levels.try_emplace(body.get(), &level);
    models_by_name.try_emplace(id, model);
    document->appendToMembers(model);
    auto uuid = annotation("uuid", stringToken(body->getUuid().str()));
    model->appendToAnnotations(uuid);
    uuid->setOwningModel(model);

    auto member = typedMember(id, TokenType::Is, {id});
    appendMember(level.model, member, true);
    member_path.push_back(member->getTargetSegments().front());
    mapRigidBody(body, model, document);
    member_path.pop_back();
  }
  // The mapping maps a system's reference body first. A load of the export
  // chooses the body whose name is smallest (every body written is placed),
  // so where that is another body the first one is named: the system stands
  // by the same body, and the bodies keep their order, when the export is
  // loaded again.
  if (first != smallest) appendMember(level.model, symbolAssignment("reference_body", first));
}

namespace {

/// What a sub-assembly of an engine-specific kind is, for the warning that
/// skips it.
const char* assemblyKind(const zelkSDK::Assembly& assembly) {
  if (dynamic_cast<const zelkPowerLine::PowerLine*>(&assembly)) return "a power line";
  if (dynamic_cast<const zelkModel::SuctionGripper*>(&assembly)) return "a suction gripper";
  if (dynamic_cast<const zelkVehicle::Track*>(&assembly)) return "a track";
  return "an engine-specific assembly";
}

/// Whether skipping the assembly loses nothing: it holds no object of any
/// list, its own kind's included. An unknown kind may hold what cannot be
/// seen from here, so it never counts as empty.
bool holdsNothing(const zelkSDK::Assembly& a) {
  if (!a.getRigidBodies().empty() || !a.getGeometries().empty() || !a.getConstraints().empty() ||
      !a.getObserverFrames().empty() || !a.getMergedBodies().empty() || !a.getTerrains().empty() ||
      !a.getAssemblies().empty())
    return false;
  if (auto* line = dynamic_cast<const zelkPowerLine::PowerLine*>(&a))
    return line->getUnits().empty() && line->getActuators().empty() && line->getConnectors().empty();
  if (auto* gripper = dynamic_cast<const zelkModel::SuctionGripper*>(&a)) return gripper->getSuctionCups().empty();
  if (auto* track = dynamic_cast<const zelkVehicle::Track*>(&a))
    return track->getWheels().empty() && track->nodes().empty();
  return false;
}

}  // namespace

void ZelkToTavrinMapper::mapSubAssemblies(SystemLevel& level, const DocPtr& document) {
  for (const auto& sub : level.assembly->getAssemblies()) {
    // Only a plain assembly is a System; the content of the others (a drive
    // train's units, a gripper's cups, a track's links) has no model form.
    // The empty power line that every mapped scene carries loses nothing.
    const zelkSDK::Assembly& each = *sub;
    if (typeid(each) != typeid(zelkSDK::Assembly)) {
      const std::string& name = sub->getName().str();
      const std::string shown = name.empty() ? sub->getUuid().str() : name;
      if (holdsNothing(*sub)) SPDLOG_DEBUG("Empty sub-assembly {} ({}) skipped", shown, assemblyKind(*sub));
      else SPDLOG_WARN("Sub-assembly {} ({}) cannot be written as a model; it is skipped", shown, assemblyKind(*sub));
      continue;
    }
    std::string id = unique_ids.ensureUniqueId(sub->getName().str(), sub->getUuid(), used_names);
    used_names.insert(id);
    auto model = makeModel(id, {"Physics3D", "System"}, Token::None());
    models_by_name.try_emplace(id, model);
    // Where it stands in the frame of the assembly that lists it, which its
    // frame lies in unless a program has put it elsewhere.
    const zelk::Frame& frame = *sub->getFrame();
    const zelk::AffineMatrix4x4 placement = frame.getParent() == level.assembly->getFrame()
                                                ? frame.getLocalMatrix()
                                                : zelk::AffineMatrix4x4::mult(frame.getMatrix(), level.from_world);
    for (auto& member : mapLocalTransform(placement)) appendMember(model, member);
    auto member = typedMember(id, TokenType::Is, {id});
    appendMember(level.model, member, true);
    SystemLevel& child = addLevel(*sub, model, &level, member);

    member_path.push_back(member->getTargetSegments().front());
    std::size_t index = 0;
    mapStaticGeometries(child, document, index);
    mapRigidBodies(child, document);
    mapSubAssemblies(child, document);
    member_path.pop_back();
  }
}

void ZelkToTavrinMapper::mapLevelInteractions(const SystemLevel& level, const DocPtr& document) {
  for (const SystemLevel* child : level.children) {
    mapLevelInteractions(*child, document);
    document->appendToMembers(child->model);
  }
  for (const auto& frame : level.assembly->getObserverFrames()) mapObserverFrame(frame, level);
  constraint_level = &level;
  for (const auto& constraint : level.assembly->getConstraints()) mapConstraint(constraint, document);
  constraint_level = nullptr;
}

std::string ZelkToTavrinMapper::assemblyToTavrin(const zelkSDK::AssemblyRef& assembly) {
  std::ostringstream out;
  assemblyToTavrin(assembly, out);
  return std::move(out).str();
}

void ZelkToTavrinMapper::assemblyToTavrin(const zelkSDK::AssemblyRef& assembly, std::ostream& out) {
  // The source writer, with the arrays that stand for mesh lists written
  // from the lists themselves.
  class Writer : public tavrin::NodeToStringVisitor {
   public:
    Writer(std::ostream& out, const ZelkToTavrinMapper& exporter)
        : NodeToStringVisitor(out, "    ", false), out(out), exporter(exporter) {}
    void visitArray(const std::shared_ptr<tavrin::Array>& node) override {
      const auto list = exporter.streamed_lists.find(node.get());
      if (list == exporter.streamed_lists.end()) return NodeToStringVisitor::visitArray(node);
      // Written beside the writer's own stream, onto the same buffer: the
      // array is a member's value, never at a line's start.
      exporter.writeStreamedList(list->second, out);
    }

   private:
    std::ostream& out;
    const ZelkToTavrinMapper& exporter;
  };
  struct Streaming {
    ZelkToTavrinMapper& exporter;
    explicit Streaming(ZelkToTavrinMapper& e) : exporter(e) { exporter.stream_meshes = true; }
    ~Streaming() {
      exporter.stream_meshes = false;
      exporter.streamed_lists.clear();
    }
  } streaming(*this);
  auto document = assemblyToDocument(assembly);
  Writer writer(out, *this);
  try {
    document->accept(writer);
  } catch (...) {
    document->unbind();
    throw;
  }
  // Nobody else holds the document: break its owner links so it is freed.
  document->unbind();
}

void ZelkToTavrinMapper::mapRigidBody(const zelk::RigidBodyRef& body, const ModelPtr& model, const DocPtr& document) {
  if (body->getMotionControl() != zelk::RigidBody::DYNAMICS) appendMember(model, boolAssignment("is_dynamic", false));
  if (!discard_rigid_body_positions) {
    Members kinematics = mapFrame(body->getFrame(), "local_transform");
    for (auto& m : mapFrame(body->getCmFrame(), "local_cm_transform")) kinematics.push_back(std::move(m));
    for (auto& m : mapVelocities(body.get())) kinematics.push_back(std::move(m));
    appendMember(model, blockMember("kinematics", kinematics));
  }
  const zelk::MassProperties* mass = body->getMassProperties();
  for (auto& m : mapSPDMatrix3x3(identifiers({"inertia", "tensor"}), mass->getInertiaTensor())) {
    appendMember(model, m);
  }
  appendMember(model, realAssignment("inertia.mass", mass->getMass()));
  std::size_t index = 0;
  for (const auto& geometry : body->getGeometries()) mapShapes(geometry, model, document, index);
}

void ZelkToTavrinMapper::mapObserverFrame(const zelk::ObserverFrameRef& frame, const SystemLevel& level) {
  const std::string& name = frame->getName().str();
  std::string id = unique_ids.ensureUniqueId(name, frame->getUuid(), used_names);
  used_names.insert(id);
  auto marker = annotation("zelk_observer_frame", Token(TokenType::True, "true", 0, 0));
  const zelk::RigidBodyRef body = frame->getRigidBody();
  auto reference =
      mapInteractionFrame(id, frame->getFrame(), body, {marker}, level, body ? levelOfBody(body) : level);
  const std::string& written = reference->getMemberToken().lexeme;
  if (written != name && !name.empty()) SPDLOG_WARN("Observer frame {} renamed to {}", name, written);
}

void ZelkToTavrinMapper::mapConstraint(const zelk::ConstraintRef& constraint, const DocPtr& document) {
  std::string id = unique_ids.ensureUniqueId(constraint->getName().str(), constraint->getUuid(), used_names);
  used_names.insert(id);
  if (mapJointOfItsOwn(*constraint, id, document)) return;
  // Each kind is tested on its own, as a joint class might derive from more
  // than one of them. A slack joint is its kind's mate with the kind's
  // constant clearance.
  bool written = false;
  auto exportAs = [&](const auto& joint, const char* kind, auto mapJoint) {
    if (!joint) return;
    written = true;
    auto model = makeModel(id, {"Physics3D", "Interactions", kind}, Token::None());
    models_by_name.try_emplace(id, model);
    (this->*mapJoint)(joint, model, document);
    document->appendToMembers(model);
  };
  exportAs(constraint.cast<zelk::Hinge>(), "Hinge", &ZelkToTavrinMapper::mapHinge);
  exportAs(constraint.cast<zelk::SlackHingeJoint>(), "Hinge", &ZelkToTavrinMapper::mapSlackHinge);
  exportAs(constraint.cast<zelk::Prismatic>(), "Prismatic", &ZelkToTavrinMapper::mapPrismatic);
  exportAs(constraint.cast<zelk::SlackPrismaticJoint>(), "Prismatic", &ZelkToTavrinMapper::mapSlackPrismatic);
  exportAs(constraint.cast<zelk::LockJoint>(), "Lock", &ZelkToTavrinMapper::mapLock);
  exportAs(constraint.cast<zelk::SlackLockJoint>(), "Lock", &ZelkToTavrinMapper::mapSlackLock);
  exportAs(constraint.cast<zelk::BallJoint>(), "Ball", &ZelkToTavrinMapper::mapBall);
  exportAs(constraint.cast<zelk::CylindricalJoint>(), "Cylindrical", &ZelkToTavrinMapper::mapCylindrical);
  exportAs(constraint.cast<zelk::SlackCylindricalJoint>(), "Cylindrical",
           &ZelkToTavrinMapper::mapSlackCylindrical);
  if (!written) {
    const std::string& name = constraint->getName().str();
    // A velocity constraint drives a unit of a power line, which no save
    // writes: it is left out with the line.
    const bool ofLine = dynamic_cast<const zelkDriveTrain::VelocityConstraint*>(constraint.get()) != nullptr;
    (ofLine ? line_motors_left_out : joints_left_out).push_back(name.empty() ? constraint->getUuid().str() : name);
  }
}

const ZelkToTavrinMapper::SystemLevel& ZelkToTavrinMapper::levelOfBody(const zelk::RigidBodyRef& body) const {
  auto found = body_levels.find(body.get());
  if (found != body_levels.end()) return *found->second;
  // A body outside the walk has no identifier, and lookupId says so; one
  // whose UUID another object took is outside the walk all the same.
  unique_ids.lookupId(body->getUuid());
  throw std::runtime_error(fmt::format("Body {} is not in the exported assemblies", body->getUuid().str()));
}

}  // namespace zelktavrin
