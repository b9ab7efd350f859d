// The solver's operations one at a time, on models loaded through the
// language with snapping switched off on the mates under test: frames and
// their transforms, collection, DOFs and candidate search, placement, and the
// special connectors.
#include <cmath>

#include <gmock/gmock.h>

#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Interactions/Mate.h>

#include "Physics3DTestSupport.h"
#include "Snap/Snap.h"
#include "SnapTestSupport.h"

namespace tavrin::Physics3D::test {
namespace {

using Solver = ::tavrin::Physics3D::Snap::Snap;
using ::tavrin::Physics3D::Snap::SnapDOFType;
using ::tavrin::Physics3D::Snap::SnapFrame;
using ::testing::ElementsAre;

Vec v(double x, double y, double z) { return Math::Vec3::from_xyz(x, y, z); }

// The frames here are built by hand rather than collected by a solver, so each test controls
// exactly which transform members exist, which carry default marks, and how frames link to their
// parents.
class SnapFrameTest : public Physics3DTest {
 protected:
  // A transform with the components asked for, each either marked as at its
  // default (as the evaluator leaves an untouched member) or written.
  enum Component { None, AtDefault, Written };
  // None leaves the member unset altogether, which differs from a member present with default
  // marks. The parameter x reaches only the position, so a position can be marked as default while
  // holding 3.5. The rotation has identity values in both remaining cases, so only its marks tell
  // AtDefault from Written.
  std::shared_ptr<Math::AffineTransform> transform(Component position, Component rotation, double x = 0) {
    auto t = std::make_shared<Math::AffineTransform>();
    if (position != None) {
      auto p = v(x, 0, 0);
      // Every component name has to be listed: with y erased, the whole transform stops counting
      // as default, as the "y given" row expects.
      if (position == AtDefault) p->defaultMembers = {"x", "y", "z"};
      // The pointer is widened to Object before it is wrapped, so the Any holds the base pointer
      // type and not one to Vec3.
      t->setDynamic("position", Core::Any(std::shared_ptr<Object>(p)));
    }
    if (rotation != None) {
      auto r = Math::Quat::from_xyzw(0, 0, 0, 1);
      if (rotation == AtDefault) r->defaultMembers = {"x", "y", "z", "w"};
      t->setDynamic("rotation", Core::Any(std::shared_ptr<Object>(r)));
    }
    return t;
  }

