"""The step driver serving the arm example to an outside controller, written
with pyzmq and the Python messages generated from the Ruvo schema.

Needs ZELKTAVRIN_SIM (the step driver), ZELKTAVRIN_LOAD (the load tool, for a
save of the arm), TAVRIN_BUNDLES (the bundle folder) and ARM_MODEL (the arm
example) in the environment and the generated module's directory on
PYTHONPATH; ctest sets them all.
"""

import json
import math
import os
import subprocess

import pytest

from ruvo import Messaging_pb2 as pb
from ruvo_client import field_header, peak_memory, request, serving as served_by

TIMEOUT_MS = 10000
DT = 0.01


def serving(tmp_path, model, stderr=subprocess.DEVNULL):
    """A serving step driver on `model` and a request socket connected to it."""
    endpoint = f"ipc://{tmp_path}/sim.sock"
    command = [os.environ["ZELKTAVRIN_SIM"], "-b", os.environ["TAVRIN_BUNDLES"],
               "--time-step", str(DT), "--idle-seconds", "20", "--ruvo", endpoint, str(model)]
    with served_by(command, endpoint, TIMEOUT_MS, stderr=stderr) as served:
        yield served


@pytest.fixture
def sim(tmp_path):
    yield from serving(tmp_path, os.environ["ARM_MODEL"])


def arrays(*speeds):
    message = pb.ControlMessage(messageType=pb.ControlMessageType)
    message.objects["arm"].angularVelocities.extend(speeds)
    return message


def values(shoulder, elbow):
    message = pb.ControlMessage(messageType=pb.ControlMessageType)
    message.objects["arm"].values.extend([shoulder, elbow])
    return message


def sensors(reply):
    assert reply.messageType == pb.SensorMessageType, reply
    return reply.simVars.simulatedTime, list(reply.objects["arm"].angleSensors)


def test_handshake(sim):
    _, socket = sim
    handshake = request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
    assert handshake.messageType == pb.HandshakeMessageType
    assert list(handshake.objects) == ["arm"]
    arm = handshake.objects["arm"]
    assert list(arm.controlsInOrder) == ["shoulder", "elbow"]
    assert list(arm.controlTypesInOrder) == [pb.AngularVelocity1D] * 2
    assert handshake.controlType == pb.AngularVelocity1D
    assert list(arm.jointSensors) == [pb.Angle, pb.Angle]
    assert handshake.simSettings.timeStep == pytest.approx(DT)


def test_controls_step_and_sensors(sim):
    server, socket = sim
    time, angles = sensors(request(socket, arrays(0.5, -0.25)))
    assert time == pytest.approx(DT)
    assert angles == pytest.approx([0.5 * DT, -0.25 * DT])

    time, angles = sensors(request(socket, values(1.0, 2.0)))
    assert time == pytest.approx(2 * DT)
    assert angles == pytest.approx([0.015, 0.0175])

    # A sensor request is answered without a step.
    time, again = sensors(request(socket, pb.SensorRequestMessage(messageType=pb.SensorRequestMessageType)))
    assert time == pytest.approx(2 * DT)
    assert again == pytest.approx(angles)

    # Neither an unknown robot nor a NaN changes the speeds; the step goes on.
    ghost = pb.ControlMessage(messageType=pb.ControlMessageType)
    ghost.objects["ghost"].angularVelocities.extend([9, 9])
    for control in (ghost, values(math.nan, 5.0)):
        time, angles = sensors(request(socket, control))
        expected_time = time
        assert angles == pytest.approx([again[0] + 1.0 * DT, again[1] + 2.0 * DT])
        again = angles
    assert expected_time == pytest.approx(4 * DT)

    # Malformed frames and requests the server does not serve get an error,
    # and serving goes on.
    for frame in (b"\xff\xff\xff", pb.HandshakeMessage(messageType=pb.HandshakeMessageType)):
        assert request(socket, frame).messageType == pb.ErrorMessageType
    assert request(socket, pb.HandshakeInitMessage()).messageType == pb.HandshakeMessageType

    # The controller's error message ends the tool cleanly.
    socket.send(pb.ErrorMessage(messageType=pb.ErrorMessageType).SerializeToString())
    assert server.wait(timeout=10) == 0


