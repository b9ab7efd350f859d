"""A joint held by more than one rotational range, as a cell's author adds a
limit to a robot's joint: the arm of the examples with its shoulder's own
range and a second one on the same charges in the Arm system. The joint
starts at the angle nearest 0 inside all its ranges and reads it from the
load on, nothing moving until it is driven; ranges that leave it no angle
are a diagnostic at the load; an export writes every enabled range, so that
what it loads again stops where the model stops, and the angle of a joint
outside one, so that it warns and steps as the model does. (A URDF chain
with a range added in the model that imports it: test_urdf_kinematics.py.)
The same holds for the crane's trolley held by two linear ranges, at the
position nearest 0. A range switched off counts for nothing until a signal
switches it on; an initial value outside an enabled range is a warning at
the load. A slide's initial position or range start is a length along its
axis, whatever the length of its connectors' main axes. A slider-crank with
a travel range closes where its range holds a closure, wherever the range
starts and however its rail tilts, and nowhere else."""
import json
import math
import os
import random
import re
import subprocess

import pytest
from conftest import BUNDLES, EXAMPLES, api, engine_objects, tavrin, zelk

ARM = os.path.join(EXAMPLES, "arm", "Arm.tavrin")
TIME_STEP = 0.01
# The line of the Arm system's range in the model arm_with_ranges writes.
LIMIT_LINE = 50


def arm_with_ranges(own, second, enabled=True, band=None):
    """The example arm, its shoulder's own range `own` (start, end) and, when
    `second` is given, a second range on the shoulder's charges in the Arm
    system ("limit", at LIMIT_LINE without a band), switched off unless
    `enabled`; a `band` (start, end, enabled) is one more beside the shoulder
    in the robot."""
    with open(ARM) as file:
        text = file.read()
    charges = "        range.charges: [base, upper.start]\n"
    assert charges in text
    text = text.replace(charges, charges + f"        range.start: {own[0]}\n        range.end: {own[1]}\n")
    if band:
        assert text.count("    commands is") == 1
        text = text.replace("    commands is", "    band is Physics3D.Interactions.RotationalRange:\n"
                            "        charges: [base, upper.start]\n"
                            f"        start: {band[0]}\n        end: {band[1]}\n"
                            + ("" if band[2] else "        enabled: false\n") + "    commands is")
    if second:
        text += ("    limit is Physics3D.Interactions.RotationalRange:\n"
                 "        charges: [arm.base, arm.upper.start]\n"
                 f"        start: {second[0]}\n        end: {second[1]}\n" + ("" if enabled else "        enabled: false\n"))
        assert band or text.splitlines()[LIMIT_LINE - 1].startswith("    limit is")
    return text


def line_of(text, start):
    """The number of the one line of `text` that begins with `start`."""
    lines = [number for number, line in enumerate(text.splitlines(), 1) if line.startswith(start)]
    assert len(lines) == 1, start
    return lines[0]


class Loaded:
    """A load of `path` with a reader and an input listener, in a simulation."""

    def __init__(self, path, errors=()):
        """`errors` are the diagnostics the load must report; None leaves them to the caller."""
        self.simulation = zelk.Simulation()
        self.simulation.setTimeStep(TIME_STEP)
        self.result = api.load_from_file(self.simulation, str(path), BUNDLES)
        if errors is not None:
            assert list(api.get_error_strings(self.result.errors())) == list(errors)
        self.simulation.add(self.result.assembly())
        self.outputs, self.inputs = api.OutputSignalQueue.create(), api.InputSignalQueue.create()
        self.reader = api.OutputSignalListener(self.result.assembly(), self.result.scene(), self.outputs)
        self.simulation.add(self.reader, api.OutputSignalListener_RECOMMENDED_PRIO)
        self.simulation.add(api.InputSignalListener(self.result.assembly(), self.inputs),
                            api.InputSignalListener_RECOMMENDED_PRIO)

    def angles(self):
        """The shoulder's and the elbow's angle outputs, refreshed without a step."""
        self.reader.post(self.simulation.getTimeStamp())
        values = {signal.source().getName(): signal.value().value() for signal in self.outputs.popSignals()
                  if signal.source().getName().endswith("mate.angle_output")}
        return {joint: next(value for name, value in values.items() if joint in name)
                for joint in ("shoulder", "elbow")}

    def engine(self):
        """The engine's joints and bodies by their names."""
        return engine_objects(self.result.assembly())

    def shoulder(self):
        return next(joint for name, joint in self.engine()[0].items() if "shoulder" in name)

    def positions(self):
        """Each body's world position, by the link it is (the name's end)."""
        def at(body):
            p = body.getPosition()
            return (p.x(), p.y(), p.z())
        return {name.replace(".", "_").split("_")[-1]: at(body) for name, body in self.engine()[1].items()}

    def poses(self):
        """Each body's world position and rotation (x, y, z, w), by its name."""
        def of(body):
            p, q = body.getPosition(), body.getRotation()
            return (p.x(), p.y(), p.z(), q.x(), q.y(), q.z(), q.w())
        return {name: of(body) for name, body in self.engine()[1].items()}

    def drive_shoulder(self, speed, target):
        """The shoulder driven at `speed` (rad/s) through its motor's input
        `target` for one second."""
        self.inputs.send(tavrin.Physics_Signals_RealInputSignal.create(speed, target))
        for _ in range(round(1 / TIME_STEP)):
            self.simulation.stepForward()


def ranges_of(joint):
    """The joint's enabled ranges in the engine's coordinate: its own and any beside it."""
    ranges = []
    for i in range(joint.getNumSecondaryConstraints()):
        secondary = joint.getSecondaryConstraint(i)
        if isinstance(secondary, zelk.RangeController) and secondary.getEnable():
            ranges.append((secondary.getRange().lower(), secondary.getRange().upper()))
    return ranges


def close(first, second, tolerance):
    return max(abs(a - b) for a, b in zip(first, second)) <= tolerance


