// The module Python programs use: load a model file or text into an engine
// assembly with its evaluated object tree and diagnostics, evaluate without
// the engine, dump JSON, run an import plugin, format diagnostics, set the log
// level, and the classes of the mapping and the export.
%module ZelkTavrinPyApi

// Each entry's docstring gives its call form and its parameters' native types.
%feature("autodoc", "2");

%include "zt_common.i"
%include "zelk_headers.i"
%import "zelk.i"
%import "tavrin.i"

// The engine's and the language's classes register on the shared type table
// when their modules are imported.
%pythonbegin %{
import zelk as _zt_zelk  # noqa: F401
import tavrin as _zt_tavrin  # noqa: F401
%}

%{
// The bundle classes, whose shared pointers convert to their bases.
#include <tavrin/Math/Bundle.h>
#include <tavrin/Physics/Bundle.h>
#include <tavrin/Physics1D/Bundle.h>
#include <tavrin/Physics3D/Bundle.h>
#include <tavrin/DriveTrain/Bundle.h>
#include <tavrin/Robotics/Bundle.h>
#include <tavrin/Urdf/Bundle.h>
#include <tavrin/Simulation/Bundle.h>
#include <tavrin/Vehicles/Bundle.h>
#include <tavrin/Terrain/Bundle.h>
#include <tavrin/Visuals/Bundle.h>
#include <UrdfPlugin.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/TavrinContext.h>
#include <unordered_set>
#include <zelktavrin/ZelkPlugin.h>
#include <zelk/Uuid.h>
#include <zelkVehicle/Track.h>
#include <zelktavrin/EnsureUniqueId.h>
#include <zelktavrin/EntryPoints.h>
#include <zelktavrin/Load.h>
#include <zelktavrin/LoadStages.h>
#include <zelktavrin/Result.h>
#include <zelktavrin/TavrinMaterialManager.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkCache.h>
#include <zelktavrin/ZelkToTavrinMapper.h>
#include <tavrin/Document.h>

typedef std::pair<std::shared_ptr<tavrin::Core::Object>, tavrin::Errors> ZtPyObjectErrorsPair;

// The interpreter lock is released while a load runs the language (parse,
// analysis, evaluation), which reaches nothing of Python, and taken back
// before the mapping touches the caller's simulation.
static thread_local PyThreadState* ztPySavedThread = nullptr;
static void ztPyReleaseLock() {
  ztPySavedThread = PyGILState_Check() ? PyEval_SaveThread() : nullptr;
}
static void ztPyReacquireLock() {
  if (PyThreadState* state = std::exchange(ztPySavedThread, nullptr)) PyEval_RestoreThread(state);
}
%}

%init %{
  zelktavrin::setEvaluationUnlockHooks({ztPyReleaseLock, ztPyReacquireLock});
%}

// The listeners' engine callbacks follow the engine's rule for a failing
// listener (ZT_ENGINE_CALLBACK).
ZT_ENGINE_CALLBACK(zelktavrin::InputSignalListener::preCollide)
ZT_ENGINE_CALLBACK(zelktavrin::InputSignalListener::addNotification)
ZT_ENGINE_CALLBACK(zelktavrin::OutputSignalListener::post)

// A result, a mapper and an exporter refer to the simulation they were made
// for without owning it; the Python objects keep it alive instead.
%pythonbegin %{
def _zt_keep(holder, kept):
    if holder is not None and kept is not None:
        holder.__dict__.setdefault("_zt_kept", []).append(kept)
%}
%pythonappend zelktavrin::load_from_file %{
    _zt_keep(val, args[0] if args else None)
%}
%pythonappend zelktavrin::load_from_string %{
    _zt_keep(val, args[0] if args else None)
%}
%pythonappend zelktavrin::Result::to_zelk_mapper %{
    _zt_keep(val, self)
%}
%pythonappend zelktavrin::TavrinToZelkMapper::TavrinToZelkMapper %{
    _zt_keep(self, args[0])
%}
%pythonappend zelktavrin::ZelkToTavrinMapper::ZelkToTavrinMapper %{
    _zt_keep(self, args[0])
%}

// --- The pair of an assembly and its model object ---------------------------

