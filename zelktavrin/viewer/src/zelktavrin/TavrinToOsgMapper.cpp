// The visual mapper: visual geometries of rigid bodies as engine geometries
// with viewer nodes, texture materials, and terrain renderers.
#include <zelktavrin/TavrinToOsgMapper.h>

#include <cmath>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <tavrin/Annotation.h>
#include <tavrin/Error.h>
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Object.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/Terrain/Terrain.h>
#include <tavrin/Visuals/Geometries/Box.h>
#include <tavrin/Visuals/Geometries/ConvexMesh.h>
#include <tavrin/Visuals/Geometries/Cylinder.h>
#include <tavrin/Visuals/Geometries/ExternalTriMeshGeometry.h>
#include <tavrin/Visuals/Geometries/Geometry.h>
#include <tavrin/Visuals/Geometries/Sphere.h>
#include <tavrin/Visuals/Materials/TextureMaterial.h>
#include <zelkCollide/RenderData.h>
#include <zelkCollide/Shape.h>
#include <zelkOSG/TerrainVoxelRenderer.h>
#include <zelkOSG/Visual.h>
#include <zelkUtil/TrimeshReaderWriter.h>

#include <zelktavrin/InputFiles.h>
#include <zelktavrin/MappingSupport.h>
#include <zelktavrin/ViewerGeometries.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

