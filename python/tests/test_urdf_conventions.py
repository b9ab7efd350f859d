"""URDF's conventions as robot descriptions in the wild rely on them: frame
links of mass 0, welded links whose own tensor is not positive definite,
massless feet, a fixed base without inertial data, names that are no
identifiers, missing visual meshes and package names, each as a small robot
imported into a short model and loaded as a user loads it."""
import os
import re
import xml.etree.ElementTree as ElementTree

import pytest

import ZelkTavrinPyApi as api
import zelk
from conftest import BUNDLES
from urdf_kinematics import check_joints, check_poses, read_urdf


def inertial(mass, i=0.01, z=0.05):
    return (f'<inertial><origin xyz="0 0 {z}"/><mass value="{mass}"/>'
            f'<inertia ixx="{i}" ixy="0" ixz="0" iyy="{i}" iyz="0" izz="{i}"/></inertial>')


ZERO = ('<inertial><mass value="0"/>'
        '<inertia ixx="0" ixy="0" ixz="0" iyy="0" iyz="0" izz="0"/></inertial>')
RANK_ONE = ('<inertial><mass value="1e-06"/><inertia ixx="1e-06" ixy="1e-06" ixz="1e-06" iyy="1e-06" '
            'iyz="1e-06" izz="1e-06"/></inertial>')
LIMIT = '<limit lower="-3" upper="3" effort="100" velocity="3"/>'


def joint(name, kind, parent, child, xyz="0 0 0.1", rpy="0 0 0"):
    extra = f'<axis xyz="0 0 1"/>{LIMIT}' if kind == "revolute" else ""
    return (f'  <joint name="{name}" type="{kind}"><origin xyz="{xyz}" rpy="{rpy}"/>'
            f'<parent link="{parent}"/><child link="{child}"/>{extra}</joint>\n')


def mesh(kind, filename):
    return f'<{kind}><geometry><mesh filename="{filename}"/></geometry></{kind}>'


def robot(name, body):
    return f'<?xml version="1.0"?>\n<robot name="{name}">\n{body}</robot>\n'


ARM = robot("ur", (
    '  <link name="world"/>\n'
    + joint("world_joint", "fixed", "world", "base_link")
    + f'  <link name="base_link">{inertial(4.0, 0.0044)}</link>\n'
    # The frame links: an <inertial> of mass 0 and a zero tensor, no shape.
    + f'  <link name="base">{ZERO}</link>\n'
    + joint("base_link-base_fixed_joint", "fixed", "base_link", "base", rpy="0 0 3.14159")
    + f'  <link name="shoulder_link">{inertial(3.7, 0.0103)}</link>\n'
    + joint("shoulder_pan_joint", "revolute", "base_link", "shoulder_link")
    + f'  <link name="wrist_3_link">{inertial(0.1879, 0.0001)}</link>\n'
    + joint("wrist_3_joint", "revolute", "shoulder_link", "wrist_3_link")
    + f'  <link name="flange">{ZERO}</link>\n'
    + joint("wrist_3-flange", "fixed", "wrist_3_link", "flange")
    + f'  <link name="tool0">{ZERO}</link>\n'
    + joint("flange-tool0", "fixed", "flange", "tool0")))

# A dummy root of mass 1e-6 whose tensor is rank one, and an antenna with no
# inertia about its own axis, both welded to the trunk.
QUADRUPED = robot("dog", (
    f'  <link name="base">{RANK_ONE}</link>\n'
    + joint("floating_base", "fixed", "base", "trunk", xyz="0 0 0")
    + f'  <link name="trunk">{inertial(6.0, 0.05)}'
    + '<collision><geometry><box size="0.4 0.2 0.1"/></geometry></collision></link>\n'
    + '  <link name="antenna"><inertial><mass value="0.01"/>'
    + '<inertia ixx="1e-05" ixy="0" ixz="0" iyy="1e-05" iyz="0" izz="0"/></inertial></link>\n'
    + joint("antenna_joint", "fixed", "trunk", "antenna", xyz="0.1 0 0.1")
    + "".join(f'  <link name="{leg}_hip">{inertial(0.7)}</link>\n'
              + joint(f"{leg}_hip_joint", "revolute", "trunk", f"{leg}_hip", xyz="0.2 0.1 0")
              + f'  <link name="{leg}_calf">{inertial(0.2)}</link>\n'
              + joint(f"{leg}_calf_joint", "revolute", f"{leg}_hip", f"{leg}_calf", xyz="0 0 -0.2")
              for leg in ("FL", "FR", "RL", "RR"))))