%{
typedef std::pair<std::shared_ptr<tavrin::Core::Object>, zelk::ref_ptr<zelkSDK::Assembly>> ZtPyAssemblyObjectPair;

static const std::shared_ptr<tavrin::Core::Object>& ZtPyAssemblyObjectPair_first_get(ZtPyAssemblyObjectPair* pair) {
  return pair->first;
}
static void ZtPyAssemblyObjectPair_first_set(ZtPyAssemblyObjectPair* pair,
                                             const std::shared_ptr<tavrin::Core::Object>& first) {
  pair->first = first;
}
static const zelk::ref_ptr<zelkSDK::Assembly>& ZtPyAssemblyObjectPair_second_get(ZtPyAssemblyObjectPair* pair) {
  return pair->second;
}
static void ZtPyAssemblyObjectPair_second_set(ZtPyAssemblyObjectPair* pair,
                                              const zelk::ref_ptr<zelkSDK::Assembly>& second) {
  pair->second = second;
}

// A pair given as a pair object, or as a sequence of exactly two elements: a
// language object (None for none) and an assembly reference. Fills `pair`
// when given; false when the object is neither.
static bool ztPyAsAssemblyObjectPair(PyObject* input, ZtPyAssemblyObjectPair* pair, swig_type_info* pairType,
                                     swig_type_info* objectType, swig_type_info* assemblyType) {
  void* found = nullptr;
  if (SWIG_IsOK(SWIG_ConvertPtr(input, &found, pairType, SWIG_POINTER_NO_NULL))) {
    if (pair) *pair = *static_cast<ZtPyAssemblyObjectPair*>(found);
    return true;
  }
  if (!PySequence_Check(input) || PyUnicode_Check(input) || PySequence_Size(input) != 2) {
    PyErr_Clear();
    return false;
  }
  PyObject* first = PySequence_GetItem(input, 0);
  PyObject* second = PySequence_GetItem(input, 1);
  void* object = nullptr;
  void* assembly = nullptr;
  int newmem = 0;
  const bool ok = first && second &&
                  SWIG_IsOK(SWIG_ConvertPtrAndOwn(first, &object, objectType, 0, &newmem)) &&
                  SWIG_IsOK(SWIG_ConvertPtr(second, &assembly, assemblyType, SWIG_POINTER_NO_NULL));
  auto* converted = static_cast<std::shared_ptr<tavrin::Core::Object>*>(object);
  if (ok && pair) {
    pair->first = converted ? *converted : nullptr;
    pair->second = *static_cast<zelk::ref_ptr<zelkSDK::Assembly>*>(assembly);
  }
  // An upcast from a derived class's shared pointer made a new one.
  if (newmem & SWIG_CAST_NEW_MEMORY) delete converted;
  Py_XDECREF(first);
  Py_XDECREF(second);
  PyErr_Clear();
  return ok;
}
%}

%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) const ZtPyAssemblyObjectPair& other {
  $1 = ztPyAsAssemblyObjectPair($input, nullptr, $descriptor(ZtPyAssemblyObjectPair*),
                                $descriptor(std::shared_ptr<tavrin::Core::Object>*),
                                $descriptor(zelk::ref_ptr<zelkSDK::Assembly>*));
}
%typemap(in) const ZtPyAssemblyObjectPair& other (ZtPyAssemblyObjectPair copy) {
  if (!ztPyAsAssemblyObjectPair($input, &copy, $descriptor(ZtPyAssemblyObjectPair*),
                                $descriptor(std::shared_ptr<tavrin::Core::Object>*),
                                $descriptor(zelk::ref_ptr<zelkSDK::Assembly>*)))
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  $1 = &copy;
}
// The assembly reads as a new counted reference, so nothing points into a
// pair Python drops.
%naturalvar ZtPyAssemblyObjectPair::second;
%typemap(out) const zelk::ref_ptr<zelkSDK::Assembly>& second {
  $result = SWIG_NewPointerObj(new zelk::ref_ptr<zelkSDK::Assembly>(*$1), $descriptor(zelk::ref_ptr<zelkSDK::Assembly>*),
                               SWIG_POINTER_OWN);
}

