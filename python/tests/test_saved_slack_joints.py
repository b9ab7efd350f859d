"""A save keeps every joint it holds, slack joints too. A hinge, slide,
cylindrical joint or lock whose mate has its kind's constant clearance is a
slack joint in the engine; saved by Python's exporter at seventeen digits, by
the load tool's export and by the tool's engine file (imported by a model of
two lines), and the save saved again, five rounds, it reloads as the same
slack joint with its clearance and every motor, range and spring it carries,
and moves as the scene saved. The same mates without a clearance reload as
their plain joints, as before."""
import os
import re
import subprocess

import pytest
from conftest import BUNDLES, api, zelk

TIME_STEP = 0.01
ROUNDS = 5
STEPS = 300
NEAR = 1e-9

# A link on a mate from the System's own connector (the world side), with
# the mate's `clearance` line (or none) and its controllers.
SCENE = """\
Cell is Physics3D.System:
    pivot is Physics3D.Charges.MateConnector
    link is Physics3D.Bodies.RigidBody:
        inertia.mass: 1.0
        kinematics.local_transform.position: Math.Vec3.from_xyz(0.5, 0, 0)
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(1, 0.1, 0.1)
        root is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(-0.5, 0, 0)
    joint is Physics3D.Interactions.{kind}:
        charges: [pivot, link.root]
{clearance}{controllers}"""

CLEARANCES = {
    "Hinge": ("ConstantHingeClearance", ["along_normal", "along_cross", "along_main"]),
    "Prismatic": ("ConstantPrismaticClearance", ["along_normal", "along_cross"]),
    "Cylindrical": ("ConstantCylindricalClearance", ["along_normal", "along_cross"]),
    "Lock": ("ConstantLockClearance", ["along_normal", "along_cross", "along_main"]),
}
# Distinct slack values, so that a swap of two shows.
SLACK = {"along_normal": 0.001, "along_cross": 0.002, "along_main": 0.003, "around_all_axes": 0.01}


def clearance(kind):
    name, along = CLEARANCES[kind]
    lines = [f"        clearance becomes Physics3D.Interactions.Clearance.{name}:"]
    lines += [f"            {member}.distance: {SLACK[member]}" for member in along]
    lines.append(f"            around_all_axes.angle: {SLACK['around_all_axes']}")
    return "\n".join(lines) + "\n"


def controller(name, kind, *members):
    text = f"    {name} is Physics3D.Interactions.{kind}:\n        charges: [pivot, link.root]\n"
    return text + "".join(f"        {member}\n" for member in members)


MOTOR = controller("motor", "RotationalVelocityMotor", "target_speed: 1")
RANGE = controller("range", "RotationalRange", "start: -1", "end: 2")
SPRING = controller("spring", "TorsionSpring", "angle: 0.4")
SLIDE = controller("slide", "LinearVelocityMotor", "target_speed: 0.1")
TRAVEL = controller("travel", "LinearRange", "start: -0.5", "end: 0.25")

# Each row: the mate's kind and its controllers. The hinge turns at 1 rad/s
# into its range's end; held by its spring too, it stands at the spring's
# angle, inside the range. The slide runs into the end of its travel, the
# cylindrical joint turns and slides, the lock holds.
ROWS = {
    "a hinge with a motor and a range": ("Hinge", MOTOR + RANGE),
    "a hinge with a motor, a range and a spring": ("Hinge", MOTOR + RANGE + SPRING),
    "a prismatic with a motor and a range": ("Prismatic", SLIDE + TRAVEL),
    "a cylindrical with two motors": ("Cylindrical", MOTOR + SLIDE),
    "a lock": ("Lock", ""),
}
# Each route saves at the load (the tool's) or after the scene has moved
# (Python's, at seventeen digits).
ROUTES = ["python at 17 digits", "the tool's export", "the tool's engine file"]
CASES = [(row, slack, route) for row in ROWS for slack in (True, False) for route in ROUTES]


def case_id(row, slack, route):
    return f"{row} {'with' if slack else 'without'} its clearance, {route}"


def last_name(name):
    """What names a body or joint across rounds: the last word of its engine
    name, which each save joins to its holders' with dots or underscores."""
    return re.split(r"[._]", name)[-1]


class Cell:
    """A load of `path` in a simulation of its own, stepped without signals."""

    def __init__(self, path):
        self.simulation = zelk.Simulation()
        self.simulation.setTimeStep(TIME_STEP)
        self.result = api.load_from_file(self.simulation, str(path), BUNDLES)
        assert list(api.get_error_strings(self.result.errors())) == [], path
        self.simulation.add(self.result.assembly())

    def engine(self):
        joints, bodies, pending = {}, {}, [self.result.assembly()]
        while pending:
            current = pending.pop()
            joints.update((last_name(joint.getName().str()), joint) for joint in current.getConstraints())
            bodies.update((last_name(body.getName().str()), body) for body in current.getRigidBodies())
            pending.extend(current.getAssemblies())
        return joints, bodies

    def joints(self):
        """Each joint's engine class, switch and coordinates."""
        joints = {}
        for name, joint in self.engine()[0].items():
            coordinates = ([joint.getAngle()] if isinstance(joint, zelk.Constraint1DOF)
                           else [joint.getAngle(0), joint.getAngle(1)] if isinstance(joint, zelk.Constraint2DOF)
                           else [])
            joints[name] = (type(joint).__name__, joint.getEnable(), coordinates)
        return joints

    def poses(self):
        def of(body):
            p, q = body.getPosition(), body.getRotation()
            sign = -1 if q.w() < 0 else 1
            return (p.x(), p.y(), p.z(), sign * q.x(), sign * q.y(), sign * q.z(), sign * q.w())
        return {name: of(body) for name, body in self.engine()[1].items()}

    def steps(self, count):
        for _ in range(count):
            self.simulation.stepForward()


