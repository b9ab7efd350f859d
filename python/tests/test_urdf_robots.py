"""Real robots: the URDF files of Debian's dart-doc package (installed by
scripts/setup), each imported into a one-line model and loaded as a user
loads it, with a Urdf.PackagePath where the robot names a package."""
import os
import re

import pytest

import ZelkTavrinPyApi as api
import zelk
from conftest import BUNDLES, EXAMPLES
from urdf_kinematics import scene

CORPUS = "/usr/share/doc/dart/data"

pytestmark = pytest.mark.skipif(not os.path.isdir(os.path.join(CORPUS, "urdf")),
                                reason="dart-doc is not installed (scripts/setup)")

# Robots written here, beside the corpus, for what it lacks: links without
# inertial data that have a shape, and visual meshes of packages.
INERTIAL = '<inertial><mass value="1"/><inertia ixx="1" ixy="0" ixz="0" iyy="1" iyz="0" izz="1"/></inertial>'
BOX = '<collision><geometry><box size="1 1 1"/></geometry></collision>'
WRITTEN = {
    "written/moving_box.urdf": f"""<robot name="arm">
  <link name="base">{INERTIAL}</link>
  <link name="box">{BOX}</link>
  <joint name="j" type="continuous"><parent link="base"/><child link="box"/><axis xyz="0 0 1"/></joint>
</robot>""",
    "written/welded_box.urdf": f"""<robot name="arm">
  <link name="base">{INERTIAL}</link>
  <link name="box">{BOX}</link>
  <joint name="j" type="fixed"><parent link="base"/><child link="box"/></joint>
</robot>""",
    "written/visual_package.urdf": f"""<robot name="arm">
  <link name="base">{INERTIAL}
    <visual><geometry><mesh filename="package://look/base.dae"/></geometry></visual>
  </link>
</robot>""",
    "written/shared_package.urdf": f"""<robot name="arm">
  <link name="base">{INERTIAL}
    <visual><geometry><mesh filename="package://arm/base.stl"/></geometry></visual>
    <collision><geometry><mesh filename="package://arm/base.stl"/></geometry></collision>
  </link>
</robot>""",
}
WRITTEN["written/visual_package_mapped.urdf"] = WRITTEN["written/visual_package.urdf"]

# The package each robot's "package://" names need, and where it lies.
PACKAGES = {
    "urdf/drchubo/drchubo.urdf": ("drchubo", "urdf/drchubo"),
    "urdf/wam/wam.urdf": ("herb_description", "urdf/wam"),
    "written/visual_package_mapped.urdf": ("look", "urdf/test"),
}

# Robots that load without a diagnostic, with the number of bodies and of
# collision meshes read from their files (every link of drchubo, atlas and
# KR5 has one; atlas's utorso has two).
CLEAN = {
    "sdf/atlas/atlas_v3_no_head.urdf": (34, 29),
    "sdf/atlas/ground.urdf": (2, 0),
    "urdf/KR5/KR5 sixx R650.urdf": (8, 7),
    "urdf/KR5/ground.urdf": (2, 0),
    "urdf/drchubo/drchubo.urdf": (52, 52),
    "urdf/wam/wam.urdf": (9, 8),
    "urdf/test/issue838.urdf": (3, 0),
    # A link without inertial data that a fixed joint holds to a link with
    # mass gets a negligible mass, and its shape.
    "written/welded_box.urdf": (2, 0),
    # Visual meshes are not mapped: one whose package no package path maps,
    # or whose file is missing, is a warning in the log.
    "written/visual_package_mapped.urdf": (1, 0),
    "written/visual_package.urdf": (1, 0),
}

# The others: each diagnostic as (code, file, line, words it names). "MODEL"
# is the importing model, any other file is the URDF itself.
FAILING = {
    # At the joint that names a link the file lacks.
    "sdf/atlas/atlas_v3.urdf": [(10023, "URDF", 715, ["could not be read", "neck_ry", "[head]"])],
    "urdf/test/invalid.urdf": [(10023, "MODEL", 1, ["could not be read", "Error document empty"])],
    "urdf/test/testWorld.urdf": [(10023, "MODEL", 1, ["could not be read", "'robot' element"])],
    # A link without inertial data has no mass: one that moves (no fixed joint
    # holds it to a link with mass) is named at its line, whatever shape it has.
    # Their missing visual meshes are only warnings.
    "urdf/test/missing_mesh.urdf": [(23, "URDF", 3, ['"base_link"', "no mass", "<inertial>"])],
    "urdf/test/missing_package.urdf": [(23, "URDF", 3, ['"base_link"', "no mass", "<inertial>"])],
    "urdf/test/invalid_mesh.urdf": [(23, "URDF", 3, ['"base_link"', "no mass"])],
    "urdf/test/primitive_geometry.urdf": [(23, "URDF", 3, ['"base_link"', "no mass"])],
    "written/moving_box.urdf": [(23, "URDF", 3, ['"box"', "no mass"])],
    # Its links only: their joints, which then join no body, are not named.
    "urdf/test/joint_properties.urdf": [(23, "URDF", 3, ['"link_0"']), (23, "URDF", 25, ['"link_1"']),
                                        (23, "URDF", 46, ['"link_2"'])],
    # Named once, at the collision mesh that is read.
    "written/shared_package.urdf": [(22, "URDF", 4, ['"arm"', "package://arm/base.stl"])],
}


