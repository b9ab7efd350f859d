"""Every link of a URDF robot stands where its file puts it: each robot of
Debian's dart-doc package that loads, and small robots written here, loaded
with its root link held, each link's world pose compared with the forward
kinematics of the file (computed in urdf_kinematics.py from the file's own
origins and joint axes), at rest and again after a motor has driven each
moving joint for a while."""
import os

import pytest

import ZelkTavrinPyApi as api
import zelk
from conftest import BUNDLES
from urdf_kinematics import check_poses, forward, read_urdf

CORPUS = "/usr/share/doc/dart/data"

INERTIAL = ('<inertial><origin xyz="0.01 0.02 0.03" rpy="0.1 0.2 0.3"/><mass value="1"/>'
            '<inertia ixx="0.01" ixy="0" ixz="0" iyy="0.02" iyz="0" izz="0.03"/></inertial>')


def link(name, body=INERTIAL):
    return f'  <link name="{name}">{body}</link>\n'


def joint(name, kind, parent, child, xyz, rpy, axis="0 0 1", extra=""):
    axis_element = f'<axis xyz="{axis}"/>' if kind not in ("fixed", "floating") else ""
    return (f'  <joint name="{name}" type="{kind}"><origin xyz="{xyz}" rpy="{rpy}"/>'
            f'<parent link="{parent}"/><child link="{child}"/>{axis_element}{extra}</joint>\n')


def robot(body):
    return f'<?xml version="1.0"?>\n<robot name="written">\n{body}</robot>\n'


LIMIT = '<limit lower="-2" upper="2" effort="10" velocity="1"/>'

WRITTEN = {
    # A tool welded at a turned origin below a hinge, and a finger hinged to
    # the tool.
    "a fixed joint with a rotation under a revolute one": robot(
        link("base") + link("arm") + link("tool") + link("finger")
        + joint("shoulder", "revolute", "base", "arm", "0.1 0 0.3", "0.3 -0.2 0.7", "0 1 0", LIMIT)
        + joint("weld", "fixed", "arm", "tool", "0 0.2 0.4", "-1.57 0.4 2.1")
        + joint("knuckle", "continuous", "tool", "finger", "0.05 0 0.1", "0 0.5 0", "1 0 0",
                '<limit effort="1" velocity="1"/>')),
    # Frame links without mass welded at turned origins: a flange between
    # two links with mass, and a chain of two frames at the end.
    "a massless link behind a rotated weld": robot(
        link("base") + link("arm") + link("flange", "") + link("hand") + link("frame", "") + link("tip", "")
        + joint("shoulder", "revolute", "base", "arm", "0 0 0.2", "0 0 0", "0 0 1", LIMIT)
        + joint("to_flange", "fixed", "arm", "flange", "0 0 0.5", "0 1.5707963 0")
        + joint("to_hand", "fixed", "flange", "hand", "0.1 0 0", "0.7 0 -0.4")
        + joint("to_frame", "fixed", "hand", "frame", "0 0.1 0", "3.14159 0 0")
        + joint("to_tip", "fixed", "frame", "tip", "0.02 0 0.03", "0 0 -0.785")),
    # The Panda's hand: turned on its flange, with a finger sliding along its
    # y axis, and a slide with a turned origin and an axis of no unit length.
    "a prismatic joint after a rotated weld": robot(
        link("base") + link("hand") + link("finger") + link("slide")
        + joint("hand_joint", "fixed", "base", "hand", "0 0 0.107", "0 0 -0.785398163397")
        + joint("finger_joint", "prismatic", "hand", "finger", "0 0 0.0584", "0 0 0", "0 1 0",
                '<limit lower="0" upper="0.04" effort="20" velocity="0.2"/>')
        + joint("slide_joint", "prismatic", "hand", "slide", "0.1 0 0", "0.2 0.3 0.4", "2 0 -1", LIMIT)),
    # A link with three collision elements, each at an origin of its own,
    # hinged to a base with two.
    "a link with three collision elements": robot(
        link("base", INERTIAL + '<collision><origin xyz="0 0 -0.1" rpy="0.2 0 0"/>'
             '<geometry><box size="1 1 0.2"/></geometry></collision>'
             '<collision><origin xyz="0.3 0 0"/><geometry><sphere radius="0.1"/></geometry></collision>')
        + link("arm", INERTIAL
               + '<collision><origin xyz="0 0 0.1" rpy="0 0.3 0"/><geometry><box size="0.1 0.1 0.2"/>'
               '</geometry></collision>'
               + '<collision><origin xyz="0.2 0 0.3" rpy="1.1 0 0.4"/><geometry><cylinder radius="0.05" '
               'length="0.4"/></geometry></collision>'
               + '<collision><origin xyz="-0.1 0.2 0" rpy="0 0 -0.6"/><geometry><box size="0.3 0.1 0.1"/>'
               '</geometry></collision>')
        + joint("shoulder", "revolute", "base", "arm", "0 0 0.2", "0 0.4 0", "1 0 0", LIMIT)),
    # A floating joint's child starts at its joint's pose, and nothing moves it.
    "a floating joint": robot(
        link("base") + link("arm") + link("free")
        + joint("shoulder", "revolute", "base", "arm", "0 0 0.2", "0 0 0", "0 0 1", LIMIT)
        + joint("loose", "floating", "base", "free", "0.3 0 0", "0 0 0.5")),
}

