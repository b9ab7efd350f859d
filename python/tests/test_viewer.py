"""The viewer from Python: a headless application whose scene loader loads a
model with its visuals, file-change reloading, remote control through the
viewer's adapter driven by a pyzmq controller, the lifetimes of the
remote-control objects, and the argument checks of the viewer's classes."""
import math
import os
import time

import pytest

from conftest import BUNDLES, EXAMPLES, api

zelkOSG = pytest.importorskip("zelkOSG")
zmq = pytest.importorskip("zmq")
pb = pytest.importorskip("ruvo.Messaging_pb2")
ruvo_client = pytest.importorskip("ruvo_client")

PENDULUM_VIEW = os.path.join(EXAMPLES, "pendulum", "PendulumView.tavrin")
ARM = os.path.join(EXAMPLES, "arm", "Arm.tavrin")


class Viewer:
    """A headless application that loads `path` on every scene load, with
    its visuals and, given an endpoint, the remote-control bridge."""

    def __init__(self, path, endpoint=None, adapter=None):
        self.path, self.endpoint, self.loads = path, endpoint, 0
        self.adapter = adapter if adapter is not None else (api.OsgRuvoAdapter() if endpoint else None)
        self.app = zelkOSG.ExampleApplication()
        self.app.getSimulation().setTimeStep(0.01)
        self.app.setSceneLoader(self.load)

    def load(self, app):
        self.loads += 1
        simulation = app.getSimulation()
        result = api.load_from_file(simulation, self.path, BUNDLES)
        if result.errors():
            return False
        simulation.add(result.assembly())
        api.addVisuals(result, app.getRoot())
        api.addDeformableVisualUpdaters(result, app.getRoot())
        if self.endpoint:
            outputs = api.OutputSignalQueue.create()
            reader = api.OutputSignalListener(result.assembly(), result.scene(), outputs)
            simulation.add(reader, api.OutputSignalListener_RECOMMENDED_PRIO)
            self.adapter.add_listeners(app, simulation, self.endpoint, result.scene(),
                                       api.InputSignalQueue.create(), outputs, reader)
        return True


def test_scene_loader_and_visuals():
    viewer = Viewer(PENDULUM_VIEW)
    assert viewer.app.reloadScene()
    assert viewer.app.describeScene() == ["geometry PendulumView.rod.look"]
    viewer.app.requestStep()
    viewer.app.frame()
    assert viewer.app.getTimeStamp() == pytest.approx(0.01)
    # A loader that raises keeps the scene; so does one that says no.
    viewer.app.setSceneLoader(lambda app: 1 / 0)
    assert not viewer.app.reloadScene()
    viewer.app.setSceneLoader(lambda app: False)
    assert not viewer.app.reloadScene()
    assert viewer.app.getTimeStamp() == pytest.approx(0.01)
    assert viewer.app.describeScene() == ["geometry PendulumView.rod.look"]


