// Per-row compliance and relaxation time of engine joints from model joints,
// the rules of the two value functions, and the joint friction controllers.
#include <cfloat>

#include <gmock/gmock.h>

#include <tavrin/Physics/Interactions/Dissipation/DefaultFriction.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Interactions/Ball.h>
#include <tavrin/Physics3D/Interactions/Cylindrical.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/Lock.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>
#include <zelktavrin/Regularization.h>

#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

namespace P3 = tavrin::Physics3D::Interactions;
using namespace zelktavrin::regularization;

// The mates here have no charges: the walk's diagnostic about their bodies
// is beside the point of these tests.
constexpr const char* kNoBodies = "Interaction must have at least one mateconnector";

// The engine's untouched row values, to tell a set row from an unset one.
struct RowState {
  // A freed row shows as lower and upper both 0, so it can transmit no force. Compliance alone
  // would not reveal this, because freeing a row leaves its compliance untouched.
  double compliance, damping, lower, upper;
};

// Row is the joint-wide index, so for a hinge row 0 is along_normal and row 3 is around_normal.
RowState rowOf(const zelk::Constraint& joint, unsigned row) {
  auto range = joint.getForceRange(row);
  return {joint.getCompliance(row), joint.getDamping(row), range.lower(), range.upper()};
}

// Fixture for tests that put several joints into one scene. A test calls load first and then
// builds engine joints by hand on body and frame, so the regularization setters can be called
// directly on a joint whose rows are still at the engine's values.
class RegularizationTest : public ::testing::Test {
 protected:
  // The joint text is appended as further children of Scene, next to "a", so its outermost lines
  // must be indented by exactly four spaces. The function has to return void because ASSERT_TRUE
  // contains a plain return.
  void load(const std::string& joint) {
    model.map("Scene is Physics3D.System:\n    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
              "        at is Physics3D.Charges.MateConnector\n" + joint);
    // The tolerated mate message is filtered out for the check, but a failure prints the
    // unfiltered list. The mate message can therefore appear in the output without being the
    // cause.
    ASSERT_TRUE(model.diagnosticsWithout(kNoBodies).empty()) << ::testing::PrintToString(model.diagnostics());
    // The lookup goes through the mapper, so it has to follow map, which is what creates the
    // engine body for "a".
    body = model.mapper->lookupZelkRigidBody(model.at<tavrin::Physics3D::Bodies::RigidBody>("a"));
    frame = new zelk::Frame();
  }
  // Kept as a member because the tests fetch their model joints from it with at after load has
  // returned.
  MappedLoad model;
  zelk::ref_ptr<zelk::RigidBody> body;
  // Second attachment for every joint built in a test. One frame is enough, since only row values
  // are read and nothing is simulated.
  zelk::ref_ptr<zelk::Frame> frame;
};

