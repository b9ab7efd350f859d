// Contact geometries: the dispatch over a holder's geometries by kind, the
// seven shape kinds, the settings every geometry shares, and geometries on
// shapes of the shape cache.
#include <zelktavrin/InputFiles.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <tavrin/Annotation.h>
#include <tavrin/Object.h>
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Charges/Material.h>
#include <tavrin/Physics3D/Charges/Box.h>
#include <tavrin/Physics3D/Charges/Capsule.h>
#include <tavrin/Physics3D/Charges/ContactGeometry.h>
#include <tavrin/Physics3D/Charges/ConvexMesh.h>
#include <tavrin/Physics3D/Charges/Cylinder.h>
#include <tavrin/Physics3D/Charges/ExternalTriMeshGeometry.h>
#include <tavrin/Urdf/PackagePath.h>
#include <tavrin/Physics3D/Charges/Sphere.h>
#include <tavrin/Physics3D/Charges/TriMesh.h>
#include <tavrin/Physics3D/System.h>
#include <zelkUtil/TrimeshReaderWriter.h>

namespace zelktavrin {

namespace Charges = tavrin::Physics3D::Charges;

namespace {

// " of " and the name of the body or system holding the geometry, or "".
std::string ofHolder(const tavrin::Core::Object& geometry) {
  auto owner = geometry.getOwner();
  return owner ? " of " + owner->getName() : std::string();
}

// The package path of the nearest system enclosing `object` that names
// `package`, or null.
std::shared_ptr<tavrin::Urdf::PackagePath> packagePathOf(const tavrin::Core::Object& object,
                                                        const std::string& package) {
  for (auto owner = object.getOwner(); owner; owner = owner->getOwner())
    if (auto system = as<tavrin::Physics3D::System>(owner))
      for (const auto& packagePath : system->getValues<tavrin::Urdf::PackagePath>())
        if (packagePath->name() == package) return packagePath;
  return nullptr;
}

// A package path whose folder is given relative: it maps nothing, and is
// reported once, at its own line (see mapPackagePaths).
bool isRelativePackage(const tavrin::Urdf::PackagePath& packagePath) {
  const std::string folder = packagePath.path();
  return !folder.empty() && folder.front() != '/';
}

// The robot a geometry belongs to: the system holding its body.
const tavrin::Core::Object* robotOf(const tavrin::Core::Object& geometry) {
  auto body = geometry.getOwner();
  auto robot = body ? body->getOwner() : nullptr;
  return robot ? robot.get() : body.get();
}

// Names the missing file and its holder and, when a package path of an
// enclosing system rewrote it, the package and the folder searched.
std::string missingMeshText(const Charges::ExternalTriMeshGeometry& mesh, const std::string& path) {
  std::string text = fmt::format("Mesh file \"{}\"{} not found", path, ofHolder(mesh));
  for (auto owner = mesh.getOwner(); owner; owner = owner->getOwner()) {
    auto system = as<tavrin::Physics3D::System>(owner);
    if (!system) continue;
    for (const auto& package : system->getValues<tavrin::Urdf::PackagePath>()) {
      const std::string folder = package->path();
      if (!folder.empty() && path.compare(0, folder.size(), folder) == 0 && path.size() > folder.size() &&
          path[folder.size()] == '/')
        return text + fmt::format(" (package \"{}\" searched in folder \"{}\")", package->name(), folder);
    }
  }
  return text;
}

constexpr std::uint32_t kTrimeshOptions = 64;

}  // namespace

zelk::ref_ptr<zelkCollide::Geometry> TavrinToZelkMapper::shapeless(const Charges::ContactGeometry& model) {
  zelk::ref_ptr<zelkCollide::Geometry> geometry = new zelkCollide::Geometry(zelk::Name());
  mapGeometry(model, geometry);
  return geometry;
}

zelk::ref_ptr<zelkCollide::Geometry> TavrinToZelkMapper::onShape(const Charges::ContactGeometry& model,
                                                                zelkCollide::Shape* shape) {
  zelk::ref_ptr<zelkCollide::Shape> keep = shape;
  zelk::ref_ptr<zelkCollide::Geometry> geometry = new zelkCollide::Geometry(shape);
  mapGeometry(model, geometry);
  return geometry;
}

void TavrinToZelkMapper::mapGeometry(const Charges::ContactGeometry& model,
                                     const zelk::ref_ptr<zelkCollide::Geometry>& geometry) {
  geometry->setName(mapName(model.getName()));
  if (auto transform = model.local_transform()) mapLocalTransform(*geometry->getFrame(), *transform);
  else SPDLOG_WARN("local_transform of {} is not set; the identity is used", model.getName());
  geometry->setEnableCollisions(model.enable_collisions());
  geometry->setEnableMassProperties(model.include_in_mass_properties());
  auto material = model.material();
  if (!material) {
    SPDLOG_WARN("material of {} is not set; the engine's default material is used", model.getName());
    return;
  }
  if (material->is_default_material()) return;
  if (auto engine = lookupMaterial(material)) {
    if (simulation) simulation->getMaterialManager()->add(engine.get());
    geometry->setMaterial(engine.get());
  }
}

namespace {

// Why the lengths of a shape cannot be given to the engine, or "": a length
// that is negative or not finite, or lengths so large that the shape's volume
// or inertia is not a finite number.
std::string badLengths(std::initializer_list<std::pair<const char*, double>> lengths, double volume, double spread) {
  for (const auto& [name, value] : lengths) {
    if (std::isnan(value)) return fmt::format("{} is nan; it must be finite", name);
    if (std::isinf(value)) return fmt::format("{} is {}; it must be finite", name, value);
    if (value < 0) return fmt::format("{} is {}; it must not be negative", name, value);
  }
  if (!std::isfinite(volume) || !std::isfinite(spread))
    return "its volume or inertia is too large to be a finite number";
  return {};
}

}  // namespace

bool TavrinToZelkMapper::checkShapeSize(const Charges::ContactGeometry& shape, const char* member,
                                        const std::string& reason) {
  if (reason.empty()) return true;
  // At the member where the shape's own declaration sets it, else at the
  // shape (a size set through its components, or by an import).
  ObjectPosition at = memberPosition(shape, member);
  if (const ObjectPosition own = positionOf(shape); at.sourceId != own.sourceId) at = own;
  report(tavrin::zelkerror::InvalidShapeSize, at,
         fmt::format("The {} of {} cannot be used: {}", member, shape.getName(), reason));
  return false;
}

zelk::ref_ptr<zelkCollide::Geometry> TavrinToZelkMapper::mapBox(const Charges::Box& box) {
  if (!box.size()) {
    SPDLOG_WARN("size of {} is not set; the geometry gets no shape", box.getName());
    return shapeless(box);
  }
  const zelk::Vec3 size = mapVec3(box.size(), 1.0);
  const double x = size[0], y = size[1], z = size[2];
  if (!checkShapeSize(box, "size", badLengths({{"x", x}, {"y", y}, {"z", z}}, x * y * z, x * x + y * y + z * z)))
    return shapeless(box);
  return onShape(box, new zelkCollide::Box(size * 0.5));
}

zelk::ref_ptr<zelkCollide::Geometry> TavrinToZelkMapper::mapCylinder(const Charges::Cylinder& cylinder) {
  const double r = cylinder.radius(), h = cylinder.height();
  if (!checkShapeSize(cylinder, std::isfinite(r) && r >= 0 ? "height" : "radius",
                      badLengths({{"radius", r}, {"height", h}}, r * r * h, r * r + h * h)))
    return shapeless(cylinder);
  return onShape(cylinder, new zelkCollide::Cylinder(r, h));
}

zelk::ref_ptr<zelkCollide::Geometry> TavrinToZelkMapper::mapCapsule(const Charges::Capsule& capsule) {
  const double r = capsule.radius(), h = capsule.height();
  if (!checkShapeSize(capsule, std::isfinite(r) && r >= 0 ? "height" : "radius",
                      badLengths({{"radius", r}, {"height", h}}, r * r * (h + r), r * r + h * h)))
    return shapeless(capsule);
  return onShape(capsule, new zelkCollide::Capsule(r, h));
}

zelk::ref_ptr<zelkCollide::Geometry> TavrinToZelkMapper::mapSphere(const Charges::Sphere& sphere) {
  const double r = sphere.radius();
  if (!checkShapeSize(sphere, "radius", badLengths({{"radius", r}}, r * r * r, r * r))) return shapeless(sphere);
  return onShape(sphere, new zelkCollide::Sphere(r));
}

namespace {

// The vertices for the engine; false when one is missing or not finite.
template <typename Mapper>
bool engineVertices(const Mapper& mapper, const std::vector<std::shared_ptr<tavrin::Math::Vec3>>& vertices,
                    const tavrin::Core::Object& owner, zelk::VectorPOD<zelk::Vec3>& out) {
  out.reserve(vertices.size());
  for (const auto& vertex : vertices) {
    const zelk::Vec3 v = mapper.mapVec3(vertex, 1.0);
    if (!vertex || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
      SPDLOG_WARN("A vertex of {} is missing or not finite", owner.getName());
      return false;
    }
    out.push_back(v);
  }
  return true;
}

}  // namespace

zelk::ref_ptr<zelkCollide::Geometry> TavrinToZelkMapper::mapConvex(const Charges::ConvexMesh& mesh) {
  zelk::VectorPOD<zelk::Vec3> vertices;
  zelk::ref_ptr<zelkCollide::Convex> shape;
  if (engineVertices(*this, mesh.vertices(), mesh, vertices))
    shape = zelkUtil::ConvexReaderWriter::createConvex(vertices, zelk::Matrix3x3(), zelk::Vec3());
  if (!shape) {
    report(tavrin::zelkerror::InvalidTriMesh, positionOf(mesh));
    return shapeless(mesh);
  }
  return onShape(mesh, shape.get());
}

zelk::ref_ptr<zelkCollide::Geometry> TavrinToZelkMapper::mapTriMesh(const Charges::TriMesh& mesh) {
  zelk::VectorPOD<zelk::Vec3> vertices;
  zelk::VectorPOD<std::uint32_t> indices;
  bool usable = engineVertices(*this, mesh.vertices(), mesh, vertices);
  const auto modelIndices = mesh.indices();
  indices.reserve(modelIndices.size());
  for (auto index : modelIndices) {
    // An index the engine cannot hold refuses the mesh instead of pointing
    // at another vertex.
    if (index < 0 || static_cast<std::uint64_t>(index) > std::numeric_limits<std::uint32_t>::max()) {
      SPDLOG_WARN("Index {} of {} is out of range", index, mesh.getName());
      usable = false;
      break;
    }
    indices.push_back(static_cast<std::uint32_t>(index));
  }
  zelk::ref_ptr<zelkCollide::Trimesh> shape;
  if (usable)
    shape = zelkUtil::TrimeshReaderWriter::createTrimesh(vertices, indices, kTrimeshOptions, zelk::Matrix3x3(),
                                                         zelk::Vec3());
  if (!shape) {
    report(tavrin::zelkerror::InvalidTriMesh, positionOf(mesh));
    return shapeless(mesh);
  }
  return onShape(mesh, shape.get());
}

zelk::ref_ptr<zelkCollide::Geometry> TavrinToZelkMapper::mapExternalTriMeshGeometry(
    const Charges::ExternalTriMeshGeometry& mesh) {
  const std::string path = mesh.path();
  SPDLOG_DEBUG("External obj file path: {}", path);
  if (tavrin::Urdf::PackagePath::leavesPackage(path)) {
    report(tavrin::zelkerror::PathOutsidePackage, positionOf(mesh), path);
    return shapeless(mesh);
  }
  if (const std::string package = tavrin::Urdf::PackagePath::packageNameOf(path); !package.empty()) {
    // A URDF mesh path that no package path of the enclosing systems mapped
    // says which package to declare. One that a relative package path
    // names was left as it is: that package path is reported.
    auto packagePath = packagePathOf(mesh, package);
    if (!packagePath || !isRelativePackage(*packagePath))
      reportUnmappedPackage(positionOf(mesh), package, path, ofHolder(mesh));
    return shapeless(mesh);
  }
  if (path.rfind(tavrin::Urdf::PackagePath::kScheme, 0) == 0) {
    // "package:///...": the package name is empty. A robot written so
    // writes every mesh so; it is named once, at the first.
    if (emptyPackageRobots.insert(robotOf(mesh)).second)
      report(tavrin::zelkerror::UnmappedMeshPackage, positionOf(mesh),
             fmt::format("Mesh \"{}\"{} has an empty package name (\"package:///\"), like any other such mesh of its "
                         "robot: a Urdf.PackagePath with name \"\" and the folder the paths start from maps them",
                         path, ofHolder(mesh)));
    return shapeless(mesh);
  }
  if (path.empty() || path.front() != '/') {
    report(tavrin::zelkerror::PathNotAbsolute, positionOf(mesh), path);
    return shapeless(mesh);
  }
  // One status query serves both the test for a missing file and the test
  // of its kind and size before it is read.
  const InputFileStatus file = inputFileStatus(path);
  if (file.error != 0) {
    report(tavrin::zelkerror::MissingMeshFile, positionOf(mesh), missingMeshText(mesh, path));
    return shapeless(mesh);
  }
  zelk::Vec3 scale(1, 1, 1);
  if (mesh.scale()) {
    bool ok = false;
    zelk::Vec3 given = vec3Member(mesh.scale(), mesh, "scale", ok);
    if (ok) scale = given;
  } else {
    SPDLOG_WARN("scale of {} is not set; (1, 1, 1) is used", mesh.getName());
  }
  zelk::ref_ptr<zelkCollide::Trimesh> shape;
  std::string reason;
  if (isReadableInputFile(path, file, "mesh", &reason)) {
    if (!isReadMeshFormat(path)) {
      report(tavrin::zelkerror::UnsupportedMeshFormat, positionOf(mesh),
             fmt::format("Mesh file \"{}\"{} is in no format read here; the formats read are {}", path,
                         ofHolder(mesh), kMeshFormatsRead));
      return shapeless(mesh);
    }
#if ZELK_STANDIN_EXTRAS
    // This engine's reader also says why a file gives no mesh; an engine
    // whose reader only logs it leaves the diagnostic without the reason.
    shape = zelkUtil::TrimeshReaderWriter::createTrimesh(path, kTrimeshOptions, zelk::Matrix3x3::diag(scale),
                                                         zelk::Vec3(), &reason);
#else
    shape = zelkUtil::TrimeshReaderWriter::createTrimesh(path, kTrimeshOptions, zelk::Matrix3x3::diag(scale),
                                                         zelk::Vec3());
#endif
  }
  if (!shape) {
    report(tavrin::zelkerror::InvalidObjFile, positionOf(mesh), invalidMeshText(path, ofHolder(mesh), reason));
    return shapeless(mesh);
  }
  return onShape(mesh, shape.get());
}

void TavrinToZelkMapper::reportUnmappedPackage(const ObjectPosition& at, const std::string& package,
                                               const std::string& path, const std::string& holderText) {
  report(tavrin::zelkerror::UnmappedMeshPackage, at,
         fmt::format("Package \"{}\" of mesh \"{}\"{} has no Urdf.PackagePath", package, path, holderText));
  if (explainedPackages.insert(package).second)
    SPDLOG_WARN("A Urdf.PackagePath with name \"{}\" and the package's folder as path, declared in the System "
                "holding the robot, maps its \"package://{}/\" mesh paths to files",
                package, package);
}

void TavrinToZelkMapper::warnMissingVisualPackageMeshes(const tavrin::Core::Object& body) {
  // The name the URDF import gives the annotation.
  for (const auto& annotation : body.findAnnotations("urdf_visual_mesh")) {
    if (!annotation->isString()) continue;
    const std::string path = annotation->asString();
    const tavrin::Token at = annotation->getIdentifier();
    const std::string place = fmt::format("{}:{}:{}", annotation->getSourceIdOrDefault(), at.line, at.column);
    const std::string package = tavrin::Urdf::PackagePath::packageNameOf(path);
    auto packagePath = packagePathOf(body, package);
    if (!packagePath) {
      // An empty package name is named once per robot, as for contact meshes.
      if (!package.empty() || emptyPackageVisualRobots.insert(body.getOwner().get()).second)
        SPDLOG_WARN("{} Visual mesh \"{}\" of {} not found: no Urdf.PackagePath maps package \"{}\"; the robot "
                    "loads without it (visual meshes are not mapped)",
                    place, path, body.getName(), package);
      continue;
    }
    if (isRelativePackage(*packagePath)) continue;
    // Where the package path puts the file, as it does for contact meshes.
    const std::string file =
        packagePath->path() + path.substr(tavrin::Urdf::PackagePath::kScheme.size() + package.size());
    if (tavrin::Urdf::PackagePath::leavesPackage(path) || inputFileStatus(file).error != 0)
      SPDLOG_WARN("{} Visual mesh file \"{}\" of {} not found (package \"{}\" searched in folder \"{}\"); the robot "
                  "loads without it (visual meshes are not mapped)",
                  place, file, body.getName(), package, packagePath->path());
  }
}

void TavrinToZelkMapper::mapPackagePaths(const tavrin::Physics3D::System& system) {
  for (const auto& packagePath : members.values<tavrin::Urdf::PackagePath>(system))
    if (isRelativePackage(*packagePath))
      report(tavrin::zelkerror::PathNotAbsolute, memberPosition(*packagePath, "path"),
             fmt::format("{} of Urdf.PackagePath {}", packagePath->path(), packagePath->getName()));
}

std::vector<zelk::ref_ptr<zelkCollide::Geometry>> TavrinToZelkMapper::mapObjectGeometries(
    const std::shared_ptr<tavrin::Core::Object>& holder) {
  std::vector<zelk::ref_ptr<zelkCollide::Geometry>> result;
  if (!holder) return result;
  // One pass tells the holder's geometries' kinds; they are then mapped in
  // the order below. A holder has few members, so a repeat is found by a look
  // at those already taken.
  // The holder's members as the member index read them (each once, none
  // empty): a body's or system's members do not change while it is mapped.
  const auto& fields = members.fields(*holder);
  enum Kind { BOX, CYLINDER, CAPSULE, SPHERE, EXTERNAL, CONVEX, TRIMESH, KINDS };
  std::vector<std::pair<Kind, const Charges::ContactGeometry*>> taken;
  std::vector<std::shared_ptr<Charges::ContactGeometry>> geometries;
  for (const auto& field : fields) {
    // Classes are told apart once per class (the member index remembers).
    if (!field || !isA<Charges::ContactGeometry>(field)) continue;
    const auto* geometry = static_cast<const Charges::ContactGeometry*>(field.get());
    Kind kind;
    if (isA<Charges::Box>(field)) kind = BOX;
    else if (isA<Charges::Cylinder>(field)) kind = CYLINDER;
    else if (isA<Charges::Capsule>(field)) kind = CAPSULE;
    else if (isA<Charges::Sphere>(field)) kind = SPHERE;
    else if (isA<Charges::ExternalTriMeshGeometry>(field)) kind = EXTERNAL;
    else if (isA<Charges::ConvexMesh>(field)) kind = CONVEX;
    else if (isA<Charges::TriMesh>(field)) kind = TRIMESH;
    else continue;
    if (std::find_if(taken.begin(), taken.end(), [&](const auto& t) { return t.second == geometry; }) != taken.end())
      continue;
    taken.emplace_back(kind, geometry);
    geometries.push_back(std::static_pointer_cast<Charges::ContactGeometry>(field));
  }
  // Kinds in their fixed order; within a kind, the geometries go in the
  // order the model declares them. The member order is the order the
  // evaluation made them in, which for siblings that do not depend on each
  // other is the reverse of the text: an exported body declares its
  // geometries in the engine's order, and with the member order every export,
  // load and map would swap two of a kind. Documents rank in the order their
  // first such geometry is met, then lines and columns; only kinds with more
  // than one geometry look their positions up.
  std::array<std::size_t, KINDS> perKind{};
  for (const auto& t : taken) ++perKind[t.first];
  std::vector<std::array<std::uint32_t, 4>> keys(taken.size());
  std::vector<std::string> documents;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    keys[i][0] = taken[i].first;
    if (perKind[taken[i].first] < 2) continue;
    const ObjectPosition at = positionOf(*geometries[i]);
    auto document = std::find(documents.begin(), documents.end(), at.sourceId);
    if (document == documents.end()) document = documents.insert(document, at.sourceId);
    keys[i][1] = static_cast<std::uint32_t>(document - documents.begin());
    keys[i][2] = at.token.line;
    keys[i][3] = at.token.column;
  }
  std::vector<std::size_t> order(taken.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  for (const std::size_t i : order) {
    const auto& geometry = geometries[i];
    if (geometryMap.contains(geometry)) continue;
    zelk::ref_ptr<zelkCollide::Geometry> engine;
    switch (taken[i].first) {
      case BOX: engine = mapBox(static_cast<const Charges::Box&>(*geometry)); break;
      case CYLINDER: engine = mapCylinder(static_cast<const Charges::Cylinder&>(*geometry)); break;
      case CAPSULE: engine = mapCapsule(static_cast<const Charges::Capsule&>(*geometry)); break;
      case SPHERE: engine = mapSphere(static_cast<const Charges::Sphere&>(*geometry)); break;
      case EXTERNAL:
        engine = mapExternalTriMeshGeometry(static_cast<const Charges::ExternalTriMeshGeometry&>(*geometry));
        break;
      case CONVEX: engine = mapConvex(static_cast<const Charges::ConvexMesh&>(*geometry)); break;
      default: engine = mapTriMesh(static_cast<const Charges::TriMesh&>(*geometry)); break;
    }
    geometryMap.emplace(geometry, engine);
    result.push_back(std::move(engine));
  }
  return result;
}

zelk::ref_ptr<zelkCollide::Geometry> TavrinToZelkMapper::handleCachedShapes(
    std::shared_ptr<Charges::ContactGeometry> geometry, std::string uuid) {
  if (!zelkCache || !geometry) return nullptr;
  auto cached = zelkCache->readCollisionShape(uuid);
  if (!cached) return nullptr;
  SPDLOG_TRACE("Loading {} from shape cache", uuid);
  zelk::ref_ptr<zelkCollide::Shape> shape = *cached;
  // A shape still held by a geometry cannot go into another one, so it is
  // cloned like a consumed one.
  if (shape && (zelkCache->isConsumed(uuid) || shape->getGeometry())) shape = shape->clone();
  if (!shape) {
    SPDLOG_ERROR("Failed to load shape from cache");
    return nullptr;
  }
  zelk::ref_ptr<zelkCollide::Geometry> engine = new zelkCollide::Geometry(shape.get(), zelk::AffineMatrix4x4());
  mapGeometry(*geometry, engine);
  geometryMap.emplace(geometry, engine);
  zelkCache->flagAsConsumed(uuid);
  return engine;
}

void TavrinToZelkMapper::mapCachedGeometries(const tavrin::Core::Object& holder,
                                             const std::function<void(zelkCollide::Geometry*)>& add) {
  if (!zelkCache) return;
  for (const auto& geometry : members.values<Charges::ContactGeometry>(holder))
    for (const auto& annotation : geometry->findAnnotations("uuid"))
      if (annotation && annotation->isString())
        if (auto engine = handleCachedShapes(geometry, annotation->asString())) add(engine.get());
}

}  // namespace zelktavrin