// A model object with the assembly made of it: `first` reads as a plain
// language object (None for none), `second` as a new assembly reference.
%rename(AssemblyTavrinObjectPair) ZtPyAssemblyObjectPair;
class ZtPyAssemblyObjectPair {
 public:
  ZtPyAssemblyObjectPair();
  ZtPyAssemblyObjectPair(std::shared_ptr<tavrin::Core::Object> first, zelk::ref_ptr<zelkSDK::Assembly> second);
  ZtPyAssemblyObjectPair(const ZtPyAssemblyObjectPair& other);
  %extend {
    std::shared_ptr<tavrin::Core::Object> first;
    zelk::ref_ptr<zelkSDK::Assembly> second;
  }
};
%clear const ZtPyAssemblyObjectPair& other;
%clear const zelk::ref_ptr<zelkSDK::Assembly>& second;

// --- Load records ------------------------------------------------------------

%shared_ptr(zelktavrin::TavrinToZelkMapper)
%shared_ptr(zelktavrin::TavrinMaterialManager)

namespace zelktavrin {

class TavrinToZelkMapper;

class OptParams {
 public:
  OptParams();
  OptParams with_model_name(std::string model_name) const;
  OptParams with_uuidv5(std::string uuidv5_namespace_id) const;
  const std::optional<std::string>& model_name() const;
  const std::optional<std::string>& uuidv5_namespace_id() const;
};

class Result {
 public:
  Result(zelkSDK::Assembly* assembly, std::shared_ptr<tavrin::Core::Object> scene, tavrin::Errors errors,
         std::shared_ptr<TavrinToZelkMapper> to_zelk_mapper);
  zelk::ref_ptr<zelkSDK::Assembly> assembly() const;
  std::shared_ptr<tavrin::Core::Object> scene() const;
  tavrin::Errors errors() const;
  std::shared_ptr<TavrinToZelkMapper> to_zelk_mapper() const;
};

// The pair of an evaluation without the engine arrives as the language
// module's pair class, with `first` and `second`.
%typemap(out) std::pair<std::shared_ptr<tavrin::Core::Object>, tavrin::Errors> {
  $result = SWIG_NewPointerObj(new ZtPyObjectErrorsPair($1), $descriptor(ZtPyObjectErrorsPair*), SWIG_POINTER_OWN);
}

// --- Module functions --------------------------------------------------------

%feature("docstring") load_from_file "
load_from_file(simulation, tavrin_file, bundle_paths, optional_parameters=OptParams()) -> Result

Loads a model file and returns the model together with its engine assembly:
the Result's assembly(), scene() and errors().

Parameters
----------
simulation: the engine simulation the mapping adds its listeners to, or None
tavrin_file: the path of the model file
bundle_paths: the bundle directories as one list separated by \":\"
optional_parameters: the options, for example
    OptParams().with_model_name(\"Scene\").with_uuidv5(\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\")
";

// A budget is a count of bytes: a flag is refused, although Python counts
// True and False as ints.
%typemap(in, fragment="SWIG_AsVal_size_t") std::size_t bytes (size_t count) {
  if (PyBool_Check($input))
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " is a flag, not a count of bytes");
  const int res = SWIG_AsVal_size_t($input, &count);
  if (!SWIG_IsOK(res))
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  $1 = count;
}

%feature("docstring") set_reuse_budget "
Sets how many bytes the process keeps between loads for later loads of the
same file contents (0 keeps nothing; 64 MiB by default, or the count of bytes
in TAVRIN_REUSE_BUDGET). What is kept never changes what a load gives.
";

Result load_from_file(zelkSDK::Simulation* simulation, const std::string& tavrin_file,
                      const std::string& bundle_paths, OptParams optional_parameters = OptParams());
Result load_from_string(zelkSDK::Simulation* simulation, const std::string& source, const std::string& bundle_paths,
                        OptParams optional_parameters = OptParams());
std::string serialize_file(const std::string& path, const std::string& bundle_paths,
                           OptParams optional_parameters = OptParams());
void register_bundles(tavrin::Core::Api::TavrinContext& ctx);
void register_plugins(tavrin::Core::Api::TavrinContext& ctx, std::shared_ptr<ZelkCache> cache);
void register_plugins(tavrin::Core::Api::TavrinContext& ctx);
void set_log_level(const std::string& log_level_name);
void set_reuse_budget(std::size_t bytes);
std::size_t reuse_budget();
std::string check_if_migrate_hint_is_justified(const std::string& current_version, const tavrin::Errors& errors);
std::pair<std::shared_ptr<tavrin::Core::Object>, tavrin::Errors> parse_and_evaluate_string(
    const std::string& bundle_paths, const std::string& source, const std::string& modelname);
std::string parseWithPlugin(std::shared_ptr<tavrin::Plugin> plugin, const std::string& key);
std::vector<std::string> get_error_strings(const tavrin::Errors& errors);

// --- The shape cache ---------------------------------------------------------

%{
// What the shape cache holds for a uuid.
struct ZtPyCachedShape {
  std::optional<zelk::ref_ptr<zelkCollide::Shape>> shape;
};
// What the shape cache holds for a uuid, with the placement it was written at.
struct ZtPyCachedShapeAndTransform {
  std::optional<zelktavrin::ZelkCache::ShapeAndTransform> entry;
};
%}

// The engine's shapes of the engine files a load imports, by UUID. Held by
// shared pointer; one that holds no cache refuses every call.
ZT_REFUSE_EMPTY(const zelk::ref_ptr<zelkCollide::Shape>&, shape, !$1 || !$1->get())
ZT_REFUSE_EMPTY(const zelk::ref_ptr<zelkSDK::Assembly>&, assembly, !$1 || !$1->get())
class ZelkCache {
 public:
  ZelkCache();
  void writeCollisionShape(const zelk::ref_ptr<zelkCollide::Shape>& shape);
  void cacheShapes(const zelk::ref_ptr<zelkSDK::Assembly>& assembly);
  void flagAsConsumed(const std::string& uuid);
  bool isConsumed(const std::string& uuid) const;
  // One that holds no cache is released like any other.
  %typemap(check) zelktavrin::ZelkCache* self "";
  ~ZelkCache();
  %clear zelktavrin::ZelkCache* self;
};
%clear const zelk::ref_ptr<zelkCollide::Shape>& shape;
%clear const zelk::ref_ptr<zelkSDK::Assembly>& assembly;

}  // namespace zelktavrin

