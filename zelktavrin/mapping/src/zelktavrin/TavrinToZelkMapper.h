#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <zelk/Constraint.h>
#include <zelk/Frame.h>
#include <zelk/Joints.h>
#include <zelk/Material.h>
#include <zelk/Math.h>
#include <zelk/MergedBody.h>
#include <zelk/Name.h>
#include <zelk/ObserverFrame.h>
#include <zelk/RigidBody.h>
#include <zelk/Vector.h>
#include <zelkCollide/Geometry.h>
#include <zelkDriveTrain/DriveTrain.h>
#include <zelkModel/SuctionGripper.h>
#include <zelkPowerLine/PowerLine.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/EventListener.h>
#include <zelkSDK/Simulation.h>
#include <zelkTerrain/Terrain.h>
#include <zelkVehicle/Track.h>

#include <tavrin/ErrorReporter.h>

#include <zelktavrin/MappingSupport.h>
#include <zelktavrin/MemberIndex.h>
#include <zelktavrin/ZelkCache.h>

namespace tavrin {
namespace Core {
class Any;
class Object;
}  // namespace Core
namespace Math {
class AffineTransform;
class Line;
class Matrix3x3;
class Quat;
class Vec3;
}  // namespace Math
namespace Physics {
class KinematicLock;
namespace Charges {
class Charge;
class Material;
}  // namespace Charges
namespace Interactions {
class Interaction;
}
namespace Interactions::SurfaceContact {
class Model;
}
namespace Interactions::Dissipation {
class DefaultFriction;
}
}  // namespace Physics
namespace Physics3D {
class System;
namespace Bodies {
class Body;
class Inertia;
class RigidBody;
}  // namespace Bodies
namespace Charges {
class Box;
class Capsule;
class ContactGeometry;
class ConvexMesh;
class Cylinder;
class ExternalTriMeshGeometry;
class MateConnector;
class Sphere;
class TriMesh;
}  // namespace Charges
namespace Interactions {
class Ball;
class Cylindrical;
class Hinge;
class Lock;
class Mate;
class Prismatic;
class RangeInteraction1DOF;
}  // namespace Interactions
}  // namespace Physics3D
namespace Simulation {
class CollisionGroup;
}
namespace Terrain {
class Shovel;
class Terrain;
}  // namespace Terrain
namespace Vehicles::Tracks {
class System;
}
// The drive train, actuators and end effectors.
namespace Physics1D::Bodies {
class RotationalBody;
}
namespace Physics1D::Interactions {
class Mate;
class RotationalVelocityMotor;
}  // namespace Physics1D::Interactions
namespace DriveTrain {
class CombustionEngine;
class Differential;
class EmpiricalTorqueConverter;
class Gear;
class GearBox;
class ManualClutch;
}  // namespace DriveTrain
namespace Robotics::EndEffectors {
class SuctionCup;
class VacuumGripper;
}  // namespace Robotics::EndEffectors
}  // namespace tavrin

namespace zelktavrin {

class TavrinMaterialManager;

/// Calls `visit` with each engine gripper that the mapping made for one
/// vacuum gripper (one per body that holds its cups), found from the first
/// of them, the one that carries the vacuum gripper's name: that one, then
/// the unnamed suction grippers that follow it among its assembly's
/// sub-assemblies. The mapping adds the grippers of one vacuum gripper one
/// after the other, all but the first with the engine's default name.
void forEachEngineGripperOf(zelkModel::SuctionGripper& named,
                            const std::function<void(zelkModel::SuctionGripper&)>& visit);

/// Turns one evaluated model into engine objects: `mapObject` takes the root
/// (a rigid body or a Physics3D system) and returns one assembly. Every
/// problem of the model becomes a diagnostic (codes 1 to 22) in the error
/// reporter and the mapping goes on; nothing of the model throws out of it.
///
/// The tables connect each mapped model object to the engine object made for
/// it. They are keyed by the identity of the model object (shared pointers,
/// which also keep the mapped model alive with the mapper) and written
/// insert-if-absent. A mapper serves one load.
class TavrinToZelkMapper {
 public:
  TavrinToZelkMapper(zelkSDK::Simulation* simulation, const std::string& sourceId,
                     std::shared_ptr<ZelkCache> zelkCache = nullptr,
                     std::shared_ptr<TavrinMaterialManager> materialManager = nullptr,
                     std::shared_ptr<tavrin::ErrorReporter> errorReporter = std::make_shared<tavrin::ErrorReporter>());
  TavrinToZelkMapper(const TavrinToZelkMapper&) = delete;
  TavrinToZelkMapper& operator=(const TavrinToZelkMapper&) = delete;
  ~TavrinToZelkMapper();

  // --- Entry (the walk) ---------------------------------------------------
  /// Maps the root of a load; never null. The returned assembly holds the
  /// power line "TavrinPowerLine" in every outcome.
  zelk::ref_ptr<zelkSDK::Assembly> mapObject(std::shared_ptr<tavrin::Core::Object> object);

