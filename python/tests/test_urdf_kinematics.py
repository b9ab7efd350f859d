"""Every link of a URDF robot stands where its file puts it: each robot of
Debian's dart-doc package that loads, and small robots written here, loaded
with its root link held, each link's world pose compared with the forward
kinematics of the file (computed in urdf_kinematics.py from the file's own
origins and joint axes), at rest and again after a motor has driven each
moving joint for a while. Not held, each robot stands at its placement by
its root link (or by the link the model holds or names), as it is loaded."""
import math
import os
import random
import re
import subprocess

import pytest

import ZelkTavrinPyApi as api
import tavrin
import zelk
from conftest import BUNDLES
from urdf_kinematics import (IDENTITY, about, check_poses, differences, engine_bodies, forward, pose_of, read_urdf,
                             scene)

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
    # A hinge and a slide whose axes are so long that the squares of their
    # lengths overflow: they still have a direction.
    "axes too long to square": robot(
        link("base") + link("arm") + link("slide")
        + joint("shoulder", "revolute", "base", "arm", "0 0 0.2", "0.3 0 0", "1e300 0 1e300", LIMIT)
        + joint("rail", "prismatic", "arm", "slide", "0.2 0 0", "0 0 0", "0 -3e305 4e305", LIMIT)),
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


def package_of(package):
    """A package of the corpus, (name, folder in the corpus), with its folder's path."""
    return package and (package[0], os.path.join(CORPUS, package[1]))


def written_name(name):
    return name if name.replace("_", "a").isalnum() and not name[0].isdigit() else f"`{name}`"


def start(joint):
    """Where a joint starts: 0, or the limit nearest 0 when its limits exclude
    0 (None when they do not)."""
    if joint["limits"]:
        lower, upper = joint["limits"]
        if not lower <= 0 <= upper:
            return min(max(0.0, lower), upper)
    return None


def target(index, joint):
    """Where the motor drives a moving joint: a coordinate of its own, within
    its limits; the nearest limit when 0 is outside them."""
    q = (0.15 + 0.05 * (index % 7)) * (-1 if index % 2 else 1)
    if joint["type"] == "prismatic":
        q /= 10
    if start(joint) is not None:
        return start(joint)
    if joint["limits"]:
        lower, upper = joint["limits"]
        if not lower <= q <= upper:
            q = upper / 2 if upper > 0 else lower / 2
    return q


STEPS, TIME_STEP = 5, 0.1


def load(tmp_path, text, urdf_file, package, driven, block=None):
    """The robot in a scene, its root held (or with `block` in the robot's
    block instead) and a motor on each joint of `driven` (name: coordinate)
    at the speed that reaches that coordinate from its start in STEPS steps."""
    links, joints = read_urdf(text)
    root, _ = forward(links, joints, {})
    model = scene(urdf_file, f"{written_name(root)}.is_dynamic: false" if block is None else block,
                  package_of(package))
    for index, (name, q) in enumerate(driven.items()):
        kind = "Linear" if joints[name]["type"] == "prismatic" else "Rotational"
        model += (f"    drive_{index} is Physics3D.Interactions.{kind}VelocityMotor:\n"
                  f"        charges: robot.{written_name(name)}.mate.charges\n"
                  f"        target_speed: {(q - (start(joints[name]) or 0.0)) / (STEPS * TIME_STEP)!r}\n")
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
    # The held root stays at the robot's placement, the origin.
    check_poses(result, links, joints, {}, "at rest", IDENTITY)
    moving = [name for name, joint in joints.items() if joint["type"] in ("revolute", "continuous", "prismatic")]
    driven = {name: target(index, joints[name]) for index, name in enumerate(sorted(moving))}
    simulation, result = load(tmp_path, text, urdf_file, package, driven)
    for _ in range(STEPS):
        simulation.stepForward()
    check_poses(result, links, joints, driven, "driven", IDENTITY)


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


# The chain body -> leg -> foot with its root renamed so that its name sorts
# after the others.
CHAIN = robot(
    link("zbody") + link("leg") + link("foot")
    + joint("hip", "revolute", "zbody", "leg", "0 0 -0.3", "0 0 0", "0 1 0", LIMIT)
    + joint("knee", "revolute", "leg", "foot", "0.3 0 -0.1", "0 0 0", "0 1 0", LIMIT))