@pytest.mark.skipif(os.environ.get("ZT_SANITIZED") == "1",
                    reason="the sanitizer's allocator keeps freed blocks in quarantine")
def test_large_unserved_requests_cost_no_more_than_their_size(sim):
    # An unknown kind is refused by the server, a kind the step driver does
    # not serve by the driver: neither the reply nor the log line holds the
    # request's text form, and the frame is held at most twice (a served
    # kind's parse keeps the large field once more).
    server, socket = sim
    assert request(socket, pb.HandshakeInitMessage()).messageType == pb.HandshakeMessageType
    before = peak_memory(server.pid)
    field = 16 << 20
    for kind in (7, pb.SensorMessageType):
        error = request(socket, bytes([0x08, kind]) + field_header(15, field) + b"x" * field)
        assert error.messageType == pb.ErrorMessageType
        assert len(error.SerializeToString()) < 1024
    assert peak_memory(server.pid) - before < 3 * field
    assert request(socket, pb.HandshakeInitMessage()).messageType == pb.HandshakeMessageType


def test_reset_reloads_the_scene(sim):
    server, socket = sim
    sensors(request(socket, arrays(0.5, 0.5)))
    sensors(request(socket, arrays(0.5, 0.5)))
    reset = request(socket, pb.ResetMessage(messageType=pb.ResetMessageType))
    assert reset.messageType == pb.ResetMessageType

    time, angles = sensors(request(socket, pb.SensorRequestMessage(messageType=pb.SensorRequestMessageType)))
    assert time == 0
    assert angles == [0, 0]
    time, angles = sensors(request(socket, arrays(-1.0, 2.0)))
    assert time == pytest.approx(DT)
    assert angles == pytest.approx([-DT, 2 * DT])


def test_failed_reload_keeps_the_running_scene(tmp_path):
    model = tmp_path / "Arm.tavrin"
    text = open(os.environ["ARM_MODEL"]).read()
    model.write_text(text)
    for server, socket in serving(tmp_path, model):
        sensors(request(socket, arrays(1.0, 0.0)))
        model.write_text(text.replace("is Robotics.Links.RigidBoxLink:", "is Robotics.Links.NoSuchLink:", 1))
        error = request(socket, pb.ResetMessage(messageType=pb.ResetMessageType))
        assert error.messageType == pb.ErrorMessageType
        assert "failed" in error.errormessage and "Arm.tavrin:" in error.errormessage
        time, angles = sensors(request(socket, arrays(1.0, 0.0)))
        assert time == pytest.approx(2 * DT)
        assert angles == pytest.approx([2 * DT, 0])


# Both motors' enable inputs among the arm's controls, with reference ids or
# without, and a sensor that reads both motors' switches back from the engine.
SHOULDER_ON = "shoulder.actuator.enable_interaction_input"
ELBOW_ON = "elbow.actuator.enable_interaction_input"
SWITCHES = """\
    switches is Robotics.Signals.Sensor:
        reference_id: "switches"
        outputs: [shoulder.actuator.interaction_enabled_output, elbow.actuator.interaction_enabled_output]
"""
IDS = f"""\
    {SHOULDER_ON}.reference_id: "shoulder_on"
    {ELBOW_ON}.reference_id: "elbow_on"
"""


@pytest.mark.parametrize("ids, events", [("", [SHOULDER_ON, ELBOW_ON]), (IDS, ["shoulder_on", "elbow_on"])],
                         ids=["without ids", "with ids"])
