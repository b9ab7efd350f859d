"""What a long-lived process keeps between loads never changes an answer:
after each change to the files on disk, the next load in this process gives
the diagnostics, model and engine values a fresh process gives."""
import json
import os
import textwrap

import pytest
from conftest import BUNDLES, NAMESPACE, api, run_child

# Loads each model and tells what a user sees of it. Run here and in a fresh
# interpreter alike.
OUTCOMES = textwrap.dedent(f"""
    def outcomes(paths, bundles):
        import ZelkTavrinPyApi as api
        import zelk
        api.set_log_level("off")
        seen = []
        for path in paths:
            result = api.load_from_file(zelk.Simulation(), path, bundles,
                                        api.OptParams().with_uuidv5("{NAMESPACE}"))
            scene = result.scene()
            assembly = result.assembly()
            bodies = sorted([body.getName().str(), body.getMassProperties().getMass()]
                            for body in (assembly.getRigidBodies() if assembly else ()))
            seen.append([list(api.get_error_strings(result.errors())), scene.toJson(True) if scene else "", bodies])
        return seen
""")
namespace = {}
exec(OUTCOMES, namespace)
outcomes = namespace["outcomes"]


def fresh_outcomes(paths, bundles):
    child = run_child(OUTCOMES + f"""
import json
print("OUTCOMES" + json.dumps(outcomes({paths!r}, {bundles!r})))
""")
    assert child.returncode == 0, child.stderr
    # The loads print their diagnostics before.
    return json.loads(child.stdout.rsplit("OUTCOMES", 1)[1])


def part(mass):
    return ("Part is Physics3D.Bodies.RigidBody:\n    is_dynamic: true\n    inertia.mass: %s\n"
            "    shape is Physics3D.Charges.Box:\n        size: Math.Vec3.from_xyz(1, 1, 1)\n" % mass)


def urdf(mass):
    return ('<robot name="arm"><link name="base"><inertial><mass value="%s"/>'
            '<inertia ixx="1" ixy="0" ixz="0" iyy="1" iyz="0" izz="1"/></inertial></link></robot>' % mass)


class Files:
    """A user bundle (its Part a link to one of two files), a model inside
    it, a model beside it importing a URDF robot, and a model that uses a
    source the bundle lacks at first."""

    def __init__(self, root):
        self.root = root
        self.bundle = root / "bundles" / "User"
        self.bundle.mkdir(parents=True)
        (self.bundle / "config.tavrin").write_text(
            'config is BundleConfig:\n    name: "User"\n    dependencies: ["Math", "Physics3D"]\n')
        (root / "parts").mkdir()
        (root / "parts" / "a.tavrin").write_text(part("1.0"))
        (root / "parts" / "b.tavrin").write_text(part("7.0"))
        os.symlink(root / "parts" / "a.tavrin", self.bundle / "Part.tavrin")
        (self.bundle / "Robot.tavrin").write_text("Robot is Physics3D.System:\n    a is User.Part\n")
        shop = root / "shop"
        shop.mkdir()
        (shop / "arm.urdf").write_text(urdf("1"))
        (shop / "Scene.tavrin").write_text(
            'import "%s" as Arm\nScene is Physics3D.System:\n    a is User.Part\n    robot is Arm\n' % (shop / "arm.urdf"))
        (shop / "Uses.tavrin").write_text("Uses is Physics3D.System:\n    e is User.Extra\n")
        self.models = [str(shop / "Scene.tavrin"), str(self.bundle / "Robot.tavrin"), str(shop / "Uses.tavrin")]
        self.bundles = BUNDLES + ":" + str(root / "bundles")

    def rewrite_keeping_times(self, path, text):
        """Rewrites a file and puts the times of it and its folder back."""
        before, folder = os.stat(path), os.stat(path.parent)
        path.write_text(text)
        os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
        os.utime(path.parent, ns=(folder.st_atime_ns, folder.st_mtime_ns))

    def keeping_folder_time(self, folder, change):
        before = os.stat(folder)
        change()
        os.utime(folder, ns=(before.st_atime_ns, before.st_mtime_ns))


def retarget(link, target):
    os.unlink(link)
    os.symlink(target, link)


