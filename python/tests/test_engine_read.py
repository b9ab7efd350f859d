"""What a load made, read back through the engine's module alone: bodies,
geometries and shapes, a hinge with its rows, motor and range, materials and
their contact material, collision groups, and the power line's units."""
import math

import pytest
from conftest import BUNDLES, api, zelk

SCENE = """\
const Steel is Physics.Charges.Material:
    unique_name: "steel"
    density: 7800
const Wood is Physics.Charges.Material:
    unique_name: "wood"
    density: 600
Scene is Physics3D.System:
    base is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        box is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(2, 1, 0.5)
            material: Steel
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(0, 0, 1)
            main_axis: Math.Vec3.Y_AXIS()
            normal: Math.Vec3.X_AXIS()
    arm is Physics3D.Bodies.RigidBody:
        inertia.mass: 3
        inertia.tensor.e00: 2
        inertia.tensor.e11: 3
        inertia.tensor.e22: 4
        kinematics.local_transform.position.x: 1
        kinematics.local_cm_transform.position.y: 0.1
        kinematics.initial_local_linear_velocity: Math.Vec3.from_xyz(0, 0, 1)
        ball is Physics3D.Charges.Sphere:
            radius: 0.25
            material: Wood
        c is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(-1, 0, 1)
            main_axis: Math.Vec3.Y_AXIS()
            normal: Math.Vec3.X_AXIS()
    h is Physics3D.Interactions.Hinge:
        charges: [base.c, arm.c]
        enable_snap: false
        flexibility becomes Physics3D.Interactions.Flexibility.DefaultHingeFlexibility:
            along_normal becomes Physics.Interactions.Flexibility.LinearElastic:
                stiffness: 1e6
    m is Physics3D.Interactions.RotationalVelocityMotor:
        charges: [base.c, arm.c]
        target_speed: 2
        min_effort: -5
        max_effort: 6
    r is Physics3D.Interactions.RotationalRange:
        charges: [base.c, arm.c]
        start: -1
        end: 0.5
    contact is Physics.Interactions.SurfaceContact.Model:
        material_1: Steel
        material_2: Wood
        friction becomes Physics.Interactions.Dissipation.DryConeFriction:
            coefficient: 0.3
        normal_restitution: 0.25
    g1 is Simulation.CollisionGroup:
        bodies: [base]
    g2 is Simulation.CollisionGroup:
        bodies: [arm]
    apart is Simulation.DisableCollisionPair:
        group1: g1
        group2: g2
    s1 is DriveTrain.Shaft:
        inertia.inertia: 2
    s2 is DriveTrain.Shaft
    gear is DriveTrain.Gear:
        charges: [s1.output, s2.input]
        ratio: 2
    engine is DriveTrain.CombustionEngine:
        charges: [s1.input]
        initial_throttle: 0.5
"""


def xyz(vector):
    return (vector.x(), vector.y(), vector.z())


@pytest.fixture(scope="module")
def loaded():
    simulation = zelk.Simulation()
    result = api.load_from_string(simulation, SCENE, BUNDLES)
    assert result.errors() == ()
    return simulation, result.assembly()


def bodies_of(assembly):
    return {body.getName().str(): body for body in assembly.getRigidBodies()}


def test_bodies_with_their_mass_pose_velocity_and_geometries(loaded):
    _, assembly = loaded
    bodies = bodies_of(assembly)
    assert isinstance(assembly.getRigidBodies(), list) and sorted(bodies) == ["Scene.arm", "Scene.base"]
    arm, base = bodies["Scene.arm"], bodies["Scene.base"]
    assert (arm.getMotionControl(), base.getMotionControl()) == (zelk.RigidBody.DYNAMICS, zelk.RigidBody.KINEMATICS)
    mass = arm.getMassProperties()
    tensor = mass.getInertiaTensor()
    assert mass.getMass() == 3
    assert [[tensor.at(row, col) for col in range(3)] for row in range(3)] == [[2, 0, 0], [0, 3, 0], [0, 0, 4]]
    # Nothing is left for the engine to compute from the ball.
    assert mass.getAutoGenerateMask() == 0
    assert base.getMassProperties().getAutoGenerateMask() & zelk.MassProperties.INERTIA
    assert xyz(arm.getCmFrame().getLocalTranslate()) == (0, 0.1, 0)
    assert xyz(arm.getLocalPosition()) == xyz(arm.getPosition()) == (1, 0, 0)
    assert xyz(arm.getVelocity()) == (0, 0, 1) and xyz(arm.getAngularVelocity()) == (0, 0, 0)

    geometries = {name: body.getGeometries() for name, body in bodies.items()}
    assert {name: [geometry.getName().str() for geometry in found] for name, found in geometries.items()} == {
        "Scene.arm": ["Scene.arm.ball"], "Scene.base": ["Scene.base.box"]}
    box = geometries["Scene.base"][0].getShape()
    ball = geometries["Scene.arm"][0].getShape()
    assert (type(box), box.getTypeName(), box.getType()) == (zelk.Box, "Box", zelk.Shape.BOX)
    assert xyz(box.getHalfExtents()) == (1, 0.5, 0.25)
    assert (type(ball), ball.getRadius()) == (zelk.Sphere, 0.25)
    assert geometries["Scene.arm"][0].getShapes()[0].getGeometry().getRigidBody().getName().str() == "Scene.arm"


