/*
 * Drives a simulation and its scene graph one frame at a time, with or without a window. Key
 * events enter through `KeyHandler` and `handleKey` before the step, so a step asked for by a key
 * is taken in the same frame. A reload swaps `mSimulation` and `mRoot`, so code that calls out
 * holds its own reference to the one it works on. The loader, listeners, step, traversals and
 * drawing run under `guarded`, and `mInFrame` and `mReloading` block re-entry.
 */
#include <zelkOSG/ExampleApplication.h>

#include <osg/Camera>
#include <osg/Timer>
#include <osgGA/GUIEventHandler>
#include <osgGA/TrackballManipulator>
#include <osgUtil/UpdateVisitor>
#include <osgViewer/Viewer>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>

namespace zelkOSG {
namespace {

constexpr int KEY_ESCAPE = osgGA::GUIEventAdapter::KEY_Escape;

// Leaves out '0' and the lower-case 'n'.
bool isReloadKey(int key) { return (key >= '1' && key <= '9') || key == 'N'; }

/// Runs `call`, logging what it throws instead of letting it leave the frame.
template <typename F>
void guarded(const char* what, F&& call) {
  // A variable that `call` was to assign keeps its earlier value after a throw. `loaded` and
  // `handled` start as false, so a throwing loader counts as failed and a throwing key listener as
  // not having handled the key.
  try {
    call();
  } catch (const std::exception& e) {
    SPDLOG_ERROR("{} failed: {}", what, e.what());
  } catch (...) {
    SPDLOG_ERROR("{} failed with an unknown exception", what);
  }
}

/// Sets a flag for the lifetime of a scope.
class FlagScope {
public:
  explicit FlagScope(bool& flag) : mFlag(flag) { mFlag = true; }
  // Also runs on an early return. It clears the flag instead of restoring its former value, so two
  // scopes on one flag must not nest; `frame` and `reloadScene` test their flag before they open
  // one.
  ~FlagScope() { mFlag = false; }
  // A copy would clear the flag at its own end, while the first scope is still running.
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

private:
  bool& mFlag;
};

/// Hands the window's key events to the application.
class KeyHandler : public osgGA::GUIEventHandler {
public:
  explicit KeyHandler(ExampleApplication* app) : mApp(app) {}

  bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter&) override {
    auto type = ea.getEventType();
    if (type != osgGA::GUIEventAdapter::KEYDOWN && type != osgGA::GUIEventAdapter::KEYUP) return false;
    ExampleApplication* app = mApp.get();
    return app && app->handleKey(ea.getKey(), unsigned(ea.getModKeyMask()), ea.getX(), ea.getY(),
                                 type == osgGA::GUIEventAdapter::KEYDOWN);
  }

private:
  // An owning reference would close a cycle from application to viewer to handler and back, and
  // none of them would be freed.
  zelk::observer_ptr<ExampleApplication> mApp;  // the application owns the viewer that holds this
};

}  // namespace

/// Reads the drawn frame back after the draw, before the buffers swap.
struct ExampleApplication::ReadBack : osg::Camera::DrawCallback {
  void operator()(osg::RenderInfo& renderInfo) const override {
    const osg::Camera* camera = renderInfo.getCurrentCamera();
    const osg::Viewport* vp = camera ? camera->getViewport() : nullptr;
    if (!enabled || !vp) return;
    image->readPixels(int(vp->x()), int(vp->y()), int(vp->width()), int(vp->height()), GL_RGB, GL_UNSIGNED_BYTE);
    captured = true;
  }
  osg::ref_ptr<osg::Image> image = new osg::Image();
  bool enabled = false;
  // Mutable because OSG calls the draw callback through a const operator.
  mutable bool captured = false;
};

ExampleApplication::ExampleApplication(Mode mode)
    : mMode(mode), mSimulation(new zelkSDK::Simulation()), mRoot(new osg::Group()) {
  // Headless mode leaves `mViewer`, `mTop` and `mReadBack` null, and the other methods tell the
  // modes apart by these pointers. Windowed mode in turn never makes the update visitor and frame
  // stamp.
  if (mode == Mode::Headless) {
    mUpdateVisitor = new osgUtil::UpdateVisitor();
    mFrameStamp = new osg::FrameStamp();
    mUpdateVisitor->setFrameStamp(mFrameStamp.get());
    return;
  }
  // A lasting parent for the changing root: the viewer gets its scene data once, and a reload only
  // swaps the child in `showRoot`.
  mTop = new osg::Group();
  mTop->addChild(mRoot.get());
  mViewer = new osgViewer::Viewer();
  mViewer->setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
  mViewer->setKeyEventSetsDone(0);  // Escape goes through handleKey like every key
  mViewer->setQuitEventSetsDone(true);
  mViewer->setSceneData(mTop.get());
  // False skips the move to the home position. The root is still empty here, so `draw` does it on
  // the first frame.
  mViewer->setCameraManipulator(new osgGA::TrackballManipulator(), false);
  mViewer->addEventHandler(new KeyHandler(this));
  mViewer->getCamera()->setClearColor(osg::Vec4(0.2f, 0.2f, 0.4f, 1.0f));
  mReadBack = new ReadBack();
  mViewer->getCamera()->setFinalDrawCallback(mReadBack.get());
}

