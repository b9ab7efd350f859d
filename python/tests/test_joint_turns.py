"""A joint whose angle the model does not give reads the whole turn of where
its bodies stand that lies inside its enabled ranges (of several, the one
nearest 0; where none does, the one nearest them), whoever placed its bodies:
the model, a loop's closure or the snapping, its mate snapping or not. No
range moves a joint that stands inside it, and every save reads it again as
the scene did: Python's exporter, the tool's export and the tool's engine
file, which a model imports."""
import math
import random
import re

import pytest
from conftest import BUNDLES, api
from test_saved_switches import TIME_STEP, Cell, run_tool

OUTSIDE = "lies outside its"

# A link hinged about Z at its root to the System's pivot: {place} its
# placement lines, {joint} the joint and {ranges} the ranges.
LINK = """\
Cell is Physics3D.System:
    pivot is Physics3D.Charges.MateConnector
    link is Physics3D.Bodies.RigidBody:
        inertia.mass: 1.0
{place}        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(1, 0.1, 0.1)
        root is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(-0.5, 0, 0)
        tip is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0.5, 0, 0)
{joint}{ranges}"""

KINDS = {
    "hinge": ("Hinge", ""),
    "cylindrical": ("Cylindrical", ""),
    "slack hinge": ("Hinge", "        clearance becomes Physics3D.Interactions.Clearance.ConstantHingeClearance:\n"
                             "            along_normal.distance: 0.001\n            along_cross.distance: 0.001\n"
                             "            along_main.distance: 0.001\n            around_all_axes.angle: 0.001\n"),
    "slack cylindrical": ("Cylindrical",
                          "        clearance becomes Physics3D.Interactions.Clearance.ConstantCylindricalClearance:\n"
                          "            along_normal.distance: 0.001\n            along_cross.distance: 0.001\n"
                          "            around_all_axes.angle: 0.001\n"),
}


def placed(angle):
    """The link's placement turned `angle` about the pivot."""
    return (f"        kinematics.local_transform.position: Math.Vec3.from_xyz({0.5 * math.cos(angle)!r}, "
            f"{0.5 * math.sin(angle)!r}, 0)\n"
            f"        kinematics.local_transform.rotation: Math.Quat.from_xyzw(0, 0, {math.sin(angle / 2)!r}, "
            f"{math.cos(angle / 2)!r})\n")


def joint(kind="hinge", snaps=True, lines="", name="hinge", charges="[pivot, link.root]"):
    model, clearance = KINDS[kind]
    return (f"    {name} is Physics3D.Interactions.{model}:\n        charges: {charges}\n" + lines +
            ("" if snaps else "        enable_snap: false\n") + clearance)


def ranges(limits, charges="[pivot, link.root]"):
    return "".join(f"    range{i} is Physics3D.Interactions.RotationalRange:\n        charges: {charges}\n"
                   f"        start: {start!r}\n        end: {end!r}\n" for i, (start, end) in enumerate(limits))


def turn_of(body):
    q = body.getRotation()
    return 2 * math.atan2(q.z(), q.w())


def same_turn(a, b, tolerance):
    return abs(math.remainder(a - b, 2 * math.pi)) <= tolerance


class Load(Cell):
    """A load, its log and its joints' outputs."""

    def __init__(self, path, capfd):
        capfd.readouterr()
        super().__init__(path)
        self.log = "".join(capfd.readouterr())
        self.outputs = api.OutputSignalQueue.create()
        self.reader = api.OutputSignalListener(self.result.assembly(), self.result.scene(), self.outputs)
        assert self.simulation.add(self.reader, api.OutputSignalListener_RECOMMENDED_PRIO)

    def body(self, suffix):
        [found] = [b for name, b in self.engine()[1].items() if name.endswith(suffix)]
        return found

    def reading(self, suffix):
        """The angle output whose source's name ends with `suffix`."""
        self.reader.post(self.simulation.getTimeStamp())
        return [s.value().value() for s in self.outputs.popSignals()
                if s.source().getName().endswith(suffix + ".angle_output")]

    def saved_angle(self, joint):
        """The initial angle Python's exporter writes for `joint` at 17 digits."""
        text = api.ZelkToTavrinMapper(self.simulation, api.ZelkToTavrinTrimeshMode_INLINE, 17).assemblyToTavrin(
            self.result.assembly())
        found = re.search(rf"\n    \w*{joint} is \w+:\n(?:        .*\n)*?        initial_angle: (\S+)\n", text)
        return float(found.group(1)) if found else None


