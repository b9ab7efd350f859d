// The snap driver and system initialisation: the order in which mates are
// worked and forced, the reference body a system picks, which systems are
// initialised, and trees the language cannot write (built here in C++).
#include <gmock/gmock.h>

#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Bodies/RigidBodyKinematics.h>
#include <tavrin/Physics3D/Interactions/RotationalRange.h>
#include <tavrin/Physics3D/Signals/AngularVelocity3DOutputTrait.h>
#include <tavrin/Physics3D/Signals/RPYOutputTrait.h>
#include <tavrin/RuntimeContext.h>

#include "Physics3DTestSupport.h"
#include "SnapTestSupport.h"

namespace tavrin::Physics3D::test {
namespace {

using ::testing::ElementsAre;

// Loads small models, or builds object trees by hand, and checks what system initialisation and
// snapping then do. Most cases read the captured log to learn which mates were worked and in what
// order, and the final poses to learn what moved. The capture has to exist before the model is
// loaded or initialised, since the lines are written during that step. Where the language cannot
// express a tree, a fixture makes the objects, sets owners and fields itself and triggers
// initialisation on the root.
Vec v(double x, double y, double z) { return Math::Vec3::from_xyz(x, y, z); }

TEST(SnapDriverTest, ASystemWithoutMatesLogsItsTwoLines) {
  SnapLogCapture log;
  SnapLoad model;
  model.load("M is Physics3D.System:\n    a is Physics3D.Bodies.RigidBody\n");
  ASSERT_EQ(model.diagnostics(), "");
  // ElementsAre allows nothing besides these two lines, so extra log output from a system without
  // mates would fail here.
  EXPECT_THAT(log.lines(), ElementsAre("snap trace Snapping M 0 0 0", "snap trace Collection counts: 0, 2, 0"));
}

TEST(SnapDriverTest, DeeperMatesComeFirst) {
  LogCapture log;
  SnapLoad model;
  // The outer hinge is written before the sub-system, so working mates in the order of the text
  // would try M.outer first. Only ordering by depth puts M.sub.inner ahead of it.
  model.load(R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector
    outer is Physics3D.Interactions.Hinge:
        charges: [a.c, sub.c]
    sub is Physics3D.System:
        c is Physics3D.Charges.MateConnector
        x is Physics3D.Bodies.RigidBody:
            is_dynamic: false
            c is Physics3D.Charges.MateConnector
        y is Physics3D.Bodies.RigidBody:
            c is Physics3D.Charges.MateConnector
        inner is Physics3D.Interactions.Hinge:
            charges: [sub.x.c, sub.y.c]
)");
  ASSERT_EQ(model.diagnostics(), "");
  auto found = linesStarting(log, "trace Find candidates");
  // Stops the test here if there are too few lines, since found[0] is read next.
  ASSERT_GE(found.size(), 2u);
  EXPECT_EQ(found[0], "trace Find candidates for M.sub.inner");
  // Only the first place is pinned. Other candidate lines may come before or after the one for the
  // outer hinge.
  EXPECT_THAT(found, ::testing::Contains("trace Find candidates for M.outer"));
}

// A fixed base with a chain of two free links, and two free bodies hinged to
// each other: the chain proposes a DOF, the pair a frame.
const char* kForcing = R"(M is Physics3D.System:
    base is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector
    l1 is Physics3D.Bodies.RigidBody:
        p is Physics3D.Charges.MateConnector
        d is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 0, 1)
    l2 is Physics3D.Bodies.RigidBody:
        p is Physics3D.Charges.MateConnector
    x is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector
    y is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 1, 0)
    pair is Physics3D.Interactions.Hinge:
        charges: [x.c, y.c]
    h1 is Physics3D.Interactions.Hinge:
        charges: [base.c, l1.p]
    h2 is Physics3D.Interactions.Hinge:
        charges: [l1.d, l2.p]
    off is Physics3D.Interactions.Hinge:
        charges: [base.c, x.c]
        enable_snap: false
)";