# The shoulder's own range and a second one: it starts at the angle nearest 0
# inside both, whichever is its own, reads it from the load on, and nothing
# moves in the steps before it is driven; each range holds that start.
@pytest.mark.parametrize("own, second, start", [
    ((3.5, 5), (0.5, 4), 3.5),
    ((0.5, 4), (3.5, 5), 3.5),
    ((-1, 1), (0.5, 4), 0.5),
    ((-2, 2), (-5, -1), -1.0),
], ids=str)
def test_a_shoulder_held_by_two_ranges_starts_inside_both(own, second, start, tmp_path):
    path = tmp_path / "Arm.tavrin"
    path.write_text(arm_with_ranges(own, second))
    arm = Loaded(path)
    shoulder = arm.shoulder()
    ranges = ranges_of(shoulder)
    assert len(ranges) == 2
    positions = arm.positions()
    for when in ("at load", "after 1 step", "after 2 steps", "after 3 steps"):
        assert arm.angles() == pytest.approx({"shoulder": start, "elbow": 0.0}, abs=1e-9), when
        coordinate = shoulder.getAngle()
        assert math.remainder(coordinate - start, 2 * math.pi) == pytest.approx(0, abs=1e-9), when
        assert all(lower - 1e-9 <= coordinate <= upper + 1e-9 for lower, upper in ranges), when
        moved = {name: p for name, p in arm.positions().items() if not close(p, positions[name], 1e-9)}
        assert moved == {}, when
        arm.simulation.stepForward()


# Ranges that leave the shoulder no angle: said at the load, at the range that
# leaves none, naming the joint and both ranges; the shoulder then starts
# inside the Arm system's range, the first that excludes 0 in the snapping's
# order, as it did before the diagnostic.
def test_ranges_that_leave_the_shoulder_no_angle_are_said_at_the_load(tmp_path):
    path = tmp_path / "Arm.tavrin"
    path.write_text(arm_with_ranges((3.5, 5), (0.5, 3)))
    arm = Loaded(path, [f"{path}:{LIMIT_LINE}:5 No angle of Arm.arm.shoulder.mate lies inside all its rotational "
                        "ranges: Arm.arm.shoulder.range [3.5, 5] and Arm.limit [0.5, 3]"])
    assert [(error.getErrorCode(), error.getLine(), error.getColumn()) for error in arm.result.errors()] == [
        (26, LIMIT_LINE, 5)]
    assert arm.angles() == pytest.approx({"shoulder": 0.5, "elbow": 0.0}, abs=1e-9)


def exported(exporter, arm, path, tmp_path):
    """The arm as the exporter writes it at its load, and the accuracy its text keeps."""
    if exporter == "python":
        return api.ZelkToTavrinMapper(arm.simulation, api.ZelkToTavrinTrimeshMode_INLINE,
                                      17).assemblyToTavrin(arm.result.assembly()), 1e-9
    written = tmp_path / "Exported.tavrin"
    subprocess.run([os.environ["ZELKTAVRIN_LOAD"], "-b", BUNDLES, "--export", str(written), str(path)],
                   check=True, capture_output=True, timeout=120)
    return written.read_text(), 1e-5  # six digits


# The arm with its two ranges, exported and loaded again: the export writes
# both ranges on the shoulder's charges, and driven alike (1 rad/s for 1 s
# from 3.5) the reload stops at 4.0, where the model stops, its forearm where
# the model's is. A shoulder with one range writes one range.
@pytest.mark.parametrize("exporter", ["python", "tool"])
def test_an_export_keeps_every_range_of_the_shoulder(exporter, tmp_path, capfd):
    path = tmp_path / "Arm.tavrin"
    path.write_text(arm_with_ranges((3.5, 5), (0.5, 4)))
    model = Loaded(path)
    written, tolerance = exported(exporter, model, path, tmp_path)
    again_path = tmp_path / "Again.tavrin"
    again_path.write_text(written)
    capfd.readouterr()
    again = Loaded(again_path)
    # The initial angle written for the shoulder on its limit lies inside its ranges.
    assert "lies outside" not in "".join(capfd.readouterr())
    assert sorted((lower + 2 * math.pi, upper + 2 * math.pi) for lower, upper in ranges_of(again.shoulder())) \
        == pytest.approx([(0.5, 4.0), (3.5, 5.0)], abs=tolerance)

    model.drive_shoulder(1.0, model.result.scene().arm.shoulder.actuator.target_angular_velocity_input)
    motor = again.result.scene().Arm_arm.Arm_arm_shoulder.Arm_arm_shoulder_mate_motor
    again.drive_shoulder(1.0, motor.target_angular_velocity_input)
    assert model.angles() == pytest.approx({"shoulder": 4.0, "elbow": 0.0}, abs=1e-9)
    assert again.angles() == pytest.approx({"shoulder": 4.0, "elbow": 0.0}, abs=tolerance)
    model_positions, again_positions = model.positions(), again.positions()
    assert sorted(model_positions) == sorted(again_positions) == ["fore", "upper"]
    for name, position in model_positions.items():
        assert close(again_positions[name], position, 10 * tolerance), name

    path.write_text(arm_with_ranges((3.5, 5), None))
    lone = Loaded(path)
    written, _ = exported(exporter, lone, path, tmp_path)
    assert written.count("is Physics3D.Interactions.RotationalRange") == 2  # the shoulder's and the elbow's
    assert "_range_2" not in written


CRANE = os.path.join(EXAMPLES, "crane", "Crane.tavrin")
# The line of the Crane system's range in the model crane_with_ranges writes.
TRAVEL_LINE = 76


def crane_with_ranges(own, second, enabled=True):
    """The example crane, standing still (its motors' speeds 0), its trolley
    given no initial position, its own range `own` (start, end) and a second
    range `second` on the trolley's charges (at TRAVEL_LINE), switched off
    unless `enabled`."""
    text = crane_text()
    for line, replaced in (("        initial_position: 0.5\n", ""), ("target_speed: 0.2", "target_speed: 0.0"),
                           ("target_speed: 0.5", "target_speed: 0.0"),
                           ("        start: 0.5\n        end: reach - 0.2\n",
                            f"        start: {own[0]}\n        end: {own[1]}\n")):
        assert line in text
        text = text.replace(line, replaced)
    text += ("    travel is Physics3D.Interactions.LinearRange:\n        charges: [jib.rail, hoist.runner]\n"
             f"        start: {second[0]}\n        end: {second[1]}\n" + ("" if enabled else "        enabled: false\n"))
    assert text.splitlines()[TRAVEL_LINE - 1].startswith("    travel is")
    return text


