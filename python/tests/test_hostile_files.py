"""Hostile files named as meshes by a model or by a URDF (through a package
path too), and hostile robot descriptions: each load ends in its diagnostic,
at once and within bounded memory, from the load tool (status 1, no
sanitizer report, no leak) and from load_from_file alike."""
import os
import struct
import subprocess
import time
import zlib

import pytest

import ZelkTavrinPyApi as api
import zelk
from conftest import BUNDLES

LOAD = os.environ.get("ZELKTAVRIN_LOAD")
OTHER_FORMAT = ("is in no format read here; the formats read are STL (.stl), COLLADA (.dae) and "
                "Wavefront OBJ (.obj)")
GIB = 1 << 30

# The tool under the sanitizers reports leaks; the interpreter's preloads are
# not for it.
TOOL_ENV = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
TOOL_ENV["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0"


# Starts a command from a small process of its own, its standard output and
# error to the files given, ended after the seconds given; prints its status
# and peak resident bytes. A process's peak starts at the size of the process
# it was started from, and this interpreter's (with the sanitizer's runtime)
# is hundreds of megabytes.
SPAWN = """import os, signal, sys
seconds, out, err = sys.argv[1:4]
pid = os.fork()
if pid == 0:
    os.dup2(os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 1)
    os.dup2(os.open(err, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 2)
    signal.alarm(int(seconds))
    os.execv(sys.argv[4], sys.argv[4:])
_, status, usage = os.wait4(pid, 0)
print(os.waitstatus_to_exitcode(status), usage.ru_maxrss * 1024)
"""


def run_load(model, scratch, timeout=120):
    """Runs the load tool on the model: its status, standard output, standard
    error, peak resident bytes and seconds."""
    out, err = scratch / "load.out", scratch / "load.err"
    start = time.monotonic()
    spawned = subprocess.run(["/usr/bin/python3", "-c", SPAWN, str(timeout), str(out), str(err),
                              LOAD, "-b", BUNDLES, str(model)], capture_output=True, text=True, env=TOOL_ENV)
    took = time.monotonic() - start
    assert spawned.returncode == 0, spawned.stderr
    status, peak = (int(word) for word in spawned.stdout.split())
    return status, out.read_text(), err.read_text(), peak, took


def collada(nodes):
    return ('<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">'
            '<library_visual_scenes><visual_scene id="s">' + nodes + '</visual_scene></library_visual_scenes>'
            '<scene><instance_visual_scene url="#s"/></scene></COLLADA>').encode()


TET_GEOMETRY = ('<library_geometries><geometry id="tet"><mesh><source id="pos">{array}<technique_common>'
                '<accessor source="#pos-array" count="4" stride="3"><param name="X" type="float"/>'
                '<param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>'
                '<vertices id="vtx"><input semantic="POSITION" source="#pos"/></vertices>{triangles}</mesh></geometry>'
                '</library_geometries>')
TET_ARRAY = '<float_array id="pos-array" count="12">0 0 0 1 0 0 0 1 0 0 0 1</float_array>'
TET_TRIANGLES = ('<triangles count="4"><input semantic="VERTEX" source="#vtx" offset="0"/>'
                 '<p>{}</p></triangles>')


def tet_collada(nodes='<node><instance_geometry url="#tet"/></node>', library_nodes="", array=TET_ARRAY,
                triangles=TET_TRIANGLES.format("0 2 1 0 1 3 0 3 2 1 2 3")):
    """A COLLADA document of one tetrahedron, placed by the scene's nodes."""
    return ('<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">'
            + TET_GEOMETRY.format(array=array, triangles=triangles)
            + (f"<library_nodes>{library_nodes}</library_nodes>" if library_nodes else "")
            + '<library_visual_scenes><visual_scene id="s">' + nodes + '</visual_scene></library_visual_scenes>'
            '<scene><instance_visual_scene url="#s"/></scene></COLLADA>').encode()


def ten_per_level(levels):
    """Library nodes each instancing the next ten times, the last the tetrahedron."""
    library = "".join(f'<node id="l{i}">' + f'<instance_node url="#l{i + 1}"/>' * 10 + "</node>" for i in range(levels))
    return tet_collada('<node><instance_node url="#l0"/></node>',
                       library + f'<node id="l{levels}"><instance_geometry url="#tet"/></node>')


SELF_INSTANCE = ('<node><instance_node url="#a"/></node>',
                 '<node id="a"><instance_geometry url="#tet"/><instance_node url="#a"/></node>')


def bomb_3mf():
    """A zip whose one entry claims to inflate to 1.9 GiB."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = bytes(1 << 20)
    data = b"".join(packer.compress(zeros) for _ in range(32)) + packer.flush()
    name = b"3D/3dmodel.model"
    header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, 0, len(data), 1900 << 20, len(name), 0)
    return header + name + data


def binary_stl(triangles):
    """A binary STL of the given triangles (three corners each)."""
    body = b"".join(struct.pack("<12f2x", 0, 0, 1, *[c for corner in t for c in corner]) for t in triangles)
    return bytes(80) + struct.pack("<I", len(triangles)) + body


def grid_stl(path, nx, ny):
    """Writes a binary STL grid of nx by ny squares, two triangles each."""
    with open(path, "wb") as f:
        f.write(bytes(80) + struct.pack("<I", 2 * nx * ny))
        for i in range(nx):
            row = bytearray()
            for j in range(ny):
                x, y = float(i), float(j)
                row += struct.pack("<12f2x", 0, 0, 1, x, y, 0, x + 1, y, 0, x + 1, y + 1, 0)
                row += struct.pack("<12f2x", 0, 0, 1, x, y, 0, x + 1, y + 1, 0, x, y + 1, 0)
            f.write(row)


def huge_face(path):
    """Writes an OBJ of three vertices and one face of 120 million corners."""
    with open(path, "wb") as f:
        f.write(b"v 0 0 0\nv 1 0 0\nv 0 1 0\nf")
        corners = b" 1" * 1_000_000
        for _ in range(120):
            f.write(corners)
        f.write(b"\n")


PLY_FACE = (b"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
            b"element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
            b"3 0 1 2000000000\n")

def invalid(extension, reason):
    """The diagnostic of a mesh file that gives no mesh: its format, the file,
    the geometry's holder and the reason (the file and holder filled in by the
    test)."""
    return f'Invalid {extension} file "{{path}}" of {{holder}}: {reason}'


CYCLE = "an <instance_node> makes a cycle: a node instances itself or a node that holds it"

# Each hostile mesh: its file name, a maker of its bytes (given the folder,
# so that it may put files beside it) and the diagnostic it must give.
MESHES = [
    ("nested.dae", lambda d: collada("<node>" * 100_000 + "</node>" * 100_000),
     invalid(".dae", "its elements are nested deeper than 100 levels")),
    ("self_instance.dae", lambda d: tet_collada(*SELF_INSTANCE), invalid(".dae", CYCLE)),
    ("face.ply", lambda d: PLY_FACE, OTHER_FORMAT),
    ("small.off", lambda d: b"OFF\n3 1 0\n0 0 0\n1 0 0\n0", OTHER_FORMAT),
    ("faces.off", lambda d: b"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4 0 1 2 3000000000\n\n\n\n\n", OTHER_FORMAT),
    ("damaged.3mf", lambda d: b"PK\x03\x04\x14\x00\x00\x00\x08\x00" + b"\xff" * 60, OTHER_FORMAT),
    ("header.ply", lambda d: PLY_FACE[:PLY_FACE.index(b"end_header")], OTHER_FORMAT),
    ("fifo.gltf", lambda d: (os.mkfifo(d / "fifo.bin"),
                             b'{"asset":{"version":"2.0"},"buffers":[{"uri":"fifo.bin","byteLength":36}]}')[1],
     OTHER_FORMAT),
    ("escape.gltf", lambda d: (d.parent.joinpath("secret.bin").write_bytes(bytes(36)),
                               b'{"asset":{"version":"2.0"},"buffers":[{"uri":"../secret.bin","byteLength":36}]}')[1],
     OTHER_FORMAT),
    ("bomb.3mf", lambda d: bomb_3mf(), OTHER_FORMAT),
    ("pipe.stl", lambda d: os.mkfifo(d / "pipe.stl"), invalid(".stl", "it is not a regular file")),
    ("nan.stl", lambda d: binary_stl([[(0, 0, 0), (1, 0, 0), (0, float("nan"), 0)]]),
     invalid(".stl", "a corner of triangle 1 is not finite")),
    ("ancestor.dae", lambda d: tet_collada('<node id="up"><node><instance_geometry url="#tet"/>'
                                           '<instance_node url="#up"/></node></node>'), invalid(".dae", CYCLE)),
    ("two_node_cycle.dae", lambda d: tet_collada('<node><instance_node url="#a"/></node>',
                                                 '<node id="a"><instance_node url="#b"/></node><node id="b">'
                                                 '<instance_geometry url="#tet"/><instance_node url="#a"/></node>'),
     invalid(".dae", CYCLE)),
    ("name_array.dae", lambda d: tet_collada(array='<Name_array id="pos-array" count="12">a b c d e f g h i j k l'
                                                   '</Name_array>'),
     invalid(".dae", "the positions of a mesh are read from a <Name_array>, not a <float_array>")),
    ("six_levels.dae", lambda d: ten_per_level(6), invalid(".dae", "it holds 4000000 triangles, more than the")),
    ("seven_levels.dae", lambda d: ten_per_level(7), invalid(".dae", "it holds 40000000 triangles, more than the")),
    ("commented_out.dae", lambda d: tet_collada(triangles="<!--" + TET_TRIANGLES.format("0 1 2") + "-->"),
     invalid(".dae", "its scene places no triangle")),
    ("minus_one.dae", lambda d: tet_collada(triangles=TET_TRIANGLES.replace("4", "1").format("0 1 -1")),
     invalid(".dae", "a <p> holds -1, which is not an index")),
    ("index_2_32.dae", lambda d: tet_collada(triangles=TET_TRIANGLES.replace("4", "1").format("0 1 4294967296")),
     invalid(".dae", "a <p> holds the index 4294967296, past the end of any array")),
    ("outside.dae", lambda d: (d.joinpath("other.dae").write_bytes(tet_collada()),
                               tet_collada(f'<node><instance_node url="file://{d}/other.dae#n"/></node>'))[1],
     invalid(".dae", "an <instance_node> names no node of the document; nothing outside the file is read")),
    # TinyXML ends an instruction at its first '>', and the nodes after it
    # nest past any stack.
    ("hidden_nesting.dae", lambda d: collada("<?x >" + "<node>" * 100_000 + "</node>" * 100_000),
     invalid(".dae", "it holds a processing instruction")),
    # A polygon with a hole: refused by name, where the hole used to be
    # dropped.
    ("hole.dae", lambda d: tet_collada(triangles='<polygons count="1"><input semantic="VERTEX" source="#vtx" '
                                                 'offset="0"/><ph><p>0 1 2</p><h>3 1 2</h></ph></polygons>'),
     invalid(".dae", "a <polygons> holds a <ph>, a polygon with holes, which is not read")),
    # One face of 120 million corners (240 MB): refused at the triangle cap.
    ("huge_face.obj", lambda d: huge_face(d / "huge_face.obj"),
     invalid(".obj", "line 4: it holds more than the 10000000 triangles a mesh may have")),
]

MESH_MODEL = """Scene is Physics3D.System:
    body is Physics3D.Bodies.RigidBody:
        inertia.mass: 1
        mesh is Physics3D.Charges.ExternalTriMeshGeometry:
            path: "{path}"
