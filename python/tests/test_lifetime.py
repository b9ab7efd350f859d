"""Nothing Python holds dangles: results keep what they refer to alive.
Run once more under valgrind's memcheck from ctest."""
import gc
import os

import pytest

from conftest import BUNDLES, EXAMPLES, THROWN, api, run_child, tavrin, zelk

ARM = os.path.join(EXAMPLES, "arm", "Arm.tavrin")


def test_result_outlives_its_simulation():
    result = api.load_from_string(zelk.Simulation(), THROWN, BUNDLES)
    gc.collect()
    mapper = result.to_zelk_mapper()
    assert mapper.getSimulation().getTimeStep() > 0
    simulation = mapper.getSimulation()
    del result, mapper
    gc.collect()
    assert simulation.getTimeStamp() == 0


def test_listener_list_outlives_its_mapper():
    mapper = api.TavrinToZelkMapper(zelk.Simulation(), "x")
    listeners = mapper.getEventListeners()
    del mapper
    gc.collect()
    assert listeners == ()


def test_assembly_outlives_its_result():
    result = api.load_from_string(zelk.Simulation(), THROWN, BUNDLES)
    assembly = result.assembly()
    scene = result.scene()
    del result
    gc.collect()
    assert sorted(body.getName().str() for body in assembly.getRigidBodies()) == ["Scene.ball", "Scene.rest"]
    assert scene.ball.inertia.mass == 1.0


def test_pair_members_outlive_the_pair():
    pair = api.parse_and_evaluate_string(BUNDLES, "Scene is Nothing.Here\n", "")
    errors = pair.second
    first = pair.first
    del pair
    gc.collect()
    assert [error.getLine() for error in errors] == [1]
    assert first is None or first.getName() == "Scene"


def test_assembly_pair_members_outlive_the_pair():
    result = api.load_from_string(zelk.Simulation(), THROWN, BUNDLES)
    pair = api.AssemblyTavrinObjectPair(result.scene(), result.assembly())
    del result
    second = pair.second
    first = pair.first
    del pair
    gc.collect()
    assert first.getName() == "Scene"
    assert len(second.getRigidBodies()) == 2
    empty = api.AssemblyTavrinObjectPair()
    assert empty.first is None and empty.second.get() is None


def test_cache_results_are_values_freed_on_collection(capfd):
    cache = api.ZelkCache()
    box = zelk.ShapeRef(zelk.Box(1, 2, 3))
    cache.writeCollisionShape(box)
    uuid = box.getUuid().str()
    found = cache.readCollisionShape(uuid)
    missing = cache.readCollisionShapeAndTransform("no-such-uuid")
    del box
    gc.collect()
    assert found and found.has_value() and found.value().getTypeName() == "Box"
    assert not missing and not missing.has_value()
    with pytest.raises(ValueError, match="no shape for this uuid"):
        missing.value()
    shape, transform = cache.readCollisionShapeAndTransform(uuid).value()
    assert shape.getUuid().str() == uuid
    del transform
    cache.flagAsConsumed(uuid)
    assert cache.isConsumed(uuid) and not cache.isConsumed("no-such-uuid")
    del found, missing, cache
    gc.collect()
    assert "memory leak" not in capfd.readouterr().out


def test_engine_objects_read_back_outlive_their_owners():
    simulation = zelk.Simulation()
    result = api.load_from_string(simulation, THROWN, BUNDLES)
    body = {b.getName().str(): b for b in result.assembly().getRigidBodies()}["Scene.rest"]
    shape = body.getGeometries()[0].getShape()
    half_extents, velocity = shape.getHalfExtents(), body.getVelocity()
    material = body.getGeometries()[0].getMaterial()
    manager = simulation.getMaterialManager()
    del result, body, simulation
    gc.collect()
    # The shape outlives its geometry, which only its body held.
    assert type(shape) is zelk.Box and shape.getGeometry() is None
    del shape
    gc.collect()
    assert (half_extents.x(), velocity.x()) == (0.5, 0.0)
    assert material.getBulkMaterial().getDensity() > 0
    assert isinstance(manager.getMaterialVector(), list)


# --- Owner dropped, part kept -------------------------------------------------
# Each row takes a part from its owner and returns it with a check; the owner
# is dropped before the check runs, so a part that pointed into it without
# holding it would be read after it was freed (the sanitizers run this file).

def _arm():
    simulation = zelk.Simulation()
    result = api.load_from_file(simulation, ARM, BUNDLES)
    assert result.errors() == ()
    return result.assembly().getConstraint(zelk.Name("Arm.arm.shoulder.mate"))


def _viewer_root():
    zelkOSG = pytest.importorskip("zelkOSG")
    root = zelkOSG.ExampleApplication().getRoot()

    def check(root):
        result = api.load_from_string(zelk.Simulation(), THROWN, BUNDLES)
        api.addVisuals(result, root, True)
        return root.getNumChildren() > 0
    return root, check


def _body():
    result = api.load_from_string(zelk.Simulation(), THROWN, BUNDLES)
    return {b.getName().str(): b for b in result.assembly().getRigidBodies()}["Scene.rest"]


def _listeners():
    simulation = zelk.Simulation()
    result = api.load_from_string(simulation, THROWN, BUNDLES)
    listener = api.InputSignalListener(result.assembly(), api.InputSignalQueue.create())
    assert simulation.add(listener, 1)
    listeners = simulation.getEventListeners()
    assert simulation.remove(listener)
    return listeners