# The crane's trolley held by its own linear range and a second one: it starts
# at the position nearest 0 inside both, whichever is its own, and stays;
# ranges that leave it no position are said at the load, at the range that
# leaves none, naming the trolley and both ranges, and it starts inside its
# own, the first that excludes 0, as before. An export writes both ranges,
# and its load starts where the model does.
@pytest.mark.parametrize("own, second, start, errors", [
    ((0.5, 2), (1, 3), 1.0, []),
    ((1, 3), (0.5, 2), 1.0, []),
    ((-1, 1), (-2, -0.5), -0.5, []),
    ((0.5, 1), (2, 3), 0.5, ["{path}:{line}:5 No position of Crane.trolley lies inside all its linear ranges: "
                             "Crane.trolley_range [0.5, 1] and Crane.travel [2, 3]"]),
], ids=str)
def test_a_trolley_held_by_two_linear_ranges_starts_inside_both(own, second, start, errors, tmp_path):
    path = tmp_path / "Crane.tavrin"
    path.write_text(crane_with_ranges(own, second))
    crane = Loaded(path, [error.format(path=path, line=TRAVEL_LINE) for error in errors])
    assert [error.getErrorCode() for error in crane.result.errors()] == [27] * len(errors)
    hoist = next(body for name, body in crane.engine()[1].items() if name.endswith("hoist"))
    trolley = crane.engine()[0]["Crane.trolley"]
    assert sorted(ranges_of(trolley)) == sorted([tuple(sorted(own)), tuple(sorted(second))])
    # Ranges that leave no position have the engine move it: only its start is the model's.
    for when in ("at load", "after 1 step", "after 2 steps")[:1 if errors else 3]:
        assert trolley.getAngle() == pytest.approx(start, abs=1e-9), when
        assert (hoist.getPosition().x(), hoist.getPosition().z()) == pytest.approx((start, 5.85), abs=1e-9), when
        crane.simulation.stepForward()
    if errors:
        return
    written, tolerance = exported("python", Loaded(path), path, tmp_path)
    assert written.count("is Physics3D.Interactions.LinearRange") == 2
    again_path = tmp_path / "Again.tavrin"
    again_path.write_text(written)
    again = Loaded(again_path)
    trolley = next(joint for name, joint in again.engine()[0].items() if name.endswith("trolley"))
    assert sorted(ranges_of(trolley)) == pytest.approx(sorted([tuple(sorted(own)), tuple(sorted(second))]),
                                                      abs=tolerance)
    assert trolley.getAngle() == pytest.approx(start, abs=tolerance)


# A slide on a sub-system's own connector, as a robot's first joint sits on its
# base: the connector's frame is the one the joint's charges share.
RIG = """\
Rig is Physics3D.System:
    base is Physics3D.Charges.MateConnector:
        main_axis: Math.Vec3.X_AXIS()
        normal: Math.Vec3.Z_AXIS()
    post is Physics3D.Bodies.RigidBody:
        inertia.mass: 1.0
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(0.1, 0.2, 0.3)
        c is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.X_AXIS()
            normal: Math.Vec3.Z_AXIS()
            position: Math.Vec3.from_xyz(0, 0, 0.5)
    slide is Physics3D.Interactions.{kind}:
        charges: {charges}
{ranges}
Scene is Physics3D.System:
    rig is Rig
"""


def rig(kind, charges, ranges):
    """The rig, its slide a `kind` on `charges`, held by `ranges`: (kind, start, end) on the same charges."""
    return RIG.format(kind=kind, charges=charges, ranges="".join(
        f"    range_{i} is Physics3D.Interactions.{range_kind}Range:\n        charges: {charges}\n"
        f"        start: {start}\n        end: {end}\n" for i, (range_kind, start, end) in enumerate(ranges)))


def crane_text():
    with open(CRANE) as file:
        return file.read()


def crane_started_by_its_range():
    text = crane_text()
    assert "        initial_position: 0.5\n" in text
    return text.replace("        initial_position: 0.5\n", "")


SHOULDER = "        mate.charges: [base, upper.start]\n"
TROLLEY = "    trolley is Physics3D.Interactions.Prismatic:\n        charges: [jib.rail, hoist.runner]\n"
SLIDE = "    slide is Physics3D.Interactions.{}:\n"


# A joint started by its ranges moves by their start once, as the same model
# with that initial value does: every body stands where it stands with the
# value given, the joint's other side included (the arm's base and the rig's
# own frame do not move with the joint). `model` is started by its ranges;
# the given model adds `initial` after the line `at`, once.
@pytest.mark.parametrize("model, at, initial", [
    (arm_with_ranges((3.5, 5), None), SHOULDER, "mate.initial_angle: 3.5"),
    (arm_with_ranges((-5, -3.5), None), SHOULDER, "mate.initial_angle: -3.5"),
    (arm_with_ranges((3.5, 5), (0.5, 4)), SHOULDER, "mate.initial_angle: 3.5"),
    (arm_with_ranges((0.5, 4), (3.5, 5)), SHOULDER, "mate.initial_angle: 3.5"),
    (crane_started_by_its_range(), TROLLEY, "initial_position: 0.5"),
    (rig("Prismatic", "[base, post.c]", [("Linear", 1, 2)]), SLIDE.format("Prismatic"), "initial_position: 1"),
    (rig("Prismatic", "[post.c, base]", [("Linear", 1, 2), ("Linear", 0.5, 1.5)]), SLIDE.format("Prismatic"),
     "initial_position: 1"),
    (rig("Cylindrical", "[base, post.c]", [("Linear", 1, 2), ("Rotational", 3.5, 5)]),
     SLIDE.format("Cylindrical"), "initial_position: 1\n        initial_angle: 3.5"),
], ids=["arm [3.5, 5]", "arm [-5, -3.5]", "arm [3.5, 5] and [0.5, 4]", "arm [0.5, 4] and [3.5, 5]",
        "crane's trolley [0.5, 3.3]", "rig's slide [1, 2]", "rig's slide reversed, [1, 2] and [0.5, 1.5]",
        "rig's cylinder [1, 2] and [3.5, 5]"])
def test_a_start_from_ranges_places_every_body_as_the_equal_initial_value(model, at, initial, tmp_path):
    assert model.count(at) == 1
    ranged, given = tmp_path / "Ranged.tavrin", tmp_path / "Given.tavrin"
    ranged.write_text(model)
    given.write_text(model.replace(at, f"{at}        {initial}\n"))
    ranged_poses, given_poses = Loaded(ranged).poses(), Loaded(given).poses()
    assert sorted(ranged_poses) == sorted(given_poses)
    for name, pose in given_poses.items():
        assert ranged_poses[name] == pytest.approx(pose, abs=1e-9), name


def hoist_and_trolley(crane):
    hoist = next(body for name, body in crane.engine()[1].items() if name.endswith("hoist"))
    return hoist, crane.engine()[0]["Crane.trolley"]


