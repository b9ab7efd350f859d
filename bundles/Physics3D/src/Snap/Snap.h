#pragma once

// The snapping solver: it moves the free bodies and sub-systems of a Physics3D
// system tree so that the two connectors of every snap-enabled mate coincide,
// as far as the mates' degrees of freedom and ranges allow. The root system's
// on_init makes one Snap on its stack, runs snap once and drops it; the poses
// it writes into the model's own transform objects are its only result.
//
// Every table iterates in insertion order, so one model gives bit-identical
// poses in every run and process. Back-links between records (a DOF to its
// frame and mate, a mate to its proposals) are raw pointers: the Snap owns
// every record through its tables, and nothing outlives it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <tavrin/Math/Poses.h>


namespace tavrin::Core {
class Object;
}
namespace tavrin::Math {
class AffineTransform;
class Quat;
class Vec3;
}  // namespace tavrin::Math
namespace tavrin::Physics3D {
class System;
namespace Bodies {
class Body;
class RigidBody;
}  // namespace Bodies
namespace Charges {
class MateConnector;
class RedirectedMateConnector;
}  // namespace Charges
namespace Interactions {
class Cylindrical;
class Hinge;
class Mate;
class LinearRange;
class Prismatic;
class RotationalRange;
}  // namespace Interactions
}  // namespace tavrin::Physics3D

// A log line of the solver, with this file's location and the name of the
// operation it belongs to (helpers log under the operation that runs them).
// The arguments are not evaluated when the level is off.
#define TAVRIN_SNAP_LOG(level, function, ...)                                                             \
  do {                                                                                                    \
    auto* snapLogger_ = ::spdlog::default_logger_raw();                                                   \
    if (snapLogger_->should_log(level) || snapLogger_->should_backtrace())                                \
      snapLogger_->log(::spdlog::source_loc{__FILE__, __LINE__, function}, level, __VA_ARGS__);           \
  } while (false)
#define TAVRIN_SNAP_TRACE(function, ...) TAVRIN_SNAP_LOG(::spdlog::level::trace, function, __VA_ARGS__)

namespace tavrin::Physics3D::Snap {

using Transform = std::shared_ptr<Math::AffineTransform>;
using Vec = std::shared_ptr<Math::Vec3>;
using Connector = std::shared_ptr<Charges::MateConnector>;
using Pose = Math::pose::Pose;

// Connector origins farther apart than this leave a mate open.
inline constexpr double kOpenDistance = 1e-4;

// A table keyed by raw address that iterates in insertion order. A replaced
// entry keeps its first place.
template <typename Key, typename Value>
class InsertionMap {
 public:
  using Entry = std::pair<Key*, Value>;

