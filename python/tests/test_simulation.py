"""A loaded assembly in a simulation of the engine's module: stepped, its
bodies move as the engine integrates them; exported and loaded again."""
import math
import re

import pytest
from conftest import BUNDLES, PENDULUM, THROWN, api, tavrin, zelk


def positions(assembly):
    return {body.getName().str(): body.getPosition() for body in assembly.getRigidBodies()}


def test_thrown_body_moves_by_velocity_times_time(simulation):
    result = api.load_from_string(simulation, THROWN, BUNDLES)
    assert result.errors() == ()
    assembly = result.assembly()
    assert simulation.add(assembly)
    before = positions(assembly)
    steps = 10
    for _ in range(steps):
        simulation.stepForward()
    elapsed = simulation.getTimeStamp()
    assert elapsed == pytest.approx(steps * simulation.getTimeStep())
    after = positions(assembly)
    assert after["Scene.ball"].x() - before["Scene.ball"].x() == pytest.approx(2.0 * elapsed)
    assert after["Scene.ball"].y() == pytest.approx(before["Scene.ball"].y())
    assert after["Scene.rest"].x() == pytest.approx(before["Scene.rest"].x())


# Two bodies hinged together at (0.5, 0, 0), nothing held, the hinge driven
# at 1 rad/s: the body of its mate's first charge stays where it is and the
# other turns about the hinge, whichever of them is the system's reference
# body (which the engine holds first).
HINGED_PAIR = """\
Scene is Physics3D.System:
    reference_body: {reference}
{bodies}    hinge is Physics3D.Interactions.Hinge:
        charges: {charges}
    motor is Physics3D.Interactions.RotationalVelocityMotor:
        charges: {charges}
        target_speed: 1.0
"""
PAIR_BODIES = "".join(f"""\
    {name} is Physics3D.Bodies.RigidBody:
        inertia.mass: 1.0
        kinematics.local_transform.position: Math.Vec3.from_xyz({x}, 0, 0)
        shape is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(1, 0.1, 0.1)
        {connector} is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz({0.5 - x}, 0, 0)
""" for name, x, connector in (("base", 0, "tip"), ("arm", 1, "root")))
CHARGES = {"base": "[base.tip, arm.root]", "arm": "[arm.root, base.tip]"}


@pytest.mark.parametrize("reference", ["base", "arm"], ids=lambda name: f"{name} first in the engine")
@pytest.mark.parametrize("top", ["base", "arm"], ids=lambda name: f"{name}'s connector first")
def test_a_pair_held_by_nothing_turns_the_body_of_its_second_charge(simulation, reference, top):
    model = HINGED_PAIR.format(reference=reference, bodies=PAIR_BODIES, charges=CHARGES[top])
    result = api.load_from_string(simulation, model, BUNDLES)
    assert result.errors() == ()
    assert result.assembly().getRigidBodies()[0].getName().str() == f"Scene.{reference}"
    simulation.setTimeStep(0.01)
    simulation.add(result.assembly())
    starts = positions(result.assembly())
    for _ in range(100):
        simulation.stepForward()
    assert result.assembly().getConstraint(zelk.Name("Scene.hinge")).getAngle() == pytest.approx(1.0, abs=1e-9)
    for name, at in positions(result.assembly()).items():
        start = starts[name]
        moved = math.dist((at.x(), at.y(), at.z()), (start.x(), start.y(), start.z()))
        if name == f"Scene.{top}":
            assert moved == pytest.approx(0.0, abs=1e-9), name
        else:
            # Turned 1 rad about the hinge: 2 sin(0.5) times its 0.5 m from it.
            assert moved == pytest.approx(2 * math.sin(0.5) * 0.5, abs=1e-9), name
            assert math.dist((at.x(), at.y(), at.z()), (0.5, 0, 0)) == pytest.approx(0.5, abs=1e-9), name


@pytest.mark.parametrize("time_step, target, named", [
    (0.01, float("inf"), "target time inf is not finite"),
    (0.01, float("nan"), "target time nan is not finite"),
    (1e-300, 1.0, "takes 1e+300 steps"),
])
def test_step_to_refuses_a_target_it_would_never_reach(simulation, time_step, target, named):
    assert simulation.setTimeStep(time_step)
    with pytest.raises(RuntimeError, match=re.escape(named)):
        simulation.stepTo(target)
    assert simulation.getTimeStamp() == 0.0


def test_mapper_of_a_result_finds_the_engine_bodies(simulation):
    result = api.load_from_file(simulation, PENDULUM, BUNDLES)
    mapper = result.to_zelk_mapper()
    body = mapper.lookupZelkRigidBody(result.scene().rod)
    assert body.getName().str() == "Pendulum.rod"
    assert mapper.lookupZelkRigidBody(None).get() is None
    assert mapper.getSimulation().getTimeStep() == simulation.getTimeStep()


