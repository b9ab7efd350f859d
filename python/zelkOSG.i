// The viewer layer's Python module: a viewer application, headless or in a
// window, whose scene loader is a Python callable, driven frame by frame.
%module zelkOSG

%include "zt_common.i"
// Before the import, which would otherwise take the headers in as declarations only.
%include "zelk_headers.i"
%import "zelk.i"

%pythonbegin %{
import zelk as _zt_zelk  # noqa: F401
%}

%{
#include <zelkOSG/ExampleApplication.h>
#include <zelkOSG/Visual.h>
%}

%{
// Calls a Python scene loader with the application; its truth decides. A
// Python exception becomes a native one with its text, which the
// application logs before it keeps the previous scene.
static bool ztPyCallSceneLoader(PyObject* loader, zelkOSG::ExampleApplication& app) {
  PyGILState_STATE state = PyGILState_Ensure();
  static swig_type_info* type = SWIG_TypeQuery("zelkOSG::ExampleApplication *");
  // The loader may keep the application: an application held by count is
  // held by the proxy too, as any engine object Python holds.
  const bool counted = app.getReferenceCount() > 0;
  if (counted) app.reference();
  PyObject* wrapped = SWIG_NewPointerObj(&app, type, counted ? SWIG_POINTER_OWN : 0);
  PyObject* out = wrapped ? PyObject_CallFunctionObjArgs(loader, wrapped, nullptr) : nullptr;
  Py_XDECREF(wrapped);
  bool ok = false;
  std::string failure;
  if (out) {
    ok = PyObject_IsTrue(out) == 1;
    Py_DECREF(out);
  } else {
    PyObject *kind = nullptr, *value = nullptr, *trace = nullptr;
    PyErr_Fetch(&kind, &value, &trace);
    PyObject* text = value ? PyObject_Str(value) : nullptr;
    const char* utf8 = text ? PyUnicode_AsUTF8(text) : nullptr;
    failure = utf8 ? utf8 : "the Python scene loader failed";
    Py_XDECREF(text);
    Py_XDECREF(kind);
    Py_XDECREF(value);
    Py_XDECREF(trace);
    PyErr_Clear();
  }
  PyGILState_Release(state);
  if (!failure.empty()) throw std::runtime_error(failure);
  return ok;
}
%}

// The scene root is handed on as an opaque group, held by the scene graph's
// own count for as long as Python holds it: it outlives the application and
// the scene load that replaces it.
%feature("ref") osg::Group "if ($this) $this->ref();"
%feature("unref") osg::Group "if ($this) $this->unref();"
%typemap(out) osg::Group* {
  if ($1) $1->ref();
  $result = $1 ? SWIG_NewPointerObj($1, $descriptor(osg::Group*), SWIG_POINTER_OWN) : SWIG_Py_Void();
}
%nodefaultctor osg::Group;
namespace osg {
class Group {
 public:
  unsigned getNumChildren() const;
};
}

%newobject zelkOSG::ExampleApplication::getSimulation;

namespace zelkOSG {

class ExampleApplicationListener : public zelk::Referenced {
 protected:
  ExampleApplicationListener();
};

class ExampleApplication : public zelk::Referenced {
 public:
  enum class Mode { Headless, Windowed };
  ExampleApplication(Mode mode = Mode::Headless);
  zelkSDK::Simulation* getSimulation() const;
  osg::Group* getRoot() const;
  zelk::TimeStamp getTimeStamp() const;
  bool reloadScene();
  bool addListener(ExampleApplicationListener* listener);
  bool removeListener(ExampleApplicationListener* listener);
  void setAutoStepping(bool enable, bool notify);
  bool getAutoStepping() const;
  bool getAutoSteppingNotify() const;
  void requestStep();
  void frame();
  uint64_t getFrameCount() const;
  void setDone(bool done);
  bool isDone() const;
  bool handleKey(int key, unsigned modkeyMask, float x, float y, bool keyDown);
  void pushFrameToRemoteViewer();
  uint64_t getNumFramesPushedToRemoteViewer() const;
  bool realize(int width = 640, int height = 480);
  bool isRealized() const;
};

}  // namespace zelkOSG


%extend zelkOSG::ExampleApplication {
  // The callable gets the application and returns whether to keep the fresh
  // scene; None removes the loader.
  void setSceneLoader(PyObject* loader) {
    if (loader == Py_None) {
      $self->setSceneLoader({});
      return;
    }
    if (!PyCallable_Check(loader)) throw std::invalid_argument("setSceneLoader: the loader is not callable");
    Py_INCREF(loader);
    std::shared_ptr<PyObject> held(loader, [](PyObject* object) {
      PyGILState_STATE state = PyGILState_Ensure();
      Py_DECREF(object);
      PyGILState_Release(state);
    });
    $self->setSceneLoader([held](zelkOSG::ExampleApplication& app) { return ztPyCallSceneLoader(held.get(), app); });
  }
  size_t getNumListeners() const { return $self->getListeners().size(); }
  // "kind name" of each node of the current scene, in order.
  PyObject* describeScene() const {
    osg::Group* root = $self->getRoot();
    PyObject* lines = PyList_New(0);
    for (unsigned i = 0; lines && i < root->getNumChildren(); ++i) {
      const zelkOSG::VisualInfo* info = zelkOSG::getVisualInfo(root->getChild(i));
      if (!info) continue;
      const std::string line = std::string(zelkOSG::toString(info->kind)) + " " + info->name;
      PyObject* item = ztPyFromString(line);
      if (!item || PyList_Append(lines, item) != 0) {
        Py_XDECREF(item);
        Py_DECREF(lines);
        return nullptr;
      }
      Py_DECREF(item);
    }
    return lines;
  }
}