SPHERE = '<collision><geometry><sphere radius="0.02"/></geometry></collision>'

# Feet of mass 0 with a collision sphere, welded to their calves.
FEET = robot("legs", (
    f'  <link name="trunk">{inertial(5.0, 0.05)}</link>\n'
    + "".join(f'  <link name="{leg}_calf">{inertial(0.3)}</link>\n'
              + joint(f"{leg}_knee", "revolute", "trunk", f"{leg}_calf", xyz="0.2 0 0")
              + f'  <link name="{leg}_foot"><inertial><mass value="0"/>'
              + f'<inertia ixx="0" ixy="0" ixz="0" iyy="0" iyz="0" izz="0"/></inertial>{SPHERE}</link>\n'
              + joint(f"{leg}_foot_fixed", "fixed", f"{leg}_calf", f"{leg}_foot", xyz="0 0 -0.2")
              for leg in ("front", "rear"))))

# Visual meshes that are not there, by every spelling; visuals are not
# mapped, so none keeps the robot from loading.
VISUALS = robot("look", (
    f'  <link name="base">{inertial(1.0)}{mesh("visual", "meshes/missing_base.dae")}</link>\n'
    + f'  <link name="arm">{inertial(1.0)}{mesh("visual", "/no/such/folder/arm.stl")}</link>\n'
    + joint("arm_joint", "revolute", "base", "arm")
    + f'  <link name="hand">{inertial(1.0)}{mesh("visual", "package://look/meshes/hand.dae")}</link>\n'
    + joint("hand_joint", "revolute", "arm", "hand")
    + f'  <link name="eye">{inertial(1.0)}{mesh("visual", "package://nowhere/eye.obj")}</link>\n'
    + joint("eye_joint", "revolute", "hand", "eye")))

# Every mesh named with an empty package name.
EMPTY_PACKAGE = robot("humanoid", "".join(
    f'  <link name="{name}">{inertial(1.0)}{mesh("visual", f"package:///meshes/{name}.dae")}'
    f'{mesh("collision", f"package:///meshes/{name}.stl")}</link>\n'
    + (joint(f"{name}_joint", "revolute", "a_torso", name) if name != "a_torso" else "")
    for name in ("a_torso", "b_head", "c_arm")))

PACKAGED = robot("arm", (
    f'  <link name="base">{inertial(1.0)}{mesh("collision", "package://arm/meshes/base.stl")}</link>\n'
    + f'  <link name="tip">{inertial(1.0)}{mesh("collision", "package://arm/meshes/tip.stl")}</link>\n'
    + joint("tip_joint", "revolute", "base", "tip")))

MOVING_FLAT = robot("arm", (
    f'  <link name="base">{inertial(1.0)}</link>\n'
    + '  <link name="flat">\n'
    + '    <inertial><mass value="1"/><inertia ixx="1" ixy="0" ixz="0" iyy="1" iyz="0" izz="0"/></inertial>\n'
    + '  </link>\n'
    + joint("flat_joint", "revolute", "base", "flat")))

MOVING_MASSLESS = robot("cart", (
    f'  <link name="base">{inertial(1.0)}</link>\n'
    + f'  <link name="wheel"><inertial><mass value="0"/>'
    + f'<inertia ixx="0" ixy="0" ixz="0" iyy="0" iyz="0" izz="0"/></inertial>{SPHERE}</link>\n'
    + joint("wheel_joint", "revolute", "base", "wheel")))

