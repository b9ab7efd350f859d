// The joint step: each URDF joint becomes a typed joint attribute of the
// robot with its links, and connector members (end on the parent link, start
// on the child link) in the two link models.

#include <spdlog/spdlog.h>
#include <tavrin/Expression.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/VarAssignment.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "UrdfPluginImpl.h"

namespace tavrin::Plugins::Urdf {

namespace {

// A unit vector orthogonal to `a`: a × e normalised, where e is X when |a.x|
// is strictly the smallest component, else Y when |a.y| <= |a.x| and
// |a.y| < |a.z|, else Z. A zero axis gives a zero normal.
urdf::Vector3 orthogonalUnitVector(const urdf::Vector3& a) {
  const double ax = std::abs(a.x), ay = std::abs(a.y), az = std::abs(a.z);
  urdf::Vector3 e(0.0, 0.0, 1.0);
  if (ax < ay && ax < az)
    e = urdf::Vector3(1.0, 0.0, 0.0);
  else if (ay <= ax && ay < az)
    e = urdf::Vector3(0.0, 1.0, 0.0);
  urdf::Vector3 n(a.y * e.z - a.z * e.y, a.z * e.x - a.x * e.z, a.x * e.y - a.y * e.x);
  double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (std::isinf(length)) length = std::hypot(n.x, n.y, n.z);  // huge but finite components
  if (length > 0.0) n = urdf::Vector3(n.x / length, n.y / length, n.z / length);
  return n;
}

// Revolute, continuous and prismatic joints move about or along their axis;
// the others have no axis of their own (a planar one is imported free).
bool movesOnItsAxis(const urdf::Joint& joint) {
  return joint.type == urdf::Joint::REVOLUTE || joint.type == urdf::Joint::CONTINUOUS ||
         joint.type == urdf::Joint::PRISMATIC;
}

// Whether the axis is too short to give a direction: of no length, or so
// short that the square of its length, by which it is made a unit vector,
// is no normal number.
bool hasNoDirection(const urdf::Vector3& axis) {
  return axis.x * axis.x + axis.y * axis.y + axis.z * axis.z < std::numeric_limits<double>::min();
}

}  // namespace

// urdfdom reads an axis as written, of any length; one without a direction
// gives the joint none to move in, whatever the engine would make of it.
// The first such joint in the file is named, at its place.
UrdfPluginImpl::Refusal UrdfPluginImpl::findAxisWithoutDirection(const urdf::ModelInterface& model) const {
  const urdf::Joint* first = nullptr;
  Place at;
  for (const auto& [name, joint] : model.joints_) {
    if (!joint || !movesOnItsAxis(*joint) || !hasNoDirection(joint->axis)) continue;
    const Place place = places.joint(name);
    if (!first || std::tie(place.line, place.column) < std::tie(at.line, at.column)) {
      first = joint.get();
      at = place;
    }
  }
  if (!first) return {};
  const urdf::Vector3& axis = first->axis;
  const bool zero = axis.x == 0.0 && axis.y == 0.0 && axis.z == 0.0;
  return {fmt::format("the axis {} {} {} of joint {} {}, so it gives the joint no direction", axis.x, axis.y, axis.z,
                      first->name, zero ? "has no length" : "is too short to be made a unit vector"),
          at};
}

// A link joins each of its child joints at a connector of its own: the first
// at the link's end connector, which the joint's mate, range and actuator take
// by default, each further one at a new connector end_2, end_3, ... of the
// link, which the joint is pointed at. A single end connector would be
// written once per child joint, which the language refuses.
std::string UrdfPluginImpl::parentConnector(const urdf::JointSharedPtr& joint, const std::string& name, bool fixed,
                                            const std::shared_ptr<ModelDeclaration>& robot,
                                            const std::shared_ptr<ModelDeclaration>& parent) {
  const int earlier = childJointsMapped[joint->parent_link_name]++;
  if (earlier == 0) return "end";
  const std::string end = "end_" + std::to_string(earlier + 1);
  parent->appendToMembers(VarAssignment::create(
      {identifierToken(end)}, Token::Keyword(TokenType::Is),
      {identifierToken("Physics3D"), identifierToken("Charges"), identifierToken("MateConnector")}, {}, {}, nullptr));
  std::vector<const char*> interactions{"mate"};
  if (!fixed) interactions.insert(interactions.end(), {"range", "actuator"});
  for (const char* interaction : interactions) {
    auto charges = Array::create(
        {MemberAccess::create(Constant::create(identifierToken(joint->parent_link_name)), identifierToken(end)),
         MemberAccess::create(Constant::create(identifierToken(joint->child_link_name)), identifierToken("start"))},
        Token::None(), Token::None());
    robot->appendToMembers(VarAssignment::create(
        {identifierToken(name), identifierToken(interaction), identifierToken("charges")}, Token::None(), {}, {}, {},
        charges));
  }
  return end;
}

void UrdfPluginImpl::collectMimicJoints(const urdf::ModelInterface& model) {
  mimicJoints.clear();
  for (const auto& [name, joint] : model.joints_)
    if (joint && joint->mimic) mimicJoints.push_back({name, joint->mimic->joint_name, places.mimic(name)});
  std::stable_sort(mimicJoints.begin(), mimicJoints.end(), [](const MimicJoint& a, const MimicJoint& b) {
    return std::tie(a.place.line, a.place.column) < std::tie(b.place.line, b.place.column);
  });
}

void UrdfPluginImpl::mapChildJointsOf(const urdf::LinkSharedPtr& link, const std::shared_ptr<ModelDeclaration>& robot,
                                      const std::shared_ptr<Document>& document) {
  for (const auto& joint : link->child_joints) mapJoint(joint, robot, document);
}

void UrdfPluginImpl::mapJoint(const urdf::JointSharedPtr& joint, const std::shared_ptr<ModelDeclaration>& robot,
                              const std::shared_ptr<Document>& /*document*/) {
  at = places.joint(joint->name);
  const char* model = nullptr;
  switch (joint->type) {
    case urdf::Joint::REVOLUTE:
    case urdf::Joint::CONTINUOUS:
      model = "HingeJoint";
      break;
    case urdf::Joint::PRISMATIC:
      model = "PrismaticJoint";
      break;
    case urdf::Joint::FIXED:
      model = "FixedJoint";
      break;
    case urdf::Joint::FLOATING:
    case urdf::Joint::PLANAR:
      // A joint whose mate holds nothing: the snapping puts the child at the
      // joint's pose, and the engine lets it move free.
      model = "Joint";
      freeJoints.push_back(
          {joint->name, joint->parent_link_name, joint->child_link_name, joint->type == urdf::Joint::PLANAR, at});
      break;
    default:
      SPDLOG_ERROR("Skipping unsupported joint type {} for joint {}", "UnknownJoint", joint->name);
      return;
  }
  const std::vector<Token> typeSegments{identifierToken("Robotics"), identifierToken("Joints"), identifierToken(model)};

  std::string name = joint->name;
  if (linkDeclarations.count(name)) {
    SPDLOG_WARN("Joint name {} has same name as link -> renaming to `Joint {}`", name, name);
    name = "Joint " + name;
  }

  auto links = Array::create({Constant::create(identifierToken(joint->parent_link_name)),
                              Constant::create(identifierToken(joint->child_link_name))},
                             Token::None(), Token::None());
  auto linksAssignment =
      VarAssignment::create({identifierToken(name), identifierToken("links")}, Token::None(), {}, {}, {}, links);
  robot->appendToMembers(linksAssignment);
  linksAssignment->setOwningModel(robot);

  auto attribute =
      VarAssignment::create({identifierToken(name)}, Token::Keyword(TokenType::Is), typeSegments, {}, {}, nullptr);
  robot->appendToMembers(attribute);
  attribute->setOwningModel(robot);

  // urdfdom accepts only joints between links it knows, so the parent is
  // there; the guard keeps a hand-made model from crashing the step.
  auto parent = linkDeclarations.find(joint->parent_link_name);
  if (parent == linkDeclarations.end()) return;
  const bool moving = movesOnItsAxis(*joint);
  const std::string end = parentConnector(joint, name, !moving, robot, parent->second);
  const urdf::Pose& origin = joint->parent_to_joint_origin_transform;
  mapVector(origin.position, end + ".position", parent->second);

  // The connectors' frames carry the origin's rotation: the child's start
  // frame is put on the parent's end frame, so a fixed joint turns its child
  // as a moving one does. A joint without an axis of its own (fixed, free)
  // takes its frame's z axis.
  const urdf::Vector3 axis = moving ? joint->axis : urdf::Vector3(0.0, 0.0, 1.0);
  const urdf::Vector3 normal = orthogonalUnitVector(axis);
  mapVector(origin.rotation * axis, end + ".main_axis", parent->second);
  mapVector(origin.rotation * normal, end + ".normal", parent->second);
  if (auto child = linkDeclarations.find(joint->child_link_name); child != linkDeclarations.end()) {
    mapVector(axis, "start.main_axis", child->second);
    mapVector(normal, "start.normal", child->second);
  }
  if (!moving) return;

  // The joint's name stays one segment here as in its attribute: a dotted
  // name split at its dots would address members of no declared joint.
  // A continuous joint turns without bounds whatever its limit element says
  // (which gives lower and upper 0 when, as usual, it names none): only its
  // effort is read.
  if (const auto& limits = joint->limits) {
    if (joint->type != urdf::Joint::CONTINUOUS) {
      robot->appendToMembers(memberAssignment(name, "range.start", limits->lower));
      robot->appendToMembers(memberAssignment(name, "range.end", limits->upper));
    }
    robot->appendToMembers(memberAssignment(name, "actuator.min_effort", -limits->effort));
    robot->appendToMembers(memberAssignment(name, "actuator.max_effort", limits->effort));
  }
}

}  // namespace tavrin::Plugins::Urdf
