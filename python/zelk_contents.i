// What a mapping made, read back through the engine alone: frames, mass
// properties, geometries and their shapes, joints with their rows and
// controllers, materials and contact materials, collision groups and the
// pairs of groups that do not collide, and the power line's units.
// Included by zelk.i.

// A list of plain values: group ids as int, names as str.
%{
template <typename T>
static PyObject* ztPyValueList(const zelk::SetVector<T>& items, PyObject* (*convert)(const T&)) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
  for (std::size_t i = 0; list && i < items.size(); ++i) {
    PyObject* item = convert(items[i]);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}
static PyObject* ztPyFromId(const std::uint32_t& id) { return PyLong_FromUnsignedLong(id); }
static PyObject* ztPyFromName(const zelk::Name& name) { return ztPyFromString(name.str()); }
%}

%nodefaultctor;

// --- Frames and mass ---------------------------------------------------------

namespace zelk {

// A coordinate frame placed in its parent.
class Frame : public Referenced, public zelkStream::Serializable {
 public:
  Frame* getParent() const;
  const AffineMatrix4x4& getLocalMatrix() const;
  Vec3 getLocalTranslate() const;
  Quat getLocalRotate() const;
  AffineMatrix4x4 getMatrix() const;
  Vec3 getTranslate() const;
  Quat getRotate() const;
  // The body whose own frame (pose or centre of mass) this is, or None.
  RigidBody* getRigidBody() const;
};

// A body's mass (kg) and inertia tensor (kg m²); the bits of the
// auto-generate mask are what the engine computes from the geometries.
class MassProperties {
 public:
  enum AutoGenerateFlags { MASS = 1, CM_OFFSET = 2, INERTIA = 4 };
  double getMass() const;
  unsigned getAutoGenerateMask() const;
};
%extend MassProperties {
  zelk::SPDMatrix3x3T<double> getInertiaTensor() const { return $self->getInertiaTensor(); }
}
}  // namespace zelk

%extend zelk::RigidBody {
  // A copy of the body's mass properties as they are now.
  zelk::MassProperties getMassProperties() const { return *$self->getMassProperties(); }
}

// --- Geometries and shapes ---------------------------------------------------

namespace zelkCollide {

// Shapes that collide as one, with a material and group memberships.
class Geometry : public zelk::Object, public zelkStream::Serializable {
 public:
  Shape* getShape() const;
  const std::vector<zelk::ref_ptr<Shape>>& getShapes() const;
  zelk::Frame* getFrame() const;
  const zelk::AffineMatrix4x4& getLocalTransform() const;
  zelk::AffineMatrix4x4 getTransform() const;
  bool getEnableCollisions() const;
  bool getEnableMassProperties() const;
  bool isSensor() const;
  // The material set, else the engine's default material.
  zelk::Material* getMaterial() const;
  bool hasDefaultMaterial() const;
  zelk::RigidBody* getRigidBody() const;
};

// Axis along the shape's Y.
class Cylinder : public Shape {
 public:
  const char* getTypeName() const override;
  double getRadius() const;
  double getHeight() const;
};
// Axis along the shape's Y; the height excludes the end caps.
class Capsule : public Shape {
 public:
  const char* getTypeName() const override;
  double getRadius() const;
  double getHeight() const;
};
class Trimesh : public Shape {
 public:
  const char* getTypeName() const override;
  size_t getNumTriangles() const;
};
class Convex : public Shape {
 public:
  const char* getTypeName() const override;
  double getVolume() const;
};
// Child shapes, each placed in the group by its local transform.
class Group : public Shape {
 public:
  const char* getTypeName() const override;
  const std::vector<zelk::ref_ptr<Shape>>& getChildren() const;
};
}  // namespace zelkCollide

%extend zelkCollide::Geometry {
  // The collision groups the geometry is in, by id and by name, in the order joined.
  PyObject* getGroupIds() const { return ztPyValueList($self->getGroupsSet().getIds(), ztPyFromId); }
  PyObject* getGroupNames() const { return ztPyValueList($self->getGroupsSet().getNames(), ztPyFromName); }
}

