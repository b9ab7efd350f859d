// The weld step: a massless link, or one whose own tensor is not positive
// definite, cannot be simulated on its own, so each is locked to its
// neighbours through the fixed joints that hold it, and gets a negligible
// mass and inertia (its mass, if any, counted with its group's, see
// settleMasses).

#include <tavrin/Expression.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/VarAssignment.h>

#include "UrdfPluginImpl.h"

namespace tavrin::Plugins::Urdf {

namespace {

// Whether the walk may go from a link to `next` through `joint`.
bool isWelded(const urdf::JointSharedPtr& joint, const urdf::LinkSharedPtr& next) {
  return joint && joint->type == urdf::Joint::FIXED && next && UrdfPluginImpl::isWeldable(*next);
}

// One link on the walk of traverse: its pose in the root's frame, the next
// child to look at, whether a child was taken from it, and whether its
// parent was looked at.
struct WalkFrame {
  urdf::LinkSharedPtr link;
  urdf::Pose pose;
  size_t nextChild = 0;
  bool added = false;
  bool parentSeen = false;
};

}  // namespace

// Depth first, as a recursion would go (children in order, each followed by
// all the walk reaches from it, then the parent), on a stack of its own: a
// long chain of welded links must not exhaust the native stack.
void UrdfPluginImpl::traverse(const urdf::LinkSharedPtr& link, const urdf::LinkSharedPtr& root) {
  auto take = [&](const urdf::LinkSharedPtr& next, const WalkFrame& from, const urdf::Pose& pose) {
    lockRoots.emplace(next, root);
    auto& group = lockGroups[root->name];
    if (!group.root) group.root = root;
    group.members.push_back(next);
    group.poses.push_back(pose);
    if (!from.added && from.link == root) lockRoots.emplace(root, root);
  };

  std::vector<WalkFrame> walk;
  walk.push_back({link, urdf::Pose()});
  while (!walk.empty()) {
    WalkFrame& frame = walk.back();
    const auto& children = frame.link->child_links;
    if (frame.nextChild < children.size()) {
      urdf::LinkSharedPtr child = children[frame.nextChild++];
      if (lockRoots.count(child) || !isWelded(child->parent_joint, child)) continue;
      // A child's frame is its joint's origin in the link's frame.
      const urdf::Pose pose = composePoses(frame.pose, child->parent_joint->parent_to_joint_origin_transform);
      take(child, frame, pose);
      frame.added = true;
      walk.push_back({std::move(child), pose});
      continue;
    }
    if (!frame.parentSeen) {
      frame.parentSeen = true;
      urdf::LinkSharedPtr parent = frame.link->getParent();
      if (isWelded(frame.link->parent_joint, parent) && !lockRoots.count(parent)) {
        const urdf::Pose pose =
            composePoses(frame.pose, invertPose(frame.link->parent_joint->parent_to_joint_origin_transform));
        take(parent, frame, pose);
        walk.push_back({std::move(parent), pose});
        continue;
      }
    }
    walk.pop_back();
  }
}

void UrdfPluginImpl::mapKinematicLocks(const std::shared_ptr<ModelDeclaration>& robot) {
  for (const auto& [rootName, group] : lockGroups) {
    at = places.link(rootName).link;
    std::string lockName = rootName;
    std::vector<std::shared_ptr<Expression>> bodies{Constant::create(identifierToken(rootName))};
    if (!inertialOf(*group.root)) setNegligibleMassAndInertia(group.root, robot);
    for (const auto& member : group.members) {
      lockName += "_" + member->name;
      bodies.push_back(Constant::create(identifierToken(member->name)));
      if (!inertialOf(*member)) setNegligibleMassAndInertia(member, robot);
    }
    lockName += "_kinematic_lock";
    at = places.link(rootName).link;

    auto bodiesAssignment = VarAssignment::create({identifierToken("bodies")}, Token::None(), {}, {}, {},
                                                  Array::create(bodies, Token::None(), Token::None()));
    robot->appendToMembers(VarAssignment::create({identifierToken(lockName)}, Token::Keyword(TokenType::Is),
                                                 {identifierToken("Physics"), identifierToken("KinematicLock")}, {},
                                                 {bodiesAssignment}, nullptr));
  }
}

void UrdfPluginImpl::setNegligibleMassAndInertia(const urdf::LinkSharedPtr& link,
                                                 const std::shared_ptr<ModelDeclaration>& declaration) {
  at = places.link(link->name).link;
  // Written as is, whatever the precision: at ten decimals it would read 0.
  const Token negligible(TokenType::Number, "0.00000000000001", at.line, at.column);
  const Token name = identifierToken(link->name);
  const Token inertia = identifierToken("inertia");
  const Token tensor = identifierToken("tensor");
  const std::vector<Token> targets[] = {
      {name, inertia, identifierToken("mass")},
      {name, inertia, tensor, identifierToken("e00")},
      {name, inertia, tensor, identifierToken("e11")},
      {name, inertia, tensor, identifierToken("e22")},
  };
  for (const auto& target : targets)
    declaration->appendToMembers(
        VarAssignment::create(target, Token::None(), {}, {}, {}, Constant::create(negligible)));
}

}  // namespace tavrin::Plugins::Urdf
