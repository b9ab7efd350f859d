"""Signal exchange through the module: an input signal from Python drives a
body, and the output signals report where it is."""
import gc
import math
import os
import re
import textwrap
import time

import pytest
from conftest import BUNDLES, CELL, EXAMPLES, THROWN, api, tavrin, zelk

ARM = os.path.join(EXAMPLES, "arm", "Arm.tavrin")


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
    queue.send(tavrin.Physics_Signals_Vec3InputSignal.create(tavrin.Math_Vec3.from_xyz(2.5, 0, 0), target))
    gc.collect()
    assert queue.popSignals()[0].value().x == 2.5


def test_engine_callbacks_that_succeed_leave_the_notification_stream_alone(exchange):
    _, result, inputs, _, output_listener = exchange
    input_listener = api.InputSignalListener(result.assembly(), inputs)
    zelk.clearNotifyLines()
    velocity = tavrin.Math_Vec3.from_xyz(1, 0, 0)
    inputs.send(tavrin.Physics_Signals_Vec3InputSignal.create(velocity, result.scene().rest.linear_velocity_world_input))
    input_listener.addNotification()
    assert inputs.size() == 1  # a signal sent early waits for the first step
    input_listener.preCollide(0)
    assert inputs.empty()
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


def load_arm(simulation):
    result = api.load_from_file(simulation, ARM, BUNDLES)
    assert result.errors() == ()
    assert simulation.add(result.assembly())
    return result


def shoulder_angle(result):
    return result.assembly().getConstraint(zelk.Name("Arm.arm.shoulder.mate")).getAngle()


@pytest.mark.parametrize("order", [(0, 1), (1, 0)], ids=["first-added-first", "second-added-first"])
def test_listeners_sharing_a_queue_move_only_their_own_model(simulation, order, capfd):
    # Three copies of one model, whose engine objects carry the same names;
    # the third has no listener.
    arms = [load_arm(simulation) for _ in range(3)]
    queue = api.InputSignalQueue.create()
    listeners = [api.InputSignalListener(arms[i].assembly(), queue) for i in (0, 1)]
    for i in order:
        assert simulation.add(listeners[i], api.InputSignalListener_RECOMMENDED_PRIO)
    capfd.readouterr()
    for result, speed in zip(arms, (0.5, -0.5, 2.0)):
        target = result.scene().arm.shoulder.actuator.target_angular_velocity_input
        queue.send(tavrin.Physics_Signals_RealInputSignal.create(speed, target))
    while simulation.getTimeStamp() < 1.0 - 1e-9:
        simulation.stepForward()
        assert queue.empty()
    t = simulation.getTimeStamp()
    assert [shoulder_angle(result) for result in arms] == pytest.approx([0.5 * t, -0.5 * t, 0.0])
    captured = capfd.readouterr()
    log = captured.out + captured.err
    assert log.count("was released") == 1
    assert "Input signal for Arm.arm.shoulder.actuator.target_angular_velocity_input was released" in log


def test_output_listeners_sharing_a_queue_each_keep_their_signals(simulation):
    # The arm and the crane in one simulation, one queue of each kind for
    # both: after each step the output queue holds both models' signals of
    # that step, as a queue of its own holds each.
    models = [api.load_from_file(simulation, os.path.join(EXAMPLES, name, name.capitalize() + ".tavrin"), BUNDLES)
              for name in ("arm", "crane")]
    inputs, outputs = api.InputSignalQueue.create(), api.OutputSignalQueue.create()
    own = []
    for result in models:
        assert result.errors() == ()
        simulation.add(result.assembly())
        simulation.add(api.InputSignalListener(result.assembly(), inputs), api.InputSignalListener_RECOMMENDED_PRIO)
        simulation.add(api.OutputSignalListener(result.assembly(), result.scene(), outputs),
                       api.OutputSignalListener_RECOMMENDED_PRIO)
        own.append(api.OutputSignalQueue.create())
        simulation.add(api.OutputSignalListener(result.assembly(), result.scene(), own[-1]),
                       api.OutputSignalListener_RECOMMENDED_PRIO)
    arm, crane = (result.scene() for result in models)
    shoulder = arm.arm.shoulder.actuator.target_angular_velocity_input
    slewing = crane.slewing_motor.target_angular_velocity_input
    for step in range(3):
        speed = 0.1 * (step + 1)
        inputs.send(tavrin.Physics_Signals_RealInputSignal.create(speed, shoulder))
        inputs.send(tavrin.Physics_Signals_RealInputSignal.create(-speed, slewing))
        simulation.stepForward()
        shared = [signal.source().getName() for signal in outputs.getSignals()]
        separate = [[signal.source().getName() for signal in queue.getSignals()] for queue in own]
        assert sorted(shared) == sorted(separate[0] + separate[1]) and len(shared) == len(set(shared))
        read = {signal.source().getName(): signal.value().value()
                for signal in outputs.getSignals() if hasattr(signal, "value")}
        assert read["Arm.arm.shoulder.actuator.target_angular_velocity_output"] == pytest.approx(speed)
        assert read["Crane.slewing_motor.target_angular_velocity_output"] == pytest.approx(-speed)


