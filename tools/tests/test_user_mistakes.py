"""What a user gets wrong on the command line is said in one line: a failed
import (and nothing that merely repeats it), a bundle path one folder too
deep, and the README's commands name only what the demo builds; a robot
that Ruvo cannot drive is said so at the handshake.

Needs TAVRIN_LOAD, ZELKTAVRIN_LOAD, ZELKTAVRIN_SIM (and ZELKTAVRIN_VIEW when
the viewer is built), TAVRIN_BUNDLES (the bundle folder) and SOURCE_DIR in
the environment, and for the Ruvo row the generated Ruvo messages on
PYTHONPATH; ctest sets them."""

import json
import os
import re
import subprocess

import pytest

BUNDLES = os.environ["TAVRIN_BUNDLES"]
SOURCE = os.environ["SOURCE_DIR"]
PENDULUM = os.path.join(SOURCE, "examples", "pendulum", "Pendulum.tavrin")
LOADERS = [os.environ[name] for name in ("TAVRIN_LOAD", "ZELKTAVRIN_LOAD", "ZELKTAVRIN_SIM", "ZELKTAVRIN_VIEW")
           if os.environ.get(name)]


def run(command, cwd=None):
    return subprocess.run([str(part) for part in command], capture_output=True, text=True, timeout=120, cwd=cwd)


@pytest.mark.parametrize("tool", LOADERS[:2])
def test_a_failed_import_is_one_diagnostic_naming_where_it_was_looked_for(tool, tmp_path):
    models = tmp_path / "models"
    models.mkdir()
    (models / "robot.urdf").write_text("<robot name='r'/>\n")  # beside the model, not in the working directory
    model = models / "Cell.tavrin"
    model.write_text('import "robot.urdf" as Arm\nCell is Physics3D.System:\n    arm is Arm\n    size is Real: 2\n')
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    result = run([tool, "-b", BUNDLES, model], cwd=elsewhere)
    assert result.returncode == 1, result.stderr
    assert result.stdout.splitlines() == [
        f'{model}:1:8 Imported file "robot.urdf" not found in "{elsewhere}" '
        "(a relative import is looked for in the working directory)"]


def plain(text):
    return re.sub(r"\x1b\[[0-9;]*m", "", text)


@pytest.mark.parametrize("tool", LOADERS)
def test_a_bundle_path_one_folder_too_deep_is_one_diagnostic_naming_the_folder_above(tool):
    deep = os.path.join(BUNDLES, "Physics3D")
    result = run([tool, "-b", deep, PENDULUM])
    assert result.returncode == 1, result.stderr
    lines = [line for line in plain(result.stdout).splitlines() if line]
    assert len(lines) == 1, result.stdout
    config = re.escape(os.path.join(deep, "config.tavrin")) + "|" + re.escape(
        os.path.join(os.path.realpath(deep), "config.tavrin"))
    assert re.match(rf"({config}):\d+:\d+ ", lines[0]), lines[0]
    assert lines[0].endswith(
        "is the bundle Physics3D, one folder too deep: the bundle Math it needs is "
        f"beside it in {os.path.realpath(BUNDLES)}, the folder of bundles to give instead")


# One bundle folder in the spellings a user writes: it is searched once,
# given with -b or in TAVRIN_BUNDLE_PATH.
SPELLINGS = {
    "the same folder twice": lambda link: f"{BUNDLES}:{BUNDLES}",
    "relative, with and without ./": lambda link: "bundles:./bundles",
    "a symbolic link to it": lambda link: f"{link}:{BUNDLES}",
    "a bundle of it again": lambda link: f"{BUNDLES}:./bundles/Math",
}


@pytest.mark.parametrize("tool", LOADERS[:2])
@pytest.mark.parametrize("spelling", sorted(SPELLINGS))
@pytest.mark.parametrize("given", ["-b", "TAVRIN_BUNDLE_PATH"])
def test_a_bundle_folder_given_twice_is_searched_once(tool, spelling, given, tmp_path):
    link = tmp_path / "link"
    link.symlink_to(BUNDLES)
    bundles = SPELLINGS[spelling](link)
    command = [tool, "-b", bundles, PENDULUM] if given == "-b" else [tool, PENDULUM]
    environment = dict(os.environ, TAVRIN_BUNDLE_PATH=bundles)
    result = subprocess.run([str(part) for part in command], capture_output=True, text=True, timeout=120,
                            cwd=os.path.dirname(BUNDLES), env=environment)
    assert (result.returncode, plain(result.stdout).count("already defined")) == (0, 0), result.stdout[:2000]


def test_bundles_given_one_by_one_with_their_dependencies_are_not_too_deep():
    listed = ":".join(os.path.join(BUNDLES, bundle) for bundle in ("Math", "Physics", "Physics3D"))
    result = run([LOADERS[0], "-b", listed, PENDULUM])
    assert "one folder too deep" not in result.stderr


def test_the_readme_commands_name_only_what_the_demo_builds():
    with open(os.path.join(SOURCE, "README.md")) as readme:
        text = readme.read()
    with open(os.path.join(SOURCE, "scripts", "demo")) as demo:
        built = re.search(r"^targets=\((.*)\)$", demo.read(), re.M).group(1).split()
    tools = set(re.findall(r"build/release/tools/([\w-]+)", text))
    assert tools and tools <= set(built)
    assert "build/release/ruvo/generated/python" in text and "ruvo_python_messages" in built


