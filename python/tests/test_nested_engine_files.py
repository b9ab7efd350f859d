"""An engine file reopens a nested cell where it stood. A bay of links held
by hinges and slides, to a connector of its System written either way round,
to Physics3D.Charges.World either way round and between two links, lies up
to three Systems deep, each level placed and turned or not. The load tool
writes it as an engine file, and a model that imports the file stands every
link where the model's own load stands it, each joint reading what the
model's reads, at the import and after the motors have turned them alike.

Needs ZELKTAVRIN_LOAD in the environment; ctest sets it."""
import itertools
import os
import subprocess

import pytest
from conftest import BUNDLES, api, engine_objects, zelk

TIME_STEP, STEPS = 0.01, 50
# The plugin writes the import's model at ten digits.
NEAR = 1e-9

# The charges of each joint of the bay, a hinge and a slide of each row: `c`
# is the link's connector, `pivot` a connector of the bay's System. The link
# `b_...` of the last row hangs from the link `a_...` of the row before.
CONNECTIONS = {
    "system first": "[{pivot}, {link}.c]",
    "body first": "[{link}.c, {pivot}]",
    "world first": "[Physics3D.Charges.World, {link}.c]",
    "world second": "[{link}.c, Physics3D.Charges.World]",
    "held by the system": "[{pivot}, {link}.c]",
    "between two links": "[a_{kind}.tip, {link}.c]",
}
# Each kind's joint and motor, and the initial value of its first joint; the
# next ones start 0.05 further each.
KINDS = {"hinge": ("Hinge", "RotationalVelocityMotor", "initial_angle", 0.3),
         "slide": ("Prismatic", "LinearVelocityMotor", "initial_position", 0.2)}


def start(kind, index):
    return round(KINDS[kind][3] + 0.05 * index, 2)


def link_name(kind, connection, index):
    if connection == "held by the system":
        return f"a_{kind}"
    if connection == "between two links":
        return f"b_{kind}"
    return f"link_{kind}_{index}"


def bay():
    """The bay's System: every link, its connector and the joints."""
    text = "Bay is Physics3D.System:\n"
    for k, kind in enumerate(KINDS):
        joint, motor, initial, _ = KINDS[kind]
        for i, connection in enumerate(CONNECTIONS):
            link = link_name(kind, connection, i)
            charges = CONNECTIONS[connection].format(link=link, kind=kind, pivot=f"p_{kind}_{i}")
            text += (f"    p_{kind}_{i} is Physics3D.Charges.MateConnector:\n"
                     f"        position: Math.Vec3.from_xyz({round(0.3 * i - 0.4, 2)}, {0.5 * k}, 0.1)\n"
                     "        main_axis: Math.Vec3.from_xyz(0.2, 0.3, 1)\n"
                     f"    {link} is Physics3D.Bodies.RigidBody:\n"
                     "        inertia.mass: 1.0\n"
                     "        shape is Physics3D.Charges.Box:\n"
                     "            size: Math.Vec3.from_xyz(0.4, 0.1, 0.1)\n"
                     "        c is Physics3D.Charges.MateConnector:\n"
                     "            position: Math.Vec3.from_xyz(-0.2, 0, 0.05)\n"
                     "        tip is Physics3D.Charges.MateConnector:\n"
                     "            position: Math.Vec3.from_xyz(0.2, 0, 0)\n"
                     "            main_axis: Math.Vec3.from_xyz(0, 1, 1)\n"
                     f"    {kind}_{i} is Physics3D.Interactions.{joint}:\n"
                     f"        charges: {charges}\n"
                     f"        {initial}: {start(kind, i)}\n"
                     f"    {kind}_{i}_motor is Physics3D.Interactions.{motor}:\n"
                     f"        charges: {charges}\n"
                     f"        target_speed: {round(0.5 - 0.1 * i, 2)}\n")
    return text


def placement(level, indent):
    """A level's place in its holder: moved and turned, each level about
    another axis."""
    axis = [(1, 0, 0), (0.6, 0.8, 0), (0, 0.8, -0.6)][level % 3]
    pad, x, y = " " * indent, round(0.4 + 0.7 * level, 2), round(-0.3 * level, 2)
    return (f"{pad}local_transform.position: Math.Vec3.from_xyz({x}, {y}, 0.2)\n"
            f"{pad}local_transform.rotation: Math.Quat.angle_axis({0.4 + 0.3 * level}, "
            f"Math.Vec3.from_xyz({', '.join(map(str, axis))}))\n")