def run_tool(name, *arguments):
    return subprocess.run([os.environ[name], "-b", BUNDLES, *map(str, arguments)], capture_output=True, text=True,
                          timeout=120)


def robot_angles(stdout):
    """The arm's robot output in each line zelktavrin-sim prints."""
    return [next(signal["angles"] for signal in json.loads(line)["signals"] if signal.get("robot") == "arm")
            for line in stdout.splitlines()]


# A range switched off (`enabled: false`) bounds nothing in the engine, so it
# starts nothing either: the shoulder held by its own range and the band
# switched off, in the Arm system or beside the shoulder in the robot (first
# or last in the snapping's order), starts where its own range alone puts it
# and stays there. Nothing is said; every reader agrees (the angle outputs,
# the engine's joint, the robot output zelktavrin-sim prints) and every body
# stands where the arm without the band puts it. The band's controller stays
# switched off.
SWITCHED_OFF = [((-1, 1), 0.0), ((0.5, 3), 0.5), ((0.5, 4), 0.5), ((-6, 6), 0.0)]


@pytest.mark.parametrize("own, start", SWITCHED_OFF, ids=str)
@pytest.mark.parametrize("where", ["in the Arm system", "beside the shoulder"])
def test_a_range_switched_off_starts_no_shoulder(own, start, where, tmp_path):
    path = tmp_path / "Arm.tavrin"
    if where == "in the Arm system":
        path.write_text(arm_with_ranges(own, (3.5, 5), enabled=False))
    else:
        path.write_text(arm_with_ranges(own, None, band=(3.5, 5, False)))
    arm = Loaded(path)
    shoulder = arm.shoulder()
    assert ranges_of(shoulder) == [own]
    bare = tmp_path / "Bare.tavrin"
    bare.write_text(arm_with_ranges(own, None))
    poses = Loaded(bare).poses()
    for when in ("at load", "after 1 step", "after 2 steps"):
        assert arm.angles() == pytest.approx({"shoulder": start, "elbow": 0.0}, abs=1e-9), when
        assert shoulder.getAngle() == pytest.approx(start, abs=1e-9), when
        assert sorted(arm.poses()) == sorted(poses), when
        for name, pose in arm.poses().items():
            assert pose == pytest.approx(poses[name], abs=1e-9), (when, name)
        arm.simulation.stepForward()
    loaded = run_tool("ZELKTAVRIN_LOAD", path)
    assert (loaded.returncode, loaded.stdout, loaded.stderr) == (0, "", "")
    simulated = run_tool("ZELKTAVRIN_SIM", "--steps", 2, path)
    assert (simulated.returncode, simulated.stderr) == (0, "")
    assert robot_angles(simulated.stdout) == [pytest.approx([start, 0.0], abs=1e-9)] * 2


# The same for the crane's trolley, a prismatic joint with linear ranges.
@pytest.mark.parametrize("own, start", SWITCHED_OFF, ids=str)
def test_a_linear_range_switched_off_starts_no_trolley(own, start, tmp_path):
    path = tmp_path / "Crane.tavrin"
    path.write_text(crane_with_ranges(own, (3.5, 5), enabled=False))
    crane = Loaded(path)
    hoist, trolley = hoist_and_trolley(crane)
    assert ranges_of(trolley) == [own]
    for when in ("at load", "after 1 step", "after 2 steps"):
        assert trolley.getAngle() == pytest.approx(start, abs=1e-9), when
        assert (hoist.getPosition().x(), hoist.getPosition().z()) == pytest.approx((start, 5.85), abs=1e-9), when
        crane.simulation.stepForward()
    loaded = run_tool("ZELKTAVRIN_LOAD", path)
    assert (loaded.returncode, loaded.stdout, loaded.stderr) == (0, "", "")


# A signal that switches the band on acts from then, as the switch of any
# range does: the shoulder, started at 0 inside its own range [-6, 6], stays
# there until the band [0.5, 4] is switched on, and is inside it after the
# next step; zelktavrin-sim, which queues the signal before its first step,
# reads the same.
def test_a_range_switched_on_by_a_signal_holds_the_shoulder_from_then(tmp_path):
    path = tmp_path / "Arm.tavrin"
    path.write_text(arm_with_ranges((-6, 6), (0.5, 4), enabled=False))
    arm = Loaded(path)
    for _ in range(2):
        arm.simulation.stepForward()
        assert arm.angles() == pytest.approx({"shoulder": 0.0, "elbow": 0.0}, abs=1e-9)
    arm.inputs.send(tavrin.Physics_Signals_BoolInputSignal.create(True, arm.result.scene().limit.enable_interaction_input))
    arm.simulation.stepForward()
    assert arm.angles() == pytest.approx({"shoulder": 0.5, "elbow": 0.0}, abs=1e-9)
    assert sorted(ranges_of(arm.shoulder())) == [(-6, 6), (0.5, 4)]
    simulated = run_tool("ZELKTAVRIN_SIM", "--steps", 2, "--set", "Arm.limit.enable_interaction_input=true", path)
    assert (simulated.returncode, simulated.stderr) == (0, "")
    assert robot_angles(simulated.stdout) == [pytest.approx([0.5, 0.0], abs=1e-9)] * 2


# Ranges that leave the shoulder no angle name every enabled range on it, the
# ones mapped after the range that leaves none too, and none switched off.
def test_ranges_that_leave_no_angle_name_every_enabled_range(tmp_path):
    path = tmp_path / "Arm.tavrin"
    text = arm_with_ranges((0.5, 1), (2, 3), band=(0, 5, True))
    text += ("    off is Physics3D.Interactions.RotationalRange:\n        charges: [arm.base, arm.upper.start]\n"
             "        start: -3\n        end: -2\n        enabled: false\n")
    path.write_text(text)
    arm = Loaded(path, [f"{path}:{line_of(text, '    limit is')}:5 No angle of Arm.arm.shoulder.mate lies inside all "
                        "its rotational ranges: Arm.arm.shoulder.range [0.5, 1], Arm.arm.band [0, 5] and "
                        "Arm.limit [2, 3]"])
    assert [error.getErrorCode() for error in arm.result.errors()] == [26]


def with_initial(text, after, line):
    """`text` with `line` (a member, indented as the one before it) after the line `after`."""
    assert text.count(after) == 1
    indent = after[:len(after) - len(after.lstrip())]
    return text.replace(after, f"{after}{indent}{line}\n")


