/*
 * Builds small machines from the power line, drive train, terrain, track, gripper and mesh
 * deformer classes and checks their bookkeeping and simple motion. Parts are created, joined or
 * added to a container, and then read back through that container's look-ups. Where motion
 * matters, the container goes into a Simulation, the inputs are set, and the results are read
 * after stepForward. Calls that can be refused report it by returning false, so many cases repeat
 * a call or pass a bad argument to check that. Parts are held by ref_ptr, and one case follows how
 * joins alone keep a connector alive.
 */
#include <zelkDriveTrain/DriveTrain.h>
#include <zelkModel/SuctionGripper.h>
#include <zelkSDK/Simulation.h>
#include <zelkTerrain/Terrain.h>
#include <zelkUtil/TrimeshDeformer.h>
#include <zelkUtil/TrimeshReaderWriter.h>
#include <zelkVehicle/Track.h>

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

namespace {

using zelk::Name;
using zelk::ref_ptr;
using zelk::Vec3;
using namespace zelkPowerLine;

// Names a new object through its raw pointer, then hands it over as a ref_ptr on return, so a part
// can be created, named and held in one expression.
template <typename T>
ref_ptr<T> named(T* object, const char* name) {
  object->setName(Name(name));
  return object;
}

TEST(PowerLine, UnitsConnectorsAndLookups) {
  ref_ptr<PowerLine> line = new PowerLine(Name("TavrinPowerLine"));
  auto in = named(new zelkDriveTrain::Shaft(), "in");
  auto out = named(new zelkDriveTrain::Shaft(), "out");
  auto gear = named(new zelkDriveTrain::HolonomicGear(), "gear");
  EXPECT_TRUE(line->add(in.get()));
  EXPECT_TRUE(line->add(out.get()));
  EXPECT_FALSE(line->add(in.get()));
  EXPECT_TRUE(line->add(gear.get()));
  // The first side is the gear's and the second the unit's: the output of "in" feeds the gear's
  // input. That is why "in" is later listed among the gear's input units.
  EXPECT_TRUE(gear->connect(INPUT, OUTPUT, in));
  EXPECT_TRUE(gear->connect(OUTPUT, INPUT, out));
  EXPECT_FALSE(gear->connect(OUTPUT, INPUT, out));  // already joined
  // A side of 2 and a null unit are refused by the return value, without an exception.
  EXPECT_FALSE(gear->connect(2, INPUT, out));
  EXPECT_FALSE(gear->connect(INPUT, OUTPUT, nullptr));
  zelk::SetVector<Unit*> inputs, outputs;
  EXPECT_TRUE(gear->getInputUnits(inputs, true));
  EXPECT_TRUE(gear->getOutputUnits(outputs, true));
  EXPECT_EQ(inputs.items(), (std::vector<Unit*>{in.get()}));
  EXPECT_EQ(outputs.items(), (std::vector<Unit*>{out.get()}));
  EXPECT_EQ(line->getUnit("out"), out.get());
  // The gear was added to the line too, but getUnit looks among units and a gear is a connector,
  // so its name finds nothing here.
  EXPECT_EQ(line->getUnit("gear"), nullptr);
  // The gear was added directly and is also reachable through both of its units, yet it must be
  // listed once.
  ASSERT_EQ(line->getConnectors().size(), 1u);
  EXPECT_EQ(line->getConnectors()[0]->getName(), Name("gear"));
  EXPECT_NE(gear->getConstraint()->getElementaryConstraint(), nullptr);
  // A power line is an assembly: found as such by name.
  zelkSDK::AssemblyRef root = new zelkSDK::Assembly();
  root->add(line.get());
  EXPECT_NE(dynamic_cast<PowerLine*>(root->getAssembly("TavrinPowerLine")), nullptr);
}

// What the line keeps between look-ups follows it: a unit added or renamed
// since, and a connector joined to one of its units since, are found.
TEST(PowerLine, LookupsFollowTheLine) {
  ref_ptr<PowerLine> line = new PowerLine();
  // Reads the connectors afresh on each call and keeps their order, so the comparisons below check
  // order as well as membership.
  const auto connectorNames = [&] {
    std::vector<std::string> names;
    for (const auto& connector : line->getConnectors()) names.push_back(connector->getName().str());
    return names;
  };
  auto a = named(new zelkDriveTrain::Shaft(), "a");
  line->add(a.get());
  EXPECT_EQ(line->getUnit("a"), a.get());
  // This miss comes before a unit "b" exists. It must not be remembered, or the look-up after the
  // add would still fail.
  EXPECT_EQ(line->getUnit("b"), nullptr);
  EXPECT_TRUE(line->getConnectors().empty());
  auto b = named(new zelkDriveTrain::Shaft(), "b");
  auto twin = named(new zelkDriveTrain::Shaft(), "b");
  line->add(b.get());
  line->add(twin.get());
  EXPECT_EQ(line->getUnit("b"), b.get());  // the first of a name
  // After the rename, "b" must fall through to the twin, which was hidden behind the first unit of
  // that name. An index built from the names at the time of adding would give the wrong unit for
  // both look-ups.
  b->setName(Name("c"));
  EXPECT_EQ(line->getUnit("c"), b.get());
  EXPECT_EQ(line->getUnit("b"), twin.get());

  auto clutch = named(new zelkDriveTrain::DryClutch(), "clutch");
  line->add(clutch.get());
  EXPECT_EQ(connectorNames(), (std::vector<std::string>{"clutch"}));
  auto gear = named(new zelkDriveTrain::HolonomicGear(), "gear");
  // The gear is not added to the line itself; it is found through unit "a", which is already on
  // it.
  gear->connect(INPUT, OUTPUT, a.get());
  EXPECT_EQ(connectorNames(), (std::vector<std::string>{"clutch", "gear"}));
  // Joined to a unit off the line, a connector is listed once the unit is on it.
  auto loose = named(new zelkDriveTrain::Shaft(), "loose");
  auto far = named(new zelkDriveTrain::HolonomicGear(), "far");
  far->connect(INPUT, OUTPUT, loose.get());
  EXPECT_EQ(connectorNames(), (std::vector<std::string>{"clutch", "gear"}));
  line->add(loose.get());
  EXPECT_EQ(connectorNames(), (std::vector<std::string>{"clutch", "gear", "far"}));
  EXPECT_EQ(line->getUnit("loose"), loose.get());
}

TEST(PowerLine, EngineGearLivesThroughItsJoins) {
  // An observer does not keep its object alive, so it can tell when the gear really dies.
  zelk::observer_ptr<zelkDriveTrain::Gear> watch;
  {
    ref_ptr<PowerLine> line = new PowerLine();
    zelkDriveTrain::CombustionEngineParameters parameters;
    parameters.maxTorque = 300;
    auto engine = named(new zelkDriveTrain::CombustionEngine(parameters), "engine");
    auto shaft = named(new zelkDriveTrain::Shaft(), "shaft");
    line->add(engine.get());
    line->add(shaft.get());
    {
      // This reference ends with the inner block, and the gear is not added to the line. From then
      // on the joins made here are what keeps it alive.
      ref_ptr<zelkDriveTrain::Gear> gear = new zelkDriveTrain::Gear(1.0);
      EXPECT_TRUE(gear->connect(INPUT, OUTPUT, engine));
      EXPECT_TRUE(gear->connect(OUTPUT, INPUT, shaft));
      watch = gear.get();
    }
    EXPECT_NE(watch.get(), nullptr);  // held by the units it joins
    EXPECT_EQ(line->getConnectors().size(), 1u);  // found through the units
    engine->setEnable(true);
    engine->setThrottle(0.5);
    // Half throttle gives half of the maximum torque: 0.5 * 300 = 150.
    EXPECT_EQ(engine->getOutputTorque(), 150.0);
    // Throttle above the range is clamped to 1 instead of being refused.
    engine->setThrottle(3.0);
    EXPECT_EQ(engine->getThrottle(), 1.0);
    // Disabling cuts the torque to zero even though the throttle still stands at full.
    engine->setEnable(false);
    EXPECT_EQ(engine->getOutputTorque(), 0.0);
  }
  // With the line, engine and shaft gone the gear must go too. If the joins held gear and units in
  // a reference cycle, the observer would still see it here.
  EXPECT_EQ(watch.get(), nullptr);
}

TEST(PowerLine, VelocityConstraintDrivesItsUnit) {
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  sim->setTimeStep(0.1);
  ref_ptr<PowerLine> line = new PowerLine();
  auto unit = named(new RotationalUnit(), "wheel");
  line->add(unit.get());
  ref_ptr<zelkDriveTrain::VelocityConstraint> vc = new zelkDriveTrain::VelocityConstraint(unit);
  vc->setName("motor");
  vc->setForceRange(zelk::Range<double>(-5, 5));
  vc->setTargetVelocity(2.0);
  line->add(vc.get());
  sim->add(line.get());
  // The load of 3 is within the force range of 5 set above, and the unit is still expected to
  // reach exactly the target velocity.
  unit->getRotationalDimension()->addLoad(3.0);
  EXPECT_EQ(unit->getRotationalDimension()->getLoad(), 3.0);
  for (int i = 0; i < 10; ++i) sim->stepForward();
  EXPECT_EQ(unit->getAngularVelocity(), 2.0);
  // Ten steps of 0.1 at velocity 2 add up to an angle of 2. The tolerance is there because 0.1 has
  // no exact binary form and the sum may round.
  EXPECT_NEAR(unit->getAngle(), 2.0, 1e-12);
  // The load does not outlast the stepping, so a lasting load has to be added again.
  EXPECT_EQ(unit->getRotationalDimension()->getLoad(), 0.0);
  // The range set on the constraint must reach the elementary constraint inside it.
  EXPECT_EQ(vc->getElementaryConstraint(0)->getForceRange(0), zelk::Range<double>(-5, 5));
  EXPECT_EQ(line->getConstraint("motor"), vc.get());
}

TEST(PowerLine, ActuatorsFollowTheirJoints) {
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  sim->setTimeStep(0.5);
  ref_ptr<PowerLine> line = new PowerLine();
  // Both joints have null bodies, so the motion read from the actuators below has to come from the
  // joints' motor speed and lock position.
  ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(nullptr, nullptr);
  ref_ptr<zelk::Prismatic> prismatic = new zelk::Prismatic(nullptr, nullptr);
  ref_ptr<RotationalActuator> rotational = new RotationalActuator(hinge);
  ref_ptr<TranslationalActuator> translational = new TranslationalActuator(prismatic);
  rotational->getInputShaft()->setInertia(1e-4);
  translational->getInputRod()->setMass(2e-4);
  auto shaft = named(new zelkDriveTrain::Shaft(), "shaft");
  line->add(shaft.get());
  line->add(rotational.get());
  line->add(translational.get());
  // This form of connect takes no sides. Joining from the shaft makes it the actuator's attached
  // unit.
  EXPECT_TRUE(shaft->connect(rotational.get()));
  EXPECT_EQ(rotational->getAttachedUnit(), shaft.get());
  ref_ptr<RotationalTranslationalConnector> rt = new RotationalTranslationalConnector();
  // The rod is joined first, from the connector's side, and the shaft then joins itself to the
  // connector. This leaves the shaft as the connector's output unit.
  EXPECT_TRUE(rt->connect(translational->getInputRod()));
  EXPECT_TRUE(shaft->connect(rt.get()));
  zelk::SetVector<Unit*> outputs;
  EXPECT_TRUE(rt->getOutputUnits(outputs));
  EXPECT_EQ(outputs[0], shaft.get());
  // The joints go into the line as well, because the line is the one thing added to the simulation
  // and has to bring them along.
  line->add(hinge.get());
  line->add(prismatic.get());
  hinge->getMotor1D()->setEnable(true);
  hinge->getMotor1D()->setSpeed(1.0);
  prismatic->getLock1D()->setEnable(true);
  prismatic->getLock1D()->setPosition(0.4);
  sim->add(line.get());
  sim->stepForward();
  EXPECT_EQ(rotational->getInputShaft()->getAngularVelocity(), 1.0);
  // One step of 0.5 at speed 1 gives an angle of 0.5.
  EXPECT_EQ(rotational->getInputShaft()->getAngle(), 0.5);
  // The rod takes over the lock's position directly, after a single step.
  EXPECT_EQ(translational->getInputRod()->getPosition(), 0.4);
  // Stepping must not overwrite the small mass set on the rod before it was added.
  EXPECT_EQ(translational->getInputRod()->getMass(), 2e-4);
}

TEST(DriveTrain, PartsKeepWhatIsSet) {
  ref_ptr<zelkDriveTrain::GearBox> box = new zelkDriveTrain::GearBox();
  box->setGearRatios({-4.0, -3.0, 0.0, 4.0, 2.5});
  EXPECT_EQ(box->getNumGears(), 5u);
  // Five ratios make 0 to 4 the valid gears. 5 and -1 are refused, and the gear stays at 3.
  EXPECT_TRUE(box->setGear(3));
  EXPECT_FALSE(box->setGear(5));
  EXPECT_FALSE(box->setGear(-1));
  EXPECT_EQ(box->getGear(), 3);
  box->setDamping(0.1);
  EXPECT_EQ(box->getDamping(), 0.1);

  ref_ptr<zelkDriveTrain::Differential> diff = new zelkDriveTrain::Differential();
  diff->setLock(true);
  diff->setLimitedSlipTorque(40);
  diff->setGearRatio(3.5);
  EXPECT_TRUE(diff->getLock());
  EXPECT_EQ(diff->getLimitedSlipTorque(), 40);
  EXPECT_EQ(diff->getGearRatio(), 3.5);

  ref_ptr<zelkDriveTrain::SlipGear> slip = new zelkDriveTrain::SlipGear();
  slip->setViscousCompliance(0.5);
  EXPECT_EQ(slip->getViscousCompliance(), 0.5);
  ref_ptr<zelkDriveTrain::HolonomicGear> holonomic = new zelkDriveTrain::HolonomicGear();
  holonomic->setViscousDamping(0.2);
  holonomic->setGearRatio(2.0);
  EXPECT_EQ(holonomic->getViscousDamping(), 0.2);
  EXPECT_EQ(holonomic->getGearRatio(), 2.0);

  ref_ptr<zelkDriveTrain::TorqueConverter> tc = new zelkDriveTrain::TorqueConverter();
  tc->insertEfficiencyLookupValue(0.5, 1.8);
  tc->insertGeometryFactorLookupValue(0.5, 0.01);
  tc->insertEfficiencyLookupValue(0.1, 2.2);
  EXPECT_EQ(tc->getEfficiencyTable(), (zelkDriveTrain::TorqueConverter::Table{{0.5, 1.8}, {0.1, 2.2}}));
  // Both tables hold entries at this point. Clearing one must leave the other with its single
  // entry.
  tc->clearEfficiencyTable();
  EXPECT_TRUE(tc->getEfficiencyTable().empty());
  EXPECT_EQ(tc->getGeometryFactorTable().size(), 1u);
  tc->enableLockUp(true);
  EXPECT_TRUE(tc->isLockUpEnabled());
  tc->setPumpTorque(12.5);
  EXPECT_EQ(tc->getPumpTorque(), 12.5);
}

TEST(DriveTrain, ClutchSlipIsInputMinusOutputSpeed) {
  ref_ptr<zelkDriveTrain::DryClutch> clutch = new zelkDriveTrain::DryClutch();
  // With no units joined there are no speeds to compare, and slip reads as zero.
  EXPECT_EQ(clutch->getSlip(), 0.0);
  auto a = named(new zelkDriveTrain::Shaft(), "a");
  auto b = named(new zelkDriveTrain::Shaft(), "b");
  clutch->connect(INPUT, OUTPUT, a);
  clutch->connect(OUTPUT, INPUT, b);
  a->setAngularVelocity(10);
  b->setAngularVelocity(4);
  // Input speed minus output speed: 10 - 4 = 6.
  EXPECT_EQ(clutch->getSlip(), 6.0);
  clutch->setManualMode(false);
  clutch->setEngage(true);
  clutch->setEngageTimeConstant(0.3);
  clutch->setTorqueCapacity(500);
  // A fraction above 1 is clamped, as the throttle is, and reads back as 1.
  clutch->setFraction(1.5);
  clutch->setMinRelativeSlip(0.01);
  EXPECT_FALSE(clutch->getManualMode());
  EXPECT_TRUE(clutch->isEngaged());
  EXPECT_EQ(clutch->getEngageTimeConstant(), 0.3);
  EXPECT_EQ(clutch->getTorqueCapacity(), 500);
  EXPECT_EQ(clutch->getFraction(), 1.0);
  EXPECT_EQ(clutch->getMinRelativeSlip(), 0.01);
}

TEST(Terrain, LibraryMaterialsMaterialsAndShovels) {
  ref_ptr<zelkTerrain::Terrain> terrain = new zelkTerrain::Terrain(20, 10, 0.5, 2.0);
  EXPECT_EQ(terrain->getResolutionX(), 20u);
  EXPECT_EQ(terrain->getMaximumDepth(), 2.0);
  EXPECT_TRUE(terrain->loadLibraryMaterial("gravel_1"));
  // An unknown name is refused and leaves the earlier material loaded, as the next two checks
  // show.
  EXPECT_FALSE(terrain->loadLibraryMaterial("cheese"));
  EXPECT_EQ(terrain->getLoadedLibraryMaterial(), "gravel_1");
  EXPECT_EQ(terrain->getTerrainMaterialController()->getDefaultTerrainMaterial()->getName(), "gravel_1");
  // Changes the loaded material through the controller. The next line fetches it again, so the
  // change must stay with the terrain and not with a temporary copy.
  terrain->getTerrainMaterialController()->getDefaultTerrainMaterial()->getBulkProperties()->setDensity(1800);
  EXPECT_EQ(terrain->getTerrainMaterialController()->getDefaultTerrainMaterial()->getBulkProperties()->getDensity(), 1800);
  zelk::MaterialRef soil = new zelk::Material("soil");
  // Materials are set by index; index 1 was not set and reads back as null.
  terrain->setMaterial(soil, 0);
  EXPECT_EQ(terrain->getMaterial(0), soil.get());
  EXPECT_EQ(terrain->getMaterial(1), nullptr);
  ASSERT_NE(terrain->getGeometry(), nullptr);
  EXPECT_EQ(terrain->getGeometry()->getShape()->getType(), 1);

  zelk::RigidBodyRef bucket = new zelk::RigidBody(Name("bucket"));
  // The first line is the top edge and the second the cutting edge. They differ in z, so the check
  // on p2 below would notice if they were swapped.
  ref_ptr<zelkTerrain::Shovel> shovel = new zelkTerrain::Shovel(bucket, zelk::Line(Vec3(0, 0, 1), Vec3(1, 0, 1)),
                                                                zelk::Line(Vec3(0, 0, 0), Vec3(1, 0, 0)), Vec3(0, 1, 0));
  EXPECT_TRUE(terrain->add(shovel));
  // Adding the same shovel twice is refused.
  EXPECT_FALSE(terrain->add(shovel));
  EXPECT_EQ(shovel->getCuttingEdge().p2(), Vec3(1, 0, 0));
  EXPECT_EQ(shovel->getRigidBody(), bucket.get());

  zelkSDK::AssemblyRef holder = new zelkSDK::Assembly(Name("ground_RigidBody"));
  // An assembly lists a terrain added to it among its terrains.
  EXPECT_TRUE(holder->add(terrain.get()));
  EXPECT_EQ(holder->getTerrains().size(), 1u);
}

TEST(Track, WheelsPropertiesAndNodes) {
  ref_ptr<zelkVehicle::Track> track = new zelkVehicle::Track(12, 0.5, 0.1, 0.02);
  track->setName("belt_track");
  zelk::RigidBodyRef sprocketBody = new zelk::RigidBody(), idlerBody = new zelk::RigidBody();
  // The idler sits 2 away from the sprocket at the origin, which sets the straight spans in the
  // length check below.
  idlerBody->setLocalPosition(Vec3(2, 0, 0));
  ref_ptr<zelkVehicle::TrackWheel> sprocket = new zelkVehicle::TrackWheel(0, 0.5, sprocketBody, zelk::AffineMatrix4x4());
  sprocket->setEnableProperty(16, true);
  sprocket->setEnableProperty(8, true);
  EXPECT_TRUE(sprocket->getEnableProperty(zelkVehicle::TrackWheel::MOVE_NODES_TO_WHEEL));
  EXPECT_TRUE(sprocket->getEnableProperty(8));
  EXPECT_FALSE(sprocket->getEnableProperty(1));
  EXPECT_TRUE(track->add(sprocket));
  EXPECT_TRUE(track->add(new zelkVehicle::TrackWheel(1, 0.3, idlerBody, zelk::AffineMatrix4x4())));
  zelk::MaterialRef rubber = new zelk::Material("rubber");
  // Material and group are set before the nodes exist. The geometries made later in the callback
  // get neither there, so the track has to pass them on during initialize.
  track->setMaterial(rubber);
  track->addGroup(Name("tracks"));

  std::vector<double> lengths;
  // The callback runs once for each of the 12 nodes, and the node's rigid body already exists by
  // then, so geometry can be added to it. Half extents are half of the track's thickness 0.1 and
  // width 0.5.
  EXPECT_TRUE(track->initialize([&](const zelkVehicle::TrackNode& node) {
    lengths.push_back(node.getLength());
    EXPECT_EQ(node.getHalfExtents()[0], 0.05);
    EXPECT_EQ(node.getHalfExtents()[1], 0.25);
    zelkCollide::GeometryRef link = new zelkCollide::Geometry(new zelkCollide::Box(node.getHalfExtents()));
    node.getRigidBody()->add(link, false);
  }));
  // A track is initialized once; a second call is refused and must not make more nodes, as the
  // counts below confirm.
  EXPECT_FALSE(track->initialize());
  ASSERT_EQ(lengths.size(), 12u);
  // A full circle of radius 0.5 plus two spans of 2, shared by 12 nodes: (3.1416 + 4) / 12, about
  // 0.595. The idler's radius of 0.3 does not enter.
  EXPECT_NEAR(lengths[0], (2 * std::numbers::pi * 0.5 + 2 * 2.0) / 12, 1e-12);
  ASSERT_EQ(track->nodes().size(), 12u);
  auto* first = track->nodes().front()->getRigidBody()->getGeometries()[0].get();
  EXPECT_EQ(first->getMaterial(), rubber.get());
  EXPECT_TRUE(first->getGroupsSet().contains(Name("tracks")));
  EXPECT_EQ(track->getRigidBodies().size(), 12u);

  auto* p = track->getProperties();
  p->setEnableHingeRange(true);
  p->setHingeRangeRange(-0.5, 0.7);
  p->setHingeCompliance(1e-8);
  p->setNumNodesIncludedInAverageDirection(3);
  EXPECT_EQ(p->getHingeRangeRange(), zelk::Range<double>(-0.5, 0.7));
  EXPECT_EQ(p->getNumNodesIncludedInAverageDirection(), 3u);
  auto* merge = track->getInternalMergeProperties();
  merge->setContactReduction(zelkVehicle::TrackInternalMergeProperties::AGGRESSIVE);
  merge->setNumNodesPerMergeSegment(4);
  EXPECT_EQ(merge->getContactReduction(), 3);
  EXPECT_EQ(merge->getNumNodesPerMergeSegment(), 4u);
}

TEST(SuctionGripper, CupsVacuumAndLeakage) {
  zelk::RigidBodyRef holder = new zelk::RigidBody(Name("holder")), cupBody = new zelk::RigidBody(Name("cup"));
  ref_ptr<zelkModel::SuctionGripper> gripper = new zelkModel::SuctionGripper(holder);
  gripper->setName("gripper");
  gripper->setVacuumSystem(new zelkModel::VacuumSystem(0.8));
  gripper->getVacuumSystem()->setEnablePump(true);
  EXPECT_TRUE(gripper->getVacuumSystem()->getEnablePump());
  EXPECT_EQ(gripper->getVacuumSystem()->getDesiredVacuum(), 0.8);
  ref_ptr<zelkModel::SuctionCup> cup = new zelkModel::SuctionCup(cupBody, 0.02, 0.01, 8, Vec3(0, 0, -1), 0.01);
  EXPECT_TRUE(gripper->addSuctionCup(cup));
  EXPECT_FALSE(gripper->addSuctionCup(cup));
  // A new cup starts with its whole opening leaking: the area of a circle of radius 0.02, which is
  // pi * 0.0004.
  EXPECT_NEAR(cup->getCurrentLeakageArea(), std::numbers::pi * 0.0004, 1e-15);
  // Zero is a valid area and must not be mistaken for "not set".
  cup->setCurrentLeakageArea(0.0);
  EXPECT_EQ(cup->getCurrentLeakageArea(), 0.0);
  zelkSDK::AssemblyRef root = new zelkSDK::Assembly();
  root->add(gripper.get());
  EXPECT_NE(dynamic_cast<zelkModel::SuctionGripper*>(root->getAssembly("gripper")), nullptr);
}

TEST(TrimeshDeformer, FollowsTheEndFrameAfterEachStep) {
  // One triangle with two vertices at z = 0 and one at z = 1, the two ends of the range blended
  // below.
  auto mesh = zelkUtil::TrimeshReaderWriter::createTrimesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
  ASSERT_TRUE(mesh);
  zelkCollide::GeometryRef geometry = new zelkCollide::Geometry(mesh.get());
  zelk::RigidBodyRef cup = new zelk::RigidBody(), holder = new zelk::RigidBody();
  ref_ptr<zelk::Frame> start = new zelk::Frame(), end = new zelk::Frame();
  start->setParent(cup->getFrame());
  end->setParent(holder->getFrame());
  ref_ptr<zelkUtil::TrimeshDeformer> deformer = new zelkUtil::TrimeshDeformer(mesh, geometry);
  // With this off, the deformed vertices are kept apart and the collision mesh keeps its shape, as
  // the last check confirms.
  deformer->setEnableUpdateCollisionGeometry(false);
  // Along the z axis given here, the vertices at z = 0 go with the start frame and the one at z =
  // 1 with the end frame.
  deformer->activateDualFrameInterapolation(start, end, Vec3(0, 0, 1));
  EXPECT_TRUE(deformer->getDualFrameInterpolationActive());
  zelkSDK::SimulationRef sim = new zelkSDK::Simulation();
  EXPECT_TRUE(sim->add(deformer.get(), 50));
  // The end frame hangs on the holder and moves down with it, while the start frame stays with the
  // cup. The top vertex should go from z = 1 to 1 - 0.5 = 0.5.
  holder->setLocalPosition(Vec3(0, 0, -0.5));
  sim->stepForward();
  EXPECT_EQ(deformer->getDeformedVertices()[2], Vec3(0, 0, 0.5));  // the top follows fully
  EXPECT_EQ(deformer->getDeformedVertices()[0], Vec3(0, 0, 0));    // the base stays
  EXPECT_EQ(mesh->getVertices()[2], Vec3(0, 0, 1));                // collision mesh untouched
}

}  // namespace
