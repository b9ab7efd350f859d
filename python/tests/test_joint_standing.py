"""A joint reads where its bodies stand. Switched off, it holds nothing and
its bodies move without it, while it reads where they stand, a hinge counting
the whole turns they make as they make them: its outputs read that, a save by
Python's exporter writes it, and a switch-on takes the joint from there, so
that the reload reads and moves as the scene saved. An initial value the load
does not apply (the snapping moves no body the model places, and a mate that
does not snap stands where its connectors are) and that the joint does not
stand at is warned once, at the value, with where the joint stands; the joint
starts where it stands, without a whole turn it never made."""
import math
import random
import re

import pytest
from conftest import BUNDLES, CELL, api
from test_saved_switches import NEAR, ROUTES, Cell, save

# The cell's grip a hinge driven by a motor of its own (and held by a range
# from 6 to 20 rad, which holds it a whole turn from 0, where its part lies),
# its link's hinge driven by its motor; and the cell with the grip a lock
# switched off.
FREE_GRIP = CELL.format(kind="Hinge", charges="[link.tip, part.handle]", enabled="true") + (
    "    grip_motor is Physics3D.Interactions.RotationalVelocityMotor:\n"
    "        charges: [link.tip, part.handle]\n")
RANGED_GRIP = FREE_GRIP + (
    "    grip_range is Physics3D.Interactions.RotationalRange:\n"
    "        charges: [link.tip, part.handle]\n        start: 6\n        end: 20\n")
LOOSE = CELL.format(kind="Lock", charges="[link.tip, part.handle]", enabled="false")

# A block on a rail of its System, 0.5 m up the rail's axis from it, placed
# there by the model.
RAIL = """\
Rail is Physics3D.System:
    rail is Physics3D.Charges.MateConnector
    block is Physics3D.Bodies.RigidBody:
        inertia.mass: 1.0
        kinematics.local_transform.position: Math.Vec3.from_xyz(0, 0, 0.5)
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(0.1, 0.1, 0.1)
        runner is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 0, -0.5)
    slide is Physics3D.Interactions.Prismatic:
        charges: [rail, block.runner]
"""
LINK_PLACED = "        kinematics.local_transform.position: Math.Vec3.from_xyz(0.5, 0, 0)\n"
BLOCK_PLACED = "        kinematics.local_transform.position: Math.Vec3.from_xyz(0, 0, 0.5)\n"
ELSEWHERE = "is not where the joint stands"


def turn_of(body):
    """The angle a body of the cell has turned about Z (it turns about no other axis)."""
    q = body.getRotation()
    return 2 * math.atan2(q.z(), q.w())


class Scene(Cell):
    """A load with its joints' outputs, named in a reload as its export names them."""

    def __init__(self, path, reloaded=False):
        super().__init__(path)
        self.reloaded = reloaded
        self.root = self.result.scene().getName()
        self.outputs = api.OutputSignalQueue.create()
        self.reader = api.OutputSignalListener(self.result.assembly(), self.result.scene(), self.outputs)
        assert self.simulation.add(self.reader, api.OutputSignalListener_RECOMMENDED_PRIO)

    def name(self, member):
        """A member's name; in a reload, the cell's motor is its hinge's."""
        if not self.reloaded:
            return member
        return f"{self.root}_{'hinge_motor' if member == 'motor' else member}"

    def reading(self, joint, kind="angle"):
        """The joint's output of `kind` where the joint stands now."""
        self.reader.post(self.simulation.getTimeStamp())
        suffix = f".{self.name(joint)}.{kind}_output"
        [value] = [s.value().value() for s in self.outputs.popSignals() if s.source().getName().endswith(suffix)]
        return value

    def act(self, action):
        what, member, value = action
        if what == "speed":
            self.speed(self.name(member), value)
        else:
            self.switch(self.name(member), value)


class Standing:
    """Where a hinge of the cell stands by its bodies alone: the link's turn
    for its hinge, the part's turn from the link's for its grip, counted from
    `start` step by step, whole turns included."""

    def __init__(self, scene, joint, start):
        self.scene, self.joint, self.value = scene, joint, start
        self.turn = self.bodies_turn()

    def bodies_turn(self):
        bodies = self.scene.engine()[1]
        link = turn_of(bodies["Cell_link"])
        return turn_of(bodies["Cell_part"]) - link if self.joint == "grip" else link

    def step(self):
        turn = self.bodies_turn()
        self.value += math.remainder(turn - self.turn, 2 * math.pi)
        self.turn = turn
        return self.value