def test_each_control_event_switches_its_own_target(tmp_path, ids, events):
    text = open(os.environ["ARM_MODEL"]).read()
    speeds = "elbow.actuator.target_angular_velocity_input]"
    commands = "    commands is Robotics.Signals.RobotInput:"
    assert speeds in text and commands in text
    text = text.replace(speeds, f"elbow.actuator.target_angular_velocity_input, {SHOULDER_ON}, {ELBOW_ON}]")
    text = text.replace(commands, ids + SWITCHES + commands)
    text = text.replace("joint_sources: [", "sensors: [switches]\n        joint_sources: [")
    model = tmp_path / "Arm.tavrin"
    model.write_text(text)
    log = tmp_path / "stderr.txt"
    with open(log, "w") as errors:
        for _, socket in serving(tmp_path, model, errors):
            handshake = request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
            switch_states(socket, handshake, events)
    # The switches' Boolean readings travel as `activated`; the handshake
    # describes them as `Multiple`, without a warning.
    assert "Unknown output type" not in log.read_text()
    assert list(handshake.objects["arm"].sensors["switches"].types) == [pb.Multiple] * 2


def switch_states(socket, handshake, events):
    arm = handshake.objects["arm"]
    assert dict(arm.controlEvents) == {event: pb.Activated for event in events}
    assert list(arm.controlsInOrder) == ["shoulder", "elbow"]
    # Each event off in turn, the other on: only its own motor is off.
    for off in range(2):
        control = arrays(0.5, -0.25)
        for i, event in enumerate(events):
            control.objects["arm"].controlEvents[event] = i != off
        reply = request(socket, control)
        assert reply.messageType == pb.SensorMessageType, reply
        switches = [sensor.activated for sensor in reply.objects["arm"].sensors["switches"].sensor]
        assert switches == [i != off for i in range(2)]


# The arm's two speeds in two robot inputs, or its speeds in one and the
# elbow's again in a second.
SPLIT = ("[shoulder.actuator.target_angular_velocity_input]",
         "[elbow.actuator.target_angular_velocity_input]")
OVERLAPPING = ("[shoulder.actuator.target_angular_velocity_input, elbow.actuator.target_angular_velocity_input]",
               "[elbow.actuator.target_angular_velocity_input]")
JOINTS = {"shoulder": 0, "elbow": 1}


@pytest.mark.parametrize("inputs", [SPLIT, OVERLAPPING], ids=["split", "overlapping"])
def test_every_input_of_a_robot_has_its_own_controls(tmp_path, inputs):
    text = open(os.environ["ARM_MODEL"]).read()
    first, second = inputs
    old = "targets: [shoulder.actuator.target_angular_velocity_input, elbow.actuator.target_angular_velocity_input]"
    assert old in text
    text = text.replace(old, f"targets: {first}\n    second is Robotics.Signals.RobotInput:\n"
                             f"        targets: {second}")
    model = tmp_path / "Arm.tavrin"
    model.write_text(text)
    for _, socket in serving(tmp_path, model):
        handshake = request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
        assert list(handshake.objects) == ["arm"]
        controls = list(handshake.objects["arm"].controlsInOrder)
        assert sorted(controls) == ["elbow", "shoulder"]
        assert list(handshake.objects["arm"].controlTypesInOrder) == [pb.AngularVelocity1D] * 2

        def moved(speeds):
            """The joints' angles after one step at these speeds by joint name."""
            return [speeds[name] * DT for name in JOINTS]

        # Each number reaches its own joint, in either form.
        _, angles = sensors(request(socket, arrays(*[0.5 if name == "shoulder" else -0.25 for name in controls])))
        assert angles == pytest.approx(moved({"shoulder": 0.5, "elbow": -0.25}))
        before = angles
        _, angles = sensors(request(socket, values(*[1.0 if name == "shoulder" else 2.0 for name in controls])))
        assert angles == pytest.approx([a + b for a, b in zip(before, moved({"shoulder": 1.0, "elbow": 2.0}))])
        if inputs == SPLIT:
            # A lone number drives the first control's joint alone: the other
            # keeps its speed.
            before = angles
            _, angles = sensors(request(socket, arrays(0.7)))
            speeds = {"shoulder": 1.0, "elbow": 2.0, controls[0]: 0.7}
            assert angles == pytest.approx([a + b for a, b in zip(before, moved(speeds))])