  // top ← middle ← leaf, each turned and moved.
  struct Chain {
    std::shared_ptr<SnapFrame> top, middle, leaf;
  };
  // The three rotations turn about different axes, so their products do not commute and a
  // reduction that multiplied in the wrong order would give a different point.
  Chain chain() {
    auto top = std::make_shared<SnapFrame>(
        Math::AffineTransform::from(v(1, 2, 3), Math::Quat::angle_axis(0.7, v(0, 0, 1))));
    auto middle = std::make_shared<SnapFrame>(
        Math::AffineTransform::from(v(-1, 0.5, 2), Math::Quat::angle_axis(1.1, v(1, 0, 0))));
    auto leaf = std::make_shared<SnapFrame>(
        Math::AffineTransform::from(v(0.3, -2, 1), Math::Quat::angle_axis(-0.4, v(0, 1, 1))));
    // Only the parent links are set. The top frame keeps a null parent, which is what ends a walk
    // towards a null ancestor; the depths are not filled in here.
    middle->m_parent = top;
    leaf->m_parent = middle;
    return {top, middle, leaf};
  }
};

TEST_F(SnapFrameTest, DefaultTransformReadsOnlyTheDefaultMarks) {
  auto givenY = transform(AtDefault, AtDefault);
  // The accessor returns the object held by the transform, so erasing the mark changes givenY
  // itself. The values stay zero; only the mark goes.
  givenY->position()->defaultMembers.erase("y");
  auto givenW = transform(AtDefault, AtDefault);
  givenW->rotation()->defaultMembers.erase("w");
  struct Row {
    const char* what;
    std::shared_ptr<Math::AffineTransform> transform;
    bool isDefault;
  };
  // Missing and marked members both count as default, and one written member is enough to make the
  // transform non-default. Values play no part: an identity rotation without marks is not default,
  // while a marked position of 3.5 is.
  const Row rows[] = {
      {"no transform", nullptr, true},
      {"neither component", transform(None, None), true},
      {"no position, rotation at default", transform(None, AtDefault), true},
      {"no position, rotation written", transform(None, Written), false},
      {"no rotation, position at default", transform(AtDefault, None), true},
      {"no rotation, position written", transform(Written, None), false},
      {"y given", givenY, false},
      {"w given", givenW, false},
      {"defaults that are not zero", transform(AtDefault, AtDefault, 3.5), true},
  };
  for (const auto& row : rows) EXPECT_EQ(SnapFrame::transformIsDefault(row.transform), row.isDefault) << row.what;
}

TEST_F(SnapFrameTest, ReductionsComposeUpTheTreeAndInvert) {
  auto [top, middle, leaf] = chain();
  // This compares pointers, not values. Reducing to the direct parent hands back the frame's own
  // transform, so a caller that modified the result would move the frame.
  EXPECT_EQ(leaf->reduceTo(middle), leaf->m_transform) << "the model's own object";
  // Reducing a frame to itself crosses no transform and yields a separate identity object, checked
  // next with zero tolerance.
  EXPECT_NE(leaf->reduceTo(leaf), leaf->m_transform);
  expectNear(numbers(*leaf->reduceTo(leaf)), {0, 0, 0, 0, 0, 0, 1}, 0, "to itself");
  auto point = v(0.25, -0.5, 2);
  // A null ancestor means the space outside the root. Reducing to top stops below top's own
  // transform, while the null case applies it too.
  for (const auto& ancestor : {top, middle, std::shared_ptr<SnapFrame>()}) {
    auto there = leaf->reduceTo(ancestor)->transform_vec3_point(point);
    auto back = leaf->reduceInverseTo(ancestor)->transform_vec3_point(there);
    EXPECT_LT(distance(back, point), 1e-12);
  }
  // Up to the top and past it are the same; the order of the factors counts.
  auto full = leaf->reduceTo(nullptr)->transform_vec3_point(point);
  // The leaf's transform acts on the point first and the top's last, which is the order that the
  // product t * (m * l) stands for.
  auto expected = top->m_transform->transform_vec3_point(
      middle->m_transform->transform_vec3_point(leaf->m_transform->transform_vec3_point(point)));
  EXPECT_LT(distance(full, expected), 1e-12);
}

// Placement works on plain numbers; its poses must be, bit for bit, the
// products of the transform objects, and refuse what those refuse.
TEST_F(SnapFrameTest, PoseWalksGiveTheBitsOfTheObjectProducts) {
  const Chain frames = chain();
  // The lambdas below capture these by reference, which C++ before C++20 does not allow for
  // structured bindings.
  const auto &top = frames.top, &middle = frames.middle, &leaf = frames.leaf;
  // The order is position x, y, z and then rotation x, y, z, w, matching what numbers() returns
  // for a transform, so both can be compared element by element.
  auto pose = [](const ::tavrin::Physics3D::Snap::Pose& p) {
    return std::vector<double>{p.position.x, p.position.y, p.position.z, p.rotation.x,
                               p.rotation.y, p.rotation.z, p.rotation.w};
  };
  const auto& t = top->m_transform;
  // This is a reference to the frame's own pointer, not a copy. Once middle->m_transform is
  // replaced further down, m names the new transform, so the expected products have to be computed
  // before that.
  const auto& m = middle->m_transform;
  const auto& l = leaf->m_transform;
  auto identity = Math::AffineTransform::create();
  struct Row {
    const char* what;
    const SnapFrame* ancestor;
    std::shared_ptr<Math::AffineTransform> up, down;
  };
  // The brackets are part of the expectation, because floating-point products are not associative.
  // Upward, the product grows from the leaf outwards; downward, it starts from the identity at the
  // ancestor and applies each inverse on the way to the leaf. Regrouping a product or dropping the
  // identity factor could change the last bits.
  const Row rows[] = {
      {"itself", leaf.get(), identity, identity},
      {"parent", middle.get(), l, l->inverse() * identity},
      {"top", top.get(), m * l, l->inverse() * (m->inverse() * identity)},
      {"past the top", nullptr, t * (m * l), l->inverse() * (m->inverse() * (t->inverse() * identity))},
  };
  // The comparison has no tolerance, unlike the round trips in the test above.
  for (const auto& row : rows) {
    EXPECT_EQ(pose(leaf->reducePoseTo(row.ancestor)), numbers(*row.up)) << row.what;
    EXPECT_EQ(pose(leaf->reduceInversePoseTo(row.ancestor)), numbers(*row.down)) << row.what;
  }
  // A member left unset is refused under the operation that would have read it.
  middle->m_transform = std::make_shared<Math::AffineTransform>();
  // Only the position is set, so the middle transform has no rotation and cannot serve as an
  // operand.
  middle->m_transform->setDynamic("position", Core::Any(std::shared_ptr<Object>(v(1, 0, 0))));
  // Returns the message of the refusal, so the checks can tell which operation refused. Only
  // runtime_error is caught; another kind of exception would escape and fail the test.
  auto refusal = [](auto walk) {
    try {
      walk();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("nothing refused");
  };
  EXPECT_EQ(refusal([&] { leaf->reducePoseTo(top.get()); }),
            "Math.AffineTransform * Math.AffineTransform: empty operand");
  EXPECT_EQ(refusal([&] { leaf->reduceInversePoseTo(top.get()); }), "Math::AffineTransform::inverse: empty operand");
  // Reducing to middle needs the leaf's transform alone. The incomplete transform belongs to the
  // ancestor itself and is not read, so nothing is refused.
  EXPECT_EQ(refusal([&] { leaf->reducePoseTo(middle.get()); }), "nothing refused");
}

// Each entry covers one rule of collection: a mate with a single charge, ranges with the same,
// swapped or disabled connectors, a range and a mate inside a sub-system, and a body reachable
// only through a connector and the kinematically_controlled list.
const char* kCollection = R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector:
            ghost is Physics3D.Bodies.RigidBody
    b is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector
    single is Physics3D.Interactions.Hinge:
        charges: [a.c]
        enable_snap: false
    pair is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
        enable_snap: false
    same is Physics3D.Interactions.RotationalRange:
        charges: [a.c, b.c]
    swapped is Physics3D.Interactions.RotationalRange:
        charges: [b.c, a.c]
    travel is Physics3D.Interactions.LinearRange:
        charges: [a.c, b.c]
    off is Physics3D.Interactions.RotationalRange:
        charges: [a.c, b.c]
        enabled: false
    off_travel is Physics3D.Interactions.LinearRange:
        charges: [a.c, b.c]
        enabled: false
    sub is Physics3D.System:
        inner is Physics3D.Bodies.RigidBody:
            c is Physics3D.Charges.MateConnector
        deep is Physics3D.Interactions.RotationalRange:
            charges: [a.c, b.c]
        sub_pair is Physics3D.Interactions.Lock:
            charges: [sub.inner.c, b.c]
            enable_snap: false
    kinematically_controlled: [a, a.c.ghost]
)";

TEST(SnapCollectionTest, MatesFramesAndTheTree) {
  Prepared m(kCollection);
  // Mates: one connector is no mate; a disabled mate is collected with the
  // enabled ranges on exactly its connectors, from any system of the tree (a
  // range switched off bounds nothing).
  EXPECT_EQ(m.solver.mates().size(), 2u);
  // The two mates counted are pair and sub.sub_pair. The ranges are not counted as mates, and
  // single is dropped for having one charge.
  EXPECT_FALSE(m.mate("single"));
  auto pair = m.mate("pair");
  ASSERT_TRUE(pair);
  std::vector<const Object*> ranges;
  // The ranges are gathered as plain Object pointers so they can be matched by identity with
  // objects looked up in the model.
  for (const auto* range : pair->m_rotationalRanges) ranges.push_back(range);
  // The order is checked too: the root's range comes before the one in the sub-system. The range
  // called swapped is left out although it names the same two connectors, because the order of the
  // charges has to agree with the mate's.
  EXPECT_THAT(ranges, ElementsAre(m.model.at<Object>("same").get(), m.model.at<Object>("sub.deep").get()));
  // Only travel remains here, since off_travel is disabled.
  ASSERT_EQ(pair->m_linearRanges.size(), 1u);
  // Frames: the systems and the bodies of their fields; a body held only by a
  // connector or in kinematically_controlled has none.
  EXPECT_EQ(m.solver.frames().size(), 5u);
  // The five frames are the root, a, b, sub and sub.inner.
  EXPECT_FALSE(m.frame("a.c.ghost"));
  auto root = m.frame("");
  auto a = m.frame("a");
  auto sub = m.frame("sub");
  auto inner = m.frame("sub.inner");
  // The frames are dereferenced from here on, so a missing one has to stop the test.
  ASSERT_TRUE(root && a && sub && inner);
  EXPECT_FALSE(root->m_parent);
  EXPECT_EQ(a->m_parent, root);
  EXPECT_EQ(sub->m_parent, root);
  EXPECT_EQ(inner->m_parent, sub);
  EXPECT_EQ(root->m_depth, 0);
  EXPECT_EQ(a->m_depth, 1);
  EXPECT_EQ(inner->m_depth, 2);
  EXPECT_EQ(Snap::findCommonAncestor(a, inner), root);
  // A frame counts as its own ancestor, so for a frame and its parent the answer is the parent and
  // not something above it.
  EXPECT_EQ(Snap::findCommonAncestor(inner, sub), sub);
  // The ancestor follows from the connectors, not from where the mate is declared: sub_pair sits
  // in sub, but b hangs from the root.
  EXPECT_EQ(m.mate("sub.sub_pair")->m_commonAncestor, root);
  // Held: a is fixed (twice over); b has its default pose and is free.
  EXPECT_TRUE(a->m_fixed && a->m_snapped);
  EXPECT_TRUE(m.solver.isConstrained(a.get()));
  EXPECT_FALSE(m.solver.isConstrained(m.frame("b").get()));
}

// Two fixed bodies and a free one with connectors for every kind of DOF.
const char* kDofs = R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        z is Physics3D.Charges.MateConnector
        z_up is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 0, 1)
        z_down is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(0, 0, -1)
        tilted is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(0, 1, 1)
            normal: Math.Vec3.from_xyz(1, 0, 0)
        beside is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(1, 0, 0)
    b is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector
    first is Physics3D.Interactions.Hinge:
        charges: [a.z, b.c]
        enable_snap: false
    same is Physics3D.Interactions.Hinge:
        charges: [a.z_up, b.c]
        enable_snap: false
    reversed is Physics3D.Interactions.Hinge:
        charges: [a.z_down, b.c]
        enable_snap: false
    tilted is Physics3D.Interactions.Hinge:
        charges: [a.tilted, b.c]
        enable_snap: false
    slide_on_line is Physics3D.Interactions.Prismatic:
        charges: [a.z, b.c]
        enable_snap: false
    slide_beside is Physics3D.Interactions.Prismatic:
        charges: [a.beside, b.c]
        enable_snap: false
    lock is Physics3D.Interactions.Lock:
        charges: [a.z, b.c]
        enable_snap: false
    cylinder is Physics3D.Interactions.Cylindrical:
        charges: [a.z, b.c]
        enable_snap: false
)";

