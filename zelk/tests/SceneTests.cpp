/*
 * Exercises the scene-building side of the libraries through their public calls: nesting and
 * looking up items in assemblies, fixing geometries and shapes to bodies, switching collision
 * pairs, storing materials, and placing observer frames. The tests build their own objects, so
 * they depend on no order among themselves. The nested scene in Tree serves the assembly tests
 * about lists and lookups, while the others set up just what they need. Stepping happens only in
 * the test that moves an arm between two bays; elsewhere a simulation is made merely to reach its
 * space or material manager.
 */
#include <zelk/ContactMaterial.h>
#include <zelk/MergedBody.h>
#include <zelk/ObserverFrame.h>
#include <zelkCollide/Geometry.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/MaterialManager.h>
#include <zelkSDK/Simulation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using zelk::Name;
using zelk::ref_ptr;
using zelk::Vec3;

// The new body goes straight into a counted reference, so the caller holds it from the start.
// Names need not be unique: Tree asks for "shared" twice and "b" twice.
zelk::RigidBodyRef body(const char* name) { return new zelk::RigidBody(Name(name)); }

/// root
///  ├─ bodies a, shared; constraint-free
///  ├─ sub1 (body b, observer "tip")
///  │   └─ deep (body shared, body c)
///  └─ sub2 (body b)
struct Tree {
  // Tree keeps its own reference to the assemblies and bodies beside those in the lists, so a test
  // can remove an item and still compare it or add it again.
  zelkSDK::AssemblyRef root = new zelkSDK::Assembly(Name("root"));
  zelkSDK::AssemblyRef sub1 = new zelkSDK::Assembly(Name("sub1"));
  zelkSDK::AssemblyRef deep = new zelkSDK::Assembly(Name("deep"));
  zelkSDK::AssemblyRef sub2 = new zelkSDK::Assembly(Name("sub2"));
  // Two pairs carry the same name at different places: "shared" in root and in deep, "b" in sub1
  // and in sub2. Only the pointer tells which one a lookup found.
  zelk::RigidBodyRef a = body("a"), shallowShared = body("shared"), b1 = body("b"), deepShared = body("shared"),
                     c = body("c"), b2 = body("b");
  // The order of these adds is what the tests read back: a before shallowShared gives indexes 0
  // and 1 in root, and sub1 before sub2 makes b1 the first "b" that a search meets.
  Tree() {
    root->add(a);
    root->add(shallowShared);
    root->add(sub1);
    root->add(sub2);
    sub1->add(b1);
    sub1->add(deep);
    deep->add(deepShared);
    deep->add(c);
    sub2->add(b2);
    // The frame sits on body c, which lies in deep, but is added to sub1. The assembly that lists
    // an observer frame need not be the one that lists its body.
    auto* tip = new zelk::ObserverFrame(c, zelk::AffineMatrix4x4());
    tip->setName("tip");
    sub1->add(tip);
  }
};

// An add reports by its result whether it took the item, and a refused one must leave the lists as
// they were, which the later size checks confirm.
TEST(Assembly, ListsKeepInsertionOrderAndRefuseRepeats) {
  Tree t;
  // A fatal check, because the two lines below index the list and would read past its end if it
  // were shorter.
  ASSERT_EQ(t.root->getRigidBodies().size(), 2u);
  EXPECT_EQ(t.root->getRigidBodies()[0], t.a);
  EXPECT_EQ(t.root->getRigidBodies()[1], t.shallowShared);
  EXPECT_FALSE(t.root->add(t.a.get()));
  // add is overloaded on the kind of item, so a bare nullptr would not say which overload is
  // meant; the cast picks the one for bodies.
  EXPECT_FALSE(t.root->add(static_cast<zelk::RigidBody*>(nullptr)));
  EXPECT_FALSE(t.deep->add(t.root.get()));  // an ancestor would make a cycle
  EXPECT_FALSE(t.root->add(t.root.get()));
  // Still two: the refused adds of root, into deep and into itself, put nothing in this list.
  ASSERT_EQ(t.root->getAssemblies().size(), 2u);
  EXPECT_EQ(t.root->getAssemblies()[1], t.sub2);
  EXPECT_EQ(t.deep->getParent(), t.sub1.get());
}

