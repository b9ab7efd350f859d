"""A joint held by more than one rotational range, as a cell's author adds a
limit to a robot's joint: the arm of the examples with its shoulder's own
range and a second one on the same charges in the Arm system. The joint
starts at the angle nearest 0 inside all its ranges and reads it from the
load on, nothing moving until it is driven; ranges that leave it no angle
are a diagnostic at the load; an export writes every range, so that what it
loads again stops where the model stops. (A URDF chain with a range added in
the model that imports it: test_urdf_kinematics.py.) The same holds for the
crane's trolley held by two linear ranges, at the position nearest 0."""
import math
import os
import subprocess

import pytest
from conftest import BUNDLES, EXAMPLES, api, tavrin, zelk

ARM = os.path.join(EXAMPLES, "arm", "Arm.tavrin")
TIME_STEP = 0.01
# The line of the Arm system's range in the model arm_with_ranges writes.
LIMIT_LINE = 50


def arm_with_ranges(own, second):
    """The example arm, its shoulder's own range `own` (start, end) and, when
    `second` is given, a second range on the shoulder's charges in the Arm
    system (at LIMIT_LINE)."""
    with open(ARM) as file:
        text = file.read()
    charges = "        range.charges: [base, upper.start]\n"
    assert charges in text
    text = text.replace(charges, charges + f"        range.start: {own[0]}\n        range.end: {own[1]}\n")
    if second:
        text += ("    limit is Physics3D.Interactions.RotationalRange:\n"
                 "        charges: [arm.base, arm.upper.start]\n"
                 f"        start: {second[0]}\n        end: {second[1]}\n")
        assert text.splitlines()[LIMIT_LINE - 1].startswith("    limit is")
    return text


class Loaded:
    """A load of `path` with a reader and an input listener, in a simulation."""

    def __init__(self, path, errors=()):
        self.simulation = zelk.Simulation()
        self.simulation.setTimeStep(TIME_STEP)
        self.result = api.load_from_file(self.simulation, str(path), BUNDLES)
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
        joints, bodies, pending = {}, {}, [self.result.assembly()]
        while pending:
            current = pending.pop()
            joints.update((joint.getName().str(), joint) for joint in current.getConstraints())
            bodies.update((body.getName().str(), body) for body in current.getRigidBodies())
            pending.extend(current.getAssemblies())
        return joints, bodies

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
def test_an_export_keeps_every_range_of_the_shoulder(exporter, tmp_path):
    path = tmp_path / "Arm.tavrin"
    path.write_text(arm_with_ranges((3.5, 5), (0.5, 4)))
    model = Loaded(path)
    written, tolerance = exported(exporter, model, path, tmp_path)
    again_path = tmp_path / "Again.tavrin"
    again_path.write_text(written)
    again = Loaded(again_path)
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


def crane_with_ranges(own, second):
    """The example crane, standing still (its motors' speeds 0), its trolley
    given no initial position, its own range `own` (start, end) and a second
    range `second` on the trolley's charges (at TRAVEL_LINE)."""
    with open(CRANE) as file:
        text = file.read()
    for line, replaced in (("        initial_position: 0.5\n", ""), ("target_speed: 0.2", "target_speed: 0.0"),
                           ("target_speed: 0.5", "target_speed: 0.0"),
                           ("        start: 0.5\n        end: reach - 0.2\n",
                            f"        start: {own[0]}\n        end: {own[1]}\n")):
        assert line in text
        text = text.replace(line, replaced)
    text += ("    travel is Physics3D.Interactions.LinearRange:\n        charges: [jib.rail, hoist.runner]\n"
             f"        start: {second[0]}\n        end: {second[1]}\n")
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


def crane_started_by_its_range():
    with open(CRANE) as file:
        text = file.read()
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