// --- Joints, their rows and their controllers --------------------------------

namespace zelk {

// A body and the frame at which a joint holds it; no body is the world.
class Attachment {
 public:
  RigidBody* getRigidBody() const;
  Frame* getFrame() const;
};

// A joint's two attachments.
class AttachmentPair : public Referenced {
 public:
  const Attachment* getAttachment(size_t i) const;
};

// Rows of a constraint equation: compliance (1/stiffness), damping as a
// relaxation time (s), force range, and the force of the last step.
class ElementaryConstraint : public Object {
 public:
  bool getEnable() const;
  unsigned getNumRows() const;
  double getCompliance(unsigned row = 0) const;
  double getDamping(unsigned row = 0) const;
  Range<double> getForceRange(unsigned row = 0) const;
  double getCurrentForce(unsigned row = 0) const;
};
class BasicControllerConstraint : public ElementaryConstraint {
 public:
  enum Kind { TARGET_SPEED, RANGE, LOCK, FRICTION };
  Kind getControllerKind() const;
};
// A motor: drives the joint at a target speed (m/s or rad/s) within its force range.
class TargetSpeedController : public BasicControllerConstraint {
 public:
  double getSpeed() const;
  bool getLockedAtZeroSpeed() const;
};
class RangeController : public BasicControllerConstraint {
 public:
  const Range<double>& getRange() const;
};
// Holds the joint at a position; with a compliance it acts as a spring.
class LockController : public BasicControllerConstraint {
 public:
  double getPosition() const;
};
class FrictionController : public BasicControllerConstraint {
 public:
  double getFrictionCoefficient() const;
  const Range<double>& getMinimumStaticFrictionForceRange() const;
};

// A joint with one free coordinate and its four controllers.
class Constraint1DOF : public Constraint {
 public:
  TargetSpeedController* getMotor1D() const;
  RangeController* getRange1D() const;
  LockController* getLock1D() const;
  FrictionController* getFrictionController() const;
  double getAngle() const;
  double getCurrentSpeed() const;
};
// A joint with a translational (FIRST) and a rotational (SECOND) coordinate.
class Constraint2DOF : public Constraint {
 public:
  enum DOF { FIRST = 0, SECOND = 1 };
  TargetSpeedController* getMotor1D(int dof) const;
  RangeController* getRange1D(int dof) const;
  LockController* getLock1D(int dof) const;
  FrictionController* getFrictionController(int dof) const;
  double getAngle(int dof) const;
  double getCurrentSpeed(int dof) const;
};
class Hinge : public Constraint1DOF {};
class Prismatic : public Constraint1DOF {};
class CylindricalJoint : public Constraint2DOF {};
class BallJoint : public Constraint {};
class LockJoint : public Constraint {};
class SlackHingeJoint : public Constraint1DOF {};
class SlackPrismaticJoint : public Constraint1DOF {};
class SlackCylindricalJoint : public Constraint2DOF {};
class SlackLockJoint : public Constraint {};
}  // namespace zelk

// An attachment arrives as a copy: it lives inside its joint.
%typemap(out) const zelk::Attachment* {
  $result = $1 ? SWIG_NewPointerObj(new zelk::Attachment(*$1), $descriptor(zelk::Attachment*), SWIG_POINTER_OWN)
               : SWIG_Py_Void();
}
// --- Materials, contact materials and the collision space --------------------

