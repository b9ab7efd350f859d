"""The files the load-and-map tool writes: each replaces its target only once
written whole. A file-size limit or a full device ends in status 2 with the
reason; the target then stays as it was, nothing else is left beside it, and
a target that is no regular file (a device, a link to one) is never removed.
A signal that ends the tool during a write leaves nothing beside the target,
and a symbolic link, dangling or not, is kept and the file it names written.
A load with a diagnostic writes no target at all.

Needs ZELKTAVRIN_LOAD, TAVRIN_BUNDLES and SOURCE_DIR in the environment;
ctest sets them."""

import os
import resource
import signal
import stat
import struct
import subprocess
import time

import pytest

BUNDLES = os.environ["TAVRIN_BUNDLES"]
TOOL = os.environ["ZELKTAVRIN_LOAD"]
ARM = os.path.join(os.environ["SOURCE_DIR"], "examples", "arm", "Arm.tavrin")
OPTIONS = {"source": "--export", "engine file": "--engine-file"}
NAMES = {"source": "out.tavrin", "engine file": "out.azelk"}


def load(*arguments, limit=None):
    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([TOOL, "-b", BUNDLES, *arguments, ARM], capture_output=True, text=True, timeout=120,
                          preexec_fn=limited if limit is not None else None)


@pytest.mark.parametrize("kind", sorted(OPTIONS))
def test_a_written_file_replaces_its_target_whole_and_keeps_its_mode(kind, tmp_path):
    target = tmp_path / NAMES[kind]
    target.write_text("old text\n")
    target.chmod(0o640)
    result = load(OPTIONS[kind], target)
    assert result.returncode == 0, result.stderr
    assert "old text" not in target.read_text()
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert os.listdir(tmp_path) == [NAMES[kind]]


@pytest.mark.parametrize("existing", [False, True])
@pytest.mark.parametrize("kind", sorted(OPTIONS))
def test_a_file_size_limit_fails_with_the_reason_and_harms_no_file(kind, existing, tmp_path):
    target = tmp_path / NAMES[kind]
    if existing:
        target.write_text("old text\n")
    result = load(OPTIONS[kind], target, limit=1024)
    assert result.returncode == 2, result.stderr
    assert f"zelktavrin-load: cannot write {target}: File too large" in result.stderr
    assert os.listdir(tmp_path) == ([NAMES[kind]] if existing else [])
    if existing:
        assert target.read_text() == "old text\n"


@pytest.mark.parametrize("kind", sorted(OPTIONS))
def test_a_full_device_behind_a_link_fails_and_both_stay(kind, tmp_path):
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    link = tmp_path / NAMES[kind]
    link.symlink_to("/dev/full")
    result = load(OPTIONS[kind], link)
    assert result.returncode == 2, result.stderr
    assert f"cannot write {link}: No space left on device" in result.stderr
    assert link.is_symlink() and stat.S_ISCHR(os.stat("/dev/full").st_mode)
    assert os.listdir(tmp_path) == [NAMES[kind]]


def test_a_device_node_as_target_is_written_in_place_and_never_removed(tmp_path):
    node = tmp_path / "full.tavrin"
    try:
        os.mknod(node, stat.S_IFCHR | 0o666, os.makedev(1, 7))  # as /dev/full
        open(node, "wb").close()
    except OSError as error:
        pytest.skip(f"cannot make a device node here: {error}")
    result = load("--export", node)
    assert result.returncode == 2, result.stderr
    assert "No space left on device" in result.stderr
    assert stat.S_ISCHR(os.lstat(node).st_mode)
    assert os.listdir(tmp_path) == ["full.tavrin"]


# A load with a diagnostic writes neither target: a good save made before
# stays byte for byte, no file is made where there was none, and each
# target is said not written; a mapping's diagnostic counts as the
# language's does.
@pytest.mark.parametrize("mistake,diagnostic", [("geometry.size:", "geometry.sise:"),
                                               ("inertia.mass: 2.0", "inertia.mass: -2.0")])
