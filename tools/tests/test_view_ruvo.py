"""The viewer tool under remote control: an outside controller written with
pyzmq drives the arm example in a headless viewer step by step, resets it,
meets a broken file on reset, and ends the tool."""

import os
import shutil
import subprocess

import pytest

from ruvo import Messaging_pb2 as pb
from ruvo_client import request, serving

VIEW = os.environ["ZELKTAVRIN_VIEW"]
BUNDLES = os.environ["TAVRIN_BUNDLES_DIR"]
ARM = os.environ["ZELKTAVRIN_ARM"]
TIMEOUT_MS = 10000


@pytest.fixture
def viewer(tmp_path):
    """The tool on a copy of the arm example, and a socket connected to it."""
    model = tmp_path / "Arm.tavrin"
    shutil.copy(ARM, model)
    endpoint = f"ipc://{tmp_path}/ruvo.sock"
    command = [VIEW, "-b", BUNDLES, "--headless", "--fps", "200", "--seconds", "60", "--time-step", "0.01",
               "--ruvo", endpoint, str(model)]
    with serving(command, endpoint, TIMEOUT_MS, stdout=subprocess.PIPE, stderr=subprocess.PIPE) as (tool, socket):
        yield tool, socket, model


def sensors(socket):
    return request(socket, pb.SensorRequestMessage(messageType=pb.SensorRequestMessageType))


def control(shoulder, elbow):
    message = pb.ControlMessage(messageType=pb.ControlMessageType)
    message.objects["arm"].angularVelocities.extend([shoulder, elbow])
    return message


def test_controller_drives_the_viewer(viewer):
    tool, socket, model = viewer
    handshake = request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
    assert handshake.messageType == pb.HandshakeMessageType
    assert handshake.simSettings.timeStep == pytest.approx(0.01)
    assert list(handshake.objects["arm"].controlsInOrder) == ["shoulder", "elbow"]

    # One control, one step; without a control the time stays.
    reply = request(socket, control(0.5, -0.25))
    assert reply.messageType == pb.SensorMessageType
    assert reply.simVars.simulatedTime == pytest.approx(0.01)
    assert list(reply.objects["arm"].angleSensors) == pytest.approx([0.005, -0.0025])
    assert sensors(socket).simVars.simulatedTime == pytest.approx(0.01)
    assert request(socket, control(0.5, -0.25)).simVars.simulatedTime == pytest.approx(0.02)
    assert sensors(socket).simVars.simulatedTime == pytest.approx(0.02)

    # A reset reloads the scene: time 0.
    assert request(socket, pb.ResetMessage(messageType=pb.ResetMessageType)).messageType == pb.ResetMessageType
    after = sensors(socket)
    assert after.simVars.simulatedTime == 0.0
    assert list(after.objects["arm"].angleSensors) == [0.0, 0.0]
    assert request(socket, control(0.5, -0.25)).simVars.simulatedTime == pytest.approx(0.01)

    # A reset of a broken file is refused with the reason; the old scene answers.
    model.write_text("Arm is Physics3D.System:\n    arm is Nowhere.Robot\n")
    refused = request(socket, pb.ResetMessage(messageType=pb.ResetMessageType))
    assert refused.messageType == pb.ErrorMessageType
    assert "Reset failed: the scene could not be reloaded" in refused.errormessage
    assert sensors(socket).simVars.simulatedTime == pytest.approx(0.01)

    # The client's error message ends the tool.
    socket.send(pb.ErrorMessage(messageType=pb.ErrorMessageType, errormessage="done").SerializeToString())
    out, err = tool.communicate(timeout=30)
    assert tool.returncode == 0, err
    assert b"Arm.tavrin:2:" in out  # the broken file's diagnostic


def test_a_bind_that_fails_is_a_failure(tmp_path):
    model = tmp_path / "Arm.tavrin"
    shutil.copy(ARM, model)
    run = subprocess.run([VIEW, "-b", BUNDLES, "--headless", "--frames", "1", "--ruvo", "nonsense://x", str(model)],
                         capture_output=True, timeout=60)
    assert run.returncode == 2