MISSING_COLLISION = robot("arm", (
    f'  <link name="base">{inertial(1.0)}{mesh("collision", "meshes/missing_base.stl")}</link>\n'))

# An arm whose root link has no <inertial>, as many files write a fixed base.
FIXED_BASE = robot("arm", (
    '  <link name="base"><collision><geometry><box size="0.2 0.2 0.1"/></geometry></collision></link>\n'
    + f'  <link name="upper">{inertial(2.0)}</link>\n'
    + joint("shoulder", "revolute", "base", "upper")))

# iCub's root: a dummy base_link of mass 1e-6 whose tensor is rank one,
# welded to root_link of 4.72 kg written with a zero tensor, at one point:
# their sum is no tensor a moving body can have.
WELDED_ROOT = robot("icub", (
    f'  <link name="base_link">{RANK_ONE}</link>\n'
    + joint("base_fixed_joint", "fixed", "base_link", "root_link", xyz="0 0 0")
    + '  <link name="root_link"><inertial><mass value="4.72"/>'
    + '<inertia ixx="0" ixy="0" ixz="0" iyy="0" iyz="0" izz="0"/></inertial></link>\n'
    + f'  <link name="torso">{inertial(1.0)}</link>\n'
    + joint("torso_pitch", "revolute", "root_link", "torso")))

# The Panda's gripper: the second finger mimics the first, which a motor
# drives. Its joints carry the data the import does not read and nearly
# every robot writes (velocity limits, dynamics, safety, calibration).
FINGER_DATA = ('<limit lower="0" upper="0.04" effort="20" velocity="0.2"/><dynamics damping="0.3" friction="0.1"/>'
               '<safety_controller k_velocity="10" soft_lower_limit="0" soft_upper_limit="0.04"/>'
               '<calibration rising="0.01"/>')


def finger(name, mimic=""):
    return (f'  <link name="panda_left{name}">{inertial(0.015, 2.4e-06)}</link>\n'
            f'  <joint name="panda_finger_joint{name}" type="prismatic"><origin xyz="0 0 0.0584"/>'
            f'<parent link="panda_hand"/><child link="panda_left{name}"/><axis xyz="0 1 0"/>{FINGER_DATA}\n'
            f'{mimic}  </joint>\n')


GRIPPER = robot("panda", (
    f'  <link name="panda_hand">{inertial(0.73, 0.001)}</link>\n'
    + finger("1")
    + finger("2", '    <mimic joint="panda_finger_joint1"/>\n')))

# A gripper of three fingers, two of which follow the first.
FINGERS = robot("hand", (
    f'  <link name="panda_hand">{inertial(0.73, 0.001)}</link>\n'
    + finger("1")
    + finger("2", '    <mimic joint="panda_finger_joint1"/>\n')
    + finger("3", '    <mimic joint="panda_finger_joint1" multiplier="-1"/>\n')))

# The same gripper without its <mimic>: nothing it leaves unread is said.
UNREAD_DATA = GRIPPER.replace('    <mimic joint="panda_finger_joint1"/>\n', "")

# iCub's wrist: a moving link of mass 0.1 written with a zero tensor and no
# shape to compute one from.
ZERO_TENSOR = robot("icub", (
    f'  <link name="l_forearm">{inertial(0.5)}</link>\n'
    + '  <link name="l_wrist_1">\n'
    + '    <inertial><origin xyz="0 0 0"/><mass value="0.1"/>'
    + '<inertia ixx="0" ixy="0" ixz="0" iyy="0" iyz="0" izz="0"/></inertial>\n'
    + '  </link>\n'
    + joint("l_wrist_prosup", "revolute", "l_forearm", "l_wrist_1")))

