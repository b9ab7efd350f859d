"""Signal exchange through the module: an input signal from Python drives a
body, and the output signals report where it is."""
import gc

import pytest
from conftest import BUNDLES, THROWN, api, tavrin, zelk


@pytest.fixture
def exchange(simulation):
    result = api.load_from_string(simulation, THROWN, BUNDLES)
    assert result.errors() == ()
    simulation.add(result.assembly())
    inputs = api.InputSignalQueue.create()
    outputs = api.OutputSignalQueue.create()
    input_listener = api.InputSignalListener(result.assembly(), inputs)
    output_listener = api.OutputSignalListener(result.assembly(), result.scene(), outputs)
    assert simulation.add(input_listener, api.InputSignalListener_RECOMMENDED_PRIO)
    assert simulation.add(output_listener, api.OutputSignalListener_RECOMMENDED_PRIO)
    return simulation, result, inputs, outputs, output_listener


def positions_by_source(signals):
    found = {}
    for signal in signals:
        if signal.source().getName().endswith("position_output"):
            vector = signal.value().value()
            found[signal.source().getOwner().getName()] = (vector.x, vector.y, vector.z)
    return found


def test_input_signal_drives_a_body_and_outputs_report_its_position(exchange):
    simulation, result, inputs, outputs, _ = exchange
    rest = result.scene().rest
    velocity = tavrin.Math_Vec3.from_xyz(0, 0, 3)
    signal = tavrin.Physics_Signals_Vec3InputSignal.create(velocity, rest.linear_velocity_world_input)
    assert signal.target().getUuid() == rest.linear_velocity_world_input.getUuid()
    inputs.send(signal)
    assert inputs.size() == 1 and inputs.getSignals()[0].getUuid() == signal.getUuid()
    for _ in range(6):
        simulation.stepForward()
    assert inputs.empty()
    reported = positions_by_source(outputs.popSignals())
    assert outputs.empty()
    assert reported["Scene.rest"][2] == pytest.approx(3 * simulation.getTimeStamp())
    assert reported["Scene.ball"][0] == pytest.approx(2 * simulation.getTimeStamp())


def test_output_listener_refills_without_a_step(exchange):
    _, _, _, outputs, output_listener = exchange
    output_listener.syncOutputSignals()
    first = positions_by_source(outputs.popSignals())
    output_listener.syncOutputSignals()
    assert positions_by_source(outputs.getSignals()) == first
    assert sorted(first) == ["Scene.ball", "Scene.rest"]


def test_signal_sent_as_none_is_skipped(exchange):
    simulation, _, inputs, _, _ = exchange
    inputs.send(None)
    assert inputs.getSignals() == [None]
    simulation.stepForward()
    assert inputs.empty()


def test_listeners_refuse_a_missing_assembly_or_scene(simulation):
    result = api.load_from_string(simulation, THROWN, BUNDLES)
    queue = api.InputSignalQueue.create()
    with pytest.raises(ValueError, match="invalid null reference in method 'new_InputSignalListener', argument 1"):
        api.InputSignalListener(None, queue)
    with pytest.raises(ValueError, match="argument 1"):
        api.InputSignalListener(api.Result(None, None, [], result.to_zelk_mapper()).assembly(), queue)
    with pytest.raises(ValueError, match="invalid null reference in method 'new_OutputSignalListener', argument 2"):
        api.OutputSignalListener(result.assembly(), None, api.OutputSignalQueue.create())


def test_queues_keep_their_signals_alive(exchange):
    target = exchange[1].scene().rest.linear_velocity_world_input
    queue = api.InputSignalQueue.create()
    queue.send(tavrin.Physics_Signals_RealInputSignal.create(2.5, target))
    gc.collect()
    assert queue.popSignals()[0].value() == 2.5


def test_engine_callbacks_that_succeed_leave_the_notification_stream_alone(exchange):
    _, result, inputs, _, output_listener = exchange
    input_listener = api.InputSignalListener(result.assembly(), inputs)
    zelk.clearNotifyLines()
    inputs.send(tavrin.Physics_Signals_RealInputSignal.create(1.0, result.scene().rest.linear_velocity_world_input))
    input_listener.addNotification()
    assert inputs.empty()
    input_listener.preCollide(0)
    output_listener.post(0.5)
    assert len(zelk.getNotifyLines()) == 0
    with pytest.raises(TypeError, match="argument 2 of type 'zelk::TimeStamp'"):
        input_listener.preCollide("x")
    assert len(zelk.getNotifyLines()) == 0


def test_notification_stream_is_readable_from_python(capfd):
    zelk.clearNotifyLines()
    zelk.notify(4, "_wrap_Somewhere", "it failed")
    zelk.notify(1, "elsewhere", "fine")
    lines = [(line.level, line.function, line.text) for line in zelk.getNotifyLines()]
    assert lines == [(4, "_wrap_Somewhere", "it failed"), (1, "elsewhere", "fine")]
    assert "_wrap_Somewhere: it failed\n" in capfd.readouterr().err
    zelk.clearNotifyLines()
    assert len(zelk.getNotifyLines()) == 0