# Each row: where the model places the link and the ranges of its joint.
PLACED = {
    "3.5 in [3, 4]": (3.5, [(3, 4)]),
    "-3.5 in [-4, -3]": (-3.5, [(-4, -3)]),
    "5 in [4.5, 5.5]": (5.0, [(4.5, 5.5)]),
    "7 in [6.5, 7.5] and [6, 8]": (7.0, [(6.5, 7.5), (6, 8)]),
    "-9 in [-9.5, -8.5]": (-9.0, [(-9.5, -8.5)]),
    "3.5 in [-0.5, 7.5]": (3.5, [(-0.5, 7.5)]),
    "-3.5 in [-7.5, 0.5]": (-3.5, [(-7.5, 0.5)]),
    "7 in [3, 11]": (7.0, [(3, 11)]),
    "-9 in [-13, -5] and [-10, 2]": (-9.0, [(-13, -5), (-10, 2)]),
    "2 in [1.5, 2.5]": (2.0, [(1.5, 2.5)]),
}
PLACED_CASES = [(row, kind, snaps) for row in PLACED for kind in KINDS for snaps in (True, False)]


@pytest.mark.parametrize("row, kind, snaps", PLACED_CASES,
                         ids=[f"{row}, {kind}{'' if snaps else ', no snapping'}" for row, kind, snaps in PLACED_CASES])
def test_a_link_placed_inside_its_ranges_reads_where_it_stands_and_stays(row, kind, snaps, tmp_path, capfd):
    angle, limits = PLACED[row]
    model = tmp_path / "Cell.tavrin"
    model.write_text(LINK.format(place=placed(angle), joint=joint(kind, snaps), ranges=ranges(limits)))
    cell = Load(model, capfd)
    assert OUTSIDE not in cell.log
    if kind.endswith("hinge"):
        assert cell.reading(".hinge") == [pytest.approx(angle, abs=1e-9)]
    if abs(angle) > math.pi:
        assert cell.saved_angle("hinge") == pytest.approx(angle, abs=1e-9)
    cell.steps(100)
    assert same_turn(turn_of(cell.body("link")), angle, 1e-9)
    if kind.endswith("hinge"):
        assert cell.reading(".hinge") == [pytest.approx(angle, abs=1e-9)]


# A range of its own (no mate joins its charges) on a link the model places:
# its joint stands in the turn the ranges hold, and no range moves the link.
@pytest.mark.parametrize("angle, limits", [(-3.5, [(-4, -3)]), (7.0, [(6.5, 7.5)]), (-9.0, [(-9.5, -8.5)]),
                                           (7.0, [(3, 11)]), (3.5, [(-0.5, 7.5)])])
def test_a_range_of_its_own_holds_its_link_where_it_stands(angle, limits, tmp_path, capfd):
    model = tmp_path / "Cell.tavrin"
    model.write_text(LINK.format(place=placed(angle), joint="", ranges=ranges(limits[:1])))
    cell = Load(model, capfd)
    assert "acts on a joint of its own" in cell.log and OUTSIDE not in cell.log
    cell.steps(100)
    assert same_turn(turn_of(cell.body("link")), angle, 1e-9)


# The rows the ranges do not hold: said at the load by where the joint stands
# (the model gave no initial angle), and moved inside by the first step.
@pytest.mark.parametrize("angle, limits, reads, moved_to", [
    (3.5, [(3.6, 4)], 3.5, 3.6),
    (0.0, [(3.5, 5)], 2 * math.pi, 5.0),
    (-3.0, [(3.5, 5)], -3.0 + 2 * math.pi, 3.5),
])
def test_a_link_placed_outside_its_range_reads_the_turn_nearest_it(angle, limits, reads, moved_to, tmp_path, capfd):
    model = tmp_path / "Cell.tavrin"
    model.write_text(LINK.format(place=placed(angle), joint=joint(), ranges=ranges(limits)))
    cell = Load(model, capfd)
    said = [line for line in cell.log.splitlines() if OUTSIDE in line]
    assert len(said) == 1 and f"The angle {reads:.6g} at which Cell.hinge stands lies outside" in said[0]
    assert cell.reading(".hinge") == [pytest.approx(reads, abs=1e-9)]
    cell.steps(1)
    assert cell.reading(".hinge") == [pytest.approx(moved_to, abs=1e-9)]
    assert same_turn(turn_of(cell.body("link")), moved_to, 1e-9)