def test_hinge_with_its_bodies_frames_rows_motor_and_range(loaded):
    _, assembly = loaded
    [hinge] = assembly.getConstraints()
    assert type(hinge) is zelk.Hinge and hinge.getName().str() == "Scene.h"
    assert hinge.getEnable() and hinge.getSolveType() == zelk.Constraint.DIRECT
    attachments = [hinge.getAttachmentPair().getAttachment(i) for i in (0, 1)]
    assert [attachment.getRigidBody().getName().str() for attachment in attachments] == [
        hinge.getBodyAt(0).getName().str(), hinge.getBodyAt(1).getName().str()]
    positions = {attachment.getRigidBody().getName().str(): xyz(attachment.getFrame().getLocalTranslate())
                 for attachment in attachments}
    assert positions == {"Scene.base": (0, 0, 1), "Scene.arm": (-1, 0, 1)}
    assert hinge.getAttachmentPair().getAttachment(2) is None
    # The elastic row along the normal, the other four rigid.
    assert hinge.getNumRows() == 5
    assert [hinge.getCompliance(row) for row in range(5)] == [1e-6] + [1e-10] * 4
    assert math.isnan(hinge.getCompliance(5))

    motor, limits = hinge.getMotor1D(), hinge.getRange1D()
    assert (type(motor), motor.getName().str(), motor.getEnable(), motor.getSpeed()) == (
        zelk.TargetSpeedController, "Scene.m", True, 2)
    assert (motor.getForceRange().lower(), motor.getForceRange().upper()) == (-5, 6)
    assert (type(limits), limits.getName().str(), limits.getEnable()) == (zelk.RangeController, "Scene.r", True)
    assert (limits.getRange().lower(), limits.getRange().upper()) == (-1, 0.5)
    assert not hinge.getLock1D().getEnable()
    kinds = [type(hinge.getSecondaryConstraint(i)) for i in range(hinge.getNumSecondaryConstraints())]
    assert kinds == [zelk.TargetSpeedController, zelk.RangeController, zelk.LockController, zelk.FrictionController]


def test_materials_contact_material_and_collision_groups(loaded):
    simulation, assembly = loaded
    manager = simulation.getMaterialManager()
    assert sorted(material.getName().str() for material in manager.getMaterialVector()) == ["steel", "wood"]
    steel = manager.getMaterial(zelk.Name("steel"))
    assert steel.getBulkMaterial().getDensity() == 7800
    [contact] = manager.getContactMaterialVector()
    assert {contact.getMaterial1().getName().str(), contact.getMaterial2().getName().str()} == {"steel", "wood"}
    assert manager.getContactMaterial(contact.getMaterial2(), contact.getMaterial1()).getRestitution() == 0.25
    assert contact.getFrictionCoefficient() == contact.getFrictionCoefficient(zelk.ContactMaterial.SECONDARY_DIRECTION) == 0.3
    friction = contact.getFrictionModel()
    assert type(friction) is zelk.IterativeProjectedConeFriction and friction.getEnableDirectExactConeProjection()

    geometries = {body.getName().str(): body.getGeometries()[0] for body in assembly.getRigidBodies()}
    assert geometries["Scene.base"].getMaterial().getName().str() == "steel"
    assert {name: geometry.getGroupNames() for name, geometry in geometries.items()} == {
        "Scene.base": ["Scene.g1"], "Scene.arm": ["Scene.g2"]}
    space = simulation.getSpace()
    assert space.getDisabledNamePairs() == [("Scene.g1", "Scene.g2")] and space.getDisabledIdPairs() == []
    assert not space.getEnablePair(zelk.Name("Scene.g2"), zelk.Name("Scene.g1"))


def test_power_line_units(loaded):
    _, assembly = loaded
    [power_line] = assembly.getAssemblies()
    assert type(power_line) is zelk.PowerLine and power_line.getName().str() == "TavrinPowerLine"
    assert [(type(unit), unit.getName().str(), unit.getInertia()) for unit in power_line.getUnits()] == [
        (zelk.Shaft, "Scene.s1", 2), (zelk.Shaft, "Scene.s2", 1), (zelk.CombustionEngine, "Scene.engine", 0.5)]
    assert power_line.getUnit(zelk.Name("Scene.engine")).getThrottle() == 0.5
    assert power_line.getUnit(zelk.Name("none")) is None
