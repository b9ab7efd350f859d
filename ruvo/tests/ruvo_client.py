"""An outside Ruvo controller for tests, written with pyzmq and the Python
messages generated from the Ruvo schema: a request socket whose waits are
bounded, replies decoded by their kind, and a served process with its socket.

Needs the generated module's directory on PYTHONPATH."""

import contextlib
import subprocess

import zmq

from ruvo import Messaging_pb2 as pb

KINDS = {
    pb.HandshakeMessageType: pb.HandshakeMessage,
    pb.SensorMessageType: pb.SensorMessage,
    pb.ResetMessageType: pb.ResetMessage,
    pb.ErrorMessageType: pb.ErrorMessage,
}


def connect(context, endpoint, timeout_ms=None):
    """A request socket on the endpoint; with `timeout_ms`, its waits end then."""
    socket = context.socket(zmq.REQ)
    socket.setsockopt(zmq.LINGER, 0)
    if timeout_ms is not None:
        socket.setsockopt(zmq.RCVTIMEO, timeout_ms)
        socket.setsockopt(zmq.SNDTIMEO, timeout_ms)
    socket.connect(endpoint)
    return socket


def decode(frame):
    """The reply in a frame, as the message class of its kind."""
    generic = pb.Message()
    generic.ParseFromString(frame)
    reply = KINDS[generic.messageType]()
    reply.ParseFromString(frame)
    return reply


def send(socket, payload):
    """Sends a message, one frame of bytes, or a list of frames."""
    if isinstance(payload, list):
        socket.send_multipart(payload)
    else:
        socket.send(payload if isinstance(payload, bytes) else payload.SerializeToString())


def field_header(field, size):
    """The key and length of a length-delimited field of the wire format."""
    out = bytearray()
    for value in ((field << 3) | 2, size):
        while value >= 0x80:
            out.append((value & 0x7F) | 0x80)
            value >>= 7
        out.append(value)
    return bytes(out)


def peak_memory(pid):
    """The peak resident memory of a process, in bytes (Linux's VmHWM)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmHWM for process {pid}")


def request(socket, payload):
    """Sends the payload and decodes the reply."""
    send(socket, payload)
    return decode(socket.recv())


@contextlib.contextmanager
def serving(command, endpoint, timeout_ms, **popen_arguments):
    """The server process started from `command` and a socket connected to
    `endpoint`; both are ended on leaving, the process killed if still running."""
    server = subprocess.Popen(command, **popen_arguments)
    context = zmq.Context()
    socket = connect(context, endpoint, timeout_ms)
    try:
        yield server, socket
    finally:
        socket.close()
        context.term()
        if server.poll() is None:
            server.kill()
            server.wait()
