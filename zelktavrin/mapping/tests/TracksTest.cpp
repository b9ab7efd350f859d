// Tracked vehicles: the track, its wheels, box links with their varied
// sizes and mass properties, the annotation selection, and the guards for
// counts and periods.
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include <gmock/gmock.h>

#include <tavrin/Annotation.h>
#include <tavrin/Expression.h>
#include <tavrin/Vehicles/Tracks/System.h>
#include <zelk/Joints.h>
#include <zelkCollide/Shape.h>
#include <zelkVehicle/Track.h>

#include "MappingTestSupport.h"
#include "WarningLog.h"

namespace zelktavrin::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

std::vector<std::string> vehicleBundles() { return {(fs::path(TAVRIN_BUNDLES_DIR) / "Vehicles").string()}; }

// Builds one track system as a member of a scene, four spaces deep. The pieces are joined as they
// are, so each line of belt needs twelve spaces to fall inside the belt, each line of more needs
// eight to become a sibling of the belt, and both texts must end in a newline.
std::string trackSystem(const std::string& name, const std::string& belt, const std::string& more = "") {
  return "    " + name + " is Vehicles.Tracks.System:\n"
         "        belt becomes Vehicles.Tracks.FixedLinkCountBelt:\n" + belt + more;
}

// Twelve links with a nominal size of 0.5 by 0.1. The two variations act on different sizes,
// height by pulse and width by sine, so the test can check them apart on the same link.
const std::string kBoxBelt =
    "            link_count: 12\n"
    "            link_description becomes Vehicles.Tracks.BoxLinkDescription:\n"
    "                width: 0.5\n                height: 0.1\n"
    "                inertia.mass: 2\n"
    "                variation becomes Vehicles.Tracks.BoxLinkVariation:\n"
    "                    height_variation becomes Vehicles.Tracks.DiscretePulseVariation:\n"
    "                        discrete_period: 3\n                        additional_amplitude: 0.02\n"
    "                    width_variation becomes Vehicles.Tracks.SinusoidalVariation:\n"
    "                        period: 0.7\n                        additional_amplitude: 0.05\n";

// The odd wheel is a plain RoadWheel placed second in the list, so that skipping it has to leave
// the order of the others intact. Only the sprocket sets a radius and a centre axis; the roller
// keeps its defaults for comparison.
const std::string kWheels =
    "        sprocket is Vehicles.Tracks.RigidCylindricalSprocket:\n"
    "            radius: 0.4\n            local_center_axis: Math.Vec3.from_xyz(0, 0, 1)\n"
    "            local_transform.position.x: 1\n"
    "        odd is Vehicles.Tracks.RoadWheel\n"
    "        idler is Vehicles.Tracks.RigidCylindricalIdler:\n            local_transform.position.x: -1\n"
    "        roller is Vehicles.Tracks.RigidCylindricalRoller\n"
    "        road_wheels: [sprocket, odd, idler, roller]\n";

// Returns null unless the body has exactly one geometry with exactly one shape and that shape is a
// box, so callers must check the result before using it. The box still belongs to the body.
const zelkCollide::Box* boxOf(const zelk::RigidBody& body) {
  if (body.getGeometries().size() != 1 || body.getGeometries()[0]->getShapes().size() != 1) return nullptr;
  return dynamic_cast<const zelkCollide::Box*>(body.getGeometries()[0]->getShapes()[0].get());
}