# An initial value outside an enabled range of its joint is said at the load,
# where the value is written, naming the joint, the value and the range, in
# the log that Python and the tools write; the model loads as it did (the
# range moves the joint inside once the simulation steps). A value on a range's
# limit, as the crane of the examples gives, and a range switched off say
# nothing.
INITIAL_OUTSIDE = {
    "shoulder 1.0, own [3.5, 5]": (with_initial(arm_with_ranges((3.5, 5), None), SHOULDER, "mate.initial_angle: 1.0"),
                                   "mate.initial_angle", "The initial angle 1 of Arm.arm.shoulder.mate lies outside "
                                   "its rotational range Arm.arm.shoulder.range [3.5, 5]"),
    "shoulder 1.0, own [0.5, 4] and [3.5, 5]": (
        with_initial(arm_with_ranges((0.5, 4), (3.5, 5)), SHOULDER, "mate.initial_angle: 1.0"), "mate.initial_angle",
        "The initial angle 1 of Arm.arm.shoulder.mate lies outside its rotational range Arm.limit [3.5, 5]"),
    "shoulder 1.0, own [0.5, 4], [3.5, 5] switched off": (
        with_initial(arm_with_ranges((0.5, 4), (3.5, 5), enabled=False), SHOULDER, "mate.initial_angle: 1.0"),
        None, None),
    "trolley 0.2, own [0.5, 3.3]": (crane_text().replace("initial_position: 0.5", "initial_position: 0.2"),
                                    "initial_position", "The initial position 0.2 of Crane.trolley lies outside its "
                                    "linear range Crane.trolley_range [0.5, 3.3]"),
    "the crane of the examples": (crane_text(), None, None),
}


@pytest.mark.parametrize("name", sorted(INITIAL_OUTSIDE))
def test_an_initial_value_outside_an_enabled_range_is_said_at_the_load(name, tmp_path, capfd):
    text, member, said = INITIAL_OUTSIDE[name]
    path = tmp_path / "Model.tavrin"
    path.write_text(text)
    capfd.readouterr()
    model = Loaded(path)
    logged = "".join(capfd.readouterr())  # the module logs to its standard output
    loaded = run_tool("ZELKTAVRIN_LOAD", path)
    assert (loaded.returncode, loaded.stdout) == (0, "")
    if not said:
        assert "lies outside" not in logged and loaded.stderr == ""
        return
    line = line_of(text, " " * 8 + member)
    expected = f"{path}:{line}:9 {said}: the range moves the joint inside once the simulation steps"
    assert expected in logged and expected in loaded.stderr
    assert logged.count("lies outside") == loaded.stderr.count("lies outside") == 1
    if name.startswith("shoulder 1.0, own [3.5, 5]"):
        assert model.angles()["shoulder"] == pytest.approx(1.0, abs=1e-9)
        model.simulation.stepForward()
        assert model.angles()["shoulder"] == pytest.approx(3.5, abs=1e-9)


# Seeded random chains from a held base: hinges, prismatic and cylindrical
# joints, one to three ranges on each degree of freedom (limits beyond ±π,
# infinite, in either order), each in the chain's system or its parent's, and
# one range in seven switched off. Each degree of freedom starts at the value
# nearest 0 inside its enabled ranges, worked out here from the limits alone,
# at the load and after a step; where its enabled ranges leave none, one
# diagnostic (26 or 27) names every enabled range and no range switched off.
LINK = """    l{i} is Physics3D.Bodies.RigidBody:
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(0.1, 0.1, 0.8)
        p is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.Y_AXIS()
            position: Math.Vec3.from_xyz(0, 0, 0.5)
        d is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.Y_AXIS()
            position: Math.Vec3.from_xyz(0, 0, -0.5)
"""


def limit_text(value):
    return "Math.INF" if value == math.inf else "Math.NEG_INF" if value == -math.inf else repr(value)


def random_chain(pick):
    """A chain's model text and, per joint, its kind and its ranges by degree
    of freedom: (name, start, end, enabled) each."""
    chain = ("Chain is Physics3D.System:\n    base is Physics3D.Bodies.RigidBody:\n        is_dynamic: false\n"
             "        c is Physics3D.Charges.MateConnector:\n            main_axis: Math.Vec3.Y_AXIS()\n")
    parent = "Scene is Physics3D.System:\n    chain is Chain\n"
    joints = []
    for i in range(1, pick.randint(1, 4) + 1):
        kind = pick.choice(["Hinge", "Prismatic", "Cylindrical"])
        first = "base.c" if i == 1 else f"l{i - 1}.d"
        chain += LINK.format(i=i) + f"    j{i} is Physics3D.Interactions.{kind}:\n        charges: [{first}, l{i}.p]\n"
        ranges = {}
        for dof in {"Hinge": ["Rotational"], "Prismatic": ["Linear"], "Cylindrical": ["Rotational", "Linear"]}[kind]:
            ranges[dof] = []
            for k in range(pick.randint(1, 3)):
                limits = [round(pick.uniform(-7, 7), 2) for _ in range(2)]
                if pick.random() < 0.1:
                    limits[0] = -math.inf if limits[0] < limits[1] else math.inf
                enabled = pick.randrange(7) != 0
                in_parent = pick.random() < 0.5
                name = f"j{i}_{dof.lower()}_{k}"
                block = (f"    {name} is Physics3D.Interactions.{dof}Range:\n"
                         f"        charges: [{'chain.' if in_parent else ''}{first}, {'chain.' if in_parent else ''}l{i}.p]\n"
                         f"        start: {limit_text(limits[0])}\n        end: {limit_text(limits[1])}\n"
                         + ("" if enabled else "        enabled: false\n"))
                if in_parent:
                    parent += block
                else:
                    chain += block
                ranges[dof].append((("Scene." if in_parent else "Scene.chain.") + name, *limits, enabled))
        joints.append((kind, ranges))
    return chain + parent, joints


def overlap_start(ranges):
    """The value nearest 0 inside every enabled range, or None where they leave none."""
    low = max([min(start, end) for _, start, end, enabled in ranges if enabled], default=-math.inf)
    high = min([max(start, end) for _, start, end, enabled in ranges if enabled], default=math.inf)
    if low > high:
        return None
    return 0.0 if low <= 0 <= high else low if low > 0 else high