CORPUS_ROBOTS = [
    "sdf/atlas/atlas_v3_no_head.urdf",
    "urdf/KR5/KR5 sixx R650.urdf",
    "urdf/drchubo/drchubo.urdf",
    "urdf/wam/wam.urdf",
    "urdf/test/issue838.urdf",
]
PACKAGES = {
    "urdf/drchubo/drchubo.urdf": ("drchubo", "urdf/drchubo"),
    "urdf/wam/wam.urdf": ("herb_description", "urdf/wam"),
}


def written_name(name):
    return name if name.replace("_", "a").isalnum() and not name[0].isdigit() else f"`{name}`"


def target(index, joint):
    """Where the motor drives a moving joint: a coordinate of its own, within
    its limits; the nearest limit when 0 is outside them."""
    q = (0.15 + 0.05 * (index % 7)) * (-1 if index % 2 else 1)
    if joint["type"] == "prismatic":
        q /= 10
    if joint["limits"]:
        lower, upper = joint["limits"]
        if not lower <= 0 <= upper:
            return min(max(0.0, lower), upper)
        if not lower <= q <= upper:
            q = upper / 2 if upper > 0 else lower / 2
    return q


STEPS, TIME_STEP = 5, 0.1


def load(tmp_path, text, urdf_file, package, driven):
    """The robot in a scene, its root held and a motor on each joint of
    `driven` (name: coordinate) at the speed that reaches that coordinate in
    STEPS steps."""
    links, joints = read_urdf(text)
    root, _ = forward(links, joints, {})
    model = (f'import "{urdf_file}" as Imported\nScene is Physics3D.System:\n    robot is Imported:\n'
             f'        {written_name(root)}.is_dynamic: false\n')
    if package:
        model += (f'    package is Urdf.PackagePath:\n        name: "{package[0]}"\n'
                  f'        path: "{os.path.join(CORPUS, package[1])}"\n')
    for index, (name, q) in enumerate(driven.items()):
        kind = "Linear" if joints[name]["type"] == "prismatic" else "Rotational"
        model += (f"    drive_{index} is Physics3D.Interactions.{kind}VelocityMotor:\n"
                  f"        charges: robot.{written_name(name)}.mate.charges\n"
                  f"        target_speed: {q / (STEPS * TIME_STEP)!r}\n")
    path = tmp_path / "Scene.tavrin"
    path.write_text(model)
    simulation = zelk.Simulation()
    simulation.setTimeStep(TIME_STEP)
    result = api.load_from_file(simulation, str(path), BUNDLES)
    assert list(api.get_error_strings(result.errors())) == []
    simulation.add(result.assembly())
    return simulation, result


def drive_and_check(tmp_path, text, urdf_file, package=None):
    links, joints = read_urdf(text)
    _, result = load(tmp_path, text, urdf_file, package, {})
    check_poses(result, links, joints, {}, "at rest")
    moving = [name for name, joint in joints.items() if joint["type"] in ("revolute", "continuous", "prismatic")]
    driven = {name: target(index, joints[name]) for index, name in enumerate(sorted(moving))}
    simulation, result = load(tmp_path, text, urdf_file, package, driven)
    for _ in range(STEPS):
        simulation.stepForward()
    check_poses(result, links, joints, driven, "driven")


@pytest.mark.skipif(not os.path.isdir(os.path.join(CORPUS, "urdf")), reason="dart-doc is not installed")
@pytest.mark.parametrize("urdf", CORPUS_ROBOTS)
def test_corpus_robots_stand_as_their_files_say(urdf, tmp_path):
    path = os.path.join(CORPUS, urdf)
    with open(path) as file:
        text = file.read()
    drive_and_check(tmp_path, text, path, PACKAGES.get(urdf))


@pytest.mark.parametrize("name", sorted(WRITTEN))
def test_written_robots_stand_as_their_files_say(name, tmp_path):
    urdf = tmp_path / "robot.urdf"
    urdf.write_text(WRITTEN[name])
    drive_and_check(tmp_path, WRITTEN[name], str(urdf))