def test_a_changed_file_reloads_once(tmp_path):
    model = tmp_path / "Model.tavrin"
    with open(PENDULUM_VIEW) as source:
        model.write_text(source.read())
    stamp = time.time() - 100
    os.utime(model, (stamp, stamp))
    viewer = Viewer(str(model))
    assert viewer.app.reloadScene()
    api.add_file_changed_listener(viewer.app, str(model))
    api.add_file_changed_listener(viewer.app, str(model))  # one listener per file
    assert viewer.app.getNumListeners() == 1

    def frames_for(seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            viewer.app.frame()
            time.sleep(0.01)

    frames_for(0.4)  # the first poll arms
    os.utime(model, (stamp + 10, stamp + 10))
    frames_for(0.7)
    assert viewer.loads == 2
    with pytest.raises(RuntimeError, match="^File does not exist: /nonexistent.tavrin$"):
        api.add_file_changed_listener(viewer.app, "/nonexistent.tavrin")
    with pytest.raises(RuntimeError, match="^File does not exist: none$"):
        api.FileChangedListener("none")
    # A listener made here polls the application it is given.
    listener = api.FileChangedListener(str(model))
    listener.preFrame(viewer.app)
    listener.postFrame(viewer.app)


@pytest.fixture
def controller(tmp_path):
    context = zmq.Context()
    endpoint = f"ipc://{tmp_path}/ruvo.sock"
    socket = ruvo_client.connect(context, endpoint)
    yield endpoint, socket
    socket.close()
    context.term()


def exchange(viewer, socket, message):
    """Sends a request and runs frames until its reply is there."""
    ruvo_client.send(socket, message)
    for _ in range(2000):
        viewer.app.frame()
        if socket.poll(0):
            return ruvo_client.decode(socket.recv())
        time.sleep(0.001)
    pytest.fail("no reply")


def test_remote_control(controller):
    endpoint, socket = controller
    viewer = Viewer(ARM, endpoint)
    viewer.app.setAutoStepping(True, False)  # controls step the simulation
    assert viewer.app.reloadScene()
    handshake = exchange(viewer, socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
    assert list(handshake.objects["arm"].controlsInOrder) == ["shoulder", "elbow"]

    control = pb.ControlMessage(messageType=pb.ControlMessageType)
    control.objects["arm"].angularVelocities.extend([0.5, -0.25])
    reply = exchange(viewer, socket, control)
    assert reply.simVars.simulatedTime == pytest.approx(0.01)
    viewer.app.frame()
    assert not viewer.app.getAutoStepping()  # the next empty poll
    viewer.app.frame()
    assert viewer.app.getTimeStamp() == pytest.approx(0.01)

    reset = exchange(viewer, socket, pb.ResetMessage(messageType=pb.ResetMessageType))
    assert reset.messageType == pb.ResetMessageType
    assert viewer.loads == 2
    assert viewer.app.getTimeStamp() == 0.0
    assert viewer.app.getNumListeners() == 1

    socket.send(pb.ErrorMessage(messageType=pb.ErrorMessageType, errormessage="done").SerializeToString())
    for _ in range(2000):
        viewer.app.frame()
        if viewer.app.isDone():
            break
        time.sleep(0.001)
    assert viewer.app.isDone()


def test_lifetimes(controller):
    endpoint, socket = controller
    # The adapter dropped, then '5': the keyboard listener no longer reaches it.
    viewer = Viewer(ARM, endpoint)
    assert viewer.app.reloadScene()
    viewer.adapter = None
    assert viewer.app.handleKey(ord("5"), 0, 0.0, 0.0, True)  # the application reloads
    # The application dropped, then add_listeners again with a new one.
    adapter = api.OsgRuvoAdapter()
    first = Viewer(ARM, endpoint + "2", adapter)
    assert first.app.reloadScene()
    first.app = None
    second = Viewer(ARM, endpoint + "2", adapter)
    assert second.app.reloadScene()
    assert second.app.getNumListeners() == 1
    # A listener made outside add_listeners works with a keyboard listener.
    shared = adapter.createRuvoInputListener(None, None, 0.01, True)
    keys = api.RuvoKeyboardEventListener(shared, second.app, adapter)
    assert keys.keyboard(ord("e"), 0, 0.0, 0.0, True)
    assert not keys.keyboard(ord("e"), 0, 0.0, 0.0, False)


def test_argument_checks():
    adapter = api.OsgRuvoAdapter()
    shared = adapter.createRuvoInputListener(None, None, 0.01, True)
    with pytest.raises(TypeError):
        api.RuvoInputListener.getScene(shared)
    with pytest.raises(ValueError, match=r"invalid null reference in method 'new_RuvoInputListener', "
                                         r"argument 1 of type 'std::shared_ptr< ruvo::Server > &'"):
        api.RuvoInputListener(None, None, None, 0.01, True)
    keys = api.RuvoKeyboardEventListener(shared, None, None)
    with pytest.raises(OverflowError, match="in method 'RuvoKeyboardEventListener_keyboard', argument 4 of type 'float'"):
        keys.keyboard(1, 0, 1e39, 0.0, True)
    with pytest.raises(OverflowError, match="argument 2 of type 'int'"):
        keys.keyboard(2**31, 0, 0.0, 0.0, True)
    with pytest.raises(TypeError):
        adapter.add_listeners(None, None, "ipc://x", None, None, None)
    with pytest.raises(ValueError, match="argument 4 of type 'std::string const &'"):
        adapter.add_listeners(None, None, None, None, None, None, None)
    with pytest.raises(RuntimeError, match="app is null"):
        adapter.add_listeners(None, None, "ipc://x", None, None, None, None)


def test_sensor_request_callback_takes_only_a_wrapped_function_object():
    # No module makes such a function object, nor a listener (that needs a
    # server); the argument is checked before the listener is.
    setter = api.RuvoInputListener.setSensorRequestCallback
    with pytest.raises(ValueError, match=r"invalid null reference in method 'RuvoInputListener_setSensorRequestCallback', "
                                         r"argument 2 of type 'std::function< void \(zelk::TimeStamp const &\) >'"):
        setter(None, None)
    with pytest.raises(TypeError, match=r"in method 'RuvoInputListener_setSensorRequestCallback', argument 2 of type"):
        setter(None, lambda time: None)


# The arm with the lines given in its `arm is ArmRobot` block, and the joint
# angles its robot output must read from the load on: a shoulder started at
# 0.5, beyond ±π, or on the fold at ±π (as repr writes them), within a range
# about -π; a leg-like arm whose elbow's range excludes 0 and so starts at its
# limit nearest 0, at -π or beyond.
STARTED_ARMS = {
    **{f"a shoulder at {angle!r}": (f"shoulder.mate.initial_angle: {angle!r}", [angle, 0.0])
       for angle in (0.5, 4.0, 3.2, -4.0, 7.0, -math.pi, math.pi)},
    "a shoulder at -pi within -pi +- 0.5": (f"shoulder.mate.initial_angle: {-math.pi!r}\n"
                                            f"shoulder.range.start: {-math.pi - 0.5!r}\n"
                                            f"shoulder.range.end: {-math.pi + 0.5!r}", [-math.pi, 0.0]),
    "an elbow at its limit": ("shoulder.mate.initial_angle: 0.6\nelbow.range.start: -2.7\nelbow.range.end: -0.916",
                              [0.6, -0.916]),
    "an elbow at its limit -pi": (f"elbow.range.start: -4.0\nelbow.range.end: {-math.pi!r}", [0.0, -math.pi]),
}


@pytest.mark.parametrize("name", sorted(STARTED_ARMS))
def test_sensor_replies_before_any_step_and_after_a_reset_read_the_start_angles(name, controller, tmp_path):
    block, expected = STARTED_ARMS[name]
    with open(ARM) as source:
        text = source.read()
    lines = "".join(f"        {line}\n" for line in block.splitlines())
    model = tmp_path / "Arm.tavrin"
    model.write_text(text.replace("    arm is ArmRobot\n", f"    arm is ArmRobot:\n{lines}"))
    endpoint, socket = controller
    viewer = Viewer(str(model), endpoint)
    viewer.app.setAutoStepping(True, False)  # controls step the simulation
    assert viewer.app.reloadScene()
    exchange(viewer, socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
    request = pb.SensorRequestMessage(messageType=pb.SensorRequestMessageType)
    control = pb.ControlMessage(messageType=pb.ControlMessageType)
    control.objects["arm"].angularVelocities.extend([0.0, 0.0])
    for when in ("before the first control", "after a reset"):
        reply = exchange(viewer, socket, request)
        assert list(reply.objects["arm"].angleSensors) == pytest.approx(expected, abs=1e-9), when
        assert viewer.app.getTimeStamp() == 0.0, when
        # A step that moves nothing reads the same.
        reply = exchange(viewer, socket, control)
        assert list(reply.objects["arm"].angleSensors) == pytest.approx(expected, abs=1e-9), when
        exchange(viewer, socket, pb.ResetMessage(messageType=pb.ResetMessageType))
