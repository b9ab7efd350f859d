"""The viewer tool end to end: the scene graph it prints for a model with every
kind of visual and debug drawing, its exit statuses, reloading on change, and
(under a virtual display) one drawn box."""

import json
import math
import os
import re
import struct
import subprocess
import time
import zlib

import pytest

VIEW = os.environ["ZELKTAVRIN_VIEW"]
BUNDLES = os.environ["TAVRIN_BUNDLES_DIR"]
ARM = os.path.join(BUNDLES, "..", "examples", "arm", "Arm.tavrin")
ANSI = re.compile(r"\x1b\[[0-9;]*m")

TETRAHEDRON = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n"

SCENE = """Holder is Physics3D.Bodies.RigidBody:
    inertia.mass: 1
    contact is Physics3D.Charges.Box
    typed is Visuals.Geometries.Sphere:
        radius: 0.2
    relative is Visuals.Geometries.ExternalTriMeshGeometry:
        path: "meshes/part.obj"
Sub is Physics3D.System:
    inner is Physics3D.Bodies.RigidBody:
        inertia.mass: 1
        contact is Physics3D.Charges.Box
        can is Visuals.Geometries.Cylinder:
            radius: 0.1
            height: 0.5
        marked is Physics3D.Charges.MateConnector:
            .zelk_debug_render_frame: true
Scene is Physics3D.System:
    holder is Holder
    a is Physics3D.Bodies.RigidBody:
        inertia.mass: 1
        contact is Physics3D.Charges.Box
        box is Visuals.Geometries.Box:
            size: Math.Vec3.from_xyz(2, 4, 6)
            material is Visuals.Materials.TextureMaterial:
                path: "PNG"
        hull is Visuals.Geometries.ConvexMesh:
            vertices: [Math.Vec3.from_xyz(0, 0, 0), Math.Vec3.from_xyz(1, 0, 0), Math.Vec3.from_xyz(0, 1, 0), Math.Vec3.from_xyz(0, 0, 1)]
        mesh is Visuals.Geometries.ExternalTriMeshGeometry:
            path: "OBJ"
            scale: Math.Vec3.from_xyz(0.001, 0.001, 0.001)
            material is Visuals.Materials.TextureMaterial:
                path: "PNG"
        plain is Visuals.Geometries.Geometry
        c1 is Physics3D.Charges.MateConnector
        c2 is Physics3D.Charges.MateConnector
    b is Physics3D.Bodies.RigidBody:
        inertia.mass: 1
        contact is Physics3D.Charges.Box
        broken is Visuals.Geometries.ExternalTriMeshGeometry:
            path: "/nonexistent/broken.obj"
        c is Physics3D.Charges.MateConnector
    bare is Physics3D.Bodies.RigidBody:
        inertia.mass: 1
        contact is Physics3D.Charges.Box
    sub is Sub
    other is Physics3D.System:
        again is Physics3D.Bodies.RigidBody: sub.inner
    mate is Physics3D.Interactions.Hinge:
        charges: [a.c1, b.c, a.c2]
    range is Physics3D.Interactions.RotationalRange:
        charges: [a.c1, b.c]
        start: 0
        end: 7
"""


def one_box(name):
    return f"""Scene is Physics3D.System:
    {name} is Physics3D.Bodies.RigidBody:
        inertia.mass: 1
        contact is Physics3D.Charges.Box
        look is Visuals.Geometries.Box
"""