# A quadruped standing on calves whose range excludes 0: each calf starts at
# the limit nearest 0.
CALF_LIMIT = '<limit lower="-2.72" upper="-0.84" effort="45" velocity="15"/>'
QUADRUPED = robot(link("base") + "".join(
    link(f"{leg}_hip") + link(f"{leg}_thigh") + link(f"{leg}_calf")
    + joint(f"{leg}_hip_joint", "revolute", "base", f"{leg}_hip", f"{x} {y} 0", "0 0 0", "1 0 0", LIMIT)
    + joint(f"{leg}_thigh_joint", "revolute", f"{leg}_hip", f"{leg}_thigh", f"0 {y} 0", "0 0 0", "0 1 0", LIMIT)
    + joint(f"{leg}_calf_joint", "revolute", f"{leg}_thigh", f"{leg}_calf", "0 0 -0.213", "0 0 0", "0 1 0",
            CALF_LIMIT)
    for leg, x, y in (("FL", 0.19, 0.05), ("FR", 0.19, -0.05), ("RL", -0.19, 0.05), ("RR", -0.19, -0.05))))

# A massless root `world` welded to the arm's base_link away from it.
ARM = robot(
    '  <link name="world"/>\n' + link("base_link") + link("shoulder")
    + joint("world_joint", "fixed", "world", "base_link", "0.2 0.1 0.5", "0 0 1.5707963")
    + joint("shoulder_pan", "revolute", "base_link", "shoulder", "0 0 0.1", "0 0 0", "0 0 1", LIMIT))


def turn_about_z(angle, position):
    return about((0, 0, 1), angle), position


UNHELD_CORPUS = CORPUS_ROBOTS + ["sdf/atlas/ground.urdf", "urdf/KR5/ground.urdf"]

# name: (URDF text or dart-doc file, lines of the robot's block, the robot's
# placement, the link that stands there: the root link when None).
UNHELD = {
    **{name: (text, "", IDENTITY, None) for name, text in WRITTEN.items()},
    **{path: (path, "", IDENTITY, None) for path in UNHELD_CORPUS},
    "a chain whose root name sorts last": (CHAIN, "", IDENTITY, None),
    "a quadruped standing at z 0.4": (QUADRUPED, "local_transform.position.z: 0.4", turn_about_z(0, [0, 0, 0.4]),
                                      None),
    "a placement turned about z": (CHAIN, "local_transform.position.x: 1\nlocal_transform.rotation: "
                                          "Math.Quat.angle_axis(0.5, Math.Vec3.from_xyz(0, 0, 1))",
                                   turn_about_z(0.5, [1, 0, 0]), None),
    # What the model says wins: a held link beside the root, a reference
    # body of its own.
    "a held link beside the root": (ARM, "base_link.is_dynamic: false", IDENTITY, "base_link"),
    "a reference body named in the model": (CHAIN, "reference_body: robot.leg", IDENTITY, "leg"),
}


def robot_file(source, tmp_path):
    """The URDF text of `source` (a file of dart-doc's data, else the text
    itself, written to a file) and its file."""
    if source in UNHELD_CORPUS:
        if not os.path.isdir(os.path.join(CORPUS, "urdf")):
            pytest.skip("dart-doc is not installed")
        urdf_file = os.path.join(CORPUS, source)
        with open(urdf_file) as file:
            return file.read(), urdf_file
    urdf_file = tmp_path / "robot.urdf"
    urdf_file.write_text(source)
    return source, urdf_file


@pytest.mark.parametrize("name", sorted(UNHELD))
def test_unheld_robots_stand_at_their_placement(name, tmp_path):
    source, block, placement, anchor = UNHELD[name]
    text, urdf_file = robot_file(source, tmp_path)
    path = tmp_path / "Scene.tavrin"
    path.write_text(scene(urdf_file, block, package_of(PACKAGES.get(source))))
    result = api.load_from_file(zelk.Simulation(), str(path), BUNDLES)
    assert list(api.get_error_strings(result.errors())) == []
    links, joints = read_urdf(text)
    rest = {name: start(joint) for name, joint in joints.items() if start(joint) is not None}
    check_poses(result, links, joints, rest, "at load", placement, anchor)


# Robots that are not held, each driven by motors to two sets of random
# coordinates within its limits: every link stands where the file puts it at
# the coordinates its joints report, from the root link, which stays at the
# robot's placement (nothing moves it). name: (URDF text or dart-doc file,
# lines of the robot's block, the robot's placement).
UNHELD_DRIVEN = {
    **{path: (path, "", IDENTITY) for path in CORPUS_ROBOTS},
    "a quadruped standing at z 0.4": (QUADRUPED, "local_transform.position.z: 0.4", turn_about_z(0, [0, 0, 0.4])),
    "a chain placed turned about z": (CHAIN, "local_transform.position.x: 1\nlocal_transform.rotation: "
                                             "Math.Quat.angle_axis(0.5, Math.Vec3.from_xyz(0, 0, 1))",
                                      turn_about_z(0.5, [1, 0, 0])),
}


