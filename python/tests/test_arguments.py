"""Every bad argument raises its message and never crashes the interpreter:
each row runs in a child interpreter, so that a crash fails only its row."""
import pytest
from conftest import BUNDLES, PENDULUM, THROWN, run_child

LOAD_PROTOTYPES = (
    "Wrong number or type of arguments for overloaded function 'load_from_file'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    zelktavrin::load_from_file(zelkSDK::Simulation *,std::string const &,std::string const &,zelktavrin::OptParams)\n"
    "    zelktavrin::load_from_file(zelkSDK::Simulation *,std::string const &,std::string const &)\n")

SETUP = """
import ZelkTavrinPyApi as api, tavrin, zelk
api.set_log_level("off")
sim = zelk.Simulation()
scene = api.parse_and_evaluate_string(%r, %r, "").first
""" % (BUNDLES, THROWN)

ROWS = [
    ("bool refuses 1", "scene.toJson(1)", "TypeError", "in method 'Object_toJson', argument 2 of type 'bool'"),
    ("bool takes True", "scene.toJson(True); raise TypeError('ok')", "TypeError", "ok"),
    ("int range", "zelk.RigidBody().setMotionControl(2**31)", "OverflowError",
     "in method 'RigidBody_setMotionControl', argument 2 of type 'int'"),
    ("bytes for a string", "api.set_log_level(b'warn')", "TypeError",
     "in method 'set_log_level', argument 1 of type 'std::string const &'"),
    ("None for a reference", "api.get_error_strings(None)", "ValueError",
     "invalid null reference in method 'get_error_strings', argument 1 of type 'tavrin::Errors const &'"),
    ("not errors", "api.get_error_strings([1])", "TypeError",
     "in method 'get_error_strings', argument 1 of type 'tavrin::Errors const &'"),
    ("None for a value", "api.OptParams().with_model_name(None)", "TypeError",
     "in method 'OptParams_with_model_name', argument 2 of type 'std::string'"),
    ("None for an object to map", "api.TavrinToZelkMapper(sim, 'x').mapObject(None)", "ValueError",
     "invalid null reference in method 'TavrinToZelkMapper_mapObject', argument 2 of type "
     "'std::shared_ptr< tavrin::Core::Object >'"),
    ("mapper without simulation", "api.TavrinToZelkMapper(None, 'x')", "ValueError",
     "invalid null reference in method 'new_TavrinToZelkMapper', argument 1 of type 'zelkSDK::Simulation *'"),
    ("None for an assembly to export", "api.ZelkToTavrinMapper(sim, 1).assemblyToTavrin(None)", "ValueError",
     "invalid null reference in method 'ZelkToTavrinMapper_assemblyToTavrin', argument 2 of type "
     "'zelk::ref_ptr< zelkSDK::Assembly > const &'"),
    ("an empty assembly to export", "api.ZelkToTavrinMapper(sim, 1).assemblyToTavrin(zelk.AssemblyRef())", "ValueError",
     "invalid null reference in method 'ZelkToTavrinMapper_assemblyToTavrin', argument 2 of type "
     "'zelk::ref_ptr< zelkSDK::Assembly > const &'"),
    ("five arguments", "api.load_from_file(sim, %r, %r, api.OptParams(), 5)" % (PENDULUM, BUNDLES), "TypeError",
     "load_from_file expected at most 4 arguments, got 5\nAdditional information:\n" + LOAD_PROTOTYPES),
    ("two arguments", "api.load_from_file(sim, %r)" % PENDULUM, "TypeError", LOAD_PROTOTYPES),
    ("None as options", "api.load_from_file(sim, %r, %r, None)" % (PENDULUM, BUNDLES), "TypeError", LOAD_PROTOTYPES),
    ("empty engine reference", "zelk.AssemblyRef().getName()", "ValueError",
     "the reference holds no object (getName)"),
    ("no mapper in a result", "api.Result(None, None, [], None).to_zelk_mapper().getSourceId()", "AttributeError",
     "'NoneType' object has no attribute 'getSourceId'"),
    ("six arguments to the mapper", "api.TavrinToZelkMapper(sim, 'x', None, None, None, None)", "TypeError",
     "new_TavrinToZelkMapper expected at most 5 arguments, got 6\nAdditional information:\n"
     "Wrong number or type of arguments for overloaded function 'new_TavrinToZelkMapper'."),
    ("mapper without a reporter",
     "api.TavrinToZelkMapper(sim, 'x', api.ZelkCache(), api.TavrinMaterialManager(), None)", "ValueError",
     "invalid null reference in method 'new_TavrinToZelkMapper', argument 5 of type "
     "'std::shared_ptr< tavrin::ErrorReporter >'"),
    ("no scene to merge", "api.TavrinMaterialManager().registerAndMergeScene(None)", "ValueError",
     "invalid null reference in method 'TavrinMaterialManager_registerAndMergeScene', argument 2 of type "
     "'tavrin::Physics3D::System const &'"),
    ("an empty diagnostic in a list", "api.get_error_strings([None])", "TypeError",
     "in method 'get_error_strings', argument 1 of type 'tavrin::Errors const &'"),
    ("no plugin", "api.parseWithPlugin(None, 'a.urdf')", "RuntimeError", "parseWithPlugin: no plugin given"),
    ("native failure", "api.set_log_level('loud')", "RuntimeError", "loud is not a valid loglevel"),
    ("precision is unsigned", "api.ZelkToTavrinMapper(sim, 0, -1)", "TypeError",
     "Wrong number or type of arguments for overloaded function 'new_ZelkToTavrinMapper'."),
    ("index is unsigned", "api.ZelkToTavrinMapper(sim, 1).nameWithIndexOrUuid('w', -1, zelk.Uuid())",
     "OverflowError", "in method 'ZelkToTavrinMapper_nameWithIndexOrUuid', argument 3 of type 'size_t'"),
    ("a name as bytes", "api.ZelkToTavrinMapper(sim, 1).nameWithIndexOrUuid(b'wheel', 3, zelk.Uuid())",
     "TypeError", "in method 'ZelkToTavrinMapper_nameWithIndexOrUuid', argument 2 of type 'zelk::Name const &'"),
    ("a name as an engine name", "api.ZelkToTavrinMapper(sim, 1).nameOrUuid(zelk.Name('a'), zelk.Uuid())",
     "TypeError", "in method 'ZelkToTavrinMapper_nameOrUuid', argument 2 of type 'zelk::Name const &'"),
    ("no uuid to name", "api.ZelkToTavrinMapper(sim, 1).nameOrUuid('a', None)", "ValueError",
     "invalid null reference in method 'ZelkToTavrinMapper_nameOrUuid', argument 3 of type 'zelk::Uuid const &'"),
    ("None for an assembly to make a document of", "api.ZelkToTavrinMapper(sim, 1).assemblyToDocument(None)",
     "ValueError", "invalid null reference in method 'ZelkToTavrinMapper_assemblyToDocument', argument 2 of type "
     "'zelk::ref_ptr< zelkSDK::Assembly > const &'"),
    ("None as the mapper's cache", "api.TavrinToZelkMapper(sim, 'x', None)", "TypeError",
     "Wrong number or type of arguments for overloaded function 'new_TavrinToZelkMapper'."),
    ("None as the mapper's material manager", "api.TavrinToZelkMapper(sim, 'x', api.ZelkCache(), None)", "TypeError",
     "Wrong number or type of arguments for overloaded function 'new_TavrinToZelkMapper'."),
    ("None for a terrain", "api.TavrinToZelkMapper(sim, 'x').getZelkTerrainFor(None)", "ValueError",
     "invalid null reference in method 'TavrinToZelkMapper_getZelkTerrainFor', argument 2 of type "
     "'std::shared_ptr< tavrin::Terrain::Terrain > const &'"),
    ("a cache that holds none", "api.TavrinToZelkMapper(sim, 'x').getZelkCache().isConsumed('a')", "ValueError",
     "invalid null reference in method 'ZelkCache_isConsumed', argument 1 of type 'zelktavrin::ZelkCache const *'"),
    ("a uuid as bytes", "api.ZelkCache().isConsumed(b'a')", "TypeError",
     "in method 'ZelkCache_isConsumed', argument 2 of type 'std::string const &'"),
    ("None as a pair's assembly", "api.AssemblyTavrinObjectPair(scene, None)", "TypeError",
     "Wrong number or type of arguments for overloaded function 'new_AssemblyTavrinObjectPair'."),
    ("a sequence of three as a pair", "api.AssemblyTavrinObjectPair([scene, zelk.AssemblyRef(), 3])", "TypeError",
     "Wrong number or type of arguments for overloaded function 'new_AssemblyTavrinObjectPair'."),
    ("a pair of the wrong kinds", "api.AssemblyTavrinObjectPair((zelk.AssemblyRef(), scene))", "TypeError",
     "Wrong number or type of arguments for overloaded function 'new_AssemblyTavrinObjectPair'."),
    ("None set as a pair's assembly", "api.AssemblyTavrinObjectPair().second = None", "ValueError",
     "invalid null reference in method 'AssemblyTavrinObjectPair_second_set', argument 2 of type "
     "'zelk::ref_ptr< zelkSDK::Assembly > const &'"),
]


@pytest.mark.parametrize("name, call, kind, message", ROWS, ids=[row[0] for row in ROWS])
def test_bad_argument_raises_its_message(name, call, kind, message):
    child = run_child(SETUP + """
try:
    %s
except Exception as e:
    print(type(e).__name__)
    print(str(e), end="")
else:
    print("no exception")
""" % call)
    assert child.returncode == 0, child.stderr
    raised, _, text = child.stdout.partition("\n")
    assert raised == kind
    assert text.startswith(message), text
