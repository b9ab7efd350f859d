"""Loads from files and strings, their options, results and diagnostics."""
import json
import multiprocessing
import os

import pytest
from conftest import BUNDLES, NAMESPACE, PENDULUM, THROWN, api, tavrin, zelk

RED = "\x1b[1m\x1b[38;2;255;000;000m"
BOLD = "\x1b[1m"
RESET = "\x1b[0m"


def body_names(assembly):
    return [body.getName().str() for body in assembly.getRigidBodies()]


@pytest.mark.parametrize("options", [(), (api.OptParams(),), (api.OptParams().with_model_name("Pendulum"),)])
def test_file_loads_alike_with_and_without_options(simulation, options):
    result = api.load_from_file(simulation, PENDULUM, BUNDLES, *options)
    assert result.errors() == ()
    assert result.scene().getName() == "Pendulum"
    assert isinstance(result.scene(), tavrin.Physics3D_System)
    assert body_names(result.assembly()) == ["Pendulum.rod"]


def test_string_load_takes_the_named_model_or_the_last(simulation):
    two = THROWN + "Other is Physics3D.System\n"
    assert api.load_from_string(simulation, two, BUNDLES).scene().getName() == "Other"
    named = api.load_from_string(simulation, two, BUNDLES, api.OptParams().with_model_name("Scene"))
    assert named.scene().getName() == "Scene"
    assert sorted(body_names(named.assembly())) == ["Scene.ball", "Scene.rest"]
    assert named.to_zelk_mapper().getSourceId() == "<unknown>"


def test_uuid_namespace_gives_the_same_uuids_on_every_load(simulation):
    options = api.OptParams().with_uuidv5(NAMESPACE)
    first = api.load_from_file(simulation, PENDULUM, BUNDLES, options)
    second = api.load_from_file(simulation, PENDULUM, BUNDLES, options)
    plain = api.load_from_file(simulation, PENDULUM, BUNDLES)
    assert first.scene().getUuid() == second.scene().getUuid()
    assert first.scene().rod.getUuid() == second.scene().rod.getUuid()
    assert plain.scene().getUuid() != first.scene().getUuid()


def random_uuids(_=None):
    scene = api.load_from_file(zelk.Simulation(), PENDULUM, BUNDLES).scene()
    return [str(scene.getUuid()), str(scene.rod.getUuid())]


def test_forked_processes_do_not_repeat_random_uuids():
    parent = random_uuids()  # the parent's generator is seeded before the fork
    with multiprocessing.get_context("fork").Pool(2) as pool:
        children = pool.map(random_uuids, range(2), chunksize=1)
    made = parent + random_uuids() + [uuid for child in children for uuid in child]
    assert len(set(made)) == len(made), made


def test_options_are_values():
    empty = api.OptParams()
    named = empty.with_model_name("Scene")
    assert (empty.model_name(), empty.uuidv5_namespace_id()) == (None, None)
    assert named.model_name() == "Scene"
    assert named.with_uuidv5(NAMESPACE).uuidv5_namespace_id() == NAMESPACE
    assert named.with_uuidv5("not-a-uuid").uuidv5_namespace_id() is None
    assert empty.with_model_name("").model_name() == ""


def test_diagnostics_arrive_in_the_result_and_are_printed_in_bold_red(simulation, capfd):
    result = api.load_from_string(simulation, "Scene is Physics3D.System:\n    x is\n", BUNDLES)
    errors = result.errors()
    assert errors and all(isinstance(error, tavrin.Error) for error in errors)
    first = errors[0]
    assert (first.getLine(), first.getSourceId()) == (2, "<no file>")
    assert 10000 < first.getErrorCode() < 20000
    texts = api.get_error_strings(errors)
    assert texts[0].startswith("<no file>:2:")
    out = capfd.readouterr().out
    assert out == "".join(RED + text + "\n" + RESET for text in texts)
    # The empty scene maps into an assembly that holds only the power line.
    assert result.scene().getTypeList() == ("tavrin::Core::Object",)
    assert body_names(result.assembly()) == []
    assert [sub.getName().str() for sub in result.assembly().getAssemblies()] == ["TavrinPowerLine"]