def run_tool(*arguments):
    tool = subprocess.run([os.environ["ZELKTAVRIN_LOAD"], "-b", BUNDLES, *map(str, arguments)], capture_output=True,
                          text=True, timeout=120)
    assert (tool.returncode, tool.stdout) == (0, ""), tool.stdout + tool.stderr
    assert "leaves out" not in tool.stderr, tool.stderr
    return tool.stderr


def save(route, cell, model, round_, tmp_path):
    """The model that the save of `cell` (loaded from `model`) by `route`
    reloads as, and the model source the save wrote."""
    if route == "python at 17 digits":
        written = tmp_path / f"Round{round_}.tavrin"
        written.write_text(api.ZelkToTavrinMapper(cell.simulation, api.ZelkToTavrinTrimeshMode_INLINE, 17)
                           .assemblyToTavrin(cell.result.assembly()))
        return written, written.read_text()
    if route == "the tool's export":
        written = tmp_path / f"Round{round_}.tavrin"
        run_tool("--export", written, model)
        return written, written.read_text()
    engine_file = tmp_path / f"Round{round_}.azelk"
    run_tool("--engine-file", engine_file, model)
    importer = tmp_path / f"Imports{round_}.tavrin"
    importer.write_text(f'import "{engine_file}" as Engine\nScene is Physics3D.System:\n    engine is Engine\n')
    # What the import reads the engine file as, written out by the tool.
    seen = tmp_path / f"Imported{round_}.tavrin"
    run_tool("--export", seen, importer)
    return importer, seen.read_text()


def expect_near(poses, expected, what):
    assert sorted(poses) == sorted(expected), what
    for name, pose in expected.items():
        assert poses[name] == pytest.approx(pose, abs=NEAR), (what, name)


def expect_same_joints(reloaded, cell, what):
    """The same joints, of the same engine classes and switches, standing
    at the same coordinates."""
    got, expected = reloaded.joints(), cell.joints()
    assert sorted(got) == sorted(expected), what
    for name, (kind, on, coordinates) in expected.items():
        assert got[name][:2] == (kind, on), (what, name)
        assert got[name][2] == pytest.approx(coordinates, abs=NEAR), (what, name)


def written_clearance(text, kind):
    """The clearance lines of the joint model in a save's text."""
    name, along = CLEARANCES[kind]
    found = re.search(rf"^    clearance becomes Physics3D\.Interactions\.Clearance\.{name}:\n((?:        .*\n)+)", text,
                      re.M)
    if not found:
        return None
    return dict(re.findall(r"^        (\w+)\.(?:distance|angle): (\S+)$", found.group(1), re.M))


# Saved by each route, and the save saved again, five rounds: every round
# reloads with the joint of the original's engine class (slack where the
# mate has its clearance), at its coordinates, with its clearance written as
# the model gave it; the last round moves as the original over 300 steps,
# every body within 1e-9 m (and its rotation within 1e-9) at every step.
@pytest.mark.parametrize("row, slack, route", CASES, ids=[case_id(*case) for case in CASES])
def test_a_save_by_every_route_keeps_the_joint_and_its_clearance(row, slack, route, tmp_path):
    kind, controllers = ROWS[row]
    model = tmp_path / "Cell.tavrin"
    model.write_text(SCENE.format(kind=kind, clearance=clearance(kind) if slack else "", controllers=controllers))
    cell = Cell(model)
    plain = {"Hinge": "Hinge", "Prismatic": "Prismatic", "Cylindrical": "CylindricalJoint", "Lock": "LockJoint"}[kind]
    assert cell.joints()["joint"][0] == ("Slack" + plain.replace("Joint", "") + "Joint" if slack else plain)
    # Python saves a scene that has moved; the tool saves at the load.
    if route.startswith("python"):
        cell.steps(50)

    current, path = cell, model
    for round_ in range(1, ROUNDS + 1):
        path, text = save(route, current, path, round_, tmp_path)
        what = f"round {round_}"
        said = written_clearance(text, kind)
        if slack:
            expected = {member: SLACK[member] for member in CLEARANCES[kind][1] + ["around_all_axes"]}
            assert said is not None and {member: float(value) for member, value in said.items()} == expected, what
        else:
            assert said is None and "clearance" not in text, what
        current = Cell(path)
        expect_same_joints(current, cell, what)
        expect_near(current.poses(), cell.poses(), what)

    for step in range(STEPS):
        cell.simulation.stepForward()
        current.simulation.stepForward()
        expect_near(current.poses(), cell.poses(), f"step {step + 1}")
    expect_same_joints(current, cell, "after the steps")
    # The controllers hold where the scene saved holds: a hinge at its
    # range's end or its spring, a slide at its travel's end.
    joint = cell.engine()[0]["joint"]
    if row == "a hinge with a motor and a range":
        assert joint.getAngle() == pytest.approx(2, abs=1e-12)
    elif row == "a hinge with a motor, a range and a spring":
        assert joint.getAngle() == pytest.approx(0.4, abs=1e-12)
    elif kind == "Prismatic":
        assert joint.getAngle() == pytest.approx(0.25, abs=1e-12)