TEST(SnapDofTest, WhichDofsStayFree) {
  struct Row {
    const char* second;
    const char* connector;
    bool firstFree;
    bool secondFree;
  };
  // With the first hinge turning about z through the origin, a second hinge on the same line
  // leaves one shared rotation: the first DOF stays free and the duplicate is spent. A slide along
  // that line is spent while the rotation survives. An opposite axis, a tilted one, or a slide
  // along a parallel line one unit away spends both.
  const Row rows[] = {
      {"same", "a.z_up", true, false},        {"reversed", "a.z_down", false, false},
      {"tilted", "a.tilted", false, false},   {"slide_on_line", "a.z", true, false},
      {"slide_beside", "a.beside", false, false},
  };
  for (const auto& row : rows) {
    // Each row loads the model afresh, because updateDOFs appends to the frame and can mark DOFs
    // made earlier as used. Sharing a model would let one row's result leak into the next.
    Prepared m(kDofs);
    auto b = m.frame("b");
    // This has to come before the second mate: a DOF is compared with those the frame already
    // holds, and here there are none.
    auto first = m.solver.updateDOFs(m.mate("first"), m.connector("a.z"), b);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0]->m_used) << "a frame's first DOF is free";
    // The DOFs are read at the connectors they were made from.
    auto second = m.solver.updateDOFs(m.mate(row.second), m.connector(row.connector), b);
    ASSERT_EQ(second.size(), 1u) << row.second;
    // The object from the first call is read again on purpose, since the second call may have
    // changed its m_used flag.
    EXPECT_EQ(!first[0]->m_used, row.firstFree) << row.second;
    EXPECT_EQ(!second[0]->m_used, row.secondFree) << row.second;
    // Spent DOFs stay in the frame's list and are only flagged, so the size of m_dofs is not the
    // number of free DOFs.
    EXPECT_EQ(b->m_dofs.size(), 2u);
  }
}