def play(scene, script, watched, from_start=False):
    """Plays `script` (speeds and switches sent, then ("steps", n)); from its
    start, or from the switch-off of the joint `watched`, checks after every
    step that the joint reads where its bodies stand; returns where they put
    it last."""
    standing = Standing(scene, watched, scene.reading(watched)) if from_start else None
    for action in script:
        if action[0] != "steps":
            if action[0] == "switch" and action[1] == watched and standing is None:
                standing = Standing(scene, watched, scene.reading(watched))
            scene.act(action)
            continue
        for _ in range(action[1]):
            scene.simulation.stepForward()
            if standing:
                assert scene.reading(watched) == pytest.approx(standing.step(), abs=1e-9)
    return standing


def turned(by, then=()):
    """The link turned by `by` (rad) in half a second by its motor and stopped."""
    return [("speed", "motor", by / 0.5), ("steps", 50), ("speed", "motor", 0.0), ("steps", 1), *then]


# Each row: the model, the script before the save, the joint watched from its
# switch-off, where its bodies put it when saved (None where only its own
# reading says), and the script after the save, played on the scene saved and
# on its reload alike.
SWITCHED = {
    "the grip switched off at 2π + 3 rad while its motor turns it, its part turning on freely 0.6 rad": (
        RANGED_GRIP, [("speed", "grip_motor", 3.0), ("steps", 100), ("switch", "grip", False), ("steps", 20)],
        "grip", 2 * math.pi + 3.6, [("switch", "grip", True), ("speed", "grip_motor", -3.0), ("steps", 150)]),
    "the link's hinge switched off at 5 rad while its motor turns it at 2 rad/s, saved a step later": (
        LOOSE, [("speed", "motor", 2.0), ("steps", 250), ("switch", "hinge", False), ("steps", 1)],
        "hinge", 5.02, [("switch", "hinge", True), ("speed", "motor", -1.0), ("steps", 100)]),
    "the grip switched off, its part turned freely by 4 rad, and switched on again": (
        FREE_GRIP, [("speed", "grip_motor", 4.0), ("steps", 25), ("switch", "grip", False), ("steps", 100),
                    ("speed", "grip_motor", 0.0), ("switch", "grip", True), ("steps", 1)],
        "grip", 5.0, [("speed", "grip_motor", -1.0), ("steps", 50)]),
    **{f"the link's hinge stopped at {name} and switched off": (
        LOOSE, turned(angle, [("switch", "hinge", False), ("steps", 1)]), "hinge", None,
        [("speed", "motor", 0.5), ("steps", 20), ("switch", "hinge", True), ("steps", 50)])
       for name, angle in [("4 rad", 4.0), ("10 rad", 10.0), ("-10 rad", -10.0), ("π", math.pi), ("-π", -math.pi)]},
}
SWITCHED_CASES = [(row, route) for row in SWITCHED for route in ROUTES if ROUTES[route]]


def expect_poses(poses, expected, tolerance, what, by_distance=False):
    """Each body where expected: its position, and its rotation either sign
    (a half turn's rounding gives either); `by_distance`, the tolerance grows
    with the body's distance from the origin."""
    assert sorted(poses) == sorted(expected), what
    for name, pose in expected.items():
        near = tolerance * (1 + math.hypot(*pose[:3])) if by_distance else tolerance
        flipped = pose[:3] + tuple(-c for c in pose[3:])
        assert poses[name] in [pytest.approx(each, abs=near) for each in (pose, flipped)], (what, name)


def expect_same(reloaded, cell, tolerance, joint, what, by_distance=False):
    assert reloaded.switches() == cell.switches(), what
    assert reloaded.reading(joint) == pytest.approx(cell.reading(joint), abs=tolerance), what
    expect_poses(reloaded.poses(), cell.poses(), tolerance, what, by_distance)


