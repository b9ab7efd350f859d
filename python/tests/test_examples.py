"""The example models through the module: each loads and maps with no
diagnostic, and the driven ones move their bodies as their joints go."""
import glob
import math
import os

import pytest
from conftest import BUNDLES, EXAMPLES, api, tavrin, zelk

MODELS = sorted(glob.glob(os.path.join(EXAMPLES, "*", "*.tavrin")))


def loaded(path):
    simulation = zelk.Simulation()
    simulation.setTimeStep(0.01)
    result = api.load_from_file(simulation, path, BUNDLES)
    assert result.errors() == ()
    simulation.add(result.assembly())
    return simulation, result


def test_every_example_is_found():
    assert len(MODELS) >= 5


@pytest.mark.parametrize("path", MODELS, ids=lambda path: os.path.relpath(path, EXAMPLES))
def test_example_loads_and_maps_without_diagnostics(path):
    _, result = loaded(path)
    assert result.scene() is not None
    assert result.assembly().getRigidBodies() or result.assembly().getAssemblies()


def position(body):
    p = body.getPosition()
    return (p.x(), p.y(), p.z())


def test_crane_slews_its_jib_and_runs_its_hoist_out():
    simulation, result = loaded(os.path.join(EXAMPLES, "crane", "Crane.tavrin"))
    bodies = {body.getName().str(): body for body in result.assembly().getRigidBodies()}
    mast, jib, hoist = (bodies[f"Crane.{name}"] for name in ("mast", "jib", "hoist"))
    assert position(jib) == pytest.approx((1.75, 0, 6.15))
    assert position(hoist) == pytest.approx((0.5, 0, 5.85))
    while simulation.getTimeStamp() < 1.0 - 1e-9:
        simulation.stepForward()
    # The jib turned 0.2 rad about the mast; the hoist ran 0.5 m further out on it.
    turn = (math.cos(0.2), math.sin(0.2))
    assert position(mast) == pytest.approx((0, 0, 3))
    assert position(jib) == pytest.approx((1.75 * turn[0], 1.75 * turn[1], 6.15))
    assert position(hoist) == pytest.approx((1.0 * turn[0], 1.0 * turn[1], 5.85))
    assert jib.getAngularVelocity().z() == pytest.approx(0.2)


def test_arm_follows_the_speeds_its_input_signals_give():
    simulation, result = loaded(os.path.join(EXAMPLES, "arm", "Arm.tavrin"))
    inputs, outputs = api.InputSignalQueue.create(), api.OutputSignalQueue.create()
    listeners = [api.InputSignalListener(result.assembly(), inputs),
                 api.OutputSignalListener(result.assembly(), result.scene(), outputs)]
    simulation.add(listeners[0], api.InputSignalListener_RECOMMENDED_PRIO)
    simulation.add(listeners[1], api.OutputSignalListener_RECOMMENDED_PRIO)
    arm = result.scene().arm
    inputs.send(tavrin.Physics_Signals_RealInputSignal.create(0.5, arm.shoulder.actuator.target_angular_velocity_input))
    inputs.send(tavrin.Physics_Signals_RealInputSignal.create(-1.0, arm.elbow.actuator.target_angular_velocity_input))
    for _ in range(100):
        simulation.stepForward()
    hand = [s for s in outputs.popSignals() if s.source().getName() == "Arm.arm.hand"][0].value().value()
    # The upper arm (0.5 m) turned 0.5 rad from the vertical; the forearm
    # (0.4 m) 1 rad back from there, to -0.5 rad.
    expected = (0.5 * math.sin(0.5) - 0.4 * math.sin(0.5), 0, 0.9 * math.cos(0.5))
    assert (hand.x, hand.y, hand.z) == pytest.approx(expected, abs=1e-9)


def mass_properties(assembly):
    """Each body's mass, inertia tensor and centre of mass, by name."""
    found, pending = {}, [assembly]
    while pending:
        current = pending.pop()
        pending.extend(current.getAssemblies())
        for body in current.getRigidBodies():
            properties = body.getMassProperties()
            tensor = properties.getInertiaTensor()
            centre = body.getCmFrame().getLocalTranslate()
            found[body.getName().str()] = (properties.getMass(), [tensor.at(i, j) for i in range(3) for j in range(3)],
                                           (centre.x(), centre.y(), centre.z()))
    return found


# Shown twice, the second time with the debug view (the arm's ranges as
# spirals on its links), an example weighs what its model says, and its save
# is the save of the example not shown.
@pytest.mark.parametrize("path", MODELS, ids=lambda path: os.path.relpath(path, EXAMPLES))
def test_showing_an_example_changes_neither_its_masses_nor_its_save(path):
    zelkOSG = pytest.importorskip("zelkOSG")
    simulation, result = loaded(path)
    saved = lambda: api.ZelkToTavrinMapper(simulation, api.ZelkToTavrinTrimeshMode_INLINE, 17).assemblyToTavrin(
        result.assembly())
    masses, text = mass_properties(result.assembly()), saved()
    app = zelkOSG.ExampleApplication()
    api.addVisuals(result, app.getRoot())
    api.addVisuals(result, app.getRoot(), True)
    assert mass_properties(result.assembly()) == masses
    assert saved() == text
