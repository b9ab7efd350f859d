"""The files the load-and-map tool writes: each replaces its target only once
written whole. A file-size limit or a full device ends in status 2 with the
reason; the target then stays as it was, nothing else is left beside it, and
a target that is no regular file (a device, a link to one) is never removed.

Needs ZELKTAVRIN_LOAD, TAVRIN_BUNDLES and SOURCE_DIR in the environment;
ctest sets them."""

import os
import resource
import stat
import subprocess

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


def test_a_missing_directory_is_named_with_the_reason(tmp_path):
    target = tmp_path / "missing" / "out.tavrin"
    result = load("--export", target)
    assert result.returncode == 2
    assert f"cannot write {target}: No such file or directory" in result.stderr