@pytest.mark.parametrize("seed", range(6))
def test_random_chains_start_where_their_enabled_ranges_put_them(seed, tmp_path):
    pick = random.Random(seed)
    for model in range(10):
        text, joints = random_chain(pick)
        path = tmp_path / f"Chain{model}.tavrin"
        path.write_text(text)
        chain = Loaded(path, errors=None)
        messages = list(api.get_error_strings(chain.result.errors()))
        joints_by_name = chain.engine()[0]
        said = []
        for step in range(2):
            chain.reader.post(chain.simulation.getTimeStamp())
            read = {signal.source().getName(): signal.value().value() for signal in chain.outputs.popSignals()}
            for i, (kind, ranges) in enumerate(joints, 1):
                joint = joints_by_name[f"Scene.chain.j{i}"]
                for dof, dof_ranges in ranges.items():
                    start = overlap_start(dof_ranges)
                    what = (text, i, dof, step)
                    if start is None:
                        if step == 0:
                            said.append(26 if dof == "Rotational" else 27)
                            code = "No angle of" if dof == "Rotational" else "No position of"
                            message = next(m for m in messages if f"{code} Scene.chain.j{i} lies" in m)
                            for name, _, _, enabled in dof_ranges:
                                assert (f" {name} [" in message) == enabled, what
                    elif kind == "Hinge":
                        assert read[f"Scene.chain.j{i}.angle_output"] == pytest.approx(start, abs=1e-9), what
                    elif kind == "Prismatic":
                        assert read[f"Scene.chain.j{i}.position_output"] == pytest.approx(start, abs=1e-9), what
                    elif dof == "Rotational":
                        turned = joint.getAngle(1) - start
                        assert math.remainder(turned, 2 * math.pi) == pytest.approx(0, abs=1e-9), what
                    else:
                        assert joint.getAngle(0) == pytest.approx(start, abs=1e-9), what
            chain.simulation.stepForward()
        assert sorted(error.getErrorCode() for error in chain.result.errors()) == sorted(said), text


# The routes of an export at the load: Python at six and seventeen digits,
# and the tool, which writes six.
EXPORT_ROUTES = [("python", 6), ("python", 17), ("tool", 6)]


def export_route(route, loaded, path, written):
    """Writes the export of `loaded` (loaded from `path`) by `route` into
    `written`; returns the accuracy its text keeps and the tool's log of its
    own load of `path` (empty for Python)."""
    exporter, digits = route
    if exporter == "python":
        written.write_text(api.ZelkToTavrinMapper(loaded.simulation, api.ZelkToTavrinTrimeshMode_INLINE, digits)
                           .assemblyToTavrin(loaded.result.assembly()))
        return (1e-5 if digits == 6 else 1e-9), ""
    tool = run_tool("ZELKTAVRIN_LOAD", "--export", written, path)
    assert tool.returncode == 0, tool.stdout + tool.stderr
    return 1e-5, tool.stderr


def load_logged(path, capfd):
    """A load of `path` and what it logs (the module logs to its standard output)."""
    capfd.readouterr()
    loaded = Loaded(path)
    return loaded, "".join(capfd.readouterr())


def hinge_angle(loaded):
    """The one hinge's angle output, refreshed without a step."""
    loaded.reader.post(loaded.simulation.getTimeStamp())
    angles = [signal.value().value() for signal in loaded.outputs.popSignals()
              if signal.source().getName().endswith("angle_output")]
    assert len(angles) == 1
    return angles[0]


# A hinge whose axis is tilted out of every coordinate plane, started by its
# range on the limit beyond π: the frames written at six digits tell its
# angle only to a few millionths, on either side of the limit.
TILTED = """\
Tilted is Physics3D.System:
    base is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(0.6, 0.4, -0.5)
            position: Math.Vec3.from_xyz(0.1, 0.1, 0.8)
    link is Physics3D.Bodies.RigidBody:
        inertia.mass: 1.0
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(0.1, 0.1, 0.8)
        p is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(0.6, 0.4, -0.5)
            position: Math.Vec3.from_xyz(0, 0, 0.5)
    hinge is Physics3D.Interactions.Hinge:
        charges: [base.c, link.p]
    limit is Physics3D.Interactions.RotationalRange:
        charges: [base.c, link.p]
        start: 5.785089714
        end: 6.5
"""


# A joint on its range's limit beyond π, exported at the load, its export
# exported again, three rounds: no round warns, and each stands where the
# model stands, at the load and after a step (taken once it is exported).
@pytest.mark.parametrize("route", EXPORT_ROUTES, ids=str)
def test_a_joint_on_its_limit_reloads_without_a_warning_at_every_round(route, tmp_path, capfd):
    path = tmp_path / "Tilted.tavrin"
    path.write_text(TILTED)
    loaded, logged = load_logged(path, capfd)
    assert "lies outside" not in logged
    start = hinge_angle(loaded)
    assert start == pytest.approx(5.785089714, abs=1e-9)
    tolerance = 1e-9
    for round_ in range(1, 4):
        written = tmp_path / f"Round{round_}.tavrin"
        exported_tolerance, tool_log = export_route(route, loaded, path, written)
        assert "lies outside" not in tool_log, round_
        loaded.simulation.stepForward()
        assert hinge_angle(loaded) == pytest.approx(start, abs=tolerance), round_
        loaded, logged = load_logged(written, capfd)
        assert "lies outside" not in logged, (round_, logged)
        tolerance = exported_tolerance
        assert hinge_angle(loaded) == pytest.approx(start, abs=tolerance), round_
        path = written
    loaded.simulation.stepForward()
    assert hinge_angle(loaded) == pytest.approx(start, abs=tolerance)


def outside_warnings(log):
    """Each warning of an initial angle or position outside a range in `log`:
    its place, the value and the range's limits."""
    return re.findall(r"(\S+:\d+:\d+) The initial (?:angle|position) (\S+) of \S+ lies outside its "
                      r"(?:rotational|linear) range \S+ (\[[^]]*\]): the range moves the joint inside once the "
                      r"simulation steps", log)


