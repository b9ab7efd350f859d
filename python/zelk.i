// The engine's Python module: start the engine, make a simulation, add the
// assemblies and listeners a load gives, step it and read back what the load
// made (zelk_contents.i). Importing it starts the engine.
%module zelk

%include "zt_common.i"

// The headers of the engine classes declared here: every module that
// imports this one needs them for its conversions, so they live in one file.
%include "zelk_headers.i"

%init %{
  zelk::init();
%}

// Every engine object a Python object holds counts as one engine reference.
%feature("ref") zelk::Referenced "if ($this) $this->reference();"
%feature("unref") zelk::Referenced "if ($this) $this->unreference();"

// What the engine hands out arrives as the most derived class this module
// wraps, counted like any engine object Python holds (ztPyEngineObject,
// zt_common.i); collections arrive as lists of them.
%define ZT_ENGINE_OBJECT(TYPE)
%typemap(out) TYPE* {
  $result = ztPyEngineObject($1, $descriptor(TYPE*), $owner);
}
%typemap(out) const std::vector<zelk::ref_ptr<TYPE>>& {
  $result = ztPyEngineList(*$1, $descriptor(TYPE*));
}
%enddef
ZT_ENGINE_OBJECT(zelk::RigidBody)
ZT_ENGINE_OBJECT(zelk::Frame)
ZT_ENGINE_OBJECT(zelk::Constraint)
ZT_ENGINE_OBJECT(zelk::ElementaryConstraint)
ZT_ENGINE_OBJECT(zelk::Material)
ZT_ENGINE_OBJECT(zelk::ContactMaterial)
ZT_ENGINE_OBJECT(zelk::FrictionModel)
ZT_ENGINE_OBJECT(zelkCollide::Geometry)
ZT_ENGINE_OBJECT(zelkCollide::Shape)
ZT_ENGINE_OBJECT(zelkSDK::Assembly)
ZT_ENGINE_OBJECT(zelkSDK::MaterialManager)
ZT_ENGINE_OBJECT(zelkCollide::Space)
ZT_ENGINE_OBJECT(zelkPowerLine::Unit)
ZT_ENGINE_OBJECT(zelk::TargetSpeedController)
ZT_ENGINE_OBJECT(zelk::RangeController)
ZT_ENGINE_OBJECT(zelk::LockController)
ZT_ENGINE_OBJECT(zelk::FrictionController)
ZT_ENGINE_OBJECT(zelk::AttachmentPair)
ZT_ENGINE_OBJECT(zelkSDK::Simulation)
ZT_ENGINE_OBJECT(zelkSDK::EventListener)
ZT_ENGINE_OBJECT(zelkPowerLine::PowerLine)
ZT_ENGINE_OBJECT(zelkDriveTrain::GearBox)
ZT_ENGINE_OBJECT(zelkTerrain::Terrain)
ZT_ENGINE_OBJECT(zelkVehicle::Track)

// An attachment lives in its joint's attachment pair, which holds it by
// value: it arrives as a copy, which holds its body and frame itself.
%typemap(out) const zelk::Attachment* {
  $result = $1 ? SWIG_NewPointerObj(new zelk::Attachment(*$1), $descriptor(zelk::Attachment*), SWIG_POINTER_OWN)
               : SWIG_Py_Void();
}

// Small values read through a reference arrive as copies, so that nothing
// Python holds points into an engine object it may outlive.
%define ZT_VALUE_COPY(TYPE)
%typemap(out) const TYPE& {
  $result = SWIG_NewPointerObj(new TYPE(*$1), $descriptor(TYPE*), SWIG_POINTER_OWN);
}
%enddef
ZT_VALUE_COPY(zelk::Vec3T<double>)
ZT_VALUE_COPY(zelk::QuatT<double>)
ZT_VALUE_COPY(zelk::AffineMatrix4x4T<double>)
ZT_VALUE_COPY(zelk::Range<double>)
ZT_VALUE_COPY(zelk::Name)
ZT_VALUE_COPY(zelk::Uuid)

%nodefaultdtor zelkStream::Serializable;
%rename(Vec3) zelk::Vec3T<double>;
%rename(Quat) zelk::QuatT<double>;
%rename(AffineMatrix4x4) zelk::AffineMatrix4x4T<double>;
%ignore zelk::Name::operator const std::string&;

%nodefaultctor zelk::NotifyLine;
namespace zelk {
// The engine's notification stream: each line with its level, the function
// that wrote it and its text. The module's engine callbacks write their
// failures here before they raise.
struct NotifyLine {
  %immutable;
  int level;
  std::string function;
  std::string text;
  %mutable;
};
void notify(int level, const std::string& function, const std::string& text);
std::vector<NotifyLine> getNotifyLines();
void clearNotifyLines();
}
%template(NotifyLineVector) std::vector<zelk::NotifyLine>;

