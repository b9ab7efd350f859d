// The engine-file import plugin on files the engine's own writer made: the
// document it hands the language, the settings an import's annotations give,
// the name of the imported model, the shapes it moves into the cache, and
// the files it refuses.
#include <gmock/gmock.h>

#include <tavrin/Document.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Import.h>
#include <tavrin/Parser.h>
#include <zelk/RigidBody.h>
#include <zelkCollide/Geometry.h>
#include <zelkIO/ZelkIO.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/ZelkCache.h>
#include <zelktavrin/ZelkPlugin.h>

#include <filesystem>
#include <fstream>

#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/ContactGeometry.h>
#include <zelktavrin/Plugins.h>

#include "ExportScene.h"
#include "ExportTestSupport.h"
#include "LogCapture.h"
#include "MappingTestSupport.h"

namespace zelktavrin::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

/// A scene small enough to read: a dynamic body off the origin with a box
/// of steel and a trimesh, and a static body with a sphere.
struct SmallScene {
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("ignored");
  zelk::MaterialRef steel = new zelk::Material("steel");
  zelk::RigidBodyRef arm = new zelk::RigidBody("arm");
  zelk::RigidBodyRef post = new zelk::RigidBody("post");
  zelk::ref_ptr<zelkCollide::Box> box = new zelkCollide::Box(0.5, 1, 2);
  zelk::ref_ptr<zelkCollide::Trimesh> mesh = gridMesh(6);
  zelk::ref_ptr<zelkCollide::Sphere> sphere = new zelkCollide::Sphere(0.3);

  SmallScene() {
    simulation->getMaterialManager()->add(steel);
    arm->setLocalPosition(zelk::Vec3(1, 2, 3));
    auto* boxGeometry = new zelkCollide::Geometry("hull");
    boxGeometry->add(box);
    boxGeometry->setMaterial(steel);
    arm->add(boxGeometry);
    arm->add(new zelkCollide::Geometry(mesh));
    assembly->add(arm);
    post->setMotionControl(zelk::RigidBody::STATIC);
    post->add(new zelkCollide::Geometry(sphere));
    assembly->add(post);
  }
};

/// A folder of engine files for one test, removed after it.
class ZelkPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("zelk-plugin-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string write(const std::string& name) {
    const std::string path = (folder / name).string();
    EXPECT_TRUE(zelkIO::writeFile(path, scene.simulation.get(), scene.assembly.get())) << path;
    return path;
  }
  std::string writeText(const std::string& name, const std::string& text) {
    const std::string path = (folder / name).string();
    std::ofstream(path) << text;
    return path;
  }

  /// The import node of `source`, a one-import model text.
  std::shared_ptr<tavrin::Import> importOf(const std::string& source) {
    tavrin::ErrorReporter reporter;
    parsed = owned(tavrin::Parser::parseDocument(source, "importer.tavrin", reporter));
    EXPECT_EQ(reporter.getErrorCount(), 0u) << source;
    auto imports = parsed->findImports();
    EXPECT_EQ(imports.size(), 1u);
    return imports.empty() ? nullptr : imports.front();
  }
  std::shared_ptr<tavrin::Import> importOf(const std::string& path, const std::string& tail) {
    return importOf("import \"" + path + "\"" + tail + "\n");
  }

  /// The flattened document of importing `path` with the import's `tail`
  /// (`as` and annotations); empty when the plugin refused it.
  /// Through the fixture's plugin, or through `with`.
  std::vector<std::string> imported(const std::string& path, const std::string& tail = "",
                                    ZelkPlugin* with = nullptr) {
    auto document = parse(path, importOf(path, tail), with);
    return document ? flatten(*document) : std::vector<std::string>{};
  }
  std::shared_ptr<tavrin::Document> parse(const std::string& path, const std::shared_ptr<tavrin::Import>& import,
                                          ZelkPlugin* with = nullptr) {
    reporter = tavrin::ErrorReporter();
    auto document = (with ? *with : plugin).parse(path, import, reporter);
    return document ? owned(document) : nullptr;
  }

  fs::path folder;
  SmallScene scene;
  std::shared_ptr<ZelkCache> cache = std::make_shared<ZelkCache>();
  ZelkPlugin plugin{cache};
  tavrin::ErrorReporter reporter;
  std::shared_ptr<tavrin::Document> parsed;
};

