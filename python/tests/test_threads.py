"""Loads release the interpreter lock while the language works, and loads on
several threads give what they give one after the other."""
import threading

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
    done = threading.Event()
    results = []

    def load():
        results.append(api.load_from_string(None, chain(400), BUNDLES))
        done.set()

    worker = threading.Thread(target=load)
    counter = 0
    worker.start()
    while not done.is_set():
        counter += 1
    worker.join()
    assert results[0].errors() == ()
    assert len(results[0].assembly().getRigidBodies()) == 400
    # Holding the lock for the whole load, the main thread would count only
    # between the interpreter's switch intervals.
    assert counter > 10000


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