namespace zelk {

void init();
void shutdown();
bool isInitialized();

typedef double TimeStamp;


template <typename T>
class Vec3T {
 public:
  Vec3T();
  Vec3T(T x, T y, T z);
  T x() const;
  T y() const;
  T z() const;
  T length() const;
};
%template(Vec3) Vec3T<double>;
typedef Vec3T<double> Vec3;

template <typename T>
class QuatT {
 public:
  QuatT();
  QuatT(T x, T y, T z, T w);
  T x() const;
  T y() const;
  T z() const;
  T w() const;
};
%template(Quat) QuatT<double>;
typedef QuatT<double> Quat;

// A placement: a rotation and a translation.
template <typename T>
class AffineMatrix4x4T {
 public:
  AffineMatrix4x4T();
  AffineMatrix4x4T(const QuatT<T>& q, const Vec3T<T>& t);
  Vec3T<T> getTranslate() const;
  QuatT<T> getRotate() const;
};
%template(AffineMatrix4x4) AffineMatrix4x4T<double>;
typedef AffineMatrix4x4T<double> AffineMatrix4x4;

// A closed interval [lower, upper]; unbounded by default.
template <typename T>
class Range {
 public:
  Range();
  Range(T lower, T upper);
  T lower() const;
  T upper() const;
};
%template(RangeReal) Range<double>;

// A symmetric 3×3 matrix (an inertia tensor); `at(row, col)`.
template <typename T>
class SPDMatrix3x3T {
 public:
  SPDMatrix3x3T();
  T at(size_t row, size_t col) const;
};
%template(SPDMatrix3x3) SPDMatrix3x3T<double>;

class Name {
 public:
  Name();
  Name(std::string text);
  const std::string& str() const;
  bool empty() const;
};

class Uuid {
 public:
  Uuid();
  std::string str() const;
  bool isNil() const;
};

class UuidGenerator {
 public:
  Uuid generate();
};

class Referenced {
 public:
  int getReferenceCount() const;
 protected:
  Referenced();
  virtual ~Referenced();
};

class Object : public Referenced {
 public:
  void setName(const Name& name);
  const Name& getName() const;
 protected:
  Object();
};

class Component : public Object {
 protected:
  Component();
};

// The engine's counted reference. The methods of the object are reached
// through it; on a reference that holds nothing they raise ValueError.
%newobject ref_ptr::get;
template <typename T>
class ref_ptr {
 public:
  ref_ptr();
  ref_ptr(T* p);
  T* get() const;
  %pythoncode %{
    def __getattr__(self, name):
        if name.startswith("__") or name in ("this", "thisown"):
            raise AttributeError(name)
        target = self.get()
        if target is None:
            raise ValueError("the reference holds no object (%s)" % name)
        return getattr(target, name)

    def __dir__(self):
        # What the reference answers: its own names and its object's.
        names = set(object.__dir__(self))
        target = self.get()
        if target is not None:
            names.update(dir(target))
        return sorted(names)
  %}
};

class RigidBody;
class Frame;
class MassProperties;
}  // namespace zelk
namespace zelkCollide {
class Geometry;
}

namespace zelkStream {
class Serializable {
 public:
  const zelk::Uuid& getUuid() const;
 protected:
  Serializable();
};
}  // namespace zelkStream

namespace zelk {
class RigidBody : public Object, public zelkStream::Serializable {
 public:
  enum MotionControl { STATIC = 1, KINEMATICS = 2, DYNAMICS = 3 };
  RigidBody(const Name& name = Name());
  Frame* getFrame() const;
  // The centre-of-mass frame, placed in the body's frame.
  Frame* getCmFrame() const;
  const AffineMatrix4x4& getLocalMatrix() const;
  Vec3 getLocalPosition() const;
  Quat getLocalRotation() const;
  AffineMatrix4x4 getTransform() const;
  Vec3 getPosition() const;
  Quat getRotation() const;
  void setPosition(const Vec3& p);
  void setVelocity(const Vec3& v);
  const Vec3& getVelocity() const;
  void setAngularVelocity(const Vec3& w);
  const Vec3& getAngularVelocity() const;
  void setMotionControl(int control);
  int getMotionControl() const;
  const std::vector<zelk::ref_ptr<zelkCollide::Geometry>>& getGeometries() const;
  zelkCollide::Geometry* getGeometry(const Name& name) const;
};
%template(RigidBodyRef) ref_ptr<RigidBody>;
}  // namespace zelk