// A removed item may come back (at the end) and an assembly removes only its
// own items, in a short assembly and in one that holds too many to search.
TEST(Assembly, RemovedItemsComeBackAtTheEndAndLongListsRefuseRepeats) {
  Tree t;
  EXPECT_TRUE(t.root->remove(t.a.get()));
  EXPECT_FALSE(t.root->remove(t.a.get()));
  EXPECT_TRUE(t.root->add(t.a.get()));
  ASSERT_EQ(t.root->getRigidBodies().size(), 2u);
  // The list was [a, shared]. Taking a out leaves [shared], and adding it again gives [shared, a];
  // its old place is not kept for it.
  EXPECT_EQ(t.root->getRigidBodies()[0], t.shallowShared);
  EXPECT_EQ(t.root->getRigidBodies()[1], t.a);
  EXPECT_FALSE(t.sub2->remove(t.a.get()));  // in another assembly
  // Removing an assembly must also clear its parent link, or it would still claim a parent that no
  // longer lists it. Added again, it comes after sub2.
  EXPECT_TRUE(t.root->remove(t.sub1.get()));
  EXPECT_EQ(t.sub1->getParent(), nullptr);
  EXPECT_TRUE(t.root->add(t.sub1.get()));
  EXPECT_EQ(t.root->getAssemblies().back(), t.sub1);

  zelkSDK::AssemblyRef many = new zelkSDK::Assembly();
  std::vector<zelk::RigidBodyRef> bodies;
  // The 300 bodies share one name, so the refusals below can only go by the object itself, not by
  // what it is called.
  for (int i = 0; i < 300; ++i) {
    bodies.push_back(body("b"));
    ASSERT_TRUE(many->add(bodies.back()));
  }
  for (const auto& b : bodies) EXPECT_FALSE(many->add(b.get()));
  // Taking out index 150 closes the gap: bodies[151] moves down to 150 and 299 remain. The
  // vector's own reference keeps the removed body alive for the calls that follow.
  EXPECT_TRUE(many->remove(bodies[150].get()));
  EXPECT_EQ(many->getRigidBodies()[150], bodies[151]);
  EXPECT_EQ(many->getRigidBodies().size(), 299u);
  EXPECT_FALSE(many->remove(bodies[150].get()));
  // The body is accepted again after its removal, so whatever record serves to refuse repeats must
  // have forgotten it. It lands at the end, index 299, not back at 150.
  EXPECT_TRUE(many->add(bodies[150].get()));
  EXPECT_EQ(many->getRigidBodies().back(), bodies[150]);
}

// A search looks through an assembly's own items first, then goes down into its sub-assemblies in
// the order they were added, finishing one before starting the next.
TEST(Assembly, RecursiveLookupsAreDepthFirstInOrder) {
  Tree t;
  EXPECT_EQ(t.root->getRigidBody("a"), t.a.get());
  EXPECT_EQ(t.root->getRigidBody("shared"), t.shallowShared.get());  // own level first
  EXPECT_EQ(t.root->getRigidBody("b"), t.b1.get());                  // sub1 before sub2
  EXPECT_EQ(t.root->getRigidBody("c"), t.c.get());
  // With false as second argument the search stays in root's own list, and c lies two levels down,
  // in deep.
  EXPECT_EQ(t.root->getRigidBody("c", false), nullptr);
  EXPECT_EQ(t.root->getAssembly("deep"), t.deep.get());
  EXPECT_EQ(t.root->getAssembly("deep", false), nullptr);
  EXPECT_EQ(t.root->getObserverFrame("tip")->getRigidBody(), t.c.get());
  EXPECT_EQ(t.root->getRigidBody("missing"), nullptr);
  // Lookups are separate by kind: "a" names a body, so asking for a constraint of that name finds
  // nothing.
  EXPECT_EQ(t.root->getConstraint("a"), nullptr);
}