# A root link with mass and a zero tensor, no shape: no joint moves it,
# so it may be held; below it a frame turned by a fixed joint, and a head.
ZERO_TENSOR_ROOT = robot("icub", (
    '  <link name="root_link">\n'
    + '    <inertial><mass value="4.72"/><inertia ixx="0" ixy="0" ixz="0" iyy="0" iyz="0" izz="0"/></inertial>\n'
    + '  </link>\n'
    + f'  <link name="imu_frame">{ZERO}</link>\n'
    + joint("imu_fixed", "fixed", "root_link", "imu_frame", xyz="0.1 0 0.2", rpy="3.14159 0 1.5708")
    + f'  <link name="head">{inertial(1.0)}</link>\n'
    + joint("neck", "revolute", "imu_frame", "head")))

# The Panda's fingers and ANYmal's feet: several collision elements on one
# link, each at its own origin.
COLLISIONS = robot("hand", (
    f'  <link name="hand">{inertial(0.7)}'
    + '<collision><origin xyz="0 0 0.02"/><geometry><box size="0.05 0.2 0.04"/></geometry></collision>'
    + '<collision><origin xyz="0 0.1 0.02" rpy="1.5708 0 0"/><geometry><cylinder radius="0.02" length="0.05"/>'
    + '</geometry></collision></link>\n'
    + f'  <link name="finger">{inertial(0.02)}'
    + '<collision><origin xyz="0 0.01 0.02"/><geometry><box size="0.02 0.02 0.04"/></geometry></collision>'
    + '<collision><origin xyz="0 0.015 0.045" rpy="0 0.3 0"/><geometry><box size="0.02 0.01 0.01"/></geometry>'
    + '</collision>'
    + '<collision><origin xyz="0 0.005 0.05"/><geometry><sphere radius="0.008"/></geometry></collision></link>\n'
    + joint("finger_joint", "revolute", "hand", "finger", rpy="0 0 -0.785")))

MISSING_SECOND_COLLISION = robot("hand", (
    f'  <link name="finger">{inertial(0.02)}\n'
    + '    <collision><geometry><box size="0.02 0.02 0.04"/></geometry></collision>\n'
    + f'    {mesh("collision", "meshes/missing_finger.stl")}\n  </link>\n'))

FLOATING = robot("loose", (
    f'  <link name="base">{inertial(1.0)}</link>\n  <link name="box">{inertial(1.0)}</link>\n'
    + joint("loose", "floating", "base", "box", xyz="0.3 0 0", rpy="0 0 0.5")))
PLANAR = FLOATING.replace('"loose" type="floating"', '"slider" type="planar"')

# Romeo's legs: links refused for their masses, joined to each other.
REFUSED_CHAIN = robot("romeo", (
    f'  <link name="trunk">{inertial(1.0)}</link>\n'
    + '  <link name="a"/>\n  <link name="b"/>\n'
    + joint("hip", "revolute", "trunk", "a") + joint("knee", "revolute", "a", "b")))

# iCub's wrist, as bravo7's jaws and Romeo's elbows: a link refused for its
# mass between kept links.
REFUSED_WRIST = robot("icub", (
    f'  <link name="l_upper_arm">{inertial(1.0)}</link>\n'
    + f'  <link name="l_forearm">{inertial(0.5)}</link>\n'
    + joint("l_elbow", "revolute", "l_upper_arm", "l_forearm")
    + '  <link name="l_wrist_1"/>\n'
    + joint("l_wrist_prosup", "revolute", "l_forearm", "l_wrist_1")
    + f'  <link name="l_hand">{inertial(0.2)}</link>\n'
    + joint("l_wrist_pitch", "revolute", "l_wrist_1", "l_hand")))

# A hinge and a slide whose axis has no length: neither has a direction to
# move in.
def zero_axis(kind):
    return robot("arm", (
        f'  <link name="base">{inertial(1.0)}</link>\n  <link name="arm">{inertial(1.0)}</link>\n'
        f'  <joint name="shoulder" type="{kind}">\n    <parent link="base"/><child link="arm"/>\n'
        f'    <axis xyz="0 0 0"/>{LIMIT}\n  </joint>\n'))