namespace zelk {

// Density (kg/m³) and Young's modulus (Pa) of a material.
class BulkMaterial {
 public:
  double getDensity() const;
  double getYoungsModulus() const;
};
class Material : public Object, public zelkStream::Serializable {};
%extend Material {
  zelk::BulkMaterial getBulkMaterial() const { return *$self->getBulkMaterial(); }
}

// How a contact material's friction is computed and solved.
class FrictionModel : public Referenced {
 public:
  enum SolveType { NOT_DEFINED = 0, DIRECT = 1, ITERATIVE = 2, SPLIT = 3, DIRECT_AND_ITERATIVE = 4 };
  int getSolveType() const;
};
class IterativeProjectedConeFriction : public FrictionModel {
 public:
  bool getEnableDirectExactConeProjection() const;
};
class BoxFrictionModel : public FrictionModel {};
class ScaleBoxFrictionModel : public BoxFrictionModel {};
// The oriented models: a primary direction in a reference frame (None: the world).
class OrientedIterativeProjectedConeFrictionModel : public IterativeProjectedConeFriction {
 public:
  const Vec3& getPrimaryDirection() const;
  Frame* getReferenceFrame() const;
};
class OrientedBoxFrictionModel : public BoxFrictionModel {
 public:
  const Vec3& getPrimaryDirection() const;
  Frame* getReferenceFrame() const;
};
class OrientedScaleBoxFrictionModel : public ScaleBoxFrictionModel {
 public:
  const Vec3& getPrimaryDirection() const;
  Frame* getReferenceFrame() const;
};
class ConstantNormalForceOrientedBoxFrictionModel : public OrientedBoxFrictionModel {
 public:
  double getNormalForceMagnitude() const;
  bool getEnableScaleWithDepth() const;
};

// Contact parameters of a pair of materials.
class ContactMaterial : public Object, public zelkStream::Serializable {
 public:
  enum FrictionDirection { PRIMARY_DIRECTION = 0, SECONDARY_DIRECTION = 1, BOTH_PRIMARY_AND_SECONDARY = 2 };
  Material* getMaterial1() const;
  Material* getMaterial2() const;
  double getYoungsModulus() const;
  double getDamping() const;
  bool getUseContactAreaApproach() const;
  double getFrictionCoefficient(int direction = PRIMARY_DIRECTION) const;
  FrictionModel* getFrictionModel() const;
  double getAdhesion() const;
  double getAdhesiveOverlap() const;
  double getRestitution() const;
  double getTangentialRestitution(int direction = PRIMARY_DIRECTION) const;
};
}  // namespace zelk

namespace zelkSDK {
// The materials of a simulation and the contact material of each pair.
class MaterialManager : public zelk::Referenced {
 public:
  zelk::Material* getMaterial(const zelk::Name& name) const;
  zelk::ContactMaterial* getContactMaterial(const zelk::Material* m1, const zelk::Material* m2) const;
  const std::vector<zelk::ref_ptr<zelk::Material>>& getMaterialVector() const;
  const std::vector<zelk::ref_ptr<zelk::ContactMaterial>>& getContactMaterialVector() const;
};
}  // namespace zelkSDK

namespace zelkCollide {
// The pairs of collision groups that do not collide.
class Space : public zelk::Referenced {
 public:
  bool getEnablePair(const zelk::Name& a, const zelk::Name& b) const;
  bool getEnablePair(std::uint32_t a, std::uint32_t b) const;
};
}  // namespace zelkCollide
%extend zelkCollide::Space {
  // The disabled pairs, each once and in the order disabled: by name, as
  // (str, str), and by id, as (int, int).
  PyObject* getDisabledNamePairs() const {
    const auto state = $self->findDisabledCollisionsState();
    const auto& pairs = state.getDisabledNames();
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(pairs.size()));
    for (std::size_t i = 0; list && i < pairs.size(); ++i)
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i),
                      Py_BuildValue("(NN)", ztPyFromName(pairs[i].first), ztPyFromName(pairs[i].second)));
    return list;
  }
  PyObject* getDisabledIdPairs() const {
    const auto state = $self->findDisabledCollisionsState();
    const auto& pairs = state.getDisabledIds();
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(pairs.size()));
    for (std::size_t i = 0; list && i < pairs.size(); ++i)
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), Py_BuildValue("(II)", pairs[i].first, pairs[i].second));
    return list;
  }
}

%extend zelkSDK::Simulation {
  zelkSDK::MaterialManager* getMaterialManager() const { return $self->getMaterialManager(); }
  zelkCollide::Space* getSpace() const { return $self->getSpace(); }
}

// --- The power line's units --------------------------------------------------