namespace zelktavrin {

namespace Visuals = tavrin::Visuals::Geometries;

namespace {

/// A path with a root directory; the only kind the viewer reads.
bool isAbsolute(const std::string& path) { return std::filesystem::path(path).has_root_directory(); }

/// A model vector for the engine, each component times `scale`; empty after
/// a warning naming the object and member when it is missing or not finite.
std::optional<zelk::Vec3> finiteVec3(const std::shared_ptr<tavrin::Math::Vec3>& vector,
                                     const tavrin::Core::Object& owner, const char* member, double scale = 1.0) {
  if (!vector) {
    SPDLOG_WARN("{} of {} is not set", member, owner.getName());
    return std::nullopt;
  }
  // All three components are converted before the test, so a vector with two bad components is
  // reported for both and not just for the first. The scale is applied before the check, so a
  // product that overflows is caught as well.
  auto x = engineReal(vector->x() * scale, owner, member);
  auto y = engineReal(vector->y() * scale, owner, member);
  auto z = engineReal(vector->z() * scale, owner, member);
  if (!x || !y || !z) return std::nullopt;
  return zelk::Vec3(*x, *y, *z);
}

}  // namespace

// The root group is kept as a plain pointer and takes no reference, so the caller must keep it
// alive while the mapper runs. The two shared pointers are used without a null check later on, so
// both must be set.
TavrinToOsgMapper::TavrinToOsgMapper(std::shared_ptr<TavrinToZelkMapper> to_zelk_mapper, osg::Group* osg_root,
                                     std::shared_ptr<tavrin::ErrorReporter> error_reporter, bool debug_render_frames)
    : to_zelk_mapper(std::move(to_zelk_mapper)),
      osg_root(osg_root),
      error_reporter(std::move(error_reporter)),
      debug_render_frames(debug_render_frames) {}

// Works in passes. The walk gives the bodies engine geometries that have no shape yet and collects
// them in `visual_geometries`; the later passes fill in shapes, then materials, then nodes.
// Visuals served from the shape cache skip these passes, because `mapCachedVisual` finishes them
// on the spot.
bool TavrinToOsgMapper::mapObject(std::shared_ptr<tavrin::Core::Object> object) {
  auto system = tavrin::Core::as<tavrin::Physics3D::System>(object);
  bool ok = false;
  if (auto body = tavrin::Core::as<tavrin::Physics3D::Bodies::RigidBody>(object)) ok = mapBody(body);
  else if (system) ok = mapSystem(system);
  else return false;
  if (ok) {
    // The order matters: a material is written to the render data of a shape, so the shapes must
    // exist first, and the nodes come last so that they are built from finished geometries.
    mapVisuals();
    mapMaterials();
    for (const auto& [visual, geometry] : visual_geometries) zelkOSG::createVisual(geometry.get(), osg_root, 1.0f, false, true);
  }
  // Runs even when nothing was mapped, so a system without visuals can still show its annotated
  // connectors. It has no influence on the result.
  if (system) debugRenderMateConnectors(system);
  return ok;
}

// Recurses depth first. If A holds B and B holds A, the inner call for A fails to insert, warns
// and returns false, and B then carries on with its own bodies and terrains.
bool TavrinToOsgMapper::mapSystem(const SystemPtr& system) {
  if (!active_systems.insert(system.get()).second) {
    SPDLOG_WARN("System {} holds itself; its visuals are mapped once", system->getName());
    return false;
  }
  bool ok = false;
  // The call stands in the condition so that every sub-system is walked. Folding it into `ok = ok
  // || mapSystem(sub)` would stop mapping after the first success. The two loops below follow the
  // same pattern.
  for (const auto& sub : system->getValues<tavrin::Physics3D::System>())
    if (mapSystem(sub)) ok = true;
  for (const auto& body : system->getValues<tavrin::Physics3D::Bodies::RigidBody>())
    if (mapBody(body)) ok = true;
  for (const auto& terrain : system->getValues<tavrin::Terrain::Terrain>())
    if (mapTerrain(terrain)) ok = true;
  // Taken out on the way back, so the set holds just the path from the root to the current system.
  // A system listed under two different parents is therefore not mistaken for one that contains
  // itself.
  active_systems.erase(system.get());
  return ok;
}

// The returned pointer carries no reference; it is good only as long as something else holds the
// engine body.
zelk::RigidBody* TavrinToOsgMapper::engineBodyOf(const std::shared_ptr<tavrin::Core::Object>& body) const {
  auto rigid = tavrin::Core::as<tavrin::Physics3D::Bodies::RigidBody>(body);
  return rigid ? to_zelk_mapper->lookupZelkRigidBody(rigid).get() : nullptr;
}

bool TavrinToOsgMapper::mapBody(const BodyPtr& body) {
  // A body met again adds nothing, so it reports false; its visuals were counted on the first
  // visit.
  if (mapped_bodies.contains(body)) return false;
  zelk::RigidBody* engine = engineBodyOf(body);
  if (!engine) {
    SPDLOG_ERROR("Missing ZELK rigid body for {}", body->getName());
    return false;
  }
  bool mapped = false;
  for (const auto& visual : body->getValues<Visuals::Geometry>()) {
    // The cache is tried first. On a hit the visual already has its shape and node, so it must not
    // enter `visual_geometries`, where it would get a second shape and a second node.
    if (mapCachedVisual(visual, *engine)) {
      mapped = true;
      continue;
    }
    // Past the cache attempt, a visual that is already mapped stays with the body that met it
    // first.
    if (mapped_visuals.contains(visual)) continue;
    GeometryRef geometry = new zelkCollide::Geometry(zelk::Name());
    // Runs before the geometry is added, so that it is already marked as a viewer geometry when
    // the body receives it. `mapCachedVisual` and `markBody` keep the same order.
    mapGeometry(*visual, geometry);
    engine->add(geometry.get(), false);
    mapped_visuals.insert(visual);
    visual_geometries.emplace_back(visual, geometry);
    mapped = true;
  }
  if (!mapped && debug_render_frames) markBody(*engine);
  mapped_bodies.insert(body);
  return mapped;
}

// Tries the "uuid" annotations in order and takes the first that leads to a usable shape. An
// annotation that is not a string, an unknown key or an entry without render data just moves on to
// the next; when none fits, the caller builds the shape from the visual's own values.
bool TavrinToOsgMapper::mapCachedVisual(const VisualPtr& visual, zelk::RigidBody& body) {
  auto cache = to_zelk_mapper->getZelkCache();
  if (!cache) return false;
  for (const auto& annotation : visual->findAnnotations("uuid")) {
    if (!annotation || !annotation->isString()) continue;
    const std::string key = annotation->asString();
    auto cached = cache->readCollisionShapeAndTransform(key);
    if (!cached || !cached->first || !cached->first->getRenderData()) continue;
    // The geometry gets a clone, so the cached shape itself is never attached to a body. The
    // render data is handed over explicitly from the cached shape.
    zelk::ref_ptr<zelkCollide::Shape> copy = cached->first->clone();
    copy->setRenderData(cached->first->getRenderData());
    // Two placements combine here: the cached transform places the shape inside the geometry, and
    // `mapGeometry` then places the geometry by the visual's own transform.
    GeometryRef geometry = new zelkCollide::Geometry(copy.get(), cached->second);
    mapGeometry(*visual, geometry);
    body.add(geometry.get(), false);
    cache->flagAsConsumed(key);
    geometry->setEnableCollisions(false);
    // The node is made here because the node loop in `mapObject` walks `visual_geometries` only,
    // and this geometry is not in it.
    zelkOSG::createVisual(geometry.get(), osg_root, 1.0f, false, true);
    mapped_visuals.insert(visual);
    return true;
  }
  return false;
}

// The marker is entered in neither `mapped_visuals` nor `visual_geometries`, so `hasVisuals()` is
// unaffected and the shape and material passes do not see it.
void TavrinToOsgMapper::markBody(zelk::RigidBody& body) {
  GeometryRef marker = new zelkCollide::Geometry(new zelkCollide::Sphere(0.001));
  markAsViewerGeometry(*marker);
  body.add(marker.get(), false);
  marker->setEnableCollisions(false);
  marker->setSensor(true, false);
  zelkOSG::createVisual(marker.get(), osg_root, 1.0f, false, true);
}

void TavrinToOsgMapper::mapGeometry(const Visuals::Geometry& visual, const GeometryRef& geometry) {
  geometry->setName(to_zelk_mapper->mapName(visual.getName()));
  // A missing transform, or one that is not finite, leaves the identity.
  if (auto transform = visual.local_transform()) {
    // The matrix is computed once just for checking, so that the frame is touched only after all
    // 16 elements have proved finite. One bad element rejects the whole transform: a valid
    // rotation is not kept when the translation is infinite.
    const zelk::AffineMatrix4x4 m = to_zelk_mapper->mapTransform(*transform);
    bool finite = true;
    for (int i = 0; i < 16; ++i) finite = finite && std::isfinite(m.ptr()[i]);
    if (finite) to_zelk_mapper->mapLocalTransform(*geometry->getFrame(), *transform);
    else SPDLOG_WARN("local_transform of {} is not finite; the visual is placed at the identity", visual.getName());
  }
  geometry->setEnableCollisions(false);
  markAsViewerGeometry(*geometry);
}

// Picks the shape by the visual's type. A visual of another type, or one whose values are refused,
// keeps a geometry without a shape, and the later steps must cope with that.
void TavrinToOsgMapper::mapVisuals() {
  for (const auto& [visual, geometry] : visual_geometries) {
    const Visuals::Geometry* v = visual.get();
    if (auto* mesh = tavrin::Core::as<Visuals::ExternalTriMeshGeometry>(v)) mapExternalTriMeshGeometry(*mesh, geometry);
    else if (auto* convex = tavrin::Core::as<Visuals::ConvexMesh>(v)) mapConvexMesh(*convex, geometry);
    else if (auto* box = tavrin::Core::as<Visuals::Box>(v)) mapBox(*box, geometry);
    else if (auto* sphere = tavrin::Core::as<Visuals::Sphere>(v)) mapSphere(*sphere, geometry);
    else if (auto* cylinder = tavrin::Core::as<Visuals::Cylinder>(v)) mapCylinder(*cylinder, geometry);
  }
}

void TavrinToOsgMapper::mapBox(const Visuals::Box& visual, const GeometryRef& geometry) {
  // The engine's box takes half extents, hence the factor 0.5: a size of (2, 1, 0.5) becomes (1,
  // 0.5, 0.25).
  if (auto halfExtents = finiteVec3(visual.size(), visual, "size", 0.5))
    geometry->add(new zelkCollide::Box(*halfExtents), zelk::AffineMatrix4x4());
}

void TavrinToOsgMapper::mapSphere(const Visuals::Sphere& visual, const GeometryRef& geometry) {
  if (auto radius = engineReal(visual.radius(), visual, "radius"))
    geometry->add(new zelkCollide::Sphere(*radius), zelk::AffineMatrix4x4());
}

void TavrinToOsgMapper::mapCylinder(const Visuals::Cylinder& visual, const GeometryRef& geometry) {
  // Both values are converted before the test, so both can be reported. The height is passed
  // whole, not halved as a box's size is.
  auto radius = engineReal(visual.radius(), visual, "radius");
  auto height = engineReal(visual.height(), visual, "height");
  if (radius && height) geometry->add(new zelkCollide::Cylinder(*radius, *height), zelk::AffineMatrix4x4());
}

void TavrinToOsgMapper::mapConvexMesh(const Visuals::ConvexMesh& visual, const GeometryRef& geometry) {
  const auto vertices = visual.vertices();
  zelk::VectorPOD<zelk::Vec3> points;
  points.reserve(vertices.size());
  for (const auto& vertex : vertices) {
    if (!vertex) continue;  // an empty entry is skipped by position
    auto point = finiteVec3(vertex, visual, "vertices");
    // One bad vertex gives up the whole mesh, since a hull of the remaining points would be a
    // different shape.
    if (!point) return;
    points.push_back(*point);
  }
  // No hull may come back for the points; the geometry then stays without a shape.
  if (auto hull = zelkUtil::ConvexReaderWriter::createConvex(points, zelk::Matrix3x3(), zelk::Vec3()))
    geometry->add(hull.get(), zelk::AffineMatrix4x4());
}

// The checks run from path to format to scale to file, and the first failure ends the call, so
// each mesh yields at most one diagnostic.
void TavrinToOsgMapper::mapExternalTriMeshGeometry(const Visuals::ExternalTriMeshGeometry& visual,
                                                   const GeometryRef& geometry) {
  const std::string path = visual.path();
  SPDLOG_DEBUG("External obj file path: {}", path);
  // A path such as "/models/a.obj" passes, while "models/a.obj" is reported, because it would
  // depend on the working directory.
  if (!isAbsolute(path)) {
    report(visual, tavrin::zelkerror::PathNotAbsolute, path);
    return;
  }
  // Decided from the path before the file is looked at, so a wrong format is reported as such even
  // when the file does not exist.
  if (!isReadMeshFormat(path)) {
    report(visual, tavrin::zelkerror::UnsupportedMeshFormat,
           fmt::format("Mesh file \"{}\" of {} is in no format read here; the formats read are {}", path,
                       visual.getName(), kMeshFormatsRead));
    return;
  }
  zelk::Vec3 scale(1, 1, 1);
  if (visual.scale()) {
    auto given = finiteVec3(visual.scale(), visual, "scale");
    if (!given) return;
    scale = *given;
  }
  zelk::ref_ptr<zelkCollide::RenderData> data;
  std::string reason;
  if (isReadableInputFile(path, "mesh", &reason)) {
#if ZELK_STANDIN_EXTRAS
    // As the mapping: the reason where the engine's reader gives one.
    data = zelkUtil::TrimeshReaderWriter::createRenderData(path, zelk::Matrix3x3::diag(scale), zelk::Vec3(), &reason);
#else
    data = zelkUtil::TrimeshReaderWriter::createRenderData(path, zelk::Matrix3x3::diag(scale), zelk::Vec3());
#endif
  }
  // An unreadable file and a failed parse both end here with null data; `reason` carries the
  // explanation where one was given.
  if (!data) {
    report(visual, tavrin::zelkerror::InvalidObjFile, invalidMeshText(path, " of " + visual.getName(), reason));
    return;
  }
  // A sphere of radius 0 carries the mesh for the viewer only.
  zelk::ref_ptr<zelkCollide::Sphere> carrier = new zelkCollide::Sphere(0.0);
  // `mapMaterials` later reaches the mesh through this shape's render data, so a texture works
  // here as on the other shapes.
  carrier->setRenderData(data.get());
  geometry->add(carrier.get(), zelk::AffineMatrix4x4());
}

void TavrinToOsgMapper::mapMaterials() {
  for (const auto& [visual, geometry] : visual_geometries) {
    auto texture = tavrin::Core::as<tavrin::Visuals::Materials::TextureMaterial>(visual->material());
    // A relative or unreadable image is passed over without an entry in `error_reporter`; the
    // visual is still drawn, without its texture.
    if (!texture || !isAbsolute(texture->path()) || !isReadableInputFile(texture->path(), "image")) continue;
    zelkCollide::Shape* shape = geometry->getShape();
    if (!shape) {
      SPDLOG_ERROR("Missing shape in visual geometry {}", geometry->getName());
      continue;
    }
    zelkCollide::RenderData* data = shape->getRenderData();
    if (!data) {
      SPDLOG_ERROR("Missing render data in visual geometry {}", geometry->getName());
      continue;
    }
    zelk::ref_ptr<zelkCollide::RenderMaterial> material = new zelkCollide::RenderMaterial();
    material->setTexturePath(texture->path(), 0);
    // White is the neutral factor where a texture is multiplied by the diffuse colour.
    material->setDiffuseColor(zelk::Vec4f(1.0f, 1.0f, 1.0f, 1.0f));
    data->setRenderMaterial(material.get());
  }
}

bool TavrinToOsgMapper::mapTerrain(const std::shared_ptr<tavrin::Terrain::Terrain>& terrain) {
  auto engine = to_zelk_mapper->getZelkTerrainFor(terrain);
  if (!engine) {
    SPDLOG_ERROR("zelkTerrain not found for TavRIN terrain named {}", terrain->getName());
    return false;
  }
  zelkSDK::Simulation* simulation = to_zelk_mapper->getSimulation();
  // The renderer lives in the simulation as a listener, so without one there is nowhere to put it.
  if (!simulation) {
    SPDLOG_WARN("Terrain {} gets no renderer: the model was loaded without a simulation", terrain->getName());
    return false;
  }
  zelk::ref_ptr<zelkOSG::TerrainVoxelRenderer> renderer = new zelkOSG::TerrainVoxelRenderer(engine.get(), osg_root);
  renderer->setRenderHeights(false, zelk::Range<double>(-1.25, 1.25));
  renderer->setRenderSoilParticlesMesh(true);
  simulation->add(renderer.get(), 50);
  return true;
}

void TavrinToOsgMapper::report(const tavrin::Core::Object& object, tavrin::ErrorCode code) {
  const ObjectPosition at = tokenOfObject(object, to_zelk_mapper->getSourceId());
  error_reporter->reportError(tavrin::Error::create(code, at.token.line, at.token.column, at.sourceId));
}

// `parameter` is the bare path for `PathNotAbsolute` and a complete message for the other mesh
// errors.
void TavrinToOsgMapper::report(const tavrin::Core::Object& object, tavrin::ErrorCode code,
                               const std::string& parameter) {
  const ObjectPosition at = tokenOfObject(object, to_zelk_mapper->getSourceId());
  error_reporter->reportError(
      tavrin::StringParameterError::create(code, at.token.line, at.token.column, at.sourceId, parameter));
}

}  // namespace zelktavrin