# Link and joint names that are no identifiers, as the WAM writes them.
SLASHED = robot("wam", (
    f'  <link name="/wam_base">{inertial(1.0)}</link>\n'
    + f'  <link name="/wam1">{inertial(1.0)}</link>\n'
    + joint("/j1", "revolute", "/wam_base", "/wam1")))

DRIVE = "    drive is Physics3D.Interactions.RotationalVelocityMotor:\n        charges: {}\n"


def stl_box(size, centre=(0, 0, 0)):
    """A closed box as an ASCII STL, its faces counter-clockwise seen from outside."""
    corners = [tuple(c + (s / 2 if i >> axis & 1 else -s / 2) for axis, (c, s) in enumerate(zip(centre, size)))
               for i in range(8)]
    faces = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    facets = "".join("facet normal 0 0 0\nouter loop\n"
                     + "".join("vertex {} {} {}\n".format(*corners[i]) for i in triangle)
                     + "endloop\nendfacet\n"
                     for a, b, c, d in faces for triangle in ((a, b, c), (a, c, d)))
    return f"solid box\n{facets}endsolid box\n"


# iCub's right leg: three links whose files write their tensors as rounding
# noise (ixx = iyy = -5.42e-20, izz = 0) beside collision meshes, which give
# them their tensors; beside them a foot written with a zero tensor and no
# shape to compute one from.
NOISE = '<inertia ixx="-5.42e-20" ixy="0" ixz="0" iyy="-5.42e-20" iyz="0" izz="0"/>'
ICUB_LEG_LINKS = (
    f'  <link name="root_link">{inertial(4.72, 0.05)}'
    + '<collision><geometry><box size="0.2 0.2 0.1"/></geometry></collision></link>\n'
    + "".join(f'  <link name="{name}"><inertial><origin xyz="0 0 -0.02"/><mass value="{mass}"/>{NOISE}</inertial>'
              + f'{mesh("collision", f"meshes/{name}.stl")}</link>\n'
              + joint(f"{name}_joint", "revolute", parent, name, xyz="0 -0.07 -0.1")
              for name, mass, parent in (("r_hip_1", 0.754, "root_link"), ("r_hip_2", 0.526, "r_hip_1"),
                                         ("r_upper_leg", 2.175, "r_hip_2"))))
ICUB_LEG = robot("icub", ICUB_LEG_LINKS)
ICUB_LEG_AND_FOOT = robot("icub", (
    ICUB_LEG_LINKS
    + '  <link name="r_foot"><inertial><origin xyz="0 0 0"/><mass value="0.07"/>'
    + '<inertia ixx="0" ixy="0" ixz="0" iyy="0" iyz="0" izz="0"/></inertial></link>\n'
    + joint("r_ankle_roll", "revolute", "r_upper_leg", "r_foot")))
ICUB_LEG_MESHES = {
    "meshes/r_hip_1.stl": stl_box((0.06, 0.06, 0.08), (0, 0, -0.02)),
    "meshes/r_hip_2.stl": stl_box((0.05, 0.07, 0.06), (0, 0, -0.02)),
    "meshes/r_upper_leg.stl": stl_box((0.08, 0.08, 0.2), (0, 0, -0.05)),
}

# Files a row's robot names, by row: {path relative to the robot's folder: text}.
FILES = {
    "iCub's right leg: tensors of rounding noise beside collision meshes": ICUB_LEG_MESHES,
    "iCub's right leg and a foot without tensor or shape": ICUB_LEG_MESHES,
}

