"""End-to-end exchange with the scripted server, from an outside client
written with pyzmq and the Python messages generated from the same schema.

Needs RUVO_TEST_SERVER (the server executable) in the environment and the
generated module's directory on PYTHONPATH; ctest sets both.
"""

import os

import pytest
import zmq

from ruvo import Messaging_pb2 as pb
from ruvo_client import connect, field_header, peak_memory, request, serving

TIMEOUT_MS = 5000


@pytest.fixture
def exchange(tmp_path):
    """A started server and a request socket connected to it."""
    endpoint = f"ipc://{tmp_path}/ruvo.sock"
    with serving([os.environ["RUVO_TEST_SERVER"], endpoint], endpoint, TIMEOUT_MS) as served:
        yield served


def control(angles, grip):
    message = pb.ControlMessage(messageType=pb.ControlMessageType)
    arm = message.objects["arm"]
    arm.angles.extend(angles)
    arm.controlEvents["grip"] = grip
    return message.SerializeToString()


def test_whole_exchange(exchange):
    server, socket = exchange

    init = pb.HandshakeInitMessage(version=pb.CURRENT_VERSION).SerializeToString()
    assert init == b"\x10\x01"
    handshake = request(socket, init)
    assert handshake.messageType == pb.HandshakeMessageType
    assert handshake.version == pb.CURRENT_VERSION
    assert handshake.controlType == pb.Angle
    assert handshake.simSettings.timeStep == pytest.approx(0.01)
    arm = handshake.objects["arm"]
    assert list(arm.controlsInOrder) == ["shoulder", "elbow"]
    assert list(arm.controlTypesInOrder) == [pb.Angle, pb.Angle]
    assert list(arm.objectSensors) == [pb.Position, pb.RPY]
    assert list(arm.sensors["gripper"].types) == [pb.Activated]
    assert arm.controlEvents["grip"] == pb.Activated

    sensors = request(socket, control([0.25, -0.5], True))
    assert sensors.messageType == pb.SensorMessageType
    assert sensors.simVars.simulatedTime == pytest.approx(0.01)
    measured = sensors.objects["arm"]
    assert list(measured.angleSensors) == [0.25, -0.5]
    assert list(measured.objectSensors[0].position.arr) == [1, 2, 3]
    assert measured.sensors["gripper"].sensor[0].activated is True

    current = request(socket, pb.SensorRequestMessage(
        messageType=pb.SensorRequestMessageType).SerializeToString())
    assert current.messageType == pb.SensorMessageType
    assert current.simVars.simulatedTime == pytest.approx(0.01)

    reset = request(socket, pb.ResetMessage(messageType=pb.ResetMessageType).SerializeToString())
    assert reset.messageType == pb.ResetMessageType
    after = request(socket, b"\x08\x06")
    assert after.simVars.simulatedTime == 0.0
    assert list(after.objects["arm"].angleSensors) == [0.0, 0.0]

    unanswerable = request(socket, pb.SensorMessage(
        messageType=pb.SensorMessageType).SerializeToString())
    assert unanswerable.messageType == pb.ErrorMessageType
    assert unanswerable.errormessage == (
        "Sorry, but answering your message is not implemented on this server yet")

    # Malformed frames get an error reply, and the server keeps serving.
    for frame in [b"\xff\xff\xff", b"\x08\x07", pb.Message(messageType=-3).SerializeToString(),
                  [b"\x08\x06", b"\x08\x06"]]:
        error = request(socket, frame)
        assert error.messageType == pb.ErrorMessageType
        assert error.error == pb.VersionNotSupported
        assert error.errormessage
    still = request(socket, b"\x08\x06")
    assert still.messageType == pb.SensorMessageType

    # The client's error message ends the session without a reply.
    socket.send(pb.ErrorMessage(messageType=pb.ErrorMessageType,
                                errormessage="done").SerializeToString())
    assert server.wait(timeout=10) == 0


def test_large_requests_cost_no_more_than_their_size(exchange, tmp_path):
    server, socket = exchange
    assert request(socket, b"\x08\x06").messageType == pb.SensorMessageType
    before = peak_memory(server.pid)

    # An unknown kind carrying a large field: the reply names the kind and
    # the size, never the message's text, and the server holds the frame
    # once, where it arrived (a copy more would cost its size again).
    field = 16 << 20
    frame = b"\x08\x07" + field_header(15, field) + b"x" * field
    error = request(socket, frame)
    assert error.messageType == pb.ErrorMessageType
    assert error.errormessage == (
        f"Serializing not implemented for: messageType: 7 (a frame of {len(frame)} bytes)")
    assert len(error.SerializeToString()) < 1024
    assert peak_memory(server.pid) - before < field * 7 // 4

    # A frame over the server's maximum is never read: its client is dropped
    # without a reply, the frame takes no memory in the server, and the
    # server goes on serving the others. The client's buffer is left
    # untouched past its header, so it costs the test little memory either.
    huge = bytearray(256 << 20)
    header = b"\x08\x06" + field_header(15, len(huge) - 7)
    assert len(header) == 7
    huge[:len(header)] = header
    other = zmq.Context()
    oversized = connect(other, f"ipc://{tmp_path}/ruvo.sock", 500)
    oversized.send(memoryview(huge), copy=False)
    with pytest.raises(zmq.Again):
        oversized.recv()
    oversized.close()
    other.term()
    assert request(socket, b"\x08\x06").messageType == pb.SensorMessageType
    assert peak_memory(server.pid) - before < field * 7 // 4
    socket.send(pb.ErrorMessage(messageType=pb.ErrorMessageType, errormessage="done").SerializeToString())
    assert server.wait(timeout=10) == 0