  // --- Accessors ----------------------------------------------------------
  zelkSDK::Simulation* getSimulation() const { return simulation; }
  zelk::ref_ptr<zelkPowerLine::PowerLine> getPowerLine() const { return powerLine; }
  std::shared_ptr<tavrin::ErrorReporter> getErrorReporter() { return errorReporter; }
  std::shared_ptr<ZelkCache> getZelkCache() const { return zelkCache; }
  const std::string& getSourceId() const { return sourceId; }
  const auto& getTracksMap() const { return tracksMap; }
  const zelk::Vector<zelk::ref_ptr<zelkSDK::EventListener>>& getEventListeners() const { return eventListeners; }
  zelk::ref_ptr<zelk::RigidBody> lookupZelkRigidBody(
      const std::shared_ptr<tavrin::Physics3D::Bodies::RigidBody>& body) const;
  /// The engine geometry made for a model contact geometry; null when none.
  zelk::ref_ptr<zelkCollide::Geometry> lookupZelkGeometry(const std::shared_ptr<tavrin::Core::Object>& geometry) const;
  /// The engine material recorded for a model material; null when none.
  zelk::ref_ptr<zelk::Material> lookupZelkMaterial(
      const std::shared_ptr<tavrin::Physics::Charges::Material>& material) const;
  /// The assembly made for a system; null when none.
  zelk::ref_ptr<zelkSDK::Assembly> lookupZelkAssembly(const std::shared_ptr<tavrin::Physics3D::System>& system) const;

  // --- Conversions (the viewer layer uses them too) -----------------------
  /// (x, y, z)·scale; a missing vector is zero.
  zelk::Vec3 mapVec3(const std::shared_ptr<tavrin::Math::Vec3>& vector, double scale = 1.0) const;
  /// Component for component; a missing quaternion is the identity.
  zelk::Quat mapQuat(const std::shared_ptr<tavrin::Math::Quat>& quat) const;
  /// Element (i, j) is the model's e_ij; a missing matrix is zero.
  zelk::Matrix3x3 mapMatrix3x3(const std::shared_ptr<tavrin::Math::Matrix3x3>& matrix) const;
  /// The characters up to the first NUL.
  zelk::Name mapName(const std::string& name) const;
  /// Sets the frame's local rotation, then its local translation. A value
  /// that is not finite is refused with a warning and leaves that part of
  /// the frame as it was.
  void mapLocalTransform(zelk::Frame& frame, const tavrin::Math::AffineTransform& transform);
  zelk::LineT<zelk::Vec3> mapLine(const std::shared_ptr<tavrin::Math::Line>& line) const;
  zelk::AffineMatrix4x4 mapTransform(const tavrin::Math::AffineTransform& transform) const;

  // --- Bodies ---------------------------------------------------------------
  zelk::ref_ptr<zelk::RigidBody> mapBody(const std::shared_ptr<tavrin::Physics3D::Bodies::RigidBody>& body,
                                         const zelk::ref_ptr<zelkSDK::Assembly>& assembly);
  /// False after diagnostic 12 or 13. `owner` is the body the inertia is of.
  /// A tensor that is not positive definite is an error only for a body
  /// that `moves`; one that does not keeps no tensor.
  bool mapMassProperties(const zelk::ref_ptr<zelk::RigidBody>& engineBody, const tavrin::Core::Object& owner,
                         const tavrin::Physics3D::Bodies::Inertia* inertia,
                         const tavrin::Math::AffineTransform* cmTransform, bool moves = true);
  static bool inertiaTensorIsSet(const std::shared_ptr<tavrin::Math::Matrix3x3>& tensor);
  /// For a body that moves: whether its geometries give it the volume its
  /// mass properties are computed from where the model leaves them to the
  /// engine. A body with no such geometry and no tensor gets diagnostic 11,
  /// also when its only meshes enclose no volume (flat, or double-sided),
  /// which the diagnostic names; such a mesh beside other geometries, or
  /// a mesh that is not a closed surface, is named in a warning. False after
  /// diagnostic 11. `massMapped` is what mapMassProperties gave.
  bool checkMassVolumes(const tavrin::Physics3D::Bodies::RigidBody& body, zelk::RigidBody& engineBody,
                        bool tensorSet, bool massMapped);
  void mapVelocities(zelk::RigidBody* engineBody, const std::shared_ptr<tavrin::Physics3D::Bodies::RigidBody>& body);
  /// Makes the engine body of a listed model body kinematic. A value that
  /// names no mapped body is logged and skipped.
  void setMotionControl(const tavrin::Core::Any& value);
  zelk::ref_ptr<zelk::MergedBody> mapKinematicLock(const tavrin::Physics::KinematicLock& lock);

  // --- Materials and surface contact models --------------------------------
  zelk::ref_ptr<zelk::Material> mapMaterial(const std::shared_ptr<tavrin::Physics::Charges::Material>& material);
  zelk::ref_ptr<zelk::Material> lookupMaterial(const std::shared_ptr<tavrin::Physics::Charges::Material>& material);
  void findAndMapMaterial(const std::shared_ptr<tavrin::Physics::Charges::Material>& material);
  void mapSurfaceContactDefinition(const std::shared_ptr<tavrin::Physics::Interactions::SurfaceContact::Model>& model);