TEST(Assembly, LookupsSeeRenamesAndRemovals) {
  Tree t;
  EXPECT_EQ(t.root->getRigidBody("c"), t.c.get());  // builds the indexes
  // The rename is made on the body, with no call to an assembly that holds it. A lookup from root,
  // two levels above, must still drop the old name and find the new one.
  t.c->setName("renamed");
  EXPECT_EQ(t.root->getRigidBody("c"), nullptr);
  EXPECT_EQ(t.root->getRigidBody("renamed"), t.c.get());
  EXPECT_TRUE(t.sub1->remove(t.b1.get()));
  // With b1 gone from sub1, the search goes on to the next "b" in order, the one in sub2. A stale
  // index would still return b1.
  EXPECT_EQ(t.root->getRigidBody("b"), t.b2.get());
  EXPECT_FALSE(t.sub1->remove(t.b1.get()));
}

TEST(Assembly, AddingPlacesBodiesAndSubAssembliesInItsFrame) {
  zelkSDK::AssemblyRef outer = new zelkSDK::Assembly(), inner = new zelkSDK::Assembly();
  // Pure translations of small whole numbers add up without rounding: (1, 0, 0) + (0, 2, 0) + (0,
  // 0, 3) = (1, 2, 3), so the exact comparisons below hold.
  outer->getFrame()->setLocalTranslate(1, 0, 0);
  inner->getFrame()->setLocalTranslate(0, 2, 0);
  outer->add(inner);
  zelk::RigidBodyRef b = body("b");
  // Set before the body has an assembly. The add keeps this local position and lets the world
  // position follow from the frames above, instead of keeping the body still in the world.
  b->setLocalPosition(Vec3(0, 0, 3));
  inner->add(b);
  EXPECT_EQ(b->getPosition(), Vec3(1, 2, 3));
  EXPECT_EQ(b->getLocalPosition(), Vec3(0, 0, 3));
}

// A sub-assembly lies in one assembly at a time. "arm" starts in bay 1 (in
// "robots", or two deep through "hall"), bay 2 is in "robots"; after every
// call the arm's parent, the bays' lists, the lookups from "robots" and the
// stepping of its body agree: it is where one list holds it, or nowhere.
TEST(Assembly, AnAssemblyLiesInOneAssemblyAtATime) {
  struct Call {
    char op;     // '+' add to the bay, '-' remove from it
    int bay;     // 1 or 2
    bool result;
    int after;   // the bay that holds the arm after the call, 0 for none
  };
  // Rows start with the arm in bay 1. Traced for "added twice": the add to bay 2 moves it there,
  // the same add again is refused as it already lies there, and the add to bay 1 moves it back
  // with no remove between.
  const std::vector<std::pair<const char*, std::vector<Call>>> cases = {
      {"add then remove", {{'+', 2, true, 2}, {'-', 1, false, 2}}},
      {"remove then add", {{'-', 1, true, 0}, {'+', 2, true, 2}}},
      {"added twice", {{'+', 2, true, 2}, {'+', 2, false, 2}, {'+', 1, true, 1}}},
      {"removed twice", {{'-', 1, true, 0}, {'-', 1, false, 0}, {'+', 1, true, 1}}},
      {"added to a second and removed from it", {{'+', 2, true, 2}, {'-', 2, true, 0}, {'-', 1, false, 0}}},
  };
  for (bool deep : {false, true})
    for (const auto& [name, calls] : cases) {
      SCOPED_TRACE(std::string(name) + (deep ? ", two deep" : ""));
      zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
      // At 1 m/s a step of 0.5 s moves the link exactly 0.5, a value doubles hold exactly, so
      // positions can be compared with EXPECT_EQ.
      sim->setTimeStep(0.5);
      zelkSDK::AssemblyRef robots = new zelkSDK::Assembly(Name("robots")), hall = new zelkSDK::Assembly(Name("hall"));
      // Index 0 is left null so that a bay's number is its index, and an `after` of 0 gives the
      // null parent expected of an arm that lies nowhere.
      zelkSDK::AssemblyRef bays[] = {nullptr, new zelkSDK::Assembly(Name("bay1")), new zelkSDK::Assembly(Name("bay2"))};
      // The simulation takes robots while it is still empty, so the later adds and moves happen
      // below an assembly already held and must reach the simulation from there.
      sim->add(robots);
      if (deep) {
        robots->add(hall);
        hall->add(bays[1]);
      } else {
        robots->add(bays[1]);
      }
      robots->add(bays[2]);
      zelkSDK::AssemblyRef arm = new zelkSDK::Assembly(Name("arm"));
      zelk::RigidBodyRef link = body("link");
      link->setMotionControl(zelk::RigidBody::DYNAMICS);
      link->setVelocity(Vec3(1, 0, 0));
      arm->add(link);
      bays[1]->add(arm);
      for (const Call& call : calls) {
        SCOPED_TRACE(std::string(1, call.op) + std::to_string(call.bay));
        EXPECT_EQ(call.op == '+' ? bays[call.bay]->add(arm) : bays[call.bay]->remove(arm.get()), call.result);
        EXPECT_EQ(arm->getParent(), bays[call.after].get());
        for (int bay : {1, 2}) {
          const auto& held = bays[bay]->getAssemblies();
          // Counts instead of searching, so an arm listed twice in one bay fails as surely as one
          // left behind in the other.
          EXPECT_EQ(std::count(held.begin(), held.end(), arm), bay == call.after ? 1 : 0) << "bay " << bay;
        }
        EXPECT_EQ(robots->getAssembly(Name("arm")), call.after ? arm.get() : nullptr);
        EXPECT_EQ(robots->getRigidBody(Name("link")), call.after ? link.get() : nullptr);
        // Read just before the step, because the link's distance so far depends on how many
        // earlier calls left it inside the simulation.
        const double x = link->getPosition().x();
        sim->stepForward();
        EXPECT_EQ(link->getPosition().x(), call.after ? x + 0.5 : x);  // stepped where it lies, only there
      }
    }
}

