/*
 * Builds joints between rigid bodies and checks, through their getters alone, how each is put
 * together; no solver step is run. One test walks a table of joint kinds, building each from two
 * bodies and comparing its constraint rows, free angles and controllers with the expected entries.
 * The others take a single joint and follow one path through it: joint-wide row numbers down to
 * the owning elementary constraint, named controller accessors back to the secondary list, set
 * values back out, and added controllers by index and name. Each test creates its own bodies and
 * joints, so the order of the tests does not matter.
 */
#include <zelk/Joints.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using zelk::Angle;
using zelk::Name;
using zelk::ref_ptr;

/// Elementary constraints of a joint as (name, rows); the names tell the row
/// kinds: SR 3 translational, D1 rotational, QL 3 rotational, CN translational.
using Layout = std::vector<std::pair<std::string, unsigned>>;

// Reads the constraints in index order, so comparing the result with a Layout checks their order
// as well as names and row counts.
Layout layoutOf(const zelk::Constraint& c) {
  Layout out;
  for (std::size_t i = 0; i < c.getNumElementaryConstraints(); ++i)
    out.emplace_back(c.getElementaryConstraint(i)->getName().str(), c.getElementaryConstraint(i)->getNumRows());
  return out;
}

// One expected joint kind. Both vectors are ordered: layout fixes how joint-wide rows are
// numbered, and angles is compared index by index with the attachment pair's list.
struct JointCase {
  const char* kind;
  std::function<zelk::ConstraintRef(zelk::RigidBody*, zelk::RigidBody*)> make;
  Layout layout;
  std::vector<Angle::Type> angles;
};

std::vector<JointCase> jointCases() {
  auto f = [](zelk::RigidBody* b) { return b ? b->getFrame() : nullptr; };
  return {
      {"Hinge", [&](auto* a, auto* b) { return zelk::ConstraintRef(new zelk::Hinge(a, f(a), b, f(b))); },
       {{"SR", 3}, {"D1", 2}}, {Angle::ROTATIONAL}},
      {"SlackHingeJoint", [&](auto* a, auto* b) { return zelk::ConstraintRef(new zelk::SlackHingeJoint(a, f(a), b, f(b))); },
       {{"SR", 3}, {"D1", 2}}, {Angle::ROTATIONAL}},
      {"Prismatic", [&](auto* a, auto* b) { return zelk::ConstraintRef(new zelk::Prismatic(a, f(a), b, f(b))); },
       {{"QL", 3}, {"CN", 2}}, {Angle::TRANSLATIONAL}},
      {"SlackPrismaticJoint",
       [&](auto* a, auto* b) { return zelk::ConstraintRef(new zelk::SlackPrismaticJoint(a, f(a), b, f(b))); },
       {{"QL", 3}, {"CN", 2}}, {Angle::TRANSLATIONAL}},
      {"CylindricalJoint", [&](auto* a, auto* b) { return zelk::ConstraintRef(new zelk::CylindricalJoint(a, f(a), b, f(b))); },
       {{"D1", 2}, {"CN", 2}}, {Angle::TRANSLATIONAL, Angle::ROTATIONAL}},
      {"SlackCylindricalJoint",
       [&](auto* a, auto* b) { return zelk::ConstraintRef(new zelk::SlackCylindricalJoint(a, f(a), b, f(b))); },
       {{"D1", 2}, {"CN", 2}}, {Angle::TRANSLATIONAL, Angle::ROTATIONAL}},
      {"BallJoint", [&](auto* a, auto* b) { return zelk::ConstraintRef(new zelk::BallJoint(a, f(a), b, f(b))); },
       {{"SR", 3}}, {}},
      {"LockJoint", [&](auto* a, auto* b) { return zelk::ConstraintRef(new zelk::LockJoint(a, f(a), b, f(b))); },
       {{"SR", 3}, {"QL", 3}}, {}},
      {"SlackLockJoint", [&](auto* a, auto* b) { return zelk::ConstraintRef(new zelk::SlackLockJoint(a, f(a), b, f(b))); },
       {{"SR", 3}, {"QL", 3}}, {}},
  };
}