"""


def make_mesh(folder, name, maker):
    folder.mkdir(exist_ok=True)
    content = maker(folder)
    if content is not None:
        (folder / name).write_bytes(content)
    return folder / name


def check_load(model, scratch, expected, place=None):
    """The tool exits 1 with the expected diagnostic (at `place`, the file and
    line:column it begins with, when given), in time and memory, with no
    sanitizer report; load_from_file returns it too."""
    status, out, err, peak, took = run_load(model, scratch)
    assert status == 1, (out, err[-2000:])
    assert any(expected in line and line.startswith(place or "") for line in out.splitlines()), out
    assert "Sanitizer" not in err, err[-4000:]
    assert peak < GIB and took < 60, (peak, took)
    result = api.load_from_file(zelk.Simulation(), str(model), BUNDLES)
    texts = api.get_error_strings(result.errors())
    assert any(expected in text for text in texts), texts


@pytest.mark.skipif(not LOAD, reason="the load tool's path is not given")
@pytest.mark.parametrize("name, maker, expected", MESHES, ids=[m[0] for m in MESHES])
def test_hostile_mesh_named_by_a_model(tmp_path, name, maker, expected):
    mesh = make_mesh(tmp_path / "meshes", name, maker)
    model = tmp_path / "Model.tavrin"
    model.write_text(MESH_MODEL.format(path=mesh))
    check_load(model, tmp_path, expected.format(path=mesh, holder="Scene.body"), f"{model}:4:9 ")


INERTIAL = '<inertial><mass value="1"/><inertia ixx="1" ixy="0" ixz="0" iyy="1" iyz="0" izz="1"/></inertial>'
ROBOT_MODEL = """import "{urdf}" as Robot
Scene is Physics3D.System:
    package is Urdf.PackagePath:
        name: "parts"
        path: "{folder}"
    robot is Robot