def test_outdated_bundle_dependency_prints_the_migration_hint(tmp_path, simulation, capfd):
    bundle = tmp_path / "Mine"
    bundle.mkdir()
    (bundle / "config.tavrin").write_text(
        'config is BundleConfig:\n    name: "Mine"\n    version: "1.0"\n    dependencies: ["Physics==0.14.0"]\n')
    model = bundle / "Thing.tavrin"
    model.write_text("Thing is Physics3D.System\n")
    result = api.load_from_file(simulation, str(model), BUNDLES + ":" + str(bundle))
    assert 30011 in [error.getErrorCode() for error in result.errors()]
    assert api.check_if_migrate_hint_is_justified("0.15.8", result.errors()) == "0.14.0"
    assert api.check_if_migrate_hint_is_justified("0.14.0", result.errors()) == ""
    out = capfd.readouterr().out
    assert out.endswith(BOLD + "Dependency errors might be due to upgrade. If so, try running: "
                        "tavrin_migrate --from-version 0.14.0 " + str(model) + "\n" + RESET)


@pytest.mark.parametrize("bundles, named", [
    ("/no/such/dir", "/no/such/dir"),
    (BUNDLES + "::" + BUNDLES, ""),
    ("", ""),
])
def test_missing_bundle_directory_raises_runtime_error(simulation, bundles, named):
    message = 'No such file or directory "%s" ' % named
    with pytest.raises(RuntimeError) as raised:
        api.load_from_file(simulation, PENDULUM, bundles)
    assert str(raised.value) == message
    with pytest.raises(RuntimeError, match="No such file"):
        api.serialize_file(PENDULUM, bundles)
    with pytest.raises(RuntimeError, match="No such file"):
        api.parse_and_evaluate_string(bundles, THROWN, "")


# One bundle folder in the spellings a user writes, each searched once; a
# bundle given one folder too deep is one diagnostic naming the folder above,
# as the tools give it.
BUNDLE_SPELLINGS = {
    "the same folder twice": (lambda link: f"{BUNDLES}:{BUNDLES}", []),
    "relative, with and without ./": (lambda link: "bundles:./bundles", []),
    "a symbolic link to it": (lambda link: f"{link}:{BUNDLES}", []),
    "a bundle of it again": (lambda link: f"{BUNDLES}:./bundles/Math", []),
    "a bundle one folder too deep": (lambda link: "bundles/Physics3D", [30013]),
    "the same, through a link": (lambda link: f"{link}/Physics3D", [30013]),
}


@pytest.mark.parametrize("spelling", sorted(BUNDLE_SPELLINGS))
def test_bundle_path_spellings_load_as_the_tools_load_them(spelling, simulation, tmp_path, monkeypatch, capfd):
    link = tmp_path / "link"
    link.symlink_to(os.path.abspath(BUNDLES))
    monkeypatch.chdir(os.path.dirname(os.path.abspath(BUNDLES)))
    bundles, codes = BUNDLE_SPELLINGS[spelling]
    result = api.load_from_file(simulation, PENDULUM, bundles(link))
    assert [error.getErrorCode() for error in result.errors()] == codes
    texts = list(api.get_error_strings(result.errors()))
    above = os.path.realpath(BUNDLES)
    for text in texts:
        assert text.startswith(os.path.join(above, "Physics3D", "config.tavrin") + ":")
        assert text.endswith("is the bundle Physics3D, one folder too deep: the bundle Math it needs is beside it in "
                             f"{above}, the folder of bundles to give instead")
    assert capfd.readouterr().out.count("one folder too deep") == len(codes)


def test_file_as_bundle_path_raises_as_a_missing_one(simulation):
    with pytest.raises(RuntimeError) as raised:
        api.load_from_file(simulation, PENDULUM, BUNDLES + ":" + PENDULUM)
    assert str(raised.value) == 'No such file or directory "%s" ' % PENDULUM


def test_directory_as_model_file_is_a_diagnostic_naming_it(simulation):
    directory = os.path.abspath(os.path.dirname(PENDULUM))
    for load in (lambda: api.load_from_file(simulation, directory, BUNDLES),
                 lambda: api.load_from_file(None, directory, BUNDLES)):
        result = load()
        assert [error.getErrorCode() for error in result.errors()] == [30012]
        assert api.get_error_strings(result.errors())[0].endswith('"%s" is a directory' % directory)


def test_load_without_simulation_maps_a_free_assembly():
    result = api.load_from_file(None, PENDULUM, BUNDLES)
    assert result.errors() == ()
    assert body_names(result.assembly()) == ["Pendulum.rod"]
    assert result.to_zelk_mapper().getSimulation() is None