def test_motor_target_speed_reads_back(simulation):
    result = load_arm(simulation)
    inputs, outputs = api.InputSignalQueue.create(), api.OutputSignalQueue.create()
    assert simulation.add(api.InputSignalListener(result.assembly(), inputs), api.InputSignalListener_RECOMMENDED_PRIO)
    assert simulation.add(api.OutputSignalListener(result.assembly(), result.scene(), outputs),
                          api.OutputSignalListener_RECOMMENDED_PRIO)
    actuator = result.scene().arm.shoulder.actuator
    inputs.send(tavrin.Physics_Signals_RealInputSignal.create(0.7, actuator.target_angular_velocity_input))
    simulation.stepForward()
    read = [signal.value().value() for signal in outputs.getSignals()
            if signal.source().getName() == actuator.target_angular_velocity_output.getName()]
    assert read == [pytest.approx(0.7)]


# The cell of conftest whose grip is a lock between the link's tip and the
# part's handle, which picks the part, switched by its enable_interaction_input.
PICK = CELL.replace("{kind}", "Lock").replace("{charges}", "[link.tip, part.handle]")

# Each row: whether the lock is on from the load, then its script: a number
# turns the link by that angle (rad) and stops it, "on" and "off" switch the
# lock by a signal, each followed by a step.
PICKS = {
    "the pick": (False, [0.5, "on", 0.3]),
    "a second pick after a release": (False, [0.5, "on", 0.3, "off", -0.4, "on", -0.2]),
    "a lock enabled from the load": (True, [0.5, 0.3]),
}


# Switched on while the simulation runs, the lock holds the part where it
# lies then: the part stays where it lay at the pick, then turns with the
# link; let go, it stays where it was let go until the next pick. A lock on
# from the load holds the part where it lay when the load entered the
# simulation.
@pytest.mark.parametrize("row", PICKS, ids=list(PICKS))
def test_a_lock_switched_on_holds_the_part_where_it_lies_then(simulation, row):
    enabled, script = PICKS[row]
    simulation.setTimeStep(0.01)
    result = api.load_from_string(simulation, PICK.format(enabled="true" if enabled else "false"), BUNDLES)
    assert result.errors() == ()
    simulation.add(result.assembly())
    inputs = api.InputSignalQueue.create()
    assert simulation.add(api.InputSignalListener(result.assembly(), inputs), api.InputSignalListener_RECOMMENDED_PRIO)
    scene = result.scene()
    part = result.assembly().getRigidBody(zelk.Name("Cell.part"))

    def send(signal, value, target):
        inputs.send(getattr(tavrin, signal).create(value, target))

    def speed(value):
        send("Physics_Signals_RealInputSignal", value, scene.motor.target_angular_velocity_input)

    simulation.stepForward()
    lies, turned, held = (1.2, 0.0, 0.0), 0.0, enabled
    for call in script:
        if isinstance(call, str):
            send("Physics_Signals_BoolInputSignal", call == "on", scene.grip.enable_interaction_input)
            held = call == "on"
        else:
            speed(call / 0.5)
            for _ in range(50):
                simulation.stepForward()
            speed(0.0)
            if held:
                c, s = math.cos(call), math.sin(call)
                lies = (c * lies[0] - s * lies[1], s * lies[0] + c * lies[1], lies[2])
                turned += call
        simulation.stepForward()
        p, q = part.getPosition(), part.getRotation()
        assert (p.x(), p.y(), p.z()) == pytest.approx(lies, abs=1e-9), call
        assert math.remainder(2 * math.atan2(q.z(), q.w()) - turned, 2 * math.pi) == pytest.approx(0, abs=1e-9), call