ExampleApplication::~ExampleApplication() {
  // A caller may hold its own reference to the viewer, which then outlives the application. It
  // must not keep handlers that were installed for this one.
  if (mViewer) mViewer->getEventHandlers().clear();
}

bool ExampleApplication::addListener(ExampleApplicationListener* listener) {
  if (!listener) return false;
  ExampleApplicationListenerRef ref(listener);
  if (std::find(mListeners.begin(), mListeners.end(), ref) != mListeners.end()) return false;
  mListeners.push_back(std::move(ref));
  return true;
}

bool ExampleApplication::removeListener(ExampleApplicationListener* listener) {
  // Null needs no check of its own: `addListener` never stores it, so the search fails.
  auto it = std::find(mListeners.begin(), mListeners.end(), ExampleApplicationListenerRef(listener));
  if (it == mListeners.end()) return false;
  mListeners.erase(it);
  return true;
}

void ExampleApplication::setAutoStepping(bool enable, bool notify) {
  mAutoStepping = enable;
  mAutoSteppingNotify = notify;
}

bool ExampleApplication::isDone() const { return mDone || (mViewer && mViewer->done()); }

bool ExampleApplication::reloadScene() {
  if (mSimulation->isStepping()) {
    SPDLOG_ERROR("A scene reload was requested from inside a simulation step; refused");
    return false;
  }
  if (mReloading) {
    SPDLOG_ERROR("A scene reload was requested while the scene is being loaded; refused");
    return false;
  }
  if (!mLoader) {
    SPDLOG_WARN("There is no scene loader; the scene stays");
    return false;
  }
  // These locals keep the old scene alive while the loader works on the fresh one, and a failure
  // puts them back.
  zelkSDK::SimulationRef previousSimulation = mSimulation;
  osg::ref_ptr<osg::Group> previousRoot = mRoot;
  mSimulation = new zelkSDK::Simulation();
  // Set before the loader runs, so the loader can still choose another time step.
  mSimulation->setTimeStep(previousSimulation->getTimeStep());
  mRoot = new osg::Group();
  bool loaded = false;
  {
    FlagScope reloading(mReloading);
    guarded("The scene loader", [&] { loaded = mLoader(*this); });
  }
  if (!loaded) {
    mSimulation = previousSimulation;
    mRoot = previousRoot;
    SPDLOG_ERROR("Reloading the scene failed; the previous scene stays");
    return false;
  }
  // Until here `mTop` still holds the previous root, so a failed load has nothing to undo in the
  // viewer.
  showRoot();
  return true;  // the previous scene goes with the locals
}

void ExampleApplication::showRoot() {
  if (!mTop) return;
  mTop->removeChildren(0, mTop->getNumChildren());
  mTop->addChild(mRoot.get());
}

void ExampleApplication::frame() {
  if (mInFrame || mReloading) {
    SPDLOG_ERROR("A frame was requested from inside a frame or a scene load; refused");
    return;
  }
  // A listener may drop the last outside reference: stay alive to the end.
  zelk::ref_ptr<ExampleApplication> self(getReferenceCount() > 0 ? this : nullptr);
  // Declared after `self` and so destroyed before it: the flag is cleared while the application
  // still exists.
  FlagScope inFrame(mInFrame);
  if (mViewer) {
    if (!realize()) {
      // Ends a loop that runs until `isDone`, which would otherwise go on forever with frames that
      // return at this point.
      mDone = true;
      return;
    }
    mViewer->advance();
    guarded("The window's event handling", [&] { mViewer->eventTraversal(); });
  }
  // Taken after the window's events, so a listener added by a key press is already called in this
  // frame. The copied references also keep a listener alive when it removes itself during its own
  // call.
  zelk::Vector<ExampleApplicationListenerRef> snapshot = mListeners;
  callListeners(snapshot, true);
  step();
  updateTraversal();
  draw();
  callListeners(snapshot, false);
  // Counted last, so listeners see 0 throughout the first frame. A frame that was refused or found
  // no window is not counted.
  ++mFrameCount;
}

void ExampleApplication::callListeners(const zelk::Vector<ExampleApplicationListenerRef>& snapshot, bool pre) {
  for (const auto& listener : snapshot) {
    // Removed during this frame: not called again.
    if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end()) continue;
    if (pre) guarded("A listener's preFrame", [&] { listener->preFrame(this); });
    else guarded("A listener's postFrame", [&] { listener->postFrame(this); });
  }
}