// The list an assembly leaves may hold its last reference: it moves alive.
TEST(Assembly, AMoveKeepsAnAssemblyHeldOnlyByItsListAlive) {
  zelkSDK::AssemblyRef first = new zelkSDK::Assembly(), second = new zelkSDK::Assembly();
  // An observer_ptr does not keep its target alive and reads null once the target is gone, so it
  // can tell whether the assembly survived the move.
  zelk::observer_ptr<zelkSDK::Assembly> moved;
  {
    zelkSDK::AssemblyRef only = new zelkSDK::Assembly(Name("only"));
    first->add(only);
    moved = only.get();
  }
  // When the inner block ends, first's list holds the only reference. The move must take a new one
  // before that list lets go, or the assembly would be destroyed halfway.
  ASSERT_TRUE(second->add(moved.get()));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(first->getAssemblies().empty());
  EXPECT_EQ(second->getAssembly(Name("only")), moved.get());
  EXPECT_FALSE(moved->add(second.get()));  // an ancestor, still
}

TEST(RigidBody, GeometriesFollowTheBodyAndAreFoundByName) {
  zelk::RigidBodyRef b = body("b");
  zelkCollide::GeometryRef g = new zelkCollide::Geometry(new zelkCollide::Sphere(0.5));
  g->setName("ball");
  g->setLocalTransform(zelk::AffineMatrix4x4::translate(0, 0, 1));
  EXPECT_TRUE(b->add(g, false));
  EXPECT_FALSE(b->add(g, false));
  zelk::RigidBodyRef other = body("other");
  EXPECT_FALSE(other->add(g, false));  // one body at a time
  // The body is moved after the geometry was added, so the world position must follow the body:
  // (5, 0, 0) plus the local offset (0, 0, 1) gives (5, 0, 1).
  b->setLocalPosition(Vec3(5, 0, 0));
  EXPECT_EQ(g->getTransform().getTranslate(), Vec3(5, 0, 1));
  EXPECT_EQ(b->getGeometry("ball"), g.get());
  EXPECT_EQ(b->getGeometry("none"), nullptr);
  EXPECT_EQ(g->getRigidBody(), b.get());
  // Both the body's frame and its centre of mass frame lead back to the body, while the geometry's
  // own frame, checked below, gives null.
  EXPECT_EQ(b->getFrame()->getRigidBody(), b.get());
  EXPECT_EQ(b->getCmFrame()->getRigidBody(), b.get());
  EXPECT_EQ(g->getFrame()->getRigidBody(), nullptr);  // a geometry frame is not a body frame
}