@pytest.mark.parametrize("creator, value, target, taken", [
    ("Physics_Signals_BoolInputSignal", True, "arm.shoulder.actuator.target_angular_velocity_input", "Real"),
    ("Physics_Signals_IntInputSignal", 2, "arm.shoulder.actuator.target_angular_velocity_input", "Real"),
    ("Physics_Signals_Vec3InputSignal", None, "arm.shoulder.actuator.target_angular_velocity_input", "Real"),
    ("Physics_Signals_RealInputSignal", 1.0, "arm.upper.linear_velocity_world_input", "Vec3"),
    ("Physics_Signals_RealInputSignal", 1.0, "arm.shoulder.actuator.enable_interaction_input", "Bool"),
])
def test_signal_creators_refuse_a_target_of_another_kind(simulation, creator, value, target, taken):
    result = load_arm(simulation)
    input_ = result.scene()
    for part in target.split("."):
        input_ = getattr(input_, part)
    if value is None:
        value = tavrin.Math_Vec3.from_xyz(1, 0, 0)
    with pytest.raises(TypeError, match="the target %s .* takes a %s value" % (input_.getName(), taken)):
        getattr(tavrin, creator).create(value, input_)


KINDS = """\
Scene is Physics3D.System:
    gear is Physics.Signals.IntInput
    speed is Physics.Signals.AngularVelocity1DInput
"""


@pytest.mark.parametrize("creator, value, target, message", [
    ("Physics_Signals_BoolInputSignal", True, "gear",
     "takes an Int value, not a Bool one; send it an IntInputSignal"),
    ("Physics_Signals_IntInputSignal", 2, "speed",
     "takes a Real value, not an Int one; send it a RealInputSignal"),
])
def test_signal_creator_messages_take_the_article_of_the_kind(simulation, creator, value, target, message):
    result = api.load_from_string(simulation, KINDS, BUNDLES)
    assert result.errors() == ()
    input_ = getattr(result.scene(), target)
    with pytest.raises(TypeError) as raised:
        getattr(tavrin, creator).create(value, input_)
    assert str(raised.value).endswith(message)


def test_released_signals_are_reported_not_flooded(simulation, capfd):
    # 50 signals a step for 200 steps, for the inputs of a model that no
    # listener of the queue serves: one warning for each target, then at
    # most a summary line a second, and the rest counted when the queue goes.
    own = api.load_from_string(simulation, THROWN, BUNDLES)
    other = api.load_from_string(zelk.Simulation(), "Scene is Physics3D.System:\n" + "".join(
        "    i%d is Physics.Signals.AngleInput\n" % i for i in range(50)), BUNDLES)
    assert own.errors() == () and other.errors() == ()
    queue = api.InputSignalQueue.create()
    listener = api.InputSignalListener(own.assembly(), queue)
    targets = [getattr(other.scene(), "i%d" % i) for i in range(50)]
    capfd.readouterr()
    started = time.monotonic()
    for _ in range(200):
        for target in targets:
            queue.send(tavrin.Physics_Signals_RealInputSignal.create(1.0, target))
        listener.preCollide(0)
        assert queue.empty()
    elapsed = time.monotonic() - started
    del listener, queue
    gc.collect()
    captured = capfd.readouterr()
    lines = (captured.out + captured.err).splitlines()
    warned = [line for line in lines if "was released" in line]
    assert len(warned) == 50 == len({line.split("Input signal for ")[1] for line in warned})
    summaries = [int(re.search(r"Released (\d+) more input signals", line).group(1))
                 for line in lines if "more input signals" in line]
    assert len(lines) == len(warned) + len(summaries)
    assert sum(summaries) == 200 * 50 - 50
    assert len(summaries) <= elapsed + 2  # one a second, and the last one when the queue went


