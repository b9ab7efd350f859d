// The viewer part of ZelkTavrinPyApi, a module of its own so that the viewer
// layer's libraries (OpenSceneGraph, GL, X11) and remote control's (ZeroMQ)
// are loaded only when a program first uses one of its names: the main module
// imports it on first access and takes its names in as its own. It joins the
// shared type table like every module of the family; its shared object links
// against the main one, which holds the engine and the language once for the
// process.
%module ZelkTavrinPyApiViewer

%feature("autodoc", "2");

%include "zt_common.i"
%include "zelk_headers.i"
%import "zelk.i"
%import "tavrin.i"
%import "ZelkTavrinPyApi.i"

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
#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/TavrinContext.h>
#include <zelk/Uuid.h>
#include <zelkVehicle/Track.h>
#include <zelktavrin/EnsureUniqueId.h>
#include <zelktavrin/TavrinMaterialManager.h>
#include <zelktavrin/ZelkCache.h>
#include <zelktavrin/ZelkPlugin.h>
#include <zelktavrin/ZelkToTavrinMapper.h>
#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/OutputSignalListener.h>
#include <zelktavrin/Result.h>
#include <zelktavrin/SignalQueues.h>
#include <zelktavrin/TavrinToZelkMapper.h>
%}

ZT_ENGINE_CALLBACK(zelktavrin::RuvoOutputListener::post)
ZT_ENGINE_CALLBACK(zelktavrin::RuvoOutputListener::last)
ZT_ENGINE_CALLBACK(zelktavrin::RuvoKeyboardEventListener::keyboard)

%include "viewer.i"
