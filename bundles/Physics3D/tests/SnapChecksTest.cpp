// The solver's pure checks: folding angles, range membership with its slack,
// and the direction and line tests that decide whether two DOFs coincide.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Interactions/LinearRange.h>
#include <tavrin/Physics3D/Interactions/RotationalRange.h>

#include "Physics3DTestSupport.h"
#include "Snap/RangeStart.h"
#include "Snap/Snap.h"

namespace tavrin::Physics3D::test {
namespace {

using Solver = ::tavrin::Physics3D::Snap::Snap;
using ::tavrin::Physics3D::Snap::rangeStart;
using ::tavrin::Physics3D::Snap::transform_to_unit_circle;
using Vec = std::shared_ptr<Math::Vec3>;

// Runs the solver's pure checks over tables of rows, with no snapping involved. Angle folding,
// range starts and line tests take plain numbers or vectors, while range membership needs range
// objects, which a small fixture builds through the registry. The rows sit close to the tolerances
// on both sides and include reversed, NaN, infinite and huge input, so they record what the solver
// does at its limits as well as in ordinary cases.
constexpr double kPi = 3.141592653589793;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SnapFoldingTest, FoldsIntoTheUnitCircleAndEndsOnAnyInput) {
  struct Row {
    double angle;
    double expected;  // NaN: the result must be NaN
  };
  // Both ends of the interval stay as they are: -pi is not turned into pi, nor the reverse.
  // Elsewhere whole turns are taken off: 3*pi/2 less 2*pi gives -pi/2, and -7 plus 2*pi gives
  // about -0.7168. The huge angles are expected to equal std::remainder to the last bit.
  const Row rows[] = {
      {-kPi, -kPi},
      {kPi, kPi},
      {3 * kPi / 2, -kPi / 2},
      {-7, -0.7168146928204138},
      {0.5, 0.5},
      {1e300, std::remainder(1e300, 6.283185307179586)},
      {-1e17, std::remainder(-1e17, 6.283185307179586)},
      {1e10, std::remainder(1e10, 6.283185307179586)},
      {kInf, kNaN},
      {-kInf, kNaN},
      {kNaN, kNaN},
  };
  for (const auto& row : rows) {
    double folded = transform_to_unit_circle(row.angle);
    // NaN compares unequal to itself, so EXPECT_EQ could not confirm a NaN result.
    if (std::isnan(row.expected)) {
      EXPECT_TRUE(std::isnan(folded)) << row.angle;
    } else {
      EXPECT_EQ(folded, row.expected) << row.angle;
      EXPECT_LE(std::abs(folded), kPi) << row.angle;
    }
  }
}

TEST(SnapRangeStartTest, ARangeThatExcludesZeroStartsAtItsNearestLimitUnfolded) {
  struct Row {
    double start, end;
    std::optional<double> expected;
  };
  // The limits may come in either order: (5.0, 3.5) starts at 3.5 like (3.5, 5.0). That 3.5 is
  // above pi and is still returned as given. A range that contains 0, even just at a limit as (0,
  // 1) does, gives no start, and neither does one with a NaN limit.
  const Row rows[] = {
      {0.82, 5.46, 0.82},   {0.33, 5.95, 0.33},   {0.82, 3.2, 0.82}, {1, 6, 1},       {-5.46, -0.82, -0.82},
      {-4, -0.82, -0.82},   {3.5, 5.0, 3.5},      {5.0, 3.5, 3.5},   {-7, -6.5, -6.5}, {-1.047, 4.189, {}},
      {-2 * kPi, 2 * kPi, {}}, {0, 1, {}},        {-1, 0, {}},       {kNaN, 1, {}},    {1, kNaN, {}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(rangeStart(row.start, row.end), row.expected) << row.start << " " << row.end;
}

// Ranges acting on one DOF of a joint (its angle or its position) start it at
// the value nearest 0 inside all of them; where they leave none, as the first
// of them that excludes 0 would alone. Each row: the ranges in the snapping's
// order, the start, and whether they leave none.
TEST(SnapRangeStartTest, RangesOnOneJointStartItNearest0InsideAllOfThem) {
  using Ranges = std::vector<std::pair<double, double>>;
  struct Row {
    Ranges ranges;
    std::optional<double> expected;
    bool noAngle = false;
  };
  // With {3.5, 5} and {0.5, 4} the common part is [3.5, 4], so the start is 3.5 whichever is added
  // first. With {-7, -3} and {-6.5, 1} it is [-6.5, -3], and -3 is nearest 0. Ranges that meet in
  // one point, as at 3.5, still share a value. A range with a NaN limit has no effect on the
  // others.
  const Row rows[] = {
      {{}, {}},
      {{{3.5, 5}}, 3.5},
      {{{3.5, 5}, {0.5, 4}}, 3.5},
      {{{0.5, 4}, {3.5, 5}}, 3.5},
      {{{4, 0.5}, {5, 3.5}}, 3.5},
      {{{-1, 1}, {0.5, 4}}, 0.5},
      {{{0.5, 4}, {-1, 1}}, 0.5},
      {{{-2, 2}, {-5, -1}}, -1},
      {{{-7, -3}, {-6.5, 1}}, -3},
      {{{0.5, 6}, {3.5, 5}, {-1, 4.2}}, 3.5},
      {{{-1, 1}, {-2, 2}}, {}},
      {{{0.5, 3.5}, {3.5, 5}}, 3.5},
      {{{3.5, kInf}, {0.5, 4}}, 3.5},
      {{{3.5, 5}, {kNaN, 1}}, 3.5},
      {{{kNaN, 1}, {-1, 1}}, {}},
      // No angle in all of them: the first that excludes 0 starts the joint.
      {{{3.5, 5}, {0.5, 3}}, 3.5, true},
      {{{0.5, 3}, {3.5, 5}}, 0.5, true},
      {{{-1, 1}, {2, 3}}, 2, true},
      {{{-1, 0}, {1, 2}, {-5, -3}}, 1, true},
      {{{-2, -1}, {1, 2}}, -1, true},
  };
  for (const auto& row : rows) {
    std::string what;
    ::tavrin::Physics3D::Snap::RangesStart start;
    for (const auto& [from, to] : row.ranges) {
      // Ranges are added in the row's order, which matters once nothing is common to them: {3.5,
      // 5} before {0.5, 3} gives 3.5, and the other way round 0.5.
      start.add(from, to);
      what += "[" + std::to_string(from) + ", " + std::to_string(to) + "] ";
    }
    EXPECT_EQ(start.value(), row.expected) << what;
    EXPECT_EQ(start.leavesNoValue(), row.noAngle) << what;
  }
}

// Makes range objects with just their two limits set, for the checks that read them from the
// object.
class SnapRangeTest : public Physics3DTest {
 protected:
  // The limits are stored as given, so a test can build a reversed or infinite range.
  template <typename Range>
  std::shared_ptr<Range> range(const std::string& key, double start, double end) {
    auto r = make<Range>(key);
    r->setDynamic("start", Core::Any(start));
    r->setDynamic("end", Core::Any(end));
    return r;
  }
  std::shared_ptr<Interactions::LinearRange> linear(double start, double end) {
    return range<Interactions::LinearRange>("Physics3D::Interactions::LinearRange", start, end);
  }
  std::shared_ptr<Interactions::RotationalRange> rotational(double start, double end) {
    return range<Interactions::RotationalRange>("Physics3D::Interactions::RotationalRange", start, end);
  }
};

TEST_F(SnapRangeTest, LinearRangeHoldsWithItsSlack) {
  struct Row {
    double start, end, distance;
    bool inside;
  };
  // The slack at a limit lies between 1e-7, still inside, and 2e-7, outside. A reversed range such
  // as [0.5, 0.2] does not hold 0.3. A NaN distance counts as inside, but an infinite one does
  // not.
  const Row rows[] = {
      {0, 1, -1e-7, true},   {0, 1, 1 + 1e-7, true}, {0, 1, 1 + 2e-7, false}, {0, 1, kNaN, true},
      {0, 1, -1, false},     {0.5, 0.2, 0.3, false}, {0, 1e300, 1e299, true}, {0, 1, kInf, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Solver::insideLinearRange(linear(row.start, row.end).get(), row.distance), row.inside)
        << "[" << row.start << ", " << row.end << "] " << row.distance;
  }
}

TEST_F(SnapRangeTest, RotationalRangeHoldsAboutItsFoldedCentre) {
  struct Row {
    double start, end, angle;
    bool inside;
  };
  // The range [3.0, 3.3] crosses pi: its centre is 3.15 and its half-width 0.15. The angle -3.0 is
  // the same turn as about 3.283, which is 0.133 from the centre and inside, while 2.9 is 0.25
  // away and outside. A reversed range refuses even its own start, 0.5. Unlike the linear check,
  // this one takes an infinite angle as inside.
  const Row rows[] = {
      {-0.1, 0.1, 2 * kPi + 0.05, true},
      {-0.1, 0.1, -0.1 - 0.5e-7, true},
      {-0.1, 0.1, 0.1 + 2e-7, false},
      {3.0, 3.3, -3.0, true},
      {3.0, 3.3, 3.2, true},
      {3.0, 3.3, 2.9, false},
      {0, 2 * kPi, 1.234, true},
      {0, 2 * kPi, -3.1, true},
      {0.5, 0.2, 0.3, false},
      {0.5, 0.2, 0.5, false},
      // Bounds and angles far out still end.
      {0.2, 1e300, 0.5, true},
      {-1e300, 1e300, 0.5, true},
      {0, 1, kNaN, true},
      {0, 1, kInf, true},
      {-kInf, kInf, 0.1, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Solver::insideRotationalRange(rotational(row.start, row.end).get(), row.angle), row.inside)
        << "[" << row.start << ", " << row.end << "] " << row.angle;
  }
  // An angle far beyond ordinary magnitudes is folded in one step and ends.
  for (double far : {1e10, 1e17, -1e300}) Solver::insideRotationalRange(rotational(0, 1).get(), far);
}

Vec v(double x, double y, double z) { return Math::Vec3::from_xyz(x, y, z); }

// A unit vector in the xy plane, `degrees` from the x axis.
Vec atDegrees(double degrees) {
  double radians = degrees * kPi / 180;
  return v(std::cos(radians), std::sin(radians), 0);
}

TEST(SnapLineTest, SameLineIsASignedDirectionTest) {
  struct Row {
    Vec first, second;
    bool same;
  };
  // The limit falls between 0.80 and 0.82 degrees, where 1 minus the cosine is about 9.75e-5 and
  // 1.02e-4. Length does not matter, so (0, 0, 2) matches (0, 0, 0.5), but a zero vector has no
  // direction and does not match even another zero vector.
  const Row rows[] = {
      {atDegrees(0), atDegrees(0.80), true},
      {atDegrees(0), atDegrees(0.82), false},
      {v(0, 0, 1), v(0, 0, -1), false},
      {v(0, 0, 2), v(0, 0, 0.5), true},
      {v(0, 0, 1), v(0, 0, 0), false},
      {v(0, 0, 0), v(0, 0, 0), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Solver::sameLine(row.first, row.second), row.same)
        << row.first->x() << " " << row.first->y() << " " << row.first->z() << " vs " << row.second->x() << " "
        << row.second->y() << " " << row.second->z();
  }
}

TEST(SnapLineTest, SameLineAndOriginNeedsTheOriginAheadOnTheLine) {
  struct Row {
    const char* what;
    Vec secondOrigin;
    bool same;
  };
  auto axis = v(0, 0, 1);
  auto origin = v(1, 2, 3);
  // Both axes are +Z here, so only the second origin decides. Ahead means further along +Z from
  // (1, 2, 3): a whole unit ahead is accepted, while to the side or behind just a small offset
  // such as 5e-5 is.
  const Row rows[] = {
      {"5e-5 to the side", v(1 + 5e-5, 2, 3), true},
      {"5e-5 behind", v(1, 2, 3 - 5e-5), true},
      {"one ahead", v(1, 2, 4), true},
      {"one behind", v(1, 2, 2), false},
      {"one to the side", v(2, 2, 3), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Solver::sameLineAndOrigin(axis, origin, axis, row.secondOrigin), row.same) << row.what;
  }
  // The origins coincide, so the opposite axis is the one possible reason for the refusal.
  EXPECT_FALSE(Solver::sameLineAndOrigin(axis, origin, v(0, 0, -1), origin)) << "opposite axes";
}

}  // namespace
}  // namespace tavrin::Physics3D::test