# The outputs of what a refused link took with it (its own, and those of the
# joints to it, between two refused links too) are left out: one warning
# each, naming the refused link, and no error of the simulation; the load's
# diagnostic stays the error. The kept links' outputs read as ever.
@pytest.mark.parametrize("robot, left_out, kept", [
    ("REFUSED_CHAIN", {"a": "a", "b": "b", "hip": "a", "knee": "a"}, "trunk"),
    ("REFUSED_WRIST", {"l_wrist_1": "l_wrist_1", "l_wrist_prosup": "l_wrist_1", "l_wrist_pitch": "l_wrist_1"},
     "l_hand"),
])
def test_outputs_left_out_with_a_refused_link_are_said_once(robot, left_out, kept, tmp_path, capfd):
    import test_urdf_conventions as conventions
    urdf = tmp_path / "robot.urdf"
    urdf.write_text(getattr(conventions, robot))
    simulation = zelk.Simulation()
    result = api.load_from_string(simulation, f'import "{urdf}" as Imported\nScene is Physics3D.System:\n'
                                              "    robot is Imported\n", BUNDLES)
    assert [error.getErrorCode() for error in result.errors()] == [23] * len(set(left_out.values()))
    simulation.add(result.assembly())
    outputs = api.OutputSignalQueue.create()
    reader = api.OutputSignalListener(result.assembly(), result.scene(), outputs)
    simulation.add(reader, api.OutputSignalListener_RECOMMENDED_PRIO)
    capfd.readouterr()
    for _ in range(3):
        simulation.stepForward()
    log = capfd.readouterr()
    log = log.out + log.err
    assert "[error]" not in log and "Corrupt simulation" not in log, log

    def member(name):
        return name.split(".")[2]
    said = re.findall(r"Output (\S+) is not read: (\S+) has no engine object, as the load refused link (\S+) "
                      r"\(its diagnostic says why\)", log)
    assert len(said) == len(log.strip().splitlines()), log
    named = [output for output, _, _ in said]
    assert len(named) == len(set(named)), log
    assert {member(output) for output in named} == set(left_out), log
    for output, _, link in said:
        assert link == f"Scene.robot.{left_out[member(output)]}", output
    for joint in (name for name, link in left_out.items() if name != link):
        assert f"Scene.robot.{joint}.mate.angle_output" in named
    read = {signal.source().getName() for signal in outputs.popSignals()}
    assert f"Scene.robot.{kept}.position_output" in read
    assert not {member(name) for name in read} & set(left_out)


# A body hinged to the world, driven by a velocity motor.
DRIVEN = """\
Scene is Physics3D.System:
    a is Physics3D.Bodies.RigidBody:
        box is Physics3D.Charges.Box
        c is Physics3D.Charges.MateConnector
    h is Physics3D.Interactions.Hinge:
        charges: [a.c, Physics3D.Charges.World]
        enable_snap: false
    m is Physics3D.Interactions.RotationalVelocityMotor:
        charges: [a.c, Physics3D.Charges.World]
        target_speed: %s
"""


def readings(queue):
    return {signal.source().getName(): signal.value().value() for signal in queue.getSignals()}


def hinge_angle(assembly):
    return assembly.getConstraint(zelk.Name("Scene.h")).getAngle()


@pytest.mark.parametrize("stand", [False, True], ids=["empty", "holding-a-body"])
def test_robots_spawned_into_a_gathering_assembly_are_served_once_they_join(simulation, stand, capfd):
    # The spawning pattern: the gathering assembly is in the simulation and
    # the listeners are made on it before the robots arrive, one per step.
    simulation.setTimeStep(0.1)
    robots = zelk.AssemblyRef(zelk.Assembly(zelk.Name("Robots")))
    if stand:
        robots.add(zelk.RigidBody(zelk.Name("stand")))
    simulation.add(robots)
    loads = [api.load_from_string(simulation, DRIVEN % speed, BUNDLES) for speed in (1.0, -1.0)]
    assert [load.errors() for load in loads] == [(), ()]
    inputs = api.InputSignalQueue.create()
    simulation.add(api.InputSignalListener(robots, inputs), api.InputSignalListener_RECOMMENDED_PRIO)
    outputs = [api.OutputSignalQueue.create() for _ in loads]
    for load, queue in zip(loads, outputs):
        simulation.add(api.OutputSignalListener(robots, load.scene(), queue), api.OutputSignalListener_RECOMMENDED_PRIO)
    capfd.readouterr()

    def send(robot, speed):
        target = loads[robot].scene().m.target_angular_velocity_input
        inputs.send(tavrin.Physics_Signals_RealInputSignal.create(speed, target))

    send(0, 0.5)  # before its robot arrives
    simulation.stepForward()
    assert [readings(queue) for queue in outputs] == [{}, {}]
    # Each arrives, its motor at the model's speed, its outputs read from that step.
    angles = [0.0, 0.0]
    for arrived, load in enumerate(loads):
        robots.add(load.assembly())
        simulation.stepForward()
        for robot in range(arrived + 1):
            angles[robot] += 0.1 * (1.0, -1.0)[robot]
        for robot, queue in enumerate(outputs):
            read = readings(queue)
            if robot > arrived:
                assert read == {}
                continue
            assert hinge_angle(loads[robot].assembly()) == pytest.approx(angles[robot], abs=1e-9)
            assert read["Scene.h.angle_output"] == pytest.approx(angles[robot], abs=1e-9)
            assert read["Scene.m.target_angular_velocity_output"] == (1.0, -1.0)[robot]
    # Every signal sent once a robot is there drives it.
    for step in range(3):
        speeds = (0.5 + step, -0.25 - step)
        for robot, speed in enumerate(speeds):
            send(robot, speed)
            angles[robot] += 0.1 * speed
        simulation.stepForward()
        for robot, queue in enumerate(outputs):
            read = readings(queue)
            assert read["Scene.m.target_angular_velocity_output"] == speeds[robot]
            assert read["Scene.h.angle_output"] == pytest.approx(angles[robot], abs=1e-9)
            assert hinge_angle(loads[robot].assembly()) == pytest.approx(angles[robot], abs=1e-9)
    log = capfd.readouterr()
    lines = (log.out + log.err).strip().splitlines()
    assert len(lines) == 1 and "Input signal for Scene.m.target_angular_velocity_input was released" in lines[0], lines