// What the cache holds for a uuid: a presence test and the shape.
%rename(CachedShape) ZtPyCachedShape;
%nodefaultctor ZtPyCachedShape;
struct ZtPyCachedShape {
  %extend {
    bool has_value() const { return $self->shape.has_value(); }
    // The cached shape; an empty reference when the cache had none.
    zelk::ref_ptr<zelkCollide::Shape> value() const { return $self->shape.value_or(nullptr); }
  }
  %pythoncode %{
    def __bool__(self):
        return self.has_value()
  %}
};
// What the cache holds for a uuid with its placement: a presence test, and
// the value as a (shape, transform) tuple; an absent entry has no value.
%rename(CachedShapeAndTransform) ZtPyCachedShapeAndTransform;
%nodefaultctor ZtPyCachedShapeAndTransform;
struct ZtPyCachedShapeAndTransform {
  %extend {
    bool has_value() const { return $self->entry.has_value(); }
    PyObject* value() const {
      if (!$self->entry) {
        PyErr_SetString(PyExc_ValueError, "the cache holds no shape for this uuid");
        return nullptr;
      }
      static swig_type_info* shapeType = SWIG_TypeQuery("zelk::ref_ptr< zelkCollide::Shape > *");
      static swig_type_info* transformType = SWIG_TypeQuery("zelk::AffineMatrix4x4T< double > *");
      PyObject* shape = SWIG_NewPointerObj(new zelk::ref_ptr<zelkCollide::Shape>($self->entry->first), shapeType,
                                           SWIG_POINTER_OWN);
      PyObject* transform = SWIG_NewPointerObj(new zelk::AffineMatrix4x4($self->entry->second), transformType,
                                               SWIG_POINTER_OWN);
      PyObject* pair = shape && transform ? PyTuple_Pack(2, shape, transform) : nullptr;
      Py_XDECREF(shape);
      Py_XDECREF(transform);
      return pair;
    }
  }
  %pythoncode %{
    def __bool__(self):
        return self.has_value()
  %}
};
%extend zelktavrin::ZelkCache {
  ZtPyCachedShape readCollisionShape(const std::string& uuid) const { return {$self->readCollisionShape(uuid)}; }
  ZtPyCachedShapeAndTransform readCollisionShapeAndTransform(const std::string& uuid) const {
    return {$self->readCollisionShapeAndTransform(uuid)};
  }
}