def random_coordinate(pick, joint):
    """A coordinate within the joint's limits, and within 1.2 rad (0.05 m) of
    its start."""
    reach = 0.05 if joint["type"] == "prismatic" else 1.2
    begin = start(joint) or 0.0
    lower, upper = joint["limits"] or (-math.inf, math.inf)
    return pick.uniform(max(lower, begin - reach), min(upper, begin + reach))


def random_coordinates(pick, joints):
    """A random coordinate (random_coordinate) for each moving joint."""
    return {name: random_coordinate(pick, joint) for name, joint in sorted(joints.items())
            if joint["type"] in ("revolute", "continuous", "prismatic")}


def drive_and_check_at(tmp_path, text, urdf_file, package, driven, block, placement, when):
    """The robot loaded as `load` loads it and stepped until its motors have
    driven it to `driven`: each joint reports its coordinate there, and every
    link stands where the file puts it at the coordinates its joints report
    (check_poses with `placement`)."""
    links, joints = read_urdf(text)
    simulation, result = load(tmp_path, text, str(urdf_file), package, driven, block)
    for _ in range(STEPS):
        simulation.stepForward()
    reported = {joint_name: result.assembly().getConstraint(zelk.Name(f"Scene.robot.{joint_name}.mate")).getAngle()
                for joint_name in driven}
    assert reported == pytest.approx(driven, abs=1e-9)
    check_poses(result, links, joints, reported, when, placement)


@pytest.mark.parametrize("seed", [1, 2])
@pytest.mark.parametrize("name", sorted(UNHELD_DRIVEN))
def test_unheld_robots_driven_stand_as_their_joints_say(name, seed, tmp_path):
    source, block, placement = UNHELD_DRIVEN[name]
    text, urdf_file = robot_file(source, tmp_path)
    driven = random_coordinates(random.Random(seed), read_urdf(text)[1])
    drive_and_check_at(tmp_path, text, urdf_file, PACKAGES.get(source), driven, block, placement, "driven, not held")


# A free base as simulator-ready files write it: a held link and a floating
# joint (or a planar one, imported free as well) from it to the robot's
# trunk. Driven to its targets, every link stands where the file puts it and
# the trunk where the free joint leaves it (nothing moves it), whatever the
# links' names: an arm whose name sorts before and after its trunk's, and
# each robot above given a held link world_ and such a joint to its root at
# a turned origin, driven to random coordinates. Held by its deepest link
# instead, a robot hangs from that link as its joints say.
def arm_on_a_free_base(kind, arm):
    return robot('  <link name="world"/>\n' + link("base") + link(arm)
                 + joint("free", kind, "world", "base", "0 0 1", "0 0 0")
                 + joint("shoulder", "revolute", "base", arm, "0.5 0 0", "0 0 0", "0 1 0", LIMIT))


def on_a_free_base(text, urdf_file, kind):
    """The robot of `text` (read from `urdf_file`) hung from a link world_
    by a `kind` joint to its root, its relative mesh file names made absolute."""
    links, joints = read_urdf(text)
    root, _ = forward(links, joints, {})
    folder = os.path.dirname(os.path.abspath(urdf_file))
    text = re.sub(r'filename="(?![a-z]+://|/)([^"]*)"', lambda m: f'filename="{os.path.join(folder, m[1])}"', text)
    free = '  <link name="world_"/>\n' + joint("world_free", kind, "world_", root, "0.3 -0.2 1.0", "0.1 0.2 0.3")
    end = text.rindex("</robot>")
    return text[:end] + free + text[end:]


def deepest_link(links, joints):
    """The link with the most joints between it and the root (the first by
    name among those)."""
    parents = {joint["child"]: joint["parent"] for joint in joints.values()}

    def depth(name):
        return 1 + depth(parents[name]) if name in parents else 0
    return max(sorted(links), key=depth)


SMALL_ROBOTS = {**WRITTEN, "a chain whose root name sorts last": CHAIN, "a quadruped": QUADRUPED,
                "an arm on a massless world link": ARM}
# name: (URDF text or dart-doc file, how the robot is held: the kind of
# joint that hangs it from world_, "deepest", or None for a file whose own
# free joint hangs it from a link of its own, held; coordinates to drive
# the joints to, random ones when None).
FREE_BASE = {
    **{f"an arm named {arm} on a {kind} base": (arm_on_a_free_base(kind, arm), None, {"shoulder": 0.6})
       for kind in ("floating", "planar") for arm in ("a", "zarm")},
    **{f"{name} on a floating base": (source, "floating", None)
       for name, source in {**{path: path for path in CORPUS_ROBOTS}, **SMALL_ROBOTS}.items()},
    **{f"{name} on a planar base": (SMALL_ROBOTS[name], "planar", None)
       for name in ("a chain whose root name sorts last", "a quadruped")},
    **{f"{path} held by its deepest link": (path, "deepest", None) for path in CORPUS_ROBOTS},
}