# An initial angle the model gives is still where the joint starts, said as
# the initial angle where it lies outside.
def test_an_initial_angle_given_still_starts_the_joint(tmp_path, capfd):
    model = tmp_path / "Cell.tavrin"
    model.write_text(LINK.format(place="", joint=joint(lines="        initial_angle: 3.5\n"), ranges=ranges([(3, 4)])))
    cell = Load(model, capfd)
    assert OUTSIDE not in cell.log and cell.reading(".hinge") == [pytest.approx(3.5, abs=1e-9)]
    model.write_text(LINK.format(place="", joint=joint(lines="        initial_angle: 3.5\n"), ranges=ranges([(3.6, 4)])))
    said = [line for line in Load(model, capfd).log.splitlines() if OUTSIDE in line]
    assert len(said) == 1 and "The initial angle 3.5 of Cell.hinge lies outside" in said[0]


# A rod hinged at the pivot, its tip closed by a Ball or a Hinge to a post
# that stands still at the rod's angle; the snapping closes the loop.
POST = """\
    post is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        kinematics.local_transform.position: Math.Vec3.from_xyz({x!r}, {y!r}, 0)
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(0.1, 0.1, 0.1)
        end is Physics3D.Charges.MateConnector
    closure is Physics3D.Interactions.{closure}:
        charges: [link.tip, post.end]
"""


def rod(angle, limits, closure="Ball"):
    return LINK.format(place="", joint=joint(), ranges=ranges(limits)) + POST.format(
        x=math.cos(angle), y=math.sin(angle), closure=closure)


def tip_gap(cell, angle):
    """How far the rod's tip stands from the post."""
    link = cell.body("link")
    p, turn = link.getPosition(), turn_of(link)
    return math.hypot(p.x() + 0.5 * math.cos(turn) - math.cos(angle), p.y() + 0.5 * math.sin(turn) - math.sin(angle))


@pytest.mark.parametrize("closure", ["Ball", "Hinge"])
@pytest.mark.parametrize("angle", [3.5, -3.5, 5.0])
def test_a_loop_closed_beyond_half_a_turn_reads_where_it_closed_and_stays_closed(angle, closure, tmp_path, capfd):
    model = tmp_path / "Rod.tavrin"
    model.write_text(rod(angle, [(angle - 0.5, angle + 0.5)], closure))
    cell = Load(model, capfd)
    assert OUTSIDE not in cell.log
    assert tip_gap(cell, angle) < 1e-6
    assert cell.reading(".hinge") == [pytest.approx(angle, abs=1e-6)]
    cell.steps(100)
    assert tip_gap(cell, angle) < 1e-6
    assert cell.reading(".hinge") == [pytest.approx(angle, abs=1e-6)]


# A four-bar the model places: a crank hinged at the origin, a rocker hinged
# at the ground's second pivot, a coupler hinged to the crank's tip and
# closed by a Ball at the rocker's tip; each hinge with a range about where
# it stands, whole turns added.
FOUR_BAR_BODY = """\
    {name} is Physics3D.Bodies.RigidBody:
        inertia.mass: 1.0
        kinematics.local_transform.position: Math.Vec3.from_xyz({x!r}, {y!r}, 0)
        kinematics.local_transform.rotation: Math.Quat.from_xyzw(0, 0, {s!r}, {c!r})
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz({length!r}, 0.05, 0.05)
        a is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz({half!r}, 0, 0)
        b is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz({half_!r}, 0, 0)
"""


