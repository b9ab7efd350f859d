/*
 * Builds the joint kinds out of numbered rows and free angles, and moves those angles by
 * kinematics. A joint's constructor makes the attachment pair, adds its free angles with their
 * controllers, then its elementary constraints; joint-wide row calls go through findRow to the
 * constraint that owns the row. Coordinates are read from the attachment frames when first needed,
 * and stepKinematics then advances them, applying the enabled controllers found among the
 * secondary constraints. The angles are shared by pointer between the attachment pair and the
 * controllers, so a value set through one is seen by the other.
 */
#include <zelk/JointFrames.h>
#include <zelk/Joints.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace zelk {
namespace {

// Stands for "no such row" in the getters below. NaN is unequal even to itself, so callers must
// test with isnan, not with ==.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/// A frame for an attachment given none: the body's origin, or the world origin.
Frame* attachmentFrame(RigidBody* body, Frame* frame) {
  if (frame) return frame;
  auto* fresh = new Frame();
  if (body) fresh->setParent(body->getFrame());
  return fresh;
}

/// The secondary constraint as an enabled controller of `kind` on `angle`, or null.
template <typename T>
T* asController(const ElementaryConstraintRef& ec, const Angle* angle, BasicControllerConstraint::Kind kind) {
  // The kind is checked before the static_cast, so `T` must be the class that belongs to `kind`.
  // Angles are compared by address, which keeps the controllers of a joint's two angles apart.
  const BasicControllerConstraint* c = ec->asController();
  if (!c || c->getControllerKind() != kind || c->getAngle() != angle || !c->getEnable()) return nullptr;
  return static_cast<T*>(ec.get());
}

/// The whole turns (a multiple of 2π) that bring a rotational `coordinate`
/// into the overlap [`low`, `high`] of a joint's ranges: none where it lies
/// there; else the fewest that do; where none does (an overlap narrower than
/// a turn, between two turns of the coordinate), those of the two that bring
/// it nearer the overlap, the fewer on a tie. None where the overlap is empty
/// or a value is NaN.
double wholeTurnsIntoRanges(double coordinate, double low, double high) {
  constexpr double kTurn = 2 * std::numbers::pi;
  // Written as !(low <= high), not low > high, so that a NaN limit ends here too.
  if (!std::isfinite(coordinate) || !(low <= high) || (coordinate >= low && coordinate <= high)) return 0;
  // Counted in turns: `fewest` brings the coordinate past the limit it lies
  // beyond, `before` leaves it one turn short of that.
  const bool under = coordinate < low;
  // An overlap that lies wholly at infinity would give an infinite count of turns.
  if (!std::isfinite(under ? low : high)) return 0;
  // For 0 and the range [6, 7], (6 - 0) / 2π is about 0.95, rounded up to 1 turn; 6.28 lies
  // inside, so 2π is returned.
  const double fewest = under ? std::ceil((low - coordinate) / kTurn) : std::floor((high - coordinate) / kTurn);
  const double past = coordinate + fewest * kTurn;
  if (past >= low && past <= high) return fewest * kTurn;
  const double before = under ? fewest - 1 : fewest + 1;
  const double shortBy = under ? low - (coordinate + before * kTurn) : coordinate + before * kTurn - high;
  const double pastBy = under ? past - high : low - past;
  // For -1 and [1, 2], one turn gives 5.28, which is 3.28 past the range, while no turn is 2 short
  // of it, so 0 is returned. From -3, one turn gives 3.28, only 1.28 past against 4 short, so 2π
  // is returned. The strict < leaves a tie to `before`, which has fewer turns.
  return (pastBy < shortBy ? fewest : before) * kTurn;
}

}  // namespace

ElementaryConstraint::ElementaryConstraint(unsigned numRows, bool enable) : mRows(numRows), mEnable(enable) {}

void ElementaryConstraint::setCompliance(double compliance) {
  for (auto& r : mRows) r.compliance = compliance;
}

