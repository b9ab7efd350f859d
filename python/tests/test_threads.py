"""Loads release the interpreter lock while the language works, and loads on
several threads give what they give one after the other."""
import threading
import time

from conftest import BUNDLES, NAMESPACE, PENDULUM, THROWN, api, zelk


def chain(bodies):
    lines = ["Chain is Physics3D.System:"]
    for i in range(bodies):
        lines += ["    b%d is Physics3D.Bodies.RigidBody:" % i,
                  "        inertia.mass: %d.0" % (i + 1),
                  "        shape is Physics3D.Charges.Box:",
                  "            size: Math.Vec3.from_xyz(1, 1, 1)"]
    return "\n".join(lines) + "\n"


def test_other_threads_run_during_a_long_load():
    window = []
    results = []

    def load():
        start = time.perf_counter()
        results.append(api.load_from_string(None, chain(400), BUNDLES))
        window.extend([start, time.perf_counter()])

    worker = threading.Thread(target=load)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    assert results[0].errors() == ()
    assert len(results[0].assembly().getRigidBodies()) == 400
    # Were the lock held through the load, the main thread could not run
    # inside the window at all.
    inside = [tick for tick in ticks if window[0] < tick < window[1]]
    assert len(inside) > 1000, (len(inside), window[1] - window[0])


def test_loads_on_four_threads_match_loads_one_after_the_other():
    options = api.OptParams().with_uuidv5(NAMESPACE)

    def summary(result):
        scene = result.scene()
        return (scene.getUuid(), tuple(body.getName().str() for body in result.assembly().getRigidBodies()),
                api.serialize_file(PENDULUM, BUNDLES, options))

    def one():
        return [summary(api.load_from_file(zelk.Simulation(), PENDULUM, BUNDLES, options)),
                summary(api.load_from_string(zelk.Simulation(), THROWN, BUNDLES, options))]

    expected = one()
    outcomes = [None] * 4

    def run(index):
        outcomes[index] = one()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert outcomes == [expected] * 4
