// The native part of the package path: on initialisation it rewrites the
// "package://" mesh paths of the System that holds it. The rewriting is plain
// text work; what it cannot find on disk it names in the log, and leaves the
// path rewritten all the same, so the mapping's own diagnostic for an
// unreadable file follows at the geometry.
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/ExternalTriMeshGeometry.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/RuntimeContext.h>
#include <tavrin/Urdf/PackagePath.h>

#include <spdlog/spdlog.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tavrin::Urdf {
namespace {

constexpr std::string_view kScheme = PackagePath::kScheme;

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Rewrites the mesh paths of the bodies of `system` and of its sub-systems,
// sub-systems first. `directoryExists` is false when the package's directory
// is missing, which was logged once: then each rewritten file is not looked
// for again.
void resolvePackagePaths(const std::shared_ptr<Physics3D::System>& system, const PackagePath* packagePath,
                         bool directoryExists) {
  for (const auto& subsystem : system->getValues<Physics3D::System>())
    resolvePackagePaths(subsystem, packagePath, directoryExists);

  const std::string prefix = std::string(kScheme) + packagePath->name() + "/";
  const std::string directory = packagePath->path();
  for (const auto& body : system->getValues<Physics3D::Bodies::RigidBody>()) {
    for (const auto& geometry : body->getValues<Physics3D::Charges::ExternalTriMeshGeometry>()) {
      const std::string meshPath = geometry->path();
      if (meshPath.compare(0, prefix.size(), prefix) != 0) continue;
      if (PackagePath::leavesPackage(meshPath)) {
        SPDLOG_ERROR("URDF package {}: the mesh path \"{}\" leads out of the package directory \"{}\" and is not "
                     "resolved",
                     packagePath->name(), meshPath, directory);
        continue;
      }
      // The "/" after the name stays: it separates the directory from the
      // file's path inside the package.
      std::string rewritten = directory + meshPath.substr(prefix.size() - 1);
      if (directoryExists && !exists(rewritten))
        SPDLOG_ERROR("URDF package {}: the mesh file \"{}\" was not found in the package directory \"{}\"",
                     packagePath->name(), rewritten, directory);
      geometry->setDynamic("path", Core::Any(std::move(rewritten)));
    }
  }

  for (const auto& other : system->getValues<PackagePath>()) {
    if (other.get() == packagePath || other->name() != packagePath->name()) continue;
    SPDLOG_WARN("Package path with name {} was defined multiple times: {}:\"{}\"", packagePath->name(),
                other->getName(), other->path());
  }
}

}  // namespace

void PackagePath::on_init(const RuntimeContext&) {
  auto system = std::dynamic_pointer_cast<Physics3D::System>(getOwner());
  if (!system) {
    SPDLOG_ERROR("When resolving URDF packagepath with name {}, owner of PackagePath is requried to be a Physics3D::System",
                 name());
    return;
  }
  // A relative folder would be taken from wherever the process runs: it
  // maps nothing, and the mapping names it at its line.
  if (!path().empty() && path().front() != '/') {
    SPDLOG_ERROR("URDF package {}: the package directory \"{}\" is not absolute; no mesh path is resolved", name(),
                 path());
    return;
  }
  std::error_code ec;
  const bool directoryExists = std::filesystem::is_directory(path(), ec);
  if (!directoryExists)
    SPDLOG_ERROR("URDF package {}: the package directory \"{}\" does not exist", name(), path());
  resolvePackagePaths(system, this, directoryExists);
}

std::string PackagePath::packageNameOf(const std::string& meshPath) {
  if (meshPath.compare(0, kScheme.size(), kScheme) != 0) return {};
  const auto slash = meshPath.find('/', kScheme.size());
  return meshPath.substr(kScheme.size(), slash == std::string::npos ? std::string::npos : slash - kScheme.size());
}

bool PackagePath::leavesPackage(const std::string& meshPath) {
  if (meshPath.compare(0, kScheme.size(), kScheme) != 0) return false;
  const auto slash = meshPath.find('/', kScheme.size());
  if (slash == std::string::npos) return false;
  // Relative to the package's folder: leading "/"s only separate.
  const auto start = meshPath.find_first_not_of('/', slash);
  if (start == std::string::npos) return false;
  const std::filesystem::path inside = std::filesystem::path(meshPath.substr(start)).lexically_normal();
  const auto first = inside.begin();
  return first != inside.end() && *first == "..";
}

bool PackagePath::logUnmappedPackage(const std::string& meshPath) {
  if (meshPath.compare(0, kScheme.size(), kScheme) != 0) return false;
  SPDLOG_ERROR("No package path of its enclosing systems maps the URDF package {} of the mesh path \"{}\"",
               packageNameOf(meshPath), meshPath);
  return true;
}

}  // namespace tavrin::Urdf