bool ElementaryConstraint::setCompliance(double compliance, unsigned row) {
  if (row >= mRows.size()) return false;
  mRows[row].compliance = compliance;
  return true;
}

void ElementaryConstraint::setDamping(double relaxationTime) {
  for (auto& r : mRows) r.damping = relaxationTime;
}

bool ElementaryConstraint::setDamping(double relaxationTime, unsigned row) {
  if (row >= mRows.size()) return false;
  mRows[row].damping = relaxationTime;
  return true;
}

bool ElementaryConstraint::setForceRange(const Range<double>& range, unsigned row) {
  if (row >= mRows.size()) return false;
  mRows[row].forceRange = range;
  return true;
}

double ElementaryConstraint::getCompliance(unsigned row) const { return row < mRows.size() ? mRows[row].compliance : NaN; }
double ElementaryConstraint::getDamping(unsigned row) const { return row < mRows.size() ? mRows[row].damping : NaN; }
double ElementaryConstraint::getCurrentForce(unsigned row) const { return row < mRows.size() ? mRows[row].force : NaN; }

// Both ends are NaN for a missing row, so a test for lower() == upper(), as stepKinematics makes
// to tell an effort motor, is false for it.
Range<double> ElementaryConstraint::getForceRange(unsigned row) const {
  return row < mRows.size() ? mRows[row].forceRange : Range<double>(NaN, NaN);
}

// A row out of range is ignored without notice, unlike in the setters that return false.
void ElementaryConstraint::setCurrentForce(double force, unsigned row) {
  if (row < mRows.size()) mRows[row].force = force;
}

// Both frames pass through attachmentFrame, so the pair is given a frame on each side even where
// the caller passed null.
Constraint::Constraint(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2)
    : mPair(new AttachmentPair(rb1, attachmentFrame(rb1, f1), rb2, attachmentFrame(rb2, f2))) {}

RigidBody* Constraint::getBodyAt(std::size_t i) const {
  const Attachment* a = mPair->getAttachment(i);
  return a ? a->getRigidBody() : nullptr;
}

ElementaryConstraint* Constraint::getElementaryConstraint(std::size_t i) const {
  return i < mElementary.size() ? mElementary[i].get() : nullptr;
}

ElementaryConstraint* Constraint::getSecondaryConstraint(std::size_t i) const {
  return i < mSecondary.size() ? mSecondary[i].get() : nullptr;
}

ElementaryConstraint* Constraint::getElementaryConstraintGivenName(const Name& name) const {
  for (const auto& ec : mElementary)
    if (ec->getName() == name) return ec.get();
  return nullptr;
}

ElementaryConstraint* Constraint::getSecondaryConstraintGivenName(const Name& name) const {
  // An empty name finds nothing: addAngle registers its controllers unnamed, and they would
  // otherwise match it.
  for (const auto& ec : mSecondary)
    if (!name.empty() && ec->getName() == name) return ec.get();
  return nullptr;
}

bool Constraint::addSecondaryConstraint(const Name& name, ElementaryConstraint* constraint) {
  if (!constraint) return false;
  ElementaryConstraintRef keep(constraint);
  // Checked before the renaming, so a refused constraint keeps its name. Names need not be unique;
  // a lookup returns the first match.
  if (std::find(mSecondary.begin(), mSecondary.end(), keep) != mSecondary.end()) return false;
  constraint->setName(name);
  mSecondary.push_back(keep);
  return true;
}

// Only the secondary list lets go of it. A built-in controller stays in mControllers, so
// getMotor1D and its like still return it, but stepKinematics walks the secondary list and no
// longer applies it.
bool Constraint::removeSecondaryConstraint(ElementaryConstraint* constraint) {
  auto it = std::find(mSecondary.begin(), mSecondary.end(), ElementaryConstraintRef(constraint));
  if (it == mSecondary.end()) return false;
  mSecondary.erase(it);
  return true;
}

unsigned Constraint::getNumRows() const {
  unsigned n = 0;
  for (const auto& ec : mElementary) n += ec->getNumRows();
  return n;
}

