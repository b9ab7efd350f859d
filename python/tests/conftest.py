"""Shared fixtures of the Python suite: the bundle and example directories,
small models, and a way to run a snippet in a child interpreter."""
import os
import subprocess
import sys
import textwrap

import pytest

BUNDLES = os.environ.get("ZT_BUNDLES_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "bundles"))
EXAMPLES = os.environ.get("ZT_EXAMPLES_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
PENDULUM = os.path.join(EXAMPLES, "pendulum", "Pendulum.tavrin")
NAMESPACE = "6ba7b810-9dad-11d1-80b4-00c04fd430c8"

# A body thrown sideways (2 m/s along X) beside a resting one.
THROWN = """\
Scene is Physics3D.System:
    ball is Physics3D.Bodies.RigidBody:
        is_dynamic: true
        inertia.mass: 1.0
        kinematics.initial_local_linear_velocity: Math.Vec3.from_xyz(2, 0, 0)
        shape is Physics3D.Charges.Sphere:
            radius: 0.5
    rest is Physics3D.Bodies.RigidBody:
        inertia.mass: 2.0
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(1, 1, 1)
"""

# A link hinged to the world at the origin (the world's connector first),
# turned by its motor, and a part lying free 0.2 m beyond the link's tip,
# which the joint `grip` (a {kind} on {charges}, switched on from the load as
# {enabled} says) holds while it is on.
CELL = """\
Cell is Physics3D.System:
    pivot is Physics3D.Charges.MateConnector
    link is Physics3D.Bodies.RigidBody:
        inertia.mass: 1.0
        kinematics.local_transform.position: Math.Vec3.from_xyz(0.5, 0, 0)
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(1, 0.1, 0.1)
        root is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(-0.5, 0, 0)
        tip is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0.5, 0, 0)
    part is Physics3D.Bodies.RigidBody:
        inertia.mass: 0.5
        kinematics.local_transform.position: Math.Vec3.from_xyz(1.2, 0, 0)
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(0.1, 0.1, 0.1)
        handle is Physics3D.Charges.MateConnector
    hinge is Physics3D.Interactions.Hinge:
        charges: [pivot, link.root]
    motor is Physics3D.Interactions.RotationalVelocityMotor:
        charges: [pivot, link.root]
    grip is Physics3D.Interactions.{kind}:
        charges: {charges}
        enabled: {enabled}
        enable_snap: false
"""

# Captured output is no terminal: the suite asks for the styled diagnostics
# that it checks, whatever the environment says; the rows about plain output
# run a child without the force.
os.environ["CLICOLOR_FORCE"] = "1"
os.environ.pop("NO_COLOR", None)

import ZelkTavrinPyApi as api  # noqa: E402
import tavrin  # noqa: E402
import zelk  # noqa: E402


@pytest.fixture(autouse=True)
def quiet_log():
    api.set_log_level("warn")
    yield
    api.set_log_level("warn")


@pytest.fixture
def simulation():
    return zelk.Simulation()


def run_child(code, env=None):
    """Runs the snippet in a fresh interpreter on the same modules; a crash
    there fails the caller's row, not the whole run."""
    child_env = dict(os.environ)
    child_env.update(env or {})
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=child_env, timeout=120)


def engine_objects(assembly):
    """The engine's joints and bodies of the assembly's tree, by their names."""
    joints, bodies, pending = {}, {}, [assembly]
    while pending:
        current = pending.pop()
        joints.update((joint.getName().str(), joint) for joint in current.getConstraints())
        bodies.update((body.getName().str(), body) for body in current.getRigidBodies())
        pending.extend(current.getAssemblies())
    return joints, bodies