TEST(SnapDofTest, EachMateKindLeavesItsDofs) {
  Prepared m(kDofs);
  // Capturing starts after the model is loaded, so the lines checked at the end come from the two
  // updateDOFs calls alone. The lock makes no DOF and therefore adds no line.
  LogCapture log;
  auto b = m.frame("b");
  EXPECT_TRUE(m.solver.updateDOFs(m.mate("lock"), m.connector("a.z"), b).empty());
  auto cylinder = m.solver.updateDOFs(m.mate("cylinder"), m.connector("a.z"), b);
  ASSERT_EQ(cylinder.size(), 2u);
  // The order is fixed: a cylindrical mate lists its translation before its rotation.
  EXPECT_EQ(cylinder[0]->m_type, SnapDOFType::Translational);
  EXPECT_EQ(cylinder[1]->m_type, SnapDOFType::Rotational);
  EXPECT_FALSE(cylinder[0]->m_used || cylinder[1]->m_used) << "a mate's own DOFs are not compared";
  EXPECT_THAT(log.lines(), ElementsAre("trace Mate M.cylinder add dof", "trace Mate M.cylinder add dof"));
}

// G holds E, E holds B, B holds the body A carrying the connector.
const char* kChain = R"(G is Physics3D.System:
    e is Physics3D.System:
        b is Physics3D.System:
            a is Physics3D.Bodies.RigidBody:
                c is Physics3D.Charges.MateConnector
    g is Physics3D.Charges.MateConnector
    hinge is Physics3D.Interactions.Hinge:
        charges: [e.b.a.c, g]
        enable_snap: false
)";