# A save keeps the engine scene alone. The export of the arm says once which
# of the model's signals it leaves out; the server of the save says once that
# the model it serves holds no robot, answers a controller that goes on
# sending controls for the arm with a step and its sensors each time, and
# names the arm once however many controls name it.
NO_ROBOT = "holds no robot: the handshake lists none, and no control message reaches anything."
UNSERVED_ARM = ('Control message names robot "arm", which this server does not serve - its controls are ignored '
                "(the served model holds no robot with a RobotInput)")


def test_a_save_of_the_arm_serves_no_robot_and_says_so(tmp_path):
    save = tmp_path / "Save.tavrin"
    export = subprocess.run([os.environ["ZELKTAVRIN_LOAD"], "-b", os.environ["TAVRIN_BUNDLES"], "--export", str(save),
                             os.environ["ARM_MODEL"]], capture_output=True, text=True, timeout=60)
    assert (export.returncode, export.stdout) == (0, ""), export.stderr
    assert export.stderr.count("leaves out the signals of the model") == 1
    assert ("The save of Arm leaves out the signals of the model it was mapped from, as a save keeps the engine scene "
            "alone: 1 robot input, 1 robot output and 1 further signal of its systems; "
            "a load of the save has no robot for a remote controller") in export.stderr
    log = tmp_path / "stderr.txt"
    steps = 1000
    with open(log, "w") as errors:
        for server, socket in serving(tmp_path, save, errors):
            assert list(request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION)).objects) == []
            for _ in range(steps):
                reply = request(socket, arrays(0.5, -0.25))
                assert reply.messageType == pb.SensorMessageType, reply
            assert reply.simVars.simulatedTime == pytest.approx(steps * DT)
            socket.send(pb.ErrorMessage(messageType=pb.ErrorMessageType).SerializeToString())
            assert server.wait(timeout=10) == 0
    text = log.read_text()
    assert text.count(NO_ROBOT) == 1, text
    assert text.count(UNSERVED_ARM) == 1, text
    assert text.count("names robot") == 1, text


def test_idle_server_stops_with_status_2(tmp_path):
    endpoint = f"ipc://{tmp_path}/idle.sock"
    result = subprocess.run(
        [os.environ["ZELKTAVRIN_SIM"], "-b", os.environ["TAVRIN_BUNDLES"],
         "--idle-seconds", "0.2", "--ruvo", endpoint, os.environ["ARM_MODEL"]],
        capture_output=True, text=True, timeout=30)
    assert result.returncode == 2
    assert "no request for 0.2 seconds" in result.stderr


# A URDF robot: two links, each with its mass, on a revolute joint.
CRANK = """<?xml version="1.0"?>
<robot name="crank">
  <link name="base"><inertial><mass value="1"/><inertia ixx="1" ixy="0" ixz="0" iyy="1" iyz="0" izz="1"/></inertial></link>
  <link name="arm"><inertial><mass value="1"/><inertia ixx="1" ixy="0" ixz="0" iyy="1" iyz="0" izz="1"/></inertial></link>
  <joint name="turn" type="revolute"><parent link="base"/><child link="arm"/><axis xyz="0 0 1"/>
    <limit lower="-1" upper="1" effort="10" velocity="1"/></joint>
</robot>
"""
# The README's lines that let a controller see an imported robot (names in
# the robot's block are the model's, hence robot.turn).
SIGNALS = """\
        drive is Physics3D.Interactions.RotationalVelocityMotor:
            charges: robot.turn.mate.charges
            target_angular_velocity_input.reference_id: "turn"
        commands is Robotics.Signals.RobotInput:
            targets: [robot.drive.target_angular_velocity_input]
        readings is Robotics.Signals.RobotOutput:
            joint_sources: [robot.turn.mate.angle_output]
"""
UNSEEN = "Robot robot has no Robotics.Signals.RobotInput or RobotOutput member: a remote controller does not see it"