@pytest.mark.parametrize("row, route", SWITCHED_CASES, ids=[f"{row}, {route}" for row, route in SWITCHED_CASES])
def test_a_joint_switched_off_reads_where_its_bodies_stand_and_its_save_goes_on_alike(row, route, tmp_path, capfd):
    model_text, before, joint, stands, after = SWITCHED[row]
    model = tmp_path / "Cell.tavrin"
    model.write_text(model_text)
    cell = Scene(model)
    standing = play(cell, before, joint)
    if stands is not None:
        assert standing.value == pytest.approx(stands, abs=1e-9)

    written = tmp_path / "Saved.tavrin"
    save(route, cell, model, written)
    text = written.read_text()
    value = cell.reading(joint)
    # Written where it stands, whole turns included (an angle within half a
    # turn the frames alone give).
    initial = re.search(rf"\n    Cell_{joint} is Cell_{joint}:\n(?:        .*\n)*?        initial_angle: (\S+)\n", text)
    if abs(value) > math.pi - 1e-3:
        assert float(initial.group(1)) == pytest.approx(value, abs=10 ** -ROUTES[route])
    capfd.readouterr()
    reloaded = Scene(written, reloaded=True)
    assert ELSEWHERE not in "".join(capfd.readouterr())
    at_reload, after_steps = NEAR[ROUTES[route]]
    expect_same(reloaded, cell, at_reload, joint, "at the reload")

    for each in (cell, reloaded):
        play(each, after, joint, from_start=True)
    expect_same(reloaded, cell, after_steps, joint, "after the same steps")


def model_text(template, placed, line):
    """The model with `line` added to its joint (the hinge of the cell, the
    rail's slide), the joint's body placed by the model or not."""
    if template == "rail":
        text, placement = RAIL + line, BLOCK_PLACED
    else:
        text, placement = template.replace("    motor is", line + "    motor is", 1), LINK_PLACED
    return text if placed else text.replace(placement, "", 1)


def value_text(value):
    """A real as the load's messages write it."""
    text = repr(value)
    return text[:-2] if text.endswith(".0") else text


# Each row: the model (the cell, the rail, or the cell with the grip not
# snapping), whether the model places the joint's body, the line given the
# joint, the joint and its output, where it stands, and the warnings of the
# load (each once).
GIVEN = {
    **{f"a link the model places, its hinge given {name}": (
        LOOSE, True, f"        initial_angle: {value!r}\n", "hinge", "angle", 0.0,
        [f"The initial angle {value_text(value)} of Cell.hinge {ELSEWHERE} (0): the snapping moves no body the "
         "model places"])
       for name, value in [("0.5", 0.5), ("3", 3.0), ("π", math.pi), ("-π", -math.pi), ("3π", 3 * math.pi)]},
    **{f"a link the snapping places, its hinge given {name}": (
        LOOSE, False, f"        initial_angle: {value!r}\n", "hinge", "angle", value, [])
       for name, value in [("0.5", 0.5), ("π", math.pi), ("-π", -math.pi), ("3π", 3 * math.pi)]},
    "a link the model places, its hinge in a range from 3.5 to 5 rad and given no angle": (
        LOOSE + "    range is Physics3D.Interactions.RotationalRange:\n        charges: [pivot, link.root]\n"
        "        start: 3.5\n        end: 5\n", True, "", "hinge", "angle", 2 * math.pi,
        ["The angle 6.28319 at which Cell.hinge stands lies outside its rotational range Cell.range [3.5, 5]"]),
    "a block the model places, its slide given 0.3": (
        "rail", True, "        initial_position: 0.3\n", "slide", "position", 0.0,
        [f"The initial position 0.3 of Rail.slide {ELSEWHERE} (0): the snapping moves no body the model places"]),
    "a block the snapping places, its slide given 0.3": (
        "rail", False, "        initial_position: 0.3\n", "slide", "position", 0.3, []),
    "a hinge whose mate does not snap, given 0.5 where its link stands at 0": (
        LOOSE.replace("        charges: [pivot, link.root]\n    motor",
                      "        charges: [pivot, link.root]\n        enable_snap: false\n    motor"),
        True, "        initial_angle: 0.5\n", "hinge", "angle", 0.0,
        [f"The initial angle 0.5 of Cell.hinge {ELSEWHERE} (0): its mate does not snap"]),
}
GIVEN_CASES = [(row, route) for row in GIVEN for route in ROUTES]