TEST_F(ZelkPluginTest, ServesBothExtensionsByPath) {
  EXPECT_THAT(plugin.extensions(), ElementsAre(".zelk", ".azelk"));
  EXPECT_FALSE(plugin.keyShouldBeSource());
  EXPECT_EQ(plugin.getCache(), cache);
  EXPECT_FALSE(plugin.getSimulation());
}

// Both formats give the same document: one rigid-body model per engine body,
// carrying the body's UUID, and each trimesh by the UUID of its shape.
TEST_F(ZelkPluginTest, BothFormatsImportOneModelPerBody) {
  const auto text = imported(write("scene.azelk"));
  const auto binary = imported(write("scene.zelk"));
  ASSERT_THAT(text, Not(IsEmpty()));
  EXPECT_EQ(text, binary);
  EXPECT_THAT(text, Contains("scene is Physics3D.System"));
  EXPECT_THAT(text, Contains("scene.arm is arm"));
  EXPECT_THAT(text, Contains("scene.post is post"));
  EXPECT_THAT(text, Contains("arm @uuid = \"" + scene.arm->getUuid().str() + "\""));
  EXPECT_THAT(text, Contains("post @uuid = \"" + scene.post->getUuid().str() + "\""));
  const std::string meshUuid = "\"" + scene.mesh->getUuid().str() + "\"";
  EXPECT_EQ(linesStartingWith(text, "arm_").size(), linesStartingWith(binary, "arm_").size());
  bool meshAnnotated = false;
  for (const auto& line : text) meshAnnotated |= line.find("@uuid = " + meshUuid) != std::string::npos;
  EXPECT_TRUE(meshAnnotated) << "the trimesh's model names its shape by UUID";
  EXPECT_EQ(reporter.getErrorCount(), 0u);
}

// After an import the cache holds every shape of the bodies' geometries
// under its UUID, and the geometries no longer hold them.
TEST_F(ZelkPluginTest, TheShapesMoveIntoTheCache) {
  const auto lines = imported(write("scene.zelk"));
  ASSERT_THAT(lines, Not(IsEmpty()));
  for (const zelkCollide::Shape* shape : {static_cast<zelkCollide::Shape*>(scene.box.get()),
                                          static_cast<zelkCollide::Shape*>(scene.mesh.get()),
                                          static_cast<zelkCollide::Shape*>(scene.sphere.get())}) {
    auto cached = cache->readCollisionShape(shape->getUuid().str());
    ASSERT_TRUE(cached) << shape->getTypeName();
    EXPECT_EQ((*cached)->getType(), shape->getType());
    EXPECT_EQ((*cached)->getGeometry(), nullptr) << "the geometry let go of its " << shape->getTypeName();
  }
  auto mesh = cache->readCollisionShape(scene.mesh->getUuid().str());
  ASSERT_TRUE(mesh);
  EXPECT_EQ(static_cast<const zelkCollide::Trimesh&>(**mesh).getVertices().size(), scene.mesh->getVertices().size());
}

TEST_F(ZelkPluginTest, ANullCacheStillGivesTheDocument) {
  ZelkPlugin uncached(nullptr);
  const std::string path = write("scene.azelk");
  auto document = uncached.parse(path, importOf(path, ""), reporter);
  ASSERT_TRUE(document);
  owned(document);
  EXPECT_FALSE(cache->readCollisionShape(scene.mesh->getUuid().str()));
}

TEST_F(ZelkPluginTest, ASecondParseReleasesTheFirstSimulation) {
  const std::string path = write("scene.azelk");
  ASSERT_TRUE(parse(path, importOf(path, "")));
  zelk::observer_ptr<zelkSDK::Simulation> first(plugin.getSimulation());
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(parse(path, importOf(path, "")));
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_TRUE(plugin.getSimulation());
}