TEST(Joints, RowLayoutAnglesAndBuiltInControllers) {
  zelk::RigidBodyRef a = new zelk::RigidBody(Name("a")), b = new zelk::RigidBody(Name("b"));
  for (const auto& c : jointCases()) {
    // Adds the joint kind to any failure message below, since every kind runs through the same
    // assertions.
    SCOPED_TRACE(c.kind);
    zelk::ConstraintRef joint = c.make(a, b);
    EXPECT_EQ(layoutOf(*joint), c.layout);
    // The joint's own count must be the sum over its parts: 3 + 2 = 5 for a hinge, 2 + 2 = 4 for a
    // cylindrical joint, 3 + 3 = 6 for a lock joint.
    unsigned rows = 0;
    for (const auto& [name, n] : c.layout) rows += n;
    EXPECT_EQ(joint->getNumRows(), rows);
    // Has to be fatal, because the loop below indexes the joint's list by the expected size. A
    // failure ends the whole test, so later kinds are not checked.
    ASSERT_EQ(joint->getAttachmentPair()->getAngles().size(), c.angles.size());
    for (std::size_t i = 0; i < c.angles.size(); ++i)
      EXPECT_EQ(joint->getAttachmentPair()->getAngles()[i]->getType(), c.angles[i]);
    // Four controllers per free angle, all disabled and unnamed until configured.
    ASSERT_EQ(joint->getNumSecondaryConstraints(), 4 * c.angles.size());
    // Runs 4 times for one free angle, 8 for two, and not at all for ball and lock joints.
    for (std::size_t i = 0; i < joint->getNumSecondaryConstraints(); ++i) {
      EXPECT_FALSE(joint->getSecondaryConstraint(i)->getEnable());
      EXPECT_TRUE(joint->getSecondaryConstraint(i)->getName().empty());
      EXPECT_EQ(joint->getSecondaryConstraint(i)->getNumRows(), 1u);
    }
    EXPECT_EQ(joint->getBodyAt(0), a.get());
    EXPECT_EQ(joint->getBodyAt(1), b.get());
    // Indices one past the end, here for bodies and next for elementary constraints, must give
    // null.
    EXPECT_EQ(joint->getBodyAt(2), nullptr);
    EXPECT_EQ(joint->getElementaryConstraint(joint->getNumElementaryConstraints()), nullptr);
    EXPECT_EQ(joint->getSolveType(), zelk::Constraint::DIRECT);
    EXPECT_TRUE(joint->getEnable());
  }
}