def test_a_robot_that_leaves_is_let_go_until_it_joins_again(simulation, capfd):
    # The spawning pattern, with a robot that leaves: while it is out, its
    # outputs read nothing, a signal for it is released, and it stands still;
    # once it joins again it is driven and read as before.
    simulation.setTimeStep(0.1)
    robots = zelk.AssemblyRef(zelk.Assembly(zelk.Name("Robots")))
    stand = zelk.RigidBody(zelk.Name("stand"))
    assert robots.add(stand) and robots.remove(stand) and not robots.remove(stand)
    simulation.add(robots)
    loads = [api.load_from_string(simulation, DRIVEN % 0.0, BUNDLES) for _ in range(2)]
    inputs = api.InputSignalQueue.create()
    simulation.add(api.InputSignalListener(robots, inputs), api.InputSignalListener_RECOMMENDED_PRIO)
    outputs = [api.OutputSignalQueue.create() for _ in loads]
    for load, queue in zip(loads, outputs):
        simulation.add(api.OutputSignalListener(robots, load.scene(), queue), api.OutputSignalListener_RECOMMENDED_PRIO)
        robots.add(load.assembly())
    capfd.readouterr()
    angles = [0.0, 0.0]

    def step(inside):
        for robot, load in enumerate(loads):
            inputs.send(tavrin.Physics_Signals_RealInputSignal.create(
                robot + 1.0, load.scene().m.target_angular_velocity_input))
            if inside[robot]:
                angles[robot] += 0.1 * (robot + 1.0)
        simulation.stepForward()
        for robot, (load, queue) in enumerate(zip(loads, outputs)):
            assert hinge_angle(load.assembly()) == pytest.approx(angles[robot], abs=1e-9)
            read = readings(queue)
            if not inside[robot]:
                assert read == {}
                continue
            assert read["Scene.h.angle_output"] == pytest.approx(angles[robot], abs=1e-9)
            assert read["Scene.m.target_angular_velocity_output"] == robot + 1.0
        log = capfd.readouterr()
        return (log.out + log.err).strip().splitlines()

    assert step([True, True]) == []
    assert robots.remove(loads[0].assembly())
    lines = step([False, True])
    assert len(lines) == 1 and "Input signal for Scene.m.target_angular_velocity_input was released" in lines[0], lines
    step([False, True])
    robots.add(loads[0].assembly())
    assert step([True, True]) == []


