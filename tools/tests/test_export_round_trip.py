"""Export, load, export: what the load-and-map tool exports of the examples
and of dart-doc's robots (massless links, frame links of negligible mass,
URDF's world link among them) loads again without a diagnostic, as model
source and as an engine file imported into a model, and exporting that load
again gives the same text up to the renaming of identifiers: the same
bodies with the same masses, tensors and poses to the export's precision.

Needs ZELKTAVRIN_LOAD, TAVRIN_BUNDLES and SOURCE_DIR in the environment;
ctest sets them."""

import glob
import os
import re
import subprocess
from fractions import Fraction

import pytest

BUNDLES = os.environ["TAVRIN_BUNDLES"]
TOOL = os.environ["ZELKTAVRIN_LOAD"]
SOURCE = os.environ["SOURCE_DIR"]
CORPUS = "/usr/share/doc/dart/data"

EXAMPLES = sorted(glob.glob(os.path.join(SOURCE, "examples", "*", "*.tavrin")))
# dart-doc's robots that load clean, with the package their meshes name;
# drchubo is left out for time (its 52 meshes export as 1.3 million tokens to
# compare).
ROBOTS = {
    "sdf/atlas/atlas_v3_no_head.urdf": None,
    "urdf/KR5/KR5 sixx R650.urdf": None,
    "urdf/wam/wam.urdf": ("herb_description", "urdf/wam"),
    "urdf/test/issue838.urdf": None,
}
CASES = [os.path.relpath(example, SOURCE) for example in EXAMPLES] + sorted(ROBOTS)


def model_of(case, tmp_path):
    if case not in ROBOTS:
        return os.path.join(SOURCE, case)
    if not os.path.isdir(CORPUS):
        pytest.skip("dart-doc is not installed (scripts/setup)")
    text = f'import "{os.path.join(CORPUS, case)}" as Imported\nScene is Physics3D.System:\n    robot is Imported\n'
    if ROBOTS[case]:
        name, folder = ROBOTS[case]
        text += f'    package is Urdf.PackagePath:\n        name: "{name}"\n        path: "{os.path.join(CORPUS, folder)}"\n'
    model = tmp_path / "Robot.tavrin"
    model.write_text(text)
    return str(model)


def load(model, *arguments):
    result = subprocess.run([TOOL, "-b", BUNDLES, *map(str, arguments), str(model)], capture_output=True, text=True,
                            timeout=120)
    assert (result.returncode, result.stdout) == (0, ""), result.stdout + result.stderr
    return result


TOKEN = re.compile(r'"[^"]*"|`[^`]*`|[A-Za-z_][A-Za-z0-9_]*|-?[0-9][0-9.]*(?:e-?[0-9]+)?|\S')


def renamed(text):
    """The text's tokens with every name and string renamed by its first
    appearance, numbers as written but a zero without its sign."""
    names = {}
    out = []
    for token in TOKEN.findall(text):
        if token[0].isalpha() or token[0] in '_"`':
            token = names.setdefault(token, f"n{len(names)}")
        elif token[0] in "-0123456789" and float(token) == 0:
            token = token.lstrip("-")
        out.append(token)
    return out


def number(token):
    return token[0] in "-0123456789"


def assert_close(written, again):
    """The same tokens up to renaming, each number equal to the precision it
    is written with: six decimals, or six digits after the first."""
    first, second = renamed(written), renamed(again)
    assert len(first) == len(second)
    for a, b in zip(first, second):
        if number(a) and number(b):
            scale = max(abs(float(a)), abs(float(b)))
            tolerance = 1.5e-6 * scale if "e" in a + b else 1.5e-6 * max(1.0, scale)
            assert abs(float(a) - float(b)) <= tolerance, (a, b)
        else:
            assert a == b


def name_of(body):
    return body.split(" is ", 1)[0].strip("`")


def bodies(text):
    """Each rigid body's model, as its lines."""
    blocks, current = [], None
    for line in text.splitlines():
        if re.match(r"\S+ is Physics3D\.Bodies\.RigidBody:$", line):
            current = [line]
            blocks.append(current)
        elif current is not None and line.startswith(" "):
            current.append(line)
        else:
            current = None
    return ["\n".join(block) for block in blocks]


