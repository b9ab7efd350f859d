// Included inside the generated class tavrin::Urdf::PackagePath.
 public:
  // What every mesh path that names a package begins with.
  static constexpr std::string_view kScheme = "package://";
  // The package that a mesh path still in "package://" form names: the text
  // between "package://" and the next "/" (all of the rest when there is no
  // "/"). Empty when the path is not in that form.
  static std::string packageNameOf(const std::string& meshPath);
  // For the mapping, which cannot open a mesh path still in "package://"
  // form: logs at level error that no package path maps its package, naming
  // the package and the path. Returns whether the path was in that form.
  static bool logUnmappedPackage(const std::string& meshPath);
  // Whether a mesh path in "package://" form leads out of its package's
  // folder: its path inside the package, taken lexically ("." and ".."
  // folded), climbs above the package. Such a path is never resolved.
  static bool leavesPackage(const std::string& meshPath);
