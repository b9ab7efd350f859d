"""A save keeps every contact and geometry value a load reads. A scene of
five materials, a surface-contact model of each friction kind and flag
(constant normal force, depth-scaled, an approximated cone of two solve
types, a secondary coefficient without orientation, friction oriented by a
body and by a geometry), restitutions, adhesion, collision groups with a
disabled pair, and a geometry left out of its body's mass, saved by Python's
exporter at 17 digits, by the load tool's export and by its engine file
imported by a two-line model, reloads five rounds to the same engine values.
What a save cannot write (terrains, shovels, visuals) is said once, by
name."""
import os
import re
import subprocess

import pytest
from conftest import BUNDLES, api, zelk

MATERIALS = """\
const Steel is Physics.Charges.LinearElasticMaterial:
    unique_name: "steel"
    density: 7800
const Wood is Physics.Charges.LinearElasticMaterial:
    unique_name: "wood"
    density: 600
    youngs_modulus: 1e10
const Rubber is Physics.Charges.LinearElasticMaterial:
    unique_name: "rubber"
    density: 1100
const Ice is Physics.Charges.LinearElasticMaterial:
    unique_name: "ice"
    density: 917
const Sand is Physics.Charges.LinearElasticMaterial:
    unique_name: "sand"
    density: 1600
"""

BODIES = """\
Scene is Physics3D.System:
    ground is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        plate is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(4, 4, 0.2)
            material: Steel
    crate is Physics3D.Bodies.RigidBody:
        kinematics.local_transform.position: Math.Vec3.from_xyz(0, 0, 1)
        shell is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(0.5, 0.5, 0.5)
            material: Wood
        ghost is Physics3D.Charges.Sphere:
            radius: 0.3
            material: Rubber
            include_in_mass_properties: false
    puck is Physics3D.Bodies.RigidBody:
        kinematics.local_transform.position: Math.Vec3.from_xyz(1, 0, 1)
        disc is Physics3D.Charges.Cylinder:
            radius: 0.2
            height: 0.1
            material: Ice
            local_transform.rotation: Math.Quat.angle_axis(0.5, Math.Vec3.Z_AXIS())
        lump is Physics3D.Charges.Sphere:
            radius: 0.1
            material: Sand
    pads is Simulation.CollisionGroup:
        geometries: [crate.shell]
    feet is Simulation.CollisionGroup:
        geometries: [puck.disc, puck.lump]
    apart is Simulation.DisableCollisionPair:
        group1: pads
        group2: feet
"""

# Each row: the pair's materials and the lines of its friction (12 spaces),
# with the contact model's own lines (8 spaces) before them.
FRICTIONS = {
    "constant normal force": ("Steel", "Sand", "", "DryConstantNormalForceFriction",
                              "coefficient: 0.6\n            normal_force: 40"),
    "depth-scaled constant normal force": ("Wood", "Rubber", "", "DryDepthScaledConstantNormalForceFriction",
                                           "coefficient: 0.7\n            normal_force: 20"),
    "approximated cone": ("Steel", "Wood", "", "DryConeFriction",
                          "coefficient: 0.3\n            .zelk_approximate_cone_friction: true"),
    "approximated cone solved iteratively": ("Ice", "Sand", "", "DryConeFriction",
                                             "coefficient: 0.4\n            .zelk_approximate_cone_friction: true\n"
                                             "            .zelk_friction_solve_type: \"ITERATIVE\""),
    "cone solved directly and iteratively": ("Wood", "Sand", "", "DryConeFriction",
                                             "coefficient: 0.35\n"
                                             "            .zelk_friction_solve_type: \"DIRECT_AND_ITERATIVE\""),
    "box with a secondary coefficient": ("Steel", "Rubber", "        normal_restitution: 0.4\n", "DryBoxFriction",
                                         "coefficient: 0.45\n            secondary_coefficient is Real: 0.25"),
    "scaled box": ("Steel", "Ice", "        adhesion becomes Physics.Interactions.Adhesion.ConstantForceAdhesion:\n"
                   "            force: 3\n", "DryScaleBoxFriction",
                   "coefficient: 0.05\n            .zelk_friction_solve_type: \"ITERATIVE\""),
    "default": ("Wood", "Ice", "        tangential_restitution: 0.1\n", "DefaultDryFriction",
                "coefficient: 0.2\n            .zelk_friction_solve_type: \"SPLIT\""),
    "oriented by a body": ("Rubber", "Ice", "", "DryBoxFriction",
                           "coefficient: 0.5\n            secondary_coefficient is Real: 0.15\n"
                           "            reference_body is Physics3D.Bodies.RigidBody: crate\n"
                           "            primary_direction is Math.Vec3: Math.Vec3.from_xyz(0, 1, 0)"),
    "oriented by a geometry": ("Rubber", "Sand", "        normal_flexibility becomes "
                               "Physics.Interactions.SurfaceContact.PatchElasticity:\n            stiffness: 5e7\n",
                               "DryScaleBoxFriction",
                               "coefficient: 0.55\n            secondary_coefficient is Real: 0.35\n"
                               "            reference_geometry is Physics3D.Charges.Cylinder: puck.disc\n"
                               "            primary_direction is Math.Vec3: Math.Vec3.from_xyz(0.6, 0.8, 0)"),
    "oriented cone by a body": ("Rubber", "Rubber", "", "DryConeFriction",
                                "coefficient: 0.25\n            secondary_coefficient is Real: 0.05\n"
                                "            .zelk_approximate_cone_friction: true\n"
                                "            reference_body is Physics3D.Bodies.RigidBody: puck\n"
                                "            primary_direction is Math.Vec3: Math.Vec3.from_xyz(0, 0, 1)"),
}