@pytest.mark.parametrize("order", [(0, 1), (1, 0)], ids=["mapped-first-gathered-first", "mapped-again-gathered-first"])
def test_a_scene_mapped_twice_is_one_load_to_its_listeners(simulation, order, capfd):
    # The load's copy and a second one mapped from the same evaluated scene,
    # both gathered: the input and the output of the scene reach one copy,
    # the one mapped first, and each listener says so once.
    simulation.setTimeStep(0.1)
    result = api.load_from_string(simulation, DRIVEN % 0.0, BUNDLES)
    assert result.errors() == ()
    copies = [result.assembly(), api.TavrinToZelkMapper(simulation, "again").mapObject(result.scene())]
    both = zelk.AssemblyRef(zelk.Assembly(zelk.Name("Both")))
    for copy in order:
        both.add(copies[copy])
    simulation.add(both)
    capfd.readouterr()
    inputs, outputs = api.InputSignalQueue.create(), api.OutputSignalQueue.create()
    simulation.add(api.InputSignalListener(both, inputs), api.InputSignalListener_RECOMMENDED_PRIO)
    simulation.add(api.OutputSignalListener(both, result.scene(), outputs), api.OutputSignalListener_RECOMMENDED_PRIO)
    for _ in range(4):
        inputs.send(tavrin.Physics_Signals_RealInputSignal.create(
            1.5, result.scene().m.target_angular_velocity_input))
        simulation.stepForward()
    assert [hinge_angle(copy) for copy in copies] == pytest.approx([0.6, 0.0], abs=1e-9)
    read = readings(outputs)
    assert read["Scene.m.target_angular_velocity_output"] == 1.5
    assert read["Scene.h.angle_output"] == pytest.approx(0.6, abs=1e-9)
    log = capfd.readouterr()
    lines = (log.out + log.err).strip().splitlines()
    assert sorted(kind for line in lines for kind in ("input", "output") if line.endswith(
        serves_line(kind, 1, f'position {order.index(0) + 1} in "Both"'))) == ["input", "output"], lines
    assert len(lines) == 2, lines


def serves_line(kind, mapping, place):
    name = "<unknown>" if mapping == 1 else "again"
    return (f'The {kind} signal listener\'s assembly "Both" holds 2 loads mapped from one scene, "Scene", which the '
            f'scene cannot tell apart: it serves the one mapped first among them, mapping {mapping} of 2 ("{name}"), '
            f'assembly "Scene" at {place}; to serve another, give the listener that load\'s assembly')


def test_copies_joining_at_different_times_are_served_mapped_first_first(simulation, capfd):
    # The copy mapped second joins first and is served alone; once the copy
    # mapped first joins, both listeners serve that one, and say so; once it
    # leaves, the other again.
    simulation.setTimeStep(0.1)
    result = api.load_from_string(simulation, DRIVEN % 0.0, BUNDLES)
    assert result.errors() == ()
    copies = [result.assembly(), api.TavrinToZelkMapper(simulation, "again").mapObject(result.scene())]
    both = zelk.AssemblyRef(zelk.Assembly(zelk.Name("Both")))
    simulation.add(both)
    inputs, outputs = api.InputSignalQueue.create(), api.OutputSignalQueue.create()
    simulation.add(api.InputSignalListener(both, inputs), api.InputSignalListener_RECOMMENDED_PRIO)
    simulation.add(api.OutputSignalListener(both, result.scene(), outputs), api.OutputSignalListener_RECOMMENDED_PRIO)
    capfd.readouterr()
    angles, speeds = [0.0, 0.0], [0.0, 0.0]

    def step(speed, served):
        # A copy that is not served keeps the speed it was last driven at.
        inputs.send(tavrin.Physics_Signals_RealInputSignal.create(speed, result.scene().m.target_angular_velocity_input))
        simulation.stepForward()
        speeds[served] = speed
        for copy in range(2):
            if len(both.getAssemblies()) > 1 or copy == served:
                angles[copy] += 0.1 * speeds[copy]
        assert [hinge_angle(copy) for copy in copies] == pytest.approx(angles, abs=1e-9)
        read = readings(outputs)
        assert read["Scene.m.target_angular_velocity_output"] == speed
        assert read["Scene.h.angle_output"] == pytest.approx(angles[served], abs=1e-9)
        log = capfd.readouterr()
        return (log.out + log.err).strip().splitlines()

    both.add(copies[1])
    assert [step(0.5, 1) for _ in range(3)] == [[], [], []]
    both.add(copies[0])
    lines = step(1.5, 0)
    assert sorted(kind for line in lines for kind in ("input", "output")
                  if line.endswith(serves_line(kind, 1, 'position 2 in "Both"'))) == ["input", "output"], lines
    assert len(lines) == 2, lines
    assert both.remove(copies[0]) and not both.remove(copies[0])
    assert step(-1.0, 1) == []