def test_mapper_made_in_python_maps_a_tree(simulation):
    scene = api.parse_and_evaluate_string(BUNDLES, THROWN, "").first
    mapper = api.TavrinToZelkMapper(simulation, "thrown")
    assembly = mapper.mapObject(scene)
    assert sorted(positions(assembly)) == ["Scene.ball", "Scene.rest"]
    assert mapper.getErrorReporter().getErrors() == ()
    assert mapper.getSourceId() == "thrown"


STEELS = "".join('const %s is Physics.Charges.Material:\n    unique_name: "steel"\n    density: %s\n' % steel
                 for steel in [("SteelA", 7800), ("SteelB", 7800), ("SteelHeavy", 7850)])


def steel_box_scene(material):
    return api.parse_and_evaluate_string(BUNDLES, STEELS + (
        "Scene is Physics3D.System:\n    a is Physics3D.Bodies.RigidBody:\n"
        "        box is Physics3D.Charges.Box:\n            material: %s\n" % material), "Scene").first


def test_mappers_sharing_a_material_manager_merge_their_scenes(simulation):
    manager = api.TavrinMaterialManager()
    reporter = tavrin.ErrorReporter()
    first, second, alone = steel_box_scene("SteelA"), steel_box_scene("SteelB"), steel_box_scene("SteelB")
    api.TavrinToZelkMapper(simulation, "first", api.ZelkCache(), manager).mapObject(first)
    mapper = api.TavrinToZelkMapper(simulation, "second", api.ZelkCache(), manager, reporter)
    mapper.mapObject(second)
    del manager  # the mappers hold it
    # The second scene's steel is the first's, merged by the shared manager.
    assert second.a.box.material.getName() == "SteelA"
    assert mapper.getErrorReporter().getErrors() == ()
    # ... and so is its engine material: one steel in the simulation.
    def steels():
        return [m.getName().str() for m in simulation.getMaterialManager().getMaterialVector()]
    assert steels() == ["steel"]
    api.TavrinToZelkMapper(simulation, "alone", api.ZelkCache()).mapObject(alone)
    assert alone.a.box.material.getName() == "SteelB"
    assert steels() == ["steel", "steel"]
    # A steel that differs does not merge with what is registered.
    manager = api.TavrinMaterialManager()
    assert manager.registerAndMergeScene(steel_box_scene("SteelA"))
    assert not manager.registerAndMergeScene(steel_box_scene("SteelHeavy"))


def steel_rubber_scene():
    return api.parse_and_evaluate_string(BUNDLES, STEELS + (
        'const Rubber is Physics.Charges.Material:\n    unique_name: "rubber"\n    density: 1100\n'
        "Scene is Physics3D.System:\n"
        "    box is Physics3D.Bodies.RigidBody:\n        g is Physics3D.Charges.Box:\n            material: SteelA\n"
        "    ball is Physics3D.Bodies.RigidBody:\n        g is Physics3D.Charges.Sphere:\n            material: Rubber\n"
        "    c is Physics.Interactions.SurfaceContact.Model:\n        material_1: SteelA\n        material_2: Rubber\n"
        "        friction becomes Physics.Interactions.Dissipation.DryConeFriction:\n            coefficient: 0.3\n"),
        "Scene").first


def test_a_shared_material_manager_serves_each_simulation_on_its_own():
    manager = api.TavrinMaterialManager()

    def mapped(simulation):
        assembly = api.TavrinToZelkMapper(simulation, "scene", api.ZelkCache(), manager).mapObject(steel_rubber_scene())
        return {body.getName().str(): body.getGeometries()[0].getMaterial() for body in assembly.getRigidBodies()}

    def frictions(simulation, scenes):
        contacts = [simulation.getMaterialManager().getContactMaterial(box["Scene.box"], ball["Scene.ball"])
                    for box in scenes for ball in scenes]
        return [None if contact is None else contact.getFrictionCoefficient() for contact in contacts]

    simulations = [zelk.Simulation(), zelk.Simulation()]
    scenes = [[mapped(simulations[i % 2])] for i in range(2)]
    scenes[0].append(mapped(simulations[0]))
    assert frictions(simulations[0], scenes[0]) == [0.3] * 4
    assert frictions(simulations[1], scenes[1]) == [0.3]
    # A simulation gone takes what the manager held for it along.
    del scenes[1], simulations[1]
    fresh = zelk.Simulation()
    again = [mapped(fresh), mapped(fresh)]
    assert frictions(fresh, again) == [0.3] * 4


def test_exported_assembly_loads_again_with_the_same_bodies(tmp_path, simulation):
    result = api.load_from_file(simulation, PENDULUM, BUNDLES)
    exporter = api.ZelkToTavrinMapper(simulation, api.ZelkToTavrinTrimeshMode_INLINE)
    text = exporter.assemblyToTavrin(result.assembly())
    again = api.load_from_string(zelk.Simulation(), text, BUNDLES)
    assert again.errors() == ()
    assert len(again.assembly().getRigidBodies()) == len(result.assembly().getRigidBodies())
    assert [c.getName().str() for c in again.assembly().getConstraints()] != []
    assert len(again.assembly().getConstraints()) == len(result.assembly().getConstraints())