# name: (URDF text, package paths {name: folder}, expected, warnings).
# Expected is "clean" (the robot loads, keeps the file's total mass and
# steps), or the diagnostics as (code, file, text on the line it is placed
# at, words it names); "MODEL" is the importing model, "URDF" the robot's
# file. Warnings are the log's warning lines, each as the words it names;
# "URDF:text" stands for the robot's file and the line holding the text,
# "LINE:text" for the words "line" and that line's number.
ROBOTS = {
    "frame links of mass 0": (ARM, {}, "clean", []),
    "welded links without a positive definite tensor": (QUADRUPED, {}, "clean", []),
    "feet of mass 0 with a shape": (FEET, {}, "clean", []),
    "missing visual meshes": (VISUALS, {"look": "PACKAGE_DIR"}, "clean", [
        ["meshes/missing_base.dae", "base", "Visual mesh"],
        ["/no/such/folder/arm.stl", "arm", "Visual mesh"],
        ["meshes/hand.dae", "hand", '"look"', "Visual mesh"],
        ["package://nowhere/eye.obj", "eye", '"nowhere"', "Visual mesh"],
    ]),
    "an empty package name": (EMPTY_PACKAGE, {}, [
        (22, "URDF", "package:///meshes/a_torso.stl", ["package:///meshes/a_torso.stl", "empty package name"]),
    ], [["URDF:package:///meshes/a_torso.dae", "Visual mesh", 'maps package ""']]),
    "a relative package path": (PACKAGED, {"arm": "meshes/arm"}, [
        (5, "MODEL", 'path: "meshes/arm"', ["meshes/arm", "Urdf.PackagePath", "not absolute"]),
    ], []),
    "a moving link whose tensor is not positive definite": (MOVING_FLAT, {}, [
        (13, "URDF", 'izz="0"', ["positive definite", "joint flat_joint moves the link", "NOT:is_dynamic"]),
    ], []),
    "mimic joints": (GRIPPER, {}, "clean", [
        ["URDF:<mimic", "<mimic> is not imported", "panda_finger_joint2 (mimics panda_finger_joint1)"],
    ]),
    "several mimic joints": (FINGERS, {}, "clean", [
        ["URDF:<mimic joint", "<mimic> is not imported", "panda_finger_joint2 (mimics panda_finger_joint1), "
         "panda_finger_joint3 (mimics panda_finger_joint1, LINE:multiplier) move on their own"],
    ]),
    "velocity limits, dynamics, safety and calibration": (UNREAD_DATA, {}, "clean", []),
    # Held in place, the link would part from the forearm as its joint
    # turns: that way out is not offered.
    "a moving link with a zero tensor and no shape": (ZERO_TENSOR, {}, [
        (11, "URDF", '<mass value="0.1"/>',
         ['"l_wrist_1"', "tensor", "is zero", "no shape", "<inertial>", "joint l_wrist_prosup moves the link",
          "NOT:is_dynamic"]),
    ], []),
    "the same link given a tensor": (ZERO_TENSOR.replace('ixx="0" ixy="0" ixz="0" iyy="0" iyz="0" izz="0"',
                                                          'ixx="1e-4" ixy="0" ixz="0" iyy="1e-4" iyz="0" izz="1e-4"'),
                                     {}, "clean", []),
    # A root that no joint moves may be held.
    "a root with a zero tensor and no shape": (ZERO_TENSOR_ROOT, {}, [
        (11, "URDF", '<mass value="4.72"/>',
         ['"root_link"', "tensor", "is zero", "robot.root_link.is_dynamic: false"]),
    ], []),
    "the same root held in the model": (ZERO_TENSOR_ROOT, {}, "clean", []),
    "a moving link of mass 0": (MOVING_MASSLESS, {}, [
        (23, "URDF", '<link name="wheel">', ['"wheel"', "no mass", "<inertial>", "joint wheel_joint moves the link",
                                             "NOT:is_dynamic"]),
    ], []),
    "an output on a moving link of mass 0": (MOVING_MASSLESS, {}, [
        (23, "URDF", '<link name="wheel">', ['"wheel"', "no mass"]),
    ], []),
    "a missing collision mesh": (MISSING_COLLISION, {}, [
        (30009, "URDF", "missing_base.stl", ["missing_base.stl", "base"]),
    ], []),
    "a massless root held in the model": (FIXED_BASE, {}, "clean", []),
    "a massless root that floats": (FIXED_BASE, {}, [
        (23, "URDF", '<link name="base">', ['"base"', "no mass", "<inertial>", "robot.base.is_dynamic: false"]),
    ], []),
    "a welded root whose links sum to a singular tensor": (WELDED_ROOT, {}, [
        (13, "URDF", 'mass value="1e-06"',
         ['"base_link"', "positive definite", "welded links base_link, root_link",
          "robot.base_link.is_dynamic: false"]),
    ], []),
    "the same welded root held in the model": (WELDED_ROOT, {}, "clean", []),
    "several collision elements per link": (COLLISIONS, {}, "clean", []),
    # Placed at its own mesh element, not at the link's first collision.
    "a missing second collision mesh": (MISSING_SECOND_COLLISION, {}, [
        (30009, "URDF", "missing_finger.stl", ["missing_finger.stl", "finger"]),
    ], []),
    "a floating joint": (FLOATING, {}, "clean", [
        ["URDF:<joint name=\"loose\"", "Joint loose is floating", "link box starts at the joint's pose",
         "moves free of link base"],
    ]),
    "a planar joint": (PLANAR, {}, "clean", [
        ["URDF:<joint name=\"slider\"", "Joint slider is planar, which is not imported",
         "link box starts at the joint's pose", "not held to the joint's plane"],
    ]),
    **{f"a {kind} joint about a zero axis": (zero_axis(kind), {}, [
        (10023, "URDF", '<joint name="shoulder"', ["could not be read", "the axis 0 0 0 of joint shoulder",
                                                   "no length"]),
    ], []) for kind in ("revolute", "prismatic")},
    # Links refused for their masses are named; their joints, which then
    # join no body, are not.
    "joints between refused links": (REFUSED_CHAIN, {}, [
        (23, "URDF", '<link name="a"/>', ['"a"', "no mass"]),
        (23, "URDF", '<link name="b"/>', ['"b"', "no mass"]),
    ], []),
    "names that are no identifiers, back-quoted": (SLASHED, {}, "clean", []),
    "names that are no identifiers, written plain": (SLASHED, {}, [
        (20004, "MODEL", "robot.j1.mate", ['Member "j1" not found', "`/j1`", "back quotes"]),
    ], []),
    "names that are no identifiers, assigned plain": (SLASHED, {}, [
        (20002, "MODEL", "robot.wam_base", ['Variable "robot.wam_base" not found', "`/wam_base`", "back quotes"]),
    ], []),
    # The leg's links take their tensors from their meshes.
    "iCub's right leg: tensors of rounding noise beside collision meshes": (ICUB_LEG, {}, "clean", []),
    "iCub's right leg and a foot without tensor or shape": (ICUB_LEG_AND_FOOT, {}, [
        (11, "URDF", '<mass value="0.07"/>', ['"r_foot"', "is zero", "no shape", "joint r_ankle_roll moves the link"]),
    ], []),
    # The joints to a refused link join nothing, not the kept links to the
    # world; only the refused link is named.
    "joints to a refused link between kept links": (REFUSED_WRIST, {}, [
        (23, "URDF", '<link name="l_wrist_1"/>', ['"l_wrist_1"', "no mass"]),
    ], []),
}