def four_bar(pick):
    """A random four-bar, its hinges' angles (whole turns added) and ranges."""
    crank, rocker = pick.uniform(0.5, 1.5), pick.uniform(0.5, 1.5)
    ground = (pick.uniform(0.5, 2.0), pick.uniform(-0.5, 0.5))
    t1, t2 = pick.uniform(-math.pi, math.pi), pick.uniform(-math.pi, math.pi)
    p = (crank * math.cos(t1), crank * math.sin(t1))
    q = (ground[0] + rocker * math.cos(t2), ground[1] + rocker * math.sin(t2))
    coupler = math.hypot(q[0] - p[0], q[1] - p[1])
    tc = math.atan2(q[1] - p[1], q[0] - p[0])
    lines = ["Bars is Physics3D.System:", "    o is Physics3D.Charges.MateConnector",
             "    g is Physics3D.Charges.MateConnector:",
             f"        position: Math.Vec3.from_xyz({ground[0]!r}, {ground[1]!r}, 0)"]
    text = "\n".join(lines) + "\n"
    for name, (x0, y0), turn, length in (("crank", (0, 0), t1, crank), ("coupler", p, tc, coupler),
                                         ("rocker", ground, t2, rocker)):
        text += FOUR_BAR_BODY.format(name=name, x=x0 + 0.5 * length * math.cos(turn),
                                     y=y0 + 0.5 * length * math.sin(turn), s=math.sin(turn / 2), c=math.cos(turn / 2),
                                     length=length, half=-0.5 * length, half_=0.5 * length)
    # The model's angles: each the frames' up to whole turns, turned on past ±π.
    angles = {}
    for name, charges, stands in (("h1", "[o, crank.a]", t1), ("h2", "[crank.b, coupler.a]", tc - t1),
                                  ("h3", "[g, rocker.a]", t2)):
        angle = math.remainder(stands, 2 * math.pi) + 2 * math.pi * pick.choice([-2, -1, 1, 2])
        low, high = angle - pick.uniform(0.05, 1.0), angle + pick.uniform(0.05, 1.0)
        angles[name] = angle
        text += (f"    {name} is Physics3D.Interactions.Hinge:\n        charges: {charges}\n"
                 f"    {name}_range is Physics3D.Interactions.RotationalRange:\n        charges: {charges}\n"
                 f"        start: {low!r}\n        end: {high!r}\n")
    text += "    closure is Physics3D.Interactions.Ball:\n        charges: [coupler.b, rocker.b]\n"
    return text, angles


def rod_in_sweep(pick):
    angle = pick.uniform(math.pi - 1.0, 3 * math.pi) * pick.choice([-1, 1])
    return rod(angle, [(angle - pick.uniform(0.02, 1.0), angle + pick.uniform(0.02, 1.0))],
               pick.choice(["Ball", "Hinge"])), angle


def poses(cell):
    return {name: (b.getPosition().x(), b.getPosition().y(), turn_of(b)) for name, b in cell.engine()[1].items()}


def expect_poses(got, wanted, tolerance):
    for name, (x, y, turn) in wanted.items():
        gx, gy, gturn = got[name]
        assert (gx, gy) == pytest.approx((x, y), abs=tolerance) and same_turn(gturn, turn, tolerance), name


# Seeded sweeps: random rods closed by the snapping and four-bars the model
# places, with ranges reaching past ±π: each joint reads where its bodies
# stand inside its range, and no step of the first 100 opens a loop.
@pytest.mark.parametrize("seed", range(4))
def test_random_loops_beyond_half_a_turn_stay_closed(seed, tmp_path, capfd):
    pick = random.Random(1430 + seed)
    for i in range(25):
        text, angle = rod_in_sweep(pick)
        model = tmp_path / f"Rod{i}.tavrin"
        model.write_text(text)
        cell = Load(model, capfd)
        assert OUTSIDE not in cell.log, text
        assert cell.reading(".hinge") == [pytest.approx(angle, abs=1e-6)], text
        cell.steps(100)
        assert tip_gap(cell, angle) < 1e-6, text
        assert cell.reading(".hinge") == [pytest.approx(angle, abs=1e-6)], text

        text, angles = four_bar(pick)
        model = tmp_path / f"Bars{i}.tavrin"
        model.write_text(text)
        cell = Load(model, capfd)
        assert OUTSIDE not in cell.log, text
        for name, angle in angles.items():
            assert cell.reading("." + name) == [pytest.approx(angle, abs=1e-6)], (text, name)
        before = poses(cell)
        cell.steps(100)
        expect_poses(poses(cell), before, 1e-6)
        for name, angle in angles.items():
            assert cell.reading("." + name) == [pytest.approx(angle, abs=1e-6)], (text, name)


