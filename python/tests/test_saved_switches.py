"""A save keeps each joint's switch. A joint switched off when the scene is
exported, by its model's `enabled: false` or by its `enable_interaction_input`
while the simulation ran, is written switched off, by Python's exporter at six
and seventeen digits and by the load tool (whose engine file a model imports
to the same): reloaded, it is off, holds nothing and places nothing, so that
every body stands where it stood at the save and moves after it as in the
scene saved. A joint on at the save reloads on, and a scene whose joints are
all on exports as before."""
import math
import os
import re
import subprocess

import pytest
from conftest import BUNDLES, CELL, api, tavrin, zelk

TIME_STEP = 0.01

BODY_FIRST, PART_FIRST = "[link.tip, part.handle]", "[part.handle, link.tip]"


def key(name, reloaded):
    """What identifies a body or joint across a save: the engine's name with
    its dots as the export writes them; a reload's joins it to its holders'."""
    return name.split(".")[-1] if reloaded else name.replace(".", "_")


class Cell:
    """A load of `path` in a simulation of its own, with an input listener."""

    def __init__(self, path):
        self.simulation = zelk.Simulation()
        self.simulation.setTimeStep(TIME_STEP)
        self.result = api.load_from_file(self.simulation, str(path), BUNDLES)
        assert list(api.get_error_strings(self.result.errors())) == []
        self.simulation.add(self.result.assembly())
        self.inputs = api.InputSignalQueue.create()
        assert self.simulation.add(api.InputSignalListener(self.result.assembly(), self.inputs),
                                   api.InputSignalListener_RECOMMENDED_PRIO)
        self.reloaded = False

    def member(self, path):
        """The model object at the dotted `path` of the scene."""
        found = self.result.scene()
        for name in path.split("."):
            found = getattr(found, name)
        return found

    def engine(self):
        """The engine's joints and bodies, by their keys."""
        joints, bodies, pending = {}, {}, [self.result.assembly()]
        while pending:
            current = pending.pop()
            joints.update((key(joint.getName().str(), self.reloaded), joint) for joint in current.getConstraints())
            bodies.update((key(body.getName().str(), self.reloaded), body) for body in current.getRigidBodies())
            pending.extend(current.getAssemblies())
        return joints, bodies

    def switches(self):
        return {name: joint.getEnable() for name, joint in self.engine()[0].items()}

    def poses(self):
        """Each body's position and rotation (x, y, z, w; w not negative)."""
        def of(body):
            p, q = body.getPosition(), body.getRotation()
            sign = -1 if q.w() < 0 else 1
            return (p.x(), p.y(), p.z(), sign * q.x(), sign * q.y(), sign * q.z(), sign * q.w())
        return {name: of(body) for name, body in self.engine()[1].items()}

    def send(self, signal, value, target):
        self.inputs.send(getattr(tavrin, signal).create(value, self.member(target)))

    def speed(self, motor, value):
        self.send("Physics_Signals_RealInputSignal", value, motor + ".target_angular_velocity_input")

    def switch(self, joint, on):
        self.send("Physics_Signals_BoolInputSignal", on, joint + ".enable_interaction_input")

    def steps(self, count):
        for _ in range(count):
            self.simulation.stepForward()

    def turn(self, motor, angle):
        """Turns the link by `angle` (rad) in half a second and stops it."""
        self.speed(motor, angle / 0.5)
        self.steps(50)
        self.speed(motor, 0.0)
        self.steps(1)


def run_tool(*arguments):
    tool = subprocess.run([os.environ["ZELKTAVRIN_LOAD"], "-b", BUNDLES, *map(str, arguments)], capture_output=True,
                          text=True, timeout=120)
    assert (tool.returncode, tool.stdout) == (0, ""), tool.stdout + tool.stderr
    return tool.stderr


# The routes of a save: Python's exporter at six and seventeen digits, and the
# load tool, which writes six at the load; each with how near every body
# reloads to where it stood, and stands after steps to where the scene saved
# puts it (the steps' own rounding apart).
ROUTES = {"python at 6 digits": 6, "python at 17 digits": 17, "the tool": None}
NEAR = {6: (1e-5, 1e-5), 17: (1e-14, 1e-11), None: (1e-5, 1e-5)}


def save(route, cell, model, written):
    """Writes the export of `cell` (loaded from `model`) into `written` by
    `route`; returns the log of the tool's own load, empty for Python."""
    digits = ROUTES[route]
    if digits is None:
        return run_tool("--export", written, model)
    written.write_text(api.ZelkToTavrinMapper(cell.simulation, api.ZelkToTavrinTrimeshMode_INLINE, digits)
                       .assemblyToTavrin(cell.result.assembly()))
    return ""


