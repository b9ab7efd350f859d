// The members of the track classes: narrowed and declared classes keep only
// objects of their class and release them once, road wheels keep a place
// for every element, Ints are strict, and a road-wheel body is destroyed
// whole through any of its signal traits.
#include <tavrin/Vehicles/Bundle.h>

#include "BundleTesting.h"

namespace tavrin::bundletest {
namespace {

namespace Tracks = tavrin::Vehicles::Tracks;

class TracksTest : public BundleTest {};

// Whether the member keeps a fresh object of the value's class; kept or not,
// the holder owns it at most once and lets go of it with its own end.
TEST_F(TracksTest, MembersKeepOnlyTheirClass) {
  // `holder` lacks the "Vehicles::Tracks::" prefix, which the loop adds, while `value` is a full
  // key because it may come from another bundle. The pairs that differ in `kept` show the
  // narrowing: Belt takes a DefaultLinkDescription, FixedLinkCountBelt refuses it but takes the
  // two classes derived from it.
  const struct {
    const char* holder;
    const char* member;
    const char* value;
    bool kept;
  } rows[] = {
      {"Belt", "link_description", "Vehicles::Tracks::DefaultLinkDescription", true},
      {"FixedLinkCountBelt", "link_description", "Vehicles::Tracks::DefaultLinkDescription", false},
      {"FixedLinkCountBelt", "link_description", "Vehicles::Tracks::ContactGeometryLinkDescription", true},
      {"FixedLinkCountBelt", "link_description", "Vehicles::Tracks::BoxLinkDescription", true},
      {"ContactGeometryLinkDescription", "contact_geometry", "Physics3D::Charges::Sphere", true},
      {"BoxLinkDescription", "contact_geometry", "Physics3D::Charges::Sphere", false},
      {"BoxLinkDescription", "contact_geometry", "Physics3D::Charges::Box", true},
      {"DefaultLinkDescription", "variation", "Vehicles::Tracks::DefaultLinkVariation", true},
      {"BoxLinkDescription", "variation", "Vehicles::Tracks::DefaultLinkVariation", false},
      {"BoxLinkDescription", "variation", "Vehicles::Tracks::BoxLinkVariation", true},
      {"BoxLinkVariation", "height_variation", "Vehicles::Tracks::SinusoidalVariation", true},
      {"BoxLinkVariation", "width_variation", "Vehicles::Tracks::BoxLinkVariation", false},
      {"System", "belt", "Vehicles::Tracks::FixedLinkCountBelt", true},
      {"System", "belt", "Vehicles::Tracks::DefaultLinkDescription", false},
      {"RoadWheel", "local_center_axis", "Physics3D::Charges::Cylinder", false},
      {"RoadWheel", "center_connector", "Physics3D::Charges::RedirectedMateConnector", true},
      {"RoadWheel", "center_connector", "Physics3D::Charges::MateConnector", false},
      {"CylindricalIdler", "body", "Physics3D::Bodies::RigidBody", true},
      {"RigidCylindricalIdler", "body", "Physics3D::Bodies::RigidBody", false},
      {"RigidCylindricalRoller", "body", "Physics3D::Bodies::RigidBody", false},
      {"RigidCylindricalSprocket", "body", "Physics3D::Bodies::RigidBody", false},
      {"RigidCylindricalSprocket", "body", "Vehicles::Tracks::RigidCylindricalRoadWheelBody", true},
      {"RigidCylindricalRoadWheelBody", "geometry", "Physics3D::Charges::Box", false},
      {"RigidCylindricalRoadWheelBody", "geometry", "Physics3D::Charges::Cylinder", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.holder) + "." + row.member + " <- " + row.value);
    auto holder = make(std::string("Vehicles::Tracks::") + row.holder);
    auto value = make(row.value);
    // An object of the wrong class is dropped without a throw; the member then reads as something
    // that is no object.
    holder->setDynamic(row.member, Any(value));
    auto read = holder->getDynamic(row.member);
    EXPECT_EQ(read.isObject(), row.kept);
    if (row.kept) {
      EXPECT_EQ(read.asObject(), value);
    }
    // `read` shares ownership of the value, so it has to let go before the owners are counted.
    read = Any();
    // Two owners are `value` and the holder, one is `value` alone. A count of 3 would mean that a
    // narrowing class keeps a second reference beside that of its base.
    EXPECT_EQ(value.use_count(), row.kept ? 2 : 1);
    holder.reset();
    EXPECT_EQ(value.use_count(), 1) << "released with the holder";
  }
}

// The narrowing getters and the base getters read the one stored value.
TEST_F(TracksTest, NarrowingGettersReadTheBaseField) {
  auto belt = make<Tracks::FixedLinkCountBelt>("Vehicles::Tracks::FixedLinkCountBelt");
  auto box = make<Tracks::BoxLinkDescription>("Vehicles::Tracks::BoxLinkDescription");
  belt->setDynamic("link_description", Any(box));
  EXPECT_EQ(belt->link_description(), box);
  // The qualified call bypasses the narrowing getter and reads through the base class, so equal
  // pointers show that both see the same field.
  EXPECT_EQ(belt->Tracks::Belt::link_description(), box);

  auto sprocket = make<Tracks::RigidCylindricalSprocket>("Vehicles::Tracks::RigidCylindricalSprocket");
  auto body = make<Tracks::RigidCylindricalRoadWheelBody>("Vehicles::Tracks::RigidCylindricalRoadWheelBody");
  sprocket->setDynamic("body", Any(body));
  EXPECT_EQ(sprocket->body(), body);
  EXPECT_EQ(sprocket->Tracks::IntertialRoadWheel::body(), body);
  // An object of the wrong class does not leave the old one in place: the body set above is gone
  // afterwards.
  sprocket->setDynamic("body", Any(make("Physics3D::Bodies::RigidBody")));
  EXPECT_FALSE(sprocket->body());
  EXPECT_FALSE(sprocket->Tracks::IntertialRoadWheel::body()) << "the slot holds nothing of another class";

  auto link = make<Tracks::BoxLinkDescription>("Vehicles::Tracks::BoxLinkDescription");
  auto boxShape = make("Physics3D::Charges::Box");
  link->setDynamic("contact_geometry", Any(boxShape));
  EXPECT_EQ(link->contact_geometry(), boxShape);
  EXPECT_EQ(link->Tracks::ContactGeometryLinkDescription::contact_geometry(), boxShape);
}

TEST_F(TracksTest, RoadWheelsKeepAPlaceForEveryElement) {
  auto system = make<Tracks::System>("Vehicles::Tracks::System");
  // The factory alone gives a track no belt; the plain Belt seen in TrackDefaults comes with
  // evaluation through the language.
  EXPECT_TRUE(system->getDynamic("belt").isUndefined());
  EXPECT_EQ(system->getDynamic("road_wheels"), Any(Any::Array{}));
  auto sprocket = make("Vehicles::Tracks::CylindricalSprocket");
  auto idler = make("Vehicles::Tracks::RigidCylindricalIdler");
  // Elements 1 and 3 are no road wheels. Their places stay as empty slots and read back as
  // undefined, so the idler keeps index 2 instead of moving up to 1.
  system->setDynamic("road_wheels", Any(Any::Array{Any(sprocket), Any(make("Physics3D::Bodies::RigidBody")),
                                                   Any(idler), Any(make("Physics3D::System"))}));
  ASSERT_EQ(system->road_wheels().size(), 4u);
  EXPECT_EQ(system->getDynamic("road_wheels"), Any(Any::Array{Any(sprocket), Any(), Any(idler), Any()}));
  EXPECT_EQ(failure([&] { system->setDynamic("road_wheels", Any(2.0)); }), "Any does not represent an Array");
  // The list is emptied before the type of the new value is checked, so a refused value still
  // costs the four wheels set earlier.
  EXPECT_TRUE(system->road_wheels().empty());
  // An undefined element throws, unlike an object of the wrong class, which leaves an empty place.
  // Elements are stored one at a time, so the sprocket in front of it is already in the list when
  // the setter stops.
  EXPECT_EQ(failure([&] { system->setDynamic("road_wheels", Any(Any::Array{Any(sprocket), Any()})); }),
            "Any does not represent an Object");
  EXPECT_EQ(system->road_wheels().size(), 1u) << "the wheels before the bad element stay";
}

// Ints take Ints only. Zero and negative counts and periods are kept as
// given: the mapping guards its division and its counts.
TEST_F(TracksTest, ScalarsOfEachKind) {
  auto belt = make<Tracks::FixedLinkCountBelt>("Vehicles::Tracks::FixedLinkCountBelt");
  auto pulse = make<Tracks::DiscretePulseVariation>("Vehicles::Tracks::DiscretePulseVariation");
  auto sine = make<Tracks::SinusoidalVariation>("Vehicles::Tracks::SinusoidalVariation");
  belt->setDynamic("link_count", Any(5L));
  pulse->setDynamic("discrete_period", Any(3L));
  // A Real is refused even when it is a whole number, and the checks below show that the earlier 5
  // and 3 survive the failed calls.
  EXPECT_EQ(failure([&] { belt->setDynamic("link_count", Any(3.0)); }), "Any does not represent an Int");
  EXPECT_EQ(failure([&] { pulse->setDynamic("discrete_period", Any(3.0)); }), "Any does not represent an Int");
  EXPECT_EQ(belt->link_count(), 5);
  EXPECT_EQ(pulse->discrete_period(), 3);
  for (long value : {0L, -2L}) {
    belt->setDynamic("link_count", Any(value));
    pulse->setDynamic("discrete_period", Any(value));
    // The period of the sine is a Real and takes an Int by widening it: -2 becomes -2.0. The
    // reverse, a Real for an Int member, is the case refused above.
    sine->setDynamic("period", Any(value));
    EXPECT_EQ(belt->link_count(), value);
    EXPECT_EQ(pulse->discrete_period(), value);
    EXPECT_EQ(sine->period(), double(value));
  }

  auto link = make<Tracks::BoxLinkDescription>("Vehicles::Tracks::BoxLinkDescription");
  link->setDynamic("width", Any(2L));
  // The value was set as the Int 2 and reads back as a Real, since the member stores a Real and
  // not the value it was given.
  EXPECT_EQ(link->getDynamic("width"), Any(2.0));
  auto wheel = make<Tracks::CylindricalRoller>("Vehicles::Tracks::CylindricalRoller");
  wheel->setDynamic("radius", Any(0.4));
  EXPECT_EQ(failure([&] { wheel->setDynamic("radius", Any("big")); }), "Any does not represent a Real");
  EXPECT_EQ(wheel->radius(), 0.4);
  auto axis = make("Math::Vec3");
  wheel->setDynamic("local_center_axis", Any(axis));
  // A value that is no object throws before the member is touched, so the axis stays. An object of
  // the wrong class behaves differently: it clears the member, as NarrowingGettersReadTheBaseField
  // shows for the body.
  EXPECT_EQ(failure([&] { wheel->setDynamic("local_center_axis", Any(1.0)); }), "Any does not represent an Object");
  EXPECT_EQ(wheel->local_center_axis(), axis);
}

// The classes without members keep whatever a model sets on them by name.
TEST_F(TracksTest, MemberlessClassesKeepAnyNameAsAField) {
  for (const char* key : {"Vehicles::Tracks::CyclicVariation", "Vehicles::Tracks::DefaultLinkVariation"}) {
    auto variation = make(key);
    // `period` is a declared Real of SinusoidalVariation, but neither of these two classes has it,
    // so it becomes an ordinary dynamic field and the only entry.
    variation->setDynamic("period", Any(0.5));
    EXPECT_EQ(variation->getDynamic("period"), Any(0.5)) << key;
    EXPECT_EQ(entryNames(*variation), Names{"period"}) << key;
  }
  auto wheel = make("Vehicles::Tracks::RoadWheel");
  wheel->setDynamic("spokes", Any(6L));
  // A class with declared members takes unknown names as well and lists the new field at the end.
  EXPECT_EQ(entryNames(*wheel).back(), "spokes");
}

// Destroying a road-wheel body through any of its six signal traits runs
// the whole teardown and frees it (the sanitizer build checks the frees).
TEST_F(TracksTest, RoadWheelBodyIsDestroyedWholeThroughEveryTrait) {
  namespace Signals = tavrin::Physics3D::Signals;
  auto cylinder = make("Physics3D::Charges::Cylinder");
  // The pointer argument serves to deduce the trait's type and is not read, which is why null
  // pointers can be passed.
  auto destroyThrough = [&]<typename Trait>(Trait*) {
    // A raw pointer is needed: a shared_ptr remembers the type it was created with and would
    // delete through that type, whatever trait it was converted to.
    auto* body = new Tracks::RigidCylindricalRoadWheelBody();
    body->setDynamic("geometry", Any(cylinder));
    EXPECT_EQ(cylinder.use_count(), 2);
    // The conversion can shift the address, because a class with several bases holds them at
    // different offsets. Deleting through the trait is valid only with a virtual destructor there,
    // which leads back to the whole object.
    Trait* trait = body;
    delete trait;
    // The count falls from 2 to 1 when the destructor of the part that owns the geometry has run,
    // which shows that the teardown went beyond the trait itself.
    EXPECT_EQ(cylinder.use_count(), 1);
  };
  destroyThrough(static_cast<Signals::LinearVelocity3DInputTrait*>(nullptr));
  destroyThrough(static_cast<Signals::AngularVelocity3DInputTrait*>(nullptr));
  destroyThrough(static_cast<Signals::LinearVelocity3DOutputTrait*>(nullptr));
  destroyThrough(static_cast<Signals::AngularVelocity3DOutputTrait*>(nullptr));
  destroyThrough(static_cast<Signals::Position3DOutputTrait*>(nullptr));
  destroyThrough(static_cast<Signals::RPYOutputTrait*>(nullptr));
  // The common base is tried as well, in addition to the six traits.
  destroyThrough(static_cast<tavrin::Core::Object*>(nullptr));
}

}  // namespace
}  // namespace tavrin::bundletest