def cell(placed):
    """The model Top, placed in the world as `placed[0]` says, and the bay
    held as many Systems deep as `placed` has further entries, each placed in
    its holder as its entry says (outermost first)."""
    text = bay()
    inner = "Bay"
    for level in range(len(placed) - 1, 0, -1):
        text += f"Level{level} is Physics3D.System:\n    inner is {inner}"
        text += ":\n" + placement(level, 8) if placed[level] else "\n"
        inner = f"Level{level}"
    return text + f"Top is {inner}" + (":\n" + placement(0, 4) if placed[0] else "\n")


def key(name, imported):
    """A body or joint's name across the file: the import's joins its
    holders' names to it with underscores."""
    return name.split(".")[-1] if imported else name.replace(".", "_")


class Load:
    def __init__(self, path, imported=False):
        self.simulation = zelk.Simulation()
        self.simulation.setTimeStep(TIME_STEP)
        self.result = api.load_from_file(self.simulation, str(path), BUNDLES)
        assert list(api.get_error_strings(self.result.errors())) == []
        self.simulation.add(self.result.assembly())
        joints, bodies = engine_objects(self.result.assembly())
        self.joints = {key(name, imported): joint for name, joint in joints.items()}
        self.bodies = {key(name, imported): body for name, body in bodies.items()}

    def state(self):
        """Each body's pose (position, and rotation with w not negative) and
        each joint's reading and switch, by their keys."""
        def pose(body):
            p, q = body.getPosition(), body.getRotation()
            sign = -1 if q.w() < 0 else 1
            return (p.x(), p.y(), p.z(), sign * q.x(), sign * q.y(), sign * q.z(), sign * q.w())
        return ({name: pose(body) for name, body in self.bodies.items()},
                {name: (joint.getAngle(), joint.getEnable()) for name, joint in self.joints.items()})


def expect_same(imported, original, what):
    (poses, readings), (expected_poses, expected_readings) = imported.state(), original.state()
    assert sorted(poses) == sorted(expected_poses), what
    for name, pose in expected_poses.items():
        assert poses[name] == pytest.approx(pose, abs=NEAR), (what, name)
    assert sorted(readings) == sorted(expected_readings), what
    for name, (reading, switch) in expected_readings.items():
        assert readings[name] == (pytest.approx(reading, abs=NEAR), switch), (what, name)


# Depth 0 to 3, each level (the top one too) placed and turned or not.
PLACEMENTS = [placed for depth in range(4) for placed in itertools.product([False, True], repeat=depth + 1)]


@pytest.mark.parametrize("placed", PLACEMENTS, ids=lambda placed: "".join("P" if p else "-" for p in placed))
def test_an_imported_engine_file_of_a_nested_bay_stands_and_turns_as_the_model(placed, tmp_path):
    model = tmp_path / "Cell.tavrin"
    model.write_text(cell(placed))
    engine_file = tmp_path / "Cell.azelk"
    tool = subprocess.run([os.environ["ZELKTAVRIN_LOAD"], "-b", BUNDLES, "-m", "Top", "--engine-file",
                           str(engine_file), str(model)], capture_output=True, text=True, timeout=120)
    assert (tool.returncode, tool.stdout, tool.stderr) == (0, "", "")
    importer = tmp_path / "Imports.tavrin"
    importer.write_text(f'import "{engine_file}" as Engine\nScene is Physics3D.System:\n    engine is Engine\n')

    original, imported = Load(model), Load(importer, imported=True)
    assert len(original.bodies) == 12 and len(original.joints) == 12
    # The model's own load starts every joint at its initial value.
    for name, reading in original.state()[1].items():
        kind, index = name.split("_")[-2:]
        assert reading == (pytest.approx(start(kind, int(index)), abs=1e-12), True), name
    expect_same(imported, original, "at the import")
    for each in (original, imported):
        for _ in range(STEPS):
            each.simulation.stepForward()
    expect_same(imported, original, "after the motors' turns")
