// The viewer entry functions and the file listener that reloads the scene.
#include <zelktavrin/Viewer.h>

#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include <osg/Material>
#include <osg/StateSet>

#include <spdlog/spdlog.h>

#include <tavrin/ErrorReporter.h>
#include <zelkOSG/Visual.h>
#include <zelkTerrain/Terrain.h>
#include <zelkUtil/TrimeshDeformer.h>
#include <zelkVehicle/Track.h>

#include <zelktavrin/Load.h>
#include <zelktavrin/TavrinToOsgMapper.h>
#include <zelktavrin/TavrinToZelkMapper.h>

namespace zelktavrin {

namespace fs = std::filesystem;

namespace {

// A null root is a caller's mistake and throws, with the entry function named in the text, as in
// "zelktavrin::addVisuals: osg_root is null". An incomplete result, by contrast, is logged.
void requireRoot(const osg::Group* osg_root, const char* function) {
  if (!osg_root) throw std::invalid_argument(std::string("zelktavrin::") + function + ": osg_root is null");
}

/// Draws every colliding geometry of the assembly tree once, on its body or
/// on its own, with the look given; a terrain's own geometry is left to the
/// terrain's renderer.
void addContactGeometries(const zelkSDK::Assembly& assembly, osg::Group* osg_root, osg::StateSet* look,
                          std::unordered_set<const zelkCollide::Geometry*>& drawn) {
  // Entering these first makes `draw` take them for done, so this must stay ahead of the loops
  // below.
  for (const auto& terrain : assembly.getTerrains()) drawn.insert(terrain->getGeometry());
  auto draw = [&](const zelkCollide::Geometry* geometry) {
    // `drawn` is shared through the whole recursion, so a geometry listed both on a body and in an
    // assembly gets one node.
    if (!drawn.insert(geometry).second) return;
    if (auto* node = zelkOSG::createVisual(geometry, osg_root, 1.0f, false, false)) node->setStateSet(look);
  };
  for (const auto& body : assembly.getRigidBodies())
    for (const auto& geometry : body->getGeometries()) draw(geometry.get());
  for (const auto& geometry : assembly.getGeometries()) draw(geometry.get());
  for (const auto& sub : assembly.getAssemblies()) addContactGeometries(*sub, osg_root, look, drawn);
}

/// One neutral grey, lit, whatever colours the shapes carry.
osg::ref_ptr<osg::StateSet> neutralLook() {
  osg::ref_ptr<osg::Material> material = new osg::Material();
  // With the colour mode off, vertex colours do not replace the material's ambient and diffuse
  // values.
  material->setColorMode(osg::Material::OFF);
  material->setAmbient(osg::Material::FRONT_AND_BACK, osg::Vec4(0.3f, 0.3f, 0.3f, 1.0f));
  material->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0.65f, 0.65f, 0.65f, 1.0f));
  osg::ref_ptr<osg::StateSet> look = new osg::StateSet();
  look->setAttributeAndModes(material.get(), osg::StateAttribute::ON);
  return look;
}

}  // namespace

// The result tells whether the mapping produced something, not whether anything is visible: a
// model of plain colliding boxes is drawn by the fallback and still returns false.
bool addVisuals(Result result, osg::Group* osg_root, bool debug_render_frames) {
  requireRoot(osg_root, "addVisuals");
  const auto mapper = result.to_zelk_mapper();
  if (!mapper || !result.scene()) {
    SPDLOG_ERROR("addVisuals: the result holds no {}; nothing is shown", mapper ? "scene" : "mapper");
    return false;
  }
  auto reporter = std::make_shared<tavrin::ErrorReporter>();
  bool ok = false, hasVisuals = false;
  {
    // The mapper lives only in this block, so both answers are copied out before it goes.
    TavrinToOsgMapper visuals(mapper, osg_root, reporter, debug_render_frames);
    ok = visuals.mapObject(result.scene());
    hasVisuals = visuals.hasVisuals();
  }
  // Comes before either return, so the diagnostics are reported even when no visual could be
  // drawn.
  _report_errors(reporter->getErrors(), mapper->getSourceId());
  // A model without visual geometries shows what it collides with (track
  // links included), as an engine's debug view does.
  if (!hasVisuals) {
    if (const zelkSDK::Assembly* assembly = result.assembly()) {
      std::unordered_set<const zelkCollide::Geometry*> drawn;
      // The temporary look lasts until the call ends; after that the nodes that share it keep it
      // alive.
      addContactGeometries(*assembly, osg_root, neutralLook().get(), drawn);
    }
    return ok;
  }
  if (!ok) return false;
  // Reached only when the model has visuals. The fallback above returns earlier, so links it has
  // drawn are not drawn again.
  for (const auto& [system, track] : mapper->getTracksMap()) {
    if (!track) continue;
    for (const auto& node : track->nodes())
      if (node && node->getRigidBody()) zelkOSG::createVisual(node->getRigidBody(), osg_root, 1.0f, false);
  }
  return true;
}

