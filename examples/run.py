#!/usr/bin/python3
"""The main job from Python: load a model into an engine simulation, drive it
with input signals and read what it does from its output signals.

First the example arm: both hinges get target speeds for two simulated
seconds, and a table shows the joint angles and the position of the hand (the
forearm's end) as the outputs report them. Then a URDF robot from Debian's
dart-doc package, one of its joints driven the same way. Last, one line per
model: every example and the robot, loaded and mapped, with its bodies,
joints and the time its load took. Exits 1 when any model fails to load or map.

    PYTHONPATH=build/release/python /usr/bin/python3 examples/run.py
"""
import glob
import os
import sys
import time

import ZelkTavrinPyApi as api
import tavrin
import zelk

HERE = os.path.dirname(os.path.abspath(__file__))
BUNDLES = os.path.normpath(os.path.join(HERE, "..", "bundles"))
ARM = os.path.join(HERE, "arm", "Arm.tavrin")
KR5 = "/usr/share/doc/dart/data/urdf/KR5/KR5 sixx R650.urdf"
# The robot in a scene of its own: its "world" link pinned (not dynamic), a
# velocity motor on its first joint whose speed is an input signal, and the
# position of its last link as an output.
KR5_SCENE = f"""import "{KR5}" as KR5
Kr5Scene is Physics3D.System:
    robot is KR5:
        world.is_dynamic: false
    drive is Physics3D.Interactions.RotationalVelocityMotor:
        charges: robot.shoulder_yaw.mate.charges
    hand is Physics3D.Signals.MateConnector.PositionOutput:
        source: robot.palm.start
"""


class Run:
    """One model loaded into a simulation of its own, with signal queues."""

    def __init__(self, label, load):
        self.label = label
        self.simulation = zelk.Simulation()
        self.simulation.setTimeStep(0.01)
        started = time.perf_counter()
        self.result = load(self.simulation)
        self.seconds = time.perf_counter() - started
        self.ok = self.result.scene() is not None and not self.result.errors()
        if not self.ok:
            return
        assembly = self.result.assembly()
        self.simulation.add(assembly)
        self.inputs = api.InputSignalQueue.create()
        self.outputs = api.OutputSignalQueue.create()
        self.listeners = [api.InputSignalListener(assembly, self.inputs),
                          api.OutputSignalListener(assembly, self.result.scene(), self.outputs)]
        self.simulation.add(self.listeners[0], api.InputSignalListener_RECOMMENDED_PRIO)
        self.simulation.add(self.listeners[1], api.OutputSignalListener_RECOMMENDED_PRIO)

    def send(self, target, value):
        """Queues a real input signal for the next step."""
        self.inputs.send(tavrin.Physics_Signals_RealInputSignal.create(value, target))

    def step_until(self, t):
        """Steps to time `t`; the output values of the last step by name."""
        while self.simulation.getTimeStamp() < t - 1e-9:
            self.simulation.stepForward()
        values = {}
        for signal in self.outputs.popSignals():
            if hasattr(signal, "value"):  # a robot's signal carries lists instead
                values[signal.source().getName()] = signal.value().value()
        return values

    def summary(self):
        if not self.ok:
            return f"  {self.label:<34} FAILED: {len(self.result.errors())} diagnostics (above)"
        assembly = self.result.assembly()
        bodies = joints = 0
        pending = [assembly]
        while pending:
            current = pending.pop()
            bodies += len(current.getRigidBodies())
            joints += len(current.getConstraints())
            pending.extend(current.getAssemblies())
        return f"  {self.label:<34} loaded, mapped, {bodies:3} bodies, {joints:3} joints, {self.seconds:5.2f} s"


def xyz(vector):
    return " ".join(f"{round(c, 3) + 0.0:7.3f}" for c in (vector.x, vector.y, vector.z))  # no "-0.000"


def drive_arm():
    """The arm's shoulder at 0.5 rad/s and elbow at -0.8 rad/s for two seconds."""
    run = Run("arm/Arm.tavrin", lambda s: api.load_from_file(s, ARM, BUNDLES))
    if not run.ok:
        return run
    arm = run.result.scene().arm
    run.send(arm.shoulder.actuator.target_angular_velocity_input, 0.5)
    run.send(arm.elbow.actuator.target_angular_velocity_input, -0.8)
    print("the arm, driven by input signals: shoulder 0.5 rad/s, elbow -0.8 rad/s")
    print("   t (s)  shoulder (rad)  elbow (rad)   hand x, y, z (m)")
    for t in (0.01, 0.5, 1.0, 1.5, 2.0):  # the first step, then every half second
        out = run.step_until(t)
        print(f"   {run.simulation.getTimeStamp():5.2f}  {out['Arm.arm.shoulder.mate.angle_output']:14.3f}"
              f"  {out['Arm.arm.elbow.mate.angle_output']:11.3f}   {xyz(out['Arm.arm.hand'])}")
    return run


def drive_kr5():
    """The robot's first joint at 0.5 rad/s for two seconds."""
    run = Run("KR5 sixx R650 (URDF)", lambda s: api.load_from_string(s, KR5_SCENE, BUNDLES))
    if not run.ok:
        return run
    run.send(run.result.scene().drive.target_angular_velocity_input, 0.5)
    print("the KR5 robot from its URDF, shoulder_yaw driven at 0.5 rad/s")
    print("   t (s)  shoulder_yaw (rad)   hand x, y, z (m)")
    for t in (0.01, 1.0, 2.0):
        out = run.step_until(t)
        print(f"   {run.simulation.getTimeStamp():5.2f}  {out['Kr5Scene.robot.shoulder_yaw.mate.angle_output']:18.3f}"
              f"   {xyz(out['Kr5Scene.hand'])}")
    return run


def main():
    api.set_log_level("warn")
    runs = [drive_arm(), drive_kr5()]
    for path in sorted(glob.glob(os.path.join(HERE, "*", "*.tavrin"))):
        if path != ARM:
            runs.append(Run(os.path.relpath(path, HERE), lambda s, p=path: api.load_from_file(s, p, BUNDLES)))
    print("models:")
    for run in runs:
        print(run.summary())
    return 0 if all(run.ok for run in runs) else 1


if __name__ == "__main__":
    sys.exit(main())