// The direction members that each kind sets, by joint-wide row.
TEST_F(RegularizationTest, RowIndicesPerKind) {
  // Each direction has its own power of two as stiffness, the same one in each kind. The
  // reciprocal is then exact in binary and names its direction: 1 is along_normal, 0.5
  // along_cross, 0.25 along_main, 0.125 around_normal, 0.0625 around_cross and 1/32 around_main. A
  // swapped row shows up as a wrong number. Directions a joint leaves free are not listed, such as
  // around_main for the hinge.
  load("    hinge is Physics3D.Interactions.Hinge:\n"
       "        flexibility becomes Physics3D.Interactions.Flexibility.LinearElasticHingeFlexibility:\n"
       "            along_normal.stiffness: 1\n            along_cross.stiffness: 2\n            along_main.stiffness: 4\n"
       "            around_normal.stiffness: 8\n            around_cross.stiffness: 16\n"
       "    cylinder is Physics3D.Interactions.Cylindrical:\n"
       "        flexibility becomes Physics3D.Interactions.Flexibility.LinearElasticCylindricalFlexibility:\n"
       "            along_normal.stiffness: 1\n            along_cross.stiffness: 2\n"
       "            around_normal.stiffness: 8\n            around_cross.stiffness: 16\n"
       "    slider is Physics3D.Interactions.Prismatic:\n"
       "        flexibility becomes Physics3D.Interactions.Flexibility.LinearElasticPrismaticFlexibility:\n"
       "            along_normal.stiffness: 1\n            along_cross.stiffness: 2\n"
       "            around_normal.stiffness: 8\n            around_cross.stiffness: 16\n"
       "            around_main.stiffness: 32\n"
       "    ball is Physics3D.Interactions.Ball:\n"
       "        flexibility becomes Physics3D.Interactions.Flexibility.LinearElasticBallFlexibility:\n"
       "            along_normal.stiffness: 1\n            along_cross.stiffness: 2\n            along_main.stiffness: 4\n"
       "    lock is Physics3D.Interactions.Lock:\n"
       "        flexibility becomes Physics3D.Interactions.Flexibility.LinearElasticLockFlexibility:\n"
       "            along_normal.stiffness: 1\n            along_cross.stiffness: 2\n            along_main.stiffness: 4\n"
       "            around_normal.stiffness: 8\n            around_cross.stiffness: 16\n"
       "            around_main.stiffness: 32\n");
  // Collects all rows in joint-wide order, so ElementsAre checks the number of rows along with
  // their values.
  auto compliances = [](const zelk::Constraint& joint) {
    std::vector<double> out;
    for (unsigned row = 0; row < joint.getNumRows(); ++row) out.push_back(joint.getCompliance(row));
    return out;
  };
  zelk::ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(body.get(), frame.get());
  setHingeRegularization(*hinge, model.at<P3::Hinge>("hinge"));
  // Hinge rows are the three translations followed by two rotations; around_main is the free axis
  // and has no row.
  EXPECT_THAT(compliances(*hinge), ::testing::ElementsAre(1, 0.5, 0.25, 0.125, 0.0625));
  zelk::ref_ptr<zelk::CylindricalJoint> cylinder = new zelk::CylindricalJoint(body.get(), frame.get());
  setCylindricalRegularization(*cylinder, model.at<P3::Cylindrical>("cylinder"));
  // Here the rotations come first: rows 0 and 1 are around_normal and around_cross, rows 2 and 3
  // are along_normal and along_cross. Reusing the hinge order would put the translational
  // compliances on rotational rows.
  EXPECT_THAT(compliances(*cylinder), ::testing::ElementsAre(0.125, 0.0625, 1, 0.5));
  zelk::ref_ptr<zelk::Prismatic> slider = new zelk::Prismatic(body.get(), frame.get());
  setPrismaticRegularization(*slider, *model.at<P3::Prismatic>("slider"));
  // Also rotations first, but with around_main locked as row 2, which moves the two translations
  // to rows 3 and 4.
  EXPECT_THAT(compliances(*slider), ::testing::ElementsAre(0.125, 0.0625, 1.0 / 32, 1, 0.5));
  zelk::ref_ptr<zelk::BallJoint> ball = new zelk::BallJoint(body.get(), frame.get());
  setBallRegularization(*ball, *model.at<P3::Ball>("ball"));
  EXPECT_THAT(compliances(*ball), ::testing::ElementsAre(1, 0.5, 0.25));
  zelk::ref_ptr<zelk::LockJoint> lock = new zelk::LockJoint(body.get(), frame.get());
  setLockRegularization(*lock, *model.at<P3::Lock>("lock"));
  // All six directions are locked, with translations in rows 0 to 2 and rotations in rows 3 to 5,
  // the reverse of the cylindrical and prismatic grouping.
  EXPECT_THAT(compliances(*lock), ::testing::ElementsAre(1, 0.5, 0.25, 0.125, 0.0625, 1.0 / 32));
}

// One hinge row (along_normal, row 0) per case: its flexibility and
// dissipation members and what the row ends with.
struct RowCase {
  const char* name;
  const char* members;  // lines inside the hinge
  // When false, the compliance below is ignored and the row must equal that of an untreated hinge.
  // The dampingSet flag works the same way for damping.
  bool complianceSet;
  double compliance;
  bool dampingSet;
  // Expected relaxation time, compared with the row's getDamping; it is not the model's
  // damping_constant.
  double damping;
  bool forceFree;  // force range [0, 0]
};