def imported(engine_file, tmp_path, name="Imports.tavrin"):
    importer = tmp_path / name
    importer.write_text(f'import "{engine_file}" as Engine\nScene is Physics3D.System:\n    engine is Engine\n')
    return importer


# Each row: a model of the link (its hinge's angle on load given by its
# placement, an initial angle or a motor's start), the angle it reads.
SAVED = {
    "placed at 3.5 in [3, 4]": (LINK.format(place=placed(3.5), joint=joint(), ranges=ranges([(3, 4)])), 3.5),
    "placed at 7 in [3, 11]": (LINK.format(place=placed(7.0), joint=joint(), ranges=ranges([(3, 11)])), 7.0),
    "a slack hinge placed at 3.5 in [3, 4]": (LINK.format(place=placed(3.5), joint=joint("slack hinge"),
                                                          ranges=ranges([(3, 4)])), 3.5),
    "started at 5 by its initial angle": (LINK.format(place="", joint=joint(lines="        initial_angle: 5.0\n"),
                                                      ranges=""), 5.0),
    "at -π in [-3.64, -2.64]": (LINK.format(place=placed(-math.pi), joint=joint(),
                                            ranges=ranges([(-3.64, -2.64)])), -math.pi),
    "given -π": (LINK.format(place="", joint=joint(lines=f"        initial_angle: {-math.pi!r}\n"), ranges=""),
                 -math.pi),
}


# Saved by the tool's export and its engine file, each imported again five
# rounds over, the link reads what the scene read and stands where it stood.
@pytest.mark.parametrize("row", SAVED)
@pytest.mark.parametrize("route", ["--export", "--engine-file"])
def test_every_save_reads_the_joint_as_the_scene_did_round_after_round(row, route, tmp_path, capfd):
    text, angle = SAVED[row]
    model = tmp_path / "Cell.tavrin"
    model.write_text(text)
    cell = Load(model, capfd)
    assert cell.reading(".hinge") == [pytest.approx(angle, abs=1e-9)]
    link = turn_of(cell.body("link"))
    for round_ in range(5):
        written = tmp_path / (f"Saved{round_}.tavrin" if route == "--export" else f"Saved{round_}.azelk")
        run_tool(route, written, model)
        model = written if route == "--export" else imported(written, tmp_path, f"Imports{round_}.tavrin")
        again = Load(model, capfd)
        assert OUTSIDE not in again.log, round_
        assert again.reading("hinge") == [pytest.approx(angle, abs=1e-6)], round_
        again.steps(10)
        assert again.reading("hinge") == [pytest.approx(angle, abs=1e-6)], round_
        assert same_turn(turn_of(again.body("link")), link, 1e-6), round_


# Driven on after the engine file's import, the link moves and reads as the
# original does, up to its range's end.
def test_an_imported_engine_file_is_driven_as_the_original(tmp_path, capfd):
    model = tmp_path / "Cell.tavrin"
    model.write_text(LINK.format(place=placed(3.5), joint=joint(), ranges=ranges([(3.5, 6)])) +
                     "    motor is Physics3D.Interactions.RotationalVelocityMotor:\n"
                     "        charges: [pivot, link.root]\n")
    engine_file = tmp_path / "Cell.azelk"
    run_tool("--engine-file", engine_file, model)
    cell, again = Load(model, capfd), Load(imported(engine_file, tmp_path), capfd)
    assert OUTSIDE not in again.log
    cell.speed("motor", 2.0)
    again.speed("engine.Cell_hinge_motor", 2.0)
    for _ in range(3):
        cell.steps(50)
        again.steps(50)
        assert again.reading("hinge") == [pytest.approx(cell.reading(".hinge")[0], abs=1e-9)]
        assert same_turn(turn_of(again.body("link")), turn_of(cell.body("link")), 1e-9)
    assert cell.reading(".hinge") == [pytest.approx(6.0, abs=1e-9)]