def readme_spawning_block():
    """The README's block of robots arriving while the simulation runs, as its
    lines, with the example's and the bundles' paths made absolute."""
    with open(os.path.join(os.path.dirname(os.path.abspath(EXAMPLES)), "README.md")) as readme:
        text = readme.read()
    block = re.search(r"\n  ```python\n(  robots = zelk\.AssemblyRef.*?)\n  ```\n", text, re.S).group(1)
    block = textwrap.dedent(block).replace('"examples/arm/Arm.tavrin"', repr(ARM)).replace('"bundles"', repr(BUNDLES))
    return block.splitlines()


def robot_signals(queue):
    return [signal for signal in queue.getSignals() if hasattr(signal, "angles")]


def test_the_readme_spawning_block_reads_nothing_of_an_arm_away(simulation, capfd):
    # Run as written up to the step after the first arm leaves: its queue is
    # empty, no robot signal of NaN angles; the arms inside read their hinges.
    # Then the rest, and a step: it is read again.
    lines = readme_spawning_block()
    left = next(i for i, line in enumerate(lines) if line.startswith("robots.remove("))
    assert lines[left + 1] == "simulation.stepForward()"
    scope = {"api": api, "tavrin": tavrin, "zelk": zelk, "simulation": simulation}
    exec("\n".join(lines[:left + 2]), scope)
    arms, readings_ = scope["arms"], scope["readings"]
    assert list(readings_[0].getSignals()) == []
    for arm, queue in zip(arms[1:], readings_[1:]):
        [robot] = robot_signals(queue)
        assert list(robot.angles) == pytest.approx([shoulder_angle(arm), elbow_angle(arm)], abs=1e-12)
    exec("\n".join(lines[left + 2:]), scope)
    simulation.stepForward()
    [robot] = robot_signals(readings_[0])
    assert list(robot.angles) == pytest.approx([shoulder_angle(arms[0]), elbow_angle(arms[0])], abs=1e-12)
    assert shoulder_angle(arms[0]) != 0.0
    log = capfd.readouterr()
    assert (log.out + log.err).strip() == ""


def elbow_angle(result):
    return result.assembly().getConstraint(zelk.Name("Arm.arm.elbow.mate")).getAngle()


@pytest.mark.parametrize("deep", [False, True], ids=["bays-at-the-top", "bay1-two-deep"])
@pytest.mark.parametrize("add_first", [True, False], ids=["add-then-remove", "remove-then-add"])
def test_an_arm_moved_between_bays_stays_driven_and_read(simulation, add_first, deep, capfd):
    # The arm turns its shoulder at 0.6 rad/s for 10 steps in Bay1, moves to
    # Bay2 in either order, then is told to stop: it stops, and its readings,
    # its robot's too, follow its hinge at every step.
    simulation.setTimeStep(0.01)
    robots = zelk.AssemblyRef(zelk.Assembly(zelk.Name("Robots")))
    hall, bay1, bay2 = (zelk.AssemblyRef(zelk.Assembly(zelk.Name(name))) for name in ("Hall", "Bay1", "Bay2"))
    if deep:
        robots.add(hall)
        hall.add(bay1)
    else:
        robots.add(bay1)
    robots.add(bay2)
    simulation.add(robots)
    inputs, outputs = api.InputSignalQueue.create(), api.OutputSignalQueue.create()
    arm = api.load_from_file(simulation, ARM, BUNDLES)
    simulation.add(api.InputSignalListener(robots, inputs), api.InputSignalListener_RECOMMENDED_PRIO)
    simulation.add(api.OutputSignalListener(robots, arm.scene(), outputs), api.OutputSignalListener_RECOMMENDED_PRIO)
    bay1.add(arm.assembly())
    shoulder = arm.scene().arm.shoulder.actuator.target_angular_velocity_input

    def step(speed):
        inputs.send(tavrin.Physics_Signals_RealInputSignal.create(speed, shoulder))
        simulation.stepForward()
        [robot] = robot_signals(outputs)
        assert list(robot.angles) == pytest.approx([shoulder_angle(arm), elbow_angle(arm)], abs=1e-12)
        return shoulder_angle(arm)

    for _ in range(10):
        angle = step(0.6)
    assert angle == pytest.approx(0.06, abs=1e-12)
    if add_first:
        assert bay2.add(arm.assembly()) and not bay1.remove(arm.assembly())
    else:
        assert bay1.remove(arm.assembly()) and bay2.add(arm.assembly())
    assert [len(bay1.getAssemblies()), len(bay2.getAssemblies())] == [0, 1]
    assert [step(0.0) for _ in range(10)] == pytest.approx([0.06] * 10, abs=1e-12)
    log = capfd.readouterr()
    assert (log.out + log.err).strip() == ""


