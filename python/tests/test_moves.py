"""Where a robot stands once it has moved between bays: every body of it, in
the engine as it steps and in an export of the cell loaded again, stands
where the same robot added straight to the bay it lies in stands."""
import os

import pytest
from conftest import BUNDLES, EXAMPLES, api, tavrin, zelk

ARM = os.path.join(EXAMPLES, "arm", "Arm.tavrin")
TIME_STEP = 0.01
# Each bay a placed system with a static table.
BAY = """\
{name} is Physics3D.System:
    local_transform.position: Math.Vec3.from_xyz({x}, {y}, {z})
    table is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        kinematics.local_transform.position: Math.Vec3.from_xyz(0, 0, -0.05)
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(1, 1, 0.1)
"""
PLACES = {"Bay1": (3, 0, 0), "Bay2": (-3, 2, 0)}


class Cell:
    """A gathering assembly Robots, in a simulation, holding the two bays,
    and the example arm, in none of them yet, whose shoulder an input
    listener of its own assembly drives wherever it lies."""

    def __init__(self):
        self.simulation = zelk.Simulation()
        self.simulation.setTimeStep(TIME_STEP)
        self.robots = zelk.AssemblyRef(zelk.Assembly(zelk.Name("Robots")))
        self.bays = {}
        for name, place in PLACES.items():
            bay = api.load_from_string(self.simulation, BAY.format(name=name, x=place[0], y=place[1], z=place[2]),
                                       BUNDLES)
            assert bay.errors() == ()
            self.robots.add(bay.assembly())
            self.bays[name] = bay.assembly()
        self.simulation.add(self.robots)
        self.arm = api.load_from_file(self.simulation, ARM, BUNDLES)
        self.inputs = api.InputSignalQueue.create()
        self.simulation.add(api.InputSignalListener(self.arm.assembly(), self.inputs),
                            api.InputSignalListener_RECOMMENDED_PRIO)

    def step(self, speed):
        """A step, the shoulder told to turn at `speed` rad/s, the elbow at half of it."""
        arm = self.arm.scene().arm
        for joint, share in ((arm.shoulder, 1.0), (arm.elbow, 0.5)):
            self.inputs.send(tavrin.Physics_Signals_RealInputSignal.create(
                speed * share, joint.actuator.target_angular_velocity_input))
        self.simulation.stepForward()


def poses(assembly, name=lambda body: body.getName().str()):
    """Each body's world position and rotation (x, y, z, w) under `assembly`, by `name`."""
    found, pending = {}, [assembly]
    while pending:
        current = pending.pop()
        for body in current.getRigidBodies():
            p, q = body.getPosition(), body.getRotation()
            found[name(body)] = (p.x(), p.y(), p.z(), q.x(), q.y(), q.z(), q.w())
        pending.extend(current.getAssemblies())
    return found


def expect_close(poses, expected, tolerance=1e-9):
    assert sorted(poses) == sorted(expected)
    for name, pose in poses.items():
        # A rotation and its negative are one rotation.
        sign = -1.0 if sum(a * b for a, b in zip(pose[3:], expected[name][3:])) < 0 else 1.0
        assert list(pose[:3]) + [sign * c for c in pose[3:]] == pytest.approx(expected[name], abs=tolerance), name


# Ways into Bay2 as calls on a cell (`c`), each a list of steps: a number is a
# step at that shoulder speed, a text a call, the last call the one that
# brings the arm into Bay2. From that call on, the cell must stand as one
# does whose arm was added straight to Bay2 and driven in the same steps
# (those the arm took in the simulation); in the last row Bay1 holds the arm
# and is itself moved into Bay2, against Bay1 added straight there.
WAYS = {
    "a first add": ["c.bays['Bay2'].add(c.arm.assembly())", 0.6, 0.6, -0.3],
    "a move by add": ["c.bays['Bay1'].add(c.arm.assembly())", 0.6, 0.6, "c.bays['Bay2'].add(c.arm.assembly())",
                      -0.3, -0.3],
    "remove, then add": ["c.bays['Bay1'].add(c.arm.assembly())", 0.6, 0.6,
                         "c.bays['Bay1'].remove(c.arm.assembly())", "c.bays['Bay2'].add(c.arm.assembly())", -0.3],
    "remove, a step, then add": ["c.bays['Bay1'].add(c.arm.assembly())", 0.6, 0.6,
                                 "c.bays['Bay1'].remove(c.arm.assembly())", 0.6,
                                 "c.bays['Bay2'].add(c.arm.assembly())", -0.3],
    "from the top level": ["c.simulation.add(c.arm.assembly())", 0.6, 0.6,
                           "c.simulation.remove(c.arm.assembly())", "c.bays['Bay2'].add(c.arm.assembly())", -0.3],
    "from the top level, a step between": ["c.simulation.add(c.arm.assembly())", 0.6, 0.6,
                                           "c.simulation.remove(c.arm.assembly())", 0.6,
                                           "c.bays['Bay2'].add(c.arm.assembly())", -0.3],
    "the bay itself moved": ["c.bays['Bay1'].add(c.arm.assembly())", 0.6, 0.6,
                             "c.bays['Bay2'].add(c.bays['Bay1'])", -0.3, -0.3],
}


@pytest.mark.parametrize("way", WAYS, ids=list(WAYS))
def test_a_moved_arm_stands_where_it_lies_and_its_export_loads_there(way):
    c, reference, alone = Cell(), Cell(), Cell()
    if way == "the bay itself moved":
        reference.bays["Bay2"].add(reference.bays["Bay1"])
        reference.bays["Bay1"].add(reference.arm.assembly())
        offset = (0, 2, 0)
    else:
        reference.bays["Bay2"].add(reference.arm.assembly())
        offset = PLACES["Bay2"]
    alone.simulation.add(alone.arm.assembly())

    def expect_where_the_reference_stands():
        expect_close(poses(c.robots), poses(reference.robots))
        # The reference is the arm alone at the origin, driven alike, carried
        # to where it lies (the bays turn nothing).
        expect_close(poses(reference.arm.assembly()),
                     {name: tuple(p + o for p, o in zip(pose[:3], offset)) + pose[3:]
                      for name, pose in poses(alone.arm.assembly()).items()})

    calls = WAYS[way] + [0.0]
    arrival = max(i for i, call in enumerate(calls) if isinstance(call, str))
    inside = False  # whether the simulation steps the arm: every add puts it in, every remove out
    for i, call in enumerate(calls):
        if isinstance(call, str):
            assert eval(call)
            inside = ".add(" in call
        else:
            c.step(call)
            if inside:
                reference.step(call)
                alone.step(call)
        # From the call that brings it into Bay2 on: at once, and after each step.
        if i >= arrival:
            expect_where_the_reference_stands()

    # The cell exported whole and loaded again: every body where it stood.
    text = api.ZelkToTavrinMapper(c.simulation, api.ZelkToTavrinTrimeshMode_INLINE, 17).assemblyToTavrin(c.robots)
    again = api.load_from_string(zelk.Simulation(), text, BUNDLES)
    assert again.errors() == ()
    expect_close(poses(again.assembly(), lambda body: body.getName().str().split(".")[-1]),
                 poses(c.robots, lambda body: body.getName().str().replace(".", "_")))
