"""The native module's surface name by name: every entry and integer
constant, in the module the proxy classes forward to, and the forms of the
entries a program meets through the proxy classes."""
import importlib.util

import pytest
from conftest import BUNDLES, THROWN, api, tavrin, zelk

import _ZelkTavrinPyApi as native

VIEWER_BUILT = importlib.util.find_spec("zelkOSG") is not None

ITERATOR = ["SWIG_PyInstanceMethod_New", "delete_SwigPyIterator"] + ["SwigPyIterator_" + name for name in (
    "value incr decr distance equal copy next __next__ previous advance __eq__ __ne__ __iadd__ __isub__ __add__ "
    "__sub__ swigregister").split()]


def methods(cls, names, constructor=True, init=True):
    entries = [cls + "_" + name for name in names.split()] + ["delete_" + cls, cls + "_swigregister"]
    return entries + (["new_" + cls] if constructor else []) + ([cls + "_swiginit"] if init else [])


ENTRIES = {
    "iterator": ITERATOR,
    "TavrinToZelkMapper": methods("TavrinToZelkMapper", "mapObject getErrorReporter getPowerLine getSimulation "
                                  "getZelkCache lookupZelkRigidBody getZelkTerrainFor getEventListeners getTracksMap "
                                  "mapGearBoxGear"),
    "EnsureUniqueId": methods("EnsureUniqueId", "ensureUniqueId lookupId clear"),
    "ZelkToTavrinMapper": methods("ZelkToTavrinMapper", "nameOrUuid nameWithIndexOrUuid assemblyToDocument "
                                  "assemblyToTavrin"),
    "InputSignalQueue": methods("InputSignalQueue", "create send getSignals popSignals clear size empty",
                                constructor=False, init=False),
    "OutputSignalQueue": methods("OutputSignalQueue", "create send getSignals popSignals clear size empty",
                                 constructor=False, init=False),
    "InputSignalListener": methods("InputSignalListener", "preCollide addNotification"),
    "OutputSignalListener": methods("OutputSignalListener", "syncOutputSignals post"),
    "AssemblyTavrinObjectPair": methods("AssemblyTavrinObjectPair", "first_set first_get second_set second_get"),
    "ZelkCache": methods("ZelkCache", "readCollisionShape readCollisionShapeAndTransform writeCollisionShape "
                         "cacheShapes flagAsConsumed isConsumed"),
    "TavrinMaterialManager": methods("TavrinMaterialManager", "registerAndMergeScene"),
    "Result": methods("Result", "assembly scene errors to_zelk_mapper"),
    "OptParams": methods("OptParams", "with_model_name with_uuidv5 model_name uuidv5_namespace_id"),
    "functions": "load_from_string load_from_file serialize_file register_bundles register_plugins set_log_level "
                 "check_if_migrate_hint_is_justified parse_and_evaluate_string parseWithPlugin get_error_strings".split(),
}
VIEWER_ENTRIES = {
    "RuvoInputListener": methods("RuvoInputListener", "preFrame set_autostepping_enabled is_autostepping_enabled "
                                 "is_ruvo_signal_available setSensorRequestCallback updateScene autostepOffCallback "
                                 "autostepOnCallback stopApplicationCallback resetCallback getScene"),
    "OsgRuvoInputListener": methods("OsgRuvoInputListener", "preFrame autostepOffCallback autostepOnCallback "
                                    "stopApplicationCallback resetCallback"),
    "RuvoOutputListener": methods("RuvoOutputListener", "post last sendResetMessage"),
    "RuvoKeyboardEventListener": methods("RuvoKeyboardEventListener", "keyboard"),
    "OsgRuvoAdapter": methods("OsgRuvoAdapter", "sendResetMessage willSendResetMessage add_listeners "
                              "createRuvoInputListener"),
    "FileChangedListener": methods("FileChangedListener", "preFrame postFrame"),
    "functions": ["addVisuals", "addDeformableVisualUpdaters", "add_file_changed_listener"],
}

CONSTANTS = [
    ("SHARED_PTR_DISOWN", 0),
    ("ZelkToTavrinTrimeshMode_OBJ_EXPORT", 0),
    ("ZelkToTavrinTrimeshMode_INLINE", 1),
    ("ZelkToTavrinTrimeshMode_CACHED", 2),
    ("ZelkToTavrinMaterialNamingRule_TAVRIN_NAME", 0),
    ("ZelkToTavrinMaterialNamingRule_ZELK_NAME", 1),
    ("ZelkToTavrinMaterialNamingRule_ZELK_UUID", 2),
    ("InputSignalListener_RECOMMENDED_PRIO", 99),
    ("InputSignalListener_SEND_SIGNAL_PRIO", 100),
    ("OutputSignalListener_RECOMMENDED_PRIO", 100),
]
VIEWER_CONSTANTS = [
    ("RuvoOutputListener_RECOMMENDED_PRIO", 90),
    ("RuvoKeyboardEventListener_RECOMMENDED_PRIO", 99),
]