def test_a_load_with_a_diagnostic_writes_no_target(mistake, diagnostic, tmp_path):
    kept = {kind: tmp_path / f"kept{os.path.splitext(NAMES[kind])[1]}" for kind in OPTIONS}
    good = subprocess.run([TOOL, "-b", BUNDLES, *[a for kind in OPTIONS for a in (OPTIONS[kind], kept[kind])], ARM],
                          capture_output=True, text=True, timeout=120)
    assert good.returncode == 0, good.stderr
    before = {kind: kept[kind].read_bytes() for kind in OPTIONS}
    broken = tmp_path / "Broken.tavrin"
    with open(ARM) as arm:
        broken.write_text(arm.read().replace(mistake, diagnostic, 1))
    fresh = {kind: tmp_path / f"fresh{os.path.splitext(NAMES[kind])[1]}" for kind in OPTIONS}
    for targets in (kept, fresh):
        run = subprocess.run([TOOL, "-b", BUNDLES, *[a for kind in OPTIONS for a in (OPTIONS[kind], targets[kind])],
                              broken], capture_output=True, text=True, timeout=120)
        assert run.returncode == 1, run.stdout + run.stderr
        assert "Broken.tavrin:" in run.stdout
        for kind, what in (("source", "the export"), ("engine file", "the engine file")):
            assert (f"zelktavrin-load: {what} {targets[kind]} is not written, as the load has diagnostics"
                    in run.stderr), run.stderr
    assert {kind: kept[kind].read_bytes() for kind in OPTIONS} == before
    assert sorted(os.listdir(tmp_path)) == sorted(["Broken.tavrin", *[p.name for p in kept.values()]])


def test_a_missing_directory_is_named_with_the_reason(tmp_path):
    target = tmp_path / "missing" / "out.tavrin"
    result = load("--export", target)
    assert result.returncode == 2
    assert f"cannot write {target}: No such file or directory" in result.stderr


@pytest.mark.parametrize("kind", sorted(OPTIONS))
def test_a_dangling_link_is_kept_and_the_file_it_names_written(kind, tmp_path):
    (tmp_path / "real").mkdir()
    link = tmp_path / NAMES[kind]
    named = os.path.join("real", NAMES[kind])
    link.symlink_to(named)
    result = load(OPTIONS[kind], link)
    assert result.returncode == 0, result.stderr
    assert link.is_symlink() and os.readlink(link) == named
    assert "arm" in (tmp_path / named).read_text()
    assert sorted(os.listdir(tmp_path)) == sorted([NAMES[kind], "real"])
    assert os.listdir(tmp_path / "real") == [NAMES[kind]]


def test_a_link_into_a_missing_folder_fails_saying_where_it_leads(tmp_path):
    link = tmp_path / "out.tavrin"
    link.symlink_to(tmp_path / "missing" / "out.tavrin")
    result = load("--export", link)
    assert result.returncode == 2
    assert (f"cannot write {link}: No such file or directory (the link leads to {tmp_path}/missing/out.tavrin)"
            in result.stderr)
    assert link.is_symlink() and os.listdir(tmp_path) == ["out.tavrin"]


@pytest.fixture(scope="module")
def plate(tmp_path_factory):
    """A body with a mesh of 45,000 triangles, whose export takes a while."""
    folder = tmp_path_factory.mktemp("plate")
    n = 150
    lines = [f"v {i / n} {j / n} {(i * j % 7) / (7 * n)}" for i in range(n + 1) for j in range(n + 1)]
    for i in range(n):
        for j in range(n):
            a = i * (n + 1) + j + 1
            lines += [f"f {a} {a + n + 1} {a + 1}", f"f {a + 1} {a + n + 1} {a + n + 2}"]
    (folder / "plate.obj").write_text("\n".join(lines) + "\n")
    model = folder / "Plate.tavrin"
    model.write_text(f"""Scene is Physics3D.System:
    plate is Physics3D.Bodies.RigidBody:
        inertia.mass: 1
        inertia.tensor.e00: 1
        inertia.tensor.e11: 1
        inertia.tensor.e22: 1
        mesh is Physics3D.Charges.ExternalTriMeshGeometry:
            path: "{folder / 'plate.obj'}"
""")
    return model


def stopped(process):
    """Whether the process is stopped (or gone)."""
    try:
        with open(f"/proc/{process.pid}/stat") as stat_file:
            return stat_file.read().rsplit(")", 1)[1].split()[0] in "TtZX"
    except FileNotFoundError:
        return True


