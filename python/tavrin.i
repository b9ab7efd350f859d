// The language's Python module: a context over bundle directories that loads
// models, the evaluated objects with their names, types and members, the
// diagnostics, the import plugins, and one class per bundle class, named
// from its qualified name with "_" between the parts
// (Physics3D_Bodies_RigidBody).
%module tavrin

%include "zt_common.i"
%include <std_unordered_set.i>
%include "zelk_headers.i"
%import "zelk.i"

%{
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <ExternalPlugins.h>
#include <UrdfPlugin.h>
#include <tavrin/Api.h>
#include <tavrin/CodedErrors.h>
#include <tavrin/Document.h>
#include <tavrin/NodeToStringVisitor.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Plugin.h>
#include <tavrin/TavrinContext.h>
#include <zelktavrin/ZelkCache.h>
#include <zelktavrin/ZelkPlugin.h>
%}

%template(StringVector) std::vector<std::string>;
%template(StringSet) std::unordered_set<std::string>;
%template(Errors) std::vector<std::shared_ptr<tavrin::Error>>;

namespace tavrin {
typedef std::vector<std::shared_ptr<tavrin::Error>> Errors;
typedef unsigned long long ErrorCode;

// A diagnostic: its code, the source it concerns and where.
class Error {
 public:
  ErrorCode getErrorCode() const;
  unsigned long long getLine() const;
  unsigned long long getColumn() const;
  unsigned long long getToLine() const;
  unsigned long long getToColumn() const;
  std::string getSourceId() const;
 private:
  Error();
};

class StringParameterError : public Error {
 public:
  std::string getStringParameter() const;
 private:
  StringParameterError();
};
}  // namespace tavrin

// --- Evaluated objects -------------------------------------------------------

%nodefaultctor;

namespace tavrin { namespace Core {
class Object {
 public:
  const std::string& getName() const;
  std::string getUuid() const;
  std::string toJson(bool fullNested) const;
};
}}  // namespace tavrin::Core

%extend tavrin::Core::Object {
  // The qualified native class names, the root class first.
  PyObject* getTypeList() const {
    const auto& names = $self->getTypeList();
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(names.size()));
    for (std::size_t i = 0; tuple && i < names.size(); ++i)
      PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), ztPyFromString(names[i]));
    return tuple;
  }
  std::shared_ptr<tavrin::Core::Object> getOwner() const { return $self->getOwner(); }
  bool hasMember(const std::string& name) const { return !$self->getDynamic(name).isUndefined(); }
  // The member's value as a Python value; None when there is no such member.
  PyObject* getMember(const std::string& name) const { return ztPyFromAny($self->getDynamic(name)); }
  // An attribute read: the member's value, looked up once; AttributeError
  // when the object has no such member (or holds nothing under it).
  PyObject* _memberAttribute(const std::string& name) const {
    const tavrin::Core::Any value = $self->getDynamic(name);
    if (value.isUndefined()) {
      PyErr_SetString(PyExc_AttributeError, name.c_str());
      return nullptr;
    }
    return ztPyFromAny(value);
  }
  // The names of the object's members, in order.
  std::vector<std::string> getMemberNames() const {
    tavrin::Core::Object::EntryList entries;
    $self->extractEntriesTo(entries);
    std::vector<std::string> names;
    for (auto& entry : entries) names.push_back(entry.first);
    return names;
  }
  %pythoncode %{
    def __getattr__(self, name):
        # Members of the model read as attributes: body.mass, system.bodies.
        if name.startswith("_") or name == "this":
            raise AttributeError(name)
        return self._memberAttribute(name)

    def __setattr__(self, name, value):
        # The proxy's own slots are set as usual. The model's members are
        # not set from Python, and a misspelt name must not quietly become a
        # Python attribute the model never sees.
        if name == "this" or hasattr(getattr(type(self), name, None), "__set__"):
            object.__setattr__(self, name, value)
            return
        what = "'%s' object" % type(self).__name__
        if self.getName():
            what += " " + self.getName()
        if name in self.getMemberNames():
            raise AttributeError("member '%s' of %s is read-only from Python" % (name, what))
        raise AttributeError("%s has no member '%s'" % (what, name))

    def __dir__(self):
        # The methods and the model's members, which read as attributes.
        return sorted(set(object.__dir__(self)) | set(self.getMemberNames()))

    def __eq__(self, other):
        return isinstance(other, Object) and self.getUuid() == other.getUuid() and self.toJson(True) == other.toJson(True)

    def __hash__(self):
        return hash(self.getUuid())
  %}
}