# A body turned exactly half a turn about Z, a range of its own on
# [b3.c4, c2] (no mate joins them): it reads -π inside the range and stands,
# and so does its reload from Python's save at 17 digits.
HALF_TURNED = """\
Scene is Physics3D.System:
    c2 is Physics3D.Charges.MateConnector
    b3 is Physics3D.Bodies.RigidBody:
        inertia.mass: 1.0
        kinematics.local_transform.position: Math.Vec3.from_xyz(-1, 0, 0)
        kinematics.local_transform.rotation: Math.Quat.from_xyzw(0, 0, 1, 0)
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(1, 0.1, 0.1)
        c4 is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(-1, 0, 0)
    r is Physics3D.Interactions.RotationalRange:
        charges: [b3.c4, c2]
        start: -3.5
        end: 1
"""


def test_a_range_of_its_own_reloads_from_python_reading_the_turn_inside_it(tmp_path, capfd):
    model = tmp_path / "Scene.tavrin"
    model.write_text(HALF_TURNED)
    scene = Load(model, capfd)
    assert OUTSIDE not in scene.log
    written = tmp_path / "Saved.tavrin"
    written.write_text(api.ZelkToTavrinMapper(scene.simulation, api.ZelkToTavrinTrimeshMode_INLINE, 17)
                       .assemblyToTavrin(scene.result.assembly()))
    reloaded = Load(written, capfd)
    assert OUTSIDE not in reloaded.log
    scene.steps(1)
    reloaded.steps(1)
    [(x, y, turn)], [stands] = poses(scene).values(), poses(reloaded).values()
    expect_poses({"b3": stands}, {"b3": (x, y, turn)}, 1e-9)
    assert same_turn(turn, math.pi, 1e-9)


# A range switched on while the simulation runs holds the link where it
# stands then: the hinge reads the whole turn of that place inside every range
# now on, and the link does not move. A spring's rest angle gives the turn of
# a hinge that neither the model nor a range turns, from the load. An initial
# angle the load does not apply is said with the angle the hinge reads.
TURN = 2 * math.pi
ELSEWHERE = "is not where the joint stands"
UNAPPLIED = "        initial_angle: 3.5\n"


def switchable_ranges(limits):
    """The ranges (start, end, on from the load) of the link's hinge."""
    return "".join(f"    range{i} is Physics3D.Interactions.RotationalRange:\n        charges: [pivot, link.root]\n"
                   f"        start: {start!r}\n        end: {end!r}\n" + ("" if on else "        enabled: false\n")
                   for i, (start, end, on) in enumerate(limits))


def spring(angle):
    return ("" if angle is None else "    spring is Physics3D.Interactions.TorsionSpring:\n"
            f"        charges: [pivot, link.root]\n        angle: {angle!r}\n")


def not_applied(reads, limits=None):
    """The warning of the initial angle 3.5 where the hinge reads `reads`,
    and that of a range it stands outside."""
    said = [f"The initial angle 3.5 of Cell.hinge {ELSEWHERE} ({reads:.6g})"]
    if limits:
        said.append(f"The angle {reads:.6g} at which Cell.hinge stands lies outside its rotational range "
                    f"Cell.range0 [{limits[0]}, {limits[1]}]")
    return said