@pytest.mark.parametrize("case", CASES)
def test_what_is_exported_loads_again_to_the_same(case, tmp_path):
    files = {name: tmp_path / name for name in ("A.tavrin", "A.azelk", "B.tavrin", "C.tavrin", "D.tavrin")}
    load(model_of(case, tmp_path), "--export", files["A.tavrin"], "--engine-file", files["A.azelk"])
    exported = files["A.tavrin"].read_text()
    assert bodies(exported)
    # Every body keeps its mass: none is written as zero.
    assert not re.search(r"inertia\.mass: -?0(\.0*)?$", exported, re.M)

    # The export loads again to the same bodies, masses, tensors and poses,
    # and the next round gives the same text (a fixpoint).
    load(files["A.tavrin"], "--export", files["B.tavrin"])
    again = files["B.tavrin"].read_text()
    assert_close(exported, again)
    load(files["B.tavrin"], "--export", files["C.tavrin"])
    assert renamed(files["C.tavrin"].read_text()) == renamed(again)

    # So does the engine file, imported into a model.
    importer = tmp_path / "Imports.tavrin"
    importer.write_text(f'import "{files["A.azelk"]}" as Engine\nScene is Physics3D.System:\n    engine is Engine\n')
    load(importer, "--export", files["D.tavrin"])
    imported = {name_of(body): body for body in bodies(files["D.tavrin"].read_text())}
    for original in bodies(exported):
        # The import's names are the engine's, under the importing model's.
        found = [name for name in imported if name.endswith("_" + name_of(original))]
        assert len(found) == 1, (name_of(original), found)
        assert_close(original, imported[found[0]])


def moments_below(tensor, x):
    """How many principal moments of the symmetric tensor (rows of numbers)
    lie below x: the negative pivots of tensor - x I, in exact fractions."""
    a = [[Fraction(tensor[r][c]) - (x if r == c else 0) for c in range(3)] for r in range(3)]
    negative = 0
    for k in range(3):
        negative += a[k][k] < 0
        for r in range(k + 1, 3):
            for c in range(k + 1, 3):
                a[r][c] -= a[r][k] * a[k][c] / a[k][k]
    return negative


# A cylinder of radius 0.1 mm and length 1 m, 10 kg, its tensor left to its
# shape: along its axis, and turned out of the axes, where its small moment is
# the difference of large entries.
ROD = """Scene is Physics3D.System:
    rod is Physics3D.Bodies.RigidBody:
        inertia.mass: 10
        shape is Physics3D.Charges.Cylinder:
            radius: 0.0001
            height: 1
            local_transform.rotation.x: {x}
            local_transform.rotation.y: {y}
            local_transform.rotation.z: {z}
            local_transform.rotation.w: {w}
"""


@pytest.mark.parametrize("turn", [(0, 0, 0, 1), (0.3, -0.5, 0.1, 0.8)], ids=["along y", "turned"])
def test_a_thin_rod_reads_back_with_its_principal_moments(turn, tmp_path):
    model = tmp_path / "Rod.tavrin"
    model.write_text(ROD.format(**dict(zip("xyzw", turn))))
    files = {name: tmp_path / name for name in ("A.tavrin", "B.tavrin", "B.azelk")}
    load(model, "--export", files["A.tavrin"])
    load(files["A.tavrin"], "--export", files["B.tavrin"], "--engine-file", files["B.azelk"])
    exported, again = files["A.tavrin"].read_text(), files["B.tavrin"].read_text()
    assert_close(exported, again)
    # The tensor's text is the same again at once.
    tensor_text = re.compile(r"^\s*inertia\.tensor\.e\d\d: \S+$", re.M)
    assert tensor_text.findall(again) == tensor_text.findall(exported) != []

    # The reloaded body's tensor, as the engine holds it: each principal
    # moment within the precision's relative accuracy (half a unit in the
    # sixth decimal of 0.1) of the closed form, with room for the engine's
    # own rounding.
    entries = [float(v) for v in re.findall(r"^\s*inertia: (\S+)$", files["B.azelk"].read_text(), re.M)]
    assert len(entries) == 9
    tensor = [entries[0:3], entries[3:6], entries[6:9]]
    mass, radius, length = 10, 1e-4, 1
    across = mass * (3 * radius ** 2 + length ** 2) / 12
    moments = sorted([across, across, mass * radius ** 2 / 2])
    accuracy = Fraction(5e-6) + Fraction(1e-8)
    for i, moment in enumerate(moments):
        assert moments_below(tensor, Fraction(moment) * (1 - accuracy)) <= i, (moment, tensor)
        assert moments_below(tensor, Fraction(moment) * (1 + accuracy)) >= i + 1, (moment, tensor)