namespace zelk {
class Interaction : public Object, public zelkStream::Serializable {
 protected:
  Interaction();
};
class AttachmentPair;
class ElementaryConstraint;
// A joint: its kind is its class. Rows are numbered across its elementary
// constraints; its controllers are secondary constraints.
class Constraint : public Interaction {
 public:
  enum SolveType { DIRECT = 1, ITERATIVE = 4, DIRECT_AND_ITERATIVE = 5 };
  bool getEnable() const;
  int getSolveType() const;
  // The body of attachment 0 or 1; None for the world.
  RigidBody* getBodyAt(size_t i) const;
  AttachmentPair* getAttachmentPair() const;
  size_t getNumElementaryConstraints() const;
  ElementaryConstraint* getElementaryConstraint(size_t i) const;
  ElementaryConstraint* getElementaryConstraintGivenName(const Name& name) const;
  size_t getNumSecondaryConstraints() const;
  ElementaryConstraint* getSecondaryConstraint(size_t i) const;
  ElementaryConstraint* getSecondaryConstraintGivenName(const Name& name) const;
  unsigned getNumRows() const;
  // NaN for a row the joint does not have.
  double getCompliance(unsigned row) const;
  double getDamping(unsigned row) const;
  Range<double> getForceRange(unsigned row) const;
 protected:
  Constraint();
};
%template(ConstraintRef) ref_ptr<Constraint>;
}  // namespace zelk

namespace zelkCollide {
// A collision shape; `Box` and `Sphere` make the two simplest.
class Shape : public zelk::Referenced, public zelkStream::Serializable {
 public:
  enum Type { GROUP = 0, BOX = 1, CAPSULE = 2, CYLINDER = 3, CONVEX = 4, SPHERE = 6, TRIMESH = 7 };
  int getType() const;
  virtual const char* getTypeName() const = 0;
  const zelk::AffineMatrix4x4& getLocalTransform() const;
  void setLocalTransform(const zelk::AffineMatrix4x4& m);
  Geometry* getGeometry() const;
 protected:
  Shape(int type);
};
class Box : public Shape {
 public:
  Box(double hx, double hy, double hz);
  const char* getTypeName() const override;
  const zelk::Vec3& getHalfExtents() const;
};
class Sphere : public Shape {
 public:
  Sphere(double radius);
  const char* getTypeName() const override;
  double getRadius() const;
};
}  // namespace zelkCollide
namespace zelk {
%template(ShapeRef) ref_ptr<zelkCollide::Shape>;
}

namespace zelkSDK {
class Simulation;

class EventListener : public zelk::Component, public zelkStream::Serializable {
 public:
  int getMask() const;
  Simulation* getSimulation() const;
  int getPriority() const;
 protected:
  EventListener(int mask);
};

class StepEventListener : public EventListener {
 protected:
  StepEventListener(int mask);
};

class GuiEventListener : public EventListener {
 protected:
  GuiEventListener(int mask);
};

class Assembly : public zelk::Object, public zelkStream::Serializable {
 public:
  Assembly(const zelk::Name& name = zelk::Name());
  bool add(zelk::RigidBody* body);
  bool add(Assembly* assembly);
  bool remove(zelk::RigidBody* body);
  bool remove(Assembly* assembly);
  const std::vector<zelk::ref_ptr<zelk::RigidBody>>& getRigidBodies() const;
  const std::vector<zelk::ref_ptr<zelkCollide::Geometry>>& getGeometries() const;
  const std::vector<zelk::ref_ptr<Assembly>>& getAssemblies() const;
  const std::vector<zelk::ref_ptr<zelk::Constraint>>& getConstraints() const;
  zelk::Constraint* getConstraint(const zelk::Name& name, bool recursive = true) const;
  zelk::RigidBody* getRigidBody(const zelk::Name& name, bool recursive = true) const;
  Assembly* getAssembly(const zelk::Name& name, bool recursive = true) const;
};
}  // namespace zelkSDK
namespace zelk {
%template(AssemblyRef) ref_ptr<zelkSDK::Assembly>;
%template(EventListenerRef) ref_ptr<zelkSDK::EventListener>;
}
%template(EventListenerRefVector) std::vector<zelk::ref_ptr<zelkSDK::EventListener>>;
%template(EventListenerVector) std::vector<zelkSDK::EventListener*>;
// The simulation's listeners arrive as a list, each counted like any engine
// object Python holds.
%typemap(out) std::vector<zelkSDK::EventListener*> {
  $result = PyList_New(static_cast<Py_ssize_t>($1.size()));
  for (std::size_t i = 0; $result && i < $1.size(); ++i) {
    PyObject* item = ztPyEngineObject(($1)[i], $descriptor(zelkSDK::EventListener*), 0);
    if (!item) {
      Py_CLEAR($result);
      break;
    }
    PyList_SET_ITEM($result, static_cast<Py_ssize_t>(i), item);
  }
  if (!$result) SWIG_fail;
}