@pytest.mark.parametrize("name", sorted(FREE_BASE))
def test_a_robot_on_a_free_base_moves_as_its_file_says(name, tmp_path):
    source, held, targets = FREE_BASE[name]
    text, urdf_file = robot_file(source, tmp_path)
    block, placement = None, IDENTITY
    if held == "deepest":
        links, joints = read_urdf(text)
        block, placement = f"{written_name(deepest_link(links, joints))}.is_dynamic: false", None
    elif held:
        text = on_a_free_base(text, urdf_file, held)
        urdf_file = tmp_path / "free.urdf"
        urdf_file.write_text(text)
    if targets is None:
        targets = random_coordinates(random.Random(name), read_urdf(text)[1])
    # In the world from the held link at the origin; held by its deepest
    # link, relative to its root.
    drive_and_check_at(tmp_path, text, urdf_file, PACKAGES.get(source), targets, block, placement, "driven")


# A joint's angle is the model's from the load on: given by `initial_angle`
# beyond ±π, or a range beyond ±π that excludes 0, whose nearest limit the
# joint starts at. Each row is a two-joint chain (joints at turned origins
# about tilted axes): the lines of the robot's block, each joint's limits
# (None: continuous) and the angle each joint must read.
def angle_chain(first, second):
    def limit(bounds):
        return ('<limit effort="1" velocity="1"/>' if bounds is None
                else f'<limit lower="{bounds[0]}" upper="{bounds[1]}" effort="1" velocity="1"/>')
    kind = ["continuous" if bounds is None else "revolute" for bounds in (first, second)]
    return robot(
        link("base") + link("upper") + link("lower")
        + joint("j1", kind[0], "base", "upper", "0.1 0 0.3", "0.3 -0.2 0.7", "0 1 0", limit(first))
        + joint("j2", kind[1], "upper", "lower", "0 0.2 0.4", "0 0.5 0", "1 0 0.5", limit(second)))


TWO_PI = 2 * math.pi
PI = math.pi
# Starts at and around the engine's fold (±π and its odd multiples), where its
# atan2 puts the joint on either side by rounding; with and without a range
# (which the joint, standing inside it, must not leave in the first step).
# Each row as those below, with Scene-level lines after the robot's block.
NEAR_HALF_TURN = {
    **{f"j1 at {angle!r}": ((None, None), f"j1.mate.initial_angle: {angle!r}", {"j1": angle, "j2": 0.0}, "")
       for angle in (-PI, PI, 3 * PI, -3 * PI, -5 * PI, math.nextafter(PI, 4), math.nextafter(PI, 0),
                     math.nextafter(-PI, -4), -PI + 1e-15)},
    "j1 at -pi within -pi +- 0.5": (((-PI - 0.5, -PI + 0.5), None), f"j1.mate.initial_angle: {-PI!r}",
                                    {"j1": -PI, "j2": 0.0}, ""),
    "j1 at pi within [0.5, 4.0]": (((0.5, 4.0), None), f"j1.mate.initial_angle: {PI!r}", {"j1": PI, "j2": 0.0}, ""),
    "j1 at pi + 1 ulp within [0.5, 4.0]": (((0.5, 4.0), None), f"j1.mate.initial_angle: {math.nextafter(PI, 4)!r}",
                                           {"j1": math.nextafter(PI, 4), "j2": 0.0}, ""),
    "j1 at 3pi within [8.9, 9.9], j2 at -pi": (((8.9, 9.9), None),
                                              f"j1.mate.initial_angle: {3 * PI!r}\nj2.mate.initial_angle: {-PI!r}",
                                              {"j1": 3 * PI, "j2": -PI}, ""),
    "a range [-4, -pi] without an initial angle": (((-4, -PI), None), "", {"j1": -PI, "j2": 0.0}, ""),
    # A spring in a sub-system, on a joint that a range in the Scene starts:
    # the spring is mapped before that range.
    "a spring beside a joint started by a range in the parent": (
        (None, None), "", {"j1": 3.5, "j2": 0.0},
        "    holder is Physics3D.System:\n        spring is Physics3D.Interactions.TorsionSpring:\n"
        "            charges: robot.j1.mate.charges\n            angle: 3.5\n"
        "    j1_range is Physics3D.Interactions.RotationalRange:\n        charges: robot.j1.mate.charges\n"
        "        start: 3.5\n        end: 5.0\n"),
}