def expect_near(poses, expected, tolerance, what):
    assert sorted(poses) == sorted(expected), what
    for name, pose in expected.items():
        assert poses[name] == pytest.approx(pose, abs=tolerance), (what, name)


def expect_same_cell(reloaded, cell, tolerance, what):
    assert reloaded.switches() == cell.switches(), what
    expect_near(reloaded.poses(), cell.poses(), tolerance, what)


# Each row: the grip's kind and charges, whether it is on from the load, the
# script before the save (see play) and whether the grip is on at the save.
# The tool saves the rows without a script: it saves at the load.
ROWS = {
    "a lock off from the model": ("Lock", BODY_FIRST, False, [], False),
    "a lock off from the model, turned under": ("Lock", BODY_FIRST, False, [0.5], False),
    "a part picked, carried, released and the link turned away":
        ("Lock", BODY_FIRST, False, [0.5, "on", 0.3, "off", -0.6], False),
    "a part picked twice and released": ("Lock", PART_FIRST, False, [0.5, "on", 0.3, "off", -0.4, "on", -0.2, "off",
                                                                     0.7], False),
    "a ball switched off": ("Ball", BODY_FIRST, True, [0.5, "off", -0.4], False),
    "a hinge switched off": ("Hinge", BODY_FIRST, True, [0.5, "off", -0.4], False),
    "a hinge charged part first switched off": ("Hinge", PART_FIRST, True, [0.5, "off", -0.4], False),
    "a slide switched off": ("Prismatic", BODY_FIRST, True, [0.5, "off", -0.4], False),
    "a cylindrical joint switched off": ("Cylindrical", BODY_FIRST, True, [0.5, "off", -0.4], False),
    "a ball off from the model": ("Ball", BODY_FIRST, False, [], False),
    "a hinge off from the model": ("Hinge", PART_FIRST, False, [], False),
    "a slide off from the model": ("Prismatic", BODY_FIRST, False, [], False),
    "a cylindrical joint off from the model": ("Cylindrical", BODY_FIRST, False, [], False),
    "the link let go while it turns, holding its part": ("Lock", BODY_FIRST, True, ["let go"], True),
    "a part held at the save": ("Lock", BODY_FIRST, True, [0.5, 0.3], True),
    "a part held from the load": ("Lock", BODY_FIRST, True, [], True),
    "a part picked and held at the save": ("Lock", PART_FIRST, False, [0.5, "on", 0.3], True),
}
CASES = [(row, route) for row in ROWS for route in ROUTES if ROUTES[route] or not ROWS[row][3]]


def play(cell, script, motor="motor", hinge="hinge", grip="grip"):
    """Plays `script` on `cell`: a number turns the link by that angle, "on"
    and "off" switch the grip by its signal, "hinge on" and "hinge off" the
    link's hinge, and "let go" switches the hinge off while the motor turns
    the link, which flies on."""
    for call in script:
        if call == "let go":
            cell.speed(motor, 1.0)
            cell.steps(20)
            cell.switch(hinge, False)
            cell.steps(20)
        elif call in ("on", "off"):
            cell.switch(grip, call == "on")
            cell.steps(1)
        elif call in ("hinge on", "hinge off"):
            cell.switch(hinge, call == "hinge on")
            cell.steps(1)
        else:
            cell.turn(motor, call)


def apart(poses):
    """How far the part stands from the link."""
    return math.dist(poses["Cell_link"][:3], poses["Cell_part"][:3])


# Saved by each route and reloaded, every joint is switched as at the save,
# every body stands where it stood, and after the link turns (in the scene
# saved and in the reload alike) every body stands where the scene saved puts
# it: a part let go stays where it was let go, one held follows its link.
@pytest.mark.parametrize("row, route", CASES, ids=[f"{row}, {route}" for row, route in CASES])
def test_a_reload_keeps_each_joint_switched_as_at_the_save(row, route, tmp_path):
    kind, charges, enabled, script, held = ROWS[row]
    model = tmp_path / "Cell.tavrin"
    model.write_text(CELL.format(kind=kind, charges=charges, enabled="true" if enabled else "false"))
    cell = Cell(model)
    play(cell, script)
    let_go = "let go" in script
    assert cell.switches() == {"Cell_grip": held, "Cell_hinge": not let_go}
    saved = cell.poses()

    written = tmp_path / "Saved.tavrin"
    log = save(route, cell, model, written)
    assert "SNAP" not in log
    text = written.read_text()
    # The switch is written where it is off, and only there.
    assert text.count("enabled: false") == text.count("enable_snap: false") == (not held) + let_go
    reloaded = Cell(written)
    reloaded.reloaded = True
    at_reload, after_steps = NEAR[ROUTES[route]]
    expect_same_cell(reloaded, cell, at_reload, "at the reload")

    for each in (cell, reloaded):
        play(each, [0.5, -1.2], motor="Cell_hinge_motor" if each.reloaded else "motor")
    expect_same_cell(reloaded, cell, after_steps, "after the turns")
    if held:
        assert apart(reloaded.poses()) == pytest.approx(apart(saved), abs=after_steps)
    else:
        assert reloaded.poses()["Cell_part"] == pytest.approx(saved["Cell_part"], abs=at_reload)