// Counted from the root, the chain is e, b, a. Holding a and e leaves b as the one frame still
// open to placement, while the hinge gives the held frame a a free DOF. The two searches then
// return different parts of the same chain: frames that can be placed, and DOFs that can still
// move.
TEST(SnapDofTest, SearchesSplitTheChain) {
  Prepared m(kChain);
  auto mate = m.mate("hinge");
  auto a = m.frame("e.b.a");
  auto b = m.frame("e.b");
  auto e = m.frame("e");
  EXPECT_FALSE(Solver::isFullySnapped(a, m.frame(""))) << "A has its default pose";
  // From a frame to itself there is nothing left to settle, so the answer is true even though a
  // has not been placed.
  EXPECT_TRUE(Solver::isFullySnapped(a, a));
  m.solver.hold(a.get(), Snap::SnapConstraintType::Snapped);
  m.solver.hold(e.get(), Snap::SnapConstraintType::Fixed);
  // This records a rotational DOF on a without moving anything; searchDOFs is expected to find
  // this very object.
  auto dofs = m.solver.updateDOFs(mate, m.connector("e.b.a.c"), a);
  std::vector<std::shared_ptr<SnapFrame>> candidates;
  m.solver.search(m.connector("e.b.a.c"), mate, candidates);
  EXPECT_THAT(candidates, ElementsAre(b));
  std::vector<std::shared_ptr<Snap::SnapDOF>> free;
  m.solver.searchDOFs(m.connector("e.b.a.c"), mate, free);
  EXPECT_THAT(free, ElementsAre(dofs[0]));
  // The lists are reused, so they are emptied first; otherwise b and the hinge's DOF could be
  // mistaken for results of the search from g.
  candidates.clear();
  free.clear();
  // The connector g belongs to the root, which is also the mate's common ancestor, so its side of
  // the chain contains no frame at all.
  m.solver.search(m.connector("g"), mate, candidates);
  m.solver.searchDOFs(m.connector("g"), mate, free);
  EXPECT_TRUE(candidates.empty() && free.empty()) << "the common ancestor is never a candidate";
  // Settled and without free DOF, a frame no longer stops a chain.
  a->m_snapped = true;
  EXPECT_FALSE(Solver::isFullySnapped(a, b)) << "its DOF is free";
  dofs[0]->m_used = true;
  // The end frame is not examined: b is still unplaced here, yet the stretch from a up to b counts
  // as settled once a's only DOF is used.
  EXPECT_TRUE(Solver::isFullySnapped(a, b));
  // Forcing the chain holds its topmost free frame, then nothing.
  EXPECT_EQ(m.solver.force(m.connector("e.b.a.c")), b);
  // With a and e already held, the first call could only take b. That held the last free frame, so
  // a repeated call returns null.
  EXPECT_FALSE(m.solver.force(m.connector("e.b.a.c")));
}