def scene_range(start, end):
    """A rotational range on j1's charges, which the model that imports the
    robot adds (the lines after the robot's block)."""
    return (f"    j1_limit is Physics3D.Interactions.RotationalRange:\n        charges: robot.j1.mate.charges\n"
            f"        start: {start}\n        end: {end}\n")


# j1 held by its own range and one the scene adds: it starts at the angle
# nearest 0 inside both, whichever the file gives.
TWO_RANGES = {
    "j1's range [3.5, 5.0] and one [0.5, 4.0] in the scene": (((3.5, 5.0), None), "", {"j1": 3.5, "j2": 0.0},
                                                              scene_range(0.5, 4.0)),
    "j1's range [0.5, 4.0] and one [3.5, 5.0] in the scene": (((0.5, 4.0), None), "", {"j1": 3.5, "j2": 0.0},
                                                              scene_range(3.5, 5.0)),
    "j1's range [-1, 1] and one [-5, -0.5] in the scene": (((-1, 1), None), "", {"j1": -0.5, "j2": 0.0},
                                                           scene_range(-5, -0.5)),
}
ANGLE_ROWS = {
    "initial angles beyond pi": ((None, None), "j1.mate.initial_angle: 4.0\nj2.mate.initial_angle: -4.0",
                                 {"j1": 4.0, "j2": -4.0}),
    "initial angles of a turn and more": ((None, None), "j1.mate.initial_angle: 7.0\nj2.mate.initial_angle: 3.2",
                                          {"j1": 7.0, "j2": 3.2}),
    "a thigh started near the top of its range": (((-1.047, 4.189), None), "j1.mate.initial_angle: 4.0",
                                                  {"j1": 4.0, "j2": 0.0}),
    "an arm whose ranges are 2 pi wide each way": (((-TWO_PI, TWO_PI), (-TWO_PI, TWO_PI)),
                                    "j1.mate.initial_angle: 4.0\nj2.mate.initial_angle: -5.0",
                                    {"j1": 4.0, "j2": -5.0}),
    **{f"a range [{low}, {high}] that excludes 0": (((low, high), None), "", {"j1": start_at, "j2": 0.0})
       for low, high, start_at in ((0.82, 5.46, 0.82), (0.33, 5.95, 0.33), (0.82, 3.2, 0.82), (1, 6, 1),
                                   (-5.46, -0.82, -0.82), (-4, -0.82, -0.82), (3.5, 5.0, 3.5))},
}
ANGLE_ROWS = {name: row + ("",) for name, row in ANGLE_ROWS.items()} | NEAR_HALF_TURN | TWO_RANGES


def angles_read(reader, outputs, simulation):
    """The angle each joint's `angle_output` reads now, refreshed without a step."""
    reader.post(simulation.getTimeStamp())
    values = {signal.source().getName(): signal.value().value() for signal in outputs.popSignals()
              if hasattr(signal, "value")}
    return {name: values[f"Scene.robot.{name}.mate.angle_output"] for name in ("j1", "j2")}


def loaded_with_reader(path, simulation=None):
    """The model loaded and added, with an output listener, to `simulation`
    (a new one when none is given)."""
    if simulation is None:
        simulation = zelk.Simulation()
        simulation.setTimeStep(TIME_STEP)
    result = api.load_from_file(simulation, str(path), BUNDLES)
    assert list(api.get_error_strings(result.errors())) == []
    simulation.add(result.assembly())
    outputs = api.OutputSignalQueue.create()
    reader = api.OutputSignalListener(result.assembly(), result.scene(), outputs)
    simulation.add(reader, api.OutputSignalListener_RECOMMENDED_PRIO)
    return simulation, result, reader, outputs