def test_handshake_equals_the_step_drivers(viewer, tmp_path):
    tool, socket, model = viewer
    endpoint = f"ipc://{tmp_path}/sim.sock"
    command = [os.environ["ZELKTAVRIN_SIM"], "-b", BUNDLES, "--time-step", "0.01", "--idle-seconds", "20", "--ruvo",
               endpoint, ARM]
    with serving(command, endpoint, TIMEOUT_MS, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) as (_, other):
        init = pb.HandshakeInitMessage(version=pb.CURRENT_VERSION)
        assert request(socket, init) == request(other, init)


# The arm example twice, in two cells of one model, the second 2 m along x.
TWO_ARMS = """
TwoArms is Physics3D.System:
    left is Arm
    right is Arm:
        arm.base.position: Math.Vec3.from_xyz(2.0, 0, 0)
"""


def test_two_copies_of_one_robot_as_the_step_driver_serves_them(tmp_path):
    model = tmp_path / "TwoArms.tavrin"
    model.write_text(open(ARM).read() + TWO_ARMS)
    view = [VIEW, "-b", BUNDLES, "--headless", "--fps", "200", "--seconds", "60", "--time-step", "0.01",
            "--ruvo", f"ipc://{tmp_path}/view.sock", str(model)]
    sim = [os.environ["ZELKTAVRIN_SIM"], "-b", BUNDLES, "--time-step", "0.01", "--idle-seconds", "20", "--ruvo",
           f"ipc://{tmp_path}/sim.sock", str(model)]
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    with serving(view, view[-2], TIMEOUT_MS, **quiet) as (_, viewer), \
            serving(sim, sim[-2], TIMEOUT_MS, **quiet) as (_, driver):
        init = pb.HandshakeInitMessage(version=pb.CURRENT_VERSION)
        handshake = request(viewer, init)
        assert sorted(handshake.objects) == ["left.arm", "right.arm"]
        assert handshake == request(driver, init)
        message = pb.ControlMessage(messageType=pb.ControlMessageType)
        message.objects["left.arm"].angularVelocities.extend([0.5, 0.0])
        message.objects["right.arm"].angularVelocities.extend([0.0, -0.25])
        replies = [request(socket, message) for socket in (viewer, driver)]
        for reply in replies:
            assert list(reply.objects["left.arm"].angleSensors) == pytest.approx([0.005, 0.0])
            assert list(reply.objects["right.arm"].angleSensors) == pytest.approx([0.0, -0.0025])
        assert replies[0].objects == replies[1].objects


TOLD_APART = "Robots that share a short name are told apart over Ruvo: "


def test_the_viewer_says_which_robot_got_which_name(tmp_path):
    """The same line as the step driver's, once per load: at the start and
    after a reset."""
    model = tmp_path / "TwoArms.tavrin"
    model.write_text(open(ARM).read() + TWO_ARMS)
    log = tmp_path / "stderr.txt"
    view = [VIEW, "-b", BUNDLES, "--headless", "--fps", "200", "--seconds", "60", "--time-step", "0.01",
            "--ruvo", f"ipc://{tmp_path}/view.sock", str(model)]
    with open(log, "w") as errors, serving(view, view[-2], TIMEOUT_MS, stdout=subprocess.DEVNULL,
                                           stderr=errors) as (tool, socket):
        handshake = request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
        assert sorted(handshake.objects) == ["left.arm", "right.arm"]
        assert request(socket, pb.ResetMessage(messageType=pb.ResetMessageType)).messageType == pb.ResetMessageType
        assert request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION)) == handshake
        socket.send(pb.ErrorMessage(messageType=pb.ErrorMessageType, errormessage="done").SerializeToString())
        tool.wait(timeout=30)
    text = log.read_text()
    assert text.count(TOLD_APART + "TwoArms.left.arm as left.arm, TwoArms.right.arm as right.arm\n") == 2, text
    assert text.count(TOLD_APART) == 2
