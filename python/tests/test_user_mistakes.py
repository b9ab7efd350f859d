"""What a program gets wrong is said, not silently done: a failed import, a
signal for no input, a forgotten simulation.add, a misspelt member, output
to a pipe, and what the objects offer to dir(); and the slips of a modeller
writing models in files of their own, each said once where it was made, by
Python and by tavrin-load alike."""
import os
import re
import subprocess
from dataclasses import dataclass, field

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
    ({"CLICOLOR_FORCE": "0"}, False),                 # a force that forces nothing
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


# One slip at a time in models of a user's own files. Each row: the files
# (written in a folder of their own, "{d}" in the texts), the file loaded,
# the diagnostics Python and tavrin-load give (their whole list, in order),
# the warnings the log gives (each once), further bundle folders of the
# user's, and what the loaded objects then read (meanings stay: a warned
# slip loads as it always did).
@dataclass
class Slip:
    files: dict
    said: list = field(default_factory=list)
    warned: list = field(default_factory=list)
    model: str = "Top.tavrin"
    bundles: list = field(default_factory=list)
    reads: dict = field(default_factory=dict)


STEEL = ('const Steel is Physics.Charges.Material:\n    unique_name: "steel"\n    density: 7800\n'
         "Top is Physics3D.System:\n    light is Steel{}\n")


def ball(indent):
    """A body with its members, its first line at the indent given."""
    return (f"{indent}ball is Physics3D.Bodies.RigidBody:\n{indent}    inertia.mass: 1\n"
            f"{indent}    shape is Physics3D.Charges.Sphere\n")


HINGED = ("Top is Physics3D.System:\n    b is Physics3D.Bodies.RigidBody:\n        inertia.mass: 1\n"
          "        shape is Physics3D.Charges.Sphere\n        c is Physics3D.Charges.MateConnector\n"
          "    h is Physics3D.Interactions.Hinge:\n        charges: [{}, b.c]\n")
# Lines that go on below HINGED's hinge: a damping whose relaxation time the
# engine takes from an annotation.
DAMPED = ("        flexibility becomes Physics3D.Interactions.Flexibility.DefaultHingeFlexibility:\n"
          "            along_normal becomes Physics.Interactions.Flexibility.LinearElastic:\n"
          "                stiffness: 10\n"
          "        dissipation becomes Physics3D.Interactions.Dissipation.DefaultHingeDissipation:\n"
          "            along_normal becomes Physics.Interactions.Dissipation.DefaultDissipation:\n"
          "                .zelk_relaxation_time: {}\n")
LINK = ('  <link name="{0}"><inertial><mass value="1"/>'
        '<inertia ixx="1" iyy="1" izz="1" ixy="0" ixz="0" iyz="0"/></inertial></link>\n')
ROBOT = ('<robot name="{0}">\n' + LINK.format("base") + LINK.format("arm") +
         '  <joint name="j" type="revolute"><parent link="base"/><child link="arm"/><axis xyz="0 0 1"/>'
         '<limit lower="-1" upper="1" effort="1" velocity="1"/></joint>\n</robot>\n')
with open(os.path.join(EXAMPLES, "arm", "Arm.tavrin")) as example:
    ARM = example.read()
INDENT = "The indentation before {0} holds a tab, which counts as one column: {0} is read as a member of {1}"