// A fixed body with connector (1, 0, 0), axis z, normal x, and a free body
// with connector (0, 0.5, 0), axis y, normal z, joined by every kind of mate.
const char* kPlacement = R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(1, 0, 0)
            main_axis: Math.Vec3.from_xyz(0, 0, 1)
            normal: Math.Vec3.from_xyz(1, 0, 0)
        d is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(1, 0, 0)
            normal: Math.Vec3.from_xyz(0, 1, 0)
    b is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 0.5, 0)
            main_axis: Math.Vec3.from_xyz(0, 1, 0)
            normal: Math.Vec3.from_xyz(0, 0, 1)
    hinge is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
        initial_angle: 0.5
        enable_snap: false
    other_hinge is Physics3D.Interactions.Hinge:
        charges: [a.d, b.c]
        initial_angle: 0.25
        enable_snap: false
    lock is Physics3D.Interactions.Lock:
        charges: [a.c, b.c]
        enable_snap: false
    ball is Physics3D.Interactions.Ball:
        charges: [a.c, b.c]
        enable_snap: false
    slider is Physics3D.Interactions.Prismatic:
        charges: [a.c, b.c]
        enable_snap: false
    travel is Physics3D.Interactions.LinearRange:
        charges: [a.c, b.c]
        start: 0.1
        end: 0.3
    cylinder is Physics3D.Interactions.Cylindrical:
        charges: [a.c, b.c]
        initial_angle: 0.3
        initial_position: 0.2
        enable_snap: false
)";

// Each kind of mate places the free body b against the fixed body a. The log shows the steps in
// order: close the connectors, add the DOFs the mate leaves, then turn by the initial angle.
TEST(SnapPlacementTest, PlacementClosesTheMateAndAppliesItsValues) {
  struct Row {
    const char* mate;
    std::size_t dofs;
    double angle;     // of the hinge from a.c's normal to b.c's
    double slide;     // of b.c along a.c's axis
    std::vector<std::string> lines;
  };
  // The slider has no initial position, and its range from 0.1 to 0.3 excludes 0, so it rests at
  // 0.1, the nearer end. The cylinder's 0.2 lies inside the same range and is kept. The hinge
  // shares those connectors too but has no slide to adjust, so its offset stays 0. A ball leaves
  // no DOF in the list and ends with the normals aligned.
  const Row rows[] = {
      {"lock", 0, 0, 0, {"trace Constraining from M.b.c to M.a.c by M.b.kinematics.local_transform"}},
      {"ball", 0, 0, 0, {"trace Constraining from M.b.c to M.a.c by M.b.kinematics.local_transform"}},
      {"hinge", 1, 0.5, 0, {"trace Constraining from M.b.c to M.a.c by M.b.kinematics.local_transform",
                            "trace Mate M.hinge add dof", "trace Rotating M.b.kinematics.local_transform degrees 0.5"}},
      {"slider", 1, 0, 0.1, {"trace Constraining from M.b.c to M.a.c by M.b.kinematics.local_transform",
                             "trace Mate M.slider add dof"}},
      {"cylinder", 2, 0.3, 0.2, {"trace Constraining from M.b.c to M.a.c by M.b.kinematics.local_transform",
                                 "trace Mate M.cylinder add dof", "trace Mate M.cylinder add dof",
                                 "trace Rotating M.b.kinematics.local_transform degrees 0.3"}},
  };
  for (const auto& row : rows) {
    Prepared m(kPlacement);
    LogCapture log;
    auto b = m.frame("b");
    // The frame that moves comes first, and the connectors follow in the order moving side, then
    // target.
    m.solver.constrain(b, m.mate(row.mate), m.connector("b.c"), m.connector("a.c"));
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) {
      // A match at position 0 makes this a prefix test. Lines starting with "trace Updating" are
      // left out, so the expected lists need not mention them.
      if (line.rfind("trace Updating", 0) != 0) lines.push_back(line);
    }
    EXPECT_EQ(lines, row.lines) << row.mate;
    EXPECT_EQ(b->m_dofs.size(), row.dofs) << row.mate;
    EXPECT_TRUE(m.solver.isConstrained(b.get())) << row.mate;
    // The gap runs from a.c to b.c. Its product with the axis is the slide along that axis, and
    // what remains after taking the slide away has to vanish, which rules out any sideways offset.
    auto gap = m.model.origin("b.c") - m.model.origin("a.c");
    EXPECT_NEAR(gap * m.model.axis("a.c"), row.slide, 1e-12) << row.mate;
    EXPECT_NEAR((gap - m.model.axis("a.c") * row.slide)->length(), 0, 1e-12) << row.mate;
    EXPECT_NEAR(m.model.angle("a.c", "b.c"), row.angle, 1e-12) << row.mate;
  }
}

