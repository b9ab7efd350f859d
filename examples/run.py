#!/usr/bin/python3
"""Loads the example models into an engine simulation, steps it one simulated
second and prints what moved.

    PYTHONPATH=build/release/python /usr/bin/python3 examples/run.py
"""
import json
import os
import sys

import ZelkTavrinPyApi as api
import zelk

HERE = os.path.dirname(os.path.abspath(__file__))
BUNDLES = os.path.join(HERE, "..", "bundles")
MODELS = [os.path.join(HERE, "pendulum", "Pendulum.tavrin"), os.path.join(HERE, "crane", "Crane.tavrin")]


def run(path):
    print("==", os.path.relpath(path, HERE))
    simulation = zelk.Simulation()
    result = api.load_from_file(simulation, path, BUNDLES)
    # The load has printed each diagnostic, in red.
    scene = result.scene()
    if result.errors():
        return False
    objects = len(json.loads(api.serialize_file(path, BUNDLES))) - 1
    print("model %s of class %s, %d objects" % (scene.getName(), type(scene).__name__, objects))

    assembly = result.assembly()
    simulation.add(assembly)
    bodies = assembly.getRigidBodies()
    before = [body.getPosition() for body in bodies]
    while simulation.getTimeStamp() < 1.0 - 1e-9:
        simulation.stepForward()
    moving = 0
    for body, start in zip(bodies, before):
        end = body.getPosition()
        moved = ((end.x() - start.x()) ** 2 + (end.y() - start.y()) ** 2 + (end.z() - start.z()) ** 2) ** 0.5
        if moved > 1e-9:
            print("after %.2f s %s moved %.3f m to (%.3f, %.3f, %.3f)"
                  % (simulation.getTimeStamp(), body.getName().str(), moved, end.x(), end.y(), end.z()))
            moving += 1
    print("after %.2f s %d of %d bodies moved" % (simulation.getTimeStamp(), moving, len(bodies)))
    return True


if __name__ == "__main__":
    api.set_log_level("warn")
    results = [run(path) for path in MODELS]
    sys.exit(0 if any(results) else 1)