SLIPS = {
    "a value nested below a const model's attribute": Slip(
        {"Top.tavrin": STEEL.format(":\n        density: 2700")},
        ["{d}/Top.tavrin:6:9 Trying to modify a referenced attribute: Top.light"]),
    "the same value written dotted": Slip(
        {"Top.tavrin": STEEL.format("\n    light.density: 2700")},
        ["{d}/Top.tavrin:6:5 Trying to modify a referenced attribute: Top.light"]),
    "a position nested below the world connector": Slip(
        {"Top.tavrin": "Top is Physics3D.System:\n    w is Physics3D.Charges.World:\n"
                       "        position: Math.Vec3.from_xyz(1, 0, 0)\n"},
        ["{d}/Top.tavrin:3:9 Trying to modify a referenced attribute: Top.w"]),
    "a value nested below an attribute typed by a model's const child": Slip(
        {"Top.tavrin": "K:\n    k is Int: 1\nconst K2 is K:\n    k: 3\n"
                       "Top is Physics3D.System:\n    a is K2:\n        k: 2\n"},
        ["{d}/Top.tavrin:7:9 Trying to modify a referenced attribute: Top.a"]),
    "a typed attribute without its colon": Slip(
        {"Top.tavrin": "Top is Physics3D.System:\n    inner is Physics3D.System\n" + ball(" " * 8)},
        warned=["{d}/Top.tavrin:2:30 inner is written without a colon, so the lines below it, indented deeper, "
                "are read as members of Top"],
        reads={"ball.getName()": "Top.ball"}),
    "a tab before a nested member among members indented by spaces": Slip(
        {"Top.tavrin": "Top is Physics3D.System:\n" + ball(" " * 4) + "\tgrip is Physics3D.Charges.MateConnector\n"},
        warned=["{d}/Top.tavrin:5:2 " + INDENT.format("grip", "Top")],
        reads={"grip.getName()": "Top.grip"}),
    "the example arm's elbow two spaces left of its siblings": Slip(
        {"Top.tavrin": ARM.replace("\n    elbow is", "\n  elbow is")},
        warned=["{d}/Top.tavrin:35:3 elbow stands left of the member before it, so the members below it from "
                "commands on are read as its own"],
        reads={"arm.elbow.hand.getName()": "Arm.arm.elbow.hand"}),
    "a misspelt last segment of a path": Slip(
        {"Top.tavrin": HINGED.format("Physics3D.Charges.Wrold")},
        ['{d}/Top.tavrin:7:37 Member "Wrold" not found']),
    "a misspelt namespace inside a path": Slip(
        {"Top.tavrin": HINGED.format("Physics3D.Chargs.World")},
        ['{d}/Top.tavrin:7:29 Member "Chargs" not found']),
    "a misspelt model in a static call": Slip(
        {"Top.tavrin": "Top is Physics3D.System:\n    c is Physics3D.Charges.MateConnector:\n"
                       "        main_axis: Math.Vc3.Y_AXIS()\n"},
        ['{d}/Top.tavrin:3:25 Member "Vc3" not found']),
    "a misspelt namespace in a call": Slip(
        {"Top.tavrin": "Top is Physics3D.System:\n    r is Real: Math.Functons.sqrt(4)\n"},
        ['{d}/Top.tavrin:2:21 Member "Functons" not found']),
    "a joint the bundle's model cannot complete": Slip(
        {"Top.tavrin": ARM.replace("        range.charges: [base, upper.start]\n", "")},
        [os.path.realpath(BUNDLES) + "/Robotics/Joints/Joints.tavrin:22:39 Index out of bounds "
         "(in Arm.arm.shoulder at {d}/Top.tavrin:29:5)"]),
    "a Real literal too large": Slip(
        {"Top.tavrin": "Top is Physics3D.System:\n    x is Real: 1e400\n    y is Real: -1e400\n"},
        # Evaluated in the sort's order: independent attributes last first.
        ["{d}/Top.tavrin:3:17 Real literal out of range", "{d}/Top.tavrin:2:16 Real literal out of range"]),
    "a Real literal too small": Slip(
        {"Top.tavrin": "Top is Physics3D.System:\n    x is Real: 1e-400\n    y is Real: 1e-310\n"},
        reads={"x": 0.0, "y": 1e-310}),
    "a number annotation too large": Slip(
        {"Top.tavrin": HINGED.format("Physics3D.Charges.World") + DAMPED.format("1e400")},
        ["{d}/Top.tavrin:13:40 Real literal out of range"]),
    "a number annotation too small": Slip(
        {"Top.tavrin": HINGED.format("Physics3D.Charges.World") + DAMPED.format("-1e-400")}),
    "a model that contains itself": Slip(
        {"Top.tavrin": "Top is Physics3D.System:\n    size is Real: 1\n    inner is Top\n"},
        ["{d}/Top.tavrin:1:1 Circular dependency between models found, cycle involves: Top",
         "{d}/Top.tavrin:3:5 Missing assignment Top.inner, owning model is not complete"]),
    "two bundles of the user's that need each other": Slip(
        {"user/BA/config.tavrin": 'config is BundleConfig:\n    name: "BA"\n    dependencies: ["BB", "Physics3D"]\n',
         "user/BB/config.tavrin": 'config is BundleConfig:\n    name: "BB"\n    dependencies: ["BA"]\n',
         "user/BA/PartA.tavrin": "PartA is Physics3D.System:\n    x is Real: 1\n",
         "user/BB/PartB.tavrin": "PartB is Physics3D.System:\n    y is Real: 2\n"},
        model="user/BA/PartA.tavrin", bundles=["user"], reads={"x": 1.0}),
    "two robots whose links share names imported beside each other": Slip(
        {"two.urdf": ROBOT.format("two"), "other.urdf": ROBOT.format("other"),
         "Top.tavrin": 'import "{d}/two.urdf" as Robots.Two\nimport "{d}/other.urdf" as Robots.Other\n'
                       "Top is Physics3D.System:\n    a is Robots.Two\n    b is Robots.Other\n"},
        ['{d}/other.urdf:3:3 Symbol "Robots.arm" already defined (imported as Robots.Other at {d}/Top.tavrin:2:8)',
         '{d}/two.urdf:3:3 Symbol "Robots.arm" already defined (imported as Robots.Two at {d}/Top.tavrin:1:8)',
         '{d}/other.urdf:2:3 Symbol "Robots.base" already defined (imported as Robots.Other at {d}/Top.tavrin:2:8)',
         '{d}/two.urdf:2:3 Symbol "Robots.base" already defined (imported as Robots.Two at {d}/Top.tavrin:1:8)']),
    "an unquoted dependency in a bundle's configuration": Slip(
        {"user/UQ/config.tavrin": 'config is BundleConfig:\n    name: "UQ"\n    dependencies: [Physics3D]\n',
         "user/UQ/M.tavrin": "M is Physics3D.System:\n    x is Real: 1\n"},
        ["{d}/user/UQ/config.tavrin:3:20 The dependency Physics3D could not be satisfied"], model="user/UQ/M.tavrin"),
}