TEST(SnapPlacementTest, InitialAngleCountsFromTheFirstConnector) {
  // Placing the first connector's side turns it by the negated angle, so the
  // hinge's angle is the same.
  const char* text = R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(0, 1, 0)
    b is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(1, 2, 3)
    hinge is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
        initial_angle: 0.5
        enable_snap: false
)";
  Prepared m(text);
  // Here the mate's first charge is on the moving side, the reverse of the placements above, where
  // b carried the second charge.
  m.solver.constrain(m.frame("a"), m.mate("hinge"), m.connector("a.c"), m.connector("b.c"));
  EXPECT_LT(distance(m.model.origin("a.c"), m.model.origin("b.c")), 1e-12);
  EXPECT_NEAR(m.model.angle("a.c", "b.c"), 0.5, 1e-12);
}

TEST(SnapPlacementTest, AnAngleWithoutAFreeDofIsReported) {
  Prepared m(kPlacement);
  auto b = m.frame("b");
  // After this, b can still turn about the z axis through (1, 0, 0), the one DOF the second hinge
  // has to be reconciled with.
  m.solver.constrain(b, m.mate("hinge"), m.connector("b.c"), m.connector("a.c"));
  // Capturing begins only now, so the successful turn of the first hinge is not in the log.
  LogCapture log;
  // The second hinge's axis is off the first's: the merge spends its DOF.
  m.solver.constrain(b, m.mate("other_hinge"), m.connector("b.c"), m.connector("a.d"));
  // The axis of a.d runs along x and that of a.c along z, so neither rotation survives and the
  // requested 0.25 has nothing to turn.
  EXPECT_THAT(linesStarting(log, "trace Initial"),
              ElementsAre("trace Initial angle of M.other_hinge could not be satisfied. Could not find a DOF to rotate"));
}

// Both bodies are fixed and a stands one unit along x, so coordinates in a differ from those in b
// by exactly that offset. The axes of length 2 show whether directions are normalised and whether
// an old axis is overwritten.
const char* kAdaptive = R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        kinematics.local_transform.position: Math.Vec3.from_xyz(1, 0, 0)
        c is Physics3D.Charges.AdaptiveMateConnector:
            main_axis: Math.Vec3.from_xyz(0, 2, 0)
        d is Physics3D.Charges.AdaptiveMateConnector
    b is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(0, 0, 2)
        d is Physics3D.Charges.AdaptiveMateConnector:
            position: Math.Vec3.from_xyz(0, 3, 0)
    to_plain is Physics3D.Interactions.Hinge:
        charges: [b.c, a.c]
        enable_snap: false
    both is Physics3D.Interactions.Hinge:
        charges: [a.d, b.d]
        enable_snap: false
    plain is Physics3D.Interactions.Hinge:
        charges: [b.c, b.c]
        enable_snap: false
)";

// Nine numbers in the order position, main axis, normal; the expected lists below rely on it.
std::vector<double> connectorNumbers(const Charges::MateConnector& c) {
  return {c.position()->x(), c.position()->y(), c.position()->z(), c.main_axis()->x(), c.main_axis()->y(),
          c.main_axis()->z(), c.normal()->x(), c.normal()->y(), c.normal()->z()};
}