def _listener_simulation():
    simulation = zelk.Simulation()
    result = api.load_from_string(simulation, THROWN, BUNDLES)
    listener = api.InputSignalListener(result.assembly(), api.InputSignalQueue.create())
    assert simulation.add(listener, 1)
    return listener.getSimulation()


OWNER_DROPPED_PART_KEPT = [
    pytest.param(_viewer_root, id="viewer root, application dropped"),
    pytest.param(lambda: (_body().getName(), lambda name: name.str() == "Scene.rest"), id="body name, body dropped"),
    pytest.param(lambda: (_body().getUuid(), lambda uuid: len(uuid.str()) == 36), id="body uuid, body dropped"),
    pytest.param(lambda: (_arm().getMotor1D(), lambda motor: motor.getSpeed() == 0.0), id="joint motor, load dropped"),
    pytest.param(lambda: (_arm().getRange1D(), lambda range_: range_.getRange().lower() <= 0), id="joint range, load dropped"),
    pytest.param(lambda: (_arm().getAttachmentPair(),
                          lambda pair: [pair.getAttachment(i).getRigidBody() is None for i in (0, 1)] == [False, True]),
                 id="attachment pair, joint dropped"),
    pytest.param(lambda: (_arm().getAttachmentPair().getAttachment(1),
                          lambda attachment: attachment.getFrame() is not None), id="attachment, pair dropped"),
    pytest.param(lambda: (_listeners(), lambda listeners: listeners[0].getPriority() == 1),
                 id="listener list, listener removed"),
    pytest.param(lambda: (_listener_simulation(), lambda simulation: simulation.getTimeStep() > 0),
                 id="listener's simulation, simulation dropped"),
]


@pytest.mark.parametrize("make", OWNER_DROPPED_PART_KEPT)
def test_owner_dropped_part_kept(make):
    part, check = make()
    gc.collect()
    assert check(part)
    del part
    gc.collect()


# --- The README's main job inside a function ---------------------------------
# A program that loads and makes its listeners in a function keeps what that
# function returns, not the load's Result: the listeners keep the model and
# the scene they serve. Each row keeps one thing more (nothing, the Result,
# the scene) and returns the queues with the arm, or the output queue alone
# with the signals already sent.

def _main_job(simulation, keep, returns):
    result = api.load_from_file(simulation, ARM, BUNDLES)
    assert result.errors() == ()
    simulation.add(result.assembly())
    inputs, outputs = api.InputSignalQueue.create(), api.OutputSignalQueue.create()
    simulation.add(api.InputSignalListener(result.assembly(), inputs), api.InputSignalListener_RECOMMENDED_PRIO)
    simulation.add(api.OutputSignalListener(result.assembly(), result.scene(), outputs),
                   api.OutputSignalListener_RECOMMENDED_PRIO)
    kept = {"nothing": None, "the Result": result, "the scene": result.scene()}[keep]
    arm = result.scene().arm
    if returns == "the output queue":
        _send_speeds(inputs, arm)
        return None, outputs, None, kept
    return inputs, outputs, arm, kept


def _send_speeds(inputs, arm):
    inputs.send(tavrin.Physics_Signals_RealInputSignal.create(0.5, arm.shoulder.actuator.target_angular_velocity_input))
    inputs.send(tavrin.Physics_Signals_RealInputSignal.create(-0.8, arm.elbow.actuator.target_angular_velocity_input))


@pytest.mark.parametrize("returns", ["the queues and the arm", "the output queue"])
@pytest.mark.parametrize("keep", ["nothing", "the Result", "the scene"])
def test_main_job_in_a_function_moves_the_arm_and_reads_every_output(keep, returns, capfd):
    simulation = zelk.Simulation()
    inputs, outputs, arm, kept = _main_job(simulation, keep, returns)
    gc.collect()
    capfd.readouterr()
    if arm is not None:
        _send_speeds(inputs, arm)
        del arm
        gc.collect()
    while simulation.getTimeStamp() < 1.0 - 1e-9:
        simulation.stepForward()
    signals = outputs.popSignals()
    assert len(signals) == 24  # the 23 enabled outputs and the robot's
    values = {signal.source().getName(): signal.value().value() for signal in signals if hasattr(signal, "value")}
    t = simulation.getTimeStamp()
    assert values["Arm.arm.shoulder.mate.angle_output"] == pytest.approx(0.5 * t)
    assert values["Arm.arm.elbow.mate.angle_output"] == pytest.approx(-0.8 * t)
    assert list(signals[-1].angles) == pytest.approx([0.5 * t, -0.8 * t])
    captured = capfd.readouterr()
    assert captured.out + captured.err == ""
    del kept, inputs, outputs, simulation
    gc.collect()


def test_interpreter_exit_prints_nothing():
    # Objects kept in module globals that a function defined there refers to
    # are freed at the very end of the interpreter's shutdown.
    run = run_child(f"""
        import zelk, tavrin, ZelkTavrinPyApi as api
        result = api.load_from_string(zelk.Simulation(), {THROWN!r}, {BUNDLES!r})
        assembly = result.assembly()
        errors = list(api.load_from_string(zelk.Simulation(), "Scene is Nothing.Here\\n", {BUNDLES!r}).errors())
        assert errors
        vector = zelk.DoubleVector([1.0, 2.0])
        for call in (lambda: vector.get_allocator(), lambda: zelk.DoubleVector(None), lambda: api.get_error_strings(None)):
            try:
                call()
            except Exception:
                pass

        def keep():
            return assembly, errors, vector
    """)
    assert run.returncode == 0, run.stderr
    assert "memory leak" not in run.stdout + run.stderr
    assert "no destructor" not in run.stdout + run.stderr
