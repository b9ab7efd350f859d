"""What a program gets wrong is said, not silently done: a failed import, a
signal for no input, a forgotten simulation.add, a misspelt member, output
to a pipe, and what the objects offer to dir()."""
import os

import pytest
from conftest import BUNDLES, EXAMPLES, THROWN, api, run_child, tavrin, zelk

ESC = "\x1b["


@pytest.fixture
def thrown(simulation):
    result = api.load_from_string(simulation, THROWN, BUNDLES)
    assert result.errors() == ()
    return simulation, result


def test_a_failed_import_leaves_the_rest_of_the_model_evaluated(tmp_path, monkeypatch):
    # Run from another folder: a relative import is looked for there.
    monkeypatch.chdir(tmp_path)
    source = ('import "robot.urdf" as Arm\n'
              "Cell is Physics3D.System:\n    arm is Arm\n    size is Real: 2\n"
              "    ball is Physics3D.Bodies.RigidBody\n")
    pair = api.parse_and_evaluate_string(BUNDLES, source, "")
    assert list(api.get_error_strings(pair.second)) == [
        '<no file>:1:8 Imported file "robot.urdf" not found in "%s" '
        "(a relative import is looked for in the working directory)" % os.getcwd()]
    assert pair.first.size == 2.0
    assert isinstance(pair.first.ball, tavrin.Physics3D_Bodies_RigidBody)
    assert "arm" not in pair.first.getMemberNames()
    # Checked, but not mapped: the load's assembly holds none of its bodies.
    result = api.load_from_string(zelk.Simulation(), source, BUNDLES)
    assert [error.getErrorCode() for error in result.errors()] == [10023]
    pending, bodies = [result.assembly()], []
    while pending:
        current = pending.pop()
        bodies += list(current.getRigidBodies())
        pending += list(current.getAssemblies())
    assert bodies == []


def test_an_input_signal_without_a_target_is_refused(thrown):
    _, result = thrown
    with pytest.raises(ValueError, match=r"'Physics_Signals_RealInputSignal_create', argument 2: the target is None"):
        tavrin.Physics_Signals_RealInputSignal.create(0.5, None)
    with pytest.raises(ValueError, match="the target is None"):
        tavrin.Physics_Signals_Vec3InputSignal.create(tavrin.Math_Vec3.from_xyz(0, 0, 1), None)
    target = result.scene().rest.linear_velocity_world_input
    velocity = tavrin.Math_Vec3.from_xyz(0, 0, 1)
    assert tavrin.Physics_Signals_Vec3InputSignal.create(velocity, target).target().getUuid() == target.getUuid()


WARNING = ('The {} signal listener\'s assembly "{}" is not in the simulation that steps it: {} until the assembly '
           "is added, as in simulation.add(result.assembly())")


@pytest.mark.parametrize("added", [False, True])
def test_listeners_stepping_an_assembly_the_simulation_does_not_hold_warn_once(thrown, capfd, added):
    simulation, result = thrown
    if added:
        simulation.add(result.assembly())
    inputs, outputs = api.InputSignalQueue.create(), api.OutputSignalQueue.create()
    simulation.add(api.InputSignalListener(result.assembly(), inputs), api.InputSignalListener_RECOMMENDED_PRIO)
    simulation.add(api.OutputSignalListener(result.assembly(), result.scene(), outputs),
                   api.OutputSignalListener_RECOMMENDED_PRIO)
    capfd.readouterr()
    rest = result.scene().rest
    for _ in range(3):
        inputs.send(tavrin.Physics_Signals_Vec3InputSignal.create(tavrin.Math_Vec3.from_xyz(0, 0, 3),
                                                                  rest.linear_velocity_world_input))
        simulation.stepForward()
    out = capfd.readouterr().out
    name = result.assembly().getName().str()
    expected = [WARNING.format("input", name, "its signals change nothing"),
                WARNING.format("output", name, "its outputs never change")]
    assert [text for text in expected if text in out] == ([] if added else expected)
    assert all(out.count(text) <= 1 for text in expected)


@pytest.mark.parametrize("environment, styled", [
    ({"CLICOLOR_FORCE": ""}, False),                  # a pipe
    ({"CLICOLOR_FORCE": "1", "NO_COLOR": "1"}, False),  # NO_COLOR wins
    ({"CLICOLOR_FORCE": "1"}, True),
])
def test_diagnostics_are_plain_in_a_pipe_and_under_no_color(environment, styled):
    run = run_child(f"""
        import ZelkTavrinPyApi as api
        api.set_log_level("off")
        result = api.load_from_string(None, "Scene is Physics3D.System:\\n    x is\\n", {BUNDLES!r})
        print("errors", len(result.errors()))
    """, env=environment)
    assert run.returncode == 0, run.stderr
    # Styled, the reset follows the line break.
    diagnostic, count = run.stdout.splitlines()
    assert count == (ESC + "0merrors 1" if styled else "errors 1")
    assert diagnostic.startswith(ESC if styled else "<no file>:2:")
    assert (ESC in run.stdout) == styled


def test_setting_an_attribute_the_object_does_not_have_raises(thrown):
    _, result = thrown
    ball = result.scene().ball
    with pytest.raises(AttributeError, match=r"'Physics3D_Bodies_RigidBody' object Scene.ball has no member 'mas'"):
        ball.mas = 3
    with pytest.raises(AttributeError, match="member 'inertia' of 'Physics3D_Bodies_RigidBody' object Scene.ball "
                                             "is read-only from Python"):
        ball.inertia = None
    assert not hasattr(ball, "mas")
    ball.thisown = ball.thisown  # the proxy's own slots are set as usual


def test_dir_lists_what_an_object_offers(thrown):
    _, result = thrown
    names = dir(result.assembly())
    assert {"getRigidBodies", "getAssemblies", "getName", "get"} <= set(names)
    assert {"ball", "rest", "getName", "getMemberNames"} <= set(dir(result.scene()))
    assert "get" in dir(zelk.AssemblyRef())  # a reference that holds nothing lists its own


def test_a_save_of_a_cell_says_which_signals_of_its_model_it_leaves_out(simulation, capfd):
    # A save keeps the engine scene alone: each export of the arm's load says
    # so once, with how many.
    result = api.load_from_file(simulation, os.path.join(EXAMPLES, "arm", "Arm.tavrin"), BUNDLES)
    assert result.errors() == ()
    simulation.add(result.assembly())
    exporter = api.ZelkToTavrinMapper(simulation, api.ZelkToTavrinTrimeshMode_INLINE)
    capfd.readouterr()
    for _ in range(2):
        exporter.assemblyToTavrin(result.assembly())
    said = "The save of Arm leaves out the signals of the model it was mapped from, as a save keeps the engine " \
           "scene alone: 1 robot input, 1 robot output and 1 further signal of its systems"
    assert capfd.readouterr().out.count(said) == 2
    # A scene built by hand has no model to lose, unless it gathers a load.
    built = zelk.AssemblyRef(zelk.Assembly(zelk.Name("Cell")))
    exporter.assemblyToTavrin(built)
    assert "The save of" not in capfd.readouterr().out
    built.add(result.assembly())
    exporter.assemblyToTavrin(built)
    assert capfd.readouterr().out.count(said.replace("of Arm", "of Cell")) == 1