def write_png(path):
    """A 2 by 2 RGB image."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"\x00\xff\x00\x00\xff\x00\x00" * 2
    header = struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                     chunk(b"IEND", b""))


def view(*args, timeout=60):
    return subprocess.run([VIEW, "-b", BUNDLES, *map(str, args)], capture_output=True, text=True, timeout=timeout)


def geometry(name, shape, extents, triangles=0, texture=None, collisions=False):
    return {"kind": "geometry", "name": name, "shape": shape, "extents": extents, "collisions": collisions,
            "triangles": triangles, "texture": texture}


def unposed(line):
    """A scene line without the pose every line carries."""
    node = json.loads(line)
    assert len(node.pop("position")) == 3 and len(node.pop("rotation")) == 4, line
    return node


def test_scene_table(tmp_path):
    png, obj = tmp_path / "skin.png", tmp_path / "tetra.obj"
    write_png(png)
    obj.write_text(TETRAHEDRON)
    model = tmp_path / "Model.tavrin"
    model.write_text(SCENE.replace("PNG", str(png)).replace("OBJ", str(obj)))
    run = view("--headless", "--debug-frames", "--print-scene", "--frames", 1, "--fps", 0, model)
    assert run.returncode == 0, run.stderr
    lines = ANSI.sub("", run.stdout).splitlines()
    # The diagnostics name each visual's own line: in the body type, and inline.
    assert lines[:2] == [f"{model}:6:5 Path meshes/part.obj is not absolute",
                         f'{model}:39:9 Invalid .obj file "/nonexistent/broken.obj" of Scene.b.broken: it cannot be '
                         "opened (No such file or directory)"]
    spiral = geometry("", "Convex", [], collisions=True)
    assert [unposed(line) for line in lines[2:]] == [
        geometry("", "Sphere", [0.001]),  # the marker of the body without visuals
        geometry("Scene.sub.inner.can", "Cylinder", [0.1, 0.5]),  # once, though two systems reach it
        geometry("Scene.a.hull", "Convex", []),
        geometry("Scene.a.plain", None, []),
        geometry("Scene.a.mesh", "Sphere", [0], triangles=4, texture=str(png)),
        geometry("Scene.a.box", "Box", [1, 2, 3]),  # a primitive has no render data to texture
        geometry("Scene.holder.typed", "Sphere", [0.2]),
        geometry("Scene.holder.relative", None, []),
        geometry("Scene.b.broken", None, []),
        {"kind": "axes", "name": "Scene.a"},  # the mate's first two connectors of three
        {"kind": "axes", "name": "Scene.b"},
        spiral, spiral, spiral,  # 0 to pi, pi to 2 pi, 2 pi to 7
        {"kind": "axes", "name": "Scene.sub.inner"},  # the annotated connector
    ]
    # The same scene gives the same table.
    again = view("--headless", "--debug-frames", "--print-scene", "--frames", 1, "--fps", 0, model)
    assert again.stdout == run.stdout


def test_model_without_visuals_shows_its_contact_geometries_with_their_poses():
    # --print-scene alone draws one frame.
    run = view("--headless", "--print-scene", ARM, timeout=30)
    assert run.returncode == 0, run.stderr
    nodes = {node["name"]: node for node in map(json.loads, run.stdout.splitlines())}
    assert sorted(nodes) == ["Arm.arm.fore.arrow", "Arm.arm.fore.geometry", "Arm.arm.upper.arrow",
                             "Arm.arm.upper.geometry"]
    upper, fore = nodes["Arm.arm.upper.geometry"], nodes["Arm.arm.fore.geometry"]
    assert (upper["kind"], upper["shape"], upper["extents"], upper["collisions"]) == (
        "geometry", "Box", [0.04, 0.04, 0.25], True)
    assert fore["extents"] == [0.03, 0.03, 0.2]
    # The upper arm stands on the shoulder, the forearm on the elbow.
    assert upper["position"] == pytest.approx([0, 0, 0.25])
    assert fore["position"] == pytest.approx([0, 0, 0.7])
    assert upper["rotation"] == pytest.approx([0, 0, 0, 1])


@pytest.mark.parametrize("args, status", [
    ([], 2),
    (["--headless", "--screenshot", "x.ppm", "M"], 2),
    (["--frames", "1", "--seconds", "1", "M"], 2),
    (["--size", "640", "M"], 2),
    (["--headless", "--frames", "1", "BROKEN"], 1),
    (["--headless", "--frames", "1", "--fps", "0", "M"], 0),
])
def test_exit_status(tmp_path, args, status):
    (tmp_path / "M.tavrin").write_text(one_box("body"))
    (tmp_path / "BROKEN.tavrin").write_text("Scene is Physics3D.System:\n    body is Nowhere.Body\n")
    args = [str(tmp_path / (a + ".tavrin")) if a in ("M", "BROKEN") else a for a in args]
    run = view(*args)
    assert run.returncode == status, run.stderr
    if status == 2:
        assert "usage: zelktavrin-view" in run.stderr
    if status == 1:
        assert "BROKEN.tavrin:2:" in ANSI.sub("", run.stdout)


def test_missing_bundle_path(tmp_path):
    model = tmp_path / "M.tavrin"
    model.write_text(one_box("body"))
    run = subprocess.run([VIEW, "-b", str(tmp_path / "none"), "--headless", "--frames", "1", str(model)],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 2
    assert run.stdout == ""


def watched(tmp_path, steps):
    """Runs the viewer on a watched file while `steps` change it, one step
    every 0.8 s after the first poll; returns the finished run."""
    model = tmp_path / "Model.tavrin"
    model.write_text(one_box("first"))
    stamp = time.time() - 100
    os.utime(model, (stamp, stamp))
    model.read_bytes()
    atime_moves = os.stat(model).st_atime > stamp + 50
    os.utime(model, (stamp, stamp))
    process = subprocess.Popen([VIEW, "-b", BUNDLES, "--headless", "--watch", "--print-scene", "--fps", "100",
                                "--seconds", str(4.0 + 0.8 * len(steps)), str(model)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # The viewer's load reads the file, which moves its access time off the
    # stamp (as the read above showed this mount does); its first poll, a
    # third of a second after the load, takes the modification time the steps
    # change. Where reads leave access times alone, a fixed wait stands in.
    if atime_moves:
        deadline = time.monotonic() + 20.0
        while os.stat(model).st_atime < stamp + 50 and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.05)
        time.sleep(1.0)
    else:
        time.sleep(3.0)
    for i, step in enumerate(steps):
        step(model, stamp + 10 * (i + 1))
        time.sleep(0.8)
    out, err = process.communicate(timeout=60)
    assert process.returncode == 0, err
    return ANSI.sub("", out).splitlines()


def replace(text):
    def step(model, stamp):
        model.write_text(text)
        os.utime(model, (stamp, stamp))
    return step


def test_watch_replaces_the_scene_and_keeps_it_when_broken(tmp_path):
    lines = watched(tmp_path, [replace(one_box("second")),
                               replace("Scene is Physics3D.System:\n    body is Nowhere.Body\n")])
    assert len(lines) == 2, lines
    assert ":2:" in lines[0]  # the broken file's diagnostic
    assert json.loads(lines[1])["name"] == "Scene.second.look"


def test_watch_survives_a_removed_file(tmp_path):
    lines = watched(tmp_path, [lambda model, stamp: model.unlink(), replace(one_box("third"))])
    assert [json.loads(line)["name"] for line in lines] == ["Scene.third.look"]


@pytest.mark.skipif(not os.environ.get("DISPLAY"), reason="needs a display (ctest runs it under xvfb-run)")
def test_screenshot_shows_one_box(tmp_path):
    model, shot = tmp_path / "Box.tavrin", tmp_path / "shot.ppm"
    model.write_text(one_box("body"))
    run = view("--frames", 5, "--size", "320x240", "--screenshot", shot, model)
    assert run.returncode == 0, run.stderr
    magic, size, depth, pixels = shot.read_bytes().split(b"\n", 3)
    assert (magic, size, depth) == (b"P6", b"320 240", b"255")

    def pixel(x, y):
        at = (y * 320 + x) * 3
        return tuple(pixels[at:at + 3])
    background = (51, 51, 102)
    assert pixel(160, 120) != background
    for corner in [(0, 0), (319, 0), (0, 239), (319, 239)]:
        assert pixel(*corner) == background


@pytest.mark.skipif(not os.environ.get("DISPLAY"), reason="needs a display (ctest runs it under xvfb-run)")
def test_screenshot_alone_draws_the_arm_without_visuals_and_exits(tmp_path):
    shot = tmp_path / "arm.ppm"
    run = view("--size", "160x240", "--screenshot", shot, ARM, timeout=30)
    assert run.returncode == 0, run.stderr
    magic, size, depth, pixels = shot.read_bytes().split(b"\n", 3)
    assert (magic, size) == (b"P6", b"160 240")
    colours = {tuple(pixels[at:at + 3]) for at in range(0, len(pixels), 3)}
    background = (51, 51, 102)
    # The grey boxes, shaded: more than the background and greys alone.
    assert background in colours
    assert any(r == g == b and r > 0 for r, g, b in colours)


def test_arm_with_debug_frames_draws_its_wide_range_by_the_pieces_nearest_angle_0():
    # A robot joint's range reaches 1e10 rad each way unless given: the
    # elbow's is drawn by 64 pieces about angle 0, and the log says which.
    # (The shoulder's starts at the robot's base, on no body: not drawn.)
    run = view("--headless", "--debug-frames", "--print-scene", "--frames", 1, "--fps", 0, ARM)
    assert run.returncode == 0, run.stderr
    drawn = re.findall(r"The range from (\S+) to (\S+) rad is drawn as its 64 pieces from (\S+) to (\S+) rad only",
                       run.stderr)
    assert len(drawn) == 1, run.stderr
    start, end, low, high = map(float, drawn[0])
    assert (start, end) == (-1e10, 1e10)
    assert -32 * math.pi - 4 < low < 0 < high < 32 * math.pi + 4
    assert high - low == pytest.approx(64 * math.pi)
    nodes = [json.loads(line) for line in ANSI.sub("", run.stdout).splitlines()]
    assert any(node["kind"] == "geometry" and node["shape"] == "Convex" for node in nodes)


@pytest.mark.skipif(not os.environ.get("DISPLAY"), reason="needs a display (ctest runs it under xvfb-run)")
def test_screenshot_of_the_arm_shows_it_with_debug_frames_as_without(tmp_path):
    def arm_pixels(*flags):
        shot = tmp_path / f"arm{len(flags)}.ppm"
        run = view(*flags, "--size", "320x240", "--screenshot", shot, ARM, timeout=30)
        assert run.returncode == 0, run.stderr
        magic, size, depth, pixels = shot.read_bytes().split(b"\n", 3)
        assert (magic, size) == (b"P6", b"320 240")
        background = (51, 51, 102)
        return sum(tuple(pixels[at:at + 3]) != background for at in range(0, len(pixels), 3))
    plain, debug = arm_pixels(), arm_pixels("--debug-frames")
    # The camera frames the arm with its axes and spirals beside it: the arm
    # fills about as much of the picture as without them.
    assert plain > 1000
    assert 0.5 * plain < debug < 2 * plain
