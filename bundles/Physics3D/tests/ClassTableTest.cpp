// Every class of the bundle through its factory: the type list, the entry
// listing and the object-field listing, one row per class.
#include <algorithm>
#include <map>
#include <set>

#include <gmock/gmock.h>

#include "Physics3DTestSupport.h"

namespace tavrin::Physics3D::test {
namespace {

using ::testing::ElementsAreArray;

using Names = std::vector<std::string>;

// Compares what each Physics3D class reports about itself with a table written by hand. classRows
// builds that table, partly as literal rows and partly in loops over the joint kinds, and typeList
// turns the base keys into the expected chain of types. The first test makes an object for each
// row and reads its listings while fresh and again once its object members are filled; the second
// holds the table against the registry in both directions. The remaining tests store values by
// name and check where they end up. A new class needs a row and a higher count in the first test.
struct ClassRow {
  std::string key;   // below tavrin, with "::"
  // Must be the key of another row or of kPhysicsBases, since typeList looks it up with at(),
  // which throws std::out_of_range for an unknown key. The base's row may stand anywhere in the
  // table, because the lookup map is filled before it is used.
  std::string base;  // the key of the class it extends; "" for tavrin::Core::Object
  // The order counts as well as the names: the listing is matched element by element, and the rows
  // keep byte order.
  Names entries;     // extractEntriesTo, before Object's own
  // These names are also in entries, but plain values and arrays are left out: TriMesh has indices
  // and vertices as entries and neither of them here. Place i must belong to slot i of the object
  // listing, because the first test pairs the two by position.
  Names objects;     // the members extractObjectFieldsTo lists, before Object's own
};

// The bases these classes take from the Physics bundle.
const std::map<std::string, std::string> kPhysicsBases = {
    {"Physics::Bodies::Body", ""},
    {"Physics::Bodies::Inertia", ""},
    {"Physics::Bodies::Kinematics", ""},
    {"Physics::Charges::Charge", ""},
    {"Physics::Charges::ContactGeometry", "Physics::Charges::Charge"},
    {"Physics::System", ""},
    {"Physics::Interactions::Interaction", ""},
    {"Physics::Interactions::Interaction1DOF", "Physics::Interactions::Interaction"},
    {"Physics::Interactions::SurfaceContact::Model", ""},
    {"Physics::Signals::Input", ""},
    {"Physics::Signals::Output", ""},
};

// Direction members of each joint kind, in byte order.
const Names kBallDirections{"along_cross", "along_main", "along_normal"};
// Both members of the main axis are missing here, along and around, which leaves four of the six
// that a lock has.
const Names kCylindricalDirections{"along_cross", "along_normal", "around_cross", "around_normal"};
// Only around_main is missing: the hinge turns about its main axis and is held in the other five
// directions.
const Names kHingeDirections{"along_cross", "along_main", "along_normal", "around_cross", "around_normal"};
// The full set of six; the lists of the other joint kinds are subsets of it.
const Names kLockDirections{"along_cross", "along_main",  "along_normal",
                            "around_cross", "around_main", "around_normal"};
// The counterpart of the hinge: along_main is missing instead of around_main.
const Names kPrismaticDirections{"along_cross", "along_normal", "around_cross", "around_main", "around_normal"};

// Takes names by value, so the shared lists below stay unchanged. Sorting after the append lets
// callers give the additions in one group: enable_snap added to interaction lands before enabled,
// because '_' comes before 'd' in byte order. Duplicates are not removed, so a name already in the
// base list must not be given again.
Names plus(Names names, const Names& more) {
  names.insert(names.end(), more.begin(), more.end());
  std::sort(names.begin(), names.end());
  return names;
}

// Yields 56 literal rows, then 3 families of 11 rows and 6 clearance rows, 95 in all. The order of
// the rows has no effect on the tests.
std::vector<ClassRow> classRows() {
  const Names geometry{"enable_collisions", "include_in_mass_properties", "local_transform", "material"};
  const Names geometryObjects{"local_transform", "material"};
  const Names connector{"main_axis", "normal", "position"};
  // charges is an entry but does not appear among the object members in the next list, which
  // therefore has two names: the input and the output.
  const Names interaction{"charges", "enable_interaction_input", "enabled", "interaction_enabled_output"};
  const Names interactionObjects{"enable_interaction_input", "interaction_enabled_output"};
  const Names mate = plus(interaction, {"clearance", "dissipation", "enable_snap", "flexibility", "toughness"});
  // enable_snap is left out because it is an entry without an object slot. A mate thus has 4 + 5 =
  // 9 entries but 2 + 4 = 6 object members.
  const Names mateObjects = plus(interactionObjects, {"clearance", "dissipation", "flexibility", "toughness"});
  const Names oneDof = plus(interaction, {"max_effort", "min_effort"});
  const Names velocityMotor = plus(oneDof, {"gain", "target_speed", "zero_speed_as_spring",
                                            "zero_speed_spring_dissipation", "zero_speed_spring_flexibility"});
  // Of the five names a velocity motor adds, only the spring's dissipation and flexibility hold
  // objects; gain, target_speed and zero_speed_as_spring are listed as entries alone.
  const Names velocityMotorObjects =
      plus(interactionObjects, {"zero_speed_spring_dissipation", "zero_speed_spring_flexibility"});
  const Names spring = plus(oneDof, {"dissipation", "flexibility"});
  const Names springObjects = plus(interactionObjects, {"dissipation", "flexibility"});
  // start and end bring the entries from 8 to 10 but add no object member, so the range rows use
  // springObjects as it is.
  const Names range = plus(spring, {"end", "start"});
  // Used in the rows without passing through plus, so nothing sorts it: a name added here has to
  // be put in its byte-order place by hand. Of the ten entries, enabled and the two restitutions
  // are missing from the object list that follows.
  const Names contactModel{"adhesion", "clearance",          "dissipation",        "enabled",
                           "friction", "material_1",         "material_2",         "normal_flexibility",
                           "normal_restitution", "tangential_restitution"};
  const Names contactModelObjects{"adhesion",   "clearance",  "dissipation",       "friction",
                                  "material_1", "material_2", "normal_flexibility"};
  const Names input{"reference_id", "source", "type"};
  const Names output{"enabled", "source", "type"};
  // Shared by the outputs under Signals::MateConnector. Two of these, the linear and angular
  // velocity outputs, extend the plain velocity outputs rather than MateConnector::Output; their
  // bases have no relative_to, so these classes add it themselves.
  const Names connectorOutput{"enabled", "relative_to", "source", "type"};
  const Names system{"kinematically_controlled", "local_transform", "reference_body"};

  std::vector<ClassRow> rows = {
      {"Physics3D::Bodies::Body", "Physics::Bodies::Body", {"inertia", "kinematics"}, {"inertia", "kinematics"}},
      {"Physics3D::Bodies::Inertia", "Physics::Bodies::Inertia", {"mass", "tensor"}, {"tensor"}},
      {"Physics3D::Bodies::Kinematics", "Physics::Bodies::Kinematics", {"local_transform"}, {"local_transform"}},
      {"Physics3D::Bodies::RigidBody", "Physics3D::Bodies::Body",
       {"angular_velocity_world_input", "angular_velocity_world_output", "inertia", "is_dynamic", "kinematics",
        "linear_velocity_world_input", "linear_velocity_world_output", "position_output", "rpy_output"},
       {"angular_velocity_world_input", "angular_velocity_world_output", "inertia", "kinematics",
        "linear_velocity_world_input", "linear_velocity_world_output", "position_output", "rpy_output"}},
      {"Physics3D::Bodies::RigidBodyKinematics", "Physics3D::Bodies::Kinematics",
       {"initial_local_angular_velocity", "initial_local_linear_velocity", "local_cm_transform", "local_transform"},
       {"initial_local_angular_velocity", "initial_local_linear_velocity", "local_cm_transform", "local_transform"}},

      {"Physics3D::Charges::ContactGeometry", "Physics::Charges::ContactGeometry", geometry, geometryObjects},
      {"Physics3D::Charges::Box", "Physics3D::Charges::ContactGeometry", plus(geometry, {"size"}),
       plus(geometryObjects, {"size"})},
      {"Physics3D::Charges::Capsule", "Physics3D::Charges::ContactGeometry", plus(geometry, {"height", "radius"}),
       geometryObjects},
      {"Physics3D::Charges::Cylinder", "Physics3D::Charges::ContactGeometry", plus(geometry, {"height", "radius"}),
       geometryObjects},
      {"Physics3D::Charges::Sphere", "Physics3D::Charges::ContactGeometry", plus(geometry, {"radius"}),
       geometryObjects},
      {"Physics3D::Charges::TriMeshGeometry", "Physics3D::Charges::ContactGeometry", geometry, geometryObjects},
      {"Physics3D::Charges::TriMesh", "Physics3D::Charges::TriMeshGeometry", plus(geometry, {"indices", "vertices"}),
       geometryObjects},
      {"Physics3D::Charges::ConvexMesh", "Physics3D::Charges::TriMeshGeometry", plus(geometry, {"vertices"}),
       geometryObjects},
      {"Physics3D::Charges::ExternalTriMeshGeometry", "Physics3D::Charges::TriMeshGeometry",
       plus(geometry, {"path", "scale"}), plus(geometryObjects, {"scale"})},
      {"Physics3D::Charges::MateConnector", "Physics::Charges::Charge", connector, connector},
      {"Physics3D::Charges::AdaptiveMateConnector", "Physics3D::Charges::MateConnector", connector, connector},
      {"Physics3D::Charges::World", "Physics3D::Charges::MateConnector", connector, connector},
      {"Physics3D::Charges::RedirectedMateConnector", "Physics3D::Charges::MateConnector",
       plus(connector, {"redirected_parent"}), plus(connector, {"redirected_parent"})},
      {"Physics3D::Charges::StructuralPlanarConnector", "Physics3D::Charges::RedirectedMateConnector",
       plus(connector, {"angle", "redirected_parent", "x", "y"}), plus(connector, {"redirected_parent"})},

      {"Physics3D::Interactions::Mate", "Physics::Interactions::Interaction", mate, mateObjects},
      {"Physics3D::Interactions::Ball", "Physics3D::Interactions::Mate", mate, mateObjects},
      {"Physics3D::Interactions::Lock", "Physics3D::Interactions::Mate", mate, mateObjects},
      {"Physics3D::Interactions::Cylindrical", "Physics3D::Interactions::Mate",
       plus(mate, {"friction_rotational", "friction_translational", "initial_angle", "initial_position"}),
       plus(mateObjects, {"friction_rotational", "friction_translational"})},
      {"Physics3D::Interactions::Hinge", "Physics3D::Interactions::Mate",
       plus(mate, {"angle_output", "angular_velocity_output", "friction", "initial_angle"}),
       plus(mateObjects, {"angle_output", "angular_velocity_output", "friction"})},
      {"Physics3D::Interactions::Prismatic", "Physics3D::Interactions::Mate",
       plus(mate, {"friction", "initial_position", "position_output", "velocity_output"}),
       plus(mateObjects, {"friction", "position_output", "velocity_output"})},

      {"Physics3D::Interactions::ForceMotor", "Physics::Interactions::Interaction1DOF",
       {"charges", "default_force", "enable_interaction_input", "enabled", "force_input", "force_output",
        "interaction_enabled_output", "max_effort", "min_effort"},
       {"enable_interaction_input", "force_input", "force_output", "interaction_enabled_output"}},
      {"Physics3D::Interactions::TorqueMotor", "Physics::Interactions::Interaction1DOF",
       {"charges", "default_torque", "enable_interaction_input", "enabled", "interaction_enabled_output",
        "max_effort", "min_effort", "torque_input", "torque_output"},
       {"enable_interaction_input", "interaction_enabled_output", "torque_input", "torque_output"}},
      {"Physics3D::Interactions::VelocityMotor", "Physics::Interactions::Interaction1DOF", velocityMotor,
       velocityMotorObjects},
      {"Physics3D::Interactions::LinearVelocityMotor", "Physics3D::Interactions::VelocityMotor",
       plus(velocityMotor, {"force_output", "target_linear_velocity_input", "target_linear_velocity_output"}),
       plus(velocityMotorObjects,
            {"force_output", "target_linear_velocity_input", "target_linear_velocity_output"})},
      {"Physics3D::Interactions::RotationalVelocityMotor", "Physics3D::Interactions::VelocityMotor",
       plus(velocityMotor, {"target_angular_velocity_input", "target_angular_velocity_output", "torque_output"}),
       plus(velocityMotorObjects,
            {"target_angular_velocity_input", "target_angular_velocity_output", "torque_output"})},
      {"Physics3D::Interactions::SpringInteraction1DOF", "Physics::Interactions::Interaction1DOF", spring,
       springObjects},
      {"Physics3D::Interactions::LinearSpring", "Physics3D::Interactions::SpringInteraction1DOF",
       plus(spring, {"force_output", "position", "target_position_input", "target_position_output"}),
       plus(springObjects, {"force_output", "target_position_input", "target_position_output"})},
      {"Physics3D::Interactions::TorsionSpring", "Physics3D::Interactions::SpringInteraction1DOF",
       plus(spring, {"angle", "target_angle_input", "target_angle_output", "torque_output"}),
       plus(springObjects, {"target_angle_input", "target_angle_output", "torque_output"})},
      {"Physics3D::Interactions::RangeInteraction1DOF", "Physics::Interactions::Interaction1DOF", range,
       springObjects},
      {"Physics3D::Interactions::RotationalRange", "Physics3D::Interactions::RangeInteraction1DOF", range,
       springObjects},
      // The twelve entries of a linear range.
      {"Physics3D::Interactions::LinearRange", "Physics3D::Interactions::RangeInteraction1DOF",
       {"charges", "dissipation", "enable_interaction_input", "enabled", "end", "flexibility", "force_output",
        "interaction_enabled_output", "max_effort", "min_effort", "position_output", "start"},
       plus(springObjects, {"force_output", "position_output"})},

      {"Physics3D::Interactions::SurfaceContact::PatchElasticityDryFrictionModel",
       "Physics::Interactions::SurfaceContact::Model", contactModel, contactModelObjects},
      {"Physics3D::Interactions::SurfaceContact::PointwiseElasticityDryFrictionModel",
       "Physics::Interactions::SurfaceContact::Model", contactModel, contactModelObjects},

      {"Physics3D::Signals::LinearVelocity3DInput", "Physics::Signals::Input", input, {"source"}},
      {"Physics3D::Signals::AngularVelocity3DInput", "Physics::Signals::Input", input, {"source"}},
      {"Physics3D::Signals::Torque3DInput", "Physics::Signals::Input", input, {"source"}},
      {"Physics3D::Signals::LinearVelocity3DOutput", "Physics::Signals::Output", output, {"source"}},
      {"Physics3D::Signals::AngularVelocity3DOutput", "Physics::Signals::Output", output, {"source"}},
      {"Physics3D::Signals::Position3DOutput", "Physics::Signals::Output", output, {"source"}},
      {"Physics3D::Signals::RPYOutput", "Physics::Signals::Output", output, {"source"}},
      {"Physics3D::Signals::Torque3DOutput", "Physics::Signals::Output", output, {"source"}},
      {"Physics3D::Signals::MateConnector::Output", "Physics::Signals::Output", connectorOutput,
       {"relative_to", "source"}},
      {"Physics3D::Signals::MateConnector::PositionOutput", "Physics3D::Signals::MateConnector::Output",
       connectorOutput, {"relative_to", "source"}},
      {"Physics3D::Signals::MateConnector::RPYOutput", "Physics3D::Signals::MateConnector::Output",
       connectorOutput, {"relative_to", "source"}},
      {"Physics3D::Signals::MateConnector::Acceleration3DOutput", "Physics3D::Signals::MateConnector::Output",
       connectorOutput, {"relative_to", "source"}},
      {"Physics3D::Signals::MateConnector::AngularAcceleration3DOutput",
       "Physics3D::Signals::MateConnector::Output", connectorOutput, {"relative_to", "source"}},
      {"Physics3D::Signals::MateConnector::LinearVelocity3DOutput", "Physics3D::Signals::LinearVelocity3DOutput",
       connectorOutput, {"relative_to", "source"}},
      {"Physics3D::Signals::MateConnector::AngularVelocity3DOutput", "Physics3D::Signals::AngularVelocity3DOutput",
       connectorOutput, {"relative_to", "source"}},

      {"Physics3D::System", "Physics::System", system, {"local_transform", "reference_body"}},
      {"Physics3D::StructuralComponent", "Physics3D::System", system, {"local_transform", "reference_body"}},
      {"Physics3D::StructuralPlane", "Physics3D::StructuralComponent", system,
       {"local_transform", "reference_body"}},
  };

  // The joint property families: a root, a per-joint class for each joint
  // kind, and a subclass of it that adds one Real.
  const std::pair<std::string, Names> kinds[] = {{"Ball", kBallDirections},
                                                 {"Cylindrical", kCylindricalDirections},
                                                 {"Hinge", kHingeDirections},
                                                 {"Lock", kLockDirections},
                                                 {"Prismatic", kPrismaticDirections}};
  // One family gives 1 + 5 * 2 = 11 rows: the root, then perJoint and sub for each of the five
  // joint kinds. root is used as written and must not hold the placeholder, while perJoint and sub
  // need it.
  struct Family {
    std::string ns, root, perJoint, sub, scalar;  // "{}" stands for the joint kind
  } families[] = {
      {"Flexibility", "DefaultMateFlexibility", "Default{}Flexibility", "LinearElastic{}Flexibility",
       "default_stiffness"},
      {"Dissipation", "DefaultMateDissipation", "Default{}Dissipation", "{}MechanicalDamping", "default_damping"},
      {"Toughness", "DefaultMateToughness", "Default{}Toughness", "{}ThresholdFracture", "default_limit"},
  };
  // Works on its own copy of the pattern and returns a new string, so the family's pattern can be
  // used again for the next kind: "Default{}Flexibility" with "Hinge" gives
  // "DefaultHingeFlexibility". Only the first placeholder is replaced, and a pattern without one
  // makes replace throw std::out_of_range.
  auto named = [](std::string pattern, const std::string& kind) { return pattern.replace(pattern.find("{}"), 2, kind); };
  for (const auto& f : families) {
    const std::string prefix = "Physics3D::Interactions::" + f.ns + "::";
    // The root extends Core::Object directly and has no members; the directions first appear in
    // the per-joint classes.
    rows.push_back({prefix + f.root, "", {}, {}});
    for (const auto& [kind, directions] : kinds) {
      // The directions serve as both lists because each direction member holds an object.
      rows.push_back({prefix + named(f.perJoint, kind), prefix + f.root, directions, directions});
      // The added scalar is a plain number, so it joins the entries but not the object members.
      // For a ball flexibility that makes four entries, default_stiffness last, against three
      // object slots.
      rows.push_back({prefix + named(f.sub, kind), prefix + named(f.perJoint, kind), plus(directions, {f.scalar}),
                      directions});
    }
  }
  // Clearance folds the rotations into one member.
  const std::string clearance = "Physics3D::Interactions::Clearance::";
  rows.push_back({clearance + "DefaultMateClearance", "", {}, {}});
  // Written out rather than derived from the direction lists, since around_all_axes replaces the
  // separate rotations: a hinge goes from five members to four. A ball has no rotation member to
  // fold and keeps its three directions.
  const std::pair<std::string, Names> clearances[] = {
      {"ConstantBallClearance", kBallDirections},
      {"ConstantCylindricalClearance", {"along_cross", "along_normal", "around_all_axes"}},
      {"ConstantHingeClearance", {"along_cross", "along_main", "along_normal", "around_all_axes"}},
      {"ConstantLockClearance", {"along_cross", "along_main", "along_normal", "around_all_axes"}},
      {"ConstantPrismaticClearance", {"along_cross", "along_normal", "around_all_axes"}}};
  // Clearances have a single level below the root, with no subclass adding a scalar, and their
  // members all hold objects, so the same list fills both columns.
  for (const auto& [name, members] : clearances) {
    rows.push_back({clearance + name, clearance + "DefaultMateClearance", members, members});
  }
  return rows;
}

// Recurses to the root before adding its own name, so the result runs from the base to the most
// derived class. For Physics3D::Bodies::Body it is tavrin::Core::Object,
// tavrin::Physics::Bodies::Body, tavrin::Physics3D::Bodies::Body. The bases must not form a ring,
// or the recursion would not end.
Names typeList(const std::string& key, const std::map<std::string, std::string>& bases) {
  if (key.empty()) return {"tavrin::Core::Object"};
  Names out = typeList(bases.at(key), bases);
  out.push_back("tavrin::" + key);
  return out;
}

class ClassTableTest : public Physics3DTest {
 protected:
  // Gives each named object member an object it keeps: the first of a fresh
  // object of every registered class that it does not store as empty. Then
  // every member holds an object of its own and the listing can be checked
  // member by member. Returns the members that keep no object at all.
  Names fillObjectMembers(Object& object, const Names& members) {
    // The namespace is required: inside the class the bare name finds this two-argument method and
    // hides the helper that takes the registry.
    return bundletest::fillObjectMembers(registry, object, members);
  }
};

using bundletest::objectOf;

TEST_F(ClassTableTest, EveryClassHasItsTypeListAndListings) {
  const auto rows = classRows();
  // Counts rows rather than distinct keys, so an accidentally dropped or doubled row is noticed
  // here, before any object is made.
  ASSERT_EQ(rows.size(), 95u);
  auto bases = kPhysicsBases;
  // All rows go into the map before the first chain is built, so a class may stand above its base
  // in the table.
  for (const auto& row : rows) bases[row.key] = row.base;
  for (const auto& row : rows) {
    // Adds the class key to each failure message in this pass; the compared lists alone would
    // often not tell which class failed.
    SCOPED_TRACE(row.key);
    // A missing factory ends the whole test, not just this pass, because make needs the factory.
    // Rows after it are then not checked.
    ASSERT_TRUE(registry.factories.contains(row.key));
    auto object = make(row.key);
    EXPECT_THAT(object->getTypeList(), ElementsAreArray(typeList(row.key, bases)));
    // The class record holds the same chain, bases from the Physics bundle included.
    Names chain;
    for (const auto* record : object->classRecord().chain) chain.push_back(record->name);
    EXPECT_THAT(chain, ElementsAreArray(typeList(row.key, bases)));
    EXPECT_THAT(entryNames(*object), ElementsAreArray(row.entries));
    // A fresh object lists each object member, empty, and nothing else.
    Object::ObjectList fields;
    object->extractObjectFieldsTo(fields);
    // An empty member still takes up a slot, so the count can be checked before anything is
    // stored.
    EXPECT_EQ(fields.size(), row.objects.size());
    EXPECT_TRUE(std::all_of(fields.begin(), fields.end(), [](const auto& field) { return !field; }));
    // No class carries the torque signals' traits, so their source stays empty.
    const bool torque = row.key.find("Torque3D") != std::string::npos;
    // Comparing the names of the members left empty, rather than a count, shows in the failure
    // which member accepted no registered class. The Torque3D text matches the torque input and
    // output signals, but not TorqueMotor.
    EXPECT_EQ(fillObjectMembers(*object, row.objects), torque ? Names{"source"} : Names{});
    // Cleared so that the second listing is counted without the empty slots of the first.
    fields.clear();
    object->extractObjectFieldsTo(fields);
    // Has to stop the test on a mismatch, because the loop uses one index for both lists and would
    // otherwise read past the end of row.objects.
    ASSERT_EQ(fields.size(), row.objects.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Since the filled members hold distinct objects, two members listed in swapped order are
      // caught here; in the fresh object both slots were empty and looked alike.
      EXPECT_EQ(fields[i], objectOf(object->getDynamic(row.objects[i]))) << "object field " << row.objects[i];
    }
  }
}

TEST_F(ClassTableTest, FactoriesAreThoseOfTheTableAndNoMore) {
  std::set<std::string> registered, expected;
  for (const auto& [key, factory] : registry.factories) {
    // The registry also serves other bundles, such as Math and Physics, whose classes do not
    // belong in this table. The trailing "::" is part of the match.
    if (key.starts_with("Physics3D::")) registered.insert(key);
  }
  // A set drops repeated keys, so a doubled row would not show here; the row count in the first
  // test covers that.
  for (const auto& row : classRows()) expected.insert(row.key);
  EXPECT_EQ(registered, expected);
}

// A direction a joint kind leaves free is no member of its classes: it is
// kept among the object's own fields, and no member listing names it.
TEST_F(ClassTableTest, FreeDirectionsAreNoMembers) {
  const std::pair<const char*, const char*> free[] = {
      {"Physics3D::Interactions::Flexibility::DefaultHingeFlexibility", "around_main"},
      {"Physics3D::Interactions::Dissipation::DefaultHingeDissipation", "around_main"},
      {"Physics3D::Interactions::Toughness::DefaultPrismaticToughness", "along_main"},
      {"Physics3D::Interactions::Flexibility::LinearElasticBallFlexibility", "around_normal"},
      {"Physics3D::Interactions::Clearance::ConstantCylindricalClearance", "along_main"},
      {"Physics3D::Interactions::Clearance::ConstantBallClearance", "around_all_axes"},
  };
  for (const auto& [key, direction] : free) {
    auto object = make(key);
    // The same flexibility object serves every pair, also under the toughness and clearance
    // classes: a field held by name takes it whatever the family.
    auto value = make("Physics::Interactions::Flexibility::Rigid");
    object->setDynamic(direction, Any(value));
    EXPECT_EQ(object->getDynamic(direction).asObject(), value) << key;
    // The last place tells a field from a member. As a member of the hinge classes, around_main
    // would sort between around_cross and around_normal; as a field it comes after them all.
    EXPECT_EQ(entryNames(*object).back(), direction) << key << ": listed after the members, as a field";
  }
}

// Array members are replaced whole and keep one entry per element, empty
// where the element is of another class.
TEST_F(ClassTableTest, ArrayMembersKeepEveryPlace) {
  auto mesh = make<Charges::TriMesh>("Physics3D::Charges::TriMesh");
  auto v0 = make("Math::Vec3");
  auto v2 = make("Math::Vec3");
  // The middle element is a Vec2 where the member holds Vec3, so it becomes an empty place instead
  // of being dropped, and v2 stays at index 2. Closing the gap would shift the vertices that
  // indices refer to.
  mesh->setDynamic("vertices", Any(Any::Array{Any(v0), Any(make("Math::Vec2")), Any(v2)}));
  ASSERT_EQ(mesh->vertices().size(), 3u);
  EXPECT_FALSE(mesh->vertices()[1]);
  // Read back by name, the rejected element is an undefined value, not the Vec2 that was passed
  // in.
  EXPECT_EQ(mesh->getDynamic("vertices"), Any(Any::Array{Any(v0), Any(), Any(v2)}));
  mesh->setDynamic("vertices", Any(Any::Array{}));
  EXPECT_TRUE(mesh->vertices().empty()) << "a second list replaces the first";
  mesh->setDynamic("indices", Any(Any::Array{Any(0L), Any(1L), Any(2L)}));
  // The indices are kept although the vertex list was emptied just before: the two members are
  // stored independently, and setting one does not check it against the other.
  EXPECT_EQ(mesh->getDynamic("indices"), Any(Any::Array{Any(0L), Any(1L), Any(2L)}));

  auto system = make<System>("Physics3D::System");
  auto body = make("Physics3D::Bodies::RigidBody");
  // The same rule for another class and element type: the rigid body keeps place 0, and the box,
  // which is no rigid body, leaves place 1 empty.
  system->setDynamic("kinematically_controlled", Any(Any::Array{Any(body), Any(make("Physics3D::Charges::Box"))}));
  ASSERT_EQ(system->kinematically_controlled().size(), 2u);
  EXPECT_EQ(system->kinematically_controlled()[0], body);
  EXPECT_FALSE(system->kinematically_controlled()[1]);
}

// A rotational range has no outputs of its own: torque_output is a field
// held by name, like any attribute a model adds.
TEST_F(ClassTableTest, RotationalRangeHoldsTorqueOutputByName) {
  auto range = make("Physics3D::Interactions::RotationalRange");
  // Asking for a name the object does not hold gives an undefined value rather than an error.
  EXPECT_TRUE(range->getDynamic("torque_output").isUndefined());
  auto output = make("Physics::Signals::Torque1DOutput");
  range->setDynamic("torque_output", Any(output));
  EXPECT_EQ(range->getDynamic("torque_output").asObject(), output);
  EXPECT_EQ(entryNames(*range).back(), "torque_output");
  Object::ObjectList fields;
  range->extractObjectFieldsTo(fields);
  // The four object members of a range come first and are still empty, so the stored output is the
  // fifth slot. LinearRange differs: its force_output and position_output are members and have
  // slots from the start.
  EXPECT_EQ(fields.back(), output) << "after the members, with the other fields held by name";
}

}  // namespace
}  // namespace tavrin::Physics3D::test