# The tool under the sanitizers reports leaks; the interpreter's preloads are
# not for it.
TOOL_ENV = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
TOOL_ENV["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0"


def written(slip, folder):
    for name, text in slip.files.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text.replace("{d}", str(folder)))
    # Canonical, as Python makes them: both name a bundle's files alike.
    bundles = ":".join([os.path.realpath(BUNDLES)] + [str(folder / extra) for extra in slip.bundles])
    return str(folder / slip.model), bundles


def plain(text):
    return re.sub(r"\x1b\[[0-9;]*m", "", text)


@pytest.mark.parametrize("name", sorted(SLIPS))
def test_each_slip_is_said_once_where_it_was_made(name, tmp_path, capfd):
    slip = SLIPS[name]
    folder = tmp_path.resolve()
    model, bundles = written(slip, folder)
    said = [line.replace("{d}", str(folder)) for line in slip.said]
    warned = [line.replace("{d}", str(folder)) for line in slip.warned]

    # A second load in the process answers as the first: what loads reuse
    # hides no warning.
    for _ in range(2):
        capfd.readouterr()
        result = api.load_from_file(None, model, bundles)
        log = plain(capfd.readouterr().out)
        assert list(api.get_error_strings(result.errors())) == said
        assert [log.count(text) for text in warned] == [1] * len(warned), log
        assert ("warning" in log) == bool(warned), log
        for expression, value in slip.reads.items():
            assert eval("scene." + expression, {"scene": result.scene()}) == value, expression

    tool = subprocess.run([os.environ["TAVRIN_LOAD"], "-b", bundles, model], capture_output=True, text=True,
                          timeout=120, env=TOOL_ENV)
    assert tool.returncode == (1 if said else 0), tool.stderr
    if said:
        assert tool.stdout.splitlines() == said
    else:
        assert tool.stdout.startswith("loaded ")
    assert [tool.stderr.count(text) for text in warned] == [1] * len(warned), tool.stderr