TEST(RigidBody, AddAtATransformPlacesTheGeometryRelativeToTheBody) {
  zelk::RigidBodyRef b = body("b");
  b->setLocalMatrix(zelk::AffineMatrix4x4(zelk::Quat(std::numbers::pi / 2, Vec3(0, 0, 1)), Vec3(5, 0, 0)));
  zelkCollide::GeometryRef g = new zelkCollide::Geometry(new zelkCollide::Box(1, 1, 1));
  auto at = zelk::AffineMatrix4x4::translate(1, 0, 0);
  EXPECT_TRUE(b->add(g, at, false));
  EXPECT_EQ(g->getLocalTransform(), at);
  EXPECT_EQ(g->getRigidBody(), b.get());
  Vec3 world = g->getTransform().getTranslate();  // (1, 0, 0) turned a quarter about Z, then moved
  // The turn takes (1, 0, 0) to (0, 1, 0), and the body's position adds (5, 0, 0), giving (5, 1,
  // 0). Sine and cosine of a rounded π/2 are not exact, hence the tolerance.
  EXPECT_NEAR(world.x(), 5, 1e-12);
  EXPECT_NEAR(world.y(), 1, 1e-12);

  // Refused (held already, or null): the transform stays as it was.
  EXPECT_FALSE(b->add(g, zelk::AffineMatrix4x4::translate(9, 9, 9), false));
  EXPECT_EQ(g->getLocalTransform(), at);
  EXPECT_FALSE(b->add(nullptr, at, false));
  // One geometry only: neither the repeat nor the null was stored.
  EXPECT_EQ(b->getGeometries().size(), 1u);
}

TEST(RigidBody, MassPropertiesAndMask) {
  zelk::RigidBodyRef b = body("b");
  auto* mp = b->getMassProperties();
  EXPECT_EQ(mp->getAutoGenerateMask(), 7u);
  mp->setMass(3.0, false);
  mp->setInertiaTensor(zelk::SPDMatrix3x3(Vec3(1, 2, 3)), false);
  EXPECT_EQ(mp->getMass(), 3.0);
  EXPECT_EQ(mp->getInertiaTensor()(1, 1), 2.0);
  // The mask starts at 7, bits 1, 2 and 4. Setting the mass and the inertia by hand with false
  // clears two of them, 1 and 4 between them, and leaves 2.
  EXPECT_EQ(mp->getAutoGenerateMask(), 2u);
  mp->setAutoGenerateMask(5);
  EXPECT_EQ(mp->getAutoGenerateMask(), 5u);
  b->setMotionControl(zelk::RigidBody::KINEMATICS);
  // Compared with the plain number, so a change to the enumerator's value fails here.
  EXPECT_EQ(b->getMotionControl(), 2);
}

TEST(GroupShape, ChildrenRemoveAndClone) {
  ref_ptr<zelkCollide::Group> group = new zelkCollide::Group();
  zelkCollide::ShapeRef box = new zelkCollide::Box(Vec3(1, 2, 3));
  zelkCollide::ShapeRef sphere = new zelkCollide::Sphere(0.5);
  group->addChild(box, zelk::AffineMatrix4x4::translate(1, 0, 0));
  group->addChild(sphere);
  zelkCollide::GeometryRef g = new zelkCollide::Geometry(group.get());
  EXPECT_EQ(g->getShape()->getType(), 0);
  // The box was added to the group before the geometry existed, so giving the group to a geometry
  // must pass the link down to the children it already has.
  EXPECT_EQ(box->getGeometry(), g.get());
  EXPECT_EQ(box->getLocalTransform().getTranslate(), Vec3(1, 0, 0));

  // The copy is deep: its children are new objects with identifiers of their own, in the same
  // order and with the same transforms. It belongs to no geometry although the original does.
  zelkCollide::ShapeRef copy = group->clone();
  auto* copied = dynamic_cast<zelkCollide::Group*>(copy.get());
  ASSERT_NE(copied, nullptr);
  ASSERT_EQ(copied->getChildren().size(), 2u);
  // Converted to a string so that the text is compared, not the addresses of two character arrays.
  EXPECT_EQ(copied->getChildren()[0]->getTypeName(), std::string("Box"));
  EXPECT_NE(copied->getChildren()[0], box);
  EXPECT_NE(copied->getChildren()[0]->getUuid(), box->getUuid());
  EXPECT_EQ(copied->getChildren()[0]->getLocalTransform().getTranslate(), Vec3(1, 0, 0));
  EXPECT_EQ(copied->getGeometry(), nullptr);

  // Removing a child of the group through the geometry.
  EXPECT_TRUE(g->remove(box));
  // The geometry's own shape is the group, so the remove had to look inside it. The group goes
  // from two children to one, and the box loses its link to the geometry.
  EXPECT_EQ(group->getChildren().size(), 1u);
  EXPECT_EQ(box->getGeometry(), nullptr);
  EXPECT_FALSE(g->remove(box));
  // Here the shape removed is the geometry's own, which leaves the geometry with no shape at all.
  EXPECT_TRUE(g->remove(group.get()));
  EXPECT_EQ(g->getShape(), nullptr);
}

