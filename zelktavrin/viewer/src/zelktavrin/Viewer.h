#pragma once

// A loaded model in the viewer: its visuals, the viewer updaters of its
// deformable trimeshes, and reloading the viewer's scene when the model file
// changes on disk.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <osg/Group>

#include <zelkOSG/ExampleApplication.h>

#include <zelktavrin/Result.h>

namespace zelktavrin {

/// Builds the viewer nodes of the result's scene under `osg_root` through a
/// visual mapper made for this call, prints the diagnostics of that mapping
/// in bold red, and then, when the mapping produced anything, a node for the
/// body of every node of every mapped track. A scene without any visual
/// geometry shows instead every colliding geometry of the result's assembly
/// tree (boxes, spheres, cylinders, capsules, convex hulls, meshes) in one
/// neutral grey, each as a "geometry" node that follows it. Returns what the
/// mapper's `mapObject` returned; false with an error line for a result
/// without a mapper or a scene. A null root is refused with std::invalid_argument.
/// A result loaded without a simulation still gets its visuals; its terrain
/// renderers are skipped with a warning.
bool addVisuals(Result result, osg::Group* osg_root, bool debug_render_frames = false);

/// Gives each trimesh deformer that the mapping made a viewer updater under
/// `osg_root`, added to the mapper's simulation at priority 50. Other
/// listeners are skipped. Without a simulation each deformer is skipped with
/// a warning. A null root is refused with std::invalid_argument.
void addDeformableVisualUpdaters(Result result, osg::Group* osg_root);

/// Makes `app` reload its scene whenever `tavrinfile` changes on disk. A file
/// the application already watches (the same canonical path) keeps the one
/// listener it has. Throws std::runtime_error "File does not exist: <path>"
/// for a missing file and std::invalid_argument for a null application; in
/// both cases nothing is added. The file as it is now is the baseline: made
/// before the load it watches, the watch sees every edit after that load
/// read the file.
void add_file_changed_listener(zelkOSG::ExampleApplication* app, const std::string& tavrinfile);

/// Reloads the application's scene when the tracked file's modification time
/// changes. It polls at most once per 301 ms of the monotonic clock: the
/// first poll only records the time it reads, and every later poll that
/// reads a different time (later or earlier) reloads once. A poll that cannot
/// read the time (the file briefly gone while an editor saves it, or
/// unreadable) is skipped and the listener keeps watching. The time read is
/// kept also when the reload fails, so that a broken file is not reloaded
/// again until it changes.
class FileChangedListener : public zelkOSG::ExampleApplicationListener {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  /// Polls are at least this far apart.
  static constexpr std::chrono::nanoseconds kPollInterval{300'999'999};

  /// Throws std::runtime_error "File does not exist: " followed by
  /// `file_to_track` when the path does not exist. `clock` stands in for the
  /// steady clock (tests).
  explicit FileChangedListener(std::string file_to_track, Clock clock = &std::chrono::steady_clock::now);

  void preFrame(zelkOSG::ExampleApplication* app) override;
  void postFrame(zelkOSG::ExampleApplication*) override {}

  const std::filesystem::path& getTrackedFile() const { return tracked_file; }
  /// The file's time when the listener was made (the baseline), then at the
  /// last poll that saw it change; empty while the file could not be read.
  const std::optional<std::filesystem::file_time_type>& getLastWriteTime() const { return last_write_time; }

 protected:
  ~FileChangedListener() override = default;

 private:
  std::filesystem::path tracked_file;
  std::optional<std::filesystem::file_time_type> last_write_time;
  std::chrono::steady_clock::time_point last_poll;
  Clock clock;
};

}  // namespace zelktavrin