TEST(SnapDriverTest, DofForcingComesBeforeFrameForcing) {
  LogCapture log;
  SnapLoad model;
  model.load(kForcing);
  ASSERT_EQ(model.diagnostics(), "");
  // Both the lines and their order are checked: the chain's DOF is forced first and the pair's
  // frame after it. The disabled hinge "off" would join x to the base, and it must not add a
  // forcing of its own.
  EXPECT_THAT(linesStarting(log, "trace Forcing"),
              ElementsAre("trace Forcing DOF of M.l1.kinematics", "trace Forcing M.y.kinematics"));
  // The pair proposes its second body, which is held where it stands and the
  // first placed onto it.
  EXPECT_LT(distance(model.origin("x.c"), model.origin("y.c")), 1e-12);
  EXPECT_LT(distance(model.origin("l1.d"), model.origin("l2.p")), 1e-12);
  // The seven numbers are the position followed by the quaternion with w last, so this is the
  // identity pose, compared with no tolerance. With y at identity its connector stays at (0, 1,
  // 0), so x is the one that was moved to close the hinge.
  expectNear(numbers(*model.world("y")), {0, 0, 0, 0, 0, 0, 1}, 0, "y is held where it stands");
}

TEST(SnapDriverTest, ADisabledMateNeverMoves) {
  SnapLoad model;
  // Connector a.c is away from the origin, so if the hinge acted, b would be pulled off its
  // identity pose and the comparison below would show it.
  model.load(R"(M is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(1, 2, 3)
    b is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector
    hinge is Physics3D.Interactions.Hinge:
        charges: [a.c, b.c]
        enable_snap: false
)");
  ASSERT_EQ(model.diagnostics(), "");
  expectNear(numbers(*model.world("b")), {0, 0, 0, 0, 0, 0, 1}, 0, "b");
}

TEST(SnapDriverTest, OnlyTheSystemWithoutOwnerSnaps) {
  LogCapture log;
  SnapLoad model;
  // The hinge is not switched off and its connectors are apart, so it would move b if inner
  // snapped. What prevents it is that inner has an owner, even one that is a plain Physics system.
  model.load(R"(Top is Physics.System:
    inner is Physics3D.System:
        a is Physics3D.Bodies.RigidBody:
            is_dynamic: false
            c is Physics3D.Charges.MateConnector:
                position: Math.Vec3.from_xyz(1, 2, 3)
        b is Physics3D.Bodies.RigidBody:
            c is Physics3D.Charges.MateConnector
        hinge is Physics3D.Interactions.Hinge:
            charges: [inner.a.c, inner.b.c]
)");
  ASSERT_EQ(model.diagnostics(), "");
  // The log shows that no snapping was started, and the pose below that nothing moved.
  EXPECT_TRUE(linesStarting(log, "trace Snapping").empty());
  auto b = model.at<Bodies::RigidBody>("inner.b")->kinematics()->local_transform();
  expectNear(numbers(*b), {0, 0, 0, 0, 0, 0, 1}, 0, "b");
}