TEST(Shapes, TypeCodesAndNames) {
  // The codes are written as plain numbers, not enumerators, so renumbering a shape type fails
  // here.
  struct Case {
    zelkCollide::ShapeRef shape;
    int type;
    const char* name;
  } cases[] = {{new zelkCollide::Box(1, 1, 1), 1, "Box"},
               {new zelkCollide::Cylinder(1, 2), 3, "Cylinder"},
               {new zelkCollide::Sphere(1), 6, "Sphere"},
               {new zelkCollide::Capsule(1, 2), 2, "Capsule"},
               {new zelkCollide::Group(), 0, "Group"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.shape->getType(), c.type) << c.name;
    EXPECT_STREQ(c.shape->getTypeName(), c.name);
    // clone returns the base shape type; the code shows that the copy is still of the same kind.
    EXPECT_EQ(c.shape->clone()->getType(), c.type);
  }
}

TEST(Geometry, FlagsGroupsAndDefaultMaterial) {
  zelkCollide::GeometryRef g = new zelkCollide::Geometry(Name("g"));
  EXPECT_EQ(g->getShape(), nullptr);
  EXPECT_TRUE(g->getEnableCollisions());
  // A geometry given no material of its own answers with the shared default one, not null.
  EXPECT_EQ(g->getMaterial(), zelk::Material::getDefaultMaterial());
  zelk::MaterialRef steel = new zelk::Material("steel");
  g->setMaterial(steel);
  EXPECT_EQ(g->getMaterial(), steel.get());
  g->setEnableCollisions(false);
  g->setEnableMassProperties(false);
  g->addGroup(Name("wheels"), false);
  g->addGroup(Name("chassis"));
  g->addGroup(Name("wheels"));
  g->addGroup(7u);
  EXPECT_FALSE(g->getEnableCollisions());
  EXPECT_FALSE(g->getEnableMassProperties());
  // Three adds by name leave two entries, since "wheels" came twice. The group given by number, 7,
  // is not counted among the names.
  EXPECT_EQ(g->getGroupsSet().getNames().size(), 2u);
  EXPECT_TRUE(zelkCollide::CollisionGroupManager::hasGroup(g->getGroupsSet(), Name("chassis")));
  EXPECT_TRUE(zelkCollide::CollisionGroupManager::hasGroup(g->getGroupsSet(), 7u));
  EXPECT_FALSE(zelkCollide::CollisionGroupManager::hasGroup(g->getGroupsSet(), 8u));
}

TEST(Space, DisabledPairsAreUnorderedAndInOrder) {
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  auto* space = sim->getSpace();
  space->setEnablePair(Name("a"), Name("b"), false);
  space->setEnablePair(Name("b"), Name("a"), false);  // the same pair
  space->setEnablePair(Name("c"), Name("a"), false);
  // Pairs given by number go into a list of their own, which is why the state below shows two
  // pairs of names and one of ids.
  space->setEnablePair(3u, 1u, false);
  EXPECT_FALSE(space->getEnablePair(Name("b"), Name("a")));
  // A pair that was never set counts as enabled, even though b and c both appear in disabled pairs
  // with a.
  EXPECT_TRUE(space->getEnablePair(Name("b"), Name("c")));
  auto state = space->findDisabledCollisionsState();
  ASSERT_EQ(state.getDisabledNames().size(), 2u);
  // The pair keeps the order it was given in: c comes first although "a" sorts before it. The
  // swapped repeat of a and b added no entry, so this pair has index 1.
  EXPECT_EQ(state.getDisabledNames()[1].first, Name("c"));
  ASSERT_EQ(state.getDisabledIds().size(), 1u);
  // Enabling a pair takes its entry out, so two disabled pairs of names become one.
  space->setEnablePair(Name("a"), Name("b"), true);
  EXPECT_EQ(space->findDisabledCollisionsState().getDisabledNames().size(), 1u);
}