def stopped_in_the_write(process, folder):
    """Stops the process once a new file is beside the target and tells
    whether it is still there once stopped (the write then is half way);
    false when the process wrote its file before it could be stopped."""
    while process.poll() is None:
        if len(os.listdir(folder)) > 1:
            process.send_signal(signal.SIGSTOP)
            while not stopped(process):
                time.sleep(0.001)
            if len(os.listdir(folder)) > 1:
                return True
            process.send_signal(signal.SIGCONT)
    return False


@pytest.mark.parametrize("name,ignored", [("SIGINT", False), ("SIGTERM", False), ("SIGHUP", False),
                                          ("SIGHUP", True)])
def test_a_signal_during_the_write_leaves_nothing_beside_the_target(name, ignored, plate, tmp_path):
    number = getattr(signal, name)
    target = tmp_path / "out.tavrin"

    def dispositions():
        for ending in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(ending, signal.SIG_DFL)
        if ignored:
            signal.signal(number, signal.SIG_IGN)

    # The write takes some 20 ms: a busy machine may miss it, and the
    # export is tried again.
    for _ in range(5):
        target.write_text("old text\n")
        process = subprocess.Popen([TOOL, "-b", BUNDLES, "--export", target, plate], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, preexec_fn=dispositions)
        caught = stopped_in_the_write(process, tmp_path)
        if caught:
            process.send_signal(number)
            process.send_signal(signal.SIGCONT)
        stdout, stderr = process.communicate(timeout=60)
        if caught:
            break
    assert caught, "every write ended before a signal could reach it"
    assert os.listdir(tmp_path) == ["out.tavrin"]
    if ignored:
        assert (process.returncode, stdout) == (0, ""), stdout + stderr
        assert "plate" in target.read_text()
    else:
        assert process.returncode == -number, stderr
        assert target.read_text() == "old text\n"


@pytest.mark.skipif(os.environ.get("ZT_SANITIZED") == "1",
                    reason="the sanitizer's allocator takes more address space than any bound here")
def test_a_save_without_the_memory_to_load_it_again_is_written_and_said_unchecked(tmp_path):
    """A body with a binary STL of 300,000 triangles loads in under 100 MB of
    address space; its save, which writes the mesh into the model text, needs
    well over 150 MB to load again. Under a bound of 150 MB the save is
    written whole and answered as the load was, its check said as not made."""
    triangles = 300000
    mesh = tmp_path / "ribbon.stl"
    record = struct.Struct("<12fH")
    with open(mesh, "wb") as out:
        out.write(bytes(80) + struct.pack("<I", triangles))
        for i in range(triangles // 2):
            a, b, c, d = (i, 0, 0), (i + 1, 0, 0), (i, 1, 0), (i + 1, 1, 0)
            out.write(record.pack(0, 0, 1, *a, *b, *c, 0) + record.pack(0, 0, 1, *b, *d, *c, 0))
    model = tmp_path / "Ribbon.tavrin"
    model.write_text(f"""Scene is Physics3D.System:
    ground is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        mesh is Physics3D.Charges.ExternalTriMeshGeometry:
            path: "{mesh}"
""")
    target = tmp_path / "out.tavrin"

    def bounded():
        resource.setrlimit(resource.RLIMIT_AS, (150 << 20, 150 << 20))
    result = subprocess.run([TOOL, "-b", BUNDLES, "--export", target, model], capture_output=True, text=True,
                            timeout=120, preexec_fn=bounded)
    assert result.returncode == 0, result.stderr
    assert (f"The export {target} is not loaded again to check it: there is not memory enough to load it"
            in result.stderr)
    assert result.stdout == ""
    assert target.read_text().count("Math.Vec3.from_xyz(") == triangles // 2 * 2 + 2
    # The save loaded by itself under the same bound is said too large, by
    # either tool, and not as a fault of the model.
    for tool in (TOOL, os.path.join(os.path.dirname(TOOL), "tavrin-load")):
        result = subprocess.run([tool, "-b", BUNDLES, target], capture_output=True, text=True, timeout=120,
                                preexec_fn=bounded)
        name = os.path.basename(tool)
        assert result.returncode == 2, (name, result.stderr)
        assert f"{name}: out of memory: the model or a file it names is too large to load" in result.stderr, name
        assert result.stdout == "", name
