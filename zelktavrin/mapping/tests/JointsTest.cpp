// Joints from mates and pass 4: which side of the engine joint each body
// takes, the slack variants, what a joint carries over from its mate, each
// mate instance mapped once, and the rest of pass 4 (contact models, the
// deprecated kinematic list, observer frames of outputs).
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include <tavrin/Physics/Charges/Charge.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <zelk/ContactMaterial.h>
#include <zelk/Joints.h>
#include <zelkSDK/MaterialManager.h>

#include "MappingTestSupport.h"
#include "WarningLog.h"

namespace zelktavrin::test {
namespace {

// Two boxed bodies a and b, each with a connector c, and two connectors of
// the system itself, s1 and s2.
const std::string kTwoBodies =
    "Scene is Physics3D.System:\n"
    "    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
    "        c is Physics3D.Charges.MateConnector\n"
    "    b is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
    "        c is Physics3D.Charges.MateConnector\n"
    "    s1 is Physics3D.Charges.MateConnector\n"
    "    s2 is Physics3D.Charges.MateConnector\n";

// An attachment without a body stands for the world. The attachment itself must not be null, as it
// is dereferenced at once.
std::string bodyName(const zelk::Attachment* attachment) {
  return attachment->getRigidBody() ? attachment->getRigidBody()->getName().str() : "world";
}

// Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value. With no
// joint it returns null, so callers assert on the result; with several it records a failure and
// returns the first.
zelk::Constraint* onlyJoint(const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  EXPECT_EQ(assembly->getConstraints().size(), 1u);
  return assembly->getConstraints().empty() ? nullptr : assembly->getConstraints()[0].get();
}

// `charges` is pasted into the model as the mate's list, the two names are as bodyName gives them,
// and error2 marks the row where no side has a body.
struct SidesCase {
  std::string charges;
  std::string firstBody, secondBody;
  bool error2;
};

// With two bodies the second charge comes first, so [a.c, b.c] puts b before a. With one body,
// that body comes first wherever it stands in the list. A single charge is joined to the world,
// and two connectors without a body still give a joint, along with a diagnostic.
TEST(JointsTest, TheSideWithABodyComesFirst) {
  const std::vector<SidesCase> cases = {
      {"[a.c, b.c]", "Scene.b", "Scene.a", false},
      {"[s1, b.c]", "Scene.b", "world", false},
      {"[a.c, s2]", "Scene.a", "world", false},
      {"[s1, s2]", "world", "world", true},
      {"[a.c]", "Scene.a", "world", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charges);
    MappedLoad load;
    auto root = load.map(kTwoBodies + "    hinge is Physics3D.Interactions.Hinge:\n        charges: " + c.charges +
                         "\n        enable_snap: false\n");
    auto* joint = onlyJoint(root);
    ASSERT_TRUE(joint);
    EXPECT_EQ(joint->getName().str(), "Scene.hinge");
    auto* pair = joint->getAttachmentPair();
    EXPECT_EQ(bodyName(pair->getAttachment1()), c.firstBody);
    EXPECT_EQ(bodyName(pair->getAttachment2()), c.secondBody);
    // Checked in each row, so even a first side that stands for the world must have a frame.
    EXPECT_TRUE(pair->getAttachment1()->getFrame());
    if (c.error2)
      EXPECT_THAT(load.diagnostics(),
                  ::testing::ElementsAre("DIR/Model.tavrin:10:5 Interaction must have at least one mateconnector "
                                         "belonging to a RigidBody"));
    else
      EXPECT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  }
}

// The check is a function rather than a type, so that a row can also rule a type out.
struct SlackCase {
  std::string mate, clearance;
  std::function<bool(zelk::Constraint*)> isExpected;
};

template <typename T>
bool is(zelk::Constraint* joint) {
  // The cast accepts subclasses too. This is why the hinge with a lock's clearance says outright
  // that it must not be the slack kind.
  return dynamic_cast<T*>(joint) != nullptr;
}

// A constant clearance of another kind, or the default one, leaves the plain joint. The ball stays
// a plain BallJoint even with its own constant clearance.
TEST(JointsTest, OnlyTheKindsOwnConstantClearanceGivesSlack) {
  const std::vector<SlackCase> cases = {
      {"Hinge", "ConstantHingeClearance", is<zelk::SlackHingeJoint>},
      {"Hinge", "ConstantLockClearance", [](auto* j) { return is<zelk::Hinge>(j) && !is<zelk::SlackHingeJoint>(j); }},
      {"Hinge", "DefaultMateClearance", is<zelk::Hinge>},
      {"Prismatic", "ConstantPrismaticClearance", is<zelk::SlackPrismaticJoint>},
      {"Prismatic", "ConstantHingeClearance", is<zelk::Prismatic>},
      {"Cylindrical", "ConstantCylindricalClearance", is<zelk::SlackCylindricalJoint>},
      {"Cylindrical", "DefaultMateClearance", is<zelk::CylindricalJoint>},
      {"Ball", "ConstantBallClearance", is<zelk::BallJoint>},
      {"Lock", "ConstantLockClearance", is<zelk::SlackLockJoint>},
      {"Lock", "DefaultMateClearance", is<zelk::LockJoint>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mate + " with " + c.clearance);
    MappedLoad load;
    auto root = load.map(kTwoBodies + "    mate is Physics3D.Interactions." + c.mate +
                         ":\n        charges: [a.c, b.c]\n        enable_snap: false\n"
                         "        clearance becomes Physics3D.Interactions.Clearance." +
                         c.clearance + "\n");
    ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
    auto* joint = onlyJoint(root);
    ASSERT_TRUE(joint);
    // typeid of the dereferenced pointer prints the joint's actual class when a row fails.
    EXPECT_TRUE(c.isExpected(joint)) << typeid(*joint).name();
  }
}

// Each distance and angle is different, so two swapped axes or two swapped mates would show up in
// the values.
TEST(JointsTest, SlackParametersFollowTheConnectorAxes) {
  MappedLoad load;
  auto root = load.map(kTwoBodies +
                       "    hinge is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n"
                       "        enable_snap: false\n"
                       "        clearance becomes Physics3D.Interactions.Clearance.ConstantHingeClearance:\n"
                       "            along_normal.distance: 0.1\n            along_cross.distance: 0.2\n"
                       "            along_main.distance: 0.3\n            around_all_axes.angle: 0.05\n"
                       "    slider is Physics3D.Interactions.Cylindrical:\n        charges: [b.c, a.c]\n"
                       "        enable_snap: false\n"
                       "        clearance becomes Physics3D.Interactions.Clearance.ConstantCylindricalClearance:\n"
                       "            along_normal.distance: 0.4\n            along_cross.distance: 0.5\n"
                       "            around_all_axes.angle: 0.06\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  ASSERT_EQ(root->getConstraints().size(), 2u);
  // Constraints come in the order of the mates in the model, hinge before slider.
  auto* hinge = dynamic_cast<zelk::SlackHingeJoint*>(root->getConstraints()[0].get());
  ASSERT_TRUE(hinge);
  // The components are the distances along the normal, the cross and the main axis, in that order.
  EXPECT_EQ(hinge->getSlackAlong(), zelk::Vec3(0.1, 0.2, 0.3));
  EXPECT_EQ(hinge->getSlackAngle(), 0.05);
  auto* cylindrical = dynamic_cast<zelk::SlackCylindricalJoint*>(root->getConstraints()[1].get());
  ASSERT_TRUE(cylindrical);
  // Only the normal and the cross distance remain here, since a cylindrical joint slides freely
  // along its main axis.
  EXPECT_EQ(cylindrical->getSlackAlong(), zelk::Vec2(0.4, 0.5));
  EXPECT_EQ(cylindrical->getSlackAngle(), 0.06);
}

TEST(JointsTest, SolveTypeAndEnabledComeFromTheMate) {
  zelk::ref_ptr<zelk::Hinge> plain = new zelk::Hinge(nullptr, nullptr);
  // Read from a fresh hinge rather than written as a number, so the rows that fall back keep
  // following the engine's own default.
  const int engineDefault = plain->getSolveType();
  // Only the exact upper-case strings count, and DIRECT_AND_ITERATIVE is the sum of the other two,
  // 1 + 4 = 5. Lower case, a number, a repeated key or no key at all leave the default.
  const std::vector<std::pair<std::string, int>> cases = {
      {"    .zelk_solve_type: \"DIRECT\"\n", 1},
      {"    .zelk_solve_type: \"ITERATIVE\"\n", 4},
      {"    .zelk_solve_type: \"DIRECT_AND_ITERATIVE\"\n", 5},
      {"    .zelk_solve_type: \"direct\"\n", engineDefault},
      {"    .zelk_solve_type: 1\n", engineDefault},
      // Two annotations of the key: neither is taken.
      {"    .zelk_solve_type: \"ITERATIVE\"\n        .zelk_solve_type: \"DIRECT_AND_ITERATIVE\"\n", engineDefault},
      {"", engineDefault},
  };
  for (const auto& [annotation, solveType] : cases) {
    SCOPED_TRACE(annotation);
    MappedLoad load;
    auto root = load.map(kTwoBodies + "    hinge is Physics3D.Interactions.Hinge:\n    " + annotation +
                         "        charges: [a.c, b.c]\n        enable_snap: false\n        enabled: false\n");
    auto* joint = onlyJoint(root);
    ASSERT_TRUE(joint);
    EXPECT_EQ(joint->getSolveType(), solveType);
    // A disabled mate still becomes a joint, which is merely switched off; the check runs with
    // each annotation.
    EXPECT_FALSE(joint->getEnable());
  }
}

// A mate listed under two names is one joint; its first entry places it.
TEST(JointsTest, AMateListedTwiceIsOneJoint) {
  MappedLoad load;
  auto root = load.map(kTwoBodies +
                       "    hinge is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n"
                       "        enable_snap: false\n"
                       "    again is Physics3D.Interactions.Hinge: hinge\n"
                       "    later is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n"
                       "        enable_snap: false\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  // `again` is the same mate object as `hinge` and adds nothing. `later` has the same charges but
  // is a mate of its own, so it gets its own joint.
  ASSERT_EQ(root->getConstraints().size(), 2u);
  EXPECT_EQ(root->getConstraints()[0]->getName().str(), "Scene.hinge");
  EXPECT_EQ(root->getConstraints()[1]->getName().str(), "Scene.later");
  // Both mates stand under their first charge, the newest first.
  auto mates = load.mapper->matesOnCharge(load.at<tavrin::Physics::Charges::Charge>("a.c"));
  // Two and not three, because the second name of the hinge doesn't register it again under its
  // charge.
  ASSERT_EQ(mates.size(), 2u);
  EXPECT_EQ(mates[0].get(), load.root->getObject("later").get());
  EXPECT_EQ(mates[1].get(), load.root->getObject("hinge").get());
  // Looking up by the second name finds the first joint, since both names lead to one object.
  EXPECT_EQ(load.mapper->lookupZelkConstraint(load.root->getObject("again")), root->getConstraints()[0]);
}

// A mate on no body listed under two names is reported once, at its first
// name (found among the system's members only for the diagnostic).
TEST(JointsTest, AMateOnNoBodyListedTwiceIsReportedAtItsFirstName) {
  MappedLoad load;
  load.map(kTwoBodies + "    hinge is Physics3D.Interactions.Hinge:\n        charges: [s1, s2]\n"
           "        enable_snap: false\n"
           "    again is Physics3D.Interactions.Hinge: hinge\n");
  EXPECT_THAT(load.diagnostics(),
              ::testing::ElementsAre("DIR/Model.tavrin:10:5 Interaction must have at least one mateconnector "
                                     "belonging to a RigidBody"));
}

// Joints of a sub-system go into its own assembly.
TEST(JointsTest, SubSystemJointsGoIntoTheirAssembly) {
  // `pin` belongs to the inner system and has no body, so the ball joins a to the world. It is
  // declared inside Inner, and its joint must not move up to the root.
  MappedLoad load;
  auto root = load.map("Inner is Physics3D.System:\n"
                       "    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
                       "        c is Physics3D.Charges.MateConnector\n"
                       "    pin is Physics3D.Charges.MateConnector\n"
                       "    ball is Physics3D.Interactions.Ball:\n        charges: [pin, a.c]\n"
                       "        enable_snap: false\n"
                       "Scene is Physics3D.System:\n    inner is Inner\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  EXPECT_TRUE(root->getConstraints().empty());
  ASSERT_EQ(root->getAssemblies()[0]->getConstraints().size(), 1u);
  // The name is still the full path from the root, though the joint lives in the inner assembly.
  EXPECT_EQ(root->getAssemblies()[0]->getConstraints()[0]->getName().str(), "Scene.inner.ball");
}

// Covers two separate parts of one mapping: the list puts both bodies under motion control, and of
// the two contact models only the enabled one reaches the material manager.
TEST(PassFourTest, KinematicListAndDisabledContactModels) {
  MappedLoad load;
  auto root = load.map("const M1 is Physics.Charges.Material:\n    unique_name: \"m1\"\n"
                       "const M2 is Physics.Charges.Material:\n    unique_name: \"m2\"\n" +
                       kTwoBodies +
                       "    kinematically_controlled: [a, b]\n"
                       "    on is Physics.Interactions.SurfaceContact.Model:\n"
                       "        material_1: M1\n        material_2: M1\n"
                       "        friction becomes Physics.Interactions.Dissipation.DryConeFriction\n"
                       "    off is Physics.Interactions.SurfaceContact.Model:\n        enabled: false\n"
                       "        material_1: M1\n        material_2: M2\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  // The root's bodies are a and b, both in the list, so the loop needs no exception.
  for (const auto& body : root->getRigidBodies()) EXPECT_EQ(body->getMotionControl(), 2) << body->getName().str();
  // `off` names the pair m1 and m2. Had it been mapped although disabled, there would be two
  // entries here.
  ASSERT_EQ(load.simulation->getMaterialManager()->getContactMaterialVector().size(), 1u);
  const auto* contact = load.simulation->getMaterialManager()->getContactMaterialVector()[0].get();
  // `on` uses M1 on both sides, so a contact of a material with itself is valid, and the engine
  // names come from unique_name.
  EXPECT_EQ(contact->getMaterial1()->getName().str(), "m1");
  EXPECT_EQ(contact->getMaterial2()->getName().str(), "m1");
}

// Keeps the assembly's order, so the callers can compare the list exactly and notice a frame made
// twice.
std::vector<std::string> observerNames(const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  std::vector<std::string> names;
  for (const auto& frame : assembly->getObserverFrames()) names.push_back(frame->getName().str());
  return names;
}

// Outputs share the observer frame of a connector, also with a parent's
// outputs, and the world connector gets none.
TEST(PassFourTest, ObserverFramesOfOutputs) {
  // inner.a.c is used by an output in Inner and by two in Scene, and b.c by two in Scene, once as
  // source and once as reference. The position output sets no relative_to.
  MappedLoad load;
  auto root = load.map("Inner is Physics3D.System:\n"
                       "    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
                       "        c is Physics3D.Charges.MateConnector\n"
                       "    position is Physics3D.Signals.MateConnector.PositionOutput:\n        source: a.c\n"
                       "Scene is Physics3D.System:\n    inner is Inner\n"
                       "    b is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
                       "        c is Physics3D.Charges.MateConnector\n"
                       "    rpy is Physics3D.Signals.MateConnector.RPYOutput:\n        source: inner.a.c\n"
                       "        relative_to: b.c\n"
                       "    again is Physics3D.Signals.MateConnector.RPYOutput:\n        source: b.c\n"
                       "        relative_to: inner.a.c\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  // The frame goes to the assembly that holds the connector's body, not to that of the output:
  // inner.a.c stays in the inner one even when outputs of Scene use it.
  EXPECT_THAT(observerNames(root->getAssemblies()[0]), ::testing::ElementsAre("Scene.inner.a.c"));
  EXPECT_THAT(observerNames(root), ::testing::ElementsAre("Scene.b.c"));
}


// Members the passes read that a model can leave empty: each is a warning
// naming the object and the member, and the mapping goes on without it.
TEST(PassFourTest, UnsetMembersAreWarnedAndSkipped) {
  MappedLoad load;
  // Loading and mapping are done apart here, so that members can be emptied in between. The model
  // has to load cleanly first.
  ASSERT_TRUE(load.load(kTwoBodies +
                        "    h is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n"
                        "        enable_snap: false\n"
                        "        clearance becomes Physics3D.Interactions.Clearance.ConstantHingeClearance\n"
                        "    position is Physics3D.Signals.MateConnector.PositionOutput:\n        source: a.c\n"
                        "    rpy is Physics3D.Signals.MateConnector.RPYOutput:\n        source: b.c\n"));
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  // An object of another class empties an object member.
  const tavrin::Core::Any other(load.root);
  // The root is a system and not a connector, so assigning it leaves source empty. The next line
  // does the same to the hinge's along_main.
  load.root->getObject("position")->setDynamic("source", tavrin::Core::Any(other));
  load.root->getObject("h.clearance")->setDynamic("along_main", tavrin::Core::Any(other));

  // Created after loading and just before mapRoot, so the lines it gathers are those of the
  // mapping.
  WarningLog log;
  auto root = load.mapRoot();
  std::vector<std::string> warnings;
  for (const auto& line : log.lines())
    if (line.rfind("warning ", 0) == 0) warnings.push_back(line);
  // Matched in any order, because the two warnings come from different steps of the mapping, whose
  // order is not the point here.
  EXPECT_THAT(warnings, ::testing::UnorderedElementsAre(
                            "warning along_main of Scene.h.clearance is not set; its slack is 0",
                            "warning source of Scene.position is not set; the output has no observer frames"));
  // The slack joint is made and the other output keeps its frame.
  ASSERT_EQ(root->getConstraints().size(), 1u);
  // Losing one axis only makes that slack 0; the joint must not fall back to the plain hinge.
  EXPECT_TRUE(dynamic_cast<zelk::SlackHingeJoint*>(root->getConstraints()[0].get()));
  // Only the position output used a.c, and it lost its source, so b.c of the other output is the
  // one frame left.
  EXPECT_THAT(observerNames(root), ::testing::ElementsAre("Scene.b.c"));
}

// A redirected connector stands on the body it is redirected to; one without
// a body still spares its joint code 2, as it may lie on a plane of a body.
TEST(JointsTest, RedirectedConnectorsTakeTheirParentBody) {
  // `r` has no body of its own but is redirected to a, so the hinge must come out as [a.c, b.c]
  // does. `free` is redirected nowhere and is paired with a connector of the system.
  MappedLoad load;
  auto root = load.map(kTwoBodies +
                       "    r is Physics3D.Charges.RedirectedMateConnector:\n        redirected_parent: a\n"
                       "    free is Physics3D.Charges.RedirectedMateConnector\n"
                       "    h is Physics3D.Interactions.Hinge:\n        charges: [r, b.c]\n        enable_snap: false\n"
                       "    l is Physics3D.Interactions.Lock:\n        charges: [free, s1]\n        enable_snap: false\n");
  // The lock on `free` and s1 has no body on either side, yet it isn't reported, whereas [s1, s2]
  // above is.
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  ASSERT_EQ(root->getConstraints().size(), 2u);
  const auto* pair = root->getConstraints()[0]->getAttachmentPair();
  EXPECT_EQ(bodyName(pair->getAttachment1()), "Scene.b");
  EXPECT_EQ(bodyName(pair->getAttachment2()), "Scene.a");
}
}  // namespace
}  // namespace zelktavrin::test

namespace zelktavrin::test {
namespace {

// Maps an example model from disk instead of text written here, so renaming its hinge or rod would
// fail this test.
TEST(JointsTest, PendulumHangsFromTheWorldOnOneHinge) {
  std::ifstream file(fs::path(TAVRIN_EXAMPLES_DIR) / "pendulum" / "Pendulum.tavrin");
  std::stringstream text;
  text << file.rdbuf();
  MappedLoad load;
  auto root = load.map(text.str());
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  ASSERT_EQ(root->getConstraints().size(), 1u);
  auto* hinge = dynamic_cast<zelk::Hinge*>(root->getConstraints()[0].get());
  ASSERT_TRUE(hinge);
  EXPECT_EQ(hinge->getName().str(), "Pendulum.hinge");
  // The rod is the only side with a body, so it must be the first attachment, with the world
  // second.
  EXPECT_EQ(bodyName(hinge->getAttachmentPair()->getAttachment1()), "Pendulum.rod");
  EXPECT_EQ(bodyName(hinge->getAttachmentPair()->getAttachment2()), "world");
}

}  // namespace
}  // namespace zelktavrin::test

namespace zelktavrin::test {
namespace {

// A system's own marked connector is a static observer frame of its
// assembly; an output on it finds that frame.
TEST(PassFourTest, MarkedSystemConnectorIsAStaticObserverFrame) {
  // Scene refers to the inner connector twice, through `listed` and as the source of `rpy`.
  // Neither may create a second frame.
  MappedLoad load;
  auto root = load.map("Inner is Physics3D.System:\n"
                       "    local_transform.position.x: 2\n"
                       "    spot is Physics3D.Charges.MateConnector:\n        .zelk_observer_frame: true\n"
                       "        position: Math.Vec3.from_xyz(0, 1, 0)\n"
                       "Scene is Physics3D.System:\n    inner is Inner\n"
                       "    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
                       "    listed is Physics3D.Charges.MateConnector: inner.spot\n"
                       "    rpy is Physics3D.Signals.MateConnector.RPYOutput:\n        source: inner.spot\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  // The frame belongs to the assembly of the system that declares the connector, so the root gets
  // none although both references stand there.
  EXPECT_TRUE(root->getObserverFrames().empty());
  const auto& frames = root->getAssemblies()[0]->getObserverFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->getName().str(), "Scene.inner.spot");
  // No body is attached, so the frame doesn't move with one.
  EXPECT_EQ(frames[0]->getRigidBody(), nullptr);
  // The inner system's shift of 2 along x is added to the connector's own (0, 1, 0), which gives
  // (2, 1, 0).
  EXPECT_EQ(frames[0]->getPosition(), zelk::Vec3(2, 1, 0));
}

}  // namespace
}  // namespace zelktavrin::test