TEST(MaterialManager, ContactMaterialsByUnorderedPair) {
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  auto* manager = sim->getMaterialManager();
  zelk::MaterialRef steel = new zelk::Material("steel"), rubber = new zelk::Material("rubber");
  EXPECT_TRUE(manager->add(steel));
  EXPECT_FALSE(manager->add(steel));
  // The plain getter creates nothing: it gives null until the pair has a contact material.
  EXPECT_EQ(manager->getContactMaterial(steel, rubber), nullptr);
  zelk::ContactMaterial* cm = manager->getOrCreateContactMaterial(rubber, steel);
  ASSERT_NE(cm, nullptr);
  EXPECT_EQ(manager->getContactMaterial(steel, rubber), cm);
  EXPECT_EQ(manager->getOrCreateContactMaterial(steel, rubber), cm);
  EXPECT_EQ(manager->getContactMaterialVector().size(), 1u);
  // Only steel was added by hand. Rubber is there because a contact material was made for it, so
  // asking for one also registers its materials.
  EXPECT_EQ(manager->getMaterialVector().size(), 2u);
  EXPECT_EQ(manager->getMaterial("rubber"), rubber.get());
  EXPECT_EQ(manager->getOrCreateContactMaterial(steel, nullptr), nullptr);
  // A material paired with itself is a pair like another and gets its own contact material,
  // distinct from the one for steel and rubber.
  ref_ptr<zelk::ContactMaterial> self = manager->getOrCreateContactMaterial(steel, steel);
  EXPECT_NE(self.get(), cm);
  ref_ptr<zelk::ContactMaterial> second = new zelk::ContactMaterial(steel, rubber);
  EXPECT_FALSE(manager->add(second));  // the pair already has one
}

TEST(ContactMaterial, SettersHaveGetters) {
  zelk::MaterialRef m = new zelk::Material("m");
  m->getBulkMaterial()->setDensity(7800);
  m->getBulkMaterial()->setYoungsModulus(2e11);
  zelk::MaterialRef copy = new zelk::Material("copy", m);
  EXPECT_EQ(copy->getBulkMaterial()->getDensity(), 7800);
  ref_ptr<zelk::ContactMaterial> cm = new zelk::ContactMaterial(m, copy);
  cm->setFrictionCoefficient(0.3);
  // Set after the call that names no direction, and kept apart from it: the getter without a
  // direction still gives 0.3, the secondary one 0.7.
  cm->setFrictionCoefficient(0.7, zelk::ContactMaterial::SECONDARY_DIRECTION);
  // Set with 2 and read back below at index 0, so that argument must reach index 0 as well.
  cm->setTangentialRestitution(0.2, 2);
  cm->setRestitution(0.1);
  cm->setAdhesion(5, 0.01);
  cm->setUseContactAreaApproach(true);
  cm->setYoungsModulus(1e16);
  cm->setDamping(0.05);
  // The getters are to give back the stored numbers untouched, so exact comparison is right even
  // for values such as 0.3 that doubles only approximate.
  EXPECT_EQ(cm->getFrictionCoefficient(), 0.3);
  EXPECT_EQ(cm->getFrictionCoefficient(zelk::ContactMaterial::SECONDARY_DIRECTION), 0.7);
  EXPECT_EQ(cm->getTangentialRestitution(0), 0.2);
  EXPECT_EQ(cm->getRestitution(), 0.1);
  EXPECT_EQ(cm->getAdhesion(), 5);
  EXPECT_EQ(cm->getAdhesiveOverlap(), 0.01);
  EXPECT_TRUE(cm->getUseContactAreaApproach());
  EXPECT_EQ(cm->getYoungsModulus(), 1e16);
  EXPECT_EQ(cm->getDamping(), 0.05);

  zelk::RigidBodyRef ref = body("ref");
  ref_ptr<zelk::ConstantNormalForceOrientedBoxFrictionModel> friction =
      new zelk::ConstantNormalForceOrientedBoxFrictionModel(100, ref->getFrame(), Vec3(1, 0, 0), 1, true);
  friction->setSolveType(zelk::FrictionModel::DIRECT_AND_ITERATIVE);
  cm->setFrictionModel(friction);
  // The contact material hands out its friction model as a general one; the cast shows that the
  // oriented box model given to it, with its reference frame, is still behind it.
  auto* read = dynamic_cast<zelk::OrientedBoxFrictionModel*>(cm->getFrictionModel());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->getReferenceFrame()->getRigidBody(), ref.get());
  EXPECT_EQ(read->getSolveType(), 4);
  EXPECT_TRUE(friction->getEnableScaleWithDepth());
  EXPECT_EQ(friction->getNormalForceMagnitude(), 100);
}