# What the importing model says beside `robot is Imported`, by row.
MODEL_LINES = {
    "a massless root held in the model": "    robot.base.is_dynamic: false\n",
    "the same welded root held in the model": "    robot.base_link.is_dynamic: false\n",
    "the same root held in the model": "    robot.root_link.is_dynamic: false\n",
    "an output on a moving link of mass 0": ("    place is Physics3D.Signals.MateConnector.PositionOutput:\n"
                                             "        source: robot.wheel.start\n"),
    "names that are no identifiers, back-quoted": "    robot.`/wam_base`.is_dynamic: false\n"
                                                  + DRIVE.format("robot.`/j1`.mate.charges"),
    "names that are no identifiers, written plain": DRIVE.format("robot.j1.mate.charges"),
    "names that are no identifiers, assigned plain": "    robot.wam_base.is_dynamic: false\n",
    "joints to a refused link between kept links": ("    wrist is DriveTrain.HingeActuator:\n"
                                                    "        mate_3d: robot.l_wrist_prosup.mate\n"),
}


def file_mass(text):
    return sum(float(mass.get("value")) for mass in ElementTree.fromstring(text).iter("mass"))


# The mass the engine was given (a massless link held in place is given
# none and keeps the engine's placeholder, which nothing reads).
def engine_mass(assembly):
    total = 0.0
    pending = [assembly]
    while pending:
        current = pending.pop()
        total += sum(body.getMassProperties().getMass() for body in current.getRigidBodies()
                     if not body.getMassProperties().getAutoGenerateMask() & 1)
        pending.extend(current.getAssemblies())
    return total