void addDeformableVisualUpdaters(Result result, osg::Group* osg_root) {
  requireRoot(osg_root, "addDeformableVisualUpdaters");
  const auto mapper = result.to_zelk_mapper();
  if (!mapper) {
    SPDLOG_ERROR("addDeformableVisualUpdaters: the result holds no mapper; nothing is added");
    return;
  }
  zelkSDK::Simulation* simulation = mapper->getSimulation();
  for (const auto& listener : mapper->getEventListeners()) {
    auto* deformer = dynamic_cast<zelkUtil::TrimeshDeformer*>(listener.get());
    if (!deformer) continue;
    // Tested inside the loop, so a model without deformers gives no warning when it has no
    // simulation.
    if (!simulation) {
      SPDLOG_WARN("Trimesh deformer {} gets no visual updater: the model was loaded without a simulation",
                  deformer->getName());
      continue;
    }
    if (auto updater = zelkOSG::createVisualUpdater(deformer, osg_root)) simulation->add(updater.get(), 50);
  }
}

void add_file_changed_listener(zelkOSG::ExampleApplication* app, const std::string& tavrinfile) {
  if (!app) throw std::invalid_argument("zelktavrin::add_file_changed_listener: app is null");
  // The constructor throws for a file that does not exist, before the application is touched. When
  // the file is already watched, the new listener is simply released on return.
  zelk::ref_ptr<FileChangedListener> listener = new FileChangedListener(tavrinfile);
  std::error_code error;
  // Canonical paths resolve links and dots, so "scene" and "./scene" count as the same file. If
  // this fails, no comparison is made and the listener is added.
  const fs::path canonical = fs::canonical(listener->getTrackedFile(), error);
  for (const auto& held : app->getListeners()) {
    auto* watching = dynamic_cast<const FileChangedListener*>(held.get());
    std::error_code heldError;
    // `heldError` is read after the call that sets it, thanks to the left-to-right order of `&&`.
    if (watching && !error && fs::canonical(watching->getTrackedFile(), heldError) == canonical && !heldError) {
      SPDLOG_DEBUG("{} is already watched", tavrinfile);
      return;
    }
  }
  app->addListener(listener.get());
}

// In the initialisers `clock` means the parameter: it has to be called for `last_poll` before it
// is moved away. Members are initialised in declaration order, so `last_poll` must be declared
// ahead of `clock`.
FileChangedListener::FileChangedListener(std::string file_to_track, Clock clock)
    : tracked_file(file_to_track), last_poll(clock()), clock(std::move(clock)) {
  if (!fs::exists(tracked_file)) throw std::runtime_error("File does not exist: " + file_to_track);
  // The baseline is the file as it is now, before the load that follows
  // reads it: an edit made after this is a change, whenever the first poll
  // comes.
  std::error_code error;
  const auto time = fs::last_write_time(tracked_file, error);
  if (!error) last_write_time = time;
}

void FileChangedListener::preFrame(zelkOSG::ExampleApplication* app) {
  const auto now = clock();
  // Time counts from construction, so the file is first looked at once more than one interval has
  // passed, and at most once per interval after that.
  if (now - last_poll <= kPollInterval) return;
  last_poll = now;
  std::error_code error;
  const auto time = fs::last_write_time(tracked_file, error);
  // A file may vanish briefly while it is being saved. The old time is kept, so its return with a
  // new time still counts as a change.
  if (error) {
    SPDLOG_DEBUG("{} cannot be read now ({}); watching on", tracked_file.string(), error.message());
    return;
  }
  // No baseline could be taken at construction, so the first time read becomes the baseline and
  // causes no reload.
  if (!last_write_time) {
    last_write_time = time;
    return;
  }
  // Compares for equality, so a file replaced by an older copy is reloaded too.
  if (*last_write_time == time) return;
  // Stored before the reload, so one edit causes one reload, even if that reload fails.
  last_write_time = time;
  if (!app) return;
  app->reloadScene();
  SPDLOG_DEBUG("Reloading scene, {} was changed on disk", tracked_file.string());
}

}  // namespace zelktavrin
