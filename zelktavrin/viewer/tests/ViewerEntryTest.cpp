// The viewer entry functions and the file listener, on a headless
// application with an injected clock.

#include <chrono>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <osg/Material>

#include <zelkOSG/ExampleApplication.h>
#include <zelkOSG/TerrainVoxelRenderer.h>
#include <zelkCollide/RenderData.h>
#include <zelkIO/ZelkIO.h>
#include <zelktavrin/Load.h>
#include <zelktavrin/Viewer.h>

#include "ViewerTestSupport.h"

namespace zelktavrin::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Time = std::chrono::steady_clock::time_point;

// A headless application whose loader counts the loads and succeeds as told,
// a watched file, and a clock the test moves.
class FileListening : public ::testing::Test {
 protected:
  // The order matters: the listener throws for a path that does not exist and reads the file's
  // time as its baseline when it is made, so the file must be written and dated `base` first.
  void SetUp() override {
    file = scratch.write("Model.tavrin", "Scene is Physics3D.System\n");
    setTime(base);
    // Counts the attempt before answering, so a load that is told to fail still raises `loads`.
    app->setSceneLoader([this](zelkOSG::ExampleApplication&) {
      ++loads;
      return loaderSucceeds;
    });
    // The clock reads the fixture's `now` at each call, so a test moves time by assigning `now`
    // and never has to sleep.
    listener = new FileChangedListener(file.string(), [this] { return now; });
    app->addListener(listener.get());
  }

  // Writing the file stamps it with the real current time, so a test that rewrites it calls this
  // afterwards to get a known time.
  void setTime(fs::file_time_type time) { fs::last_write_time(file, time); }
  // One frame at `at` after the listener was made.
  void frameAt(std::chrono::nanoseconds at) {
    // `at` counts from the clock's epoch, where `now` also starts; it is not added to the previous
    // frame's time. Successive calls therefore need growing values.
    now = Time() + at;
    app->frame();
  }

  ScratchDir scratch;
  fs::path file;
  // An hour back, so that the few seconds the tests add stay in the past and cannot coincide with
  // the time a fresh write leaves on the file.
  const fs::file_time_type base = fs::file_time_type::clock::now() - 1h;
  Time now{};
  int loads = 0;
  bool loaderSucceeds = true;
  zelk::ref_ptr<zelkOSG::ExampleApplication> app = new zelkOSG::ExampleApplication();
  zelk::ref_ptr<FileChangedListener> listener;
};

TEST_F(FileListening, PollsOnlyAfterTheInterval) {
  EXPECT_EQ(listener->getLastWriteTime(), base);  // the baseline, from the start
  frameAt(300'999'999ns);
  frameAt(301'000'000ns);  // the first poll: nothing changed
  EXPECT_EQ(loads, 0);
  setTime(base + 1s);
  // 602,000,000 - 301,000,000 = 301,000,000 ns since the last poll, 1 ns more than
  // `kPollInterval`.
  frameAt(602'000'000ns);  // 301,000,000 ns later: a poll
  EXPECT_EQ(loads, 1);
  setTime(base + 2s);
  // The new time is already on disk, so only the interval holds this frame back: a gap of exactly
  // `kPollInterval` (300,999,999 ns) does not poll, and the frame 1 ns later does.
  frameAt(602'000'000ns + 300'999'999ns);
  EXPECT_EQ(loads, 1);
  frameAt(602'000'000ns + 301'000'000ns);
  EXPECT_EQ(loads, 2);
}

TEST_F(FileListening, ChangesBetweenPollsReloadOnce) {
  // Edited after the listener was made (as the scene loaded) and before the
  // first poll: shown at the first poll.
  scratch.write("Model.tavrin", "Scene is Physics3D.System\n# edited\n");
  setTime(base + 5s);
  frameAt(1s);
  EXPECT_EQ(loads, 1);
  // The file passes through base + 6 s to base + 10 s with no frame in between. The next poll
  // compares only the final time with the one it kept, so five edits cost one reload.
  for (int i = 1; i <= 5; ++i) setTime(base + 5s + i * 1s);
  frameAt(2s);
  EXPECT_EQ(loads, 2);
  frameAt(3s);
  EXPECT_EQ(loads, 2);
  // Going from base + 10 s back to base - 10 s must reload as well, so the comparison has to be
  // for inequality; a test for "newer" would miss a restored backup.
  setTime(base - 10s);  // an older copy: a change too
  frameAt(4s);
  EXPECT_EQ(loads, 3);
}

