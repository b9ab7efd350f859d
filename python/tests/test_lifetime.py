"""Nothing Python holds dangles: results keep what they refer to alive.
Run once more under valgrind's memcheck from ctest."""
import gc

import pytest

from conftest import BUNDLES, THROWN, api, tavrin, zelk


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