@pytest.mark.parametrize("lines, robots", [("", []), (SIGNALS, ["robot"])])
def test_an_imported_robot_is_served_once_it_has_robot_signals(tmp_path, lines, robots):
    urdf = tmp_path / "crank.urdf"
    urdf.write_text(CRANK)
    model = tmp_path / "Cell.tavrin"
    model.write_text(f'import "{urdf}" as Crank\nCell is Physics3D.System:\n    robot is Crank:\n'
                     f'        base.is_dynamic: false\n{lines}')
    endpoint = f"ipc://{tmp_path}/crank.sock"
    command = [os.environ["ZELKTAVRIN_SIM"], "-b", os.environ["TAVRIN_BUNDLES"], "--idle-seconds", "20",
               "--ruvo", endpoint, str(model)]
    log = tmp_path / "stderr.txt"
    with open(log, "w") as err, served_by(command, endpoint, TIMEOUT_MS, stderr=err) as (_, socket):
        handshake = request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
        assert list(handshake.objects) == robots
        if robots:
            assert list(handshake.objects["robot"].controlsInOrder) == ["turn"]
    assert log.read_text().count(UNSEEN) == (0 if robots else 1)


# The arm example's robot with its hand's position among its readings (an
# end-effector sensor), in cells of one model.
READINGS = "joint_sources: [shoulder.mate.angle_output, elbow.mate.angle_output]"
TOLD_APART = "Robots that share a short name are told apart over Ruvo: "
TWO_ARMS = """
TwoArms is Physics3D.System:
    left is Arm
    right is Arm:
        arm.base.position: Math.Vec3.from_xyz(2.0, 0, 0)
"""
# Cells that hold the robot one level deeper, beside a robot of a short name
# no other has, whose speeds are in two robot inputs.
CELLS = """
Cell is Physics3D.System:
    a is Arm
Tool is ArmRobot:
    commands.targets: [shoulder.actuator.target_angular_velocity_input]
    second is Robotics.Signals.RobotInput:
        targets: [elbow.actuator.target_angular_velocity_input]
Cells is Physics3D.System:
    cell1 is Cell
    tool is Tool:
        base.position: Math.Vec3.from_xyz(-2.0, 0, 0)
    cell2 is Cell:
        a.arm.base.position: Math.Vec3.from_xyz(2.0, 0, 0)
"""


def cells_model(tmp_path, systems):
    text = open(os.environ["ARM_MODEL"]).read()
    assert READINGS in text
    model = tmp_path / "Cells.tavrin"
    model.write_text(text.replace(READINGS, READINGS + "\n        object_sources: [hand]") + systems)
    return model


def speeds(by_robot):
    """A control message of each robot's speeds in its controlsInOrder."""
    message = pb.ControlMessage(messageType=pb.ControlMessageType)
    for robot, numbers in by_robot.items():
        message.objects[robot].values.extend(numbers)
    return message


def readings(reply, robot):
    """A robot's joint angles and its hand's position in a reply."""
    assert reply.messageType == pb.SensorMessageType, reply
    readings = reply.objects[robot]
    assert len(readings.objectSensors) == 1
    return list(readings.angleSensors), list(readings.objectSensors[0].position.arr)