TEST(MergedBody, EdgesFormAStar) {
  zelk::RigidBodyRef a = body("a"), b = body("b"), c = body("c");
  ref_ptr<zelk::MergedBody> merged = new zelk::MergedBody();
  EXPECT_TRUE(merged->add(new zelk::MergedBody::EmptyEdgeInteraction(a, b)));
  EXPECT_TRUE(merged->add(new zelk::MergedBody::EmptyEdgeInteraction(a, c)));
  // An edge with only one body. It has a reference of its own here because the refused add leaves
  // it without another holder.
  ref_ptr<zelk::MergedBody::EmptyEdgeInteraction> loose = new zelk::MergedBody::EmptyEdgeInteraction(a, nullptr);
  EXPECT_FALSE(merged->add(loose));
  // Bodies are listed once, in the order the edges first name them: a and b from the first edge,
  // then only c from the second, as a is known already. The refused edge adds nothing.
  EXPECT_EQ(merged->getRigidBodies(), (zelk::Vector<zelk::RigidBody*>{a.get(), b.get(), c.get()}));
}

TEST(ObserverFrame, PoseOnBodyAndRelativeToAnother) {
  zelk::RigidBodyRef b = body("b");
  b->setLocalRotation(zelk::Quat(std::numbers::pi / 2, Vec3::Z_AXIS()));
  b->setLocalPosition(Vec3(1, 0, 0));
  // The offset (1, 0, 0) is in the body's frame. The quarter turn makes it (0, 1, 0), and the
  // body's position (1, 0, 0) brings the frame to (1, 1, 0).
  zelk::ObserverFrameRef onBody = new zelk::ObserverFrame(b, zelk::AffineMatrix4x4::translate(1, 0, 0));
  // Without a body the matrix is the pose in the world itself.
  zelk::ObserverFrameRef world = new zelk::ObserverFrame(nullptr, zelk::AffineMatrix4x4::translate(0, 0, 5));
  Vec3 p = onBody->getPosition();
  EXPECT_NEAR(p[0], 1, 1e-12);
  EXPECT_NEAR(p[1], 1, 1e-12);
  EXPECT_EQ(world->getPosition(), Vec3(0, 0, 5));
  // The world frame is not turned, so the relative position is a plain difference, (1, 1, 0) - (0,
  // 0, 5), with -5 along Z.
  Vec3 rel = onBody->getRelativePosition(world);
  EXPECT_NEAR(rel[2], -5, 1e-12);
  EXPECT_EQ(onBody->getRelativePosition(nullptr), onBody->getPosition());
  // The body has no linear velocity, so what the frame reads comes from the turning alone. Its arm
  // is (1, 1, 0) - (1, 0, 0) = (0, 1, 0), measured from the body and not from the world origin.
  b->setAngularVelocity(Vec3(0, 0, 1));
  Vec3 v = onBody->getVelocity();  // ω × r before any step: (0,0,1) × (0,1,0)
  EXPECT_NEAR(v[0], -1, 1e-12);
  EXPECT_NEAR(v[1], 0, 1e-12);
}

}  // namespace