def urdf_path(tmp_path, urdf):
    if urdf not in WRITTEN:
        return os.path.join(CORPUS, urdf)
    path = tmp_path / os.path.basename(urdf)
    path.write_text(WRITTEN[urdf])
    return str(path)


def model_for(tmp_path, urdf):
    package = PACKAGES.get(urdf)
    if package:
        package = (package[0], os.path.join(CORPUS, package[1]))
    path = tmp_path / "Robot.tavrin"
    path.write_text(scene(urdf_path(tmp_path, urdf), package=package))
    return str(path)


def counts(assembly):
    bodies = meshes = 0
    pending = [assembly]
    while pending:
        current = pending.pop()
        for body in current.getRigidBodies():
            bodies += 1
            for geometry in body.getGeometries():
                meshes += sum(1 for shape in geometry.getShapes()
                              if shape.getTypeName() == "Trimesh" and shape.getNumTriangles() > 0)
        pending.extend(current.getAssemblies())
    return bodies, meshes


def test_the_corpus_is_covered():
    found = {os.path.relpath(os.path.join(root, name), CORPUS)
             for root, _, names in os.walk(CORPUS) for name in names if name.endswith(".urdf")}
    assert found == (set(CLEAN) | set(FAILING)) - set(WRITTEN)


@pytest.mark.parametrize("urdf", sorted(CLEAN))
def test_clean_robots_load_with_their_meshes_and_step_without_errors(urdf, tmp_path, capfd):
    simulation = zelk.Simulation()
    result = api.load_from_file(simulation, model_for(tmp_path, urdf), BUNDLES)
    assert list(api.get_error_strings(result.errors())) == []
    assert counts(result.assembly()) == CLEAN[urdf]
    simulation.add(result.assembly())
    outputs = api.OutputSignalQueue.create()
    listener = api.OutputSignalListener(result.assembly(), result.scene(), outputs)
    simulation.add(listener, api.OutputSignalListener_RECOMMENDED_PRIO)
    for _ in range(100):
        simulation.stepForward()
    captured = capfd.readouterr()
    assert "[error]" not in captured.err + captured.out


@pytest.mark.parametrize("urdf", sorted(FAILING))
def test_failing_robots_name_the_problem_where_it_is(urdf, tmp_path, capfd):
    model = model_for(tmp_path, urdf)
    result = api.load_from_file(zelk.Simulation(), model, BUNDLES)
    texts = api.get_error_strings(result.errors())
    assert len(texts) == len(FAILING[urdf]), texts
    for error, text, (code, where, line, words) in zip(result.errors(), texts, FAILING[urdf]):
        source = model if where == "MODEL" else urdf_path(tmp_path, urdf)
        assert (error.getErrorCode(), error.getSourceId(), error.getLine()) == (code, source, line), text
        assert text.startswith(f"{source}:{line}:")
        for word in words:
            assert word in text
    capfd.readouterr()


def readme_robot_blocks():
    with open(os.path.join(os.path.dirname(os.path.abspath(EXAMPLES)), "README.md")) as readme:
        text = readme.read()
    section = text[text.index("## A URDF robot"):]
    section = section[:section.index("\n## ")]
    return re.findall(r"```\n(import .*?)```", section, re.S)


@pytest.mark.parametrize("index", [0, 1])
def test_the_readme_robot_blocks_load_and_step_without_an_error_line(index, tmp_path, capfd):
    blocks = readme_robot_blocks()
    assert len(blocks) == 2
    model = tmp_path / "Cell.tavrin"
    model.write_text(blocks[index])
    simulation = zelk.Simulation()
    result = api.load_from_file(simulation, str(model), BUNDLES)
    assert list(api.get_error_strings(result.errors())) == []
    simulation.add(result.assembly())
    for _ in range(10):
        simulation.stepForward()
    captured = capfd.readouterr()
    assert "[error]" not in captured.err + captured.out