def scene():
    text = MATERIALS + BODIES
    for i, (first, second, own, kind, friction) in enumerate(FRICTIONS.values()):
        text += (f"    contact_{i} is Physics.Interactions.SurfaceContact.Model:\n"
                 f"        material_1: {first}\n        material_2: {second}\n{own}"
                 f"        friction becomes Physics.Interactions.Dissipation.{kind}:\n            {friction}\n")
    return text


def key(name):
    """A body's or geometry's name without what a save and an import put
    before it."""
    return re.sub(r"^(?:(?:Scene|Imported|engine)_)*", "", name.split(".")[-1])


def vec(v):
    return (v.x(), v.y(), v.z())


class Load:
    """A load of `path` in a simulation of its own."""

    def __init__(self, path):
        self.simulation = zelk.Simulation()
        self.result = api.load_from_file(self.simulation, str(path), BUNDLES)
        assert list(api.get_error_strings(self.result.errors())) == []
        self.simulation.add(self.result.assembly())

    def bodies(self):
        found, pending = [], [self.result.assembly()]
        while pending:
            current = pending.pop()
            found.extend(current.getRigidBodies())
            pending.extend(current.getAssemblies())
        return found

    def engine(self):
        """Every contact and geometry value the engine holds, named by what
        a save keeps: materials by name, bodies by key, geometries by their
        body and place in it."""
        frames = {}
        geometries = {}
        for body in self.bodies():
            frames[int(body.getFrame().this)] = key(body.getName().str())
            for i, geometry in enumerate(body.getGeometries()):
                where = (key(body.getName().str()), i)
                frames[int(geometry.getFrame().this)] = where
                geometries[where] = geometry
        manager = self.simulation.getMaterialManager()
        materials = {m.getName().str(): (m.getBulkMaterial().getDensity(), m.getBulkMaterial().getYoungsModulus())
                     for m in manager.getMaterialVector()}
        contacts = {}
        for contact in manager.getContactMaterialVector():
            friction = contact.getFrictionModel()
            values = {"class": type(friction).__name__, "solve": friction.getSolveType(),
                      "coefficients": (contact.getFrictionCoefficient(0), contact.getFrictionCoefficient(1)),
                      "restitution": (contact.getRestitution(), contact.getTangentialRestitution(0),
                                      contact.getTangentialRestitution(1)),
                      "adhesion": (contact.getAdhesion(), contact.getAdhesiveOverlap()),
                      "elasticity": (contact.getYoungsModulus(), contact.getDamping(),
                                     contact.getUseContactAreaApproach())}
            if hasattr(friction, "getEnableDirectExactConeProjection"):
                values["exact cone"] = friction.getEnableDirectExactConeProjection()
            if hasattr(friction, "getNormalForceMagnitude"):
                values["normal force"] = (friction.getNormalForceMagnitude(), friction.getEnableScaleWithDepth())
            if hasattr(friction, "getReferenceFrame") and friction.getReferenceFrame():
                direction = friction.getPrimaryDirection()
                values["oriented"] = (frames.get(int(friction.getReferenceFrame().this)), vec(direction))
            pair = tuple(sorted((contact.getMaterial1().getName().str(), contact.getMaterial2().getName().str())))
            contacts[pair] = values
        space = self.simulation.getSpace()
        shapes = {where: (g.getEnableCollisions(), g.getEnableMassProperties(), g.getMaterial().getName().str())
                  for where, g in geometries.items()}
        # Which geometries the groups keep apart, by name-free pairs.
        apart = sorted((a, b) for a, ga in geometries.items() for b, gb in geometries.items() if a < b and any(
            not space.getEnablePair(zelk.Name(p), zelk.Name(q)) for p in ga.getGroupNames() for q in gb.getGroupNames()))
        masses = {key(body.getName().str()): body.getMassProperties().getMass() for body in self.bodies()}
        return {"materials": materials, "contacts": contacts, "shapes": shapes, "apart": apart, "masses": masses}


