// The drive train on the power line: units and connectors named after their
// model objects and joined at the sides of their shafts, the gear box's
// ratio list and gear rule, the missing-link diagnostics, the power-line
// actuators and the one-dimensional velocity motors.
#include <cfloat>
#include <climits>

#include <gmock/gmock.h>

#include <tavrin/DriveTrain/GearBox.h>
#include <zelk/Joints.h>
#include <zelkDriveTrain/DriveTrain.h>

#include "MappingTestSupport.h"
#include "WarningLog.h"

namespace zelktavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Bundle folders for the one-dimensional and drive train types. The Physics3D types used in
// kBodies need no entry here: the tests in DiagnosticsTest.cpp map them with a MappedLoad given no
// paths.
std::vector<std::string> driveTrainBundles() {
  std::vector<std::string> paths;
  for (const char* bundle : {"Physics1D", "DriveTrain"}) paths.push_back((fs::path(TAVRIN_BUNDLES_DIR) / bundle).string());
  return paths;
}

const std::string kBodies =
    "Scene is Physics3D.System:\n"
    "    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
    "        c is Physics3D.Charges.MateConnector\n"
    "    b is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
    "        c is Physics3D.Charges.MateConnector\n"
    "    h is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n        enable_snap: false\n"
    "    p is Physics3D.Interactions.Prismatic:\n        charges: [a.c, b.c]\n        enable_snap: false\n";

std::string shafts(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "    s" + std::to_string(i) + " is DriveTrain.Shaft\n";
  return text;
}

// Every part of the drive train once: engine → s1 → gear → s2 → gear box →
// s3 → clutch → s4 → differential → s5, s6 → converter → s7, with a hinge
// actuator on s5 and a velocity motor on s7.
const std::string kDriveTrain = kBodies + shafts(7) +
                                "    gear is DriveTrain.Gear:\n"
                                "        charges: [s1.output, s2.input]\n"
                                "        ratio: 2\n"
                                "    gearbox is DriveTrain.GearBox:\n"
                                "        charges: [s2.output, s3.input]\n"
                                "        reverse_gears: [3, 4]\n"
                                "        forward_gears: [4, 2.5, 1.5, 1]\n"
                                "        initial_gear: -1\n"
                                "    clutch is DriveTrain.ManualClutch:\n"
                                "        charges: [s3.output, s4.input]\n"
                                "        torque_capacity: 300\n"
                                "    diff is DriveTrain.Differential:\n"
                                "        charges: [s4.output, s5.input, s6.input]\n"
                                "        gear_ratio: 3\n"
                                "    converter is DriveTrain.EmpiricalTorqueConverter:\n"
                                "        charges: [s6.output, s7.input]\n"
                                "    engine is DriveTrain.CombustionEngine:\n"
                                "        charges: [s1.input]\n"
                                "        max_torque: 400\n"
                                "        initial_throttle: 0.25\n"
                                "    actuator is DriveTrain.HingeActuator:\n"
                                "        connector_1d: s5.output\n"
                                "        mate_3d: h\n"
                                "    motor is Physics1D.Interactions.RotationalVelocityMotor:\n"
                                "        charges: [s7.output]\n"
                                "        target_speed: 3\n";

// Finds a connector by its full model name and casts it. Null means either that no connector has
// the name or that the one found is of another class, so a check on the result covers both. The
// pointer is borrowed from the power line and is of use only while that line lives.
template <typename T>
T* connectorNamed(const zelkPowerLine::PowerLine& line, const std::string& name) {
  for (const auto& connector : line.getConnectors())
    if (connector->getName().str() == name) return dynamic_cast<T*>(connector.get());
  return nullptr;
}

// "<unit> at <side>" for the units of one side of a connector.
std::vector<std::string> joins(const zelkPowerLine::Connector& connector, int side) {
  zelk::SetVector<zelkPowerLine::Unit*> units;
  // Any side other than INPUT is read as the output side; the tests pass 0 for input and 1 for
  // output.
  if (side == zelkPowerLine::INPUT) connector.getInputUnits(units);
  else connector.getOutputUnits(units);
  std::vector<std::string> out;
  // The number is the side of the unit, not of the connector. "Scene.s1 at 1" among the input
  // units means that the connector's input hangs on the output end of s1.
  for (auto* unit : units) out.push_back(unit->getName().str() + " at " + std::to_string(connector.getUnitSide(unit)));
  return out;
}