def built(table, viewer_table):
    return {**table, **{"viewer " + group: names for group, names in viewer_table.items()}} if VIEWER_BUILT else table


@pytest.mark.parametrize("group, names", built(ENTRIES, VIEWER_ENTRIES).items())
def test_every_entry_is_in_the_native_module(group, names):
    assert [name for name in names if not callable(getattr(native, name, None))] == []


def test_constants_in_order_in_the_native_module_and_the_proxy():
    constants = CONSTANTS + (VIEWER_CONSTANTS if VIEWER_BUILT else [])
    names = [name for name, _ in constants]
    assert [(name, getattr(native, name, None)) for name in names] == constants
    assert [name for name in vars(native) if name in names] == names
    assert [(name, getattr(api, name, None)) for name in names] == constants


def test_shape_cache_is_a_class_of_the_module():
    cache = api.ZelkCache()
    assert type(cache) is api.ZelkCache and not hasattr(tavrin, "ZelkCache")
    assert not cache.isConsumed("a")
    cache.flagAsConsumed("a")
    assert cache.isConsumed("a")
    # The engine-file plugin of the language module takes it.
    assert tavrin.ZelkPlugin(cache).extensions()


def test_mapper_cache_is_a_cache_object_also_when_it_holds_none(simulation):
    empty = api.TavrinToZelkMapper(simulation, "x").getZelkCache()
    assert type(empty) is api.ZelkCache
    with pytest.raises(ValueError, match="invalid null reference in method 'ZelkCache_flagAsConsumed'"):
        empty.flagAsConsumed("a")
    # Two mappers built with one cache fill and read the same cache.
    cache = api.ZelkCache()
    first = api.TavrinToZelkMapper(simulation, "first", cache)
    second = api.TavrinToZelkMapper(simulation, "second", cache)
    first.getZelkCache().flagAsConsumed("b")
    assert second.getZelkCache().isConsumed("b") and cache.isConsumed("b")


def test_assembly_pair_members_and_constructors(simulation):
    result = api.load_from_string(simulation, THROWN, BUNDLES)
    scene, assembly = result.scene(), result.assembly()
    pair = api.AssemblyTavrinObjectPair(scene, assembly)
    # `first` is the plain language object, not its most derived class.
    assert type(pair.first) is tavrin.Object and pair.first.getUuid() == scene.getUuid()
    assert pair.second.getName().str() == "Scene"
    copies = [api.AssemblyTavrinObjectPair(other) for other in (pair, (scene, assembly), [scene.ball, assembly])]
    assert [(copy.first.getName(), copy.second.get().getName().str()) for copy in copies] == [
        ("Scene", "Scene"), ("Scene", "Scene"), ("Scene.ball", "Scene")]
    copies[0].first = None
    copies[0].second = zelk.AssemblyRef()
    assert copies[0].first is None and copies[0].second.get() is None
    assert pair.first is not None and pair.second.get() is not None
    assert api.AssemblyTavrinObjectPair((None, assembly)).first is None
    assert native.AssemblyTavrinObjectPair_first_get(api.AssemblyTavrinObjectPair()) is None


def test_export_document_of_an_assembly(simulation):
    result = api.load_from_string(simulation, THROWN, BUNDLES)
    exporter = api.ZelkToTavrinMapper(simulation, api.ZelkToTavrinTrimeshMode_INLINE)
    document = exporter.assemblyToDocument(result.assembly())
    assert type(document) is tavrin.Document
    assert document.getSourceId() == "tavrin_from_zelk"
    assert document.toSource() == exporter.assemblyToTavrin(result.assembly())
    again = api.load_from_string(zelk.Simulation(), document.toSource(), BUNDLES)
    assert again.errors() == ()


@pytest.mark.parametrize("cls", [tavrin.Physics3D_Bodies_RigidBody, zelk.Referenced, api.CachedShape],
                         ids=lambda cls: cls.__name__)
def test_a_class_without_constructor_refuses_one(cls):
    with pytest.raises(AttributeError, match="^No constructor defined$"):
        cls()


def test_ownership_flag_of_each_object_is_its_own():
    first, second = api.OptParams(), api.OptParams()
    assert first.thisown and second.thisown
    first.thisown = False
    assert not first.thisown and second.thisown
    first.thisown = True
    assert first.thisown