// Compliance is 1 / stiffness, and mechanical damping gives the time damping_constant / stiffness:
// 2e4 / 1e6 = 0.02 beside a compliance of 1e-6. A rigid direction gets DBL_EPSILON and no such
// time. Zero or NaN stiffness has no usable reciprocal, so the force range becomes [0, 0] and the
// compliance stays. An explicit relaxation time is taken as it is, whatever the stiffness. The
// annotation counts only as a number, so the text "0.3" sets nothing.
const RowCase kRowCases[] = {
    {"rigid, mechanical damping gives no time",
     "flexibility becomes Physics3D.Interactions.Flexibility.DefaultHingeFlexibility:\n    along_normal becomes Physics.Interactions.Flexibility.Rigid\n"
     "dissipation becomes Physics3D.Interactions.Dissipation.DefaultHingeDissipation:\n    along_normal becomes Physics.Interactions.Dissipation.MechanicalDamping",
     true, DBL_EPSILON, false, 0, false},
    {"elastic with mechanical damping",
     "flexibility becomes Physics3D.Interactions.Flexibility.DefaultHingeFlexibility:\n    along_normal becomes Physics.Interactions.Flexibility.LinearElastic:\n        stiffness: 1e6\n"
     "dissipation becomes Physics3D.Interactions.Dissipation.DefaultHingeDissipation:\n    along_normal becomes Physics.Interactions.Dissipation.MechanicalDamping:\n        damping_constant: 2e4",
     true, 1e-6, true, 0.02, false},
    {"zero stiffness frees the row",
     "flexibility becomes Physics3D.Interactions.Flexibility.DefaultHingeFlexibility:\n    along_normal becomes Physics.Interactions.Flexibility.LinearElastic:\n        stiffness: 0\n"
     "dissipation becomes Physics3D.Interactions.Dissipation.DefaultHingeDissipation:\n    along_normal becomes Physics.Interactions.Dissipation.MechanicalDamping",
     false, 0, false, 0, true},
    {"zero stiffness keeps an explicit relaxation time",
     "flexibility becomes Physics3D.Interactions.Flexibility.DefaultHingeFlexibility:\n    along_normal becomes Physics.Interactions.Flexibility.LinearElastic:\n        stiffness: 0\n"
     "dissipation becomes Physics3D.Interactions.Dissipation.DefaultHingeDissipation:\n    along_normal becomes Physics.Interactions.Dissipation.ConstraintRelaxationTimeDamping:\n"
     "        relaxation_time: 0.1",
     false, 0, true, 0.1, true},
    {"explicit relaxation time on a rigid direction",
     "flexibility becomes Physics3D.Interactions.Flexibility.DefaultHingeFlexibility:\n    along_normal becomes Physics.Interactions.Flexibility.Rigid\n"
     "dissipation becomes Physics3D.Interactions.Dissipation.DefaultHingeDissipation:\n    along_normal becomes Physics.Interactions.Dissipation.ConstraintRelaxationTimeDamping:\n"
     "        relaxation_time: 0.1",
     true, DBL_EPSILON, true, 0.1, false},
    {"one numeric annotation",
     "flexibility becomes Physics3D.Interactions.Flexibility.DefaultHingeFlexibility:\n    along_normal becomes Physics.Interactions.Flexibility.LinearElastic:\n        stiffness: 10\n"
     "dissipation becomes Physics3D.Interactions.Dissipation.DefaultHingeDissipation:\n    along_normal becomes Physics.Interactions.Dissipation.DefaultDissipation:\n"
     "        .zelk_relaxation_time: 0.3",
     true, 0.1, true, 0.3, false},
    {"a text annotation gives none",
     "flexibility becomes Physics3D.Interactions.Flexibility.DefaultHingeFlexibility:\n    along_normal becomes Physics.Interactions.Flexibility.LinearElastic:\n        stiffness: 10\n"
     "dissipation becomes Physics3D.Interactions.Dissipation.DefaultHingeDissipation:\n    along_normal becomes Physics.Interactions.Dissipation.DefaultDissipation:\n"
     "        .zelk_relaxation_time: \"0.3\"",
     true, 0.1, false, 0, false},
    {"NaN stiffness frees the row and sets no time",
     "flexibility becomes Physics3D.Interactions.Flexibility.DefaultHingeFlexibility:\n"
     "    along_normal becomes Physics.Interactions.Flexibility.LinearElastic:\n"
     "        stiffness: Math.Functions.sqrt(-1)\n"
     "dissipation becomes Physics3D.Interactions.Dissipation.DefaultHingeDissipation:\n    along_normal becomes Physics.Interactions.Dissipation.MechanicalDamping",
     false, 0, false, 0, true},
    {"nothing given", "", false, 0, false, 0, false},
};