namespace zelktavrin {

// --- The mapper --------------------------------------------------------------

// A mapper's shape cache and material manager are objects of their own
// classes: None chooses no constructor.
%define ZT_SHARED_OBJECT_ONLY(TYPE, NAME)
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) std::shared_ptr<TYPE> NAME {
  $1 = $input != Py_None && SWIG_CheckState(SWIG_ConvertPtr($input, 0, $descriptor(std::shared_ptr<TYPE>*), 0));
}
%enddef
ZT_SHARED_OBJECT_ONLY(zelktavrin::ZelkCache, zelk_cache)
ZT_SHARED_OBJECT_ONLY(zelktavrin::TavrinMaterialManager, material_manager)
// The mapper's cache reads as a cache object also when it holds none.
%typemap(out) std::shared_ptr<zelktavrin::ZelkCache> getZelkCache {
  $result = SWIG_NewPointerObj(new std::shared_ptr<zelktavrin::ZelkCache>($1),
                               $descriptor(std::shared_ptr<zelktavrin::ZelkCache>*), SWIG_POINTER_OWN);
}

ZT_REFUSE_NULL(zelkSDK::Simulation*, simulation)
ZT_REFUSE_NULL(std::shared_ptr<tavrin::Core::Object>, object)
ZT_REFUSE_NULL(std::shared_ptr<tavrin::ErrorReporter>, error_reporter)
ZT_REFUSE_EMPTY(const std::shared_ptr<tavrin::DriveTrain::GearBox>&, gear_box, !$1 || !*$1)
ZT_REFUSE_EMPTY(const zelk::ref_ptr<zelkDriveTrain::GearBox>&, zelk_gear_box, !$1 || !$1->get())
ZT_REFUSE_EMPTY(const std::shared_ptr<tavrin::Terrain::Terrain>&, b_terrain, !$1 || !*$1)

// Merges the materials and contact models of the scenes mapped into one
// simulation; hand one to every mapper of that simulation.
class TavrinMaterialManager {
 public:
  TavrinMaterialManager();
  bool registerAndMergeScene(const tavrin::Physics3D::System& scene);
};

%newobject TavrinToZelkMapper::getSimulation;
class TavrinToZelkMapper {
 public:
  TavrinToZelkMapper(zelkSDK::Simulation* simulation, const std::string& source_id,
                     std::shared_ptr<ZelkCache> zelk_cache, std::shared_ptr<TavrinMaterialManager> material_manager,
                     std::shared_ptr<tavrin::ErrorReporter> error_reporter);
  TavrinToZelkMapper(zelkSDK::Simulation* simulation, const std::string& source_id,
                     std::shared_ptr<ZelkCache> zelk_cache, std::shared_ptr<TavrinMaterialManager> material_manager);
  TavrinToZelkMapper(zelkSDK::Simulation* simulation, const std::string& source_id,
                     std::shared_ptr<ZelkCache> zelk_cache);
  TavrinToZelkMapper(zelkSDK::Simulation* simulation, const std::string& source_id);
  zelk::ref_ptr<zelkSDK::Assembly> mapObject(std::shared_ptr<tavrin::Core::Object> object);
  std::shared_ptr<tavrin::ErrorReporter> getErrorReporter();
  zelkSDK::Simulation* getSimulation() const;
  std::shared_ptr<ZelkCache> getZelkCache() const;
  const std::string& getSourceId() const;
  zelk::ref_ptr<zelk::RigidBody> lookupZelkRigidBody(
      const std::shared_ptr<tavrin::Physics3D::Bodies::RigidBody>& rigid_body) const;
  zelk::ref_ptr<zelkPowerLine::PowerLine> getPowerLine() const;
  zelk::ref_ptr<zelkTerrain::Terrain> getZelkTerrainFor(const std::shared_ptr<tavrin::Terrain::Terrain>& b_terrain) const;
  static int mapGearBoxGear(const std::shared_ptr<tavrin::DriveTrain::GearBox>& gear_box,
                            const zelk::ref_ptr<zelkDriveTrain::GearBox>& zelk_gear_box, int gear);
};

