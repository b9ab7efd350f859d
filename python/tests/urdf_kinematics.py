"""The forward kinematics of a URDF file, computed from the file's own
elements (origins as rpy and xyz, joint axes and types) without the import,
and the check that a loaded robot's bodies and geometries stand there."""
import math
import xml.etree.ElementTree as ElementTree

TOLERANCE = 1e-9

# A pose is (R, t): a 3×3 rotation as rows, and a translation.


def matmul(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(3)) for c in range(3)] for r in range(3)]


def apply(r, v):
    return [sum(r[i][k] * v[k] for k in range(3)) for i in range(3)]


def compose(a, b):
    return matmul(a[0], b[0]), [x + y for x, y in zip(apply(a[0], b[1]), a[1])]


def inverse(pose):
    transposed = [list(row) for row in zip(*pose[0])]
    return transposed, [-x for x in apply(transposed, pose[1])]


def about(axis, angle):
    """The rotation by `angle` about the unit vector `axis`."""
    x, y, z = axis
    c, s, v = math.cos(angle), math.sin(angle), 1 - math.cos(angle)
    return [[c + x * x * v, x * y * v - z * s, x * z * v + y * s],
            [y * x * v + z * s, c + y * y * v, y * z * v - x * s],
            [z * x * v - y * s, z * y * v + x * s, c + z * z * v]]


def numbers(element, attribute, default):
    text = element.get(attribute) if element is not None else None
    return [float(value) for value in text.split()] if text else default


def origin_of(element):
    """An <origin>'s pose: roll about x, then pitch about y, then yaw about z
    (fixed axes), then the translation."""
    origin = element.find("origin")
    roll, pitch, yaw = numbers(origin, "rpy", [0.0, 0.0, 0.0])
    turn = matmul(about((0, 0, 1), yaw), matmul(about((0, 1, 0), pitch), about((1, 0, 0), roll)))
    return turn, numbers(origin, "xyz", [0.0, 0.0, 0.0])


def scene(urdf_file, block="", package=None):
    """Model source holding the robot of `urdf_file` as `robot` in the system
    Scene: `block` (lines) in the robot's block, and a Urdf.PackagePath for
    `package` (the package's name and folder) beside it."""
    text = f'import "{urdf_file}" as Imported\nScene is Physics3D.System:\n    robot is Imported'
    text += ":\n" + "".join(f"        {line}\n" for line in block.splitlines()) if block else "\n"
    if package:
        text += f'    package is Urdf.PackagePath:\n        name: "{package[0]}"\n        path: "{package[1]}"\n'
    return text


def read_urdf(text):
    """The file's links (name: element) and joints (name: record)."""
    root = ElementTree.fromstring(text)
    links = {link.get("name"): link for link in root.findall("link")}
    joints = {}
    for joint in root.findall("joint"):
        axis = numbers(joint.find("axis"), "xyz", [1.0, 0.0, 0.0])
        norm = math.hypot(*axis) or 1.0  # a zero axis, which the import refuses, stays
        limit = joint.find("limit")
        joints[joint.get("name")] = {
            "type": joint.get("type"),
            "parent": joint.find("parent").get("link"),
            "child": joint.find("child").get("link"),
            "origin": origin_of(joint),
            "axis": [c / norm for c in axis],
            "limits": None if limit is None or joint.get("type") == "continuous"
            else (float(limit.get("lower", 0)), float(limit.get("upper", 0))),
        }
    return links, joints


def forward(links, joints, motion):
    """Each link's pose in the root link's frame, with each moving joint at
    its coordinate in `motion` (rad or m; 0 when absent)."""
    children = {joint["child"] for joint in joints.values()}
    (root,) = [name for name in links if name not in children]
    poses = {root: ([[1, 0, 0], [0, 1, 0], [0, 0, 1]], [0.0, 0.0, 0.0])}
    pending = [root]
    while pending:
        parent = pending.pop()
        for name, joint in joints.items():
            if joint["parent"] != parent:
                continue
            q = motion.get(name, 0.0)
            turn = about(joint["axis"], q) if joint["type"] in ("revolute", "continuous") else about((0, 0, 1), 0)
            shift = [c * q for c in joint["axis"]] if joint["type"] == "prismatic" else [0.0, 0.0, 0.0]
            poses[joint["child"]] = compose(compose(poses[parent], joint["origin"]), (turn, shift))
            pending.append(joint["child"])
    return root, poses


def engine_bodies(assembly):
    bodies = {}
    pending = [assembly]
    while pending:
        current = pending.pop()
        for body in current.getRigidBodies():
            bodies[body.getName().str()] = body
        pending.extend(current.getAssemblies())
    return bodies


