// What every module of the family shares: the exception rule, the language
// objects arriving as their most derived wrapped class, member values as
// Python values, optional strings and the lists of diagnostics and strings.
// Each module %includes this file; the modules it %imports see it too.

%include <exception.i>
%include <std_string.i>
%include <std_vector.i>
%include <std_pair.i>
%include <std_shared_ptr.i>
%include <stdint.i>

// A container's allocator means nothing to Python, and no module wraps one:
// handed out, it could never be destroyed.
%ignore get_allocator;

// A native exception becomes RuntimeError with its text.
%exception {
  try {
    $action
  } catch (const std::exception& e) {
    SWIG_exception_fail(SWIG_RuntimeError, e.what());
  } catch (...) {
    SWIG_exception_fail(SWIG_RuntimeError, "Unknown exception");
  }
}

%{
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tavrin/Any.h>
#include <tavrin/Error.h>
#include <tavrin/Object.h>
#include <zelktavrin/Result.h>  // tavrin::Errors

#include "ZtPyClassMemo.h"

// How a language object of one native class is wrapped: whether the object
// is one, and a new heap shared pointer of that class (null when it is not).
struct ZtPyDowncaster {
  const char* name;
  bool (*is)(const tavrin::Core::Object&);
  void* (*wrap)(const std::shared_ptr<tavrin::Core::Object>&);
};
#define ZT_PY_DOWNCASTER(T)                                                     \
  ZtPyDowncaster {                                                              \
    #T, [](const tavrin::Core::Object& object) {                               \
      return tavrin::Core::isA<T>(object);                                      \
    },                                                                          \
    [](const std::shared_ptr<tavrin::Core::Object>& object) -> void* {          \
      auto derived = tavrin::Core::as<T>(object);                               \
      return derived ? new std::shared_ptr<T>(std::move(derived)) : nullptr;    \
    }                                                                           \
  }
// The downcaster of a qualified class name; null for a class the language
// module does not wrap. Defined with the language module's classes.
const ZtPyDowncaster* ztPyFindDowncaster(const std::string& name);

// The wrapped class objects of one native class arrive as: its downcaster
// and descriptor, or none for the root class.
struct ZtPyWrapping {
  const ZtPyDowncaster* downcaster;
  swig_type_info* type;
};

// The most derived class of the object's type list that the modules wrap,
// and whether that is final: a name whose class has a downcaster but no
// descriptor yet may gain one when another module of the family is imported.
static std::pair<ZtPyWrapping, bool> ztPyResolveWrapping(const tavrin::Core::Object& object) {
  bool final = true;
  const auto& types = object.getTypeList();
  for (auto name = types.rbegin(); name != types.rend(); ++name) {
    const ZtPyDowncaster* downcaster = ztPyFindDowncaster(*name);
    if (!downcaster) continue;
    swig_type_info* type = SWIG_TypeQuery(("std::shared_ptr< " + *name + " > *").c_str());
    if (!type) {
      final = false;
      continue;
    }
    if (downcaster->is(object)) return {ZtPyWrapping{downcaster, type}, final};
  }
  return {ZtPyWrapping{nullptr, nullptr}, final};
}

// The object as the most derived class of its type list that the modules
// wrap; None for an empty pointer. The class is worked out once per native
// class: the type list is the class's own. Wrapping makes Python objects, so
// it runs with the interpreter lock held, which guards the memo.
static PyObject* ztPyWrapObject(const std::shared_ptr<tavrin::Core::Object>& object) {
  if (!object) Py_RETURN_NONE;
  static ztpy::ClassMemo<ZtPyWrapping> wrappings;
  const ZtPyWrapping wrapping = wrappings.get(*object, ztPyResolveWrapping);
  if (wrapping.downcaster)
    if (void* pointer = wrapping.downcaster->wrap(object)) return SWIG_NewPointerObj(pointer, wrapping.type, SWIG_POINTER_OWN);
  static swig_type_info* root = SWIG_TypeQuery("std::shared_ptr< tavrin::Core::Object > *");
  return SWIG_NewPointerObj(new std::shared_ptr<tavrin::Core::Object>(object), root, SWIG_POINTER_OWN);
}