# The link's hinge switched off where it stands beyond half a turn, inside a
# range: reloaded, it keeps its turns, so that switched on again it turns from
# there and its range stops it where it stops the link of the scene saved.
@pytest.mark.parametrize("route", [route for route in ROUTES if ROUTES[route]])
def test_a_hinge_switched_off_beyond_half_a_turn_keeps_its_turns(route, tmp_path):
    model = tmp_path / "Cell.tavrin"
    model.write_text(CELL.format(kind="Lock", charges=BODY_FIRST, enabled="false") +
                     "    range is Physics3D.Interactions.RotationalRange:\n"
                     "        charges: [pivot, link.root]\n        start: -1\n        end: 5\n")
    cell = Cell(model)
    play(cell, [2.0, 2.0, "hinge off"])
    written = tmp_path / "Saved.tavrin"
    save(route, cell, model, written)
    assert "initial_angle: 4.0" in written.read_text()
    reloaded = Cell(written)
    reloaded.reloaded = True
    at_reload, after_steps = NEAR[ROUTES[route]]
    expect_same_cell(reloaded, cell, at_reload, "at the reload")
    for each in (cell, reloaded):
        play(each, ["hinge on", 1.5], hinge="Cell_hinge" if each.reloaded else "hinge",
             motor="Cell_hinge_motor" if each.reloaded else "motor")
    expect_same_cell(reloaded, cell, after_steps, "switched on and turned to the range's end")
    link = cell.poses()["Cell_link"]
    assert 2 * math.atan2(link[5], link[6]) == pytest.approx(5 - 2 * math.pi, abs=1e-9)


# The engine file the tool writes of a cell whose grip is off from the model
# keeps it off, and a model that imports the file gets it off: the part stays
# where it lay when the link turns.
@pytest.mark.parametrize("kind", ["Lock", "Hinge"])
def test_an_imported_engine_file_keeps_a_joint_switched_off(kind, tmp_path):
    model = tmp_path / "Cell.tavrin"
    model.write_text(CELL.format(kind=kind, charges=BODY_FIRST, enabled="false"))
    engine_file = tmp_path / "Cell.azelk"
    run_tool("--engine-file", engine_file, model)
    written = engine_file.read_text()
    switched_on = r'name: "Cell\.{}"\n(?:\s*type: \w+\n)?\s*enable: true\n'
    assert re.search(switched_on.format("hinge"), written)
    assert not re.search(switched_on.format("grip"), written)
    importer = tmp_path / "Imports.tavrin"
    importer.write_text(f'import "{engine_file}" as Engine\nScene is Physics3D.System:\n    engine is Engine\n')
    cell, imported = Cell(model), Cell(importer)
    imported.reloaded = True
    assert imported.switches() == {"Cell_grip": False, "Cell_hinge": True}
    expect_near(imported.poses(), cell.poses(), 1e-9, "at the import")
    part = cell.poses()["Cell_part"]
    cell.turn("motor", 0.5)
    imported.turn("engine.Cell_hinge_motor", 0.5)
    expect_near(imported.poses(), cell.poses(), 1e-9, "after a turn")
    assert imported.poses()["Cell_part"] == pytest.approx(part, abs=1e-12)


UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")


# The export of a cell whose grip is off is that of the same cell with the
# grip on, but for the two lines of its switch: nothing else is written for
# it, and a cell whose joints are all on exports as before.
@pytest.mark.parametrize("route", ROUTES)
def test_the_switch_is_written_only_where_a_joint_is_off(route, tmp_path):
    texts = {}
    for on in (True, False):
        model = tmp_path / f"Cell{on}.tavrin"
        model.write_text(CELL.format(kind="Lock", charges=BODY_FIRST, enabled="true" if on else "false"))
        written = tmp_path / f"Saved{on}.tavrin"
        save(route, Cell(model), model, written)
        texts[on] = UUID.sub("UUID", written.read_text())
    off_lines = texts[False].splitlines(keepends=True)
    switch = ["        enabled: false\n", "        enable_snap: false\n"]
    at = off_lines.index(switch[0])
    assert off_lines[at:at + 2] == switch
    assert off_lines[at - 1].startswith("        charges: ")
    assert "".join(off_lines[:at] + off_lines[at + 2:]) == texts[True]
    assert "enable" not in texts[True]