TEST_F(FileListening, RemovedAndRestored) {
  frameAt(1s);
  fs::remove(file);
  frameAt(2s);  // skipped, still watching
  frameAt(3s);
  EXPECT_EQ(loads, 0);
  scratch.write("Model.tavrin", "Scene is Physics3D.System\n");
  // Differs from `base`, the last time that could be read, so the returned file counts as changed
  // at 4 s. The poll at 5 s reads the same time again and `loads` stays 1.
  setTime(base + 1s);
  frameAt(4s);
  frameAt(5s);
  EXPECT_EQ(loads, 1);
}

TEST_F(FileListening, FailedReloadKeepsTheNewTime) {
  frameAt(1s);
  // From here `loads` counts failed attempts. The poll at 2 s must keep base + 1 s although its
  // reload fails, or the poll at 3 s would see a difference again and raise the count to 2.
  loaderSucceeds = false;
  setTime(base + 1s);
  frameAt(2s);
  frameAt(3s);
  EXPECT_EQ(loads, 1);  // the same broken file is not loaded again
  // A further edit is what earns another attempt, even though the loader still fails.
  setTime(base + 2s);
  frameAt(4s);
  EXPECT_EQ(loads, 2);
}

TEST(FileListenerTest, MissingFileAndRepeatedFiles) {
  zelk::ref_ptr<zelkOSG::ExampleApplication> app = new zelkOSG::ExampleApplication();
  ScratchDir scratch;
  // Kept as a string because the exception message must repeat the path exactly as the caller
  // spelled it.
  const std::string missing = (scratch.path() / "none.tavrin").string();
  try {
    add_file_changed_listener(app.get(), missing);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "File does not exist: " + missing);
  }
  EXPECT_THAT(app->getListeners(), IsEmpty());
  // Both arguments are bad here. Expecting `std::invalid_argument` rather than the missing file's
  // `std::runtime_error` fixes the order of the checks: application first, then file.
  EXPECT_THROW(add_file_changed_listener(nullptr, missing), std::invalid_argument);

  // One listener per file, however it is spelled.
  const fs::path file = scratch.write("Model.tavrin", "");
  add_file_changed_listener(app.get(), file.string());
  // The extra "." makes the text differ while the canonical path stays the same, so comparing the
  // strings as given would add a second listener.
  add_file_changed_listener(app.get(), (scratch.path() / "." / "Model.tavrin").string());
  EXPECT_EQ(app->getListeners().size(), 1u);
  add_file_changed_listener(app.get(), scratch.write("Other.tavrin", "").string());
  EXPECT_EQ(app->getListeners().size(), 2u);
}

// addVisuals over real loads.
class AddVisuals : public ::testing::Test {
 protected:
  // Writes the model over the same Model.tavrin at each call and discards what loading prints, so
  // that the output `add` returns comes from `addVisuals` alone. The capture must end before `add`
  // begins its own, since googletest allows one stdout capture at a time.
  Result load(const std::string& text, bool withSimulation = true) {
    const fs::path file = scratch.write("Model.tavrin", text);
    ::testing::internal::CaptureStdout();
    Result result = load_from_file(withSimulation ? simulation.get() : nullptr, file.string(), TAVRIN_BUNDLES_DIR);
    ::testing::internal::GetCapturedStdout();
    return result;
  }

  // Runs addVisuals, returning what it printed.
  std::string add(const Result& result, bool* ok = nullptr) {
    ::testing::internal::CaptureStdout();
    const bool mapped = addVisuals(result, root.get(), false);
    if (ok) *ok = mapped;
    return ::testing::internal::GetCapturedStdout();
  }

  // Declared first so that it is constructed before the simulation and the root and destroyed
  // after them; moving it down would let engine objects outlive the engine.
  zelk::AutoInit engine;
  ScratchDir scratch;
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  osg::ref_ptr<osg::Group> root = new osg::Group();
};

TEST_F(AddVisuals, PrintsTheMappingDiagnostics) {
  Result result = load(R"(Scene is Physics3D.System:
    body is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box
        mesh is Visuals.Geometries.ExternalTriMeshGeometry:
            path: "part.obj"
        box is Visuals.Geometries.Box
)");
  // The relative mesh path is no load error. It is reported only when the visuals are mapped,
  // which is why the message is looked for in the output of `add`.
  ASSERT_THAT(result.errors(), IsEmpty());
  bool ok = false;
  const std::string printed = add(result, &ok);
  EXPECT_TRUE(ok);
  // 4:9 is where `mesh` stands in the model above: fourth line, after eight spaces of indentation.
  EXPECT_THAT(printed, HasSubstr("Model.tavrin:4:9 Path part.obj is not absolute\n"));
  // One node for each of the two declared visuals. The contact box adds none, because contact
  // geometries are shown only when a scene has no visual geometry.
  EXPECT_EQ(root->getNumChildren(), 2u);
}