%clear zelkSDK::Simulation* simulation;
%clear std::shared_ptr<tavrin::Core::Object> object;
%clear std::shared_ptr<tavrin::ErrorReporter> error_reporter;
%clear const std::shared_ptr<tavrin::DriveTrain::GearBox>& gear_box;
%clear const zelk::ref_ptr<zelkDriveTrain::GearBox>& zelk_gear_box;
%clear const std::shared_ptr<tavrin::Terrain::Terrain>& b_terrain;
%clear std::shared_ptr<zelktavrin::ZelkCache> zelk_cache;
%clear std::shared_ptr<zelktavrin::TavrinMaterialManager> material_manager;
%clear std::shared_ptr<zelktavrin::ZelkCache> getZelkCache;

}  // namespace zelktavrin

// Copies, so that nothing Python holds points into the mapper.
%extend zelktavrin::TavrinToZelkMapper {
  // The track made for each tracked system: a dict from the system to the
  // track's reference.
  PyObject* getTracksMap() const {
    static swig_type_info* trackType = SWIG_TypeQuery("zelk::ref_ptr< zelkVehicle::Track > *");
    PyObject* tracks = PyDict_New();
    for (const auto& [system, track] : $self->getTracksMap()) {
      PyObject* key = ztPyWrapObject(system);
      PyObject* value = SWIG_NewPointerObj(new zelk::ref_ptr<zelkVehicle::Track>(track), trackType, SWIG_POINTER_OWN);
      const int failed = !tracks || !key || !value || PyDict_SetItem(tracks, key, value) < 0;
      Py_XDECREF(key);
      Py_XDECREF(value);
      if (failed) {
        Py_XDECREF(tracks);
        return nullptr;
      }
    }
    return tracks;
  }
  std::vector<zelk::ref_ptr<zelkSDK::EventListener>> getEventListeners() const {
    const auto& listeners = $self->getEventListeners();
    return {listeners.begin(), listeners.end()};
  }
}

// --- The export --------------------------------------------------------------

// The export's naming rules take the name as a str, made into an engine name
// for the call.
%typemap(in, fragment="SWIG_AsPtr_std_string") const zelk::Name& name (zelk::Name converted) {
  std::string* text = nullptr;
  const int res = SWIG_AsPtr_std_string($input, &text);
  if (!SWIG_IsOK(res) || !text)
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  converted = zelk::Name(*text);
  if (SWIG_IsNewObj(res)) delete text;
  $1 = &converted;
}
ZT_REFUSE_EMPTY(const zelk::ref_ptr<zelkSDK::Assembly>&, assembly, !$1 || !$1->get())

namespace zelktavrin {
enum class ZelkToTavrinTrimeshMode { OBJ_EXPORT = 0, INLINE = 1, CACHED = 2 };
enum class ZelkToTavrinMaterialNamingRule { TAVRIN_NAME = 0, ZELK_NAME = 1, ZELK_UUID = 2 };

class ZelkToTavrinMapper {
 public:
  ZelkToTavrinMapper(zelkSDK::Simulation* simulation, ZelkToTavrinTrimeshMode trimesh_mode, uint32_t precision = 6,
                     bool discard_rigid_body_positions = false, bool regenerate_shape_uuids = false,
                     ZelkToTavrinMaterialNamingRule material_naming_rule = ZelkToTavrinMaterialNamingRule::ZELK_NAME);
  ZelkToTavrinMapper(const std::string& export_folder, bool obj_relative_path, uint32_t precision = 6,
                     bool discard_rigid_body_positions = false, bool regenerate_shape_uuids = false);
  std::string assemblyToTavrin(const zelk::ref_ptr<zelkSDK::Assembly>& assembly);
};

class EnsureUniqueId {
 public:
  EnsureUniqueId();
  std::string ensureUniqueId(const std::string& name, const zelk::Uuid& uuid,
                             std::unordered_set<std::string>& used_names);
  std::string lookupId(const zelk::Uuid& x_uuid) const;
  void clear();
};
}  // namespace zelktavrin

