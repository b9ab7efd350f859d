/*
 * Keeps the graph of a power line, in which connectors join units and actuators tie them to
 * joints, and advances its motion. A join is recorded at both ends: the connector watches the unit
 * through an observer and notes the side used, and the unit lists the connector. PowerLine caches
 * a name index and a connector list, rebuilt on request once a revision has moved. The drive-train
 * classes at the end build on this with range-checked settings, clutch slip and a constraint that
 * imposes a speed on a unit.
 */
#include <zelkDriveTrain/DriveTrain.h>
#include <zelkPowerLine/PowerLine.h>

#include <algorithm>
#include <atomic>

namespace zelkPowerLine {
namespace {

/// Grows whenever a power line gains a member or any unit a connection, so
/// that the lines' connector lists can tell when they must be made again.
std::atomic<unsigned long> joinRevision{0};

// Relaxed order keeps the count itself exact but does not order the list changes around it, so it
// is no substitute for a lock between threads.
void joined() { joinRevision.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

bool Unit::hold(SubGraph* other) {
  SubGraphRef ref(other);
  // A repeat returns before joined(), so it does not force the connector lists to be rebuilt.
  if (std::find(mConnections.begin(), mConnections.end(), ref) != mConnections.end()) return false;
  mConnections.push_back(ref);
  joined();
  return true;
}

bool Unit::connect(SubGraph* other) {
  if (!other) return false;
  // The connector chooses the sides and calls hold() on this unit itself. Another unit passed as
  // `other` matches neither cast and is refused: units meet through a connector.
  if (auto* connector = dynamic_cast<Connector*>(other)) return connector->connect(this);
  if (auto* actuator = dynamic_cast<Actuator*>(other)) {
    if (!hold(actuator)) return false;
    actuator->mAttached = this;
    return true;
  }
  return false;
}

void RotationalUnit::stepKinematics(double dt) {
  // Uses the speed held at the time of the call: 10 rad/s over 0.01 s adds 0.1 rad.
  mAngle += mAngularVelocity * dt;
  mDimension.endStep();
}

bool Connector::connect(int side, int unitSide, Unit* unit) {
  if (!unit || (side != INPUT && side != OUTPUT) || (unitSide != INPUT && unitSide != OUTPUT)) return false;
  // A unit joins a connector once, whichever side it is on, so it cannot be both its input and its
  // output.
  if (getUnitSide(unit) >= 0) return false;
  mSides[side].push_back({zelk::observer_ptr<Unit>(unit), unitSide});
  unit->hold(this);
  return true;
}

bool Connector::connect(Unit* unit) {
  // The first unit feeds the connector from its own output, the second is fed at its input, and a
  // third is refused. More units on one side need the overload that names the sides.
  if (mSides[INPUT].empty()) return connect(INPUT, OUTPUT, unit);
  if (mSides[OUTPUT].empty()) return connect(OUTPUT, INPUT, unit);
  return false;
}

int Connector::getUnitSide(const Unit* unit) const {
  // Answers with the unit's own side, not the connector's: after connect(INPUT, OUTPUT, u) the
  // result is OUTPUT. The -1 for "not joined" is what connect() tests for.
  for (const auto& side : mSides)
    for (const auto& join : side)
      if (join.unit.get() == unit) return join.unitSide;
  return -1;
}

bool Connector::collect(int side, zelk::SetVector<Unit*>& units) const {
  bool any = false;
  // The insert must stand left of the ||; the other way round, the first success would skip the
  // inserts after it. Units that no longer exist are passed over.
  for (const auto& join : mSides[side])
    if (Unit* u = join.unit.get()) any = units.insert(u) || any;
  return any;
}

bool Connector::getInputUnits(zelk::SetVector<Unit*>& units, bool) const { return collect(INPUT, units); }
bool Connector::getOutputUnits(zelk::SetVector<Unit*>& units, bool) const { return collect(OUTPUT, units); }

Unit* Connector::firstUnit(int side) const {
  for (const auto& join : mSides[side])
    if (Unit* u = join.unit.get()) return u;
  return nullptr;
}

RotationalActuator::RotationalActuator(zelk::Hinge* hinge) : mHinge(hinge), mShaft(new RotationalUnit(1e-4)) {}

void RotationalActuator::stepKinematics(double) {
  if (!mHinge) return;
  // Copies the joint's state instead of integrating it, so dt is not needed. Without a hinge the
  // shaft keeps its last values.
  mShaft->setAngle(mHinge->getAngle());
  mShaft->setAngularVelocity(mHinge->getCurrentSpeed());
}

TranslationalActuator::TranslationalActuator(zelk::Prismatic* prismatic)
    : mPrismatic(prismatic), mRod(new TranslationalUnit(1e-4)) {}

void TranslationalActuator::stepKinematics(double) {
  if (!mPrismatic) return;
  mRod->setPosition(mPrismatic->getAngle());
  mRod->setVelocity(mPrismatic->getCurrentSpeed());
}

bool PowerLine::add(SubGraph* subGraph) {
  auto addTo = [](auto& list, auto* item) {
    using Ref = typename std::decay_t<decltype(list)>::value_type;
    Ref ref(item);
    if (std::find(list.begin(), list.end(), ref) != list.end()) return false;
    list.push_back(ref);
    return true;
  };
  bool added = false;
  if (auto* unit = dynamic_cast<Unit*>(subGraph)) added = addTo(mUnits, unit);
  else if (auto* connector = dynamic_cast<Connector*>(subGraph)) added = addTo(mConnectors, connector);
  else if (auto* actuator = dynamic_cast<Actuator*>(subGraph)) added = addTo(mActuators, actuator);
  if (added) {
    // Adding a unit need not change any name, so the name index is marked stale by hand.
    mUnitIndexRevision = ~0ul;
    joined();
  }
  return added;
}

Unit* PowerLine::getUnit(const zelk::Name& name) const {
  const unsigned long names = zelk::Object::getNameRevision();
  if (mUnitIndexRevision != names) {
    mUnitIndex.clear();
    for (const auto& u : mUnits) mUnitIndex.emplace(u->getName().str(), u.get());  // the first one wins
    mUnitIndexRevision = names;
  }
  auto found = mUnitIndex.find(name.str());
  return found != mUnitIndex.end() ? found->second : nullptr;
}

const zelk::SetVector<ConnectorRef>& PowerLine::getConnectors() const {
  const unsigned long joins = joinRevision.load(std::memory_order_relaxed);
  // The revision is shared by all power lines, so a join in one makes the others rebuild at their
  // next call too. The returned reference is to the cache, whose contents change with such a
  // rebuild.
  if (mConnectorsRevision != joins) {
    mAllConnectors.clear();
    // The line's own connectors come first, then those reached through its units, even if they
    // were never added to the line. The set drops the duplicates.
    for (const auto& c : mConnectors) mAllConnectors.insert(c);
    for (const auto& u : mUnits)
      for (const auto& s : u->getConnections())
        if (auto* c = dynamic_cast<Connector*>(s.get())) mAllConnectors.insert(ConnectorRef(c));
    mConnectorsRevision = joins;
  }
  return mAllConnectors;
}

void PowerLine::stepKinematics(double dt) {
  // Actuators go first, so that joint angles and speeds are copied before the units advance.
  for (const auto& a : mActuators) a->stepKinematics(dt);
  for (const auto& u : mUnits) u->stepKinematics(dt);
}

}  // namespace zelkPowerLine

namespace zelkDriveTrain {

void GearBox::setGearRatios(const std::vector<double>& ratios) {
  mRatios = ratios;
  // A gear that still exists is kept: going from 5 ratios to 3 leaves gear 2 alone but sends gear
  // 4 to 0. With no ratios the gear is 0, though no ratio belongs to it.
  if (mGear < 0 || static_cast<std::size_t>(mGear) >= mRatios.size()) mGear = 0;
}

bool GearBox::setGear(int gear) {
  if (gear < 0 || static_cast<std::size_t>(gear) >= mRatios.size()) return false;
  mGear = gear;
  return true;
}

void DryClutch::setFraction(double fraction) { mFraction = std::clamp(fraction, 0.0, 1.0); }

double DryClutch::getSlip() const {
  auto* in = dynamic_cast<zelkPowerLine::RotationalUnit*>(firstUnit(zelkPowerLine::INPUT));
  auto* out = dynamic_cast<zelkPowerLine::RotationalUnit*>(firstUnit(zelkPowerLine::OUTPUT));
  // Input 100 and output 80 rad/s give 20; the sign turns negative when the output is faster. Zero
  // also stands for a side with no rotational unit, so it does not prove that the speeds match.
  return in && out ? in->getAngularVelocity() - out->getAngularVelocity() : 0.0;
}

void CombustionEngine::setThrottle(double throttle) { mThrottle = std::clamp(throttle, 0.0, 1.0); }

VelocityConstraint::VelocityConstraint(zelkPowerLine::Unit* unit)
    : zelk::Constraint(nullptr, nullptr, nullptr, nullptr), mUnit(unit) {
  addElementaryConstraint("VC", 1);
}

void VelocityConstraint::stepKinematics(double) {
  if (!getEnable()) return;
  // Overwrites the speed outright, in rad/s or m/s by the kind of unit. The unit's own step uses
  // the speed it finds, so this must run before it to count in the same step.
  if (auto* rotational = dynamic_cast<zelkPowerLine::RotationalUnit*>(mUnit.get()))
    rotational->setAngularVelocity(mTarget);
  else if (auto* translational = dynamic_cast<zelkPowerLine::TranslationalUnit*>(mUnit.get()))
    translational->setVelocity(mTarget);
}

}  // namespace zelkDriveTrain