TEST_F(AddVisuals, ScenesThatShowNothing) {
  // A scene that is no body and no system: false, nothing printed or made.
  Result gear = load("Gear:\n    teeth is Real: 12\n");
  // Starts as the opposite of the expected answer, so the check below fails if `add` never writes
  // to it.
  bool ok = true;
  EXPECT_EQ(add(gear, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(root->getNumChildren(), 0u);
  // A result without a mapper or scene.
  EXPECT_FALSE(addVisuals(Result(nullptr, nullptr, {}, nullptr), root.get()));
  EXPECT_THROW(addVisuals(gear, nullptr), std::invalid_argument);
  EXPECT_THROW(addDeformableVisualUpdaters(gear, nullptr), std::invalid_argument);
}

TEST_F(AddVisuals, WithoutVisualsTheContactGeometriesShowInGrey) {
  Result result = load(R"(Scene is Physics3D.System:
    body is Physics3D.Bodies.RigidBody:
        inertia.mass: 1
        box is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(1, 2, 3)
        ball is Physics3D.Charges.Sphere:
            radius: 0.5
    other is Physics3D.Bodies.RigidBody:
        inertia.mass: 1
        can is Physics3D.Charges.Cylinder:
            radius: 0.25
            height: 2
    ground is Terrain.Terrain:
        num_elements_x: 4
        num_elements_y: 4
)");
  ASSERT_THAT(result.errors(), IsEmpty());
  EXPECT_EQ(add(result), "");
  // The terrain's renderer, then each contact geometry once (not the
  // terrain's own box, which its renderer draws).
  ASSERT_EQ(root->getNumChildren(), 4u);
  EXPECT_EQ(zelkOSG::getVisualInfo(root->getChild(0))->kind, zelkOSG::VisualKind::Terrain);
  // Boxes are described by half extents, so a size of (1, 2, 3) gives {0.5, 1, 1.5}. A sphere
  // gives its radius, and a cylinder its radius and full height, {0.25, 2}.
  const std::vector<std::pair<std::string, std::vector<double>>> expected = {
      {"Scene.body.box", {0.5, 1, 1.5}}, {"Scene.body.ball", {0.5}}, {"Scene.other.can", {0.25, 2}}};
  for (unsigned i = 1; i < 4; ++i) {
    const zelkOSG::VisualInfo* info = zelkOSG::getVisualInfo(root->getChild(i));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, zelkOSG::VisualKind::Geometry);
    // Child 0 is the terrain, so child i matches entry i - 1.
    EXPECT_EQ(info->name, expected[i - 1].first);
    EXPECT_EQ(info->extents, expected[i - 1].second);
    EXPECT_TRUE(info->collisions);
    const osg::StateSet* look = root->getChild(i)->getStateSet();
    ASSERT_TRUE(look);
    const auto* material = dynamic_cast<const osg::Material*>(look->getAttribute(osg::StateAttribute::MATERIAL));
    ASSERT_TRUE(material);
    const osg::Vec4 diffuse = material->getDiffuse(osg::Material::FRONT);
    // Equal red, green and blue make the colour a grey without tying the test to one shade.
    EXPECT_EQ(diffuse.r(), diffuse.g());
    EXPECT_EQ(diffuse.g(), diffuse.b());
  }
}

TEST_F(AddVisuals, WithoutASimulation) {
  Result result = load(R"(Scene is Physics3D.System:
    body is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box
        box is Visuals.Geometries.Box
    ground is Terrain.Terrain
)",
                       false);
  bool ok = false;
  add(result, &ok);
  EXPECT_TRUE(ok);
  // The body's box is the single node: the terrain's renderer needs a simulation and is skipped,
  // yet the mapping still counts as successful.
  ASSERT_EQ(root->getNumChildren(), 1u);
  EXPECT_EQ(zelkOSG::getVisualInfo(root->getChild(0))->name, "Scene.body.box");
  addDeformableVisualUpdaters(result, root.get());
  EXPECT_EQ(root->getNumChildren(), 1u);
}

}  // namespace
}  // namespace zelktavrin::test

