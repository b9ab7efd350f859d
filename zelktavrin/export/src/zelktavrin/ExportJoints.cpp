// Exported joints: mate connectors at the attachment frames, the joint's
// instance in the root System model with its switch where it is off and the
// initial values a load needs of it, its solve type and per-row
// regularization, and its enabled motors, springs and ranges (every enabled
// range on one of its angles, not only its own); a slack joint as the same
// mate with its kind's constant clearance.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>
#include <typeinfo>

#include <spdlog/spdlog.h>
#include <tavrin/Document.h>
#include <zelktavrin/JointTurns.h>
#include <zelktavrin/ZelkToTavrinMapper.h>
#include <zelktavrin/detail/ExportNodes.h>

namespace zelktavrin {

using namespace detail;
using tavrin::Token;
using tavrin::TokenType;

namespace {

using Rows = std::vector<std::pair<unsigned, std::string>>;

const Rows kHingeRows = {
    {0, "along_normal"}, {1, "along_cross"}, {2, "along_main"}, {3, "around_normal"}, {4, "around_cross"}};
const Rows kPrismaticRows = {
    {3, "along_normal"}, {4, "along_cross"}, {0, "around_normal"}, {1, "around_cross"}, {2, "around_main"}};
const Rows kCylindricalRows = {{2, "along_normal"}, {3, "along_cross"}, {0, "around_normal"}, {1, "around_cross"}};
const Rows kLockRows = {{0, "along_normal"},  {1, "along_cross"},  {2, "along_main"},
                        {3, "around_normal"}, {4, "around_cross"}, {5, "around_main"}};
const Rows kBallRows = {{0, "along_normal"}, {1, "along_cross"}, {2, "along_main"}};

const char* solveTypeName(int code) {
  switch (code) {
    case zelk::Constraint::ITERATIVE:
      return "ITERATIVE";
    case zelk::Constraint::DIRECT_AND_ITERATIVE:
      return "DIRECT_AND_ITERATIVE";
    default:
      return "DIRECT";
  }
}

/// The damping constant of a row with relaxation time `d` and compliance `c`.
/// A rigid row without damping (both 0) has none: 0/0 is written as 0.
double dampingConstant(double d, double c, const std::string& joint, const std::string& row) {
  if (d == 0.0 && c == 0.0) {
    SPDLOG_WARN("{} {}: compliance and damping are 0; damping constant written as 0", joint, row);
    return 0.0;
  }
  return d / c;
}

/// `segments` joined by member accesses, then `member`.
std::shared_ptr<tavrin::MemberAccess> accessPath(const std::vector<std::string>& segments, const std::string& member) {
  std::shared_ptr<tavrin::Expression> receiver = constant(identifier(segments.front()));
  for (std::size_t i = 1; i < segments.size(); ++i)
    receiver = tavrin::MemberAccess::create(receiver, identifier(segments[i]));
  return tavrin::MemberAccess::create(receiver, identifier(member));
}

/// The member names from `holder`'s model down to `level`'s, which the
/// holder holds.
template <typename Level>
std::vector<std::string> pathBetween(const Level& holder, const Level& level) {
  return std::vector<std::string>(level.path.begin() + static_cast<std::ptrdiff_t>(holder.path.size()),
                                  level.path.end());
}

std::shared_ptr<tavrin::Annotation> solveTypeAnnotation(const zelk::Constraint& joint) {
  return annotation("zelk_solve_type",
                    Token(TokenType::String, std::string("\"") + solveTypeName(joint.getSolveType()) + "\"", 0, 0));
}

/// The one controller of a joint that is a motor's, range's or spring's own,
/// as a load makes it for one whose connectors no mate of its kind joins in
/// the same order: a plain hinge or prismatic whose rows hold no force, with
/// one of its own motor, range and lock in use (switched on or named), under
/// the joint's name, and no other controller in use. Null for any other
/// joint: it is written as a mate.
const zelk::ElementaryConstraint* soleController(const zelk::Constraint& joint) {
  const auto* one = dynamic_cast<const zelk::Constraint1DOF*>(&joint);
  if (!one || (typeid(joint) != typeid(zelk::Hinge) && typeid(joint) != typeid(zelk::Prismatic))) return nullptr;
  for (unsigned row = 0; row < joint.getNumRows(); ++row) {
    const zelk::Range<double> force = joint.getForceRange(row);
    if (force.lower() != 0 || force.upper() != 0) return nullptr;
  }
  const zelk::ElementaryConstraint* used = nullptr;
  for (std::size_t i = 0; i < joint.getNumSecondaryConstraints(); ++i) {
    const zelk::ElementaryConstraint* each = joint.getSecondaryConstraint(i);
    if (!each->getEnable() && each->getName().empty()) continue;
    if (used) return nullptr;
    used = each;
  }
  const bool own = used && (used == one->getMotor1D() || used == one->getRange1D() || used == one->getLock1D());
  if (!own || used->getName() != joint.getName()) return nullptr;
  return used;
}

/// The enabled controllers of `own`'s kind on its angle: `own` first, then
/// those a load added beside it, in the joint's order.
template <typename Controller>
std::vector<const Controller*> enabledOn(const zelk::Constraint& joint, const Controller& own) {
  std::vector<const Controller*> controllers;
  if (own.getEnable()) controllers.push_back(&own);
  for (std::size_t i = 0; i < joint.getNumSecondaryConstraints(); ++i) {
    const auto* controller = dynamic_cast<const Controller*>(joint.getSecondaryConstraint(i));
    if (controller && controller != &own && controller->getData().getAngle() == own.getData().getAngle() &&
        controller->getEnable())
      controllers.push_back(controller);
  }
  return controllers;
}

/// Calls `write` with each enabled controller beside `own` on its DOF (as
/// enabledOn lists them) and its member name: `memberName` and "_2", "_3",
/// ... in the joint's order.
template <typename Controller, typename Write>
void eachFurther(const zelk::Constraint& joint, const Controller& own, const std::string& memberName, Write write) {
  std::size_t written = 1;
  for (const Controller* controller : enabledOn(joint, own))
    if (controller != &own) write(*controller, memberName + "_" + std::to_string(++written));
}

}  // namespace

std::shared_ptr<tavrin::MemberAccess> ZelkToTavrinMapper::mapInteractionFrame(
    const std::string& name, const zelk::Frame* frame, const zelk::RigidBodyRef& body,
    const std::vector<std::shared_ptr<tavrin::Annotation>>& annotations, const SystemLevel& own,
    const SystemLevel& holder) {
  const std::string owner = body ? unique_ids.lookupId(body->getUuid()) : std::string();
  // An attachment without a frame sits at its body's (or the world's) origin.
  // One on the world goes into own's model, in own's coordinates.
  zelk::AffineMatrix4x4 placement = frame ? frame->getLocalMatrix() : zelk::AffineMatrix4x4();
  if (!body) placement = (frame ? frame->getMatrix() : zelk::AffineMatrix4x4()) * own.from_world;
  const zelk::Quat q = placement.getRotate();
  const zelk::Vec3 p = settled(placement.getTranslate());
  const zelk::Vec3 main = settled(q.rotate(zelk::Vec3::Z_AXIS()));
  // The connector's normal is the frame's X axis, as a load reads it back.
  const zelk::Vec3 normal = settled(q.rotate(zelk::Vec3::X_AXIS()));
  // The position to the accuracy of its largest component, the axes to that
  // of unit vectors.
  const double at = scaleOf(p);
  Members values = {realAssignment("position.x", p.x(), at),     realAssignment("position.y", p.y(), at),
                    realAssignment("position.z", p.z(), at),     realAssignment("main_axis.x", main.x(), 1),
                    realAssignment("main_axis.y", main.y(), 1), realAssignment("main_axis.z", main.z(), 1),
                    realAssignment("normal.x", normal.x(), 1),  realAssignment("normal.y", normal.y(), 1),
                    realAssignment("normal.z", normal.z(), 1)};

  ModelPtr ownerModel = own.model;
  if (body) {
    auto found = models_by_name.find(owner);
    ownerModel = found == models_by_name.end() ? nullptr : found->second;
  }
  // Two connectors in one model (both attachments on one body, or on the
  // world) or a connector named like another member get distinct names.
  std::string written = ownerModel ? uniqueMemberName(ownerModel.get(), name) : name;
  auto member = tavrin::VarAssignment::create({identifier(written)}, Token::Keyword(TokenType::Is),
                                              identifiers({"Physics3D", "Charges", "MateConnector"}), annotations,
                                              values, nullptr);
  if (ownerModel) {
    appendMember(ownerModel, member, true);
  } else {
    SPDLOG_ERROR("Cannot find model for interaction {} with identifier {}", name, owner);
  }
  if (body) {
    std::vector<std::string> path = pathBetween(holder, levelOfBody(body));
    path.push_back(owner);
    return accessPath(path, written);
  }
  if (&own == &holder) return access("this", written);
  return accessPath(pathBetween(holder, own), written);
}

const ZelkToTavrinMapper::SystemLevel& ZelkToTavrinMapper::interactionHolder(const zelk::RigidBodyRef& body0,
                                                                              const zelk::RigidBodyRef& body1) const {
  const SystemLevel* holder = constraint_level;
  for (const auto& body : {body0, body1}) {
    if (!body) continue;
    const SystemLevel* level = &levelOfBody(body);
    while (level->path.size() > holder->path.size()) level = level->parent;
    while (holder->path.size() > level->path.size()) holder = holder->parent;
    while (level != holder) {
      level = level->parent;
      holder = holder->parent;
    }
  }
  return *holder;
}

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::memberBlock(const SystemLevel& holder,
                                                                       const SystemLevel& level) {
  if (&holder == &level) return nullptr;
  auto& block = member_blocks[{&holder, &level}];
  if (block) return block;
  if (level.parent == &holder) return block = level.declaration;
  auto outer = memberBlock(holder, *level.parent);
  block = blockMember(level.path.back(), {});
  outer->appendToMembers(block);
  return block;
}

void ZelkToTavrinMapper::appendInteractionMember(const std::shared_ptr<tavrin::VarAssignment>& member) {
  auto block = memberBlock(*joint_holder, *constraint_level);
  if (!block) {
    appendMember(constraint_level->model, member, true);
    return;
  }
  // A member of own's instance all the same: no later member of own's
  // model may take its name.
  member_names[constraint_level->model.get()].insert(member->getTargetSegments().front().lexeme);
  block->appendToMembers(member);
  member->setOwningModel(joint_holder->model);
}

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::mapCharges(const zelk::Constraint& joint,
                                                                      const std::string& name) {
  zelk::RigidBodyRef body0 = joint.getBodyAt(0);
  zelk::RigidBodyRef body1 = joint.getBodyAt(1);
  const zelk::AttachmentPair* pair = joint.getAttachmentPair();
  zelk::FrameRef frame0 = pair->getAttachment1()->getFrame();
  zelk::FrameRef frame1 = pair->getAttachment2()->getFrame();
  joint_holder = &interactionHolder(body0, body1);
  const std::string connector = name + "_mc";
  auto charge0 = mapInteractionFrame(connector, frame0.get(), body0, {}, *constraint_level, *joint_holder);
  auto charge1 = mapInteractionFrame(connector, frame1.get(), body1, {}, *constraint_level, *joint_holder);

  // Body 1's connector first: the mapping makes the owner of the second
  // charge the joint's first body, so the order survives a round trip.
  return valueAssignment({identifier("charges")},
                         tavrin::Array::create({charge1, charge0}, Token::None(), Token::None()));
}

template <typename JointRef>
std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::mapInteraction(const JointRef& joint, const ModelPtr& model,
                                                                          const DocPtr&) {
  Members members = {mapCharges(*joint, model->getName())};
  // A joint switched off is written off, and so that it places nothing when
  // loaded: its bodies are written where they stand, which the snapping
  // would move to close it. One switched on is written as before.
  if (!joint->getEnable()) {
    members.push_back(boolAssignment("enabled", false));
    members.push_back(boolAssignment("enable_snap", false));
  }
  auto member = typedMember(model->getName(), TokenType::Is, {model->getName()}, members);
  appendInteractionMember(member);
  for (const auto& each : members) each->setOwningModel(joint_holder->model);
  model->appendToAnnotations(solveTypeAnnotation(*joint));
  return member;
}

template <typename JointRef>
void ZelkToTavrinMapper::mapInteractionRegularization(const JointRef& joint, std::string dampingType,
                                                      std::string flexibilityType, const Rows& rows,
                                                      const ModelPtr& model) {
  Members damping, stiffness;
  for (const auto& [row, name] : rows) {
    const double d = joint->getDamping(row);
    const double c = joint->getCompliance(row);
    damping.push_back(realAssignment(name + ".damping_constant", dampingConstant(d, c, model->getName(), name)));
    stiffness.push_back(realAssignment(name + ".stiffness", 1.0 / c));
  }
  appendMember(model, typedMember("dissipation", TokenType::Becomes,
                                  {"Physics3D", "Interactions", "Dissipation", dampingType}, damping));
  appendMember(model, typedMember("flexibility", TokenType::Becomes,
                                  {"Physics3D", "Interactions", "Flexibility", flexibilityType}, stiffness));
}

void ZelkToTavrinMapper::mapInitialValue(const zelk::Constraint& joint, const zelk::RangeController& own,
                                         double coordinate, bool rotational,
                                         const std::shared_ptr<tavrin::VarAssignment>& jointMember) {
  const double turns = rotational ? turnsOf(joint) : 0;
  const double value = coordinate + turns;
  const double margin = writtenMargin();
  // The enabled ranges as written, in the model's coordinates: where they
  // leave the joint a value, and whether it stands beyond one of them by
  // more than the frames written can tell from a limit. Such a joint gets
  // its value written, so that a load says what the model's load said of it
  // and starts it there, its turns taken from the value and not from a
  // range's start (the range moves it inside once it steps).
  double low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
  bool outside = false;
  for (const zelk::RangeController* range : enabledOn(joint, own)) {
    const double start = range->getRange().lower() + turns, end = range->getRange().upper() + turns;
    const double lower = std::min(start, end), upper = std::max(start, end);
    low = std::max(low, lower);
    high = std::min(high, upper);
    outside = outside || value < lower - margin || value > upper + margin;
  }
  // The frames written give a load an angle up to whole turns: the engine
  // starts the joint folded into [-π, π], and within the frames' accuracy of
  // the fold on either side of it. An angle there or beyond needs the initial
  // angle, which the load takes the turns from; one well inside reads the
  // same from the frames alone, so such exports stay as they were.
  const bool turned = rotational && std::abs(value) > std::numbers::pi - margin;
  if (!outside && !turned) return;
  // A joint on a limit, to the frames' accuracy, is written on it: the
  // limit's own value, whose text is the range's, lies inside at every round.
  const double written = !outside && low <= high ? std::clamp(value, low, high) : value;
  auto assignment = realAssignment(rotational ? "initial_angle" : "initial_position", written);
  jointMember->appendToMembers(assignment);
  assignment->setOwningModel(joint_holder->model);
}

double ZelkToTavrinMapper::writtenMargin() const {
  // A hundred times the rounding of a unit vector's component at the
  // precision written, and never below what a load's own arithmetic moves a
  // start by.
  return std::max(100 * std::pow(10.0, -static_cast<double>(precision)), 1e-12);
}

void ZelkToTavrinMapper::mapHinge(const zelk::ref_ptr<zelk::Constraint1DOF>& joint, const ModelPtr& model,
                                  const DocPtr& document) {
  auto member = mapInteraction(joint, model, document);
  mapInitialValue(*joint, *joint->getRange1D(), joint->getAngle(), true, member);
  const double turns = turnsOf(*joint);
  mapMotor1D(*joint->getMotor1D(), model, member, document, "RotationalVelocityMotor", "motor");
  mapFurtherMotors(*joint, *joint->getMotor1D(), model, member, document, "RotationalVelocityMotor", "motor");
  mapLock1D(*joint->getLock1D(), model, member, document, "angle", "TorsionSpring", "spring", turns);
  mapFurtherSprings(*joint, *joint->getLock1D(), model, member, document, "angle", "TorsionSpring", "spring", turns);
  mapRange1D(*joint->getRange1D(), model, member, document, "RotationalRange", "range", turns);
  mapFurtherRanges(*joint, *joint->getRange1D(), model, member, document, "RotationalRange", "range", turns);
  mapInteractionRegularization(joint, "HingeMechanicalDamping", "LinearElasticHingeFlexibility", kHingeRows, model);
}

void ZelkToTavrinMapper::mapPrismatic(const zelk::ref_ptr<zelk::Constraint1DOF>& joint, const ModelPtr& model,
                                      const DocPtr& document) {
  auto member = mapInteraction(joint, model, document);
  mapInitialValue(*joint, *joint->getRange1D(), joint->getAngle(), false, member);
  mapMotor1D(*joint->getMotor1D(), model, member, document, "LinearVelocityMotor", "motor");
  mapFurtherMotors(*joint, *joint->getMotor1D(), model, member, document, "LinearVelocityMotor", "motor");
  mapLock1D(*joint->getLock1D(), model, member, document, "position", "LinearSpring", "spring");
  mapFurtherSprings(*joint, *joint->getLock1D(), model, member, document, "position", "LinearSpring", "spring");
  mapRange1D(*joint->getRange1D(), model, member, document, "LinearRange", "range");
  mapFurtherRanges(*joint, *joint->getRange1D(), model, member, document, "LinearRange", "range");
  mapInteractionRegularization(joint, "PrismaticMechanicalDamping", "LinearElasticPrismaticFlexibility", kPrismaticRows,
                               model);
}

void ZelkToTavrinMapper::mapCylindrical(const zelk::ref_ptr<zelk::Constraint2DOF>& joint, const ModelPtr& model,
                                        const DocPtr& document) {
  using DOF = zelk::Constraint2DOF;
  auto member = mapInteraction(joint, model, document);
  mapInitialValue(*joint, *joint->getRange1D(DOF::SECOND), joint->getAngle(DOF::SECOND), true, member);
  mapInitialValue(*joint, *joint->getRange1D(DOF::FIRST), joint->getAngle(DOF::FIRST), false, member);
  const double turns = turnsOf(*joint);
  mapMotor1D(*joint->getMotor1D(DOF::FIRST), model, member, document, "LinearVelocityMotor", "linear_motor");
  mapFurtherMotors(*joint, *joint->getMotor1D(DOF::FIRST), model, member, document, "LinearVelocityMotor",
                   "linear_motor");
  mapMotor1D(*joint->getMotor1D(DOF::SECOND), model, member, document, "RotationalVelocityMotor", "rotational_motor");
  mapFurtherMotors(*joint, *joint->getMotor1D(DOF::SECOND), model, member, document, "RotationalVelocityMotor",
                   "rotational_motor");
  mapLock1D(*joint->getLock1D(DOF::FIRST), model, member, document, "position", "LinearSpring", "linear_spring");
  mapFurtherSprings(*joint, *joint->getLock1D(DOF::FIRST), model, member, document, "position", "LinearSpring",
                    "linear_spring");
  mapLock1D(*joint->getLock1D(DOF::SECOND), model, member, document, "angle", "TorsionSpring", "torsion_spring",
            turns);
  mapFurtherSprings(*joint, *joint->getLock1D(DOF::SECOND), model, member, document, "angle", "TorsionSpring",
                    "torsion_spring", turns);
  mapRange1D(*joint->getRange1D(DOF::FIRST), model, member, document, "LinearRange", "linear_range");
  mapFurtherRanges(*joint, *joint->getRange1D(DOF::FIRST), model, member, document, "LinearRange", "linear_range");
  mapRange1D(*joint->getRange1D(DOF::SECOND), model, member, document, "RotationalRange", "rotational_range",
             turns);
  mapFurtherRanges(*joint, *joint->getRange1D(DOF::SECOND), model, member, document, "RotationalRange",
                   "rotational_range", turns);
  mapInteractionRegularization(joint, "CylindricalMechanicalDamping", "LinearElasticCylindricalFlexibility",
                               kCylindricalRows, model);
}

void ZelkToTavrinMapper::mapLock(const zelk::ConstraintRef& joint, const ModelPtr& model, const DocPtr& document) {
  mapInteraction(joint, model, document);
  mapInteractionRegularization(joint, "LockMechanicalDamping", "LinearElasticLockFlexibility", kLockRows, model);
}

void ZelkToTavrinMapper::mapBall(const zelk::BallJointRef& joint, const ModelPtr& model, const DocPtr& document) {
  mapInteraction(joint, model, document);
  mapInteractionRegularization(joint, "BallMechanicalDamping", "LinearElasticBallFlexibility", kBallRows, model);
}

// Slack joints: written as the plain joint of their kind, with every
// controller it writes, and their slack as the clearance a load maps to it
// (the distances along the connector's normal, cross direction and main
// axis, the angle around all axes).

template <typename SlackJoint>
void ZelkToTavrinMapper::mapClearance(const ModelPtr& model, const char* typeName, const SlackJoint& joint) {
  // A hinge's and a lock's slack has a distance along the main axis too.
  const auto& along = joint.getSlackAlong();
  Members members = {realAssignment("along_normal.distance", along[0]),
                     realAssignment("along_cross.distance", along[1])};
  if constexpr (std::is_same_v<std::decay_t<decltype(along)>, zelk::Vec3>)
    members.push_back(realAssignment("along_main.distance", along[2]));
  members.push_back(realAssignment("around_all_axes.angle", joint.getSlackAngle()));
  appendMember(model, typedMember("clearance", TokenType::Becomes,
                                  {"Physics3D", "Interactions", "Clearance", typeName}, members));
}

void ZelkToTavrinMapper::mapSlackHinge(const zelk::ref_ptr<zelk::SlackHingeJoint>& joint, const ModelPtr& model,
                                       const DocPtr& document) {
  mapHinge(joint, model, document);
  mapClearance(model, "ConstantHingeClearance", *joint);
}

void ZelkToTavrinMapper::mapSlackPrismatic(const zelk::ref_ptr<zelk::SlackPrismaticJoint>& joint,
                                           const ModelPtr& model, const DocPtr& document) {
  mapPrismatic(joint, model, document);
  mapClearance(model, "ConstantPrismaticClearance", *joint);
}

void ZelkToTavrinMapper::mapSlackCylindrical(const zelk::ref_ptr<zelk::SlackCylindricalJoint>& joint,
                                             const ModelPtr& model, const DocPtr& document) {
  mapCylindrical(joint, model, document);
  mapClearance(model, "ConstantCylindricalClearance", *joint);
}

void ZelkToTavrinMapper::mapSlackLock(const zelk::ref_ptr<zelk::SlackLockJoint>& joint, const ModelPtr& model,
                                      const DocPtr& document) {
  mapLock(joint, model, document);
  mapClearance(model, "ConstantLockClearance", *joint);
}

// Secondary constraints.

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::chargesOf(
    const std::shared_ptr<tavrin::VarAssignment>& jointMember) const {
  // The joint as the holder's model reads it.
  std::vector<std::string> path = pathBetween(*joint_holder, *constraint_level);
  path.push_back(jointMember->getTargetSegments().front().lexeme);
  return valueAssignment({identifier("charges")}, accessPath(path, "charges"));
}

std::string ZelkToTavrinMapper::secondaryName(const ModelPtr& joint, const std::string& memberName) {
  return takeTopLevelName(joint->getName() + "_" + memberName);
}

void ZelkToTavrinMapper::mapMotor1D(const zelk::TargetSpeedController& controller, const ModelPtr& joint,
                                    const std::shared_ptr<tavrin::VarAssignment>& jointMember, const DocPtr& document,
                                    const std::string& typeName, const std::string& memberName) {
  if (!controller.getEnable()) return;
  writeMotor1D(controller, secondaryName(joint, memberName), chargesOf(jointMember), document, typeName);
}

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::writeMotor1D(
    const zelk::TargetSpeedController& controller, const std::string& name,
    const std::shared_ptr<tavrin::VarAssignment>& charges, const DocPtr& document, const std::string& typeName) {
  const double c = controller.getCompliance(0);
  const double d = controller.getDamping(0);
  const bool spring = controller.getLockedAtZeroSpeed();
  if (spring) {
    auto model = makeModel(name, {"Physics3D", "Interactions", typeName}, Token::None());
    appendMember(model, boolAssignment("zero_speed_as_spring", true));
    appendMember(model, typedMember("zero_speed_spring_dissipation", TokenType::Becomes,
                                    {"Physics", "Interactions", "Dissipation", "MechanicalDamping"},
                                    {realAssignment("damping_constant",
                                                    dampingConstant(d, c, name, "zero_speed_spring_dissipation"))}));
    document->appendToMembers(model);
  }
  const zelk::Range<double> effort = controller.getForceRange(0);
  Members members = {realAssignment("gain", 1.0 / c), realAssignment("target_speed", controller.getSpeed()),
                     realAssignment("min_effort", effort.lower()), realAssignment("max_effort", effort.upper()),
                     charges};
  std::vector<std::string> type =
      spring ? std::vector<std::string>{name} : std::vector<std::string>{"Physics3D", "Interactions", typeName};
  auto member = typedMember(name, TokenType::Is, type, members);
  appendInteractionMember(member);
  return member;
}

ZelkToTavrinMapper::ModelPtr ZelkToTavrinMapper::declareSecondaryModel(const zelk::ElementaryConstraint& controller,
                                                                       const std::string& name,
                                                                       const std::string& typeName,
                                                                       const DocPtr& document, bool withFlexibility) {
  const double c = controller.getCompliance(0);
  const double d = controller.getDamping(0);
  auto model = makeModel(name, {"Physics3D", "Interactions", typeName}, Token::None());
  appendMember(model, typedMember("dissipation", TokenType::Becomes,
                                  {"Physics", "Interactions", "Dissipation", "MechanicalDamping"},
                                  {realAssignment("damping_constant", dampingConstant(d, c, name, "dissipation"))}));
  if (withFlexibility) {
    appendMember(model, typedMember("flexibility", TokenType::Becomes,
                                    {"Physics", "Interactions", "Flexibility", "LinearElastic"},
                                    {realAssignment("stiffness", 1.0 / c)}));
  }
  document->appendToMembers(model);
  return model;
}

void ZelkToTavrinMapper::mapLock1D(const zelk::LockController& controller, const ModelPtr& joint,
                                   const std::shared_ptr<tavrin::VarAssignment>& jointMember, const DocPtr& document,
                                   const std::string& valueMember, const std::string& typeName,
                                   const std::string& memberName, double turns) {
  if (!controller.getEnable()) return;
  writeLock1D(controller, secondaryName(joint, memberName), chargesOf(jointMember), document, valueMember, typeName,
              turns);
}

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::writeLock1D(
    const zelk::LockController& controller, const std::string& name,
    const std::shared_ptr<tavrin::VarAssignment>& charges, const DocPtr& document, const std::string& valueMember,
    const std::string& typeName, double turns) {
  declareSecondaryModel(controller, name, typeName, document, false);
  const zelk::Range<double> effort = controller.getForceRange(0);
  Members members = {realAssignment(valueMember, controller.getPosition() + turns),
                     realAssignment("min_effort", effort.lower()), realAssignment("max_effort", effort.upper()),
                     realAssignment("flexibility.stiffness", 1.0 / controller.getCompliance(0)), charges};
  auto member = typedMember(name, TokenType::Is, {name}, members);
  appendInteractionMember(member);
  return member;
}

void ZelkToTavrinMapper::mapRange1D(const zelk::RangeController& controller, const ModelPtr& joint,
                                    const std::shared_ptr<tavrin::VarAssignment>& jointMember, const DocPtr& document,
                                    const std::string& typeName, const std::string& memberName, double turns) {
  if (!controller.getEnable()) return;
  writeRange1D(controller, secondaryName(joint, memberName), chargesOf(jointMember), document, typeName, turns);
}

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::writeRange1D(
    const zelk::RangeController& controller, const std::string& name,
    const std::shared_ptr<tavrin::VarAssignment>& charges, const DocPtr& document, const std::string& typeName,
    double turns) {
  declareSecondaryModel(controller, name, typeName, document, true);
  const zelk::Range<double> effort = controller.getForceRange(0);
  Members members = {realAssignment("start", controller.getRange().lower() + turns),
                     realAssignment("end", controller.getRange().upper() + turns),
                     realAssignment("min_effort", effort.lower()), realAssignment("max_effort", effort.upper()),
                     charges};
  auto member = typedMember(name, TokenType::Is, {name}, members);
  appendInteractionMember(member);
  return member;
}

bool ZelkToTavrinMapper::mapJointOfItsOwn(const zelk::Constraint& joint, const std::string& id,
                                          const DocPtr& document) {
  const zelk::ElementaryConstraint* controller = soleController(joint);
  if (!controller) return false;
  const bool rotational = typeid(joint) == typeid(zelk::Hinge);
  auto charges = mapCharges(joint, id);
  charges->setOwningModel(joint_holder->model);
  std::shared_ptr<tavrin::VarAssignment> member;
  if (const auto* motor = dynamic_cast<const zelk::TargetSpeedController*>(controller))
    member =
        writeMotor1D(*motor, id, charges, document, rotational ? "RotationalVelocityMotor" : "LinearVelocityMotor");
  else if (const auto* lock = dynamic_cast<const zelk::LockController*>(controller))
    member = writeLock1D(*lock, id, charges, document, rotational ? "angle" : "position",
                         rotational ? "TorsionSpring" : "LinearSpring", rotational ? turnsOf(joint) : 0);
  else
    member = writeRange1D(static_cast<const zelk::RangeController&>(*controller), id, charges, document,
                          rotational ? "RotationalRange" : "LinearRange", rotational ? turnsOf(joint) : 0);
  // Switched as its controller, which a signal to the interaction switches:
  // one switched off is written off, and its joint then places nothing. A
  // joint switched off by itself places nothing either, and is written off
  // alike.
  if (!controller->getEnable() || !joint.getEnable()) {
    auto off = boolAssignment("enabled", false);
    member->appendToMembers(off);
    off->setOwningModel(joint_holder->model);
  }
  member->appendToAnnotations(solveTypeAnnotation(joint));
  return true;
}

void ZelkToTavrinMapper::mapFurtherRanges(const zelk::Constraint& joint, const zelk::RangeController& own,
                                          const ModelPtr& model,
                                          const std::shared_ptr<tavrin::VarAssignment>& jointMember,
                                          const DocPtr& document, const std::string& typeName,
                                          const std::string& memberName, double turns) {
  eachFurther(joint, own, memberName, [&](const zelk::RangeController& range, const std::string& name) {
    mapRange1D(range, model, jointMember, document, typeName, name, turns);
  });
}

void ZelkToTavrinMapper::mapFurtherMotors(const zelk::Constraint& joint, const zelk::TargetSpeedController& own,
                                          const ModelPtr& model,
                                          const std::shared_ptr<tavrin::VarAssignment>& jointMember,
                                          const DocPtr& document, const std::string& typeName,
                                          const std::string& memberName) {
  eachFurther(joint, own, memberName, [&](const zelk::TargetSpeedController& motor, const std::string& name) {
    mapMotor1D(motor, model, jointMember, document, typeName, name);
  });
}

void ZelkToTavrinMapper::mapFurtherSprings(const zelk::Constraint& joint, const zelk::LockController& own,
                                           const ModelPtr& model,
                                           const std::shared_ptr<tavrin::VarAssignment>& jointMember,
                                           const DocPtr& document, const std::string& valueMember,
                                           const std::string& typeName, const std::string& memberName,
                                           double turns) {
  eachFurther(joint, own, memberName, [&](const zelk::LockController& lock, const std::string& name) {
    mapLock1D(lock, model, jointMember, document, valueMember, typeName, name, turns);
  });
}

}  // namespace zelktavrin