# Each row: where the model places the link, the hinge's own lines, its
# ranges, a spring's rest angle; the events (the step, and the members
# switched on or off before it); what the hinge reads at the load, after the
# first step and after each event's step (and still 100 steps on); the
# load's warnings of an initial value or a range.
SWITCHES = {
    "[3, 4] switched on at 3.5": (3.5, "", [(3, 4, False)], None, [(10, [("range0", True)])],
                                  [3.5 - TURN, 3.5 - TURN, 3.5], []),
    "[3, 4] switched on beside [-10, 10]": (3.5, "", [(-10, 10, True), (3, 4, False)], None,
                                            [(10, [("range1", True)])], [3.5 - TURN, 3.5 - TURN, 3.5], []),
    "[3, 4] switched on while the hinge is off": (
        3.5, "", [(3, 4, False)], None, [(10, [("hinge", False)]), (15, [("range0", True)]), (20, [("hinge", True)])],
        [3.5 - TURN, 3.5 - TURN, 3.5 - TURN, 3.5 - TURN, 3.5], []),
    "[3, 4] swapped for [-3, -2.5]": (3.5, "", [(3, 4, True), (-3, -2.5, False)], None,
                                      [(10, [("range0", False), ("range1", True)])], [3.5, 3.5, 3.5 - TURN], []),
    # No turn lies inside: the one nearest, then the range's end.
    "[3.5, 5] switched on at 0": (0.0, "", [(3.5, 5, False)], None, [(10, [("range0", True)])], [0.0, 0.0, 5.0], []),
    "a spring at 7": (7.0, "", [], 7.0, [], [7.0, 7.0], []),
    "a spring at 3.5": (3.5, "", [], 3.5, [], [3.5, 3.5], []),
    "a spring at 7, the link placed at 0": (0.0, "", [], 7.0, [], [TURN, 7.0], []),
    # Of the turns a wide range holds, the spring's.
    "a spring at 7 inside [-10, 10]": (7.0, "", [(-10, 10, True)], 7.0, [], [7.0, 7.0], []),
    "a spring at -3.5 inside [-1e10, 1e10]": (-3.5, "", [(-1e10, 1e10, True)], -3.5, [], [-3.5, -3.5], []),
    "3.5 not applied, placed at 3.4 in [3, 4]": (3.4, UNAPPLIED + "        enable_snap: false\n", [(3, 4, True)],
                                                 None, [], [3.4, 3.4], not_applied(3.4)),
    # Guards.
    "[3, 4] on, off and on again": (3.5, "", [(3, 4, True)], None,
                                    [(10, [("range0", False)]), (20, [("range0", True)])], [3.5] * 4, []),
    "[3, 4] swapped for [-10, 10]": (3.5, "", [(3, 4, True), (-10, 10, False)], None,
                                     [(10, [("range0", False), ("range1", True)])], [3.5] * 3, []),
    "the hinge switched off and on in [3, 4]": (3.5, "", [(3, 4, True)], None,
                                                [(10, [("hinge", False)]), (20, [("hinge", True)])], [3.5] * 4, []),
    "a spring at 7 inside [6.5, 7.5]": (7.0, "", [(6.5, 7.5, True)], 7.0, [], [7.0, 7.0], []),
    "3.5 not applied, placed at 3.4 in [-10, 10]": (3.4, UNAPPLIED, [(-10, 10, True)], None, [],
                                                    [3.4 - TURN] * 2, not_applied(3.4 - TURN)),
    "3.5 not applied, placed at 2.5 in [3, 4]": (2.5, UNAPPLIED + "        enable_snap: false\n", [(3, 4, True)],
                                                 None, [], [2.5, 3.0], not_applied(2.5, (3, 4))),
    "3.5 not applied, placed at -2.5 in [-4, -3]": (-2.5, UNAPPLIED + "        enable_snap: false\n",
                                                    [(-4, -3, True)], None, [], [-2.5, -3.0],
                                                    not_applied(-2.5, (-4, -3))),
    "3.5 not applied, placed at 9.68": (9.68, UNAPPLIED + "        enable_snap: false\n", [], None, [],
                                        [9.68 - 2 * TURN] * 2, not_applied(9.68 - 2 * TURN)),
}


def switch_model(row):
    place, lines, limits, rest, _, _, _ = SWITCHES[row]
    return LINK.format(place=placed(place), joint=joint(lines=lines), ranges=switchable_ranges(limits) + spring(rest))


def play_switches(cell, events):
    """Sends each event's switches before its step and takes that step,
    yielding after it."""
    for at, switches in events:
        cell.steps(at - round(cell.simulation.getTimeStamp() / TIME_STEP))
        for member, on in switches:
            cell.switch(member, on)
        cell.steps(1)
        yield at


def said(log):
    return [line for line in log.splitlines() if ELSEWHERE in line or OUTSIDE in line]


