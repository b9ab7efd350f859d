// The twenty-one Vehicles classes against their table: type list, entries
// and object fields; and what Vehicles_register_factories enters.
#include <tavrin/Vehicles/Bundle.h>

#include "BundleTesting.h"
#include "Vehicles_internal.h"

namespace tavrin::bundletest {
namespace {

// Prefix of the names in the type lists. The factory keys in the rows start at "Vehicles::"
// instead, without "tavrin::".
const std::string kTracks = "tavrin::Vehicles::Tracks::";

// Turns short class names into full type names and keeps their order, which matters because a type
// list runs from the base to the class itself.
Names tracks(std::initializer_list<const char*> names) {
  Names out;
  for (const char* name : names) out.push_back(kTracks + name);
  return out;
}

// Takes the first list by value, so shared lists such as `system` and `wheel` are extended in a
// copy and can be reused by the next row.
Names plus(Names names, const Names& more) {
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

// Each row holds the factory key, the type list from base to most derived, the entry names, and
// the names of those entries that hold objects. A class that gains a member or a base needs its
// own row changed and the rows of the classes derived from it as well.
std::vector<ClassRow> rows() {
  const Names system{"tavrin::Physics::System", "tavrin::Physics3D::System"};
  // The type list shared by the cylindrical wheels: the two System bases, then three wheel
  // classes, each derived from the one before. CylindricalRoadWheel uses it as it is, and the loop
  // at the end extends it.
  const Names wheel = plus(system, tracks({"RoadWheel", "IntertialRoadWheel", "CylindricalRoadWheel"}));
  // Inherited and own members are merged in alphabetical order, so `radius` stands between
  // `local_transform` and `reference_body` and not after the inherited names.
  const Names cylindrical{"body",   "center_connector", "kinematically_controlled", "local_center_axis",
                          "local_transform", "radius", "reference_body", "width"};
  // The entries of the wheels that have a body, without the scalars `kinematically_controlled`,
  // `radius` and `width`. It therefore serves both the wheel without a radius and the cylindrical
  // ones.
  const Names wheelObjects{"body", "center_connector", "local_center_axis", "local_transform", "reference_body"};
  // Used twice in its row, since the three members all hold objects and the entries and object
  // fields are the same.
  const Names link{"inertia", "local_cm_transform", "variation"};
  std::vector<ClassRow> out = {
      {"Vehicles::Tracks::Belt", tracks({"Belt"}), {"link_description"}, {"link_description"}},
      {"Vehicles::Tracks::FixedLinkCountBelt", tracks({"Belt", "FixedLinkCountBelt"}),
       {"link_count", "link_description"}, {"link_description"}},
      {"Vehicles::Tracks::DefaultLinkDescription", tracks({"DefaultLinkDescription"}), link, link},
      {"Vehicles::Tracks::ContactGeometryLinkDescription",
       tracks({"DefaultLinkDescription", "ContactGeometryLinkDescription"}),
       {"contact_geometry", "inertia", "local_cm_transform", "variation"},
       {"contact_geometry", "inertia", "local_cm_transform", "variation"}},
      {"Vehicles::Tracks::BoxLinkDescription",
       tracks({"DefaultLinkDescription", "ContactGeometryLinkDescription", "BoxLinkDescription"}),
       {"contact_geometry", "height", "inertia", "local_cm_transform", "variation", "width"},
       {"contact_geometry", "inertia", "local_cm_transform", "variation"}},
      {"Vehicles::Tracks::DefaultLinkVariation", tracks({"DefaultLinkVariation"}), {}, {}},
      {"Vehicles::Tracks::BoxLinkVariation", tracks({"DefaultLinkVariation", "BoxLinkVariation"}),
       {"height_variation", "width_variation"}, {"height_variation", "width_variation"}},
      {"Vehicles::Tracks::CyclicVariation", tracks({"CyclicVariation"}), {}, {}},
      {"Vehicles::Tracks::SinusoidalVariation", tracks({"CyclicVariation", "SinusoidalVariation"}),
       {"additional_amplitude", "period"}, {}},
      {"Vehicles::Tracks::DiscretePulseVariation", tracks({"CyclicVariation", "DiscretePulseVariation"}),
       {"additional_amplitude", "discrete_period"}, {}},
      {"Vehicles::Tracks::System",
       plus(system, {"tavrin::Physics3D::StructuralComponent", "tavrin::Physics3D::StructuralPlane",
                     kTracks + "System"}),
       {"belt", "initial_distance_tension", "kinematically_controlled", "local_transform", "reference_body",
        "road_wheels"},
       {"belt", "local_transform", "reference_body"}},
      {"Vehicles::Tracks::RoadWheel", plus(system, tracks({"RoadWheel"})),
       {"center_connector", "kinematically_controlled", "local_center_axis", "local_transform", "reference_body"},
       {"center_connector", "local_center_axis", "local_transform", "reference_body"}},
      {"Vehicles::Tracks::IntertialRoadWheel", plus(system, tracks({"RoadWheel", "IntertialRoadWheel"})),
       {"body", "center_connector", "kinematically_controlled", "local_center_axis", "local_transform",
        "reference_body"},
       wheelObjects},
      {"Vehicles::Tracks::CylindricalRoadWheel", wheel, cylindrical, wheelObjects},
      {"Vehicles::Tracks::RigidCylindricalRoadWheelBody",
       {"tavrin::Physics::Bodies::Body", "tavrin::Physics3D::Bodies::Body", "tavrin::Physics3D::Bodies::RigidBody",
        kTracks + "RigidCylindricalRoadWheelBody"},
       {"angular_velocity_world_input", "angular_velocity_world_output", "geometry", "inertia", "is_dynamic",
        "kinematics", "linear_velocity_world_input", "linear_velocity_world_output", "position_output",
        "rpy_output"},
       {"angular_velocity_world_input", "angular_velocity_world_output", "geometry", "inertia", "kinematics",
        "linear_velocity_world_input", "linear_velocity_world_output", "position_output", "rpy_output"}},
  };
  // Adds two rows for each kind, six in all, to the fifteen written out above, which makes the
  // twenty-one. For "Idler" they are CylindricalIdler and RigidCylindricalIdler.
  for (const char* kind : {"Idler", "Roller", "Sprocket"}) {
    const std::string plain = std::string("Cylindrical") + kind;
    out.push_back({"Vehicles::Tracks::" + plain, plus(wheel, {kTracks + plain}), cylindrical, wheelObjects});
    // The rigid class derives from the plain one of its kind, so its type list names both. It
    // narrows the class of `body` but adds no entry, so the listings are the same as for the plain
    // wheel.
    out.push_back({"Vehicles::Tracks::Rigid" + plain, plus(wheel, {kTracks + plain, kTracks + "Rigid" + plain}),
                   cylindrical, wheelObjects});
  }
  return out;
}

class VehiclesClassTable : public BundleTest {};

TEST_F(VehiclesClassTable, EveryClassHasItsTypeListAndListings) {
  const auto table = rows();
  // Catches a row that was dropped from the table, which the loop below could not notice.
  ASSERT_EQ(table.size(), 21u);
  for (const auto& row : table) checkRow(row);
}

TEST_F(VehiclesClassTable, RegistrationEntersTheTwentyOneFactories) {
  Names keys;
  for (const auto& row : rows()) keys.push_back(row.key);
  // The table is ordered by inheritance, while the comparison with the registered keys needs them
  // sorted.
  std::sort(keys.begin(), keys.end());
  checkRegistration(&Vehicles_register_factories, keys);
  // The check above looks at the registration function; this one looks at the keys under the
  // prefix, so a Vehicles class that is entered but has no row fails here.
  EXPECT_EQ(keysUnder("Vehicles::"), keys);
  using namespace tavrin::Vehicles::Tracks;
  EXPECT_TRUE(Vehicles__Tracks__System__methodMap.empty());
  EXPECT_TRUE(Vehicles__Tracks__IntertialRoadWheel__methodMap.empty());
  auto wheel = make("Vehicles::Tracks::IntertialRoadWheel");
  // `radius` belongs to CylindricalRoadWheel, further down the hierarchy, and here it is neither a
  // member nor a method. The call gives undefined, and the check after it guards against a lookup
  // such as operator[], which would leave an empty entry in the shared map.
  EXPECT_TRUE(wheel->callDynamic("radius", {}).isUndefined());
  EXPECT_TRUE(Vehicles__Tracks__IntertialRoadWheel__methodMap.empty()) << "a call inserts nothing";
}

}  // namespace
}  // namespace tavrin::bundletest