def gathering_cell(simulation):
    """The README's gathering pattern: "Robots" in the simulation, one input
    listener on a queue of its own; a resident arm inside, read by an output
    listener, its result dropped."""
    simulation.setTimeStep(0.01)
    robots = zelk.AssemblyRef(zelk.Assembly(zelk.Name("Robots")))
    simulation.add(robots)
    inputs = api.InputSignalQueue.create()
    simulation.add(api.InputSignalListener(robots, inputs), api.InputSignalListener_RECOMMENDED_PRIO)
    resident = api.load_from_file(simulation, ARM, BUNDLES)
    readings = api.OutputSignalQueue.create()
    simulation.add(api.OutputSignalListener(robots, resident.scene(), readings),
                   api.OutputSignalListener_RECOMMENDED_PRIO)
    robots.add(resident.assembly())
    shoulder = resident.scene().arm.shoulder.actuator.target_angular_velocity_input
    mate = resident.assembly().getConstraint(zelk.Name("Arm.arm.shoulder.mate"))
    del resident
    gc.collect()

    def resident_served(speed):
        """Drives the resident for a step; its robot reads its shoulder."""
        inputs.send(tavrin.Physics_Signals_RealInputSignal.create(speed, shoulder))
        simulation.stepForward()
        assert mate.getCurrentSpeed() == speed
        [robot] = robot_signals(readings)
        assert robot.angles[0] == pytest.approx(mate.getAngle(), abs=1e-12)
    return robots, inputs, resident_served


def test_robots_gone_for_good_are_let_go_and_the_resident_is_kept(simulation, capfd):
    # Robots arriving one at a time: each is added, driven, removed, and its
    # result dropped. Once the engine has deleted it, the listener lets go of
    # its model: the shoulder input kept here has no owner left.
    robots, inputs, resident_served = gathering_cell(simulation)
    capfd.readouterr()
    gone = []
    for arrival in range(6):
        arm = api.load_from_file(simulation, ARM, BUNDLES)
        robots.add(arm.assembly())
        shoulder = arm.scene().arm.shoulder.actuator.target_angular_velocity_input
        inputs.send(tavrin.Physics_Signals_RealInputSignal.create(0.5, shoulder))
        simulation.stepForward()
        assert shoulder_angle(arm) == pytest.approx(0.005, abs=1e-12)
        assert robots.remove(arm.assembly())
        simulation.stepForward()
        gone.append(shoulder)
        del arm, shoulder
        gc.collect()
        resident_served(0.1 * arrival)
        assert [target.getOwner() for target in gone] == [None] * len(gone)
    log = capfd.readouterr()
    assert (log.out + log.err).strip() == ""


def test_an_arm_dropped_before_it_joined_reads_nothing_and_its_signals_are_released(simulation, capfd):
    # A second arm, Arm7, loaded from a string, read by an output listener on
    # "Robots", its result dropped before it ever joined: nothing of it is
    # read, no robot signal of NaN either, and its signal, sent each step, is
    # released once with the warning that it is gone.
    robots, inputs, resident_served = gathering_cell(simulation)
    with open(ARM) as model:
        text = model.read().replace("\nArm is Physics3D.System:", "\nArm7 is Physics3D.System:")
    arm7 = api.load_from_string(simulation, text, BUNDLES)
    assert arm7.errors() == ()
    readings = api.OutputSignalQueue.create()
    simulation.add(api.OutputSignalListener(robots, arm7.scene(), readings), api.OutputSignalListener_RECOMMENDED_PRIO)
    shoulder = arm7.scene().arm.shoulder.actuator.target_angular_velocity_input
    del arm7
    gc.collect()
    capfd.readouterr()
    for step in range(3):
        inputs.send(tavrin.Physics_Signals_RealInputSignal.create(0.5, shoulder))
        resident_served(0.25 * step)
        assert list(readings.getSignals()) == []
    log = capfd.readouterr()
    lines = (log.out + log.err).strip().splitlines()
    assert len(lines) == 1 and lines[0].endswith(
        'Input signal for Arm7.arm.shoulder.actuator.target_angular_velocity_input was released: its load is not in '
        'the input listener\'s assembly "Robots" now: it is gone, as the engine has deleted it, and its signals '
        'apply to nothing'), lines