// The class tests answer as dynamic_cast over classes whose chains start in
// the Physics bundle, also for traits that lie away from the start of the
// object (after the first base), for repeats of a class, and through the
// shared form.
TEST_F(Physics3DTest, ClassTestsAnswerAsDynamicCast) {
  // Two objects of each class and two rounds over them all, so that a class is asked about again
  // after it has been answered once, on the same object and on another.
  std::vector<std::shared_ptr<Object>> objects;
  for (const char* key : {"Physics3D::Bodies::RigidBody", "Physics3D::System", "Physics3D::Interactions::Hinge",
                          "Physics3D::Interactions::RotationalRange", "Physics3D::Bodies::RigidBodyKinematics"}) {
    objects.push_back(make(key));
    objects.push_back(make(key));
  }
  // A plain Object is none of the classes asked for, so each test has to give null for it.
  objects.push_back(std::make_shared<Object>());
  for (int round = 0; round < 2; ++round) {
    for (const auto& object : objects) {
      // Through a reference to a polymorphic object, typeid gives the class of the object itself,
      // which labels a failure with the real type.
      const Object& held = *object;
      const auto key = typeid(held).name();
      // The pointers themselves are compared, so a right answer at the wrong address within the
      // object fails too.
      EXPECT_EQ(Core::as<Signals::RPYOutputTrait>(object.get()), dynamic_cast<Signals::RPYOutputTrait*>(object.get())) << key;
      EXPECT_EQ(Core::as<Signals::AngularVelocity3DOutputTrait>(object.get()),
                dynamic_cast<Signals::AngularVelocity3DOutputTrait*>(object.get()))
          << key;
      EXPECT_EQ(Core::as<System>(object.get()), dynamic_cast<System*>(object.get())) << key;
      EXPECT_EQ(Core::as<Bodies::Body>(object.get()), dynamic_cast<Bodies::Body*>(object.get())) << key;
      EXPECT_EQ(Core::as<Interactions::RotationalRange>(object.get()),
                dynamic_cast<Interactions::RotationalRange*>(object.get()))
          << key;
      EXPECT_EQ(Core::as<Interactions::Mate>(object.get()), dynamic_cast<Interactions::Mate*>(object.get())) << key;
      const auto shared = Core::as<Interactions::Mate>(object);
      EXPECT_EQ(shared, std::dynamic_pointer_cast<Interactions::Mate>(object)) << key;
      if (shared) {
        // When neither pointer orders before the other they share one control block, so the cast
        // result keeps the same object alive and is not a second, separate owner.
        EXPECT_FALSE(shared.owner_before(object) || object.owner_before(shared)) << key;
      }
    }
  }
  // The cast of nullptr selects the raw pointer form, which must pass null through.
  EXPECT_EQ(Core::as<System>(static_cast<Object*>(nullptr)), nullptr);
  // A rigid body's traits after its first base do lie away from its start.
  auto* body = dynamic_cast<Bodies::RigidBody*>(objects[0].get());
  ASSERT_TRUE(body);
  // Compared as void pointers on purpose: comparing the typed pointers would convert the body to
  // its trait base first, and the two would then be equal.
  EXPECT_NE(static_cast<void*>(Core::as<Signals::RPYOutputTrait>(objects[0].get())), static_cast<void*>(body));
}

