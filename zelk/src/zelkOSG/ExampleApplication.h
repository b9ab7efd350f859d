#pragma once

// The engine's viewer application, on OpenSceneGraph.
//
// An application holds the current scene (a simulation and a root group),
// its per-frame listeners, and the state a viewer needs around them:
// auto-stepping, the done flag, a scene loader and a remote-viewer hook. It
// runs in one of two modes:
//   - headless: no window and no GL context; `frame()` runs the listeners,
//     the step and an update traversal of the root, so tests, Python and
//     `--headless` tools drive it and read the scene graph;
//   - windowed: an osgViewer::Viewer, single-threaded (nodes read engine
//     matrices during the update traversal, and the step must not run beside
//     the draw), with a trackball camera at its home position over the scene
//     on the first frame, a clear colour of (0.2, 0.2, 0.4), and the window's
//     key events routed to `handleKey`.
//
// Choices of this stand-in:
//   - A frame runs, in this order: the window's events (windowed only), the
//     `preFrame` of each listener, at most one step, the update traversal,
//     the draw (windowed only), the `postFrame` of each listener. Listeners
//     are called over a snapshot taken when the frame starts: a listener added
//     during a frame is first called in the next one, and a removed one is not
//     called again. An exception from a listener or a step is logged and the
//     frame goes on.
//   - A step is taken when auto-stepping is on or when 'r' asked for one
//     since the last frame; never more than one per frame, so that a remote
//     controller's control message gives exactly one step.
//   - `reloadScene` makes a fresh simulation with the current time step and a
//     fresh root, makes them current and calls the scene loader. When the
//     loader returns true they stay, and the previous simulation and root
//     (with every simulation listener and node the previous scene put there)
//     are dropped. When it returns false or throws, the previous ones come
//     back. Application listeners belong to the application, not to a scene:
//     a reload keeps them. A reload is refused while the current simulation
//     steps (the simulation must not die under its own step) and while another
//     reload runs.
//   - Keys go first to the keyboard listeners (`zelkSDK::GuiEventListener`
//     with mask bit 8) of the current simulation, in calling order, until one
//     handles the key. A key-down that none handled: '1' to '9' and 'N'
//     reload the scene, 'r' asks for one step, Escape sets the done flag.
//   - There is no remote viewer: `pushFrameToRemoteViewer` only counts, and
//     `getController` is null unless a caller sets one.
//   - The second argument of `setAutoStepping` is recorded and has no further
//     effect.

#include <zelk/Referenced.h>
#include <zelk/Vector.h>
#include <zelkSDK/Simulation.h>

#include <osg/FrameStamp>
#include <osg/Group>
#include <osg/Image>
#include <osg/ref_ptr>

#include <cstdint>
#include <functional>
#include <memory>

namespace osgUtil {
class UpdateVisitor;
}
namespace osgViewer {
class Viewer;
}

namespace zelkOSG {

class ExampleApplication;

/// Called by an application around each frame. The application holds its
/// listeners by the engine's reference count.
class ExampleApplicationListener : public zelk::Referenced {
public:
  /// Before the step of each frame.
  virtual void preFrame(ExampleApplication*) {}
  /// After the frame was drawn.
  virtual void postFrame(ExampleApplication*) {}

protected:
  ~ExampleApplicationListener() override = default;
};

using ExampleApplicationListenerRef = zelk::ref_ptr<ExampleApplicationListener>;

/// The link to a remote viewer that frames can be pushed to. This stand-in
/// has no remote viewer; the class exists so that callers can tell "there is
/// a controller" from "there is none".
class RemoteViewerController : public zelk::Referenced {
protected:
  ~RemoteViewerController() override = default;
};

class ExampleApplication : public zelk::Referenced {
public:
  enum class Mode { Headless, Windowed };

  /// Makes an empty simulation and an empty root; a windowed application
  /// opens its window on `realize` or on the first frame.
  explicit ExampleApplication(Mode mode = Mode::Headless);

  Mode getMode() const { return mMode; }

  // --- The current scene ---
  zelkSDK::Simulation* getSimulation() const { return mSimulation.get(); }
  osg::Group* getRoot() const { return mRoot.get(); }
  /// The current simulation's time (s).
  zelk::TimeStamp getTimeStamp() const { return mSimulation->getTimeStamp(); }