void ExampleApplication::step() {
  if (!mAutoStepping && !mStepRequested) return;
  // Cleared before the step, so a request made during the step holds for the next frame. With
  // auto-stepping on, a pending request is used up by the regular step and adds none.
  mStepRequested = false;
  zelkSDK::SimulationRef simulation = mSimulation;
  guarded("A simulation step", [&] { simulation->stepForward(); });
}

void ExampleApplication::updateTraversal() {
  if (mViewer) {
    guarded("The update traversal", [&] { mViewer->updateTraversal(); });
    return;
  }
  // The viewer keeps its own stamp in windowed mode. Here the frame and traversal numbers must be
  // set by hand, and they grow by one per frame with `mFrameCount`.
  mFrameStamp->setFrameNumber(static_cast<unsigned>(mFrameCount));
  mFrameStamp->setReferenceTime(osg::Timer::instance()->time_s());
  mFrameStamp->setSimulationTime(getTimeStamp());
  mUpdateVisitor->reset();
  mUpdateVisitor->setTraversalNumber(mFrameStamp->getFrameNumber());
  // An update callback may reload the scene and so replace `mRoot`; this reference keeps the
  // traversed graph alive until the traversal ends.
  osg::ref_ptr<osg::Group> root = mRoot;
  guarded("The update traversal", [&] { root->accept(*mUpdateVisitor); });
}

void ExampleApplication::draw() {
  // The window may have been closed by this frame's events. Drawing is then skipped, but the
  // listeners still get their `postFrame`.
  if (!mViewer || mViewer->done()) return;
  if (!mHomed) {
    // Over the scene the first frame shows, and already for that frame: the
    // update traversal has passed the manipulator's view to the camera.
    mViewer->home();
    mViewer->getCamera()->setViewMatrix(mViewer->getCameraManipulator()->getInverseMatrix());
    mHomed = true;
  }
  // Copied before each draw, so a change of `setCaptureFrames` takes effect with the next drawn
  // frame.
  mReadBack->enabled = mCaptureFrames;
  guarded("Drawing", [&] { mViewer->renderingTraversals(); });
}

bool ExampleApplication::realize(int width, int height) {
  if (!mViewer) return false;
  if (mViewer->isRealized()) return true;
  if (mRealizeFailed) return false;
  mViewer->setUpViewInWindow(0, 0, width, height);
  mViewer->realize();
  if (!mViewer->isRealized()) {
    // Remembered so that later calls return false at once, without another attempt or log entry.
    mRealizeFailed = true;
    SPDLOG_ERROR("The viewer window cannot be opened");
    return false;
  }
  return true;
}

bool ExampleApplication::isRealized() const { return mViewer && mViewer->isRealized(); }

const osg::Image* ExampleApplication::getCapturedFrame() const {
  // Null until a first frame was read back. Later captures write into the same image, so a caller
  // that wants to keep a frame must copy it.
  return mReadBack && mReadBack->captured ? mReadBack->image.get() : nullptr;
}

bool ExampleApplication::handleKey(int key, unsigned modkeyMask, float x, float y, bool keyDown) {
  if (dispatchKey(key, modkeyMask, x, y, keyDown)) return true;
  // Listeners are offered releases too, but the application acts on presses only, so one keystroke
  // gives one reload or step.
  if (!keyDown) return false;
  if (isReloadKey(key)) {
    // The key counts as handled even when the reload fails or is refused.
    reloadScene();
    return true;
  }
  if (key == 'r') {
    requestStep();
    return true;
  }
  if (key == KEY_ESCAPE) {
    setDone(true);
    return true;
  }
  return false;
}

bool ExampleApplication::dispatchKey(int key, unsigned modkeyMask, float x, float y, bool keyDown) {
  // The listeners may change the simulation's list, or reload the scene:
  // keep what is offered the key alive, and skip a listener that left.
  zelkSDK::SimulationRef simulation = mSimulation;
  zelk::Vector<zelk::ref_ptr<zelkSDK::GuiEventListener>> keyboard;
  for (auto* listener : simulation->getEventListeners())
    if (auto* gui = dynamic_cast<zelkSDK::GuiEventListener*>(listener);
        gui && (gui->getMask() & zelkSDK::GuiEventListener::KEYBOARD))
      keyboard.emplace_back(gui);
  for (const auto& listener : keyboard) {
    // Compares with the simulation held above, not with `mSimulation`. After a reload by one
    // listener, those still attached to the old simulation are offered the key as well.
    if (listener->getSimulation() != simulation.get()) continue;
    bool handled = false;
    guarded("A keyboard listener", [&] { handled = listener->keyboard(key, modkeyMask, x, y, keyDown); });
    if (handled) return true;
  }
  return false;
}

}  // namespace zelkOSG