// Trees built in C++, for what the language cannot write: objects made by the
// factories, with their defaults, owners and fields set by hand.
class SnapTreeTest : public Physics3DTest {
 protected:
  // Links both ways: the object gets its owner, and the owner gets a field with the object's name.
  // A second object added under the same name on one owner replaces the first in that field. A
  // null owner makes a root held only by the caller.
  template <typename T>
  std::shared_ptr<T> add(const std::string& key, const std::string& name, const std::shared_ptr<Object>& owner) {
    auto object = make<T>(key);
    object->setName(name);
    if (owner) {
      object->owner = owner;
      owner->setDynamic(name, Core::Any(std::shared_ptr<Object>(object)));
    }
    return object;
  }
  // An identity pose as the evaluator leaves an untouched one, or a given one.
  std::shared_ptr<Math::AffineTransform> pose(const std::shared_ptr<Object>& owner, bool given) {
    auto t = Math::AffineTransform::create();
    if (!given) {
      t->position()->defaultMembers = {"x", "y", "z"};
      t->rotation()->defaultMembers = {"x", "y", "z", "w"};
    }
    t->owner = owner;
    t->setName(owner->getName() + ".local_transform");
    return t;
  }
  // The pose of these systems is an untouched one. A test that needs a system without a pose calls
  // add directly.
  std::shared_ptr<System> system(const std::string& name, const std::shared_ptr<Object>& owner) {
    auto s = add<System>("Physics3D::System", name, owner);
    s->setDynamic("local_transform", Core::Any(std::shared_ptr<Object>(pose(s, false))));
    return s;
  }
  // The body is dynamic unless the test changes that. The placed flag makes its pose count as
  // given, and without kinematics it has no pose at all.
  std::shared_ptr<Bodies::RigidBody> body(const std::string& name, const std::shared_ptr<Object>& owner,
                                          bool placed = false, bool withKinematics = true) {
    auto b = add<Bodies::RigidBody>("Physics3D::Bodies::RigidBody", name, owner);
    b->setDynamic("is_dynamic", Core::Any(true));
    if (withKinematics) {
      auto k = make<Bodies::RigidBodyKinematics>("Physics3D::Bodies::RigidBodyKinematics");
      k->setName(name + ".kinematics");
      k->owner = b;
      k->setDynamic("local_transform", Core::Any(std::shared_ptr<Object>(pose(k, placed))));
      b->setDynamic("kinematics", Core::Any(std::shared_ptr<Object>(k)));
    }
    return b;
  }
  // The main axis is Z and the normal is X, so connectors from here differ only in their position
  // and in the frame that holds them.
  std::shared_ptr<Charges::MateConnector> connector(const std::string& name, const std::shared_ptr<Object>& owner,
                                                    Vec position) {
    auto c = add<Charges::MateConnector>("Physics3D::Charges::MateConnector", name, owner);
    c->setDynamic("position", Core::Any(std::shared_ptr<Object>(position)));
    c->setDynamic("main_axis", Core::Any(std::shared_ptr<Object>(v(0, 0, 1))));
    c->setDynamic("normal", Core::Any(std::shared_ptr<Object>(v(1, 0, 0))));
    return c;
  }
  // Snapping is switched on explicitly, as nothing is evaluated here that would fill it in. The
  // two connectors go into charges in the order given.
  void hinge(const std::string& name, const std::shared_ptr<Object>& owner,
             const std::shared_ptr<Charges::MateConnector>& first,
             const std::shared_ptr<Charges::MateConnector>& second) {
    auto h = add<Interactions::Hinge>("Physics3D::Interactions::Hinge", name, owner);
    h->setDynamic("enable_snap", Core::Any(true));
    h->setDynamic("charges", Core::Any(Core::Any::Array{Core::Any(std::shared_ptr<Object>(first)),
                                                        Core::Any(std::shared_ptr<Object>(second))}));
  }
  // Starts initialisation at the root only. Whatever happens to the systems below it comes from
  // the walk this call begins.
  void init(const std::shared_ptr<Object>& root) {
    tavrin::RuntimeContext context(nullptr);
    root->triggerOnInit(context);
  }
};

TEST_F(SnapTreeTest, TheReferenceBodyIsTheSmallestNameAmongPlacedBodiesFirst) {
  struct Body {
    std::string name;
    bool placed = false;
    bool withKinematics = true;
  };
  struct Row {
    const char* what;
    std::vector<Body> bodies;
    std::string chosen;
  };
  // A given pose beats a smaller name, so b wins over an untouched a. Among equals the bytes
  // decide: B (66) comes before a (97), and a name that is a prefix comes before the longer one.
  // The byte 0xC3 comes before a as well, which fits a comparison of signed bytes, where it is
  // -61.
  const Row rows[] = {
      {"b given, a default", {{"b", true}, {"a"}}, "b"},
      {"both default", {{"b"}, {"a"}}, "a"},
      {"a and B", {{"a"}, {"B"}}, "B"},
      {"a byte above ASCII first", {{"a"}, {"\xc3\xa9"}}, "\xc3\xa9"},
      {"a prefix first", {{"ab"}, {"a"}}, "a"},
      {"no kinematics counts as default", {{"a", false, false}, {"b", true}}, "b"},
      {"no kinematics and a default", {{"b"}, {"a", false, false}}, "a"},
  };
  for (const auto& row : rows) {
    // A new root for each row, so bodies and the reference chosen for one row do not reach the
    // next.
    auto root = system("root", nullptr);
    for (const auto& b : row.bodies) body(b.name, root, b.placed, b.withKinematics);
    init(root);
    ASSERT_TRUE(root->reference_body()) << row.what;
    EXPECT_EQ(root->reference_body()->getName(), row.chosen) << row.what;
  }
  // A rigid reference body the model gave stays.
  auto root = system("root", nullptr);
  // This body would win by both rules, with its given pose and its smaller name, so only respect
  // for the field already set can leave z as the reference.
  body("a", root, true);
  auto given = body("z", root);
  root->setDynamic("reference_body", Core::Any(std::shared_ptr<Object>(given)));
  init(root);
  EXPECT_EQ(root->reference_body(), given);
}