namespace zelktavrin::test {
namespace {

// Terrains, tracks and trimesh deformers of the mapping get their viewer parts.
TEST_F(AddVisuals, TerrainRenderers) {
  Result result = load(R"(Holder is Physics3D.System:
    ground is Terrain.Terrain:
        num_elements_x: 4
        num_elements_y: 4
Scene is Physics3D.System:
    holder is Holder
    other is Physics3D.System:
        again is Terrain.Terrain: holder.ground
)");
  ASSERT_THAT(result.errors(), IsEmpty());
  bool ok = false;
  add(result, &ok);
  EXPECT_TRUE(ok);
  // The renderers are looked up among the simulation's listeners, as they are registered there as
  // well as having a node each under the root.
  std::vector<zelkOSG::TerrainVoxelRenderer*> renderers;
  for (auto* listener : simulation->getEventListeners())
    if (auto* renderer = dynamic_cast<zelkOSG::TerrainVoxelRenderer*>(listener)) renderers.push_back(renderer);
  ASSERT_EQ(renderers.size(), 2u);  // reached through two systems: drawn twice
  for (auto* renderer : renderers) {
    EXPECT_EQ(renderer->getPriority(), 50);
    EXPECT_FALSE(renderer->getRenderHeights());
    EXPECT_EQ(renderer->getRenderHeightsRange().lower(), -1.25);
    EXPECT_EQ(renderer->getRenderHeightsRange().upper(), 1.25);
    EXPECT_TRUE(renderer->getRenderSoilParticlesMesh());
  }
  EXPECT_EQ(root->getNumChildren(), 2u);
}

TEST_F(AddVisuals, TrackNodes) {
  // The text ends inside `cab`, at member level, so that the second load below can append one more
  // member line to that body. Keep `cab` last and its indentation at eight spaces.
  const std::string tracked = R"(Left is Vehicles.Tracks.System:
    belt becomes Vehicles.Tracks.FixedLinkCountBelt:
        link_count: 6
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
    cab is Physics3D.Bodies.RigidBody:
        inertia.mass: 1
        contact is Physics3D.Charges.Box
)";
  // Without any visual the contact geometries show, the links' among them.
  Result bare = load(tracked);
  ASSERT_THAT(bare.errors(), IsEmpty());
  ASSERT_EQ(bare.to_zelk_mapper()->getTracksMap().size(), 1u);
  bool ok = true;
  add(bare, &ok);
  // False although nodes were made: the return value tells whether the mapping produced visuals,
  // and the contact geometries shown in their place do not change it.
  EXPECT_FALSE(ok);
  std::size_t links = 0;
  for (unsigned i = 0; i < root->getNumChildren(); ++i) {
    EXPECT_EQ(zelkOSG::getVisualInfo(root->getChild(i))->kind, zelkOSG::VisualKind::Geometry);
    // Adds 1 for each match. The links are all built from one link description, so they share its
    // geometry's name and the count must reach `link_count`, 6.
    links += zelkOSG::getVisualInfo(root->getChild(i))->name == "Scene.left.belt.link_description.contact_geometry";
  }
  EXPECT_EQ(links, 6u);
  // Both loads draw under the same root; without this the first load's nodes would upset the count
  // and the indices checked below.
  root->removeChildren(0, root->getNumChildren());