# The arm whose shoulder the model starts at 1.0, half a turn and a whole
# turn from its range: the model warns at the load, stands at 1.0 and steps
# to the range's start. Its export, loaded again, warns as the model does,
# where the export writes the value, and stands and steps as the model does,
# its bodies where the model's are.
@pytest.mark.parametrize("route", EXPORT_ROUTES, ids=str)
@pytest.mark.parametrize("own", [(3.5, 5), (7, 9)], ids=str)
def test_an_export_of_a_joint_outside_its_range_warns_and_steps_as_the_model(own, route, tmp_path, capfd):
    path = tmp_path / "Arm.tavrin"
    path.write_text(with_initial(arm_with_ranges(own, None), SHOULDER, "mate.initial_angle: 1.0"))
    model, logged = load_logged(path, capfd)
    said = outside_warnings(logged)
    assert [(value, limits) for _, value, limits in said] == [("1", f"[{own[0]}, {own[1]}]")]
    written = tmp_path / "Exported.tavrin"
    tolerance, tool_log = export_route(route, model, path, written)
    assert route[0] == "python" or outside_warnings(tool_log) == said
    again, logged = load_logged(written, capfd)
    for when in ("at the load", "after a step"):
        assert model.angles()["shoulder"] == pytest.approx(1.0 if when == "at the load" else own[0], abs=1e-9)
        assert again.angles() == pytest.approx(model.angles(), abs=tolerance), when
        model_positions, again_positions = model.positions(), again.positions()
        assert sorted(again_positions) == sorted(model_positions) == ["fore", "upper"]
        for name, position in model_positions.items():
            assert close(again_positions[name], position, 10 * tolerance), (when, name)
        model.simulation.stepForward()
        again.simulation.stepForward()

    warned = outside_warnings(logged)
    assert len(warned) == 1, logged
    [(place, value, limits)] = warned
    lines = [(number, line.index("initial_angle") + 1)
             for number, line in enumerate(written.read_text().splitlines(), 1) if "initial_angle" in line]
    assert [place] == [f"{written}:{number}:{column}" for number, column in lines]
    assert (float(value), limits) == (pytest.approx(1.0, abs=tolerance), said[0][2])


# A slide between connectors whose main axes are not of unit length (0.77
# and 2.5 long): the model's initial position, or its range's start, is a
# length along the axis. Every reader agrees, at the load and after a step:
# the engine's coordinate, and the link, whose connector lies that far along
# the axis from the base's. The load warns only of a value outside the range,
# which the first step moves inside; the export, loaded again, warns as the
# model does and stands and steps where the model does.
SLIDE_AXIS = (-0.72, -0.22, -0.18)
SLIDE_ORIGIN = (0.1, 0.2, 0.3)
SLIDE_RIG = """\
Rig is Physics3D.System:
    base is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        c is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz{axis}
            normal: Math.Vec3.from_xyz(0.3, -0.9, 0.1)
            position: Math.Vec3.from_xyz{origin}
    link is Physics3D.Bodies.RigidBody:
        inertia.mass: 1.0
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(0.1, 0.1, 0.8)
        p is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(0, 0, 2.5)
    slide is Physics3D.Interactions.{kind}:
        charges: [base.c, link.p]
{initial}    travel is Physics3D.Interactions.LinearRange:
        charges: [base.c, link.p]
        start: {start}
        end: 4
"""


def slide_position(loaded):
    """The slide's position in the engine and where the link's connector (its
    origin) lies along the base connector's axis, with its distance off it."""
    joints, bodies = loaded.engine()
    [joint] = [joint for name, joint in joints.items() if name.endswith("slide")]
    position = joint.getAngle(0) if isinstance(joint, zelk.CylindricalJoint) else joint.getAngle()
    [link] = [body for name, body in bodies.items() if name.endswith("link")]
    at = link.getPosition()
    offset = [value - origin for value, origin in zip((at.x(), at.y(), at.z()), SLIDE_ORIGIN)]
    unit = [component / math.hypot(*SLIDE_AXIS) for component in SLIDE_AXIS]
    along = sum(a * b for a, b in zip(offset, unit))
    return position, along, math.dist(offset, [along * component for component in unit])


@pytest.mark.parametrize("route", EXPORT_ROUTES, ids=str)
@pytest.mark.parametrize("kind, initial, start, stands, steps", [
    ("Prismatic", "initial_position: 3.11", 3, 3.11, 3.11),
    ("Prismatic", None, 3.11, 3.11, 3.11),
    ("Prismatic", "initial_position: 4.5", 3, 4.5, 4),
    ("Cylindrical", "initial_position: 3.11\n        initial_angle: 1.2", 3, 3.11, 3.11),
], ids=["prismatic 3.11 in [3, 4]", "prismatic [3.11, 4]", "prismatic 4.5 off [3, 4]", "cylindrical 3.11 in [3, 4]"])
def test_a_slide_along_an_axis_not_of_unit_length_stands_at_its_value(kind, initial, start, stands, steps, route,
                                                                      tmp_path, capfd):
    path = tmp_path / "Rig.tavrin"
    path.write_text(SLIDE_RIG.format(axis=SLIDE_AXIS, origin=SLIDE_ORIGIN, kind=kind, start=start,
                                 initial=f"        {initial}\n" if initial else ""))
    model, logged = load_logged(path, capfd)
    said = outside_warnings(logged)
    assert [(value, limits) for _, value, limits in said] == ([("4.5", "[3, 4]")] if stands > 4 else [])
    written = tmp_path / "Exported.tavrin"
    tolerance, tool_log = export_route(route, model, path, written)
    assert route[0] == "python" or outside_warnings(tool_log) == said
    again, logged = load_logged(written, capfd)
    warned = outside_warnings(logged)
    assert [(float(value), limits) for _, value, limits in warned] == [
        (pytest.approx(float(value), abs=tolerance), limits) for _, value, limits in said]
    for when, value in (("at the load", stands), ("after a step", steps)):
        position, along, off = slide_position(model)
        assert (position, along, off) == pytest.approx((value, value, 0), abs=1e-9), when
        assert slide_position(again) == pytest.approx((value, value, 0), abs=10 * tolerance), when
        model.simulation.stepForward()
        again.simulation.stepForward()


# A slider-crank given a travel range as a modeller writes a piston's stroke:
# an arm turns about the ground's origin, a block slides on the arm's rail
# (main axes `length` long, in the turn's plane or tilted out of it along
# (2, 0, 1)), and a ball joins the block's x, at (0, 0.5, 0), to the ground's
# y. The only closure of the flat loop has the block 0.866 along the rail; the
# tilted one has it 0.894 along (0.8 in the plane) with y at (0.943, 0, 0.4).
SLIDER_CRANK = """\
SliderCrank is Physics3D.System:
    ground is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        o is Physics3D.Charges.MateConnector
        y is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz{target}
    arm is Physics3D.System:
        h is Physics3D.Charges.MateConnector
        rail is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz{axis}
            normal: Math.Vec3.from_xyz(0, 1, 0)
        block is Physics3D.Bodies.RigidBody:
            shape is Physics3D.Charges.Sphere:
                radius: 0.1
            s is Physics3D.Charges.MateConnector:
                main_axis: Math.Vec3.from_xyz{axis}
                normal: Math.Vec3.from_xyz(0, 1, 0)
            x is Physics3D.Charges.MateConnector:
                position: Math.Vec3.from_xyz{x}
        slide is Physics3D.Interactions.Prismatic:
            charges: [arm.rail, arm.block.s]
        travel is Physics3D.Interactions.LinearRange:
            charges: [arm.rail, arm.block.s]
            start: {start}
            end: {end}
    hinge is Physics3D.Interactions.Hinge:
        charges: [ground.o, arm.h]
    ball is Physics3D.Interactions.Ball:
        charges: [arm.block.x, ground.y]
"""
CLOSED_FLAT, CLOSED_TILTED = math.sqrt(0.75), 0.4 * math.sqrt(5)