  void insert(Key* key, Value value) {
    auto [it, fresh] = index_.emplace(key, entries_.size());
    if (fresh) entries_.emplace_back(key, std::move(value));
    else entries_[it->second].second = std::move(value);
  }
  // The value stored under key, or nullptr.
  const Value* find(const Key* key) const {
    auto it = index_.find(const_cast<Key*>(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(const Key* key) const { return find(key) != nullptr; }
  void erase(const Key* key) {
    auto it = index_.find(const_cast<Key*>(key));
    if (it == index_.end()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }
  void clear() {
    entries_.clear();
    index_.clear();
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<Key*, std::size_t> index_;
};

// A set of non-owning range pointers in collection order.
template <typename Range>
class RangeList {
 public:
  void insert(Range* range) {
    for (auto* present : ranges_) {
      if (present == range) return;
    }
    ranges_.push_back(range);
  }
  bool empty() const { return ranges_.empty(); }
  std::size_t size() const { return ranges_.size(); }
  auto begin() const { return ranges_.begin(); }
  auto end() const { return ranges_.end(); }

 private:
  std::vector<Range*> ranges_;
};

using RotationalRanges = RangeList<Interactions::RotationalRange>;
using LinearRanges = RangeList<Interactions::LinearRange>;

enum class SnapDOFType : std::int32_t { Rotational = 0, Translational = 1 };
enum class SnapConstraintType : std::int32_t { Snapped = 1, Fixed = 2 };

struct SnapDOF;

// One collected body or system: a node of the frame tree holding the model's
// own transform object, which maps the frame's coordinates into its parent's.
struct SnapFrame : std::enable_shared_from_this<SnapFrame> {
  explicit SnapFrame(Transform transform);

  // True when every component of the transform's position and rotation is
  // still at its declared default; an absent transform or component counts
  // as default. Reads isDefault only, never numbers.
  static bool transformIsDefault(Transform transform);

  // This frame's pose in the coordinates of ancestor (the top of the chain
  // when ancestor is null or not on it). reduceTo(parent) is m_transform itself.
  Transform reduceTo(const std::shared_ptr<SnapFrame>& ancestor) const;
  // The inverse of reduceTo(ancestor), always a new object.
  Transform reduceInverseTo(const std::shared_ptr<SnapFrame>& ancestor) const;
  // The same two as numbers, making no object; an empty transform or member
  // is refused as the transform operations refuse it.
  Pose reducePoseTo(const SnapFrame* ancestor) const;
  Pose reduceInversePoseTo(const SnapFrame* ancestor) const;
  // Writes the transform's position and rotation into the model's transform.
  void updateTransform(const Transform& transform);
  // Writes the pose into the model's transform, as new position and rotation objects.
  void updateTransform(const Pose& pose);
  // Moves the model's transform by offset, in the parent's coordinates.
  void translate(const Vec& offset);

  // The name printed for the frame: that of its transform's owner.
  std::string ownerName() const;

  std::shared_ptr<SnapFrame> m_parent;
  Transform m_transform;
  std::vector<std::shared_ptr<SnapDOF>> m_dofs;
  bool m_transformIsDefault = true;
  bool m_fixed = false;
  bool m_snapped = false;
  std::int32_t m_depth = 0;
  // Whether the frame stands for its system's reference body, read once per run.
  bool m_referenceBody = false;
  // The sweep positions of the mates whose candidate search walks this frame:
  // they are looked at again when the frame is held or its DOFs change.
  std::vector<std::size_t> m_watchers;

 private:
  void storePose(std::shared_ptr<Math::Vec3> position, std::shared_ptr<Math::Quat> rotation);
};

// One collected mate, the enabled ranges on exactly its connectors, and the
// solver's state for it.
struct SnapMate : std::enable_shared_from_this<SnapMate> {
  explicit SnapMate(std::shared_ptr<Interactions::Mate> mate) : m_mate(std::move(mate)) {}

  bool m_satisfied = false;
  SnapFrame* m_forceFrame = nullptr;
  SnapDOF* m_forceDOF = nullptr;
  std::shared_ptr<SnapFrame> m_commonAncestor;
  std::shared_ptr<Interactions::Mate> m_mate;
  RotationalRanges m_rotationalRanges;
  LinearRanges m_linearRanges;
  // The mate's first and second connector, and whether either is adaptive or
  // redirected, read once at collection (a mate's charges do not change
  // during a run) so that the sweeps do not list the charges again.
  Connector m_first;
  Connector m_second;
  bool m_adaptive = false;
  bool m_redirected = false;
  // Whether the mate holds its connectors' main axes together (every joint
  // but a ball, which joins two points alone): only then do the turning
  // solves ask that the axes line up.
  bool m_holdsAxis = true;
  // The mate's place in the mates table and in the sweep order.
  std::size_t m_index = 0;
  std::size_t m_position = 0;
  // Whether the last look at the mate depended on more than the held frames
  // and DOFs of its chains (poses, adaptive or redirected connectors): such a
  // mate is looked at in every pass.
  bool m_volatile = true;
};

// A rotation about, or translation along, the main axis of m_connector that a
// placed mate leaves to m_frame.
struct SnapDOF : std::enable_shared_from_this<SnapDOF> {
  SnapDOF(SnapDOFType type, Connector connector, SnapFrame* frame, SnapMate* mate)
      : m_type(type), m_connector(std::move(connector)), m_frame(frame), m_mate(mate) {}

  SnapDOFType m_type;
  Connector m_connector;
  SnapFrame* m_frame;
  SnapMate* m_mate;
  RotationalRanges m_rotationalRanges;
  LinearRanges m_linearRanges;
  bool m_used = false;
};

// A mark that a frame is held.
struct SnapConstraint : std::enable_shared_from_this<SnapConstraint> {
  explicit SnapConstraint(SnapConstraintType type) : m_type(type) {}
  SnapConstraintType m_type;
};

// Folds an angle into [-π, π]; NaN for a non-finite angle.
double transform_to_unit_circle(double angle);

// The directions from the first centre towards the two points where a circle
// of radius r1 and one of radius r2 about first centre + d cross, in the
// plane normal to n; the first lies towards d × n. False, with the reason
// logged under the mate's name, when the circles do not cross at two points;
// solutions is then untouched.
bool try_solve_for_circle_intersection(const double& r1, const double& r2, Vec d, const Vec& n,
                                       std::pair<Vec, Vec>& solutions, std::shared_ptr<Interactions::Mate> mate);

// The nearest frame that is an ancestor of both (or either itself); null when
// either is null or they lie in different trees.
std::shared_ptr<SnapFrame> findCommonAncestor(const std::shared_ptr<SnapFrame>& a, const std::shared_ptr<SnapFrame>& b);

class Snap {
 public:
  using SnapMatePtr = std::shared_ptr<SnapMate>;
  using SnapFramePtr = std::shared_ptr<SnapFrame>;
  using SnapDOFPtr = std::shared_ptr<SnapDOF>;

  Snap() = default;
  Snap(const Snap&) = delete;
  Snap& operator=(const Snap&) = delete;

  // Runs the solver once over the tree of the root system.
  void snap(System* system);
  // The set-up of a run: collection, exclusion of mates without frames,
  // linking, common ancestors, and holding the frames that must not move.
  void prepare(System* system);
  // Whether the frame stands for the reference body of the system owning it.
  bool isReferenceBody(const SnapFramePtr& frame) const;
  bool isReferenceBody(const SnapFrame* frame) const;

  // Frames and lookups.
  // Throws std::logic_error when the frame is missing.
  SnapFramePtr connectorFrame(const Connector& connector, bool ownOwner) const;
  // The same lookup, empty when the frame is missing.
  SnapFramePtr findConnectorFrame(const Connector& connector, bool ownOwner) const;
  SnapFramePtr frameOf(const Core::Object* object) const;
  // The frame of the world connector (Physics3D.Charges.World, which nothing
  // holds), made on the first call: the world's origin, held in the root
  // system's coordinates. Empty for any other connector, or when the root
  // system has no frame.
  SnapFramePtr worldFrame(const Connector& connector);

  // Collection.
  // One walk over the system tree, each system once: the mates (with the
  // ranges on exactly their connectors), the frames of bodies and systems,
  // and the fixed objects.
  void collect(System* system, std::vector<Core::Object*>& fixedObjects);
  void linkFrames();

  // Checks.
  static bool insideLinearRange(const Interactions::LinearRange* range, double distance);
  static bool insideRotationalRange(const Interactions::RotationalRange* range, double angle);
  static bool validateRotationalRange(const Interactions::RotationalRange* range, const Vec& from, const Vec& to,
                                      const Vec& axis, double offset);
  static bool sameLine(const Vec& first, const Vec& second);
  static bool sameLineAndOrigin(const Vec& firstAxis, const Vec& firstOrigin, const Vec& secondAxis,
                                const Vec& secondOrigin);
  bool validateRotateToTranslational(double angle1, double angle2, const Vec& lever1, const Vec& lever2,
                                     const Vec& pivot1, const Vec& pivot2, const Vec& axis1, const Vec& axis2,
                                     const SnapMatePtr& mate) const;
  // Whether the mate's position along its first connector's main axis, moved
  // by `offset` (in lengths along that axis), lies inside the range.
  bool validateLinearRange(const Interactions::LinearRange* range, const SnapMatePtr& mate, double offset) const;
  bool validateRotationalRangesForDof(const SnapDOFPtr& dof, double angle) const;
  bool validateAngles(double angle1, double angle2, const Transform& transform1, const Transform& transform2,
                      const SnapMatePtr& mate, const SnapDOFPtr& dof1, const SnapDOFPtr& dof2,
                      const Connector& connector1, const Connector& connector2) const;
  // `distance` is the slide in lengths along the translational DOF's axis.
  bool validateAngleAndDistance(double angle, double distance, const Transform& transform1,
                                const Transform& transform2, const SnapMatePtr& mate,
                                const SnapDOFPtr& rotationalDof, const SnapDOFPtr& translationalDof,
                                const Connector& connector1, const Connector& connector2) const;

  // The transforms from the frames of a mate's two connectors into the
  // coordinates of their common ancestor; false for a mate without both.
  struct MatePose {
    Transform first;
    Transform second;
  };
  bool poseInCommonAncestor(const SnapMate& mate, MatePose& pose) const;
  // How far apart the mate's connectors stand, in the coordinates of their
  // common ancestor; the slide of a prismatic or cylindrical mate along its
  // first connector's main axis is free and does not count. Infinite for a
  // mate without both connectors.
  double gapOf(const SnapMate& mate) const;

  // Moves along a DOF.
  void translateFrame(double distance, const SnapDOFPtr& dof) const;
  void rotateFrame(double angle, const SnapDOFPtr& dof) const;

  // DOFs and candidates.
  std::vector<SnapDOFPtr> updateDOFs(const SnapMatePtr& mate, const Connector& connector, const SnapFramePtr& frame);
  bool getAncestorFrameAxis(const SnapFramePtr& ancestor, const SnapDOFPtr& dof, Vec& axis) const;
  bool getAncestorFrameOrigin(const SnapFramePtr& ancestor, const SnapDOFPtr& dof, Vec& origin) const;
  static bool isFullySnapped(SnapFramePtr frame, const SnapFramePtr& ancestor);
  void search(const Connector& connector, const SnapMatePtr& mate, std::vector<SnapFramePtr>& candidates) const;
  void searchDOFs(const Connector& connector, const SnapMatePtr& mate, std::vector<SnapDOFPtr>& dofs) const;
  bool isConstrained(const SnapFrame* frame) const { return m_constraints.contains(frame); }

  // Placement.
  void constrain(SnapFramePtr frame, SnapMatePtr mate, const Connector& from, const Connector& to);
  // The connector's frame in its owner's coordinates: z along its main axis, x towards its normal.
  static Pose connectorLocalPose(const Connector& connector);
  SnapFramePtr findCommonAncestorChildFrame(const Connector& first, const Connector& second) const;
  SnapFramePtr force(const Connector& connector);
  void hold(SnapFrame* frame, SnapConstraintType type);

  // The turning solves that close loops. Each checks everything before it
  // moves a frame: on false nothing has moved.
  bool rotateOneFrame(const SnapDOFPtr& dof, const SnapMatePtr& mate);
  bool rotateFrames(const SnapDOFPtr& dof1, const SnapDOFPtr& dof2, const SnapMatePtr& mate);
  bool rotateTranslateFrames(const SnapDOFPtr& rotational, const SnapDOFPtr& translational, const SnapMatePtr& mate,
                             bool firstConnector);

  // Adaptive and redirected connectors.
  bool hasAdaptiveConnector(Interactions::Mate* mate) const;
  bool handleAdaptiveConnector(Interactions::Mate* mate);
  bool hasUnhandledRedirectedConnector(Interactions::Mate* mate) const;
  bool handleRedirectedConnectors(Interactions::Mate* mate);
  bool redirectLocalTransform(const std::shared_ptr<Charges::RedirectedMateConnector>& connector);
  static void updateConnectorTransform(const Connector& connector, const Transform& transform, const Vec& mainAxis,
                                       const Vec& normal);
  static bool isRedirected(const std::shared_ptr<Charges::RedirectedMateConnector>& connector);
  static bool hasBodyAsOwner(const Connector& connector);
  std::pair<Connector, Connector> firstTwo(const Interactions::Mate* mate) const;

  // The object as a T, or null.
  template <typename T>
  T* classAs(const Core::Object* object) const {
    return Core::as<T>(const_cast<Core::Object*>(object));
  }

  // Tables, read by tests.
  const InsertionMap<Interactions::Mate, SnapMatePtr>& mates() const { return m_mates; }
  const InsertionMap<Core::Object, SnapFramePtr>& frames() const { return m_frames; }

 private:
  // Set-up steps of snap.
  void excludeMatesWithoutFrames();
  void findCommonAncestors();
  void holdFrames(const std::vector<Core::Object*>& fixedObjects);
  // One mate of a pass; returns the progress by turning.
  std::int64_t stepMate(Interactions::Mate* mate, const SnapMatePtr& snapMate);
  std::int64_t turn(const SnapMatePtr& snapMate, const std::vector<SnapDOFPtr>& dofs1,
                    const std::vector<SnapDOFPtr>& dofs2);
  // Forcing after a sweep without progress; false when nothing was forced.
  bool forceDOF();
  bool forceFrame();
  void reportOpenMates() const;
  // The sweep order, the watchers of every frame and the reference bodies.
  void indexMates();
  // The mate's proposals for forcing, as the look at it just left them.
  void fileProposals(const SnapMate& snapMate);
  // Marks the mates whose search walks the frame for another look.
  void touch(SnapFrame* frame);
  // Spends a DOF.
  void useDOF(SnapDOF* dof);

  System* m_system = nullptr;
  InsertionMap<Interactions::Mate, SnapMatePtr> m_mates;
  InsertionMap<Core::Object, SnapFramePtr> m_frames;
  InsertionMap<SnapFrame, Core::Object*> m_frameObjects;
  std::unordered_multimap<const SnapFrame*, std::shared_ptr<SnapConstraint>> m_constraints;
  std::set<std::shared_ptr<Charges::RedirectedMateConnector>> m_handledRedirectedConnectors;
  std::size_t m_dofCount = 0;
  std::int32_t m_maxDepth = 0;

  // The sweep's work list. A look at a mate whose frames have not been held
  // and whose DOFs have not changed since the last one gives what that look
  // gave, so a pass looks only at the mates marked since (and the volatile
  // ones), in sweep order; the result is that of looking at every mate.
  // With trace logging on, every mate is looked at, so the trace is whole.
  std::vector<std::pair<Interactions::Mate*, SnapMatePtr>> m_order;  // deeper common ancestors first
  std::vector<std::size_t> m_levelEnd;                                // per depth, the end of its prefix of m_order
  std::set<std::size_t> m_marked;                                     // positions in m_order
  // The mates (by m_index) proposing a DOF, a frame, and a reference body's frame.
  std::set<std::size_t> m_dofProposals;
  std::set<std::size_t> m_frameProposals;
  std::set<std::size_t> m_referenceProposals;
};

}  // namespace tavrin::Physics3D::Snap