namespace zelkPowerLine {
class SubGraph : public zelk::Object {};
class Unit : public SubGraph {};
// Inertia (kg m²), angle (rad) and angular velocity (rad/s).
class RotationalUnit : public Unit {
 public:
  double getInertia() const;
  double getAngle() const;
  double getAngularVelocity() const;
};
// Mass (kg), position (m) and velocity (m/s).
class TranslationalUnit : public Unit {
 public:
  double getMass() const;
  double getPosition() const;
  double getVelocity() const;
};
}  // namespace zelkPowerLine
namespace zelkDriveTrain {
class Shaft : public zelkPowerLine::RotationalUnit {};
class CombustionEngine : public zelkPowerLine::RotationalUnit {
 public:
  bool getEnable() const;
  double getThrottle() const;
  double getOutputTorque() const;
};
}  // namespace zelkDriveTrain
%extend zelkPowerLine::PowerLine {
  const std::vector<zelk::ref_ptr<zelkPowerLine::Unit>>& getUnits() const { return $self->getUnits(); }
  zelkPowerLine::Unit* getUnit(const zelk::Name& name) const { return $self->getUnit(name); }
}

%clearnodefaultctor;

// --- The most derived class of what the engine hands out ---------------------

%{
#define ZT_PY_DOWNCAST_TO(DERIVED, TYPE)                    \
  if (auto* derived = dynamic_cast<DERIVED*>(object)) {     \
    *pointer = derived;                                     \
    return TYPE;                                            \
  }
static swig_type_info* ztPyShapeClass(void** pointer) {
  auto* object = static_cast<zelkCollide::Shape*>(*pointer);
  ZT_PY_DOWNCAST_TO(zelkCollide::Box, SWIGTYPE_p_zelkCollide__Box)
  ZT_PY_DOWNCAST_TO(zelkCollide::Sphere, SWIGTYPE_p_zelkCollide__Sphere)
  ZT_PY_DOWNCAST_TO(zelkCollide::Cylinder, SWIGTYPE_p_zelkCollide__Cylinder)
  ZT_PY_DOWNCAST_TO(zelkCollide::Capsule, SWIGTYPE_p_zelkCollide__Capsule)
  ZT_PY_DOWNCAST_TO(zelkCollide::Trimesh, SWIGTYPE_p_zelkCollide__Trimesh)
  ZT_PY_DOWNCAST_TO(zelkCollide::Convex, SWIGTYPE_p_zelkCollide__Convex)
  ZT_PY_DOWNCAST_TO(zelkCollide::Group, SWIGTYPE_p_zelkCollide__Group)
  return nullptr;
}
static swig_type_info* ztPyConstraintClass(void** pointer) {
  auto* object = static_cast<zelk::Constraint*>(*pointer);
  ZT_PY_DOWNCAST_TO(zelk::Hinge, SWIGTYPE_p_zelk__Hinge)
  ZT_PY_DOWNCAST_TO(zelk::Prismatic, SWIGTYPE_p_zelk__Prismatic)
  ZT_PY_DOWNCAST_TO(zelk::CylindricalJoint, SWIGTYPE_p_zelk__CylindricalJoint)
  ZT_PY_DOWNCAST_TO(zelk::BallJoint, SWIGTYPE_p_zelk__BallJoint)
  ZT_PY_DOWNCAST_TO(zelk::LockJoint, SWIGTYPE_p_zelk__LockJoint)
  ZT_PY_DOWNCAST_TO(zelk::SlackHingeJoint, SWIGTYPE_p_zelk__SlackHingeJoint)
  ZT_PY_DOWNCAST_TO(zelk::SlackPrismaticJoint, SWIGTYPE_p_zelk__SlackPrismaticJoint)
  ZT_PY_DOWNCAST_TO(zelk::SlackCylindricalJoint, SWIGTYPE_p_zelk__SlackCylindricalJoint)
  ZT_PY_DOWNCAST_TO(zelk::SlackLockJoint, SWIGTYPE_p_zelk__SlackLockJoint)
  return nullptr;
}
static swig_type_info* ztPyElementaryConstraintClass(void** pointer) {
  auto* object = static_cast<zelk::ElementaryConstraint*>(*pointer);
  ZT_PY_DOWNCAST_TO(zelk::TargetSpeedController, SWIGTYPE_p_zelk__TargetSpeedController)
  ZT_PY_DOWNCAST_TO(zelk::RangeController, SWIGTYPE_p_zelk__RangeController)
  ZT_PY_DOWNCAST_TO(zelk::LockController, SWIGTYPE_p_zelk__LockController)
  ZT_PY_DOWNCAST_TO(zelk::FrictionController, SWIGTYPE_p_zelk__FrictionController)
  return nullptr;
}
static swig_type_info* ztPyFrictionModelClass(void** pointer) {
  auto* object = static_cast<zelk::FrictionModel*>(*pointer);
  ZT_PY_DOWNCAST_TO(zelk::ConstantNormalForceOrientedBoxFrictionModel,
                    SWIGTYPE_p_zelk__ConstantNormalForceOrientedBoxFrictionModel)
  ZT_PY_DOWNCAST_TO(zelk::OrientedScaleBoxFrictionModel, SWIGTYPE_p_zelk__OrientedScaleBoxFrictionModel)
  ZT_PY_DOWNCAST_TO(zelk::OrientedBoxFrictionModel, SWIGTYPE_p_zelk__OrientedBoxFrictionModel)
  ZT_PY_DOWNCAST_TO(zelk::ScaleBoxFrictionModel, SWIGTYPE_p_zelk__ScaleBoxFrictionModel)
  ZT_PY_DOWNCAST_TO(zelk::BoxFrictionModel, SWIGTYPE_p_zelk__BoxFrictionModel)
  ZT_PY_DOWNCAST_TO(zelk::OrientedIterativeProjectedConeFrictionModel,
                    SWIGTYPE_p_zelk__OrientedIterativeProjectedConeFrictionModel)
  ZT_PY_DOWNCAST_TO(zelk::IterativeProjectedConeFriction, SWIGTYPE_p_zelk__IterativeProjectedConeFriction)
  return nullptr;
}
static swig_type_info* ztPyAssemblyClass(void** pointer) {
  auto* object = static_cast<zelkSDK::Assembly*>(*pointer);
  ZT_PY_DOWNCAST_TO(zelkPowerLine::PowerLine, SWIGTYPE_p_zelkPowerLine__PowerLine)
  ZT_PY_DOWNCAST_TO(zelkVehicle::Track, SWIGTYPE_p_zelkVehicle__Track)
  return nullptr;
}
static swig_type_info* ztPyUnitClass(void** pointer) {
  auto* object = static_cast<zelkPowerLine::Unit*>(*pointer);
  ZT_PY_DOWNCAST_TO(zelkDriveTrain::Shaft, SWIGTYPE_p_zelkDriveTrain__Shaft)
  ZT_PY_DOWNCAST_TO(zelkDriveTrain::CombustionEngine, SWIGTYPE_p_zelkDriveTrain__CombustionEngine)
  ZT_PY_DOWNCAST_TO(zelkPowerLine::RotationalUnit, SWIGTYPE_p_zelkPowerLine__RotationalUnit)
  ZT_PY_DOWNCAST_TO(zelkPowerLine::TranslationalUnit, SWIGTYPE_p_zelkPowerLine__TranslationalUnit)
  return nullptr;
}
%}
DYNAMIC_CAST(SWIGTYPE_p_zelkCollide__Shape, ztPyShapeClass)
DYNAMIC_CAST(SWIGTYPE_p_zelk__Constraint, ztPyConstraintClass)
DYNAMIC_CAST(SWIGTYPE_p_zelk__ElementaryConstraint, ztPyElementaryConstraintClass)
DYNAMIC_CAST(SWIGTYPE_p_zelk__FrictionModel, ztPyFrictionModelClass)
DYNAMIC_CAST(SWIGTYPE_p_zelkSDK__Assembly, ztPyAssemblyClass)
DYNAMIC_CAST(SWIGTYPE_p_zelkPowerLine__Unit, ztPyUnitClass)