@pytest.mark.parametrize("held", [True, False], ids=["held", "not held"])
@pytest.mark.parametrize("name", sorted(ANGLE_ROWS))
def test_joints_read_the_angle_the_model_gives_from_the_load_on(name, held, tmp_path):
    limits, block, expected, after = ANGLE_ROWS[name]
    text = angle_chain(*limits)
    urdf_file = tmp_path / "robot.urdf"
    urdf_file.write_text(text)
    path = tmp_path / "Scene.tavrin"
    path.write_text(scene(urdf_file, block + ("\nbase.is_dynamic: false" if held else "")) + after)
    simulation, result, reader, outputs = loaded_with_reader(path)
    links, joints = read_urdf(text)
    hinges, pending = {}, [result.assembly()]
    while pending:
        current = pending.pop()
        hinges.update((constraint.getName().str(), constraint) for constraint in current.getConstraints())
        pending.extend(current.getAssemblies())
    # Before any step, and after each of three steps in which nothing drives
    # a joint: the angles the model gives, and every link where they put it;
    # the engine's own coordinates are those angles on the circle.
    for when in ("at load", "after 1 step", "after 2 steps", "after 3 steps"):
        got = angles_read(reader, outputs, simulation)
        assert got == pytest.approx(expected, abs=1e-9), when
        engine = {name: hinges[f"Scene.robot.{name}.mate"].getAngle() for name in expected}
        assert all(-PI <= angle <= PI for angle in engine.values()), when
        assert {name: math.remainder(engine[name] - angle, TWO_PI) for name, angle in expected.items()} \
            == pytest.approx({name: 0.0 for name in expected}, abs=1e-9), when
        check_poses(result, links, joints, expected, when, IDENTITY)
        simulation.stepForward()


# j1's own range and one the scene adds that leave it no angle: the load says
# so at the scene's range, naming the joint and both ranges, and j1 starts
# inside the scene's range, the first that excludes 0 in the snapping's order.
def test_ranges_that_leave_a_joint_no_angle_are_said_at_the_load(tmp_path):
    urdf_file = tmp_path / "robot.urdf"
    urdf_file.write_text(angle_chain((3.5, 5.0), None))
    path = tmp_path / "Scene.tavrin"
    path.write_text(scene(urdf_file, "base.is_dynamic: false") + scene_range(0.5, 3.0))
    simulation = zelk.Simulation()
    result = api.load_from_file(simulation, str(path), BUNDLES)
    assert [(error.getErrorCode(), error.getSourceId(), error.getLine(), error.getColumn())
            for error in result.errors()] == [(26, str(path), 5, 5)]
    assert list(api.get_error_strings(result.errors())) == [
        f"{path}:5:5 No angle of Scene.robot.j1.mate lies inside all its rotational ranges: Scene.robot.j1.range "
        "[3.5, 5] and Scene.j1_limit [0.5, 3]"]
    simulation.add(result.assembly())
    outputs = api.OutputSignalQueue.create()
    reader = api.OutputSignalListener(result.assembly(), result.scene(), outputs)
    simulation.add(reader, api.OutputSignalListener_RECOMMENDED_PRIO)
    assert angles_read(reader, outputs, simulation) == pytest.approx({"j1": 0.5, "j2": 0.0}, abs=1e-9)


# Scenes exported and loaded again: each row a chain as above, the lines of
# its robot's block, and the angles motors spin its joints to before the
# export (their speed 0 again at the export).
EXPORTED = {
    "an arm at 4.0 and -5.0": (((-TWO_PI, TWO_PI), (-TWO_PI, TWO_PI)),
                               "j1.mate.initial_angle: 4.0\nj2.mate.initial_angle: -5.0", {}),
    "a thigh at 4.1858 near the top of its range": (((-1.047, 4.189), None), "j1.mate.initial_angle: 4.1858", {}),
    "a range [3.5, 5.0] at its nearest limit": (((3.5, 5.0), None), "", {}),
    "continuous joints spun to 10.0 and -12.5": ((None, None), "", {"j1": 10.0, "j2": -12.5}),
}
EXPORTED = {name: row + ("",) for name, row in EXPORTED.items()} | {
    name: (limits, block, {}, after) for name, (limits, block, _, after) in (NEAR_HALF_TURN | TWO_RANGES).items()}


def joint_angles(reader, outputs, simulation):
    """Each hinge's angle by the joint of the file it is (j1 or j2), whatever
    an export named it."""
    reader.post(simulation.getTimeStamp())
    names = [signal.source().getName() for signal in outputs.getSignals()]
    return {next(joint for joint in ("j1", "j2") if joint in name): signal.value().value()
            for name, signal in zip(names, outputs.popSignals()) if name.endswith("mate.angle_output")}


def body_poses(result):
    """Each body's world pose by the link it is (the name's end)."""
    return {name.replace(".", "_").split("_")[-1]: pose_of(body.getTransform())
            for name, body in engine_bodies(result.assembly()).items()}


def same_poses(expected, got, tolerance, when):
    assert sorted(expected) == sorted(got), when
    wrong = [f"{name} {when}: {differences(pose, got[name])}" for name, pose in expected.items()
             if max(differences(pose, got[name])) > tolerance]
    assert not wrong, "\n".join(wrong)