%extend zelktavrin::ZelkToTavrinMapper {
  std::string nameOrUuid(const zelk::Name& name, const zelk::Uuid& uuid) { return $self->nameOrUuid(name, uuid); }
  std::string nameWithIndexOrUuid(const zelk::Name& name, size_t index, const zelk::Uuid& uuid) {
    return $self->nameWithIndexOrUuid(name, index, uuid);
  }
  // The exported document, or None. Its syntax tree links back to itself:
  // when Python lets go of the last copy, those links are broken so that it
  // is freed.
  std::shared_ptr<tavrin::Document> assemblyToDocument(const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
    std::shared_ptr<tavrin::Document> document = $self->assemblyToDocument(assembly);
    if (!document) return nullptr;
    tavrin::Document* raw = document.get();
    return {raw, [document = std::move(document)](tavrin::Document*) mutable {
              document->unbind();
              document.reset();
            }};
  }
}
%clear const zelk::Name& name;
%clear const zelk::ref_ptr<zelkSDK::Assembly>& assembly;

// --- Signal exchange ---------------------------------------------------------

%{
#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/OutputSignalListener.h>
#include <zelktavrin/SignalQueues.h>

// The signals of a queue as a list, each as its most derived class.
template <typename Signals>
static PyObject* ztPySignalList(const Signals& signals) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(signals.size()));
  for (std::size_t i = 0; list && i < signals.size(); ++i) {
    PyObject* item = ztPyWrapObject(signals[i]);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}
%}

// The priorities at which a program adds the listeners to its simulation.
%constant int InputSignalListener_RECOMMENDED_PRIO = zelktavrin::InputSignalListener_RECOMMENDED_PRIO;
%constant int InputSignalListener_SEND_SIGNAL_PRIO = zelktavrin::InputSignalSender_RECOMMENDED_PRIO;
%constant int OutputSignalListener_RECOMMENDED_PRIO = zelktavrin::OutputSignalListener_RECOMMENDED_PRIO;

%shared_ptr(zelktavrin::InputSignalQueue)
%shared_ptr(zelktavrin::OutputSignalQueue)

// A listener needs the assembly it works on.
ZT_REFUSE_EMPTY(const zelk::ref_ptr<zelkSDK::Assembly>&, listened, !$1 || !$1->get())
ZT_REFUSE_EMPTY(const std::shared_ptr<tavrin::Core::Object>&, tavrin_scene, !$1 || !*$1)

%nodefaultctor zelktavrin::InputSignalQueue;
%nodefaultctor zelktavrin::OutputSignalQueue;
%nodefaultctor zelktavrin::InputSignalListener;
%nodefaultctor zelktavrin::OutputSignalListener;
namespace zelktavrin {

// Signals from Python (or a remote controller) to the input listener. A
// signal sent as None is skipped, with a warning, when the listener runs.
class InputSignalQueue {
 public:
  static std::shared_ptr<InputSignalQueue> create();
  void send(std::shared_ptr<tavrin::Physics::Signals::InputSignal> signal);
  void clear();
  size_t size() const;
  bool empty() const;
};

// The output signals the output listener refills after each step.
class OutputSignalQueue {
 public:
  static std::shared_ptr<OutputSignalQueue> create();
  void send(std::shared_ptr<tavrin::Physics::Signals::OutputSignal> signal);
  void clear();
  size_t size() const;
  bool empty() const;
};

// Applies the queued input signals before collision detection; add it to the
// simulation at InputSignalListener_RECOMMENDED_PRIO.
class InputSignalListener : public zelkSDK::StepEventListener {
 public:
  void preCollide(const zelk::TimeStamp& time);
  void addNotification();
};

// Refills the output queue after each step; add it to the simulation at
// OutputSignalListener_RECOMMENDED_PRIO.
class OutputSignalListener : public zelkSDK::StepEventListener {
 public:
  void post(const zelk::TimeStamp& time);
  void syncOutputSignals();
};
}  // namespace zelktavrin