CHANGES = [
    ("bundle source edited in place, same size, same second",
     lambda f: (f.root / "parts" / "a.tavrin").write_text(part("2.0"))),
    ("model inside the bundle edited in place",
     lambda f: (f.bundle / "Robot.tavrin").write_text("Robot is Physics3D.System:\n    a is User.Part\n    b is User.Part\n")),
    ("imported file edited", lambda f: (f.root / "shop" / "arm.urdf").write_text(urdf("5"))),
    ("same size, modification time put back",
     lambda f: f.rewrite_keeping_times(f.root / "parts" / "a.tavrin", part("3.0"))),
    ("source added, folder time put back",
     lambda f: f.keeping_folder_time(f.bundle, lambda: (f.bundle / "Extra.tavrin").write_text(
         "Extra is Physics3D.Bodies.RigidBody:\n    inertia.mass: 4.0\n"))),
    ("source renamed into a subfolder",
     lambda f: f.keeping_folder_time(f.bundle, lambda: ((f.bundle / "sub").mkdir(), os.rename(
         f.bundle / "Extra.tavrin", f.bundle / "sub" / "Extra.tavrin")))),
    ("source renamed back", lambda f: os.rename(f.bundle / "sub" / "Extra.tavrin", f.bundle / "Extra.tavrin")),
    ("source deleted, folder time put back",
     lambda f: f.keeping_folder_time(f.bundle, lambda: os.unlink(f.bundle / "Extra.tavrin"))),
    ("link retargeted", lambda f: retarget(f.bundle / "Part.tavrin", f.root / "parts" / "b.tavrin")),
    ("model beside the bundle edited in place",
     lambda f: (f.root / "shop" / "Scene.tavrin").write_text(
         (f.root / "shop" / "Scene.tavrin").read_text().replace("robot is Arm", "arm is Arm"))),
]


def test_each_change_loads_as_a_fresh_process_loads_it(tmp_path):
    files = Files(tmp_path)
    first = outcomes(files.models, files.bundles)
    assert first == fresh_outcomes(files.models, files.bundles)
    assert first[0][0] == [] and first[1][0] == [], first
    assert first[2][0], "User.Extra is missing at first"
    for what, change in CHANGES:
        change(files)
        here = outcomes(files.models, files.bundles)
        assert here == outcomes(files.models, files.bundles), what
        assert here == fresh_outcomes(files.models, files.bundles), what


def test_budget_is_settable_and_zero_keeps_nothing(tmp_path):
    files = Files(tmp_path)
    budget = api.reuse_budget()
    try:
        kept = outcomes(files.models, files.bundles)
        api.set_reuse_budget(0)
        assert api.reuse_budget() == 0
        assert outcomes(files.models, files.bundles) == kept
    finally:
        api.set_reuse_budget(budget)
    child = run_child("import ZelkTavrinPyApi as api\nprint(api.reuse_budget())", env={"TAVRIN_REUSE_BUDGET": "12345"})
    assert child.returncode == 0, child.stderr
    assert child.stdout.split() == ["12345"]


DEFAULT_BUDGET = 64 << 20


@pytest.mark.parametrize("text, budget", [
    ("12345", 12345),
    (" 42 ", 42),
    ("0", 0),
    ("-1", None),
    (" -1", None),
    ("+5", None),
    ("1.5", None),
    ("64MiB", None),
    ("18446744073709551616", None),
])
def test_budget_variable_is_a_count_of_bytes_or_the_default_with_a_warning(text, budget):
    child = run_child("import ZelkTavrinPyApi as api\nprint(api.reuse_budget())", env={"TAVRIN_REUSE_BUDGET": text})
    assert child.returncode == 0, child.stderr
    assert child.stdout.split()[-1] == str(DEFAULT_BUDGET if budget is None else budget)
    warned = "is not a count of bytes" in child.stdout + child.stderr
    assert warned == (budget is None), child.stdout + child.stderr


@pytest.mark.parametrize("value, error", [(True, TypeError), (False, TypeError), ("5", TypeError), (1.5, TypeError),
                                          (-1, OverflowError)])
def test_budget_is_a_count_not_a_flag(value, error):
    budget = api.reuse_budget()
    with pytest.raises(error):
        api.set_reuse_budget(value)
    assert api.reuse_budget() == budget