def test_export_naming_rules(simulation):
    uuid = zelk.UuidGenerator().generate()
    exporter = api.ZelkToTavrinMapper(simulation, api.ZelkToTavrinTrimeshMode_CACHED)
    assert exporter.nameOrUuid("a.b", uuid) == "a_b"
    assert exporter.nameOrUuid("", uuid) == uuid.str()
    assert exporter.nameWithIndexOrUuid("wheel", 3, uuid) == "wheel_3"
    assert exporter.nameWithIndexOrUuid("", 3, uuid) == uuid.str()
    assert exporter.nameOrUuid("r\u00e4d", uuid) == "r\u00e4d"
    ids = api.EnsureUniqueId()
    used = tavrin.StringSet()
    other = zelk.UuidGenerator().generate()
    assert ids.ensureUniqueId("arm", uuid, used) == "arm"
    assert ids.ensureUniqueId("arm", other, used) == "arm_" + other.str()
    assert sorted(used) == ["arm"]
    with pytest.raises(RuntimeError, match="used twice"):
        ids.ensureUniqueId("arm", uuid, used)
    assert ids.lookupId(uuid) == "arm"
    ids.clear()
    with pytest.raises(RuntimeError, match="not found in names map"):
        ids.lookupId(uuid)


def test_power_line_and_gear_box_gears(simulation):
    result = api.load_from_string(simulation, THROWN, BUNDLES)
    mapper = result.to_zelk_mapper()
    assert mapper.getPowerLine().getName().str() == "TavrinPowerLine"
    model = api.parse_and_evaluate_string(BUNDLES, """\
Drive is Physics3D.System:
    box is DriveTrain.GearBox:
        forward_gears: [3.0, 2.0]
        reverse_gears: [4.0]
""", "").first.box
    engine = zelk.GearBoxRef(zelk.GearBox())
    engine.setGearRatios([-4.0, 0.0, 3.0, 2.0])
    table = [(0, 1), (2, 3), (5, 3), (-1, 0), (-3, 0)]
    assert [api.TavrinToZelkMapper.mapGearBoxGear(model, engine, gear) for gear, _ in table] == [i for _, i in table]
    with pytest.raises(ValueError, match="argument 1"):
        api.TavrinToZelkMapper.mapGearBoxGear(None, engine, 1)
    with pytest.raises(ValueError, match="argument 2"):
        api.TavrinToZelkMapper.mapGearBoxGear(model, zelk.GearBoxRef(), 1)
    with pytest.raises(OverflowError, match="argument 3 of type 'int'"):
        api.TavrinToZelkMapper.mapGearBoxGear(model, engine, 2 ** 31)


TRACKED = """\
Left is Vehicles.Tracks.System:
    belt becomes Vehicles.Tracks.FixedLinkCountBelt:
        link_count: 12
        link_description becomes Vehicles.Tracks.BoxLinkDescription:
            width: 0.5
            height: 0.1
            inertia.mass: 2
    sprocket is Vehicles.Tracks.RigidCylindricalSprocket:
        radius: 0.4
        local_center_axis: Math.Vec3.from_xyz(0, 0, 1)
        local_transform.position.x: 1
    idler is Vehicles.Tracks.RigidCylindricalIdler:
        local_transform.position.x: -1
    road_wheels: [sprocket, idler]
Scene is Physics3D.System:
    left is Left
"""


def test_tracks_map_gives_the_track_of_each_tracked_system(simulation):
    result = api.load_from_string(simulation, TRACKED, BUNDLES, api.OptParams().with_model_name("Scene"))
    assert result.errors() == ()
    tracks = result.to_zelk_mapper().getTracksMap()
    assert [(system.getName(), track.getName().str(), track.getNumberOfNodes())
            for system, track in tracks.items()] == [("Scene.left", "Scene.left_track", 12)]
    system = next(iter(tracks))
    assert system.getUuid() == result.scene().left.getUuid()
    assert api.load_from_string(simulation, THROWN, BUNDLES).to_zelk_mapper().getTracksMap() == {}


@pytest.mark.parametrize("step, shown", [(-1, "-1"), (0, "0"), (float("nan"), "nan"), (float("inf"), "inf")])
def test_time_step_that_is_not_finite_and_positive_is_refused(step, shown):
    simulation = zelk.Simulation()
    before = simulation.getTimeStep()
    with pytest.raises(ValueError, match="the time step must be finite and positive, not %s$" % shown):
        simulation.setTimeStep(step)
    assert simulation.getTimeStep() == before
    assert simulation.setTimeStep(0.01) and simulation.getTimeStep() == 0.01


def test_adding_nothing_to_a_simulation_is_refused():
    simulation = zelk.Simulation()
    with pytest.raises(ValueError):
        simulation.add(None)
    with pytest.raises(ValueError):
        simulation.add(None, 1)