TEST(Joints, JointWideRowsReachTheirElementaryConstraint) {
  zelk::RigidBodyRef a = new zelk::RigidBody();
  ref_ptr<zelk::Prismatic> p = new zelk::Prismatic(a, a->getFrame(), nullptr, nullptr);
  // Row 3 of a prismatic is its first translational row: CN row 0.
  EXPECT_TRUE(p->setCompliance(1e-6, 3));
  EXPECT_TRUE(p->setDamping(0.25, 3));
  // Joint row 4 is CN row 1, since the QL constraint before it takes rows 0 to 2 (4 - 3 = 1).
  EXPECT_TRUE(p->setForceRange(zelk::Range<double>(-1, 2), 4));
  // Index 1 is CN; the values are read here by local row to prove that the joint-wide setters
  // reached it.
  auto* cn = p->getElementaryConstraint(1);
  EXPECT_EQ(cn->getCompliance(0), 1e-6);
  EXPECT_EQ(cn->getDamping(0), 0.25);
  EXPECT_EQ(cn->getForceRange(1), zelk::Range<double>(-1, 2));
  EXPECT_EQ(p->getCompliance(3), 1e-6);
  EXPECT_EQ(p->getDamping(3), 0.25);
  // Row 0 belongs to QL, so its default shows that writing row 3 did not spill into the other
  // constraint.
  EXPECT_EQ(p->getCompliance(0), zelk::ElementaryConstraint::DEFAULT_COMPLIANCE);
  // Past the last row: nothing happens and the getters read NaN.
  EXPECT_FALSE(p->setCompliance(1.0, 5));
  EXPECT_TRUE(std::isnan(p->getCompliance(5)));
  // The constraint checks its local row too: CN has rows 0 and 1, so 2 is already outside.
  EXPECT_TRUE(std::isnan(cn->getDamping(2)));
  EXPECT_FALSE(cn->setForceRange(0, 0, 2));
  // Whole-joint force range: every row, no controller.
  p->setForceRange(zelk::Range<double>(0, 0));
  // This includes row 4, whose earlier range of -1 to 2 must have been replaced.
  for (unsigned row = 0; row < p->getNumRows(); ++row) EXPECT_EQ(p->getForceRange(row), zelk::Range<double>(0, 0));
  EXPECT_NE(p->getMotor1D()->getForceRange(0), zelk::Range<double>(0, 0));
  p->setSolveType(zelk::Constraint::DIRECT_AND_ITERATIVE);
  EXPECT_EQ(p->getSolveType(), 5);
  p->setEnable(false);
  EXPECT_FALSE(p->getEnable());
}

TEST(Joints, ControllerAccessorsAreInTheSecondaryList) {
  zelk::RigidBodyRef a = new zelk::RigidBody();
  ref_ptr<zelk::Hinge> h = new zelk::Hinge(a, a->getFrame());
  std::vector<zelk::ElementaryConstraint*> listed;
  for (std::size_t i = 0; i < h->getNumSecondaryConstraints(); ++i) listed.push_back(h->getSecondaryConstraint(i));
  // Compares pointers, so each accessor must return the very object in the list, in the order
  // motor, range, lock, friction.
  EXPECT_EQ(listed, (std::vector<zelk::ElementaryConstraint*>{h->getMotor1D(), h->getRange1D(), h->getLock1D(),
                                                              h->getFrictionController()}));
  EXPECT_EQ(h->getMotor1D()->getAngle(), h->getAttachmentPair()->getAngles()[0].get());

  ref_ptr<zelk::CylindricalJoint> cyl = new zelk::CylindricalJoint(a, a->getFrame());
  // FIRST is the translational angle and SECOND the rotational one, matching the order in the case
  // table.
  EXPECT_EQ(cyl->getMotor1D(zelk::Constraint2DOF::FIRST)->getAngle()->getType(), Angle::TRANSLATIONAL);
  EXPECT_EQ(cyl->getLock1D(zelk::Constraint2DOF::SECOND)->getAngle()->getType(), Angle::ROTATIONAL);
  EXPECT_NE(cyl->getFrictionController(0), cyl->getFrictionController(1));
  // Only indices 0 and 1 exist on a joint with two angles. A bad index gives null for a controller
  // but 0.0 for an angle, not the NaN that the row getters return.
  EXPECT_EQ(cyl->getRange1D(2), nullptr);
  EXPECT_EQ(cyl->getAngle(-1), 0.0);
}