%extend zelktavrin::InputSignalQueue {
  PyObject* getSignals() const { return ztPySignalList($self->getSignals()); }
  PyObject* popSignals() { return ztPySignalList($self->popSignals()); }
}
%extend zelktavrin::OutputSignalQueue {
  PyObject* getSignals() const { return ztPySignalList($self->getSignals()); }
  PyObject* popSignals() { return ztPySignalList($self->popSignals()); }
}
%extend zelktavrin::InputSignalListener {
  InputSignalListener(const zelk::ref_ptr<zelkSDK::Assembly>& listened,
                      std::shared_ptr<zelktavrin::InputSignalQueue> queue) {
    return new zelktavrin::InputSignalListener(listened.get(), std::move(queue));
  }
}
%extend zelktavrin::OutputSignalListener {
  OutputSignalListener(const zelk::ref_ptr<zelkSDK::Assembly>& listened,
                       const std::shared_ptr<tavrin::Core::Object>& tavrin_scene,
                       std::shared_ptr<zelktavrin::OutputSignalQueue> output_queue) {
    return new zelktavrin::OutputSignalListener(listened.get(), tavrin_scene, std::move(output_queue));
  }
}
%clear const zelk::ref_ptr<zelkSDK::Assembly>& listened;
%clear const std::shared_ptr<tavrin::Core::Object>& tavrin_scene;

// --- The viewer and remote control ---------------------------------------------

// The viewer's functions and classes live in a module of their own
// (ZelkTavrinPyApiViewer.i), imported on the first use of one of its names,
// so that a program that never opens a viewer never loads the viewer's
// libraries. Once imported, its names are this module's (and its entries the
// native module's), as if defined here.
#ifdef ZT_PY_VIEWER
%pythoncode %{
import sys as _sys

_ZT_VIEWER_NAMES = (
    "addVisuals", "addDeformableVisualUpdaters", "add_file_changed_listener",
    "RuvoOutputListener_RECOMMENDED_PRIO", "RuvoKeyboardEventListener_RECOMMENDED_PRIO",
    "RuvoInputListener", "OsgRuvoInputListener", "RuvoOutputListener", "RuvoKeyboardEventListener",
    "OsgRuvoAdapter", "FileChangedListener", "RuvoInputListenerShared",
)


def _zt_is_viewer_name(name):
    """Whether the name is one of the viewer part's, in this module or as a
    native entry (new_X, delete_X, X_method)."""
    stem = name.removeprefix("new_").removeprefix("delete_")
    return name in _ZT_VIEWER_NAMES or stem.split("_")[0] in _ZT_VIEWER_NAMES


def _zt_load_viewer():
    import ZelkTavrinPyApiViewer as viewer
    for name in _ZT_VIEWER_NAMES:
        value = getattr(viewer, name)
        if isinstance(value, type):
            value.__module__ = __name__
        globals().setdefault(name, value)
    native = vars(_ZelkTavrinPyApi)
    for name, value in vars(viewer._ZelkTavrinPyApiViewer).items():
        if not name.startswith("__"):
            native.setdefault(name, value)


_zt_viewer_loaded = False


def _zt_viewer_attribute(module, name):
    global _zt_viewer_loaded
    if _zt_is_viewer_name(name):
        if not _zt_viewer_loaded:
            _zt_load_viewer()
            _zt_viewer_loaded = True
        if name in vars(module):
            return vars(module)[name]
    raise AttributeError(f"module {module.__name__!r} has no attribute {name!r}")


def __getattr__(name):
    return _zt_viewer_attribute(_sys.modules[__name__], name)


def __dir__():
    return sorted(set(globals()) | set(_ZT_VIEWER_NAMES))


# A star import takes the viewer's names too, and so imports the viewer part.
__all__ = [name for name in globals() if not name.startswith("_")] + [
    name for name in _ZT_VIEWER_NAMES if name not in globals()]


_ZelkTavrinPyApi.__getattr__ = lambda name: _zt_viewer_attribute(_ZelkTavrinPyApi, name)
%}
#endif