  /// Fills a fresh scene: the loader finds the fresh simulation and root in
  /// `getSimulation` and `getRoot`, and returns true to keep them.
  using SceneLoader = std::function<bool(ExampleApplication&)>;
  void setSceneLoader(SceneLoader loader) { mLoader = std::move(loader); }
  const SceneLoader& getSceneLoader() const { return mLoader; }
  /// Loads a fresh scene (see the head of this file); true when it replaced
  /// the current one. False, with the current scene unchanged, when the loader
  /// failed, when there is no loader, or when the reload was refused.
  bool reloadScene();

  // --- Listeners ---
  /// Refuses null and a listener already held (false).
  bool addListener(ExampleApplicationListener* listener);
  /// False when the listener is not held.
  bool removeListener(ExampleApplicationListener* listener);
  const zelk::Vector<ExampleApplicationListenerRef>& getListeners() const { return mListeners; }

  // --- Stepping and the frame loop ---
  /// Steps once per frame while on. `notify` is recorded only.
  void setAutoStepping(bool enable, bool notify);
  bool getAutoStepping() const { return mAutoStepping; }
  bool getAutoSteppingNotify() const { return mAutoSteppingNotify; }
  /// Asks for one step in the next frame (what 'r' does).
  void requestStep() { mStepRequested = true; }
  bool isStepRequested() const { return mStepRequested; }

  /// One frame (see the head of this file). A frame called from inside a
  /// frame is refused.
  void frame();
  /// Frames run so far.
  std::uint64_t getFrameCount() const { return mFrameCount; }

  /// The stop request: a set done flag ends the caller's frame loop.
  void setDone(bool done) { mDone = done; }
  /// True once the done flag is set or the window was closed.
  bool isDone() const;

  /// Offers a key event (see the head of this file); true when a keyboard
  /// listener or the application acted on it.
  bool handleKey(int key, unsigned modkeyMask, float x, float y, bool keyDown);

  // --- Remote viewer ---
  void setController(RemoteViewerController* controller) { mController = controller; }
  RemoteViewerController* getController() const { return mController.get(); }
  void pushFrameToRemoteViewer() { ++mPushedFrames; }
  std::uint64_t getNumFramesPushedToRemoteViewer() const { return mPushedFrames; }

  // --- The window (windowed mode) ---
  /// Opens the window at width × height pixels; false when it cannot be
  /// opened or the application is headless. A second call does nothing.
  bool realize(int width = 640, int height = 480);
  bool isRealized() const;
  /// The viewer, null when headless.
  osgViewer::Viewer* getViewer() const { return mViewer.get(); }
  /// Keeps a copy of every drawn frame, read back after the draw.
  void setCaptureFrames(bool capture) { mCaptureFrames = capture; }
  bool getCaptureFrames() const { return mCaptureFrames; }
  /// The last drawn frame when capturing (RGB, 8 bits, rows bottom to top as
  /// OpenGL reads them), else null.
  const osg::Image* getCapturedFrame() const;

protected:
  ~ExampleApplication() override;

private:
  struct ReadBack;

  void callListeners(const zelk::Vector<ExampleApplicationListenerRef>& snapshot, bool pre);
  void step();
  void updateTraversal();
  void draw();
  bool dispatchKey(int key, unsigned modkeyMask, float x, float y, bool keyDown);
  void showRoot();

  Mode mMode;
  zelkSDK::SimulationRef mSimulation;
  osg::ref_ptr<osg::Group> mRoot;
  SceneLoader mLoader;
  zelk::Vector<ExampleApplicationListenerRef> mListeners;
  zelk::ref_ptr<RemoteViewerController> mController;
  std::uint64_t mPushedFrames = 0;
  std::uint64_t mFrameCount = 0;
  bool mAutoStepping = false;
  bool mAutoSteppingNotify = false;
  bool mStepRequested = false;
  bool mDone = false;
  bool mInFrame = false;
  bool mReloading = false;

  // Windowed mode: the viewer draws `mTop`, whose one child is the current root.
  osg::ref_ptr<osgViewer::Viewer> mViewer;
  osg::ref_ptr<osg::Group> mTop;
  osg::ref_ptr<ReadBack> mReadBack;
  bool mCaptureFrames = false;
  bool mHomed = false;
  bool mRealizeFailed = false;
  // Headless mode: the update traversal and its frame stamp.
  osg::ref_ptr<osgUtil::UpdateVisitor> mUpdateVisitor;
  osg::ref_ptr<osg::FrameStamp> mFrameStamp;
};

using ExampleApplicationRef = zelk::ref_ptr<ExampleApplication>;

}  // namespace zelkOSG