TEST(Joints, ControllersKeepWhatIsSet) {
  zelk::RigidBodyRef a = new zelk::RigidBody();
  ref_ptr<zelk::Hinge> h = new zelk::Hinge(a, a->getFrame());
  auto* motor = h->getMotor1D();
  motor->setSpeed(2.5);
  motor->setLockedAtZeroSpeed(true);
  // No row is passed here, while the force range below names row 0, the controller's only row.
  motor->setCompliance(1e-3);
  motor->setForceRange(-4, 4, 0);
  motor->setEnable(true);
  motor->setName("motor");
  EXPECT_EQ(motor->getSpeed(), 2.5);
  EXPECT_TRUE(motor->getLockedAtZeroSpeed());
  EXPECT_EQ(motor->getCompliance(), 1e-3);
  EXPECT_EQ(motor->getForceRange(0), zelk::Range<double>(-4, 4));
  h->getRange1D()->setRange(zelk::Range<double>(-1, 1));
  EXPECT_EQ(h->getRange1D()->getRange(), zelk::Range<double>(-1, 1));
  h->getLock1D()->setPosition(0.3);
  EXPECT_EQ(h->getLock1D()->getPosition(), 0.3);
  h->getFrictionController()->setFrictionCoefficient(0.4);
  // Bounds of unequal size would expose a getter that swapped them or mirrored one of them.
  h->getFrictionController()->setMinimumStaticFrictionForceRange(zelk::Range<double>(-2, 3));
  EXPECT_EQ(h->getFrictionController()->getFrictionCoefficient(), 0.4);
  EXPECT_EQ(h->getFrictionController()->getMinimumStaticFrictionForceRange(), zelk::Range<double>(-2, 3));

  ref_ptr<zelk::SlackHingeJoint> slack = new zelk::SlackHingeJoint(a, a->getFrame());
  // Three different components make a mixed-up axis visible.
  slack->setSlackParameters(zelk::Vec3(0.1, 0.2, 0.3), 0.05);
  EXPECT_EQ(slack->getSlackAlong(), zelk::Vec3(0.1, 0.2, 0.3));
  EXPECT_EQ(slack->getSlackAngle(), 0.05);
}

TEST(Joints, AddedSecondaryConstraintsOnAnAngle) {
  zelk::RigidBodyRef a = new zelk::RigidBody();
  ref_ptr<zelk::Prismatic> p = new zelk::Prismatic(a, a->getFrame());
  zelk::Angle* angle = nullptr;
  for (const auto& candidate : p->getAttachmentPair()->getAngles())
    if (candidate->getType() == Angle::TRANSLATIONAL) angle = candidate.get();
  // The pointer stays null if no translational angle was found, and the controller below must not
  // be built on that.
  ASSERT_NE(angle, nullptr);
  ref_ptr<zelk::LockController> spring =
      new zelk::LockController(zelk::ConstraintAngleBasedData(p->getAttachmentPair(), angle));
  EXPECT_FALSE(spring->getEnable());
  EXPECT_TRUE(p->addSecondaryConstraint(Name("spring2"), spring));
  // A controller already in the list is refused even under a new name, and the checks below show
  // that it keeps "spring2".
  EXPECT_FALSE(p->addSecondaryConstraint(Name("again"), spring));
  EXPECT_FALSE(p->addSecondaryConstraint(Name("null"), nullptr));
  // Four built-in controllers plus the one accepted; the two refused calls add nothing, so the new
  // one sits at index 4.
  EXPECT_EQ(p->getNumSecondaryConstraints(), 5u);
  EXPECT_EQ(p->getSecondaryConstraint(4)->getName(), Name("spring2"));
  EXPECT_EQ(p->getSecondaryConstraintGivenName(Name("spring2")), spring.get());
  EXPECT_EQ(p->getSecondaryConstraintGivenName(Name()), nullptr);  // unnamed ones are not found by name
  EXPECT_EQ(p->getNumElementaryConstraints(), 2u);  // rows unchanged
}

TEST(Joints, NullFramesAndWorldAttachmentAreSafe) {
  ref_ptr<zelk::Hinge> h = new zelk::Hinge(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(h->getBodyAt(0), nullptr);
  // Although a null frame was passed, the attachment must still have one.
  EXPECT_NE(h->getAttachmentPair()->getAttachment1()->getFrame(), nullptr);
  EXPECT_EQ(h->getAttachmentPair()->getAttachment(2), nullptr);
}

}  // namespace