// On a hinge (SR 3 rows, D1 2 rows), row 4 is not below 3, becomes 1 and lands on D1's row 1; row
// 5 becomes 2, then 0, and runs out of constraints. The subtraction cannot wrap, as it is reached
// only when `row` is at least the count taken off.
std::optional<std::pair<ElementaryConstraint*, unsigned>> Constraint::findRow(unsigned row) const {
  for (const auto& ec : mElementary) {
    if (row < ec->getNumRows()) return std::pair{ec.get(), row};
    row -= ec->getNumRows();
  }
  return std::nullopt;
}

bool Constraint::setCompliance(double compliance, unsigned row) {
  auto r = findRow(row);
  return r && r->first->setCompliance(compliance, r->second);
}

void Constraint::setCompliance(double compliance) {
  for (const auto& ec : mElementary) ec->setCompliance(compliance);
}

bool Constraint::setDamping(double relaxationTime, unsigned row) {
  auto r = findRow(row);
  return r && r->first->setDamping(relaxationTime, r->second);
}

void Constraint::setDamping(double relaxationTime) {
  for (const auto& ec : mElementary) ec->setDamping(relaxationTime);
}

void Constraint::setForceRange(const Range<double>& range) {
  for (const auto& ec : mElementary)
    for (unsigned row = 0; row < ec->getNumRows(); ++row) ec->setForceRange(range, row);
}

bool Constraint::setForceRange(const Range<double>& range, unsigned row) {
  auto r = findRow(row);
  return r && r->first->setForceRange(range, r->second);
}

double Constraint::getCompliance(unsigned row) const {
  auto r = findRow(row);
  return r ? r->first->getCompliance(r->second) : NaN;
}

double Constraint::getDamping(unsigned row) const {
  auto r = findRow(row);
  return r ? r->first->getDamping(r->second) : NaN;
}

Range<double> Constraint::getForceRange(unsigned row) const {
  auto r = findRow(row);
  return r ? r->first->getForceRange(r->second) : Range<double>(NaN, NaN);
}

void Constraint::addElementaryConstraint(const Name& name, unsigned numRows) {
  ElementaryConstraintRef ec = new ElementaryConstraint(numRows);
  ec->setName(name);
  mElementary.push_back(ec);
}

// The returned index is the degree of freedom that controllers() takes, so the order of the
// addAngle calls fixes the numbering. The pair's angles are added in the same order.
std::size_t Constraint::addAngle(Angle::Type type) {
  Controllers c;
  c.angle = new Angle(type);
  mPair->addAngle(c.angle.get());
  ConstraintAngleBasedData data(mPair.get(), c.angle.get());
  c.motor = new TargetSpeedController(data);
  c.range = new RangeController(data);
  c.lock = new LockController(data);
  c.friction = new FrictionController(data);
  for (ElementaryConstraint* ec : {static_cast<ElementaryConstraint*>(c.motor.get()), static_cast<ElementaryConstraint*>(c.range.get()),
                                   static_cast<ElementaryConstraint*>(c.lock.get()), static_cast<ElementaryConstraint*>(c.friction.get())})
    addSecondaryConstraint(Name(), ec);
  mControllers.push_back(std::move(c));
  return mControllers.size() - 1;
}

void Constraint::takeFirstCoordinates() const { takeCoordinates(FramesStanding(*mPair)); }

void Constraint::takeCoordinates(const FramesStanding& frames) const {
  constexpr double kTurn = 2 * std::numbers::pi;
  for (const auto& angle : mPair->getAngles()) {
    double value = frames.coordinate(angle->getType());
    // Nearest whole turn to the old value: with 3.1 before and -3.1 from the frames, 6.2 / 2π
    // rounds to 1 and the value becomes 3.18, not a jump back. An old value that is not finite is
    // skipped, since it would spoil the new one.
    if ((mHasCoordinates || mStartsNear) && angle->getType() == Angle::ROTATIONAL && std::isfinite(angle->getValue()))
      value += std::round((angle->getValue() - value) / kTurn) * kTurn;
    angle->setValue(value);
  }
  // Set after the loop, which reads it: on a first take without start values, the frames' value
  // must stand unshifted.
  mHasCoordinates = true;
}