// Each setting as the document shows it; only the naming rule warns.
TEST_F(ZelkPluginTest, SettingsOfTheImportAnnotations) {
  const std::string path = write("scene.azelk");
  const std::string steelUuid = "\"" + scene.steel->getUuid().str() + "\"";
  const std::string warning = "warning .material_naming_rule must be one of \"TAVRIN_NAME\", \"ZELK_NAME\", or "
                              "\"ZELK_UUID\", ignoring user value ";
  struct Case {
    std::string annotations;
    std::string uniqueName;  // the value of steel.unique_name
    bool positions;          // whether the bodies keep their kinematics
    std::string warned;      // the value the warning names, or empty
  } cases[] = {
      {"", "\"steel\"", true, ""},
      {"    .material_naming_rule: \"TAVRIN_NAME\"\n", "\"\"", true, ""},
      {"    .material_naming_rule: \"ZELK_NAME\"\n", "\"steel\"", true, ""},
      {"    .material_naming_rule: \"ZELK_UUID\"\n", steelUuid, true, ""},
      {"    .material_naming_rule: \"zelk_uuid\"\n", "\"steel\"", true, "\"zelk_uuid\""},
      {"    .material_naming_rule: 2\n", "\"steel\"", true, "2"},
      {"    .material_naming_rule: true\n", "\"steel\"", true, "true"},
      {"    .material_naming_rule: \"ZELK_UUID\"\n    .material_naming_rule: \"TAVRIN\"\n", steelUuid, true,
       "\"TAVRIN\""},
      {"    .discard_rigid_body_positions: true\n", "\"steel\"", false, ""},
      {"    .discard_rigid_body_positions: 1\n", "\"steel\"", true, ""},
      {"    .discard_rigid_body_positions: true\n    .discard_rigid_body_positions: false\n", "\"steel\"", true, ""},
      {"    .some_other_setting: true\n", "\"steel\"", true, ""},
  };
  for (const auto& c : cases) {
    // Without a cache: importing one file again replaces its shapes, with a
    // warning of its own.
    ZelkPlugin uncached(nullptr);
    tavrin::testing::LogCapture log;
    const auto lines = imported(path, c.annotations.empty() ? "" : ":\n" + c.annotations, &uncached);
    ASSERT_THAT(lines, Not(IsEmpty())) << c.annotations;
    EXPECT_THAT(lines, Contains("steel.unique_name = " + c.uniqueName)) << c.annotations;
    EXPECT_EQ(!linesStartingWith(lines, "arm.kinematics").empty(), c.positions) << c.annotations;
    std::vector<std::string> warnings;
    for (const auto& line : log.lines())
      if (line.rfind("warning ", 0) == 0) warnings.push_back(line);
    if (c.warned.empty()) EXPECT_THAT(warnings, IsEmpty()) << c.annotations;
    else EXPECT_THAT(warnings, ElementsAre(warning + c.warned)) << c.annotations;
  }
}

// Regenerated or not, the "uuid" annotation of a trimesh is the key the
// cache holds its shape under; the last annotation of the name wins.
TEST_F(ZelkPluginTest, RegeneratedShapeUuidsAreTheCacheKeys) {
  const std::string path = write("scene.zelk");
  const std::string fileUuid = scene.mesh->getUuid().str();
  auto annotatedUuids = [](const std::vector<std::string>& lines) {
    std::vector<std::string> uuids;
    for (const auto& line : lines) {
      const auto at = line.find(" @uuid = \"");
      if (at != std::string::npos && line.rfind("arm_", 0) == 0 && line.find("visual") == std::string::npos)
        uuids.push_back(line.substr(at + 10, line.size() - at - 11));
    }
    return uuids;
  };
  auto kept = annotatedUuids(imported(path, ":\n    .regenerate_shape_uuids: true\n    .regenerate_shape_uuids: false\n"));
  EXPECT_THAT(kept, ElementsAre(fileUuid));

  ZelkPlugin fresh(cache = std::make_shared<ZelkCache>());
  auto document = fresh.parse(path, importOf(path, ":\n    .regenerate_shape_uuids: true\n"), reporter);
  ASSERT_TRUE(document);
  auto regenerated = annotatedUuids(flatten(*owned(document)));
  ASSERT_EQ(regenerated.size(), 1u);
  EXPECT_NE(regenerated[0], fileUuid);
  EXPECT_TRUE(cache->readCollisionShape(regenerated[0]));
  EXPECT_FALSE(cache->readCollisionShape(fileUuid));
}