// Walks the chain part by part, checking class, parameters and joined sides, and then steps the
// simulation. The structure is checked first because the steps change the state of the units.
TEST(DriveTrainTest, PartsJoinTheirShaftsOnThePowerLine) {
  MappedLoad load(driveTrainBundles());
  auto root = load.map(kDriveTrain);
  // Fatal, with the diagnostics printed: if the model did not load cleanly, the checks below would
  // fail for reasons that hide the cause.
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto line = load.mapper->getPowerLine();
  ASSERT_TRUE(line);
  // The power line the mapper hands out and the one inside the returned assembly have to be the
  // same object, not two of the same name.
  EXPECT_EQ(root->getAssembly(zelk::Name("TavrinPowerLine"), false), line.get());

  std::vector<std::string> units;
  for (const auto& unit : line->getUnits()) units.push_back(unit->getName().str());
  // An ordered and complete list: the seven shafts in the order of the model, then the engine.
  // Gears, clutch and the other couplings are connectors and must not show up as units, nor may
  // the actuator's inner shaft.
  EXPECT_THAT(units, ElementsAre("Scene.s1", "Scene.s2", "Scene.s3", "Scene.s4", "Scene.s5", "Scene.s6", "Scene.s7",
                                 "Scene.engine"));
  EXPECT_TRUE(dynamic_cast<zelkDriveTrain::Shaft*>(line->getUnit(zelk::Name("Scene.s1"))));

  auto* gear = connectorNamed<zelkDriveTrain::HolonomicGear>(*line, "Scene.gear");
  ASSERT_TRUE(gear);
  EXPECT_EQ(gear->getGearRatio(), 2);
  // The model's charges are s1.output and s2.input, so the gear's input side holds s1 at its side
  // 1 and its output side holds s2 at its side 0.
  EXPECT_THAT(joins(*gear, 0), ElementsAre("Scene.s1 at 1"));
  EXPECT_THAT(joins(*gear, 1), ElementsAre("Scene.s2 at 0"));

  auto* gearBox = connectorNamed<zelkDriveTrain::GearBox>(*line, "Scene.gearbox");
  ASSERT_TRUE(gearBox);
  // The table runs from the highest reverse gear through neutral to the highest forward gear:
  // reverse gears 3, 4 become -4, -3, then comes 0, then the forward ratios in the order written.
  EXPECT_THAT(gearBox->getGearRatios(), ElementsAre(-4, -3, 0, 4, 2.5, 1.5, 1));
  // The index is the number of reverse gears plus the model's gear: 2 + (-1) = 1, which is the
  // ratio -3.
  EXPECT_EQ(gearBox->getGear(), 1);
  EXPECT_THAT(joins(*gearBox, 1), ElementsAre("Scene.s3 at 0"));

  auto* clutch = connectorNamed<zelkDriveTrain::DryClutch>(*line, "Scene.clutch");
  ASSERT_TRUE(clutch);
  EXPECT_TRUE(clutch->getManualMode());
  EXPECT_EQ(clutch->getTorqueCapacity(), 300);
  // The model text gives the manual clutch no engagement, and it has to start fully engaged.
  EXPECT_EQ(clutch->getFraction(), 1);

  auto* differential = connectorNamed<zelkDriveTrain::Differential>(*line, "Scene.diff");
  ASSERT_TRUE(differential);
  // An ordinary differential is open. The limited-slip one in the test of missing links is
  // expected to be locked, so the two classes differ in this flag.
  EXPECT_FALSE(differential->getLock());
  EXPECT_EQ(differential->getGearRatio(), 3);
  EXPECT_THAT(joins(*differential, 0), ElementsAre("Scene.s4 at 1"));
  // The only part here with two units on one side: both output shafts join the output side, in the
  // order of the charges.
  EXPECT_THAT(joins(*differential, 1), ElementsAre("Scene.s5 at 0", "Scene.s6 at 0"));

  auto* converter = connectorNamed<zelkDriveTrain::TorqueConverter>(*line, "Scene.converter");
  ASSERT_TRUE(converter);
  // The model text sets no table, so these sizes and the entries checked next are defaults. The
  // size is asserted before an entry is read.
  ASSERT_EQ(converter->getEfficiencyTable().size(), 7u);
  EXPECT_EQ(converter->getEfficiencyTable().front(), std::make_pair(0.0, 2.0));
  ASSERT_EQ(converter->getGeometryFactorTable().size(), 5u);
  EXPECT_EQ(converter->getGeometryFactorTable()[1], std::make_pair(0.4, 0.0033));

  // The engine drives s1 through a gear of ratio 1 at s1's input side.
  auto* engine = dynamic_cast<zelkDriveTrain::CombustionEngine*>(line->getUnit(zelk::Name("Scene.engine")));
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->getEnable());
  EXPECT_EQ(engine->getThrottle(), 0.25);
  EXPECT_EQ(engine->getParameters().maxTorque, 400);
  // Not set in the model text, unlike the throttle and the torque above, so this checks a default.
  EXPECT_EQ(engine->getParameters().idleRPM, 900);
  ASSERT_EQ(engine->getConnections().size(), 1u);
  auto* engineGear = dynamic_cast<zelkDriveTrain::Gear*>(engine->getConnections()[0].get());
  ASSERT_TRUE(engineGear);
  EXPECT_EQ(engineGear->getGearRatio(), 1.0);
  EXPECT_THAT(joins(*engineGear, 0), ElementsAre("Scene.engine at 1"));
  EXPECT_THAT(joins(*engineGear, 1), ElementsAre("Scene.s1 at 0"));

  // The actuator drives the hinge and hangs on s5.
  ASSERT_EQ(line->getActuators().size(), 1u);
  // The line's actuators are held as a common base; the cast confirms that a hinge actuator became
  // a rotational one.
  auto* actuator = dynamic_cast<zelkPowerLine::RotationalActuator*>(line->getActuators()[0].get());
  ASSERT_TRUE(actuator);
  EXPECT_EQ(actuator->getName().str(), "Scene.actuator");
  // Compares addresses: the actuator has to act on the very hinge mapped from h, not on a second
  // joint made for it.
  EXPECT_EQ(actuator->getHinge(), root->getConstraint(zelk::Name("Scene.h"), true));
  EXPECT_EQ(actuator->getAttachedUnit(), line->getUnit(zelk::Name("Scene.s5")));
  // The inertia used when the model carries no annotation for it; the Actuators test shows the
  // annotation replacing it.
  EXPECT_EQ(actuator->getInputShaft()->getInertia(), 1e-4);

  // Stepping turns s7 at the motor's target speed.
  auto* motor = dynamic_cast<zelkDriveTrain::VelocityConstraint*>(root->getConstraint(zelk::Name("Scene.motor"), true));
  // The motor is looked up among the constraints of the assembly, not among the connectors of the
  // power line.
  ASSERT_TRUE(motor);
  // The assembly has to be in the simulation before the steps, or they would not move its units.
  load.simulation->add(root.get());
  for (int i = 0; i < 3; ++i) load.simulation->stepForward();
  auto* s7 = dynamic_cast<zelkPowerLine::RotationalUnit*>(line->getUnit(zelk::Name("Scene.s7")));
  EXPECT_EQ(s7->getAngularVelocity(), 3);
  // Speed 3 for 3 steps of the time step, so with a step of 0.01 the angle would be 0.09. The
  // angle is a sum of rounded terms and gets a tolerance, while the speed is compared exactly.
  EXPECT_NEAR(s7->getAngle(), 3 * 3 * load.simulation->getTimeStep(), 1e-12);
}