TEST(TracksTest, BoxLinksWheelsAndVariations) {
  MappedLoad load(vehicleBundles());
  WarningLog log;
  // The wheels are listed by name, so the track system is a model of its own.
  auto indented = trackSystem("left", kBoxBelt, kWheels);
  std::string model;
  // Takes four spaces off each line, so that "        belt" becomes "    belt" and the member
  // turns into a top-level model. Each line must have at least four characters and end in a
  // newline: without the last newline, find gives npos, end + 1 wraps to 0 and the loop starts
  // again from the beginning.
  for (std::size_t at = 0; at < indented.size();) {
    std::size_t end = indented.find('\n', at);
    model += indented.substr(at + 4, end + 1 - at - 4);
    at = end + 1;
  }
  // Swaps the first line up to its newline, which stays, so the model is named Left and the scene
  // can hold it as left.
  model.replace(0, model.find('\n'), "Left is Vehicles.Tracks.System:");
  auto root = load.map(model + "Scene is Physics3D.System:\n    left is Left\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());

  // The cast gives null both for a missing assembly and for one that is no Track, so the one
  // ASSERT covers both.
  auto* track = dynamic_cast<zelkVehicle::Track*>(root->getAssembly(zelk::Name("Scene.left_track"), false));
  ASSERT_TRUE(track);
  ASSERT_EQ(load.mapper->getTracksMap().size(), 1u);
  EXPECT_EQ(load.mapper->getTracksMap().begin()->second.get(), track);
  // Node count, width and thickness are the nominal link_count, width and height; the variations
  // change only the boxes of single links, not these values.
  EXPECT_EQ(track->getNumberOfNodes(), 12u);
  EXPECT_EQ(track->getWidth(), 0.5);
  EXPECT_EQ(track->getThickness(), 0.1);
  EXPECT_TRUE(track->getMaterial());

  // Sprocket, idler and roller in list order; the plain road wheel is logged.
  std::vector<int> models;
  // The loop collects the engine's model number of each wheel, so the one ElementsAre below checks
  // the count, the kinds and the order together. The odd wheel must leave no gap.
  for (const auto& wheel : track->getWheels()) {
    models.push_back(wheel->getModel());
    EXPECT_TRUE(wheel->getEnableProperty(zelkVehicle::TrackWheel::MOVE_NODES_TO_WHEEL));
    EXPECT_TRUE(wheel->getEnableProperty(zelkVehicle::TrackWheel::MOVE_NODES_TO_ROTATION_PLANE));
  }
  EXPECT_THAT(models, ElementsAre(0, 1, 2));
  EXPECT_THAT(log.lines(),
              Contains("error Road wheel Scene.left.odd not inheriting from CylindricalRoadWheel, not supported."));
  const auto& sprocket = *track->getWheels()[0];
  EXPECT_EQ(sprocket.getRadius(), 0.4);
  EXPECT_EQ(sprocket.getRigidBody()->getName().str(), "Scene.left.sprocket.body");
  // The wheel's Y axis turned onto its centre axis Z.
  EXPECT_NEAR((zelk::Vec3(0, 1, 0) * sprocket.getLocalTransform() - zelk::Vec3(0, 0, 1)).length(), 0, 1e-12);
  // The roller's default axis needs no turn, so its transform is exactly the identity and no
  // tolerance is used.
  EXPECT_EQ(track->getWheels()[2]->getLocalTransform(), zelk::AffineMatrix4x4());

  // Every third link is 0.02 higher and shifted down by half of that; the
  // width follows the sine along the belt.
  const auto& nodes = track->nodes();
  ASSERT_EQ(nodes.size(), 12u);
  // The model gives a link count but no link length, so the length is read from the first node and
  // used for the expected values of the other links as well.
  const double length = nodes[0]->getLength();
  // Links 0 and 3 get the pulse, while 1, 2 and 7 do not; 7 also checks the sine further along the
  // belt.
  for (std::size_t i : {0u, 1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(i);
    const auto& body = *nodes[i]->getRigidBody();
    const auto* box = boxOf(body);
    ASSERT_TRUE(box);
    // With a discrete_period of 3 the pulse falls on links 0, 3, 6 and so on, giving 0.1 + 0.02 =
    // 0.12; link 7 has remainder 1 and stays at 0.1.
    const double height = i % 3 == 0 ? 0.12 : 0.1;
    // The sine is taken at the middle of the link, hence i + 0.5. Dividing by the period and
    // multiplying by pi means the sine changes sign after 0.7 along the belt and repeats after
    // 1.4.
    const double width = 0.5 + std::sin((i + 0.5) * length / 0.7 * std::numbers::pi) * 0.05;
    // A link's box has its height along x, its width along y and its length along z, each given as
    // a half: a pulsed link has 0.06 in x.
    EXPECT_NEAR(box->getHalfExtents().x(), height / 2, 1e-12);
    EXPECT_NEAR(box->getHalfExtents().y(), width / 2, 1e-12);
    EXPECT_NEAR(box->getHalfExtents().z(), length / 2, 1e-12);
    const zelk::Vec3 position = body.getGeometries()[0]->getLocalTransform().getTranslate();
    // For a pulsed link this is -0.5 * 0.02 = -0.01, so the extra height goes entirely to the
    // negative x side and the face at positive x stays level with the other links. For the rest it
    // is 0.
    EXPECT_NEAR(position.x(), -0.5 * (height - 0.1), 1e-12);
    // The box is centred half a link ahead of the body's origin, so it starts at that origin
    // instead of surrounding it.
    EXPECT_NEAR(position.z(), nodes[i]->getHalfExtents().z(), 1e-12);
    // The mass comes from inertia.mass and must stay 2 on each checked link, although the boxes
    // differ in volume.
    EXPECT_EQ(body.getMassProperties()->getMass(), 2);
  }
}

// A road wheel's body stands where its model places it, as the same body in
// a plain sub-system placed alike does, whatever the belt and the wheel list.
TEST(TracksTest, WheelBodiesStandWhereTheirModelPlacesThem) {
  // 1 when two unit quaternions turn alike.
  const auto sameTurn = [](const zelk::Quat& a, const zelk::Quat& b) {
    // The absolute value matters because q and -q describe the same rotation, and the two sides
    // may arrive with opposite signs. Different rotations give less than 1: no turn against a
    // quarter turn gives about 0.707.
    return std::abs(a.x() * b.x() + a.y() * b.y() + a.z() * b.z() + a.w() * b.w());
  };
  // A turn of pi / 2, or 90 degrees, about Z.
  const std::string quarterTurn = "Math.Quat.angle_axis(1.5707963267948966, Math.Vec3.Z_AXIS())";
  // The strings are pieces of model text, left empty to leave that part out. The positions and the
  // turn are expected in world coordinates, and track tells whether a track assembly should come
  // out at all.
  struct Case {
    std::string name, belt, wheels, system, sprocket;
    zelk::Vec3 sprocketAt, idlerAt;
    zelk::Quat sprocketTurn;
    bool track;
  };
  const std::string boxBelt =
      "    belt becomes Vehicles.Tracks.FixedLinkCountBelt:\n"
      "        link_count: 12\n"
      "        link_description becomes Vehicles.Tracks.BoxLinkDescription:\n"
      "            width: 0.5\n            height: 0.1\n";
  const std::string plainBelt = "    belt becomes Vehicles.Tracks.FixedLinkCountBelt:\n        link_count: 4\n";
  const std::string both = "    road_wheels: [sprocket, idler]\n";
  const std::string atOne = "        local_transform.position.x: 1\n";
  const zelk::Quat none;
  // In x, y, z, w order: the sine and the cosine of half the angle, 45 degrees, which is the same
  // quarter turn about Z as in the model text.
  const zelk::Quat quarter(0, 0, std::sqrt(0.5), std::sqrt(0.5));
  // In the last case the system's quarter turn takes the sprocket from (1, 0, 0) to (0, 1, 0) and
  // the shift by 2 in y then gives (0, 3, 0); the idler goes from (-1, 0, 0) over (0, -1, 0) to
  // (0, 1, 0). Without a belt no track is mapped, but the wheel bodies must stand in the same
  // places.
  const std::vector<Case> cases = {
      {"box belt", boxBelt, both, "", atOne, {1, 0, 0}, {-1, 0, 0}, none, true},
      {"plain belt", plainBelt, both, "", atOne, {1, 0, 0}, {-1, 0, 0}, none, true},
      {"no belt", "", both, "", atOne, {1, 0, 0}, {-1, 0, 0}, none, false},
      {"no road wheels", boxBelt, "    road_wheels: []\n", "", atOne, {1, 0, 0}, {-1, 0, 0}, none, true},
      {"turned wheel", boxBelt, both, "",
       "        local_transform.position: Math.Vec3.from_xyz(1, 0.5, 0)\n"
       "        local_transform.rotation: " + quarterTurn + "\n",
       {1, 0.5, 0}, {-1, 0, 0}, quarter, true},
      {"turned track system", boxBelt, both,
       "    local_transform.position.y: 2\n    local_transform.rotation: " + quarterTurn + "\n", atOne,
       {0, 3, 0}, {0, 1, 0}, quarter, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MappedLoad load(vehicleBundles());
    // The twin holds the same bodies in plain sub-systems placed alike.
    auto root = load.map("Left is Vehicles.Tracks.System:\n" + c.system + c.belt +
                         "    sprocket is Vehicles.Tracks.RigidCylindricalSprocket:\n" + c.sprocket +
                         "    idler is Vehicles.Tracks.RigidCylindricalIdler:\n"
                         "        local_transform.position.x: -1\n" + c.wheels +
                         "Twin is Physics3D.System:\n" + c.system +
                         "    sprocket is Physics3D.System:\n" + c.sprocket +
                         "        body is Vehicles.Tracks.RigidCylindricalRoadWheelBody\n"
                         "    idler is Physics3D.System:\n        local_transform.position.x: -1\n"
                         "        body is Vehicles.Tracks.RigidCylindricalRoadWheelBody\n"
                         "Scene is Physics3D.System:\n    left is Left\n    twin is Twin\n");
    ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
    EXPECT_EQ(root->getAssembly(zelk::Name("Scene.left_track"), false) != nullptr, c.track);
    // Both pairs deduce to the same type, a C string and a Vec3, as the braced list requires; that
    // is why the name is wrapped in std::string before it is joined below.
    for (const auto& [wheel, at] : {std::pair{"sprocket", c.sprocketAt}, std::pair{"idler", c.idlerAt}}) {
      SCOPED_TRACE(wheel);
      auto* body = root->getRigidBody(zelk::Name("Scene.left." + std::string(wheel) + ".body"), true);
      auto* twin = root->getRigidBody(zelk::Name("Scene.twin." + std::string(wheel) + ".body"), true);
      ASSERT_TRUE(body && twin);
      // The fixed position catches an error that would move the body and its twin alike; the twin
      // check below catches a difference between a track system and a plain one.
      EXPECT_NEAR((body->getPosition() - at).length(), 0, 1e-12);
      EXPECT_NEAR((body->getPosition() - twin->getPosition()).length(), 0, 1e-12);
      EXPECT_NEAR(sameTurn(body->getRotation(), twin->getRotation()), 1, 1e-12);
    }
    // The table holds only the sprocket's turn; the idler's rotation is checked against its twin
    // alone.
    EXPECT_NEAR(sameTurn(root->getRigidBody(zelk::Name("Scene.left.sprocket.body"), true)->getRotation(),
                         c.sprocketTurn), 1, 1e-12);
  }
}

// A sprocket hinged at its axle to a static chassis and turned by a motor
// turns in place: its centre stays on the axle.
TEST(TracksTest, ASprocketHingedAtItsAxleTurnsInPlace) {
  // The chassis axle lies at x = 1 and the sprocket's own axle at its body's origin, with the
  // sprocket placed at x = 1. The two connectors thus meet from the start, which matters because
  // enable_snap is false and the hinge is not to pull the bodies together.
  MappedLoad load(vehicleBundles());
  auto root = load.map(
      "Chassis is Physics3D.Bodies.RigidBody:\n"
      "    is_dynamic: false\n"
      "    box is Physics3D.Charges.Box\n"
      "    axle is Physics3D.Charges.MateConnector:\n"
      "        position.x: 1\n        main_axis: Math.Vec3.from_xyz(0, 1, 0)\n"
      "Left is Vehicles.Tracks.System:\n"
      "    belt becomes Vehicles.Tracks.FixedLinkCountBelt:\n        link_count: 12\n"
      "    sprocket is Vehicles.Tracks.RigidCylindricalSprocket:\n"
      "        local_transform.position.x: 1\n"
      "        body.axle is Physics3D.Charges.MateConnector:\n"
      "            main_axis: Math.Vec3.from_xyz(0, 1, 0)\n"
      "    idler is Vehicles.Tracks.RigidCylindricalIdler:\n        local_transform.position.x: -1\n"
      "    road_wheels: [sprocket, idler]\n"
      "Scene is Physics3D.System:\n"
      "    chassis is Chassis\n    left is Left\n"
      "    hinge is Physics3D.Interactions.Hinge:\n"
      "        charges: [chassis.axle, left.sprocket.body.axle]\n        enable_snap: false\n"
      "    motor is Physics3D.Interactions.RotationalVelocityMotor:\n"
      "        charges: [chassis.axle, left.sprocket.body.axle]\n        target_speed: 1\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto* sprocket = root->getRigidBody(zelk::Name("Scene.left.sprocket.body"), true);
  auto* hinge = dynamic_cast<zelk::Hinge*>(root->getConstraint(zelk::Name("Scene.hinge"), true));
  ASSERT_TRUE(sprocket && hinge);
  load.simulation->add(root.get());
  // 600 steps of 1/60 make 10 seconds, so a target speed of 1 should turn the hinge by 10 rad.
  // That is more than a full turn of about 6.28, and the angle is expected to keep counting past
  // it.
  load.simulation->setTimeStep(1.0 / 60);
  for (int i = 0; i < 600; ++i) load.simulation->stepForward();
  EXPECT_NEAR(hinge->getAngle(), 10, 1e-9);
  EXPECT_NEAR((sprocket->getPosition() - zelk::Vec3(1, 0, 0)).length(), 0, 1e-9);
  // Turned by 10 rad about the world's Y axis.
  const zelk::Vec3 x = zelk::Vec3(1, 0, 0) * sprocket->getTransform() - sprocket->getPosition();
  // Turning the x axis by an angle a about Y gives (cos a, 0, -sin a), here about (-0.839, 0,
  // 0.544). The position was subtracted above so that only the rotation is left.
  EXPECT_NEAR((x - zelk::Vec3(std::cos(10), 0, -std::sin(10))).length(), 0, 1e-9);
}

TEST(TracksTest, LinksThatAreNoBoxesKeepTheEngineGeometry) {
  MappedLoad load(vehicleBundles());
  auto root = load.map("Scene is Physics3D.System:\n" + trackSystem("plain", "            link_count: 4\n"));
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto* track = dynamic_cast<zelkVehicle::Track*>(root->getAssembly(zelk::Name("Scene.plain_track"), false));
  ASSERT_TRUE(track);
  // The model gives no link description, so these sizes are the ones a track gets without one.
  EXPECT_EQ(track->getWidth(), 0.1);
  EXPECT_EQ(track->getThickness(), 0.1);
  EXPECT_FALSE(track->getMaterial());
  EXPECT_FALSE(track->isInitialized());
}

// The tracks come out in the order the scene declares them, whatever their
// addresses: the viewer's track nodes follow this order.
TEST(TracksTest, TracksKeepTheOrderOfTheScene) {
  MappedLoad load(vehicleBundles());
  // The names are not in alphabetical order, so a container sorted by name would fail. With eight
  // of them, an order that came from addresses would match by chance in only one of 40320
  // arrangements.
  const std::vector<std::string> names = {"m", "c", "x", "a", "q", "f", "z", "b"};
  std::string model = "Scene is Physics3D.System:\n";
  for (const auto& name : names) model += trackSystem(name, "            link_count: 2\n");
  load.map(model);
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  std::vector<std::string> mapped;
  // The keys are the track systems, so walking the map shows the order of the systems and not just
  // of the tracks.
  for (const auto& [system, track] : load.mapper->getTracksMap()) mapped.push_back(system->getName());
  std::vector<std::string> expected;
  for (const auto& name : names) expected.push_back("Scene." + name);
  EXPECT_EQ(mapped, expected);
}

// Counts below 1, a period of 0 and a box description without a geometry.
TEST(TracksTest, Guards) {
  // The system none has a belt with no links, loose has no belt at all, and flat has a valid belt
  // whose pulse has a period of 0. Only the last should give a track, which is why the map below
  // holds one entry.
  MappedLoad load(vehicleBundles());
  WarningLog log;
  auto root = load.map(
      "Scene is Physics3D.System:\n" + trackSystem("none", "            link_count: 0\n") +
      "    loose is Vehicles.Tracks.System\n" +
      trackSystem("flat",
                  "            link_count: 3\n"
                  "            link_description becomes Vehicles.Tracks.BoxLinkDescription:\n"
                  "                height: 0.1\n"
                  "                variation becomes Vehicles.Tracks.BoxLinkVariation:\n"
                  "                    height_variation becomes Vehicles.Tracks.DiscretePulseVariation:\n"
                  "                        discrete_period: 0\n"
                  "                        additional_amplitude: 0.5\n"));
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  EXPECT_FALSE(root->getAssembly(zelk::Name("Scene.none_track"), false));
  EXPECT_FALSE(root->getAssembly(zelk::Name("Scene.loose_track"), false));
  EXPECT_EQ(load.mapper->getTracksMap().size(), 1u);
  EXPECT_THAT(log.lines(), Contains("error The belt of Scene.none has 0 links; a track needs at least one and is not "
                                    "mapped"));
  auto* flat = dynamic_cast<zelkVehicle::Track*>(root->getAssembly(zelk::Name("Scene.flat_track"), false));
  ASSERT_TRUE(flat);
  for (const auto& node : flat->nodes()) {
    const auto* box = boxOf(*node->getRigidBody());
    ASSERT_TRUE(box);
    // Half of the plain height of 0.1. Had the pulse of 0.5 been applied, the value would be 0.3.
    // A period of 0 cannot be used as a divisor, so the variation is dropped with a message while
    // the track itself is kept.
    EXPECT_NEAR(box->getHalfExtents().x(), 0.05, 1e-12);
  }
  EXPECT_THAT(log.lines(), Contains(::testing::HasSubstr("has a discrete_period of 0; the links do not vary with it")));
}

// The annotations of a track system, each row of the table with its own
// selection rule.
class TrackAnnotationsTest : public ::testing::Test {
 protected:
  // Builds the annotation directly from tokens instead of going through model text, with 0 for the
  // source position. Appending keeps repeated identifiers in the order of the calls, which the
  // selection rules depend on.
  void annotate(const std::string& identifier, tavrin::TokenType type, const std::string& lexeme) {
    system->appendToAnnotations(tavrin::Annotation::create(tavrin::Token(tavrin::TokenType::Identifier, identifier, 0, 0),
                                                           tavrin::Constant::create(tavrin::Token(type, lexeme, 0, 0))));
  }
  // Takes the number as text, so that forms such as "nan" or "1e300" reach the mapper just as
  // written.
  void number(const std::string& identifier, const std::string& value) {
    annotate(identifier, tavrin::TokenType::Number, value);
  }
  // Adds the quotes, since the lexeme of a string token is given together with them.
  void text(const std::string& identifier, const std::string& value) {
    annotate(identifier, tavrin::TokenType::String, "\"" + value + "\"");
  }
  void flag(const std::string& identifier, bool value) {
    annotate(identifier, value ? tavrin::TokenType::True : tavrin::TokenType::False, value ? "true" : "false");
  }
  // Runs only the annotation step on the fixture's system and track. Annotations have to be added
  // before the call, because they are read during it.
  zelkVehicle::Track& map() {
    mapper.mapTrackAnnotations(system, track.get());
    return *track;
  }

  // Members are built in this order and destroyed in reverse, so the engine is set up before the
  // simulation and the track are created and is shut down after they are released.
  zelk::AutoInit engine;
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  TavrinToZelkMapper mapper{simulation.get(), "Model.tavrin"};
  std::shared_ptr<tavrin::Vehicles::Tracks::System> system = std::make_shared<tavrin::Vehicles::Tracks::System>();
  zelk::ref_ptr<zelkVehicle::Track> track = new zelkVehicle::Track(4, 0.1, 0.1);
};

TEST_F(TrackAnnotationsTest, NumbersAndFlags) {
  number("zelk_track_node_wheel_overlap", "0.25");
  text("zelk_track_hinge_compliance", "1e-6");  // first, not a number: ignored
  number("zelk_track_hinge_compliance", "1e-6");
  number("zelk_track_hinge_relaxation_time", "0.1");
  number("zelk_track_stabilizing_friction_parameter", "2");
  number("zelk_track_min_stabilizing_normal_force", "50");
  number("zelk_track_node_wheel_merge_threshold", "-0.2");
  number("zelk_track_node_wheel_split_threshold", "-0.1");
  number("zelk_track_num_nodes_in_average_direction", "3.7");
  // A number is no flag, so the true that follows is the one that counts.
  number("zelk_track_on_initialize_merge_nodes_to_wheels", "1");
  flag("zelk_track_on_initialize_merge_nodes_to_wheels", true);
  flag("zelk_track_on_initialize_transform_nodes_to_wheels", false);
  flag("zelk_set_enable_merge", true);
  flag("zelk_set_enable_lock_to_reach_merge_condition", true);
  // Unlike the hinge compliance above, where a first annotation of the wrong type blocks the later
  // one, this property goes on to the first annotation that is a number.
  text("zelk_set_lock_to_reach_merge_condition_compliance", "x");
  number("zelk_set_lock_to_reach_merge_condition_compliance", "1e-9");  // first number
  number("zelk_set_lock_to_reach_merge_condition_relaxation_time", "0.2");
  // The fraction is cut off and not rounded: 5.9 gives 5.
  number("zelk_set_num_nodes_per_merge_segment", "5.9");
  const auto& track = map();
  // The const is cast away again because getProperties is called on a track that is not const.
  const auto& p = *const_cast<zelkVehicle::Track&>(track).getProperties();
  EXPECT_EQ(p.getTransformNodesToWheelsOverlap(), 0.25);
  EXPECT_EQ(p.getHingeCompliance(), 1e-10);  // engine default kept
  EXPECT_EQ(p.getHingeDamping(), 0.1);
  EXPECT_EQ(p.getStabilizingHingeFrictionParameter(), 2);
  EXPECT_EQ(p.getMinStabilizingHingeNormalForce(), 50);
  EXPECT_EQ(p.getNodesToWheelsMergeThreshold(), -0.2);
  EXPECT_EQ(p.getNodesToWheelsSplitThreshold(), -0.1);
  EXPECT_EQ(p.getNumNodesIncludedInAverageDirection(), 3u);
  EXPECT_TRUE(p.getEnableOnInitializeMergeNodesToWheels());
  EXPECT_FALSE(p.getEnableOnInitializeTransformNodesToWheels());
  // No range annotation was given, so the hinge range must stay off.
  EXPECT_FALSE(p.getEnableHingeRange());
  const auto& m = *const_cast<zelkVehicle::Track&>(track).getInternalMergeProperties();
  EXPECT_TRUE(m.getEnableMerge());
  EXPECT_TRUE(m.getEnableLockToReachMergeCondition());
  EXPECT_EQ(m.getLockToReachMergeConditionCompliance(), 1e-9);
  EXPECT_EQ(m.getLockToReachMergeConditionDamping(), 0.2);
  EXPECT_EQ(m.getNumNodesPerMergeSegment(), 5u);
}

TEST_F(TrackAnnotationsTest, HingeRange) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string lower, upper;
    zelk::RangeReal range;
  };
  // An empty bound means that its annotation is not added at all. The missing side is then
  // expected to be open, so "-0.5" alone gives the range from -0.5 to infinity.
  for (const auto& c : std::vector<Case>{{"-0.5", "", {-0.5, inf}}, {"", "0.5", {-inf, 0.5}}, {"-1", "2", {-1, 2}}}) {
    SCOPED_TRACE(c.lower + " " + c.upper);
    // A new system and a new track for each case, since annotations pile up on the system and a
    // range set earlier would stay on the track.
    system = std::make_shared<tavrin::Vehicles::Tracks::System>();
    track = new zelkVehicle::Track(4, 0.1, 0.1);
    if (!c.lower.empty()) number("zelk_track_hinge_range_lower", c.lower);
    if (!c.upper.empty()) number("zelk_track_hinge_range_upper", c.upper);
    auto& p = *map().getProperties();
    // One bound is enough to switch the range on.
    EXPECT_TRUE(p.getEnableHingeRange());
    EXPECT_EQ(p.getHingeRangeRange(), c.range);
  }
}

TEST_F(TrackAnnotationsTest, ContactReductionWords) {
  struct Case {
    std::vector<std::string> words;
    int level;
  };
  const int engineDefault = zelkVehicle::TrackInternalMergeProperties::MINIMAL;
  // Words are matched exactly, in capitals. An unknown word is passed over, so SOME followed by
  // MODERATE gives 2 and aggressive followed by NONE gives 0, while none alone changes nothing.
  for (const auto& c : std::vector<Case>{{{"NONE"}, 0},
                                         {{"AGGRESSIVE"}, 3},
                                         {{"SOME", "MODERATE"}, 2},
                                         {{"none"}, engineDefault},
                                         {{"aggressive", "NONE"}, 0}}) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    system = std::make_shared<tavrin::Vehicles::Tracks::System>();
    track = new zelkVehicle::Track(4, 0.1, 0.1);
    // Set by hand so that an unchanged level has a known value whatever the track started with.
    track->getInternalMergeProperties()->setContactReduction(engineDefault);
    for (const auto& word : c.words) text("zelk_set_contact_reduction", word);
    EXPECT_EQ(map().getInternalMergeProperties()->getContactReduction(), c.level);
  }
}

// Counts that are not a number, negative or too large leave the engine's own.
TEST_F(TrackAnnotationsTest, CountsOutOfRangeAreIgnored) {
  // These have to be refused before the conversion, because turning a NaN, a negative value such
  // as -2 or one that is far too large into an unsigned integer is undefined in C++. 3000000000
  // would still fit into 32 unsigned bits, so the accepted limit lies below that.
  for (const std::string value : {"-2", "1e300", "nan", "3000000000"}) {
    SCOPED_TRACE(value);
    system = std::make_shared<tavrin::Vehicles::Tracks::System>();
    track = new zelkVehicle::Track(4, 0.1, 0.1);
    number("zelk_track_num_nodes_in_average_direction", value);
    // For 3000000000 only the other count is set, so the message expected below must come from
    // that one.
    if (value != "3000000000") number("zelk_set_num_nodes_per_merge_segment", value);
    // Created anew for each value, so a message from an earlier round cannot satisfy the check.
    WarningLog log;
    auto& mapped = map();
    EXPECT_EQ(mapped.getProperties()->getNumNodesIncludedInAverageDirection(), 3u);
    EXPECT_EQ(mapped.getInternalMergeProperties()->getNumNodesPerMergeSegment(), 3u);
    EXPECT_THAT(log.lines(), Contains(::testing::HasSubstr("is no count; the engine keeps its own")));
  }
}

}  // namespace
}  // namespace zelktavrin::test