%{
#include <cmath>
#include <cstdio>
%}
// Nothing to add and a time step that is not finite and positive are the
// caller's mistakes: refused with ValueError, the simulation unchanged.
ZT_REFUSE_NULL(zelkSDK::Assembly*, added)
ZT_REFUSE_NULL(zelkSDK::EventListener*, added)
ZT_REFUSE_EMPTY(const zelk::ref_ptr<zelkSDK::Assembly>&, added, !$1 || !$1->get())
ZT_REFUSE_EMPTY(const zelk::ref_ptr<zelkSDK::EventListener>&, added, !$1 || !$1->get())
%typemap(check) double step {
  if (!(std::isfinite($1) && $1 > 0)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", $1);
    PyErr_Format(PyExc_ValueError, "the time step must be finite and positive, not %s", text);
    SWIG_fail;
  }
}

namespace zelkSDK {
class Simulation : public zelk::Referenced {
 public:
  Simulation();
  bool add(Assembly* added);
  bool remove(Assembly* assembly);
  bool add(EventListener* added, int priority = 0);
  bool remove(EventListener* listener);
  std::vector<EventListener*> getEventListeners() const;
  bool setTimeStep(double step);
  double getTimeStep() const;
  zelk::TimeStamp getTimeStamp() const;
  bool stepForward();
  void stepTo(zelk::TimeStamp t);
};
}  // namespace zelkSDK


// The references a load hands out go wherever the objects do.
%extend zelkSDK::Simulation {
  bool add(const zelk::ref_ptr<zelkSDK::Assembly>& added) { return $self->add(added.get()); }
  bool remove(const zelk::ref_ptr<zelkSDK::Assembly>& assembly) { return $self->remove(assembly.get()); }
  bool add(const zelk::ref_ptr<zelkSDK::EventListener>& added, int priority = 0) {
    return $self->add(added.get(), priority);
  }
}
%clear zelkSDK::Assembly* added;
%clear zelkSDK::EventListener* added;
%clear const zelk::ref_ptr<zelkSDK::Assembly>& added;
%clear const zelk::ref_ptr<zelkSDK::EventListener>& added;
%clear double step;
%extend zelkSDK::Assembly {
  bool add(const zelk::ref_ptr<zelk::RigidBody>& body) { return $self->add(body.get()); }
  bool add(const zelk::ref_ptr<zelkSDK::Assembly>& assembly) { return $self->add(assembly.get()); }
  bool remove(const zelk::ref_ptr<zelk::RigidBody>& body) { return $self->remove(body.get()); }
  bool remove(const zelk::ref_ptr<zelkSDK::Assembly>& assembly) { return $self->remove(assembly.get()); }
}

// What the mapping makes besides bodies and assemblies: the power line, gear
// boxes, terrains and tracks.
%template(DoubleVector) std::vector<double>;
namespace zelkPowerLine {
class PowerLine : public zelkSDK::Assembly {
 protected:
  PowerLine();
};
}  // namespace zelkPowerLine
namespace zelkVehicle {
class Track : public zelkSDK::Assembly {
 public:
  size_t getNumberOfNodes() const;
 protected:
  Track();
};
}  // namespace zelkVehicle
namespace zelkDriveTrain {
class GearBox : public zelk::Object {
 public:
  GearBox();
  void setGearRatios(const std::vector<double>& ratios);
  size_t getNumGears() const;
  bool setGear(int gear);
  int getGear() const;
};
}  // namespace zelkDriveTrain
namespace zelkTerrain {
class Terrain : public zelk::Object, public zelkStream::Serializable {
 public:
  Terrain(size_t resolutionX, size_t resolutionY, double elementSize, double maxDepth);
  size_t getResolutionX() const;
  size_t getResolutionY() const;
  double getElementSize() const;
};
}  // namespace zelkTerrain
namespace zelk {
%template(PowerLineRef) ref_ptr<zelkPowerLine::PowerLine>;
%template(GearBoxRef) ref_ptr<zelkDriveTrain::GearBox>;
%template(TerrainRef) ref_ptr<zelkTerrain::Terrain>;
%template(TrackRef) ref_ptr<zelkVehicle::Track>;
}

%include "zelk_contents.i"