def test_two_copies_of_one_robot_are_two_robots(tmp_path):
    log = tmp_path / "stderr.txt"
    robots = ["left.arm", "right.arm"]
    with open(log, "w") as errors:
        for _, socket in serving(tmp_path, cells_model(tmp_path, TWO_ARMS), errors):
            handshake = request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
            assert sorted(handshake.objects) == robots
            for robot in robots:
                described = handshake.objects[robot]
                assert list(described.controlsInOrder) == ["shoulder", "elbow"]
                assert list(described.jointSensorsInOrder) == [
                    f"TwoArms.{robot}.{joint}.mate.angle_output" for joint in ("shoulder", "elbow")]
                assert list(described.jointSensors) == [pb.Angle, pb.Angle]
                assert list(described.objectSensors) == [pb.Position]

            start = request(socket, pb.SensorRequestMessage(messageType=pb.SensorRequestMessageType))
            _, left_start = readings(start, "left.arm")
            _, right_start = readings(start, "right.arm")
            assert right_start == pytest.approx([left_start[0] + 2.0, *left_start[1:]])
            # 30 steps with the left shoulder at 0.5 rad/s, then 30 with the
            # right one's: the robot driven moves, the other stands.
            turned = 30 * DT * 0.5
            expected = {"left.arm": [0.0, 0.0], "right.arm": [0.0, 0.0]}
            for driven in robots:
                for _ in range(30):
                    reply = request(socket, speeds({robot: [0.5 if robot == driven else 0.0, 0.0] for robot in robots}))
                expected[driven] = [turned, 0.0]
                for robot in robots:
                    assert readings(reply, robot)[0] == pytest.approx(expected[robot], abs=1e-9), (driven, robot)
                _, left_hand = readings(reply, "left.arm")
                _, right_hand = readings(reply, "right.arm")
                if driven == "left.arm":
                    assert right_hand == pytest.approx(right_start, abs=1e-9)
                    assert left_hand != pytest.approx(left_start, abs=1e-3)
            # Both at the same angles: the hands stand 2 m apart.
            assert right_hand == pytest.approx([left_hand[0] + 2.0, *left_hand[1:]], abs=1e-9)
    text = log.read_text()
    assert "already exists" not in text and "skipping this robot" not in text and "names robot" not in text
    assert NO_ROBOT not in text
    assert text.count(TOLD_APART + "TwoArms.left.arm as left.arm, TwoArms.right.arm as right.arm\n") == 1
    assert text.count(TOLD_APART) == 1


def test_robots_that_share_a_name_deeper_beside_one_that_does_not(tmp_path):
    log = tmp_path / "stderr.txt"
    with open(log, "w") as errors:
        for _, socket in serving(tmp_path, cells_model(tmp_path, CELLS), errors):
            handshake = request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
            assert sorted(handshake.objects) == ["cell1.a.arm", "cell2.a.arm", "tool"]
            # The tool's two robot inputs are one entry.
            assert sorted(handshake.objects["tool"].controlsInOrder) == ["elbow", "shoulder"]
            assert request(socket, pb.HandshakeInitMessage()) == handshake
            # Each robot's shoulder at a speed of its own, the elbows still.
            shoulder = {"cell1.a.arm": 0.1, "tool": 0.2, "cell2.a.arm": 0.3}
            control = speeds({robot: [shoulder[robot] if name == "shoulder" else 0.0
                                      for name in handshake.objects[robot].controlsInOrder] for robot in shoulder})
            for _ in range(10):
                reply = request(socket, control)
            for robot, speed in shoulder.items():
                assert readings(reply, robot)[0] == pytest.approx([10 * DT * speed, 0.0], abs=1e-9), robot
    text = log.read_text()
    assert "already exists" not in text
    assert text.count(TOLD_APART + "Cells.cell1.a.arm as cell1.a.arm, Cells.cell2.a.arm as cell2.a.arm\n") == 1
    assert text.count(TOLD_APART) == 1