def bay(name, parts):
    """A bay: a link hinged to the world and turned by its motor, and `parts`
    parts around its tip, each with a lock off from the model."""
    text = CELL[CELL.index("    pivot is"):CELL.index("    part is")]
    text += CELL[CELL.index("    hinge is"):CELL.index("    grip is")]
    for i in range(parts):
        text += (f"    part_{i} is Physics3D.Bodies.RigidBody:\n"
                 "        inertia.mass: 0.5\n"
                 f"        kinematics.local_transform.position: Math.Vec3.from_xyz({1.2 + 0.3 * i}, {0.1 * i}, 0)\n"
                 "        shape is Physics3D.Charges.Box:\n"
                 "            size: Math.Vec3.from_xyz(0.1, 0.1, 0.1)\n"
                 "        handle is Physics3D.Charges.MateConnector\n"
                 f"    lock_{i} is Physics3D.Interactions.Lock:\n"
                 f"        charges: [link.tip, part_{i}.handle]\n"
                 "        enabled: false\n"
                 "        enable_snap: false\n")
    return f"{name} is Physics3D.System:\n" + text


# A cell of four bays (Systems placed in it) with fourteen locks.
BAYS = bay("Bay4", 4) + bay("Bay3", 3) + "Cells is Physics3D.System:\n" + "".join(
    f"    bay_{i} is {kind}:\n        local_transform.position: Math.Vec3.from_xyz({x}, {y}, 0)\n"
    for i, (kind, x, y) in enumerate([("Bay4", 0, 0), ("Bay4", 0, 4), ("Bay3", 4, 0), ("Bay3", 4, 4)]))

# The signals sent before a step, by the step: a speed for a bay's motor, or a
# bay's lock switched on or off. Parts are picked, carried and let go while
# the links turn; at step 10,000 two of the fourteen locks are on.
WORK = {
    0: [("bay_0", "motor", 0.3), ("bay_1", "motor", -0.2), ("bay_2", "motor", 0.25), ("bay_3", "motor", 0.1)],
    1000: [("bay_0", "lock_1", True), ("bay_1", "lock_0", True), ("bay_2", "lock_2", True), ("bay_3", "lock_0", True),
           ("bay_3", "lock_2", True)],
    3000: [("bay_1", "lock_0", False), ("bay_2", "lock_0", True), ("bay_0", "motor", -0.4)],
    5000: [("bay_3", "lock_0", False), ("bay_3", "lock_2", False), ("bay_1", "lock_3", True)],
    7000: [("bay_2", "lock_0", False), ("bay_1", "motor", 0.5)],
    8000: [("bay_1", "lock_3", False), ("bay_3", "motor", -0.3)],
}
# After the save, in the cell and its reload alike: a lock let go earlier
# picks again, and a link turns the other way.
AFTER = {0: [("bay_3", "lock_1", True)], 200: [("bay_0", "motor", 0.6), ("bay_2", "lock_2", False)]}


def work(cells, schedule, steps):
    for step in range(steps):
        for cell in cells:
            for where, what, value in schedule.get(step, []):
                if cell.reloaded:
                    where, what = f"Cells_{where}", f"Cells_{where}_" + ("hinge_motor" if what == "motor" else what)
                if what.endswith("motor"):
                    cell.speed(f"{where}.{what}", value)
                else:
                    cell.switch(f"{where}.{what}", value)
            cell.simulation.stepForward()


# Saved at step 10,000 with 2 of its 14 locks on, the cell reloads with the
# same two on, every part where it stood, and goes on as the cell saved.
@pytest.mark.parametrize("route", [route for route in ROUTES if ROUTES[route]])
def test_a_cell_of_bays_saved_after_its_work_keeps_which_locks_are_on(route, tmp_path):
    model = tmp_path / "Cells.tavrin"
    model.write_text(BAYS)
    cell = Cell(model)
    work([cell], WORK, 10_000)
    locks = {name: on for name, on in cell.switches().items() if "_lock_" in name}
    assert sorted(name for name, on in locks.items() if on) == ["Cells_bay_0_lock_1", "Cells_bay_2_lock_2"]
    assert len(locks) == 14

    written = tmp_path / "Saved.tavrin"
    save(route, cell, model, written)
    reloaded = Cell(written)
    reloaded.reloaded = True
    at_reload, after_steps = NEAR[ROUTES[route]]
    expect_same_cell(reloaded, cell, at_reload, "at the reload")
    work([cell, reloaded], AFTER, 500)
    assert reloaded.switches()["Cells_bay_3_lock_1"]
    expect_same_cell(reloaded, cell, after_steps, "after the steps")