  // --- Geometries -----------------------------------------------------------
  std::vector<zelk::ref_ptr<zelkCollide::Geometry>> mapObjectGeometries(
      const std::shared_ptr<tavrin::Core::Object>& holder);
  zelk::ref_ptr<zelkCollide::Geometry> handleCachedShapes(
      std::shared_ptr<tavrin::Physics3D::Charges::ContactGeometry> geometry, std::string uuid);
  zelk::ref_ptr<zelkCollide::Geometry> mapBox(const tavrin::Physics3D::Charges::Box& box);
  zelk::ref_ptr<zelkCollide::Geometry> mapCylinder(const tavrin::Physics3D::Charges::Cylinder& cylinder);
  zelk::ref_ptr<zelkCollide::Geometry> mapCapsule(const tavrin::Physics3D::Charges::Capsule& capsule);
  zelk::ref_ptr<zelkCollide::Geometry> mapSphere(const tavrin::Physics3D::Charges::Sphere& sphere);
  zelk::ref_ptr<zelkCollide::Geometry> mapConvex(const tavrin::Physics3D::Charges::ConvexMesh& mesh);
  zelk::ref_ptr<zelkCollide::Geometry> mapTriMesh(const tavrin::Physics3D::Charges::TriMesh& mesh);
  zelk::ref_ptr<zelkCollide::Geometry> mapExternalTriMeshGeometry(
      const tavrin::Physics3D::Charges::ExternalTriMeshGeometry& mesh);
  void mapGeometry(const tavrin::Physics3D::Charges::ContactGeometry& model,
                   const zelk::ref_ptr<zelkCollide::Geometry>& geometry);

  // --- Mate connectors --------------------------------------------------------
  /// The attachment frame of a joint; never null, no parent.
  zelk::ref_ptr<zelk::Frame> mapMateConnector(
      const std::shared_ptr<tavrin::Physics3D::Charges::MateConnector>& connector);
  /// A new observer frame named after the connector; never null.
  zelk::ObserverFrame* mapMateConnectorToObserverFrame(
      const std::shared_ptr<tavrin::Physics3D::Charges::MateConnector>& connector);