// --- The classes of the standard bundles, generated from their sources ------

// An input signal made for no input would be queued and change nothing:
// None as the target of a signal's create is refused at once.
// A target of another kind than the signal carries is refused as well, with
// the kind it takes, rather than logged at the step.
%typemap(check) std::shared_ptr<tavrin::Physics::Signals::Input> target {
  if (!$1) SWIG_exception_fail(SWIG_ValueError, "in method '" "$symname" "', argument " "$argnum" ": the target is None; an input signal needs the model input it drives");
  if (!ztPyCheckSignalTarget("$symname", *$1)) SWIG_fail;
}

%include "Math.i"
%include "Physics.i"
%include "Physics1D.i"
%include "Physics3D.i"
%include "DriveTrain.i"
%include "Robotics.i"
%include "Urdf.i"
%include "Simulation.i"
%include "Vehicles.i"
%include "Terrain.i"
%include "Visuals.i"

%{
const ZtPyDowncaster* ztPyFindDowncaster(const std::string& name) {
  static const std::unordered_map<std::string, const ZtPyDowncaster*> table = [] {
    static const ZtPyDowncaster root[] = {ZT_PY_DOWNCASTER(tavrin::Core::Object)};
    std::unordered_map<std::string, const ZtPyDowncaster*> all;
    auto add = [&all](const auto& list) {
      for (const ZtPyDowncaster& d : list) all.emplace(d.name, &d);
    };
    add(root);
    add(Math_downcasters);
    add(Physics_downcasters);
    add(Physics1D_downcasters);
    add(Physics3D_downcasters);
    add(DriveTrain_downcasters);
    add(Robotics_downcasters);
    add(Urdf_downcasters);
    add(Simulation_downcasters);
    add(Vehicles_downcasters);
    add(Terrain_downcasters);
    add(Visuals_downcasters);
    return all;
  }();
  auto found = table.find(name);
  return found == table.end() ? nullptr : found->second;
}
%}

%{
// The kind of value an input takes: "Real", "Int", "Bool" or "Vec3"; null for
// one that takes none of them (a robot input, a plain Input).
static const char* ztPyInputKind(const tavrin::Physics::Signals::Input& input) {
  namespace PS = tavrin::Physics::Signals;
  namespace S3 = tavrin::Physics3D::Signals;
  using tavrin::Core::isA;
  if (isA<PS::AngleInput>(input) || isA<PS::AngularVelocity1DInput>(input) || isA<PS::LinearVelocity1DInput>(input) ||
      isA<PS::Force1DInput>(input) || isA<PS::Torque1DInput>(input) || isA<PS::FractionInput>(input) ||
      isA<PS::Position1DInput>(input))
    return "Real";
  if (isA<PS::IntInput>(input)) return "Int";
  if (isA<PS::BoolInput>(input)) return "Bool";
  // A body's torque input is applied by no listener: it takes none.
  if (isA<S3::LinearVelocity3DInput>(input) || isA<S3::AngularVelocity3DInput>(input)) return "Vec3";
  return nullptr;
}

// Whether the input of a signal's create (the entry `entry`, which names the
// signal's class) takes the kind of value the signal carries; sets TypeError
// naming the kind it takes when it does not.
static bool ztPyCheckSignalTarget(const char* entry, const tavrin::Physics::Signals::Input& target) {
  const std::string name(entry);
  const char* carried = nullptr;
  for (const char* kind : {"Real", "Int", "Bool", "Vec3"})
    if (name.find(std::string("_") + kind + "InputSignal_") != std::string::npos) carried = kind;
  if (!carried) return true;
  const char* taken = ztPyInputKind(target);
  if (taken && std::string(taken) == carried) return true;
  // The class as a model names it: Physics.Signals.AngleInput.
  const auto& types = target.getTypeList();
  std::string type = types.empty() ? std::string("Physics::Signals::Input") : types.back();
  if (type.starts_with("tavrin::")) type.erase(0, 8);
  for (std::size_t at; (at = type.find("::")) != std::string::npos;) type.replace(at, 2, ".");
  std::string message = std::string("in method '") + entry + "': the target " + target.getName() + " (" + type + ")";
  // "an Int", "a Real": the article goes by the kind's first letter.
  auto withArticle = [](const char* kind) {
    return std::string(std::string_view("AEIOU").find(kind[0]) != std::string_view::npos ? "an " : "a ") + kind;
  };
  if (taken)
    message += " takes " + withArticle(taken) + " value, not " + withArticle(carried) + " one; send it " +
               withArticle(taken) + "InputSignal";
  else
    message += std::string(" takes no ") + carried + " value";
  PyErr_SetString(PyExc_TypeError, message.c_str());
  return false;
}
%}