def test_step_lines_label_each_robot_as_the_handshake_names_it(tmp_path):
    """Two copies of the arm through `--steps`: each robot's entry is labelled
    by the name the handshake gives it, and the arm driven is the one that
    moves."""
    model = cells_model(tmp_path, TWO_ARMS)
    run = subprocess.run([os.environ["ZELKTAVRIN_SIM"], "-b", os.environ["TAVRIN_BUNDLES"], "--time-step", str(DT),
                          "--steps", "2", "--set",
                          "TwoArms.left.arm.shoulder.actuator.target_angular_velocity_input=0.6", str(model)],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    assert len(lines) == 2
    for step, line in enumerate(lines, 1):
        robots = {entry["robot"]: entry for entry in line["signals"] if "robot" in entry}
        assert sorted(robots) == ["left.arm", "right.arm"]
        assert robots["left.arm"]["angles"] == pytest.approx([step * DT * 0.6, 0.0])
        assert robots["right.arm"]["angles"] == pytest.approx([0.0, 0.0])
    # The labels are the handshake's.
    for _, socket in serving(tmp_path, model):
        handshake = request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
        assert sorted(handshake.objects) == ["left.arm", "right.arm"]


# A robot of three robot inputs, the third of which also holds the first
# hinge's motor switch: in0 [p0 speed], in1 [p1 speed], in2 [p2 speed, p0
# switch].
THREE_INPUTS = """
Link is Robotics.Links.RigidBoxLink:
    inertia.mass: 1.0
    geometry.size: Math.Vec3.from_xyz(0.05, 0.05, 0.2)
    start.position: Math.Vec3.from_xyz(0, 0, -0.1)
    start.main_axis: Math.Vec3.Y_AXIS()
    end.position: Math.Vec3.from_xyz(0, 0, 0.1)
    end.main_axis: Math.Vec3.Y_AXIS()
Three is Robotics.Robots.Robot:
    base is Physics3D.Charges.MateConnector:
        main_axis: Math.Vec3.Y_AXIS()
    l0 is Link
    l1 is Link
    l2 is Link
    j0 is Robotics.Joints.VelocityHingeJoint:
        links: [l0]
        mate.charges: [base, l0.start]
        actuator.charges: [base, l0.start]
        range.charges: [base, l0.start]
        actuator.target_angular_velocity_input.reference_id: "p0"
    j1 is Robotics.Joints.VelocityHingeJoint:
        links: [l0, l1]
        actuator.target_angular_velocity_input.reference_id: "p1"
    j2 is Robotics.Joints.VelocityHingeJoint:
        links: [l1, l2]
        actuator.target_angular_velocity_input.reference_id: "p2"
    in0 is Robotics.Signals.RobotInput:
        targets: [j0.actuator.target_angular_velocity_input]
    in1 is Robotics.Signals.RobotInput:
        targets: [j1.actuator.target_angular_velocity_input]
    in2 is Robotics.Signals.RobotInput:
        targets: [j2.actuator.target_angular_velocity_input, j0.actuator.enable_interaction_input]
    readings is Robotics.Signals.RobotOutput:
        joint_sources: [j0.mate.angle_output, j1.mate.angle_output, j2.mate.angle_output]
Scene is Physics3D.System:
    robot is Three
"""


def test_values_of_a_robot_of_several_inputs(tmp_path):
    """One number per control, in controlsInOrder, reaches each its own
    joint; one number per target is refused with a warning that says why,
    and nothing moves."""
    model = tmp_path / "Three.tavrin"
    model.write_text(THREE_INPUTS)
    log = tmp_path / "stderr.txt"
    speed = {"p0": 1.0, "p1": 2.0, "p2": 3.0}
    with open(log, "w") as errors:
        for _, socket in serving(tmp_path, model, errors):
            handshake = request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
            robot = handshake.objects["robot"]
            assert sorted(robot.controlsInOrder) == ["p0", "p1", "p2"]
            [event] = list(robot.controlEvents)
            # One number per target, in the order the model lists them: refused.
            refused = pb.ControlMessage(messageType=pb.ControlMessageType)
            refused.objects["robot"].values.extend([1, 2, 3, 9])
            refused.objects["robot"].controlEvents[event] = True
            for _ in range(10):
                reply = request(socket, refused)
            assert list(reply.objects["robot"].angleSensors) == pytest.approx([0.0, 0.0, 0.0], abs=1e-12)
            # One number per control, in controlsInOrder: each its own joint.
            control = pb.ControlMessage(messageType=pb.ControlMessageType)
            control.objects["robot"].values.extend([speed[name] for name in robot.controlsInOrder])
            control.objects["robot"].controlEvents[event] = True
            for _ in range(10):
                reply = request(socket, control)
            # j1 and j2 turn relative to the links before them.
            assert list(reply.objects["robot"].angleSensors) == pytest.approx([0.1, 0.2, 0.3], abs=1e-9)
    text = log.read_text()
    assert text.count("ControlMessage contained 4 values for robot robot, one per target of its robot inputs ") == 10
    assert "but a robot of several robot inputs takes 3, one per control in the handshake's controlsInOrder" in text