TEST(SnapConnectorTest, AnAdaptiveConnectorTakesItsPartnersPose) {
  Prepared m(kAdaptive);
  auto mate = [&](const char* path) { return m.model.at<Interactions::Mate>(path).get(); };
  EXPECT_TRUE(m.solver.hasAdaptiveConnector(mate("to_plain")));
  EXPECT_FALSE(m.solver.hasAdaptiveConnector(mate("plain")));
  // With no adaptive connector among its charges the call returns false, and the numbers of b.c
  // are read only after it.
  EXPECT_FALSE(m.solver.handleAdaptiveConnector(mate("plain")));
  auto plainBefore = connectorNumbers(*m.connector("b.c"));
  // The second connector adapts to the first, in its own body's coordinates.
  ASSERT_TRUE(m.solver.handleAdaptiveConnector(mate("to_plain")));
  // The connector b.c lies at the origin, which is (-1, 0, 0) seen from a at (1, 0, 0). Its axis
  // (0, 0, 2) arrives as the unit vector (0, 0, 1), replacing the (0, 2, 0) that a.c was given.
  EXPECT_EQ(connectorNumbers(*m.connector("a.c")), (std::vector<double>{-1, 0, 0, 0, 0, 1, 1, 0, 0}));
  // The partner is only read: its own axis keeps the length 2.
  EXPECT_EQ(connectorNumbers(*m.connector("b.c")), plainBefore);
  // With both adaptive, only the first is rewritten.
  auto secondBefore = connectorNumbers(*m.connector("b.d"));
  ASSERT_TRUE(m.solver.handleAdaptiveConnector(mate("both")));
  // The connector b.d sits at (0, 3, 0); less a's offset of (1, 0, 0) this gives (-1, 3, 0).
  EXPECT_EQ(connectorNumbers(*m.connector("a.d")), (std::vector<double>{-1, 3, 0, 0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(connectorNumbers(*m.connector("b.d")), secondBefore);
}

// The connector r is declared in the root but redirected to b, so its numbers start out in root
// coordinates and have to be rewritten in b's before it can act as a connector of b.
const char* kRedirected = R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector
    b is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector
    r is Physics3D.Charges.RedirectedMateConnector:
        position: Math.Vec3.from_xyz(0, 0, 2)
        main_axis: Math.Vec3.from_xyz(0, 0, 3)
        redirected_parent: b
    hinge is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
        enable_snap: false
    onto is Physics3D.Interactions.Lock:
        charges: [a.c, r]
        enable_snap: false
)";

TEST(SnapConnectorTest, ARedirectedConnectorWaitsThenIsHandledOnce) {
  Prepared m(kRedirected);
  auto onto = m.model.at<Interactions::Mate>("onto").get();
  auto r = m.connector("r");
  // The flag chooses between the two owners: false follows the redirection to b, true gives the
  // frame where r is declared.
  EXPECT_EQ(m.solver.connectorFrame(r, false), m.frame("b"));
  EXPECT_EQ(m.solver.connectorFrame(r, true), m.frame(""));
  EXPECT_TRUE(m.solver.hasUnhandledRedirectedConnector(onto));
  // b is free and at its default pose: the connector waits.
  EXPECT_FALSE(m.solver.handleRedirectedConnectors(onto));
  // A refused attempt leaves the connector marked as unhandled, so the same call can be repeated
  // once b has a pose.
  EXPECT_TRUE(m.solver.hasUnhandledRedirectedConnector(onto));
  // Once b is placed (one unit along x by the hinge), r is re-expressed in b.
  auto b = m.frame("b");
  // The position is given without default marks, so b's transform no longer counts as default.
  // Together with m_snapped this mimics a placement without running the hinge.
  b->m_transform->setDynamic("position", Core::Any(std::shared_ptr<Object>(v(1, 0, 0))));
  b->m_snapped = true;
  EXPECT_TRUE(m.solver.handleRedirectedConnectors(onto));
  // From (0, 0, 2) in the root, b's offset of (1, 0, 0) is taken away, giving (-1, 0, 2); the axis
  // of length 3 comes out as a unit vector.
  EXPECT_EQ(connectorNumbers(*r), (std::vector<double>{-1, 0, 2, 0, 0, 1, 1, 0, 0}));
  EXPECT_FALSE(m.solver.hasUnhandledRedirectedConnector(onto));
  // A repeated call still reports success but must not convert again: taking b's offset away a
  // second time would move the connector to (-2, 0, 2).
  EXPECT_TRUE(m.solver.handleRedirectedConnectors(onto));
  EXPECT_EQ(connectorNumbers(*r), (std::vector<double>{-1, 0, 2, 0, 0, 1, 1, 0, 0})) << "handled once";
}

}  // namespace
}  // namespace tavrin::Physics3D::test
