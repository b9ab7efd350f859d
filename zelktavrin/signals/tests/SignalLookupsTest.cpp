// How the signal listeners find things: the secondary-constraint map, the
// drive-train connector lookup and the discovery of a scene's outputs.
#include <gmock/gmock.h>

#include <tavrin/Physics/Signals/Output.h>
#include <zelk/Joints.h>
#include <zelkDriveTrain/DriveTrain.h>
#include <zelktavrin/EngineLookup.h>
#include <zelktavrin/SignalListenerUtils.h>

#include "SignalTestSupport.h"

namespace zelktavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A hinge on a body of its own whose built-in motor is named and enabled as
// the mapping leaves a motor it configured.
zelk::ref_ptr<zelk::Hinge> hingeWithMotor(zelkSDK::Assembly& assembly, const std::string& motor, bool enabled = true) {
  zelk::ref_ptr<zelk::RigidBody> body = new zelk::RigidBody(zelk::Name("body " + motor));
  zelk::ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(body.get(), body->getFrame());
  hinge->getMotor1D()->setName(zelk::Name(motor));
  hinge->getMotor1D()->setEnable(enabled);
  assembly.add(body.get());
  assembly.add(hinge.get());
  return hinge;
}

std::vector<std::string> keys(const SecondaryConstraintsMap& map) {
  std::vector<std::string> names;
  for (const auto& [name, constraint] : map) names.push_back(name);
  return names;
}

TEST(SignalLookupsTest, SecondaryConstraintsMap) {
  zelk::AutoInit engine;
  zelk::ref_ptr<zelkSDK::Assembly> parent = new zelkSDK::Assembly(zelk::Name("parent"));
  zelk::ref_ptr<zelkSDK::Assembly> sub = new zelkSDK::Assembly(zelk::Name("sub"));
  EXPECT_THAT(keys(createSecondaryConstraintsMap(*parent)), IsEmpty());

  auto parentHinge = hingeWithMotor(*parent, "m");
  auto off = hingeWithMotor(*parent, "off", false);
  hingeWithMotor(*parent, "");  // enabled, but unnamed
  parent->add(sub.get());
  auto subHinge = hingeWithMotor(*sub, "m");
  // A switched-off controller gives way to a switched-on one of its name,
  // wherever it is.
  auto subOff = hingeWithMotor(*sub, "on later", false);
  auto parentOn = hingeWithMotor(*parent, "on later");

  SecondaryConstraintsMap map = createSecondaryConstraintsMap(*parent);
  EXPECT_THAT(keys(map), UnorderedElementsAre("m", "off", "on later"));
  EXPECT_EQ(map["m"].get(), subHinge->getMotor1D());  // the sub-assembly's wins
  EXPECT_EQ(map["off"].get(), off->getMotor1D());      // switched off, and found
  EXPECT_EQ(map["on later"].get(), parentOn->getMotor1D());

  // A snapshot: a controller added afterwards is not seen.
  auto late = hingeWithMotor(*parent, "late");
  EXPECT_THAT(keys(map), UnorderedElementsAre("m", "off", "on later"));
  populateSecondaryConstraintsMap(*parent, map);  // adds, keeping the first of a name
  EXPECT_THAT(keys(map), UnorderedElementsAre("m", "off", "on later", "late"));
  EXPECT_EQ(map["m"].get(), subHinge->getMotor1D());
}

TEST(SignalLookupsTest, DriveTrainConnectorByExactName) {
  zelk::AutoInit engine;
  zelk::ref_ptr<zelkDriveTrain::DryClutch> clutch = new zelkDriveTrain::DryClutch();
  zelk::ref_ptr<zelkDriveTrain::DryClutch> clutch2 = new zelkDriveTrain::DryClutch();
  clutch2->setName(zelk::Name("clutch2"));
  clutch->setName(zelk::Name("clutch"));
  DriveTrainConnectors connectors;
  connectors.insert(clutch2.get());
  connectors.insert(clutch.get());
  auto named = [](const std::string& name) {
    auto object = std::make_shared<tavrin::Core::Object>();
    object->setName(name);
    return object;
  };

  tavrin::testing::LogCapture log;
  EXPECT_EQ(getZelkDriveTrainConnector(connectors, named("clutch")).get(), clutch.get());
  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_EQ(getZelkDriveTrainConnector(connectors, named("Clutch")).get(), nullptr);
  EXPECT_THAT(log.lines(), ElementsAre("error No zelk power line connector mapped from interaction name: Clutch"));

  // Of two of one name the first hides the other, unless only the class asked counts.
  zelk::ref_ptr<zelkDriveTrain::TorqueConverter> converter = new zelkDriveTrain::TorqueConverter();
  converter->setName(zelk::Name("clutch"));
  EXPECT_TRUE(connectors.insert(converter.get()));
  EXPECT_FALSE(connectors.insert(converter.get()));
  EXPECT_EQ(EngineLookup::connector<zelkDriveTrain::TorqueConverter>(connectors, "clutch"), nullptr);
  EXPECT_EQ(EngineLookup::connector<zelkDriveTrain::TorqueConverter>(connectors, "clutch", false), converter.get());
  // Renamed since they were taken, the first answers to neither name until taken again.
  clutch->setName(zelk::Name("renamed"));
  EXPECT_EQ(EngineLookup::connector(connectors, "clutch"), converter.get());
  EXPECT_EQ(EngineLookup::connector(connectors, "renamed"), nullptr);
}

// Sub-systems first, then interactions, bodies and the system's own outputs;
// an output that is also a member of the system is read twice; outputs in
// arrays or under other objects (a geometry) are not found.
TEST(SignalLookupsTest, DiscoveryFollowsMemberOrder) {
  MappedLoad load(signalBundles());
  load.map(
      "Sub is Physics3D.System:\n"
      "    h is Physics3D.Interactions.Hinge\n"
      "    b is Physics3D.Bodies.RigidBody:\n"
      "        box is Physics3D.Charges.Box:\n"
      "            hidden is Physics.Signals.AngleOutput\n"
      "Scene is Physics3D.System:\n"
      "    o1 is Physics.Signals.AngleOutput\n"
      "    s is Sub\n"
      "    again is Physics.Signals.AngleOutput: s.h.angle_output\n"
      "    listed is Physics.Signals.Output[]: [o1, s.b.box.hidden]\n");
  ASSERT_TRUE(load.root);
  std::vector<std::string> names;
  for (const auto& output : findAllOutputs(load.root)) names.push_back(output->getName());
  EXPECT_THAT(names, ElementsAre("Scene.s.h.angle_output", "Scene.s.h.angular_velocity_output",
                                 "Scene.s.h.interaction_enabled_output", "Scene.s.b.angular_velocity_world_output",
                                 "Scene.s.b.linear_velocity_world_output", "Scene.s.b.position_output",
                                 "Scene.s.b.rpy_output", "Scene.o1", "Scene.s.h.angle_output"));

  EXPECT_THAT(findAllOutputs(nullptr), IsEmpty());
  EXPECT_THAT(findAllOutputs(std::make_shared<tavrin::Core::Object>()), IsEmpty());
}

}  // namespace
}  // namespace zelktavrin::test