TEST(DriveTrainTest, GearsAndRotationalBodies) {
  MappedLoad load(driveTrainBundles());
  // Three viscous and two flexible gears share the same pair of shafts; they differ only in their
  // dissipation and flexibility, so what the checks below find comes from those settings.
  load.map(kBodies + shafts(2) +
           "    plain is Physics1D.Bodies.RotationalBody\n"
           "    heavy is Physics1D.Bodies.RotationalBody:\n        inertia.inertia: 7\n"
           "    light is DriveTrain.Shaft:\n        inertia.inertia: 0.5\n"
           "    still is DriveTrain.ViscousGear:\n        charges: [s1.output, s2.input]\n"
           "    stiff is DriveTrain.ViscousGear:\n        charges: [s1.output, s2.input]\n"
           "        dissipation.viscosity: Math.INF\n"
           "    thick is DriveTrain.ViscousGear:\n        charges: [s1.output, s2.input]\n"
           "        dissipation.viscosity: 2\n"
           "    soft is DriveTrain.FlexibleGear:\n        charges: [s1.output, s2.input]\n"
           "        flexibility becomes Physics.Interactions.Flexibility.LinearElastic:\n"
           "            stiffness: 4\n"
           "        dissipation becomes Physics.Interactions.Dissipation.MechanicalDamping:\n"
           "            damping_constant: 2\n"
           "    rigid is DriveTrain.FlexibleGear:\n        charges: [s1.output, s2.input]\n"
           "        flexibility becomes Physics.Interactions.Flexibility.Rigid\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto line = load.mapper->getPowerLine();
  // Gives -1 when the unit is missing or not rotational. None of the expected inertias is
  // negative, so a failed lookup shows as a wrong value and not as a crash.
  auto inertiaOf = [&](const std::string& name) {
    auto* unit = dynamic_cast<zelkPowerLine::RotationalUnit*>(line->getUnit(zelk::Name("Scene." + name)));
    return unit ? unit->getInertia() : -1.0;
  };
  EXPECT_FALSE(dynamic_cast<zelkDriveTrain::Shaft*>(line->getUnit(zelk::Name("Scene.plain"))));
  EXPECT_EQ(inertiaOf("heavy"), 7);
  EXPECT_EQ(inertiaOf("light"), 0.5);
  EXPECT_EQ(inertiaOf("s1"), 1);  // the bundle's default inertia

  // Gives -1 for a missing gear or one of another class, a value that none of the expected
  // compliances has.
  auto slip = [&](const std::string& name) {
    auto* gear = connectorNamed<zelkDriveTrain::SlipGear>(*line, "Scene." + name);
    return gear ? gear->getViscousCompliance() : -1.0;
  };
  // The compliance is one divided by the viscosity: 2 gives 0.5 and infinity gives 0. The gear
  // named still sets no viscosity and gets the largest double, a finite stand for no coupling at
  // all.
  EXPECT_EQ(slip("still"), DBL_MAX);
  EXPECT_EQ(slip("stiff"), 0);
  EXPECT_EQ(slip("thick"), 0.5);

  auto* soft = connectorNamed<zelkDriveTrain::HolonomicGear>(*line, "Scene.soft");
  ASSERT_TRUE(soft);
  // Stiffness 4 becomes its reciprocal, 1 / 4 = 0.25.
  EXPECT_EQ(soft->getViscousCompliance(), 0.25);
  EXPECT_EQ(soft->getViscousDamping(), 0.5);
  auto* rigid = connectorNamed<zelkDriveTrain::HolonomicGear>(*line, "Scene.rigid");
  ASSERT_TRUE(rigid);
  // A rigid flexibility gives a tiny compliance above zero, not 0 itself.
  EXPECT_EQ(rigid->getViscousCompliance(), DBL_EPSILON);
}

// Checks how gear numbers of the model, negative for reverse and 0 for neutral, turn into indices
// of the engine's ratio table, including numbers past either end and boxes that lack gears.
TEST(DriveTrainTest, GearBoxGearTable) {
  MappedLoad load(driveTrainBundles());
  load.map(kBodies + shafts(2) +
           "    box is DriveTrain.GearBox:\n        charges: [s1.output, s2.input]\n"
           "        reverse_gears: [3, -4]\n        forward_gears: [-4, 2.5, 1.5, 1]\n"
           "    forward is DriveTrain.GearBox:\n        charges: [s1.output, s2.input]\n"
           "        forward_gears: [2]\n        initial_gear: 99999999999\n"
           "    none is DriveTrain.GearBox:\n        charges: [s1.output, s2.input]\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto line = load.mapper->getPowerLine();
  auto model = load.at<tavrin::DriveTrain::GearBox>("box");
  // Kept in a counted reference, and null if the lookup fails, which the next line stops on before
  // the gear box is used.
  zelk::ref_ptr<zelkDriveTrain::GearBox> engine = connectorNamed<zelkDriveTrain::GearBox>(*line, "Scene.box");
  ASSERT_TRUE(engine);
  // Signs follow the direction, whatever the model wrote.
  EXPECT_THAT(engine->getGearRatios(), ElementsAre(-4, -3, 0, 4, 2.5, 1.5, 1));
  // This box gives no initial gear and starts in neutral, which is index 2 here because two
  // reverse gears come before it.
  EXPECT_EQ(engine->getGear(), 2);

  // The gear is the number a signal would carry, the index is its place in the table, and the log
  // is the complete warning line, or empty when the gear needs no correction.
  struct Case {
    int gear, index;
    std::string log;
  };
  // With two reverse and four forward gears the index is 2 + gear, held within 0 to 6: gear 3
  // gives 5, gear 9 would give 11 and ends at 6, gear -3 would give -1 and ends at 0. INT_MIN has
  // to be logged as 2147483648, a number that does not fit in an int, so its sign must be turned
  // in a wider type.
  const std::vector<Case> cases = {
      {-1, 1, ""},
      {-2, 0, ""},
      {0, 2, ""},
      {3, 5, ""},
      {9, 6, "warning Signal had forward gear number 9 out of 4 forward gears. Using the highest forward gear instead"},
      {-3, 0,
       "warning Signal had gear with reverse gear number 3 out of 2 reverse gears. Using the highest reverse gear "
       "instead"},
      {INT_MIN, 0,
       "warning Signal had gear with reverse gear number 2147483648 out of 2 reverse gears. Using the highest reverse "
       "gear instead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gear);
    // A new capture for each case, since the check below is on all the lines logged and not on one
    // among them.
    tavrin::testing::LogCapture log;
    EXPECT_EQ(TavrinToZelkMapper::mapGearBoxGear(model, engine, c.gear), c.index);
    if (c.log.empty()) EXPECT_TRUE(log.lines().empty());
    else EXPECT_THAT(log.lines(), ElementsAre(c.log));
  }

  // Without reverse gears gear -1 is neutral; an initial gear beyond 32 bits
  // saturates and is clamped to the highest forward gear.
  auto* forward = connectorNamed<zelkDriveTrain::GearBox>(*line, "Scene.forward");
  ASSERT_TRUE(forward);
  // The table is 0, 2, so index 1 is both its last entry and its only forward gear.
  EXPECT_EQ(forward->getGear(), 1);
  EXPECT_EQ(TavrinToZelkMapper::mapGearBoxGear(load.at<tavrin::DriveTrain::GearBox>("forward"), forward, -1), 0);
  auto* none = connectorNamed<zelkDriveTrain::GearBox>(*line, "Scene.none");
  ASSERT_TRUE(none);
  // Without any gear the table still has its neutral entry, which keeps index 0 valid.
  EXPECT_THAT(none->getGearRatios(), ElementsAre(0));
  EXPECT_EQ(TavrinToZelkMapper::mapGearBoxGear(load.at<tavrin::DriveTrain::GearBox>("none"), none, 0), 0);

  // An engine gear box not made from the model: the index is logged as out
  // of range, returned all the same, and the gear box keeps its gear.
  tavrin::testing::LogCapture log;
  // The index is worked out from the model, which has two reverse gears, so gear 3 gives 2 + 3 = 5
  // even though the box passed along has only the neutral entry.
  const int index = TavrinToZelkMapper::mapGearBoxGear(model, none, 3);
  EXPECT_EQ(index, 5);
  EXPECT_THAT(log.lines(),
              ElementsAre("error Signal had gear 5 which is out of range 0 - 1 for zelkDriveTrain::GearBox"));
  // The box refuses the index itself and stays in neutral, so a caller that passes the returned
  // value on does no harm to its state.
  EXPECT_FALSE(none->setGear(index));
  EXPECT_EQ(none->getGear(), 0);
}

// A mate whose connectors do not lead to shaft units is diagnostic 2 at its
// member, and its connector stays on the power line unjoined.
TEST(DriveTrainTest, MissingLinksAreCode2AtTheMember) {
  // The member is model text placed last in the scene, so its first line is the one that the
  // diagnostic has to point at.
  struct Case {
    std::string name, member, connector;
  };
  // In the rows that name wheel.c the charge exists but belongs to a plain rotational body, not to
  // a shaft; the others leave charges out. Both kinds must end in the same diagnostic.
  const std::vector<Case> cases = {
      {"a plain rotational body", "    g is DriveTrain.Gear:\n        charges: [s1.output, wheel.c]\n", "Scene.g"},
      {"a single charge", "    g is DriveTrain.GearBox:\n        charges: [s1.output]\n", "Scene.g"},
      {"no charges", "    g is DriveTrain.ManualClutch\n", "Scene.g"},
      {"a differential's third shaft",
       "    g is DriveTrain.TorqueLimitedSlipDifferential:\n        charges: [s1.output, s2.input, wheel.c]\n"
       "        breakaway_torque: 40\n",
       "Scene.g"},
      {"a converter", "    g is DriveTrain.EmpiricalTorqueConverter:\n        charges: [wheel.c, s2.input]\n", "Scene.g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MappedLoad load(driveTrainBundles());
    load.map(kBodies + shafts(2) + "    wheel is Physics1D.Bodies.RotationalBody:\n        c is Physics1D.Charges.MateConnector\n" +
             c.member);
    const int line = 18;  // the member's line
    EXPECT_THAT(load.diagnostics(),
                ElementsAre("DIR/Model.tavrin:" + std::to_string(line) +
                            ":5 Interaction must have at least one mateconnector belonging to a RigidBody"));
    auto* connector = connectorNamed<zelkPowerLine::Connector>(*load.mapper->getPowerLine(), c.connector);
    ASSERT_TRUE(connector);
    zelk::SetVector<zelkPowerLine::Unit*> units;
    // Both sides must be empty even where one charge names a proper shaft, as s1.output does in
    // the first row: a connector with a missing link is not joined halfway.
    EXPECT_FALSE(connector->getInputUnits(units));
    EXPECT_FALSE(connector->getOutputUnits(units));
    // Entered only for the row with the limited-slip differential. Its parameters have to be set
    // although its shafts could not be joined; the torque 40 is the row's breakaway torque.
    if (auto* differential = dynamic_cast<zelkDriveTrain::Differential*>(connector)) {
      EXPECT_TRUE(differential->getLock());
      EXPECT_EQ(differential->getLimitedSlipTorque(), 40);
    }
  }

  // An engine without a shaft: the gear stays joined to the engine only.
  MappedLoad load(driveTrainBundles());
  load.map(kBodies + "    engine is DriveTrain.CombustionEngine\n");
  EXPECT_THAT(load.diagnostics(),
              ElementsAre("DIR/Model.tavrin:14:5 Interaction must have at least one mateconnector belonging to a "
                          "RigidBody"));
  auto* engine = load.mapper->getPowerLine()->getUnit(zelk::Name("Scene.engine"));
  ASSERT_TRUE(engine);
  // The engine's one connection is the gear that would lead to its shaft. It is made all the same,
  // and the last check shows its output side empty.
  ASSERT_EQ(engine->getConnections().size(), 1u);
  auto* gear = dynamic_cast<zelkPowerLine::Connector*>(engine->getConnections()[0].get());
  zelk::SetVector<zelkPowerLine::Unit*> units;
  EXPECT_FALSE(gear->getOutputUnits(units));
}

TEST(DriveTrainTest, AutomaticClutchAndFailedJoins) {
  MappedLoad load(driveTrainBundles());
  // Set up before the mapping, which is when the warning about the failed join is written.
  WarningLog log;
  // Both charges name the same shaft, which provokes a join that the engine refuses. The model is
  // valid as such, so this ends in a log warning and not in a diagnostic.
  load.map(kBodies + shafts(1) +
           "    auto is DriveTrain.AutomaticClutch:\n        charges: [s1.output, s1.input]\n"
           "        initially_engaged: false\n        engagement_time: 0.2\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto* clutch = connectorNamed<zelkDriveTrain::DryClutch>(*load.mapper->getPowerLine(), "Scene.auto");
  ASSERT_TRUE(clutch);
  EXPECT_FALSE(clutch->getManualMode());
  EXPECT_FALSE(clutch->isEngaged());
  EXPECT_EQ(clutch->getEngageTimeConstant(), 0.2);
  // A shaft joins a connector once: the output side's join fails.
  EXPECT_THAT(log.lines(), ::testing::Contains("warning Could not connect Scene.auto to Scene.s1"));
}

// Actuators drive joints of their own class only; the internal inertia comes
// from one numeric annotation; a prismatic actuator without a connector
// stays unjoined.
TEST(DriveTrainTest, Actuators) {
  MappedLoad load(driveTrainBundles());
  WarningLog log;
  // Five actuators for the combinations: with and without a connector, with a number, a text or
  // nothing as inertia, and one without a mate. The quoted "0.5" is a text and must not be taken
  // as a number, so that actuator gets the default.
  load.map(kBodies + shafts(1) +
           "    one is DriveTrain.HingeActuator:\n        connector_1d: s1.output\n        mate_3d: h\n"
           "        .zelk_actuator_internal_inertia: 0.5\n"
           "    text is DriveTrain.HingeActuator:\n        mate_3d: h\n"
           "        .zelk_actuator_internal_inertia: \"0.5\"\n"
           "    push is DriveTrain.PrismaticActuator:\n        mate_3d: p\n"
           "        .zelk_actuator_internal_inertia: 2\n"
           "    pull is DriveTrain.PrismaticActuator:\n        mate_3d: p\n        connector_1d: s1.input\n"
           "    unmapped is DriveTrain.HingeActuator\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto line = load.mapper->getPowerLine();
  std::vector<std::string> names;
  for (const auto& actuator : line->getActuators()) {
    // Stays at -1 if the actuator is of neither class, which would show in the compared text.
    double inertia = -1;
    if (auto* r = dynamic_cast<zelkPowerLine::RotationalActuator*>(actuator.get()))
      inertia = r->getInputShaft()->getInertia();
    if (auto* t = dynamic_cast<zelkPowerLine::TranslationalActuator*>(actuator.get()))
      inertia = t->getInputRod()->getMass();
    // The unit is added only if the actuator is attached to one directly. The inertia is printed
    // with six decimals, so the default 1e-4 reads 0.000100.
    names.push_back(actuator->getName().str() + " " + std::to_string(inertia) +
                    (actuator->getAttachedUnit() ? " on " + actuator->getAttachedUnit()->getName().str() : ""));
  }
  // The actuator without a mate is absent from the list. Scene.pull shows no unit although it
  // names s1.input, because its rod reaches the shaft through a converter, as checked below.
  EXPECT_THAT(names, ElementsAre("Scene.one 0.500000 on Scene.s1", "Scene.text 0.000100",
                                 "Scene.push 2.000000", "Scene.pull 0.000100"));
  EXPECT_THAT(log.lines(), ::testing::Contains("error Missing interaction for actuator: Scene.unmapped"));

  // The prismatic actuator's rod reaches s1 through a rotational-translational connector.
  auto* pull = dynamic_cast<zelkPowerLine::TranslationalActuator*>(line->getActuators()[3].get());
  ASSERT_TRUE(pull);
  // One connection and no more: the converter between the sliding rod and the turning shaft.
  ASSERT_EQ(pull->getInputRod()->getConnections().size(), 1u);
  auto* converter =
      dynamic_cast<zelkPowerLine::RotationalTranslationalConnector*>(pull->getInputRod()->getConnections()[0].get());
  ASSERT_TRUE(converter);
  // The model names s1.input, so the shaft is joined at its side 0.
  EXPECT_THAT(joins(*converter, 1), ElementsAre("Scene.s1 at 0"));
}

// A later mapping with the same mapper puts the actuators of an earlier one
// on no second power line.
TEST(DriveTrainTest, ActuatorsAreMappedOncePerMapper) {
  MappedLoad load(driveTrainBundles());
  load.map(kBodies + shafts(1) + "    one is DriveTrain.HingeActuator:\n        connector_1d: s1.output\n        mate_3d: h\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  ASSERT_EQ(load.mapper->getPowerLine()->getActuators().size(), 1u);
  // Maps an object without any content, so an actuator found afterwards could only have been
  // carried over from the first mapping.
  load.mapper->mapObject(std::make_shared<tavrin::Core::Object>());
  // The power line is fetched anew, since the one to look at is that of the second mapping.
  EXPECT_TRUE(load.mapper->getPowerLine()->getActuators().empty());
}

// An actuator whose mate maps to a joint of another class (a hinge with
// clearance is a slack joint) is skipped.
TEST(DriveTrainTest, ActuatorOnTheWrongJointIsSkipped) {
  MappedLoad load(driveTrainBundles());
  WarningLog log;
  // The hinge itself is mapped; only its class differs because of the clearance, so the actuator
  // finds a joint but not one that it can drive.
  load.map(kBodies +
           "    loose is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n        enable_snap: false\n"
           "        clearance becomes Physics3D.Interactions.Clearance.ConstantHingeClearance\n"
           "    wrong is DriveTrain.HingeActuator:\n        mate_3d: loose\n");
  // The skipped actuator is no diagnostic of the model. It shows only as the error line in the
  // log, checked below.
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  EXPECT_TRUE(load.mapper->getPowerLine()->getActuators().empty());
  EXPECT_THAT(log.lines(), ::testing::Contains("error Missing interaction for actuator: Scene.wrong"));
}

TEST(DriveTrainTest, VelocityMotors) {
  MappedLoad load(driveTrainBundles());
  // Three motors: one on a shaft with its effort limits given the wrong way round, one on a plain
  // rotational body, one without charges.
  load.map(kBodies + shafts(1) +
           "    wheel is Physics1D.Bodies.RotationalBody:\n        c is Physics1D.Charges.MateConnector\n"
           "    reversed is Physics1D.Interactions.RotationalVelocityMotor:\n        charges: [s1.output]\n"
           "        min_effort: 5\n        max_effort: -5\n"
           "    plain is Physics1D.Interactions.RotationalVelocityMotor:\n        charges: [wheel.c]\n"
           "    empty is Physics1D.Interactions.RotationalVelocityMotor\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto* reversed =
      dynamic_cast<zelkDriveTrain::VelocityConstraint*>(load.assembly->getConstraint(zelk::Name("Scene.reversed"), true));
  ASSERT_TRUE(reversed);
  // The limits 5 and -5 come out as the ordered range from -5 to 5.
  EXPECT_EQ(reversed->getForceRange(0), zelk::RangeReal(-5, 5));
  // A motor needs only a rotational unit, whereas the gears in the test of missing links refuse
  // the same kind of body.
  EXPECT_TRUE(load.assembly->getConstraint(zelk::Name("Scene.plain"), true));
  // Without a charge there is nothing to turn: no constraint is made, and the empty diagnostics
  // above show that this is not reported as an error.
  EXPECT_FALSE(load.assembly->getConstraint(zelk::Name("Scene.empty"), true));
}

// This engine's power line carries no motion from unit to unit: a load says
// once per model which joints only an actuator drives, and says nothing of a
// joint that a motor of its own moves, nor of an actuator joined to no unit.
// A joint said stays where it stands however its drive train turns.
TEST(DriveTrainTest, JointsDrivenOnlyThroughThePowerLineAreSaid) {
  // The part of the warning shared by the singular and the plural form; the cases put the joint
  // names before it and "it" or "they will not move" after it.
  const std::string tail =
      " driven only through the power line, which the engine stand-in does not carry motion through (it turns each "
      "unit by its own speed, and carries nothing through gears, clutches, gear boxes, differentials or actuators): ";
  const std::string hingeActuator = "    one is DriveTrain.HingeActuator:\n        connector_1d: s1.output\n"
                                    "        mate_3d: h\n";
  // Appended after the first actuator this gives four driven joints, h, h2, h3 and p, one more
  // than the warning names in full.
  const std::string moreHinges =
      "    h2 is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n        enable_snap: false\n"
      "    h3 is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n        enable_snap: false\n"
      "    two is DriveTrain.HingeActuator:\n        connector_1d: s1.output\n        mate_3d: h2\n"
      "    three is DriveTrain.HingeActuator:\n        connector_1d: s1.output\n        mate_3d: h3\n"
      "    push is DriveTrain.PrismaticActuator:\n        connector_1d: s1.input\n        mate_3d: p\n";
  // An empty list in said means that no such warning may appear, and an empty name in still means
  // that the case ends after the log check without any stepping.
  struct Case {
    std::string name, model;
    std::vector<std::string> said;
    std::string still;  // a joint that stays at 0 while stepped
  };
  // Cutting kBodies at "    p is" leaves h as the only joint between a.c and b.c, so the motor on
  // that pair belongs to h. With two motors there, one switched off, the other is enough to keep
  // the load silent. Two actuators on one joint must still name it once.
  const std::vector<Case> cases = {
      {"the whole drive train", kDriveTrain, {"warning The joint Scene.h of Scene is" + tail + "it will not move"},
       "Scene.h"},
      {"four joints", kBodies + shafts(1) + hingeActuator + moreHinges,
       {"warning The joints Scene.h, Scene.h2, Scene.h3 and 1 more of Scene are" + tail + "they will not move"},
       "Scene.p"},
      {"a motor of its own", kBodies.substr(0, kBodies.find("    p is")) + shafts(1) + hingeActuator +
                                 "    m is Physics3D.Interactions.RotationalVelocityMotor:\n"
                                 "        charges: [a.c, b.c]\n",
       {}, ""},
      {"a second motor beside its own one switched off",
       kBodies.substr(0, kBodies.find("    p is")) + shafts(1) + hingeActuator +
           "    m is Physics3D.Interactions.RotationalVelocityMotor:\n        charges: [a.c, b.c]\n"
           "        enabled: false\n"
           "    n is Physics3D.Interactions.RotationalVelocityMotor:\n        charges: [a.c, b.c]\n",
       {}, ""},
      {"no unit", kBodies + "    one is DriveTrain.HingeActuator:\n        mate_3d: h\n", {}, ""},
      {"two actuators on one joint",
       kBodies + shafts(2) + hingeActuator +
           "    again is DriveTrain.HingeActuator:\n        connector_1d: s2.output\n        mate_3d: h\n",
       {"warning The joint Scene.h of Scene is" + tail + "it will not move"}, ""},
      {"a flexible robot joint",
       "Rig is Robotics.Robots.Robot:\n"
       "    base is Robotics.Links.RigidLink:\n        is_dynamic: false\n"
       "    arm is Robotics.Links.RigidBoxLink:\n        inertia.mass: 1\n"
       "    speed is Robotics.Joints.FlexibleAngularVelocityJoint:\n"
       "        links: [base, arm]\n        mate.enable_snap: false\n        actuator.target_speed: 1\n"
       "Scene is Physics3D.System:\n    rig is Rig\n",
       {"warning The joint Scene.rig.speed.mate of Scene is" + tail + "it will not move"}, "Scene.rig.speed.mate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> bundles = driveTrainBundles();
    // Needed by the robot case only; the others load it without using it.
    bundles.push_back((fs::path(TAVRIN_BUNDLES_DIR) / "Robotics").string());
    MappedLoad load(bundles);
    WarningLog log;
    auto root = load.map(c.model);
    ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
    std::vector<std::string> said;
    // Other log lines are left out, so the comparison below is about this warning alone, its
    // number and order included.
    for (const auto& line : log.lines())
      if (line.find("driven only through the power line") != std::string::npos) said.push_back(line);
    EXPECT_EQ(said, c.said);
    if (c.still.empty()) continue;
    // Hinges and prismatics are both reached through this base, so one check serves for an angle
    // and for a distance.
    auto* joint = dynamic_cast<zelk::Constraint1DOF*>(root->getConstraint(zelk::Name(c.still), true));
    ASSERT_TRUE(joint);
    load.simulation->add(root.get());
    load.simulation->setTimeStep(0.01);
    for (int i = 0; i < 10; ++i) load.simulation->stepForward();
    // Ten steps of 0.01 are 0.1 seconds. The joint has to be at exactly 0, without a tolerance,
    // although its shaft may be turning.
    EXPECT_EQ(joint->getAngle(), 0);
  }
}

// A rotational body's start angle and speed are not taken: its unit starts
// at rest at angle 0, and the load says so once for each body whose model
// gives another start.
TEST(DriveTrainTest, StartAnglesAndSpeedsOfRotationalBodiesAreSaidNotTaken) {
  const std::string tail =
      " of Scene.wheel (kinematics.angle, kinematics.velocity) are not taken: its power-line unit starts at rest at "
      "angle 0";
  struct Case {
    std::string name, member;
    std::vector<std::string> said;
  };
  // A value that the model leaves out is printed as 0, as in the second and third rows. The third
  // also names the wheel a second time through another member, which must not repeat the warning.
  // A start of 0 that is written out equals the default and is not worth a warning.
  const std::vector<Case> cases = {
      {"angle and speed",
       "    wheel is Physics1D.Bodies.RotationalBody:\n        kinematics.angle: 1\n        kinematics.velocity: 3\n",
       {"warning The start angle 1 and angular velocity 3" + tail}},
      {"a shaft's speed", "    wheel is DriveTrain.Shaft:\n        kinematics.velocity: -2.5\n",
       {"warning The start angle 0 and angular velocity -2.5" + tail}},
      {"one body met twice",
       "    wheel is Physics1D.Bodies.RotationalBody:\n        kinematics.angle: 0.5\n"
       "    again is Physics1D.Bodies.RotationalBody: wheel\n",
       {"warning The start angle 0.5 and angular velocity 0" + tail}},
      {"zeros given", "    wheel is Physics1D.Bodies.RotationalBody:\n        kinematics.angle: 0\n", {}},
      {"nothing given", "    wheel is Physics1D.Bodies.RotationalBody\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MappedLoad load(driveTrainBundles());
    WarningLog log;
    load.map(kBodies + c.member);
    ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
    std::vector<std::string> said;
    for (const auto& line : log.lines())
      if (line.find("start angle") != std::string::npos) said.push_back(line);
    // Covers the silent rows as well: there the expected list is empty and any line about a start
    // angle fails.
    EXPECT_EQ(said, c.said);
    auto* unit =
        dynamic_cast<zelkPowerLine::RotationalUnit*>(load.mapper->getPowerLine()->getUnit(zelk::Name("Scene.wheel")));
    ASSERT_TRUE(unit);
    // Checked before any step is taken, so this is the start state itself; in the first row the
    // model asks for angle 1 and speed 3.
    EXPECT_EQ(unit->getAngle(), 0);
    EXPECT_EQ(unit->getAngularVelocity(), 0);
  }
}

// A motor the model switches off is off in the engine: its shaft stays.
TEST(DriveTrainTest, SwitchedOffVelocityMotorLeavesItsShaft) {
  // Both settings run through the same model, so the enabled run shows that the shaft would turn
  // and the still shaft of the other run is due to the switch.
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    MappedLoad load(driveTrainBundles());
    load.map(kBodies + shafts(1) + "    motor is Physics1D.Interactions.RotationalVelocityMotor:\n"
             "        charges: [s1.output]\n        target_speed: 2\n        enabled: " + (enabled ? "true" : "false") +
             "\n");
    ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
    auto* motor = load.assembly->getConstraint(zelk::Name("Scene.motor"), true);
    // The constraint must exist in both runs: a motor switched off is mapped and disabled, not
    // left out.
    ASSERT_TRUE(motor);
    EXPECT_EQ(motor->getEnable(), enabled);
    auto* shaft = dynamic_cast<zelkPowerLine::RotationalUnit*>(
        load.mapper->getPowerLine()->getUnit(zelk::Name("Scene.s1")));
    ASSERT_TRUE(shaft);
    load.simulation->add(load.assembly.get());
    load.simulation->setTimeStep(0.01);
    for (int i = 0; i < 100; ++i) load.simulation->stepForward();
    // Speed 2 for 100 steps of 0.01 gives an angle of 2.0; the tolerance takes up the rounding of
    // the hundred additions.
    EXPECT_NEAR(shaft->getAngle(), enabled ? 2.0 : 0.0, 1e-9);
  }
}

}  // namespace
}  // namespace zelktavrin::test