def exported(exporter, simulation, result, path, tmp_path):
    """The scene of `result` (loaded from `path`) as the exporter writes it,
    and the accuracy its text keeps."""
    if exporter == "python":
        return api.ZelkToTavrinMapper(simulation, api.ZelkToTavrinTrimeshMode_INLINE,
                                      17).assemblyToTavrin(result.assembly()), 1e-9
    written = tmp_path / "Exported.tavrin"
    subprocess.run([os.environ["ZELKTAVRIN_LOAD"], "-b", BUNDLES, "--export", str(written), str(path)],
                   check=True, capture_output=True, timeout=120)
    return written.read_text(), 1e-5  # six digits


# Exported and loaded again, twice: each export states every joint's angle,
# and each load stands every joint there, also in its first step.
@pytest.mark.parametrize("exporter", ["python", "tool"])
@pytest.mark.parametrize("name", sorted(EXPORTED))
def test_an_exported_scene_loads_again_with_every_joint_at_its_angle(name, exporter, tmp_path):
    limits, block, spun, after = EXPORTED[name]
    if spun and exporter == "tool":
        pytest.skip("the tool exports what it loads, before any step")
    text = angle_chain(*limits)
    urdf_file = tmp_path / "robot.urdf"
    urdf_file.write_text(text)
    model = scene(urdf_file, block + "\nbase.is_dynamic: false") + after
    for joint_name in spun:
        model += (f"    drive_{joint_name} is Physics3D.Interactions.RotationalVelocityMotor:\n"
                  f"        charges: robot.{joint_name}.mate.charges\n")
    path = tmp_path / "Scene.tavrin"
    path.write_text(model)
    simulation, result, reader, outputs = loaded_with_reader(path)
    if spun:
        inputs = api.InputSignalQueue.create()
        simulation.add(api.InputSignalListener(result.assembly(), inputs), api.InputSignalListener_RECOMMENDED_PRIO)

        def drive(speeds):
            for joint_name, speed in speeds.items():
                target = getattr(result.scene(), f"drive_{joint_name}").target_angular_velocity_input
                inputs.send(tavrin.Physics_Signals_RealInputSignal.create(speed, target))
            simulation.stepForward()
        drive({joint_name: q / (STEPS * TIME_STEP) for joint_name, q in spun.items()})
        for _ in range(STEPS - 1):
            simulation.stepForward()
        drive({joint_name: 0.0 for joint_name in spun})
    angles = joint_angles(reader, outputs, simulation)
    links, joints = read_urdf(text)
    check_poses(result, links, joints, angles, "at the export", IDENTITY)
    poses = body_poses(result)

    for again_round in (1, 2):
        written, tolerance = exported(exporter, simulation, result, path, tmp_path)
        path = tmp_path / f"Again{again_round}.tavrin"
        path.write_text(written)
        simulation, result, reader, outputs = loaded_with_reader(path)
        for when in (f"after load {again_round}", f"after load {again_round}'s first step"):
            assert joint_angles(reader, outputs, simulation) == pytest.approx(angles, abs=tolerance), when
            same_poses(poses, body_poses(result), tolerance, when)
            simulation.stepForward()
        simulation, result, reader, outputs = loaded_with_reader(path)


# Joints beyond ±π and on the fold, as an export before the load's assembly
# is added to the simulation writes them and as one after it does.
@pytest.mark.parametrize("first, second", [(4.0, -4.0), (18.1239, -PI), (PI, 3 * PI)])
def test_an_export_before_the_add_writes_what_one_after_it_writes(first, second, tmp_path):
    urdf_file = tmp_path / "robot.urdf"
    urdf_file.write_text(angle_chain(None, None))
    path = tmp_path / "Scene.tavrin"
    path.write_text(scene(urdf_file, f"j1.mate.initial_angle: {first!r}\nj2.mate.initial_angle: {second!r}\n"
                                     "base.is_dynamic: false"))
    simulation = zelk.Simulation()
    result = api.load_from_file(simulation, str(path), BUNDLES)
    assert list(api.get_error_strings(result.errors())) == []
    exporter = api.ZelkToTavrinMapper(simulation, api.ZelkToTavrinTrimeshMode_INLINE, 17)
    before = exporter.assemblyToTavrin(result.assembly())
    simulation.add(result.assembly())
    assert before == exporter.assemblyToTavrin(result.assembly())
    written = sorted(float(line.split(":")[1]) for line in before.splitlines() if "initial_angle" in line)
    assert written == pytest.approx(sorted((first, second)), abs=1e-9)


