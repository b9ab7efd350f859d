"""The three modules import in any order onto one shared type table."""
import itertools

import pytest
from conftest import BUNDLES, THROWN, run_child

MODULES = ["zelk", "tavrin", "ZelkTavrinPyApi"]


@pytest.mark.parametrize("order", list(itertools.permutations(MODULES)), ids="-".join)
def test_any_import_order_shares_one_type_table(order):
    child = run_child("""
import sys
%s
import ZelkTavrinPyApi as api, zelk
assert "swig_runtime_data4" in sys.modules
assert hasattr(sys.modules["swig_runtime_data4"], "type_pointer_capsule")
api.set_log_level("off")
simulation = zelk.Simulation()
result = api.load_from_string(simulation, %r, %r)
assert type(result.scene()).__name__ == "Physics3D_System"
assert simulation.add(result.assembly())
listener = api.InputSignalListener(result.assembly(), api.InputSignalQueue.create())
assert simulation.add(listener, api.InputSignalListener_RECOMMENDED_PRIO)
assert len(simulation.getEventListeners()) == 1
print("ok")
""" % ("\n".join("import " + module for module in order), THROWN, BUNDLES))
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip().endswith("ok")


# What the viewer part alone needs, and Assimp, which the engine never loads:
# it reads every mesh format itself.
LAZY_LIBRARIES = ("libosg", "libOpenThreads", "libGL", "libX11", "libzmq", "libassimp")
MAPPED = """
import sys

def lazy_libraries():
    with open("/proc/self/maps") as maps:
        names = {line.split()[-1].rsplit("/", 1)[-1] for line in maps if ".so" in line}
    return sorted({name.split(".so")[0] for name in names if name.startswith(%r)})
""" % (LAZY_LIBRARIES,)


@pytest.mark.parametrize("first_use", [
    "api.OsgRuvoAdapter",
    "api.RuvoOutputListener_RECOMMENDED_PRIO",
    "api.addVisuals",
    "native.RuvoInputListener_preFrame",
    "native.new_FileChangedListener",
    "__import__('zelkOSG').ExampleApplication",
    "[getattr(api, name) for name in api.__all__]",
])
def test_viewer_libraries_load_on_first_use_of_a_viewer_name(first_use):
    pytest.importorskip("zelkOSG")
    child = run_child(MAPPED + """
import ZelkTavrinPyApi as api
import _ZelkTavrinPyApi as native
assert lazy_libraries() == [], lazy_libraries()
assert "ZelkTavrinPyApiViewer" not in sys.modules
names = dir(api)
assert {"OsgRuvoAdapter", "addVisuals", "RuvoOutputListener_RECOMMENDED_PRIO"} <= set(names)
# A name that is none of the module's loads nothing.
assert not hasattr(api, "no_such_name") and not hasattr(native, "new_NoSuchClass")
assert "ZelkTavrinPyApiViewer" not in sys.modules
%s
assert {"libosg", "libzmq"} <= set(lazy_libraries()), lazy_libraries()
import ZelkTavrinPyApiViewer as part
# Every name of the viewer part is the main module's, as if defined there,
# and no name came or went from the listing.
assert api.OsgRuvoAdapter is part.OsgRuvoAdapter and api.OsgRuvoAdapter.__module__ == "ZelkTavrinPyApi"
assert api.RuvoOutputListener_RECOMMENDED_PRIO == native.RuvoOutputListener_RECOMMENDED_PRIO == 90
public = {name for name, value in vars(part).items() if not name.startswith("_") and type(value) is not type(sys)}
assert public <= set(vars(api)), public - set(vars(api))
assert dir(api) == names
assert repr(api.RuvoInputListenerShared()).startswith("<ZelkTavrinPyApi.RuvoInputListenerShared;")
print("ok")
""" % first_use)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip().endswith("ok")


def test_mesh_files_are_read_without_assimp(tmp_path):
    (tmp_path / "triangle.stl").write_text(
        "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
        "endloop\nendfacet\nendsolid t\n")
    (tmp_path / "triangle.dae").write_text(
        '<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">'
        '<library_geometries><geometry id="g"><mesh><source id="p"><float_array id="a" count="9">0 0 0 1 0 0 0 1 0'
        '</float_array><technique_common><accessor source="#a" count="3" stride="3"><param name="X" type="float"/>'
        '<param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>'
        '<vertices id="v"><input semantic="POSITION" source="#p"/></vertices><triangles count="1">'
        '<input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles></mesh></geometry>'
        '</library_geometries><library_visual_scenes><visual_scene id="s"><node id="n">'
        '<instance_geometry url="#g"/></node></visual_scene></library_visual_scenes>'
        '<scene><instance_visual_scene url="#s"/></scene></COLLADA>')
    for kind in ("stl", "dae"):
        (tmp_path / ("robot_%s.urdf" % kind)).write_text(
            '<robot name="r"><link name="base"><inertial><mass value="1"/>'
            '<inertia ixx="1" ixy="0" ixz="0" iyy="1" iyz="0" izz="1"/></inertial>'
            '<collision><geometry><mesh filename="triangle.%s"/></geometry></collision></link></robot>' % kind)
        (tmp_path / ("Robot_%s.tavrin" % kind)).write_text(
            'import "%s" as Imported\nScene is Physics3D.System:\n    robot is Imported\n'
            % (tmp_path / ("robot_%s.urdf" % kind)))
    child = run_child(MAPPED + """
import ZelkTavrinPyApi as api, zelk
def triangles(path):
    result = api.load_from_file(zelk.Simulation(), path, %r)
    assert list(api.get_error_strings(result.errors())) == []
    return [(shape.getTypeName(), shape.getNumTriangles())
            for assembly in [result.assembly()] + list(result.assembly().getAssemblies())
            for body in assembly.getRigidBodies() for geometry in body.getGeometries()
            for shape in geometry.getShapes()]
assert lazy_libraries() == [], lazy_libraries()
assert triangles(%r) == [("Trimesh", 1)]
assert lazy_libraries() == [], lazy_libraries()
assert triangles(%r) == [("Trimesh", 1)]
assert lazy_libraries() == [], lazy_libraries()
print("ok")
""" % (BUNDLES, str(tmp_path / "Robot_stl.tavrin"), str(tmp_path / "Robot_dae.tavrin")))
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip().endswith("ok")