void Constraint::startCoordinatesNear(const Vector<double>& values) {
  if (mHasCoordinates) return;
  const auto& angles = mPair->getAngles();
  // These values are only hints for takeCoordinates. mHasCoordinates stays false, so the first
  // reading still goes to the frames. Surplus values are ignored.
  for (std::size_t i = 0; i < angles.size() && i < values.size(); ++i) angles[i]->setValue(values[i]);
  mStartsNear = true;
}

void Constraint::followFrames(double dt) const {
  const auto& angles = mPair->getAngles();
  if (angles.empty()) return;
  // Read before takeFirstCoordinates sets the flag: a first take has no earlier coordinate to make
  // a speed from, so the speeds are then left alone.
  const bool had = mHasCoordinates;
  double before[2] = {0, 0};  // a joint has one or two coordinates
  for (std::size_t i = 0; i < angles.size() && i < 2; ++i) before[i] = angles[i]->getValue();
  takeFirstCoordinates();
  if (!had || !(dt > 0)) return;
  for (std::size_t i = 0; i < angles.size() && i < 2; ++i)
    if (std::isfinite(before[i])) angles[i]->setSpeed((angles[i]->getValue() - before[i]) / dt);
}

void Constraint::meetRangeSwitchOns() const {
  for (const auto& angle : mPair->getAngles()) angle->mRangeSwitchOnsMet = angle->mRangeSwitchOns;
}

void Constraint::countIntoRangesSwitchedOn(Angle& angle) const {
  if (angle.mRangeSwitchOnsMet == angle.mRangeSwitchOns) return;
  // Marks the switch-on as met, so the turns are counted once and later steps only clamp.
  angle.mRangeSwitchOnsMet = angle.mRangeSwitchOns;
  // Starts unbounded, so with no enabled range on the angle the coordinate lies inside and no turn
  // is added. Each range then narrows it: [-1, 4] and [2, 9] leave [2, 4].
  double low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
  for (const auto& ec : mSecondary)
    if (const auto* range = asController<RangeController>(ec, &angle, BasicControllerConstraint::RANGE)) {
      const Range<double>& limits = range->getRange();
      low = std::max(low, std::min(limits.lower(), limits.upper()));
      high = std::min(high, std::max(limits.lower(), limits.upper()));
    }
  angle.setValue(angle.getValue() + wholeTurnsIntoRanges(angle.getValue(), low, high));
}

// The order matters: motors choose the speed before the move, locks override the moved value, and
// ranges come last. A lock at 2 under a range [0, 1] therefore ends at 1. Where several speed
// motors act on one angle, the last in the list decides.
void Constraint::stepKinematics(double dt) {
  if (!mEnable) return;
  for (const auto& angleRef : mPair->getAngles()) {
    Angle* angle = angleRef.get();
    // Must come before the clamp below. With a range [0, 1] just switched on, an angle of 6.5 is
    // first recounted as 0.217; clamped directly, it would be moved to 1.
    if (angle->getType() == Angle::ROTATIONAL) countIntoRangesSwitchedOn(*angle);
    // Without a speed motor the angle keeps the speed it had.
    double speed = angle->getSpeed();
    for (const auto& ec : mSecondary) {
      auto* motor = asController<TargetSpeedController>(ec, angle, BasicControllerConstraint::TARGET_SPEED);
      if (!motor) continue;
      Range<double> range = motor->getForceRange(0);
      if (range.lower() == range.upper()) {
        motor->setCurrentForce(range.lower());  // an effort motor pushes with its one force
      } else {
        speed = motor->getSpeed();
        // Clears a force left from a time when the motor's range was a single value.
        motor->setCurrentForce(0.0);
      }
    }
    double value = angle->getValue() + speed * dt;
    for (const auto& ec : mSecondary)
      if (auto* lock = asController<LockController>(ec, angle, BasicControllerConstraint::LOCK)) {
        value = lock->getPosition();
        speed = 0.0;
      }
    for (const auto& ec : mSecondary)
      if (auto* range = asController<RangeController>(ec, angle, BasicControllerConstraint::RANGE)) {
        // std::clamp needs its low bound not above its high one, so limits given in reverse are
        // put in order first.
        double clamped = std::clamp(value, std::min(range->getRange().lower(), range->getRange().upper()),
                                    std::max(range->getRange().lower(), range->getRange().upper()));
        // The speed is dropped only when the limit moved the value: 0.9 at speed 2 over 0.1 s
        // gives 1.1, cut to 1 with speed 0. Landing exactly on the limit keeps the speed.
        if (clamped != value) speed = 0.0;
        value = clamped;
      }
    angle->setValue(value);
    angle->setSpeed(speed);
  }
}