def twin_arms(tmp_path):
    """The example arm's robot twice in one model: both copies' inputs carry
    the reference ids "shoulder" and "elbow"."""
    with open(os.path.join(SOURCE, "examples", "arm", "Arm.tavrin")) as arm:
        text = arm.read()
    model = tmp_path / "Twins.tavrin"
    model.write_text(text.replace("    arm is ArmRobot\n", "    arm is ArmRobot\n    twin is ArmRobot\n"))
    return model


def test_a_reference_id_that_several_inputs_carry_is_refused_naming_them(tmp_path):
    model = twin_arms(tmp_path)
    refused = run([os.environ["ZELKTAVRIN_SIM"], "-b", BUNDLES, "--set", "shoulder=0.5", model])
    assert refused.returncode == 2 and refused.stdout == ""
    assert refused.stderr.splitlines()[0] == (
        "zelktavrin-sim: --set shoulder: 2 inputs have this reference id; give the full name of one: "
        "Arm.arm.shoulder.actuator.target_angular_velocity_input, "
        "Arm.twin.shoulder.actuator.target_angular_velocity_input")
    full = run([os.environ["ZELKTAVRIN_SIM"], "-b", BUNDLES, "--time-step", "0.1",
                "--set", "Arm.twin.shoulder.actuator.target_angular_velocity_input=0.5", model])
    assert full.returncode == 0, full.stderr
    robots = {signal["robot"]: signal["angles"] for signal in json.loads(full.stdout)["signals"] if "robot" in signal}
    assert robots == {"arm": [0, 0], "twin": [pytest.approx(0.05), 0]}


def test_a_switched_off_motor_reads_quietly(tmp_path):
    model = tmp_path / "Off.tavrin"
    model.write_text(
        "Scene is Physics3D.System:\n"
        "    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
        "        c is Physics3D.Charges.MateConnector\n"
        "    b is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
        "        c is Physics3D.Charges.MateConnector\n"
        "    h is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n"
        "    off is Physics3D.Interactions.RotationalVelocityMotor:\n        charges: [a.c, b.c]\n"
        "        target_speed: 0.25\n        enabled: false\n")
    result = run([os.environ["ZELKTAVRIN_SIM"], "-b", BUNDLES, "--steps", "3", model])
    assert result.returncode == 0 and result.stderr == ""
    for line in result.stdout.splitlines():
        read = {signal["output"]: signal["value"] for signal in json.loads(line)["signals"]}
        assert read["Scene.off.interaction_enabled_output"] is False
        assert read["Scene.off.target_angular_velocity_output"] == 0.25
        assert "Scene.h.angle_output" in read


FINGER = """    finger is Robotics.Links.RigidBoxLink:
        inertia.mass: 0.1
        geometry.size: Math.Vec3.from_xyz(0.02, 0.02, 0.05)
    slide is Physics3D.Interactions.Prismatic:
        charges: [fore.end, finger.start]
    grip is Physics3D.Interactions.LinearVelocityMotor:
        charges: [fore.end, finger.start]
"""


@pytest.mark.parametrize("grip_targeted", [True, False])
def test_a_robot_with_a_target_ruvo_cannot_carry_is_said_not_to_move(tmp_path, grip_targeted):
    pb = pytest.importorskip("ruvo.Messaging_pb2")
    ruvo_client = pytest.importorskip("ruvo_client")
    with open(os.path.join(SOURCE, "examples", "arm", "Arm.tavrin")) as arm:
        text = arm.read()
    targets = "elbow.actuator.target_angular_velocity_input"
    text = text.replace("    commands is", FINGER + "    commands is")
    if grip_targeted:
        text = text.replace(targets + "]", targets + ", grip.target_linear_velocity_input]")
    model = tmp_path / "Gripper.tavrin"
    model.write_text(text)
    endpoint = f"ipc://{tmp_path}/sim.sock"
    log = tmp_path / "server.log"
    command = [os.environ["ZELKTAVRIN_SIM"], "-b", BUNDLES, "--time-step", "0.1", "--idle-seconds", "20",
               "--ruvo", endpoint, str(model)]
    with open(log, "w") as errors, ruvo_client.serving(command, endpoint, 10000, stdout=errors,
                                                      stderr=errors) as (server, socket):
        handshake = ruvo_client.request(socket, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION))
        assert list(handshake.objects["arm"].controlsInOrder) == ["shoulder", "elbow"]
        control = pb.ControlMessage(messageType=pb.ControlMessageType)
        control.objects["arm"].values.extend([0.5, -0.25])
        for _ in range(2):
            reply = ruvo_client.request(socket, control)
        angles = list(reply.objects["arm"].angleSensors)
        ruvo_client.send(socket, pb.ErrorMessage(messageType=pb.ErrorMessageType))
        server.wait(timeout=30)
    said = [line for line in log.read_text().splitlines() if "Unsupported Ruvo control type" in line]
    if grip_targeted:
        # Nothing moves, and the handshake said so once, with what to do.
        assert angles == [0, 0]
        assert len(said) == 1, said
        assert said[0].endswith(
            "Unsupported Ruvo control type for target Arm.arm.grip.target_linear_velocity_input. Robot Arm.arm "
            "will not move over Ruvo: Ruvo carries angle, angular velocity, torque and force targets, and Boolean "
            "ones as control events; leave this target out of the targets of Arm.arm.commands to keep the robot "
            "drivable")
    else:
        # Left out, as the warning says: the arm moves.
        assert angles == pytest.approx([0.1, -0.05])
        assert said == []