static PyObject* ztPyFromString(const std::string& text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

// A member value as a Python value: numbers, bools, strings, objects
// downcast, lists of these; None for Undefined.
static PyObject* ztPyFromAny(const tavrin::Core::Any& value) {
  using tavrin::Core::AnyType;
  switch (value.getType()) {
    case AnyType::Int: return PyLong_FromLong(value.asInt());
    case AnyType::Real: return PyFloat_FromDouble(value.asReal());
    case AnyType::Bool: return PyBool_FromLong(value.asBool());
    case AnyType::String: return ztPyFromString(value.asString());
    case AnyType::Object: return ztPyWrapObject(value.asObject());
    case AnyType::Array: {
      const auto& items = value.asArray();
      PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
      if (!list) return nullptr;
      for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject* item = ztPyFromAny(items[i]);
        if (!item) {
          Py_DECREF(list);
          return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
      }
      return list;
    }
    case AnyType::Undefined: break;
  }
  Py_RETURN_NONE;
}
%}

// An engine object handed to Python as the most derived class the modules
// wrap, holding one engine reference for as long as its proxy lives; every
// module that hands out engine objects needs it, so it lives here.
%{
#include <zelk/Referenced.h>

template <typename T>
static PyObject* ztPyEngineObject(T* object, swig_type_info* type, int owner) {
  if (!object) return SWIG_Py_Void();
  void* pointer = object;
  swig_type_info* actual = SWIG_TypeDynamicCast(type, &pointer);
  // For a %newobject result the wrapper adds that reference itself.
  if (!(owner & SWIG_POINTER_OWN)) object->reference();
  return SWIG_NewPointerObj(pointer, actual, SWIG_POINTER_OWN);
}
template <typename T>
static PyObject* ztPyEngineList(const std::vector<zelk::ref_ptr<T>>& items, swig_type_info* type) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
  for (std::size_t i = 0; list && i < items.size(); ++i) {
    PyObject* item = ztPyEngineObject(items[i].get(), type, 0);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}
%}

// The listeners' engine callbacks follow the engine's rule for a failing
// listener: the failure is written to the engine's notification stream at
// level 4, under the wrapper's name, and then raised as RuntimeError.
%{
#include <zelk/Notify.h>

[[maybe_unused]] static void ztPyEngineCallbackFailed(const char* function, const char* text) {
  zelk::notify(4, function, text);
  PyErr_SetString(PyExc_RuntimeError, text);
}
%}
%define ZT_ENGINE_CALLBACK(NAME)
%exception NAME {
  try {
    $action
  } catch (const std::exception& e) {
    ztPyEngineCallbackFailed("$wrapname", e.what());
    SWIG_fail;
  } catch (...) {
    ztPyEngineCallbackFailed("$wrapname", "Unknown exception");
    SWIG_fail;
  }
}
%enddef

// None where an object is required is refused before any native code runs.
// EMPTY tests the converted argument $1 (a pointer to a reference argument).
%define ZT_REFUSE_EMPTY(TYPE, NAME, EMPTY)
%typemap(check) TYPE NAME {
  if (EMPTY) SWIG_exception_fail(SWIG_ValueError, "invalid null reference " "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
}
%enddef
%define ZT_REFUSE_NULL(TYPE, NAME)
ZT_REFUSE_EMPTY(TYPE, NAME, !$1)
%enddef

// A method called on an object that is not there (an empty shared pointer,
// a reference that holds nothing) is refused instead of reaching native code.
%typemap(check) SWIGTYPE *self {
  if (!$1) SWIG_exception_fail(SWIG_ValueError, "invalid null reference " "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
}

// The language's objects and diagnostics are held by shared pointers.
%shared_ptr(tavrin::Core::Object)
%shared_ptr(tavrin::Error)
%shared_ptr(tavrin::StringParameterError)

// An object returned by value arrives as its most derived wrapped class.
%typemap(out) std::shared_ptr<tavrin::Core::Object> {
  $result = ztPyWrapObject($1);
}

// An optional text: None when absent.
%typemap(out) const std::optional<std::string>& {
  $result = $1->has_value() ? ztPyFromString(**$1) : SWIG_Py_Void();
}

// The type table's capsule frees every class's client data, destructor
// included, when the interpreter tears its runtime module down. Objects that
// a reference cycle of __main__ keeps (module globals and any function
// defined there) are freed after that, and would each print "no destructor
// found" and leak their native object. One lasting reference keeps the table
// for the life of the process, so they are destroyed like any other.
%init %{
  {
    static PyObject* ztPyKeptTypeTable = nullptr;
    if (!ztPyKeptTypeTable) {
      PyObject* runtime = PyImport_AddModule("swig_runtime_data" SWIG_RUNTIME_VERSION);
      ztPyKeptTypeTable = runtime ? PyObject_GetAttrString(runtime, SWIGPY_CAPSULE_ATTR_NAME) : nullptr;
      if (!ztPyKeptTypeTable) PyErr_Clear();
    }
  }
%}