def world_point(body, point):
    """Where `point`, in the body's coordinates, stands in the world."""
    p, q = body.getPosition(), body.getRotation()
    u, w = (q.x(), q.y(), q.z()), q.w()
    cross = lambda a, b: (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
    t = [2 * c for c in cross(u, point)]
    turned = [v + w * a + b for v, a, b in zip(point, t, cross(u, t))]
    return [a + b for a, b in zip((p.x(), p.y(), p.z()), turned)]


# The loop closes wherever the range holds a closure, whatever its start and
# the rail's length and tilt, measured along the rail; a range that holds none
# leaves the ball open with a warning and the block inside the range, at its
# start. Either way the load and the steps after it agree, as nothing drives
# the crank. A rail tilted below the plane reaches y below it only by the
# other cut.
@pytest.mark.parametrize("length", [1, 2])
@pytest.mark.parametrize("tilt, travel, closes_at", [
    (None, (0.8, 0.9), CLOSED_FLAT),
    (None, (0.5, 1.0), CLOSED_FLAT),
    (None, (0.86, 1.5), CLOSED_FLAT),
    (None, (-0.9, 0.9), CLOSED_FLAT),
    (None, (0, 0.9), CLOSED_FLAT),
    (None, (-1, -0.5), -CLOSED_FLAT),
    (None, (0.2, 0.8), None),
    (0.4, (0.85, 0.95), CLOSED_TILTED),
    (0.4, (-0.1, 0.85), None),
    (0.4, (-1, -0.85), None),
    (-0.4, (-1, 1), -CLOSED_TILTED),
], ids=str)
def test_a_slider_crank_closes_inside_its_travel(tilt, travel, closes_at, length, tmp_path, capfd):
    axis = (2 * length, 0, length) if tilt else (length, 0, 0)
    target = (math.sqrt(0.89), 0, tilt) if tilt else (1, 0, 0)
    load_and_step_slider_crank(target, axis, (0, 0.5, 0), travel, closes_at, tmp_path, capfd)


def load_and_step_slider_crank(target, axis, x, travel, closes_at, tmp_path, capfd):
    """Loads the slider-crank and checks, at the load and after two steps,
    the block's position output and the ball's gap: closed at `closes_at`, or
    (None) open with a warning and the block at the start of its travel."""
    path = tmp_path / "SliderCrank.tavrin"
    path.write_text(SLIDER_CRANK.format(target=target, axis=axis, x=x, start=travel[0], end=travel[1]))
    crank, logged = load_logged(path, capfd)
    warned = [line for line in logged.splitlines() if "SNAP could not close mate SliderCrank.ball" in line]
    assert len(warned) == (closes_at is None)
    block = crank.engine()[1]["SliderCrank.arm.block"]
    for when in ("at the load", "after a step", "after 2 steps"):
        crank.reader.post(crank.simulation.getTimeStamp())
        [position] = [signal.value().value() for signal in crank.outputs.popSignals()
                      if signal.source().getName() == "SliderCrank.arm.slide.position_output"]
        gap = math.dist(world_point(block, x), target)
        if closes_at is None:
            start = min(travel, key=abs) if travel[0] * travel[1] > 0 else 0
            assert (position, gap > 1e-3) == (pytest.approx(start, abs=1e-9), True), when
        else:
            assert (position, gap) == (pytest.approx(closes_at, abs=1e-9), pytest.approx(0, abs=1e-9)), when
        crank.simulation.stepForward()


# A loop that no turn and slide can close is said to be open, whatever its
# cuts: y raised off the turn's plane above a flat rail, or off the level a
# tilted rail reaches. One that a cut closes inside the travel is closed,
# though the side test would rather have the other cut, which lies outside:
# x at (-0.2775, 0.5, 0) and y at (2.1446, 0, 0) close at 2.363 and -1.808.
LONG_CRANK_CUT = 0.2775 + math.sqrt(2.1446 ** 2 - 0.25)


@pytest.mark.parametrize("target, axis, x, travel, closes_at", [
    ((1, 0, 2e-4), (1, 0, 0), (0, 0.5, 0), (-1.5, 1.5), None),
    ((1, 0, 0.5), (1, 0, 0), (0, 0.5, 0), (-1.5, 1.5), None),
    ((1, 0, 0.5), (2, 0, 0), (0, 0.5, 0), (0.8, 0.9), None),
    ((math.sqrt(0.89), 0, -0.4002), (2, 0, 1), (0, 0.5, 0), (-1, 1), None),
    ((math.sqrt(0.89), 0, 0.4002), (2, 0, 1), (0, 0.5, 0), (-1, 1), None),
    ((2.1446, 0, 0), (1, 0, 0), (-0.2775, 0.5, 0), (-0.3, 2.6), LONG_CRANK_CUT),
    ((2.1446, 0, 0), (2, 0, 0), (-0.2775, 0.5, 0), (-0.3, 2.6), LONG_CRANK_CUT),
    ((2.1446, 0, 0), (1, 0, 0), (-0.2775, 0.5, 0), (-2.6, 0.3), LONG_CRANK_CUT - 2 * math.sqrt(2.1446 ** 2 - 0.25)),
], ids=["raised 2e-4", "raised 0.5", "raised 0.5, rail 2 long", "tilted, 2e-4 below", "tilted, 2e-4 above",
        "closes at 2.363 in [-0.3, 2.6]", "closes at 2.363 in [-0.3, 2.6], rail 2 long", "closes at -1.808"])
def test_a_slider_crank_is_closed_only_where_its_connectors_meet(target, axis, x, travel, closes_at, tmp_path,
                                                                 capfd):
    load_and_step_slider_crank(target, axis, x, travel, closes_at, tmp_path, capfd)