# Loaded, the joint reads where it stands and the load says each warning
# once; saved by each route and reloaded, it reads the same, its bodies stand
# where they stood, and the reload says nothing of an initial value.
@pytest.mark.parametrize("row, route", GIVEN_CASES, ids=[f"{row}, {route}" for row, route in GIVEN_CASES])
def test_an_initial_value_the_load_does_not_apply_is_said_and_gives_no_turn(row, route, tmp_path, capfd):
    template, placed, line, joint, output, stands, warnings = GIVEN[row]
    model = tmp_path / "Model.tavrin"
    model.write_text(model_text(template, placed, line))
    capfd.readouterr()
    scene = Scene(model)
    logs = {"the load": "".join(capfd.readouterr())}
    assert scene.reading(joint, output) == pytest.approx(stands, abs=1e-9)
    written = tmp_path / "Saved.tavrin"
    tool_log = save(route, scene, model, written)
    if ROUTES[route] is None:
        logs["the tool's load"] = tool_log
    for what, log in logs.items():
        said = [line for line in log.splitlines() if ELSEWHERE in line or "lies outside" in line]
        assert len(said) == len(warnings) and all(sum(w in line for line in said) == 1 for w in warnings), (what, said)

    capfd.readouterr()
    reloaded = Scene(written, reloaded=True)
    assert ELSEWHERE not in "".join(capfd.readouterr())
    tolerance = NEAR[ROUTES[route]][0]
    assert reloaded.reading(joint, output) == pytest.approx(stands, abs=tolerance)
    expect_poses(reloaded.poses(), scene.poses(), tolerance, "at the reload")


# Random switch-offs of the grip and of the link's hinge while their motors
# turn them at random speeds, the bodies turning on freely while a joint is
# off, and a save at a random step: every step, in the scene and in its
# reload, each hinge reads where its bodies put it, counted from the load;
# the reload reads and stands as the scene saved, and goes on alike.
@pytest.mark.parametrize("seed", range(4))
def test_random_switch_offs_free_turns_and_saves_read_where_the_bodies_stand(seed, tmp_path):
    pick = random.Random(seed)
    steps, save_at = 240, pick.randrange(30, 210)
    route = "python at 17 digits" if seed % 2 == 0 else "python at 6 digits"
    schedule = {}
    for joint, motor in (("hinge", "motor"), ("grip", "grip_motor")):
        at, on = 0, True
        while at < steps:
            schedule.setdefault(at, []).append(("speed", motor, pick.uniform(-8, 8)))
            if at and pick.random() < 0.6:
                on = not on
                schedule[at].append(("switch", joint, on))
            at += pick.randrange(10, 70)
    model = tmp_path / "Cell.tavrin"
    model.write_text(FREE_GRIP)
    cell = Scene(model)
    scenes = [cell]
    standing = {cell: [Standing(cell, joint, 0.0) for joint in ("hinge", "grip")]}
    for step in range(steps):
        if step == save_at:
            written = tmp_path / "Saved.tavrin"
            save(route, cell, model, written)
            reloaded = Scene(written, reloaded=True)
            at_reload, after_steps = NEAR[ROUTES[route]]
            for joint in ("hinge", "grip"):
                expect_same(reloaded, cell, at_reload, joint, f"at the reload at step {step}")
            standing[reloaded] = [Standing(reloaded, s.joint, reloaded.reading(s.joint)) for s in standing[cell]]
            scenes.append(reloaded)
        for scene in scenes:
            for action in schedule.get(step, []):
                scene.act(action)
            scene.simulation.stepForward()
            for s in standing[scene]:
                assert scene.reading(s.joint) == pytest.approx(s.step(), abs=1e-9), (s.joint, step, scene.reloaded)
    # A body flown far off stands as far from where the scene saved puts it
    # as its distance times the rounding of the turns written.
    for joint in ("hinge", "grip"):
        expect_same(reloaded, cell, after_steps, joint, "at the end", by_distance=True)