def expect_reads(cell, reads, tolerance, what):
    got = cell.reading("hinge")
    assert got == [pytest.approx(reads, abs=tolerance)], what
    assert same_turn(turn_of(cell.body("link")), reads, tolerance), what


def expect_steps_on(cell, first, then, tolerance, what):
    """What the hinge reads now, after a step and 100 steps on."""
    expect_reads(cell, first, tolerance, what + ", at the load")
    cell.steps(1)
    expect_reads(cell, then, tolerance, what + ", after a step")
    cell.steps(100)
    expect_reads(cell, then, tolerance, what + ", 100 steps on")


@pytest.mark.parametrize("row", SWITCHES)
def test_a_switch_a_spring_and_a_warning_read_the_turn_the_joint_stands_at(row, tmp_path, capfd):
    _, _, _, _, events, reads, warnings = SWITCHES[row]
    model = tmp_path / "Cell.tavrin"
    model.write_text(switch_model(row))
    cell = Load(model, capfd)
    lines = said(cell.log)
    assert len(lines) == len(warnings) and all(sum(w in line for line in lines) == 1 for w in warnings), lines
    expect_reads(cell, reads[0], 1e-9, "at the load")
    cell.steps(1)
    expect_reads(cell, reads[1], 1e-9, "after the first step")
    for at, wanted in zip(play_switches(cell, events), reads[2:]):
        expect_reads(cell, wanted, 1e-9, f"after the switches at step {at}")
    cell.steps(100)
    expect_reads(cell, reads[-1], 1e-9, "100 steps on")


# Saved at the load by every route, and after its events by Python's
# exporter, each reload saved again, five rounds: every round reads and
# stands as the scene did when saved, and says only what the load said of a
# range; a switch-off saves no range, so a reload has none to switch on.
SAVE_ROUTES = ["python at 6 digits", "python at 17 digits", "--export", "--engine-file .zelk",
               "--engine-file .azelk"]
SAVE_CASES = [(row, route, False) for row in SWITCHES for route in SAVE_ROUTES] + [
    (row, route, True) for row in SWITCHES if SWITCHES[row][4] for route in SAVE_ROUTES[:2]]


@pytest.mark.parametrize("row, route, after_events", SAVE_CASES,
                         ids=[f"{row}, {route}{', after its events' if later else ''}"
                              for row, route, later in SAVE_CASES])
def test_every_save_reads_the_switch_the_spring_and_the_warning_round_after_round(row, route, after_events, tmp_path,
                                                                                  capfd):
    _, _, _, _, events, reads, _ = SWITCHES[row]
    model = tmp_path / "Cell.tavrin"
    model.write_text(switch_model(row))
    cell = Load(model, capfd)
    outside = any(OUTSIDE in line for line in said(cell.log))
    first, then = reads[0], reads[1]
    if after_events:
        for _ in play_switches(cell, events):
            pass
        cell.steps(100)
        first = then = reads[-1]
        outside = False
    tolerance = 1e-9 if "17" in route else 2e-5
    for round_ in range(5):
        what = f"round {round_}"
        if route.startswith("python"):
            written = tmp_path / f"Saved{round_}.tavrin"
            written.write_text(api.ZelkToTavrinMapper(cell.simulation, api.ZelkToTavrinTrimeshMode_INLINE,
                                                      17 if "17" in route else 6)
                               .assemblyToTavrin(cell.result.assembly()))
            model = written
        elif route == "--export":
            written = tmp_path / f"Saved{round_}.tavrin"
            run_tool(route, written, model)
            model = written
        else:
            written = tmp_path / f"Saved{round_}{route.split()[1]}"
            run_tool("--engine-file", written, model)
            model = imported(written, tmp_path, f"Imports{round_}.tavrin")
        cell = Load(model, capfd)
        lines = said(cell.log)
        assert not any(ELSEWHERE in line for line in lines), (what, lines)
        assert any(OUTSIDE in line for line in lines) == outside, (what, lines)
        expect_steps_on(cell, first, then, tolerance, what)
        if route.startswith("python"):
            # The next round saves the reload as it stands now.
            first, outside = then, False