def test_json_dump_lists_every_registered_object(capfd):
    options = api.OptParams().with_uuidv5(NAMESPACE)
    dump = api.serialize_file(PENDULUM, BUNDLES, options)
    lines = dump.split("\n")
    assert lines[0] == "{" and lines[-1] == "}"
    root = api.load_from_file(None, PENDULUM, BUNDLES, options).scene()
    assert lines[1] == '"uuid":"%s",' % root.getUuid()
    parsed = json.loads(dump)
    assert parsed["uuid"] == root.getUuid()
    assert root.getUuid() in parsed and root.rod.getUuid() in parsed
    assert api.serialize_file(PENDULUM, BUNDLES, options) == dump


def test_json_dump_of_a_model_with_diagnostics_is_empty(tmp_path, capfd):
    bad = tmp_path / "Bad.tavrin"
    bad.write_text("Scene is Nothing.Here\n")
    assert api.serialize_file(str(bad), BUNDLES) == "{}"
    assert capfd.readouterr().out.startswith(RED + str(bad) + ":1:")


def test_evaluation_without_the_engine_returns_the_tree_and_the_diagnostics(capfd):
    pair = api.parse_and_evaluate_string(BUNDLES, THROWN, "")
    assert pair.first.getName() == "Scene" and pair.second == ()
    bad = api.parse_and_evaluate_string(BUNDLES, "Scene is Nothing.Here\n", "Scene")
    assert [error.getLine() for error in bad.second] == [1]
    assert RED not in capfd.readouterr().out


@pytest.mark.parametrize("name, accepted", [
    ("trace", True), ("debug", True), ("info", True), ("warn", True), ("error", True), ("critical", True),
    ("off", True), ("WARN", False), ("warning", False), ("err", False), ("", False),
])
def test_log_level_names(name, accepted):
    if accepted:
        api.set_log_level(name)
    else:
        with pytest.raises(RuntimeError) as raised:
            api.set_log_level(name)
        assert str(raised.value) == name + " is not a valid loglevel"


def test_plugins_run_by_themselves(tmp_path, simulation):
    urdf = tmp_path / "arm.urdf"
    urdf.write_text('<robot name="arm"><link name="base"/><link name="tip"/>'
                    '<joint name="swing" type="fixed"><parent link="base"/><child link="tip"/></joint></robot>')
    text = api.parseWithPlugin(tavrin.UrdfPlugin(), str(urdf))
    assert "Robotics.Robots.Robot" in text and "tip" in text
    with pytest.raises(RuntimeError, match='no document of "/no/such.azelk"'):
        api.parseWithPlugin(tavrin.ZelkPlugin(api.ZelkCache()), "/no/such.azelk")
    with pytest.raises(RuntimeError, match="Failed to open file"):
        api.parseWithPlugin(tavrin.UrdfPlugin(), "/no/such.urdf")


def test_language_context_with_the_bundles_and_plugins_registered():
    context = tavrin.TavrinContext([BUNDLES])
    api.register_bundles(context)
    api.register_plugins(context)
    api.register_plugins(context, api.ZelkCache())
    root = context.loadModelFromString(THROWN, "Scene")
    assert isinstance(root, tavrin.Physics3D_System)
    assert not context.hasErrors() and context.getErrors() == ()
    assert context.loadModelFromString("Scene is Nothing.Here\n") is not None or context.hasErrors()
    assert context.hasErrors()


@pytest.mark.parametrize("placement", [None, ((0, 0, 0.7071067811865476, 0.7071067811865476), (1, 2, 3))])
def test_cache_gives_a_shape_with_the_placement_it_was_written_at(placement):
    cache = api.ZelkCache()
    box = zelk.ShapeRef(zelk.Box(1, 2, 3))
    if placement:
        rotation, translation = placement
        box.setLocalTransform(zelk.AffineMatrix4x4(zelk.Quat(*rotation), zelk.Vec3(*translation)))
    cache.writeCollisionShape(box)
    # Set after writing: the cache keeps the placement of the moment it was written.
    box.setLocalTransform(zelk.AffineMatrix4x4(zelk.Quat(), zelk.Vec3(9, 9, 9)))
    found = cache.readCollisionShapeAndTransform(box.getUuid().str())
    assert found and found.has_value()
    shape, transform = found.value()
    assert shape.getUuid().str() == box.getUuid().str() and shape.getTypeName() == "Box"
    rotation, translation = placement or ((0, 0, 0, 1), (0, 0, 0))
    t, q = transform.getTranslate(), transform.getRotate()
    assert (t.x(), t.y(), t.z()) == pytest.approx(translation)
    assert (q.x(), q.y(), q.z(), q.w()) == pytest.approx(rotation)