"""


@pytest.mark.skipif(not LOAD, reason="the load tool's path is not given")
@pytest.mark.parametrize("name, maker, expected", MESHES[:4], ids=[m[0] for m in MESHES[:4]])
def test_hostile_mesh_named_by_a_urdf_package(tmp_path, name, maker, expected):
    mesh = make_mesh(tmp_path / "parts", name, maker)
    urdf = tmp_path / "robot.urdf"
    urdf.write_text(f'<robot name="r">\n  <link name="a">{INERTIAL}\n'
                    f'    <collision><geometry><mesh filename="package://parts/{name}"/></geometry></collision>\n'
                    '  </link>\n</robot>\n')
    model = tmp_path / "Model.tavrin"
    model.write_text(ROBOT_MODEL.format(urdf=urdf, folder=tmp_path / "parts"))
    check_load(model, tmp_path, expected.format(path=mesh, holder="Scene.robot.a"))


# Hostile robot descriptions: the URDF, and the diagnostic it must give.
ROBOTS = [
    ("nesting inside a link",
     f'<robot name="r"><link name="a">{INERTIAL}' + "<x>" * 100_000 + "</x>" * 100_000 + "</link></robot>",
     "could not be read: its elements are nested deeper than 100 levels"),
    ("box of negative and huge size",
     f'<robot name="r"><link name="a">{INERTIAL}<collision><geometry><box size="-1 1e308 1e308"/></geometry>'
     '</collision></link></robot>',
     "cannot be used: x is -1; it must not be negative"),
    ("a chain of 100,000 links",
     '<robot name="r">\n' + "".join(f'<link name="l{i}"/>\n' for i in range(100_000)) +
     "".join(f'<joint name="j{i}" type="continuous"><parent link="l{i - 1}"/><child link="l{i}"/></joint>\n'
             for i in range(1, 100_000)) + "</robot>\n",
     "could not be read: the robot has 100000 links, more than the 20000 a robot may have"),
    ("nesting hidden after a processing instruction",
     f'<robot name="r"><link name="a">{INERTIAL}<?x >' + "<x>" * 100_000 + "</x>" * 100_000 + "</link></robot>",
     "could not be read: it holds a processing instruction"),
    # TinyXML takes a form feed for a blank.
    ("20,001 links written with form feeds",
     '<robot name="r">\n' + "".join(f'<link\fname="l{i}"/>\n' for i in range(20_001)) +
     "".join(f'<joint name="j{i}" type="continuous"><parent link="l{i - 1}"/><child link="l{i}"/></joint>\n'
             for i in range(1, 20_001)) + "</robot>\n",
     "could not be read: the robot has 20001 links, more than the 20000 a robot may have"),
]


@pytest.mark.skipif(not LOAD, reason="the load tool's path is not given")
@pytest.mark.parametrize("what, urdf_text, expected", ROBOTS, ids=[r[0] for r in ROBOTS])
def test_hostile_robot(tmp_path, what, urdf_text, expected):
    urdf = tmp_path / "robot.urdf"
    urdf.write_text(urdf_text)
    model = tmp_path / "Model.tavrin"
    model.write_text(ROBOT_MODEL.format(urdf=urdf, folder=tmp_path))
    check_load(model, tmp_path, expected)


# A large valid mesh loads: 200,000 triangles on 100,701 shared corners. The
# grid is flat, which encloses no volume: the body is given the tensor and
# centre of mass it could not give.
@pytest.mark.skipif(not LOAD, reason="the load tool's path is not given")
def test_large_binary_stl_loads(tmp_path):
    mesh = tmp_path / "grid.stl"
    grid_stl(mesh, 500, 200)
    model = tmp_path / "Model.tavrin"
    model.write_text(MESH_MODEL.format(path=mesh)
                     + "".join(f"        inertia.tensor.e{i}{i}: 1\n" for i in range(3))
                     + "        kinematics.local_cm_transform.position.z: 0\n")
    status, out, err, peak, took = run_load(model, tmp_path)
    assert (status, out) == (0, ""), err[-2000:]
    assert "Sanitizer" not in err
    assert peak < GIB, peak


# A <float_array> or <p> whose count says 9, followed by 100 MB of numbers:
# refused once the list passes its count, within the memory of the file
# itself (the file is read whole) beside what a small mesh's load takes.
@pytest.mark.skipif(not LOAD, reason="the load tool's path is not given")
@pytest.mark.parametrize("what, part, reason", [
    ("float_array", "array", "a <float_array> holds more than the 9 values its count says"),
    ("p", "triangles", "a <triangles> of 3 holds more than the 9 indices its count announces"),
])
def test_long_list_is_refused_within_the_file_size(tmp_path, what, part, reason):
    small = tmp_path / "small.dae"
    small.write_bytes(tet_collada())
    model = tmp_path / "Model.tavrin"
    model.write_text(MESH_MODEL.format(path=small))
    status, out, err, baseline, took = run_load(model, tmp_path)
    assert (status, out) == (0, ""), err[-2000:]

    numbers = "0 1 2 " * ((100 << 20) // 6)
    mesh = tmp_path / "long.dae"
    if part == "array":
        mesh.write_bytes(tet_collada(array=f'<float_array id="pos-array" count="9">{numbers}</float_array>'))
    else:
        mesh.write_bytes(tet_collada(triangles=TET_TRIANGLES.replace("4", "3").format(numbers)))
    size = mesh.stat().st_size
    model.write_text(MESH_MODEL.format(path=mesh))
    status, out, err, peak, took = run_load(model, tmp_path)
    assert status == 1, (out, err[-2000:])
    assert invalid(".dae", reason).format(path=mesh, holder="Scene.body") in out, out
    assert "Sanitizer" not in err, err[-4000:]
    assert peak - baseline < 1.5 * size and took < 60, (peak - baseline, size, took)