# A load added to an assembly that is in a simulation already, and has been
# stepped: its joints read their angles from then on, before the next step,
# with every link where they put it.
def test_a_load_added_to_a_running_simulations_assembly_reads_its_angles_at_once(tmp_path):
    urdf_file = tmp_path / "robot.urdf"
    text = angle_chain(None, None)
    urdf_file.write_text(text)
    path = tmp_path / "Scene.tavrin"
    path.write_text(scene(urdf_file, "j1.mate.initial_angle: 0.5\nbase.is_dynamic: false"))
    simulation, first, _, _ = loaded_with_reader(path)
    for _ in range(3):
        simulation.stepForward()
    later = tmp_path / "Later.tavrin"
    later.write_text(scene(urdf_file, f"j1.mate.initial_angle: 4.0\nj2.mate.initial_angle: {-PI!r}\n"
                                      "base.is_dynamic: false"))
    second = api.load_from_file(simulation, str(later), BUNDLES)
    assert list(api.get_error_strings(second.errors())) == []
    first.assembly().add(second.assembly())
    outputs = api.OutputSignalQueue.create()
    reader = api.OutputSignalListener(first.assembly(), second.scene(), outputs)
    simulation.add(reader, api.OutputSignalListener_RECOMMENDED_PRIO)
    links, joints = read_urdf(text)
    expected = {"j1": 4.0, "j2": -PI}
    for when in ("before the next step", "after it"):
        assert angles_read(reader, outputs, simulation) == pytest.approx(expected, abs=1e-9), when
        check_poses(second, links, joints, expected, when, IDENTITY)
        simulation.stepForward()


# Loads added one by one to a simulation that holds others already, as a
# fleet is made: each one's joints read the angles its model gives from its
# add on, before the first step, with every link where they put it, and
# after the step.
def test_a_load_added_to_a_simulation_that_holds_others_reads_its_angles_at_once(tmp_path):
    urdf_file = tmp_path / "robot.urdf"
    text = angle_chain(None, None)
    urdf_file.write_text(text)
    links, joints = read_urdf(text)
    simulation = zelk.Simulation()
    simulation.setTimeStep(TIME_STEP)
    loads = []
    for i, angles in enumerate(({"j1": 0.5, "j2": 0.0}, {"j1": 4.0, "j2": -PI}, {"j1": -4.0, "j2": 3 * PI})):
        path = tmp_path / f"Scene{i}.tavrin"
        path.write_text(scene(urdf_file, "".join(f"{name}.mate.initial_angle: {angle!r}\n"
                                                 for name, angle in angles.items()) + "base.is_dynamic: false"))
        _, result, reader, outputs = loaded_with_reader(path, simulation)
        loads.append((result, reader, outputs, angles))
        for result, reader, outputs, expected in loads:
            assert angles_read(reader, outputs, simulation) == pytest.approx(expected, abs=1e-9), f"after add {i}"
            check_poses(result, links, joints, expected, f"after add {i}", IDENTITY)
    simulation.stepForward()
    for result, reader, outputs, expected in loads:
        assert angles_read(reader, outputs, simulation) == pytest.approx(expected, abs=1e-9), "after the first step"
        check_poses(result, links, joints, expected, "after the first step", IDENTITY)


def test_a_torsion_spring_holds_and_moves_a_joint_in_the_models_angles(tmp_path):
    text = angle_chain(None, None)
    urdf_file = tmp_path / "robot.urdf"
    urdf_file.write_text(text)
    path = tmp_path / "Scene.tavrin"
    path.write_text(scene(urdf_file, "j1.mate.initial_angle: 4.0\nbase.is_dynamic: false")
                    + "    spring is Physics3D.Interactions.TorsionSpring:\n"
                      "        charges: robot.j1.mate.charges\n"
                      "        angle: 4.0\n")
    simulation, result, reader, outputs = loaded_with_reader(path)
    inputs = api.InputSignalQueue.create()
    simulation.add(api.InputSignalListener(result.assembly(), inputs), api.InputSignalListener_RECOMMENDED_PRIO)
    links, joints = read_urdf(text)

    def read():
        reader.post(simulation.getTimeStamp())
        values = {signal.source().getName(): signal.value().value() for signal in outputs.popSignals()
                  if hasattr(signal, "value")}
        return values["Scene.robot.j1.mate.angle_output"], values["Scene.spring.target_angle_output"]

    # Held where the model starts the joint, then moved to the angle a signal gives.
    for target in (4.0, 4.5, -4.5):
        if target != 4.0:
            inputs.send(tavrin.Physics_Signals_RealInputSignal.create(target, result.scene().spring.target_angle_input))
        simulation.stepForward()
        assert read() == pytest.approx((target, target), abs=1e-9)
        check_poses(result, links, joints, {"j1": target}, f"held at {target}", IDENTITY)