%clear std::shared_ptr<tavrin::Physics::Signals::Input> target;
%clearnodefaultctor;

// --- Diagnostics collected ---------------------------------------------------

%shared_ptr(tavrin::ErrorReporter)
namespace tavrin {
class ErrorReporter {
 public:
  ErrorReporter();
  tavrin::Errors getErrors() const;
  size_t getErrorCount() const;
};
}  // namespace tavrin

// --- The language context ----------------------------------------------------

%ignore tavrin::Core::Api::TavrinContext::TavrinContext(const TavrinContext&);
namespace tavrin { namespace Core { namespace Api {
// One load's context over bundle directories: register the bundles and the
// plugins, then load a model from a file or a text.
class TavrinContext {
 public:
  TavrinContext(const std::vector<std::string>& bundlePaths);
  void useUuidv5(std::string uuidNamespace);
  tavrin::Errors getErrors() const;
  bool hasErrors() const;
};
}}}  // namespace tavrin::Core::Api

%extend tavrin::Core::Api::TavrinContext {
  // The root object of the model (the named one, or the file's last), or
  // None when no document resulted; the diagnostics stay in the context.
  std::shared_ptr<tavrin::Core::Object> loadModelFromFile(const std::string& path, const std::string& modelName = "") {
    return tavrin::Core::Api::loadModelFromFile(path, nulloptIfEmpty(modelName), *$self);
  }
  std::shared_ptr<tavrin::Core::Object> loadModelFromString(const std::string& text, const std::string& modelName = "") {
    return tavrin::Core::Api::loadModelFromString(text, nulloptIfEmpty(modelName), *$self);
  }
}

// --- Import plugins ----------------------------------------------------------

%shared_ptr(tavrin::Plugin)
%shared_ptr(tavrin::Plugins::Urdf::UrdfPlugin)
%shared_ptr(zelktavrin::ZelkCache)
%shared_ptr(zelktavrin::ZelkPlugin)
%rename(UrdfPlugin) tavrin::Plugins::Urdf::UrdfPlugin;

namespace tavrin {
class Plugin {
 public:
  virtual std::vector<std::string> extensions() = 0;
  virtual bool keyShouldBeSource() = 0;
  virtual ~Plugin();
};
namespace Plugins { namespace Urdf {
class UrdfPlugin : public tavrin::Plugin {
 public:
  UrdfPlugin();
  std::vector<std::string> extensions() override;
  bool keyShouldBeSource() override;
};
}}  // namespace Plugins::Urdf
}  // namespace tavrin

namespace zelktavrin {
// The shape cache is a class of the main module; here it is only what the
// engine-file plugin takes.
class ZelkCache;
class ZelkPlugin : public tavrin::Plugin {
 public:
  ZelkPlugin(std::shared_ptr<ZelkCache> cache);
  std::vector<std::string> extensions() override;
  bool keyShouldBeSource() override;
};
}  // namespace zelktavrin

// --- Documents --------------------------------------------------------------

// A model document, as the export makes one: its source id and its text.
%shared_ptr(tavrin::Document)
%nodefaultctor tavrin::Document;
namespace tavrin {
class Document {
 public:
  std::string getSourceId() const;
};
}  // namespace tavrin
%extend tavrin::Document {
  // The document written as model source.
  std::string toSource() {
    std::ostringstream out;
    tavrin::NodeToStringVisitor writer(out);
    $self->accept(writer);
    return out.str();
  }
}

// --- The pair of an evaluation without the engine ---------------------------

%{
typedef std::pair<std::shared_ptr<tavrin::Core::Object>, tavrin::Errors> ZtPyObjectErrorsPair;
%}
// The root object and the diagnostics of an evaluation without the engine.
// Both members read as copies, so nothing points into a pair Python drops.
%rename(ObjectErrorsPair) ZtPyObjectErrorsPair;
class ZtPyObjectErrorsPair {
 public:
  %extend {
    std::shared_ptr<tavrin::Core::Object> getFirst() const { return $self->first; }
    tavrin::Errors getSecond() const { return $self->second; }
  }
  %pythoncode %{
    first = property(getFirst)
    second = property(getSecond)
  %}
};