// Prefixes each line and ends each with a newline, including a last line that came without one.
// Relative indentation inside the text survives; a trailing newline adds no blank line, and empty
// input gives an empty string.
std::string indented(const std::string& lines, const std::string& by) {
  std::string out;
  std::size_t start = 0;
  while (start < lines.size()) {
    auto end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    out += by + lines.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

// The indented block of a declaration, or none.
std::string block(const std::string& lines) {
  // The colon is written only when members follow. Both results end in a newline, so another
  // declaration can be appended directly. The eight spaces place the members one level below a
  // joint that is itself indented by four.
  return lines.empty() ? "\n" : ":\n" + indented(lines, "        ");
}

TEST(RegularizationRowTest, ValueRulesOnOneRow) {
  // Each case gets its own model. A failed EXPECT lets the remaining cases run, while the ASSERT
  // on the diagnostics ends the whole test.
  for (const auto& c : kRowCases) {
    MappedLoad model;
    model.map("Scene is Physics3D.System:\n    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
              "    hinge is Physics3D.Interactions.Hinge" + block(c.members));
    ASSERT_TRUE(model.diagnosticsWithout(kNoBodies).empty()) << c.name << ::testing::PrintToString(model.diagnostics());
    auto body = model.mapper->lookupZelkRigidBody(model.at<tavrin::Physics3D::Bodies::RigidBody>("a"));
    zelk::ref_ptr<zelk::Frame> frame = new zelk::Frame();
    // Twin of the hinge below that is never passed to the setter. It supplies the expected values
    // for unset rows, so no engine default is written into the test.
    zelk::ref_ptr<zelk::Hinge> fresh = new zelk::Hinge(body.get(), frame.get());
    zelk::ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(body.get(), frame.get());
    setHingeRegularization(*hinge, model.at<P3::Hinge>("hinge"));
    const RowState before = rowOf(*fresh, 0), after = rowOf(*hinge, 0);
    EXPECT_EQ(after.compliance, c.complianceSet ? c.compliance : before.compliance) << c.name;
    EXPECT_EQ(after.damping, c.dampingSet ? c.damping : before.damping) << c.name;
    // Outside the freeing cases the range must still be the engine's own, which shows that setting
    // compliance or time does not touch the force limits.
    if (c.forceFree) {
      EXPECT_EQ(after.lower, 0) << c.name;
      EXPECT_EQ(after.upper, 0) << c.name;
    } else {
      EXPECT_EQ(after.lower, before.lower) << c.name;
      EXPECT_EQ(after.upper, before.upper) << c.name;
    }
    // The other rows stay as the engine made them.
    for (unsigned row = 1; row < hinge->getNumRows(); ++row)
      EXPECT_EQ(hinge->getCompliance(row), fresh->getCompliance(row)) << c.name << " row " << row;
  }
}

TEST(RegularizationRowTest, RowsBeyondTheJointAreIgnored) {
  // This test creates no MappedLoad and holds the engine initialization itself. It is declared
  // first so that it is destroyed last, after the references to body, frame and joint are gone.
  zelk::AutoInit engine;
  zelk::ref_ptr<zelk::RigidBody> body = new zelk::RigidBody();
  zelk::ref_ptr<zelk::Frame> frame = new zelk::Frame();
  zelk::ref_ptr<zelk::BallJoint> ball = new zelk::BallJoint(body.get(), frame.get());
  // A ball joint has rows 0 to 2, so 7 is out of range, and the null model argument is covered in
  // the same call.
  EXPECT_NO_THROW(setCompliance(*ball, 7, nullptr));
  EXPECT_NO_THROW(setRelaxationTime(*ball, 7, nullptr, nullptr));
  // With no model object there is no value to find, and the result tests as false.
  EXPECT_FALSE(findCompliance(nullptr));
  EXPECT_FALSE(findRelaxationTime(nullptr, nullptr));
}

struct FrictionCase {
  const char* name;
  const char* friction;  // the hinge's friction member, empty for none
  bool enabled;
  // Stays 0 for the limit frictions, which are described by the force range instead.
  double coefficient;
  double lower, upper;
};

// The limits end up as an ordered range: 3 and -2 are exchanged to [-2, 3], and a constant limit
// of -5 becomes [-5, 5]. Dry friction works through its coefficient and leaves the range at [0,
// 0]. Viscous friction ends up disabled, just like no friction at all.
const FrictionCase kFrictionCases[] = {
    {"dry", "friction becomes Physics.Interactions.Dissipation.DryBoxFriction:\n    coefficient: 0.7", true, 0.7, 0, 0},
    {"asymmetric limits", "friction becomes Physics.Interactions.Dissipation.AsymmetricLimitFriction:\n"
     "    negative_limit: -2\n    positive_limit: 3", true, 0, -2, 3},
    {"asymmetric limits exchanged", "friction becomes Physics.Interactions.Dissipation.AsymmetricLimitFriction:\n"
     "    negative_limit: 3\n    positive_limit: -2", true, 0, -2, 3},
    {"negative constant limit", "friction becomes Physics.Interactions.Dissipation.ConstantLimitFriction:\n"
     "    limit: -5", true, 0, -5, 5},
    {"viscous", "friction becomes Physics.Interactions.Dissipation.ConstantViscousSurfaceFriction", false, 0, 0, 0},
    {"none", "", false, 0, 0, 0},
};

TEST(JointFrictionTest, ControllerPerFrictionClass) {
  for (const auto& c : kFrictionCases) {
    MappedLoad model;
    // The cylinder refers to the hinge's friction instead of declaring its own, so one table entry
    // drives both joints. Without a friction there is nothing to refer to, and the cylinder is
    // declared without a block.
    model.map("Scene is Physics3D.System:\n    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
              "    hinge is Physics3D.Interactions.Hinge" + block(c.friction) +
              "    cylinder is Physics3D.Interactions.Cylindrical" +
              block(std::string(c.friction).empty() ? "" : "friction_rotational: hinge.friction"));
    ASSERT_TRUE(model.diagnosticsWithout(kNoBodies).empty()) << c.name << ::testing::PrintToString(model.diagnostics());
    auto body = model.mapper->lookupZelkRigidBody(model.at<tavrin::Physics3D::Bodies::RigidBody>("a"));
    zelk::ref_ptr<zelk::Frame> frame = new zelk::Frame();
    zelk::ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(body.get(), frame.get());
    model.mapper->mapHingeFriction(*hinge, model.at<P3::Hinge>("hinge"));
    auto* controller = hinge->getFrictionController();
    // The controller has to exist in the disabled cases too, because the enable flag is read from
    // it.
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->getEnable(), c.enabled) << c.name;
    EXPECT_EQ(controller->getFrictionCoefficient(), c.coefficient) << c.name;
    EXPECT_EQ(controller->getMinimumStaticFrictionForceRange().lower(), c.lower) << c.name;
    EXPECT_EQ(controller->getMinimumStaticFrictionForceRange().upper(), c.upper) << c.name;
    // A cylindrical joint: the translational friction (none) disables its
    // controller, the rotational one takes the hinge's friction.
    zelk::ref_ptr<zelk::CylindricalJoint> cylinder = new zelk::CylindricalJoint(body.get(), frame.get());
    model.mapper->mapCylindricalFriction(*cylinder, model.at<P3::Cylindrical>("cylinder"));
    EXPECT_FALSE(cylinder->getFrictionController(0)->getEnable()) << c.name;
    // Only the enable flag is compared here; coefficient and limits are checked on the hinge
    // above.
    EXPECT_EQ(cylinder->getFrictionController(1)->getEnable(), c.enabled) << c.name;
  }
}

}  // namespace
}  // namespace zelktavrin::test