// Elementary constraints of each joint kind, in row order: SR holds three
// translational rows, QL three rotational ones, D1 rotational and CN
// translational rows (as many as given).
namespace {
using Layout = std::initializer_list<std::pair<const char*, unsigned>>;
// Rows and free angles add up to six for the hinge (5 + 1), prismatic (5 + 1), cylindrical (4 + 2)
// and lock (6 + 0). The ball joint has three rows and no angle object for its free rotations.
constexpr Layout hingeRows{{"SR", 3}, {"D1", 2}};
constexpr Layout prismaticRows{{"QL", 3}, {"CN", 2}};
constexpr Layout cylindricalRows{{"D1", 2}, {"CN", 2}};
constexpr Layout ballRows{{"SR", 3}};
constexpr Layout lockRows{{"SR", 3}, {"QL", 3}};
}  // namespace

// The layout's order becomes the joint-wide row numbering, so reordering a table changes which row
// an index reaches.
void Constraint::addElementaryConstraints(std::initializer_list<std::pair<const char*, unsigned>> layout) {
  for (const auto& [name, rows] : layout) addElementaryConstraint(Name(name), rows);
}

Hinge::Hinge(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2)
    : Constraint1DOF(rb1, f1, rb2, f2, Angle::ROTATIONAL) { addElementaryConstraints(hingeRows); }

SlackHingeJoint::SlackHingeJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2)
    : Constraint1DOF(rb1, f1, rb2, f2, Angle::ROTATIONAL) { addElementaryConstraints(hingeRows); }

Prismatic::Prismatic(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2)
    : Constraint1DOF(rb1, f1, rb2, f2, Angle::TRANSLATIONAL) { addElementaryConstraints(prismaticRows); }

SlackPrismaticJoint::SlackPrismaticJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2)
    : Constraint1DOF(rb1, f1, rb2, f2, Angle::TRANSLATIONAL) { addElementaryConstraints(prismaticRows); }

// Rows and degrees of freedom run in opposite order here: rows 0 and 1 are rotational and 2 and 3
// translational, while angle FIRST is the translation and SECOND the rotation.
CylindricalJoint::CylindricalJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2)
    : Constraint2DOF(rb1, f1, rb2, f2) { addElementaryConstraints(cylindricalRows); }

SlackCylindricalJoint::SlackCylindricalJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2)
    : Constraint2DOF(rb1, f1, rb2, f2) { addElementaryConstraints(cylindricalRows); }

// Adds no free angle, so followFrames returns at once and stepKinematics has nothing to move.
BallJoint::BallJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2)
    : Constraint(rb1, f1, rb2, f2) { addElementaryConstraints(ballRows); }

LockJoint::LockJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2)
    : Constraint(rb1, f1, rb2, f2) { addElementaryConstraints(lockRows); }

SlackLockJoint::SlackLockJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2)
    : Constraint(rb1, f1, rb2, f2) { addElementaryConstraints(lockRows); }

}  // namespace zelk