def engine_joints(assembly):
    """Each engine joint's name with the names of the bodies it joins, None
    standing for the world."""
    joints = {}
    pending = [assembly]
    while pending:
        current = pending.pop()
        for constraint in current.getConstraints():
            ends = [constraint.getBodyAt(i) for i in (0, 1)]
            joints[constraint.getName().str()] = {body.getName().str() if body else None for body in ends}
        pending.extend(current.getAssemblies())
    return joints


def check_joints(result, joints):
    """Each joint of the file whose two links have bodies is one engine joint
    between those bodies; no other engine joint is made (none to the world
    in place of a link without a body)."""
    bodies = engine_bodies(result.assembly())
    expected = {}
    for name, joint in joints.items():
        ends = {f"Scene.robot.{joint[end]}" for end in ("parent", "child")}
        if joint["type"] not in ("floating", "planar") and ends <= set(bodies):
            expected[f"Scene.robot.{name}.mate"] = ends
    assert engine_joints(result.assembly()) == expected


def pose_of(transform):
    p, q = transform.getTranslate(), transform.getRotate()
    x, y, z, w = q.x(), q.y(), q.z(), q.w()
    turn = [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
            [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
            [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]
    return turn, [p.x(), p.y(), p.z()]


def differences(expected, got):
    """The largest difference of position (m) and of rotation (the largest
    entry of the difference of the matrices, about the angle in rad)."""
    position = max(abs(a - b) for a, b in zip(expected[1], got[1]))
    rotation = max(abs(a - b) for row_a, row_b in zip(expected[0], got[0]) for a, b in zip(row_a, row_b))
    return position, rotation


# The engine's cylinders stand along their y axis, URDF's along z: the
# import turns them by the quaternion (0.7071, 0, 0, 0.7071), whose length
# is not 1, and the engine's frames compose such a turn within a few 1e-6
# rad of the exact quarter turn.
QUARTER_TURN_ABOUT_X = (about((1, 0, 0), math.pi / 2), [0.0, 0.0, 0.0])
CYLINDER_TURN_TOLERANCE = 1e-5


def collision_poses(link, pose):
    """The pose of each of the link's collision elements, given the link's,
    and the tolerance of its rotation."""
    poses = []
    for collision in link.findall("collision"):
        placed = compose(pose, origin_of(collision))
        if collision.find("geometry/cylinder") is not None:
            poses.append((compose(placed, QUARTER_TURN_ABOUT_X), CYLINDER_TURN_TOLERANCE))
        else:
            poses.append((placed, TOLERANCE))
    return poses


def close(expected, got, turn_tolerance):
    position, rotation = differences(expected, got)
    return position <= TOLERANCE and rotation <= turn_tolerance


IDENTITY = ([[1, 0, 0], [0, 1, 0], [0, 0, 1]], [0.0, 0.0, 0.0])


def check_poses(result, links, joints, motion, when, placement=None, anchor=None):
    """Each link's body, and each of its geometries, where the file puts them
    with its joints at `motion`: relative to the root link's body or, given
    the robot's `placement` (a pose in the world), in the world, with the
    link `anchor` (the root link when None) standing at the placement."""
    bodies = engine_bodies(result.assembly())
    root, expected = forward(links, joints, motion)
    if placement is None:
        in_root = inverse(pose_of(bodies[f"Scene.robot.{root}"].getTransform()))
    else:
        in_root = IDENTITY
        shift = compose(placement, inverse(expected[anchor or root]))
        expected = {name: compose(shift, pose) for name, pose in expected.items()}
    wrong = []
    for name, pose in expected.items():
        body = bodies[f"Scene.robot.{name}"]
        got = compose(in_root, pose_of(body.getTransform()))
        position, rotation = differences(pose, got)
        if position > TOLERANCE or rotation > TOLERANCE:
            wrong.append(f"{name} {when}: {position:.3g} m, {rotation:.3g} off")
        # Each collision element is one geometry of the link, in any order.
        geometries = [compose(in_root, pose_of(geometry.getTransform())) for geometry in body.getGeometries()]
        for placed, turn_tolerance in collision_poses(links[name], pose):
            found = [index for index, geometry in enumerate(geometries) if close(placed, geometry, turn_tolerance)]
            if found:
                geometries.pop(found[0])
            else:
                wrong.append(f"a collision element of {name} {when}: none of its geometries is there")
        if geometries:
            wrong.append(f"{name} {when}: {len(geometries)} geometries more than its collision elements")
    assert not wrong, "\n".join(wrong)