def run_tool(*arguments):
    tool = subprocess.run([os.environ["ZELKTAVRIN_LOAD"], "-b", BUNDLES, *map(str, arguments)], capture_output=True,
                          text=True, timeout=120)
    return tool


def save(route, load, model, folder, round_):
    """Saves `load` (loaded from `model`) by `route`; returns the model the
    next round loads."""
    written = folder / f"Saved{round_}.tavrin"
    if route == "python":
        written.write_text(api.ZelkToTavrinMapper(load.simulation, api.ZelkToTavrinTrimeshMode_INLINE, 17)
                           .assemblyToTavrin(load.result.assembly()))
        return written
    if route == "the tool's export":
        tool = run_tool("--export", written, model)
        assert (tool.returncode, tool.stdout) == (0, ""), tool.stdout + tool.stderr
        return written
    engine_file = folder / f"Saved{round_}.azelk"
    tool = run_tool("--engine-file", engine_file, model)
    assert (tool.returncode, tool.stdout) == (0, ""), tool.stdout + tool.stderr
    written.write_text(f'import "{engine_file}" as Engine\nImported is Physics3D.System:\n    engine is Engine\n')
    return written


ROUTES = ["python", "the tool's export", "the tool's engine file"]


def close(a, b, tolerance):
    if isinstance(a, float) and isinstance(b, float):
        return abs(a - b) <= tolerance * max(1.0, abs(a), abs(b))
    if isinstance(a, (tuple, list)) and isinstance(b, (tuple, list)):
        return len(a) == len(b) and all(close(x, y, tolerance) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(close(a[k], b[k], tolerance) for k in a)
    return a == b


# Every row of the table, by each route, five rounds: the engine holds what
# the first load holds (to the digits the route writes).
@pytest.mark.parametrize("route", ROUTES)
def test_every_contact_and_geometry_value_reloads_five_rounds(route, tmp_path):
    model = tmp_path / "Scene.tavrin"
    model.write_text(scene())
    first = Load(model)
    expected = first.engine()
    # What the table asks, in the first load itself.
    contacts = expected["contacts"]
    assert contacts[("sand", "steel")]["normal force"] == (40.0, False)
    assert contacts[("rubber", "wood")]["normal force"] == (20.0, True)
    assert contacts[("steel", "wood")]["exact cone"] is False
    assert (contacts[("ice", "sand")]["exact cone"], contacts[("ice", "sand")]["solve"]) == (False, 2)
    assert contacts[("rubber", "steel")]["coefficients"] == (0.45, 0.25)
    assert contacts[("ice", "rubber")]["oriented"] == ("crate", (0.0, 1.0, 0.0))
    assert contacts[("rubber", "sand")]["oriented"][0] == ("puck", 0)
    assert contacts[("rubber", "rubber")]["oriented"] == ("puck", (0.0, 0.0, 1.0))
    assert expected["shapes"][("crate", 1)] == (True, False, "rubber")
    assert expected["apart"]
    tolerance = 1e-15 if route == "python" else 1e-6
    load = first
    for round_ in range(5):
        model = save(route, load, model, tmp_path, round_)
        load = Load(model)
        again = load.engine()
        for part in expected:
            assert close(again[part], expected[part], tolerance), (route, round_, part, again[part], expected[part])


TERRAINS = """\
const Dirt is Terrain.MaterialLibrary.dirt_1
const Clay is Terrain.TerrainMaterial:
    unique_name: "sand_1"
    density: 1500
Site is Physics3D.System:
    library is Terrain.Terrain:
        material: Dirt
    own is Terrain.Terrain:
        material: Clay
        kinematics.local_transform.position: Math.Vec3.from_xyz(20, 0, 0)
    plain is Terrain.Terrain:
        kinematics.local_transform.position: Math.Vec3.from_xyz(40, 0, 0)
    bucket is Physics3D.Bodies.RigidBody:
        blade is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(1, 1, 0.1)
    blade is Physics3D.Bodies.RigidBody:
        edge is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(1, 0.1, 0.1)
    dig is Terrain.Shovel:
        body: bucket
    scrape is Terrain.Shovel:
        body: blade
"""


def left_out(log):
    return [line for line in log.splitlines() if "leaves out" in line]


# A save writes no terrain and no shovel: it says so once, naming them.
def test_a_save_names_the_terrains_and_shovels_it_leaves_out(tmp_path, capfd):
    model = tmp_path / "Site.tavrin"
    model.write_text(TERRAINS)
    load = Load(model)
    capfd.readouterr()
    api.ZelkToTavrinMapper(load.simulation, api.ZelkToTavrinTrimeshMode_INLINE, 17).assemblyToTavrin(
        load.result.assembly())
    lines = left_out("".join(capfd.readouterr()))
    assert len(lines) == 1, lines
    assert ("The save of Site leaves out the terrains Site.library, Site.own and Site.plain and the shovels of "
            "Site.bucket and Site.blade, as a save writes no terrain and no shovel") in lines[0]


VISUALS = """\
Scene is Physics3D.System:
    crate is Physics3D.Bodies.RigidBody:
        shell is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(0.5, 0.5, 0.5)
        look is Visuals.Geometries.Box:
            size: Math.Vec3.from_xyz(0.5, 0.5, 0.5)
        lamp is Visuals.Geometries.Sphere:
            radius: 0.1
        mesh is Visuals.Geometries.ExternalTriMeshGeometry:
            path: "{mesh}"
            scale: Math.Vec3.from_xyz(2, 2, 2)
            material becomes Visuals.Materials.TextureMaterial:
                path: "{texture}"
"""

OBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"


def visuals_scene(tmp_path):
    (tmp_path / "mesh.obj").write_text(OBJ)
    (tmp_path / "skin.png").write_bytes(b"\x89PNG\r\n\x1a\n")
    model = tmp_path / "Scene.tavrin"
    model.write_text(VISUALS.format(mesh=tmp_path / "mesh.obj", texture=tmp_path / "skin.png"))
    return model


# The tool's save holds no visual: it says which, and the save loads.
def test_the_tools_save_names_the_visuals_it_leaves_out(tmp_path):
    model = visuals_scene(tmp_path)
    written = tmp_path / "Saved.tavrin"
    tool = run_tool("--export", written, model)
    assert (tool.returncode, tool.stdout) == (0, ""), tool.stderr
    lines = left_out(tool.stderr)
    assert len(lines) == 1, tool.stderr
    assert "leaves out the visuals Scene.crate.look, Scene.crate.lamp and Scene.crate.mesh" in lines[0]
    assert "Visuals." not in written.read_text()
    Load(written)


# Saved after a viewer showed the scene (twice, with its debug view), the
# save is the save of the scene not shown: the viewer's geometries are no
# part of it, so the same visuals are named left out and no render data.
def test_a_save_after_the_viewer_is_the_save_of_the_scene_not_shown(tmp_path, capfd):
    zelkOSG = pytest.importorskip("zelkOSG")
    model = visuals_scene(tmp_path)
    load = Load(model)

    def saved():
        capfd.readouterr()
        text = api.ZelkToTavrinMapper(load.simulation, api.ZelkToTavrinTrimeshMode_INLINE, 17).assemblyToTavrin(
            load.result.assembly())
        # Each line without its time and place.
        return text, [line.split("] ")[-1] for line in left_out("".join(capfd.readouterr()))]

    unshown, said = saved()
    root = zelkOSG.ExampleApplication().getRoot()
    assert api.addVisuals(load.result, root)
    assert api.addVisuals(load.result, root, True)
    assert saved() == (unshown, said)
    assert len(said) == 1, said
    assert "leaves out the visuals Scene.crate.look, Scene.crate.lamp and Scene.crate.mesh" in said[0]
    assert "render data" not in said[0]
    assert "Visuals." not in unshown
    written = tmp_path / "Saved.tavrin"
    written.write_text(unshown)
    Load(written)