def line_of(path, text):
    with open(path) as lines:
        return next(number for number, line in enumerate(lines, 1) if text in line)


@pytest.mark.parametrize("name", sorted(ROBOTS))
def test_robots_load_as_urdf_convention_has_it(name, tmp_path, capfd):
    text, packages, expected, warnings = ROBOTS[name]
    urdf = tmp_path / "robot.urdf"
    urdf.write_text(text)
    (tmp_path / "package" / "meshes").mkdir(parents=True)
    for path, content in FILES.get(name, {}).items():
        (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / path).write_text(content)
    model = tmp_path / "Robot.tavrin"
    source = f'import "{urdf}" as Imported\nScene is Physics3D.System:\n    robot is Imported\n' + MODEL_LINES.get(name, "")
    for package, folder in packages.items():
        folder = str(tmp_path / "package") if folder == "PACKAGE_DIR" else folder
        source += f'    {package}_package is Urdf.PackagePath:\n        name: "{package}"\n        path: "{folder}"\n'
    model.write_text(source)

    simulation = zelk.Simulation()
    result = api.load_from_file(simulation, str(model), BUNDLES)
    load_log = check_warnings(capfd, urdf, warnings)
    texts = list(api.get_error_strings(result.errors()))
    check_joints(result, read_urdf(text)[1])
    if expected == "clean":
        assert texts == []
        assert engine_mass(result.assembly()) == pytest.approx(file_mass(text), rel=1e-9, abs=1e-9)
        # Every link, and each of its collision elements, where the file puts it.
        links, joints = read_urdf(text)
        check_poses(result, links, joints, {}, "at load")
        simulation.add(result.assembly())
        for _ in range(100):
            simulation.stepForward()
        check_poses(result, links, joints, {}, "after stepping")
    else:
        assert len(texts) == len(expected), texts
        for error, message, (code, where, marker, words) in zip(result.errors(), texts, expected):
            source_id = str(model if where == "MODEL" else urdf)
            line = line_of(source_id, marker)
            assert (error.getErrorCode(), error.getSourceId(), error.getLine()) == (code, source_id, line), message
            for word in words:
                if word.startswith("NOT:"):
                    assert word[4:] not in message, message
                else:
                    assert word in message, message
    log = capfd.readouterr()
    # A link refused for its mass is named by its diagnostic alone.
    if expected == "clean" or all(code in (11, 23) for code, *_ in expected):
        assert "[error]" not in load_log + log.err + log.out
    # What a load says does not depend on what an earlier one kept.
    api.load_from_file(zelk.Simulation(), str(model), BUNDLES)
    check_warnings(capfd, urdf, warnings)


# The load's warnings are the expected ones, each on a line of its own, and
# no others: a body refused with a diagnostic has nothing more said of it.
# Gives the load's log.
def check_warnings(capfd, urdf, warnings):
    log = capfd.readouterr()
    log = log.err + log.out
    lines = [line for line in log.splitlines() if "warn" in line]
    assert len(lines) == len(warnings), log
    for words in warnings:
        words = [re.sub(r"URDF:(.*)", lambda m: f"{urdf}:{line_of(urdf, m[1])}:",
                        re.sub(r"LINE:(\w+)", lambda m: f"line {line_of(urdf, m[1])}", word)) for word in words]
        assert any(all(word in line for word in words) for line in lines), (words, log)
    return log