TEST_F(ZelkPluginTest, TheImportedModelIsNamedByAsOrByTheStem) {
  EXPECT_THAT(imported(write("left.arm.azelk")), Contains("left_arm is Physics3D.System"));
  EXPECT_THAT(imported(write("scene.zelk"), " as Cell.Gripper"), Contains("Gripper is Physics3D.System"));

  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/data/scene.azelk", "scene"}, {"/data/scene.final.zelk", "scene.final"}, {"/data/scene", "scene"},
      {"/data/.hidden", ".hidden"},   {"/data/", ""},                            {"..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(ZelkPlugin::assemblyNameFor(c.path, nullptr), c.name) << c.path;
  EXPECT_EQ(ZelkPlugin::assemblyNameFor("/data/scene.zelk", importOf("/data/scene.zelk", " as Gripper").get()),
            "Gripper");
}

// A file the engine refuses is ImportedFileNotFound at the import, with the
// reader's reason and the path in the log; nothing is cached.
TEST_F(ZelkPluginTest, BrokenFilesAreRefusedAtTheImport) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"missing.azelk",
       "version: 1\nassembly { bodies { uuid: \"" + uuid + "\" name: \"b\" geometries { uuid: \"" + uuid +
           "\" material: \"1b4e28ba-2fa1-11d2-883f-0016d3cca427\" } } }\n",
       "unknown material"},
      {"uuid.azelk", "version: 1\nassembly { uuid: \"not-a-uuid\" }\n", "malformed UUID 'not-a-uuid'"},
      {"version.azelk", "version: 7\n", "unsupported format version 7"},
      {"text.azelk", "this is { not an engine file\n", "line 1"},
      {"bytes.zelk", "\xff\xff\xff\xff", "not a valid engine file"},
  };
  for (const auto& c : cases) {
    tavrin::testing::LogCapture log;
    const std::string path = writeText(c.name, c.text);
    auto import = importOf("import \"" + path + "\"\n");
    EXPECT_FALSE(parse(path, import)) << c.name;
    ASSERT_EQ(reporter.getErrorCount(), 1u) << c.name;
    const auto& error = *reporter.getErrors().front();
    EXPECT_EQ(static_cast<int>(error.getErrorCode()), 10023) << c.name;
    EXPECT_EQ(error.getLine(), import->getPathToken().line) << c.name;
    EXPECT_EQ(static_cast<const tavrin::StringParameterError&>(error).getStringParameter(), path);
    std::string logged;
    for (const auto& line : log.lines()) logged += line + "\n";
    EXPECT_THAT(logged, AllOf(HasSubstr(path), HasSubstr(c.reason))) << c.name;
    EXPECT_FALSE(cache->readCollisionShape(uuid)) << c.name;
  }
}

// A file the reader takes but the exporter cannot write as a model (two
// objects of one UUID) is refused the same way, and its shapes stay out of
// the cache.
TEST_F(ZelkPluginTest, AnExportFailureIsRefusedAtTheImport) {
  zelk::ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(scene.arm, frameAt({}), scene.post, frameAt({}));
  hinge->setName("door");
  hinge->setUuid(scene.arm->getUuid());
  scene.assembly->add(hinge);
  const std::string path = write("twice.azelk");
  tavrin::testing::LogCapture log;
  EXPECT_FALSE(parse(path, importOf(path, "")));
  ASSERT_EQ(reporter.getErrorCount(), 1u);
  EXPECT_EQ(static_cast<int>(reporter.getErrors().front()->getErrorCode()), 10023);
  std::string logged;
  for (const auto& line : log.lines()) logged += line + "\n";
  EXPECT_THAT(logged, AllOf(HasSubstr(path), HasSubstr("used twice")));
  EXPECT_FALSE(cache->readCollisionShape(scene.mesh->getUuid().str()));
}