  // With one, a body node for each of the six links after the visual's node.
  Result shown = load(tracked + "        look is Visuals.Geometries.Box\n");
  ASSERT_THAT(shown.errors(), IsEmpty());
  add(shown, &ok);
  EXPECT_TRUE(ok);
  // 1 visual + 6 link bodies = 7. The bare model got no body nodes, since they are made only when
  // the mapping produced something.
  ASSERT_EQ(root->getNumChildren(), 7u);
  EXPECT_EQ(zelkOSG::getVisualInfo(root->getChild(0))->kind, zelkOSG::VisualKind::Geometry);
  for (unsigned i = 1; i < 7; ++i) EXPECT_EQ(zelkOSG::getVisualInfo(root->getChild(i))->kind, zelkOSG::VisualKind::Body);
}

TEST_F(AddVisuals, DeformableVisualUpdaters) {
  // A closed tetrahedron with 0.01 legs: four vertices and four faces, numbered from 1 as OBJ
  // requires and wound counterclockwise seen from outside.
  const fs::path mesh = scratch.write("cup.obj", "v 0 0 0\nv 0.01 0 0\nv 0 0.01 0\nv 0 0 0.01\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
  Result result = load(R"(CupBody is Physics3D.Bodies.RigidBody:
    box is Physics3D.Charges.Box:
        size: Math.Vec3.from_xyz(0.02, 0.02, 0.02)
Scene is Physics3D.System:
    hand is Physics3D.Bodies.RigidBody:
        box is Physics3D.Charges.Box
    soft is Robotics.EndEffectors.SixDofSuctionCup:
        body becomes CupBody
        gripper_connector.redirected_parent: hand
        geometry.path: ")" + mesh.string() + R"("
    gripper is Robotics.EndEffectors.VacuumGripper:
        suction_cups: [soft]
)");
  ASSERT_THAT(result.errors(), IsEmpty());
  auto updaters = [&] {
    std::size_t count = 0;
    for (auto* listener : simulation->getEventListeners())
      if (std::string(listener->getClassName()) == "zelkOSG::VisualUpdater") {
        EXPECT_EQ(listener->getPriority(), 50);
        ++count;
      }
    return count;
  };
  // At least one listener here is no deformer, so the single updater counted below also shows that
  // other listeners are skipped.
  ASSERT_GE(result.to_zelk_mapper()->getEventListeners().size(), 2u);  // a deformer and a toggler
  addDeformableVisualUpdaters(result, root.get());
  EXPECT_EQ(updaters(), 1u);
  EXPECT_EQ(root->getNumChildren(), 1u);
  // Nothing remembers which deformers already have an updater, so a caller should make this call
  // once per load; repeating it doubles the updaters.
  addDeformableVisualUpdaters(result, root.get());  // a second call, a second updater
  EXPECT_EQ(updaters(), 2u);
}

}  // namespace
}  // namespace zelktavrin::test

namespace zelktavrin::test {
namespace {

// An engine file's drawn shape comes back through the import and the shape
// cache: the visual the export wrote for it shows the cached shape.
TEST_F(AddVisuals, CachedShapeThroughAnImportedEngineFile) {
  // Serves only the export; the import below goes into the fixture's own simulation.
  zelk::ref_ptr<zelkSDK::Simulation> source = new zelkSDK::Simulation();
  zelk::ref_ptr<zelkSDK::Assembly> part = new zelkSDK::Assembly("part");
  zelk::ref_ptr<zelk::RigidBody> body = new zelk::RigidBody("body");
  zelk::ref_ptr<zelkCollide::Trimesh> mesh =
      new zelkCollide::Trimesh({zelk::Vec3(0, 0, 0), zelk::Vec3(1, 0, 0), zelk::Vec3(0, 1, 0)}, {0, 1, 2});
  zelk::ref_ptr<zelkCollide::RenderData> data = new zelkCollide::RenderData();
  data->vertices = {zelk::Vec3(0, 0, 0), zelk::Vec3(1, 0, 0), zelk::Vec3(0, 1, 0)};
  data->indices = {0, 1, 2};
  // The render data hangs on the shape, not on the geometry or the body, and has to be set before
  // the file is written to be exported with it.
  mesh->setRenderData(data.get());
  zelk::ref_ptr<zelkCollide::Geometry> skin = new zelkCollide::Geometry(mesh.get());
  skin->setName("skin");
  body->add(skin.get());
  part->add(body.get());
  const fs::path file = scratch.path() / "part.azelk";
  ASSERT_TRUE(zelkIO::writeFile(file.string(), source.get(), part.get()));

  Result result = load("import \"" + file.string() + "\" as Part\nScene is Physics3D.System:\n    part is Part\n");
  ASSERT_THAT(result.errors(), IsEmpty());
  bool ok = false;
  add(result, &ok);
  EXPECT_TRUE(ok);
  std::vector<const zelkOSG::VisualInfo*> drawn;
  // A node may carry no visual info, hence the null check. One triangle is what tells the exported
  // shape apart, so `RenderData` must keep exactly one.
  for (unsigned i = 0; i < root->getNumChildren(); ++i)
    if (const auto* info = zelkOSG::getVisualInfo(root->getChild(i)); info && info->triangles == 1) drawn.push_back(info);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0]->shape, "Trimesh");
  // Without collisions, the node is the visual written for the shape and not the colliding
  // geometry "skin" itself.
  EXPECT_FALSE(drawn[0]->collisions);
}

}  // namespace
}  // namespace zelktavrin::test