TEST_F(SnapTreeTest, SubSystemsInitialiseOnceAndOnlyThroughFields) {
  LogCapture log;
  auto root = system("root", nullptr);
  auto sub = system("sub", root);
  // The sub-system is now held by two fields of the root, "sub" and "again", and must still be
  // initialised just once.
  root->setDynamic("again", Core::Any(std::shared_ptr<Object>(sub)));
  body("only", sub);
  // Cyclic fields: the sub-system holds the root.
  sub->setDynamic("back", Core::Any(std::shared_ptr<Object>(root)));
  // Made without add, so no field of the root names it. Its owner is set, which shows that having
  // an owner is not enough to be initialised.
  auto listed = make<System>("Physics3D::System");
  listed->setName("listed");
  listed->owner = root;
  body("hidden", listed);
  root->setDynamic("parts", Core::Any(Core::Any::Array{Core::Any(std::shared_ptr<Object>(listed))}));
  init(root);
  // The objects hold each other through ordinary fields: break the cycle.
  sub->setDynamic("back", Core::Any(std::shared_ptr<Object>()));
  // A uuid that is filled in serves as the sign that a system was initialised, and one left empty
  // that it was passed over.
  EXPECT_FALSE(sub->getUuid().empty());
  ASSERT_TRUE(sub->reference_body());
  EXPECT_EQ(sub->reference_body()->getName(), "only");
  EXPECT_TRUE(listed->getUuid().empty()) << "held only in an array";
  EXPECT_FALSE(listed->reference_body());
  // One line for the whole tree: sub has an owner and does not snap itself, and the way back from
  // it to the root does not start a second snapping.
  EXPECT_THAT(linesStarting(log, "trace Snapping"), ElementsAre("trace Snapping root 0 0 0"));
}

TEST_F(SnapTreeTest, MatesOnFramesThatCannotBeUsedAreExcluded) {
  LogCapture log;
  auto root = system("root", nullptr);
  auto fixed = body("fixed", root);
  fixed->setDynamic("is_dynamic", Core::Any(false));
  // Without kinematics this body has no pose to make a frame from, which is the first of the two
  // reasons for leaving a mate out.
  auto bare = body("bare", root, false, false);
  // A sub-system without a pose gets no frame: its bodies are tops of their own.
  auto loose = add<System>("Physics3D::System", "loose", root);
  auto inside = body("inside", loose);
  hinge("to_bare", root, connector("c", fixed, v(0, 0, 0)), connector("c", bare, v(0, 0, 0)));
  // The connector on the fixed body is called "d" because "c" is already a field there, set for
  // the first hinge.
  hinge("to_inside", root, connector("d", fixed, v(1, 0, 0)), connector("c", inside, v(0, 0, 0)));
  root->setDynamic("inside_ref", Core::Any(std::shared_ptr<Object>(inside)));
  init(root);
  // The exact list shows that each bad mate is reported once with its own reason, in the order the
  // hinges were added, and that the rest of the tree gives no warning.
  EXPECT_THAT(linesStarting(log, "warning"),
              ElementsAre("warning Excluding mate to_bare from SNAP, missing corresponding frame for bare",
                          "warning Excluding mate to_inside from SNAP, no common ancestor of fixed and inside"));
}

}  // namespace
}  // namespace tavrin::Physics3D::test