  // --- Joints from mates ---------------------------------------------------------
  /// Whether one of the interaction's first two charges is a connector on a
  /// body refused with a diagnostic. Such an interaction makes no engine
  /// joint: the other side would be held to the world in the refused body's
  /// place, and the refused body's diagnostic says why it joins nothing.
  bool joinsRefusedBody(const tavrin::Physics::Interactions::Interaction& interaction) const;
  /// A new joint of class `Joint` between the bodies of the interaction's
  /// first two charges, a connector on no body standing for the world.
  /// Diagnostic 2 at the member `key` of `system` when neither connector lies
  /// on a body (nor is redirected); the joint is made in every case, enabled
  /// as the interaction and with its "zelk_solve_type".
  template <typename JointRef, typename Joint>
  JointRef mapInteraction(const std::shared_ptr<tavrin::Physics::Interactions::Interaction>& interaction,
                          const MemberKey& key, const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelk::Hinge> mapHinge(const std::shared_ptr<tavrin::Physics3D::Interactions::Hinge>& hinge,
                                      const MemberKey& key, const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelk::SlackHingeJoint> mapSlackHinge(const std::shared_ptr<tavrin::Physics3D::Interactions::Hinge>& hinge,
                                                     const MemberKey& key, const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelk::Prismatic> mapPrismatic(const std::shared_ptr<tavrin::Physics3D::Interactions::Prismatic>& prismatic,
                                              const MemberKey& key, const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelk::SlackPrismaticJoint> mapSlackPrismatic(
      const std::shared_ptr<tavrin::Physics3D::Interactions::Prismatic>& prismatic, const MemberKey& key,
      const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelk::CylindricalJoint> mapCylindrical(
      const std::shared_ptr<tavrin::Physics3D::Interactions::Cylindrical>& cylindrical, const MemberKey& key,
      const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelk::SlackCylindricalJoint> mapSlackCylindrical(
      const std::shared_ptr<tavrin::Physics3D::Interactions::Cylindrical>& cylindrical, const MemberKey& key,
      const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelk::BallJoint> mapBall(const std::shared_ptr<tavrin::Physics3D::Interactions::Ball>& ball,
                                         const MemberKey& key, const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelk::LockJoint> mapLock(const std::shared_ptr<tavrin::Physics3D::Interactions::Lock>& lock,
                                         const MemberKey& key, const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelk::SlackLockJoint> mapSlackLock(const std::shared_ptr<tavrin::Physics3D::Interactions::Lock>& lock,
                                                   const MemberKey& key, const tavrin::Physics3D::System& system);
  /// The mates mapped with `charge` as their first charge, the most recently
  /// mapped first.
  std::vector<std::shared_ptr<tavrin::Physics3D::Interactions::Mate>> matesOnCharge(
      const std::shared_ptr<tavrin::Physics::Charges::Charge>& charge) const;
  /// The mate mapped with the interaction's connectors in the same order,
  /// the most recently mapped first; null when none.
  std::shared_ptr<tavrin::Physics3D::Interactions::Mate> findMateWithSameCharges(
      const std::shared_ptr<tavrin::Physics::Interactions::Interaction>& interaction) const;
  /// The first angle of the pair of that type; null when none.
  static zelk::ref_ptr<zelk::Angle> findAngleOfType(const zelk::AttachmentPair& pair, zelk::Angle::Type type);
  /// The joint mapped for a mate; null when none.
  zelk::ref_ptr<zelk::Constraint> lookupZelkConstraint(const std::shared_ptr<tavrin::Core::Object>& mate) const;

  // --- Joint friction (the joints call them) ------------------------------------
  void mapConstraintFriction(zelk::FrictionController& controller,
                             const std::shared_ptr<tavrin::Physics::Interactions::Dissipation::DefaultFriction>& friction);
  void mapHingeFriction(zelk::Hinge& engine, const std::shared_ptr<tavrin::Physics3D::Interactions::Hinge>& hinge);
  void mapPrismaticFriction(zelk::Prismatic& engine, const tavrin::Physics3D::Interactions::Prismatic& prismatic);
  void mapCylindricalFriction(zelk::CylindricalJoint& engine,
                              const std::shared_ptr<tavrin::Physics3D::Interactions::Cylindrical>& cylindrical);

  // --- Collision groups (MapCollisionGroups.cpp) ---------------------------------
  /// Gives the group's name to the engine geometries of its systems, bodies
  /// and geometries, and to the tracks of its tracked-vehicle systems.
  void mapCollisionGroup(const tavrin::Simulation::CollisionGroup& group);
  /// The bodies and tracks of the system and of its sub-systems, each system once.
  void mapSystemToCollisionGroup(const std::shared_ptr<tavrin::Physics3D::System>& system,
                                 const tavrin::Simulation::CollisionGroup& group);
  void mapBodyToCollisionGroup(const tavrin::Physics3D::Bodies::Body& body,
                               const tavrin::Simulation::CollisionGroup& group);
  /// Only a geometry of a mapped body joins; others are skipped silently.
  void mapGeometryToCollisionGroup(const tavrin::Physics3D::Charges::ContactGeometry& geometry,
                                   const tavrin::Simulation::CollisionGroup& group);
  /// Disables the group pairs of the object and of its sub-systems in the
  /// simulation's collision space, a sub-system's before its parent's.
  void disableCollisionPairs(const tavrin::Core::Object& object);

  // --- Drive train on the power line (MapDriveTrain.cpp) -------------------------
  /// A shaft or another rotational body as a power-line unit, named after it.
  zelk::ref_ptr<zelkPowerLine::Unit> mapRotationalBody(
      const std::shared_ptr<tavrin::Physics1D::Bodies::RotationalBody>& body);
  zelk::ref_ptr<zelkDriveTrain::Gear> mapGear(const std::shared_ptr<tavrin::DriveTrain::Gear>& gear,
                                              const std::string& key, const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelkDriveTrain::GearBox> mapGearBox(const std::shared_ptr<tavrin::DriveTrain::GearBox>& gearBox,
                                                    const std::string& key, const tavrin::Physics3D::System& system);
  /// The engine gear index of a signed gear (negative: reverse, 0: neutral,
  /// positive: forward) of a gear box made from `model`. A gear beyond the
  /// model's gears of its direction is clamped to the highest (warning); an
  /// index that `engine` does not have is logged and returned all the same.
  /// Also called while the simulation steps; reads only its arguments.
  static int mapGearBoxGear(const std::shared_ptr<tavrin::DriveTrain::GearBox>& model,
                            const zelk::ref_ptr<zelkDriveTrain::GearBox>& engine, int gear);
  zelk::ref_ptr<zelkDriveTrain::Differential> mapDifferential(
      const std::shared_ptr<tavrin::DriveTrain::Differential>& differential, const std::string& key,
      const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelkDriveTrain::DryClutch> mapClutch(const std::shared_ptr<tavrin::DriveTrain::ManualClutch>& clutch,
                                                     const std::string& key, const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelkDriveTrain::TorqueConverter> mapTorqueConverter(
      const std::shared_ptr<tavrin::DriveTrain::EmpiricalTorqueConverter>& converter, const std::string& key,
      const tavrin::Physics3D::System& system);
  zelk::ref_ptr<zelkDriveTrain::CombustionEngine> mapCombustionEngine(
      const std::shared_ptr<tavrin::DriveTrain::CombustionEngine>& engine, const std::string& key,
      const tavrin::Physics3D::System& system);
  /// Joins `connector` between the units of the shafts of the mate's first
  /// two charges; diagnostic 2 at `key` when a shaft or unit is missing.
  void connectBetweenShafts(const std::shared_ptr<tavrin::Physics1D::Interactions::Mate>& mate,
                            zelkPowerLine::Connector* connector, const std::string& key,
                            const tavrin::Physics3D::System& system);

  // --- Power-line actuators and 1-D velocity motors (MapActuators.cpp) -----------
  /// The hinge and prismatic actuators collected by pass 4, onto the power line.
  void mapActuators();
  /// A velocity constraint on the unit of the motor's first connector; null
  /// when there is no rotational unit.
  zelk::ref_ptr<zelkDriveTrain::VelocityConstraint> map1DRotationalVelocityMotor(
      const tavrin::Physics1D::Interactions::RotationalVelocityMotor& motor);

  // --- Terrain and shovels (MapTerrain.cpp) ---------------------------------------
  /// An assembly named after the terrain with "_RigidBody" appended, holding
  /// the engine terrain and its kinematic body.
  zelk::ref_ptr<zelkSDK::Assembly> mapTerrain(const std::shared_ptr<tavrin::Terrain::Terrain>& terrain);
  /// One engine shovel on the shovel's body, added to every terrain.
  void mapShovel(const tavrin::Terrain::Shovel& shovel);
  /// The engine terrain of a model terrain; null when none.
  zelk::ref_ptr<zelkTerrain::Terrain> getZelkTerrainFor(const std::shared_ptr<tavrin::Terrain::Terrain>& terrain) const;

  // --- Tracked vehicles (MapTracks.cpp) ----------------------------------------------
  /// A track named after the system with "_track" appended; null without a
  /// belt of fixed link count (or with fewer than one link).
  zelk::ref_ptr<zelkVehicle::Track> mapTrackSystem(const std::shared_ptr<tavrin::Vehicles::Tracks::System>& system);
  /// The track mapped for the system; null when none was.
  zelkVehicle::Track* findTrack(const std::shared_ptr<tavrin::Vehicles::Tracks::System>& system) const;
  void mapTrackAnnotations(const std::shared_ptr<tavrin::Vehicles::Tracks::System>& system, zelkVehicle::Track* track);

  // --- Vacuum grippers and suction cups (MapGrippers.cpp) ---------------------------
  /// One engine gripper per holder body of the gripper's cups, holders in
  /// the order first met in `suction_cups`; the first carries the gripper's name.
  std::vector<zelk::ref_ptr<zelkModel::SuctionGripper>> mapVacuumGripper(
      const std::shared_ptr<tavrin::Robotics::EndEffectors::VacuumGripper>& gripper,
      const zelk::ref_ptr<zelkSDK::Assembly>& assembly);
  /// The engine cup; a six-degree-of-freedom cup on a mesh also gets a mesh
  /// deformer and a state toggler in the listeners. Null without a cup body.
  zelk::ref_ptr<zelkModel::SuctionCup> mapSuctionCup(const std::shared_ptr<tavrin::Robotics::EndEffectors::SuctionCup>& cup,
                                                     zelkModel::VacuumSystem* vacuumSystem);

  // --- Diagnostics ----------------------------------------------------------------
  /// Reports `code` at the assignment of the system member named by `key`;
  /// logs when the system's type has no such assignment.
  void reportErrorFromKey(const std::string& key, unsigned long code, const tavrin::Physics3D::System& system);

 private:
  template <typename K, typename V>
  using Table = std::unordered_map<std::shared_ptr<K>, zelk::ref_ptr<V>>;
  using ObjectPtr = std::shared_ptr<tavrin::Core::Object>;
  using SystemPtr = std::shared_ptr<tavrin::Physics3D::System>;
  using SystemSet = std::unordered_set<const tavrin::Physics3D::System*>;

  /// Whether a pass may enter `system`: each pass enters each system once,
  /// however often the tree lists it.
  bool enterOnce(const tavrin::Physics3D::System& system);

  // The walk (passes 4 and 5 slot in after pass 3).
  zelk::ref_ptr<zelkSDK::Assembly> mapSystem(const SystemPtr& system);
  zelk::ref_ptr<zelkSDK::Assembly> mapSystemPass1(const SystemPtr& system);
  void mapSystemPass2(const SystemPtr& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly);
  void mapSystemPass3(const SystemPtr& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly);
  void mapSystemPass4(const SystemPtr& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly);
  void mapSystemPass5(const SystemPtr& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly);
  /// A motor, range or spring (`Model`) on the controller of kind
  /// `Controller` of the joint of its connectors: the joint's own controller
  /// when free, else a second one beside it; a joint of its own (an
  /// `EngineJoint`) when the connectors have no joint of the kind
  /// `ModelJoint` or a cylindrical. Each instance once.
  template <typename EngineJoint, typename ModelJoint, typename Controller, typename Model>
  void mapOnJoint(const std::shared_ptr<Model>& interaction, const zelk::ref_ptr<zelkSDK::Assembly>& assembly,
                  zelk::Constraint2DOF::DOF dof, zelk::Angle::Type angleType, const MemberKey& key,
                  const tavrin::Physics3D::System& system);
  /// Starts `joint` (a hinge, prismatic or cylindrical joint) at `mate`'s
  /// initial values where it stands at them: records the whole turns
  /// (JointTurns.h) between the coordinate the engine starts it at and the
  /// initial angle; an initial value it stands elsewhere from is noted
  /// (noteInitialValueElsewhere) and gives no turn. A joint without an
  /// initial angle, or with one it stands elsewhere from, waits for its
  /// ranges and springs (recordAwaitedTurns).
  template <typename Joint, typename Mate>
  void startAtInitialValues(const Joint& joint, const Mate& mate);
  /// Notes that the initial angle (`rotational`) or position `given` of
  /// `mate` is not where its joint stands: the joint starts where it stands,
  /// and its ranges check that; sayInitialValuesElsewhere says it.
  void noteInitialValueElsewhere(const tavrin::Physics3D::Interactions::Mate& mate, const zelk::Constraint& joint,
                                 bool rotational, double given);
  /// Warns, at each value noted by noteInitialValueElsewhere, that it is not
  /// where the joint stands, naming where the joint reads once its turns are
  /// recorded; forgets them.
  void sayInitialValuesElsewhere();
  /// The initial value a mate gives one DOF (its angle when `rotational`,
  /// else its position), when the load starts the joint there: the joint
  /// stands at the value (the snapping put it there, or its bodies did).
  std::optional<double> appliedInitialValue(const tavrin::Physics3D::Interactions::Mate& mate, bool rotational) const;
  /// Records the whole turns of each joint that waits for them and that an
  /// enabled rotational range or torsion spring on its connectors acts on,
  /// in any system of the tree of `system`: of where the joint stands, those
  /// inside its ranges (turnsInsideRanges; of several, those nearest its
  /// spring's rest angle), and without ranges those nearest its spring's
  /// rest angle (turnsBetween), where the engine holds it. Runs
  /// between passes 4 and 5, which maps the ranges and springs in the
  /// engine's coordinates; no joint waits after it.
  void recordAwaitedTurns(const tavrin::Physics3D::System& system);
  /// `visit` with each `Member` of the tree of `system`, a system's own
  /// before its sub-systems' when `ownFirst` (the snapping's order), else
  /// after them (pass 5's); each system once (enteredSystems).
  template <typename Member, typename Visit>
  void forEachOfTree(const tavrin::Physics3D::System& system, Visit& visit, bool ownFirst);
  /// Notes a range that pass 5 maps on `joint` (that of `mate`, or the
  /// range's own without one), on its angle when `rotational` and else on
  /// its position, when it is enabled: one switched off bounds nothing.
  void noteRange(const zelk::Constraint& joint, const tavrin::Physics3D::Interactions::Mate* mate,
                 const tavrin::Physics3D::Interactions::RangeInteraction1DOF& range, bool rotational);
  /// Warns that a motor, range or spring acts on a joint of its own, where
  /// its charges are written: not on `sameOrder`, the mate on its connectors
  /// in the same order that takes no such interaction, if there is one; else
  /// not on the mate that joins them in the other order; else that no mate
  /// joins them.
  void sayJointOfItsOwn(const tavrin::Physics::Interactions::Interaction& interaction,
                        const tavrin::Physics3D::Interactions::Mate* sameOrder, bool rotational);
  /// Says, for each DOF of a joint that noteRange noted ranges on, where its
  /// ranges leave it no angle or position (naming every one of them), and
  /// else each range that it starts outside: at the initial value the mate
  /// gives there, or where it stands when the load ends; forgets the ranges.
  void sayRangesOfJoints();
  /// Says once, naming `model`, which joints the actuators that mapActuators
  /// joined to a unit drive alone (no motor or lock of their own switched
  /// on), where this engine's power line carries no motion to them; forgets
  /// them.
  void sayJointsDrivenOnlyThroughPowerLine(const tavrin::Core::Object& model);
  /// Whether a mate takes its kind's slack joint.
  using SlackTest = bool (*)(const tavrin::Physics3D::Interactions::Mate&);
  /// The mates of one kind in the order of the system's entries, each
  /// instance once, at its first entry.
  template <typename Mate, typename Plain, typename Slack>
  void mapMateKind(const SystemPtr& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly, Plain plain, Slack slack,
                   SlackTest isSlack);
  /// The sub-systems of `system` with their assemblies, in member order;
  /// those without an assembly are left out.
  std::vector<std::pair<SystemPtr, zelk::ref_ptr<zelkSDK::Assembly>>> subSystemsWithAssemblies(
      const tavrin::Physics3D::System& system);
  /// An observer frame for each connector of `holder` marked
  /// "zelk_observer_frame" or "zelk_debug_render_frame"; with `ownOnly`,
  /// only the connectors `holder` declares itself.
  void mapMarkedConnectors(const tavrin::Core::Object& holder, const zelk::ref_ptr<zelkSDK::Assembly>& assembly,
                           bool ownOnly);
  void mapCachedGeometries(const tavrin::Core::Object& holder, const std::function<void(zelkCollide::Geometry*)>& add);
  void mapSystemToCollisionGroup(const std::shared_ptr<tavrin::Physics3D::System>& system,
                                 const tavrin::Simulation::CollisionGroup& group, SystemSet& visited);
  void disableCollisionPairs(const tavrin::Core::Object& object, SystemSet& visited);

  // The steps of the walk that map the mechanisms, each in its mechanism's file.
  void mapTerrainMaterialsPass1(const tavrin::Physics3D::System& system);
  void mapRotationalBodiesPass2(const tavrin::Physics3D::System& system);
  void mapTerrainsPass2(const tavrin::Physics3D::System& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly);
  void mapTrackSystemsPass3(const tavrin::Physics3D::System& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly);
  void mapDriveTrainPass4(const tavrin::Physics3D::System& system);
  void collectHingeActuators(const tavrin::Physics3D::System& system);
  void collectPrismaticActuators(const tavrin::Physics3D::System& system);
  void mapVacuumGrippersPass4(const tavrin::Physics3D::System& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly);
  void mapShovelsPass4(const tavrin::Physics3D::System& system);
  void map1DVelocityMotorsPass5(const tavrin::Physics3D::System& system, const zelk::ref_ptr<zelkSDK::Assembly>& assembly);
  /// The unit of the shaft that owns a 1-D connector; null (and no entry
  /// made) when the owner is no shaft or has no unit.
  zelkPowerLine::Unit* shaftUnitOf(const tavrin::Core::Object* connector) const;

  /// Diagnostic 22 for a mesh path whose "package://" name no package path
  /// of the enclosing systems mapped, with one hint in the log per package;
  /// `holderText` is " of " and the holder's name, or empty.
  void reportUnmappedPackage(const ObjectPosition& at, const std::string& package, const std::string& path,
                             const std::string& holderText);
  /// A warning for each "package://" name of a visual mesh that an imported
  /// URDF link keeps as an annotation, when no package path of the body's
  /// systems names its package or the file is not where it puts it: visual
  /// meshes are not mapped, so a missing one never keeps a robot from
  /// loading.
  void warnMissingVisualPackageMeshes(const tavrin::Core::Object& body);
  /// Diagnostic 5, at its `path` member, for each package path of `system`
  /// whose folder is relative: it maps no mesh.
  void mapPackagePaths(const tavrin::Physics3D::System& system);

  // Diagnostics at positions.
  void report(tavrin::ErrorCode code, const ObjectPosition& at);
  // Reports an unusable size or radius of a shape at the member, unless
  // `reason` is empty; true when it is.
  bool checkShapeSize(const tavrin::Physics3D::Charges::ContactGeometry& shape, const char* member,
                      const std::string& reason);
  void report(tavrin::ErrorCode code, const ObjectPosition& at, const std::string& parameter);
  /// Where diagnostics about an object's type point (a body's mass
  /// properties, a friction's reference): the type's name when that
  /// declaration is in the document of the assignment that made the object,
  /// else that assignment, so that a body declared inline with the bundle's
  /// type points at the user's line.
  ObjectPosition declarationPosition(const tavrin::Core::Object& object) const;
  /// The assignment of `member` in the object's own declaring block, else in
  /// its type (with the type's bases); the object's position when neither has one.
  ObjectPosition memberPosition(const tavrin::Core::Object& object, const std::string& member) const;
  /// Where the object's own declaration writes the dotted `path` ("inertia.tensor"):
  /// the first assignment to it, to a part of it or to a block holding it, in
  /// the object's declaring block, else among its type's own members;
  /// declarationPosition when neither writes it.
  ObjectPosition writtenPosition(const tavrin::Core::Object& object, std::string_view path) const;
  /// Where the value of `member` of `object` is written: in the object's own
  /// declaring block, else as a dotted path in the block of an owner that
  /// declares it ("mate.initial_angle" in a robot's joint), nearest first;
  /// declarationPosition of the object when none writes it.
  ObjectPosition valuePosition(const tavrin::Core::Object& object, const std::string& member) const;
  /// Where the value `object` holds of `member` is written: the outermost
  /// of the places valuePosition searches, whose value overrides those
  /// within it (a robot joint's `range.charges` over its bundle's default).
  ObjectPosition heldValuePosition(const tavrin::Core::Object& object, const std::string& member) const;
  ObjectPosition positionOf(const tavrin::Core::Object& object) const { return tokenOfObject(object, sourceId); }

  // Model values with the warnings of missing or unusable members.
  zelk::Vec3 vec3Member(const std::shared_ptr<tavrin::Math::Vec3>& vector, const tavrin::Core::Object& owner,
                        const char* member, bool& ok, double scale = 1.0) const;
  zelk::ref_ptr<zelkCollide::Geometry> shapeless(const tavrin::Physics3D::Charges::ContactGeometry& model);
  zelk::ref_ptr<zelkCollide::Geometry> onShape(const tavrin::Physics3D::Charges::ContactGeometry& model,
                                              zelkCollide::Shape* shape);
  zelk::ref_ptr<zelk::Frame> systemFrameOf(const tavrin::Core::Object* object) const;

  zelkSDK::Simulation* simulation;
  zelk::ref_ptr<zelkPowerLine::PowerLine> powerLine;
  std::string sourceId;
  std::shared_ptr<tavrin::ErrorReporter> errorReporter;
  std::shared_ptr<ZelkCache> zelkCache;
  std::shared_ptr<TavrinMaterialManager> materialManager;
  /// In the order pass 4 met them.
  zelk::SetVector<ObjectPtr> actuatorSet;
  /// The joints mapActuators joined to the power line with nothing else to
  /// move them, by their mates' names, in the order mapped.
  std::vector<std::string> jointsDrivenOnlyThroughPowerLine;
  zelk::Vector<zelk::ref_ptr<zelkSDK::EventListener>> eventListeners;
  Table<tavrin::Physics3D::System, zelkSDK::Assembly> assemblyMap;
  Table<tavrin::Core::Object, zelk::RigidBody> rigidBodyMap;
  Table<tavrin::Core::Object, zelk::Constraint> constraintMap;
  Table<tavrin::Core::Object, zelkCollide::Geometry> geometryMap;
  Table<tavrin::Core::Object, zelkPowerLine::Unit> unitMap;
  Table<tavrin::Physics::Charges::Material, zelk::Material> materialMap;
  Table<tavrin::Core::Object, zelk::Frame> frameMap;
  /// In the order the terrains were mapped.
  std::vector<std::pair<ObjectPtr, zelk::ref_ptr<zelkTerrain::Terrain>>> terrainMap;
  /// In the order the walk mapped the tracked systems, which the viewer's
  /// track nodes follow. Few per scene: `findTrack` scans it.
  std::vector<std::pair<std::shared_ptr<tavrin::Vehicles::Tracks::System>, zelk::ref_ptr<zelkVehicle::Track>>>
      tracksMap;
  Table<tavrin::Physics3D::Interactions::Mate, zelk::Constraint1DOF> constraint1DOFMap;
  Table<tavrin::Physics3D::Interactions::Mate, zelk::Constraint2DOF> constraint2DOFMap;
  std::unordered_set<zelk::ElementaryConstraint*> claimedControllerSet;
  /// The joints whose angle the model does not give (no initial angle, or
  /// one they do not stand at), until recordAwaitedTurns turns those that
  /// ranges and springs reach.
  std::unordered_set<const zelk::Constraint*> jointsAwaitingTurns;
  /// The enabled ranges pass 5 mapped on one DOF of a joint, in the order
  /// mapped.
  struct RangesOnJoint {
    const zelk::Constraint* joint = nullptr;
    /// Null for the joint of a range's own.
    const tavrin::Physics3D::Interactions::Mate* mate = nullptr;
    bool rotational = false;
    std::vector<const tavrin::Physics3D::Interactions::RangeInteraction1DOF*> ranges;
  };
  /// Each joint's DOF with ranges, in the order its first range was mapped,
  /// and its place there by joint for the position ([0]) and the angle ([1]);
  /// said and emptied when a system's mapping ends.
  std::vector<RangesOnJoint> rangesOnJoints;
  std::unordered_map<const zelk::Constraint*, std::size_t> rangesOnJointsAt[2];
  /// The mates whose joints stand elsewhere than the initial position ([0])
  /// or angle ([1]) they give; emptied when a system's mapping ends.
  std::unordered_set<const tavrin::Physics3D::Interactions::Mate*> initialValuesElsewhere[2];
  /// Those initial values, in the order noted, until they are said.
  struct InitialValueElsewhere {
    const tavrin::Physics3D::Interactions::Mate* mate = nullptr;
    const zelk::Constraint* joint = nullptr;
    bool rotational = false;
    double given = 0;
  };
  std::vector<InitialValueElsewhere> initialValuesToSay;
  /// The motors, ranges, springs, drive-train parts and shovels mapped so far.
  std::unordered_set<const tavrin::Core::Object*> mappedControllerInteractions;
  /// The mates of each first charge, the most recently mapped first.
  std::unordered_map<std::shared_ptr<tavrin::Physics::Charges::Charge>,
                     std::vector<std::shared_ptr<tavrin::Physics3D::Interactions::Mate>>>
      chargeMateMap;
  /// Engine materials made for materials that only surface contact models
  /// name, one per material and mapping.
  Table<tavrin::Physics::Charges::Material, zelk::Material> contactOnlyMaterials;
  /// The engine material of a material: under a material manager, the one
  /// that a mapping sharing it made in this simulation for an equal material
  /// of that unique name; else a new one (mapMaterial), which the manager
  /// then records for the others.
  zelk::ref_ptr<zelk::Material> sharedOrNewMaterial(
      const std::shared_ptr<tavrin::Physics::Charges::Material>& material);
  /// The systems the running pass has entered.
  SystemSet enteredSystems;
  // The "package://" packages whose missing package path was explained in
  // the log: once each.
  std::unordered_set<std::string> explainedPackages;
  // The robots (systems holding the bodies) whose contact or visual meshes
  // with an empty package name were named: once each.
  std::unordered_set<const tavrin::Core::Object*> emptyPackageRobots;
  std::unordered_set<const tavrin::Core::Object*> emptyPackageVisualRobots;
  // The bodies refused with a diagnostic: what else lacks their engine
  // bodies says nothing more of them.
  std::unordered_set<const tavrin::Core::Object*> refusedBodies;
  /// The members of the systems and bodies of one mapping, read once (after
  /// the merge, which may change them) and forgotten when the mapping ends.
  MemberIndex members;
};

}  // namespace zelktavrin