// Through a whole load with both plugins registered on the cache the
// mapping reads: a model that imports the file evaluates with one rigid-body
// object per engine body, each carrying its body's UUID, and mapping it gives
// the engine body the very trimesh object the file was read into.
TEST_F(ZelkPluginTest, AnImportedFileLoadsAndMapsOntoItsOwnShapes) {
  for (const char* name : {"cell.azelk", "cell.zelk"}) {
    const std::string path = write(name);
    zelktavrin::test::MappedLoad load({}, std::make_shared<ZelkCache>());
    register_plugins(load.context, load.cache);
    load.map("import \"" + path + "\" as Cell\nScene is Physics3D.System:\n    part is Cell\n");
    ASSERT_THAT(load.diagnostics(), IsEmpty()) << name;
    auto part = load.root->getObject("part");
    ASSERT_TRUE(part) << name;
    auto bodies = part->getValues<tavrin::Physics3D::Bodies::RigidBody>();
    ASSERT_EQ(bodies.size(), 2u) << name;
    for (const auto& [body, engine] : {std::pair{bodies[0], scene.arm}, std::pair{bodies[1], scene.post}}) {
      auto uuid = body->findAnnotations("uuid");
      ASSERT_EQ(uuid.size(), 1u) << name;
      EXPECT_EQ(uuid[0]->asString(), engine->getUuid().str()) << name;
    }

    auto cached = load.cache->readCollisionShape(scene.mesh->getUuid().str());
    ASSERT_TRUE(cached) << name;
    auto arm = load.mapper->lookupZelkRigidBody(bodies[0]);
    ASSERT_TRUE(arm) << name;
    bool holdsCachedMesh = false;
    for (const auto& geometry : arm->getGeometries())
      for (const auto& shape : geometry->getShapes()) holdsCachedMesh |= shape.get() == cached->get();
    EXPECT_TRUE(holdsCachedMesh) << name << ": the mapped body holds the trimesh the import read";
  }
}

// A file with sub-assemblies imports whole: each is a System of the
// imported model holding its bodies, and the joints within and across them
// map again.
TEST_F(ZelkPluginTest, SubAssembliesImportAsNestedSystems) {
  NestedScene nested;
  const std::string path = (folder / "scene.zelk").string();
  ASSERT_TRUE(zelkIO::writeFile(path, nested.simulation.get(), nested.outer.get()));
  zelktavrin::test::MappedLoad load({}, std::make_shared<ZelkCache>());
  register_plugins(load.context, load.cache);
  load.map("import \"" + path + "\"\nScene is Physics3D.System:\n    part is scene\n");
  ASSERT_THAT(load.diagnostics(), IsEmpty());
  for (const auto& [member, engine] : {std::pair{"part.c", nested.c}, std::pair{"part.inner.a", nested.a},
                                       std::pair{"part.inner.deep.b", nested.b}}) {
    auto body = std::dynamic_pointer_cast<tavrin::Physics3D::Bodies::RigidBody>(load.root->getObject(member));
    ASSERT_TRUE(body) << member;
    auto uuid = body->findAnnotations("uuid");
    ASSERT_EQ(uuid.size(), 1u) << member;
    EXPECT_EQ(uuid[0]->asString(), engine->getUuid().str()) << member;
    EXPECT_TRUE(load.mapper->lookupZelkRigidBody(body)) << member;
  }
  auto* inner = load.assembly->getAssembly(zelk::Name("Scene.part.inner"));
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->getConstraints().size(), 1u);
  EXPECT_EQ(load.assembly->getConstraint(zelk::Name("Scene.part.hip"))->getBodyAt(1),
            load.assembly->getRigidBody(zelk::Name("Scene.part.inner.deep.b")));
}

// A mesh path still in "package://" form when the model is mapped: one
// diagnostic names the package, the mesh and its holder, and one log line
// per package says what a package path does.
TEST(PackagePathMapping, AnUnmappedPackageIsNamedBesideTheDiagnostic) {
  tavrin::testing::LogCapture log;
  zelktavrin::test::MappedLoad load;
  load.map(R"(Robot is Physics3D.System:
    link is Physics3D.Bodies.RigidBody:
        mesh is Physics3D.Charges.ExternalTriMeshGeometry:
            path: "package://wam/meshes/link.obj"
        other is Physics3D.Charges.ExternalTriMeshGeometry:
            path: "package://wam/meshes/other.obj"
)");
  EXPECT_THAT(load.diagnostics(),
              UnorderedElementsAre(
                  "DIR/Model.tavrin:3:9 Package \"wam\" of mesh \"package://wam/meshes/link.obj\" of Robot.link has no "
                  "Urdf.PackagePath",
                  "DIR/Model.tavrin:5:9 Package \"wam\" of mesh \"package://wam/meshes/other.obj\" of Robot.link has no "
                  "Urdf.PackagePath"));
  size_t hints = 0;
  for (const auto& line : log.lines())
    if (line.find("A Urdf.PackagePath with name \"wam\"") != std::string::npos) ++hints;
  EXPECT_EQ(hints, 1u);
}

}  // namespace
}  // namespace zelktavrin::testing
