// The viewer application, headless: frame order, listeners, stepping, scene
// reloading and keys.

#include <zelkOSG/ExampleApplication.h>

#include <osg/observer_ptr>
#include <osgGA/GUIEventAdapter>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zelk::ref_ptr;
using zelkOSG::ExampleApplication;
using Log = std::vector<std::string>;

/// Records its calls as "<name>:pre" and "<name>:post" and runs a hook first.
class FrameProbe : public zelkOSG::ExampleApplicationListener {
public:
  // The log is borrowed, so it must outlive every call made to the probe.
  FrameProbe(std::string name, Log* log) : mName(std::move(name)), mLog(log) {}
  // Both hooks are optional. They get the application so that a test can call back into it from
  // the middle of a frame: add or remove listeners, reload, or start another frame.
  std::function<void(ExampleApplication*)> onPre, onPost;

  void preFrame(ExampleApplication* app) override {
    // The entry is written before the hook runs, so a hook that throws still leaves its trace in
    // the log.
    mLog->push_back(mName + ":pre");
    if (onPre) onPre(app);
  }
  void postFrame(ExampleApplication* app) override {
    mLog->push_back(mName + ":post");
    if (onPost) onPost(app);
  }

private:
  std::string mName;
  Log* mLog;
};

/// Runs a hook in every `pre` of a step.
class StepProbe : public zelkSDK::StepEventListener {
public:
  // The mask asks for the pre-step event alone, so the hook runs once for each step taken.
  explicit StepProbe(std::function<void()> hook) : StepEventListener(PRE_STEP), mHook(std::move(hook)) {}
  void pre(const zelk::TimeStamp&) override { mHook(); }

private:
  std::function<void()> mHook;
};

/// A keyboard listener that records the keys offered and handles those it is told to.
class KeyProbe : public zelkSDK::GuiEventListener {
public:
  KeyProbe(std::string name, Log* log, std::vector<int> handles, int mask = KEYBOARD)
      : GuiEventListener(mask), mName(std::move(name)), mLog(log), mHandles(std::move(handles)) {}
  bool keyboard(int key, unsigned, float, float, bool keyDown) override {
    // 'x' pressed is logged by probe "A" as "A:xv", and released as "A:x^". Keys the probe will
    // not handle are logged too, which shows who was offered a key as well as who took it.
    mLog->push_back(mName + ":" + char(key) + (keyDown ? "v" : "^"));
    // Any probe offered '!' throws, whatever its list of handled keys says. The log entry is
    // already made by then.
    if (key == '!') throw std::runtime_error("broken key");
    return std::find(mHandles.begin(), mHandles.end(), key) != mHandles.end();
  }

private:
  std::string mName;
  Log* mLog;
  std::vector<int> mHandles;
};

/// Counts the update traversals that reach a node.
struct UpdateProbe : osg::NodeCallback {
  explicit UpdateProbe(Log* log) : log(log) {}
  void operator()(osg::Node* node, osg::NodeVisitor* nv) override {
    log->push_back("update");
    // A node callback takes over the visit, so it has to pass the traversal on itself. Without
    // this call, nested callbacks and children would not be updated.
    traverse(node, nv);
  }
  Log* log;
};

// Google Test builds a new fixture for each test, so each one starts with its own application, an
// empty log and a load count of zero.
class Application : public ::testing::Test {
protected:
  ref_ptr<FrameProbe> probe(const std::string& name) {
    // The application holds a reference as well, so tests that ignore the returned pointer still
    // have a live listener.
    ref_ptr<FrameProbe> p = new FrameProbe(name, &log);
    EXPECT_TRUE(app->addListener(p.get()));
    return p;
  }
  /// A loader that counts its calls and answers `result`.
  void countLoads(bool result = true) {
    // The loader is stored and called later, after this function has returned, so `result` is
    // captured by value. The count goes up even when the answer is false.
    app->setSceneLoader([this, result](ExampleApplication&) {
      ++loads;
      return result;
    });
  }

  ref_ptr<ExampleApplication> app = new ExampleApplication();
  Log log;
  int loads = 0;
};

TEST_F(Application, AFrameCallsListenersStepsUpdatesInThatOrder) {
  probe("A");
  probe("B");
  // The step listener writes to the same log as the frame listeners, which is what lets one
  // comparison check the order across all of them.
  app->getSimulation()->add(new StepProbe([this] { log.push_back("step"); }));
  osg::ref_ptr<osg::Group> node = new osg::Group();
  node->setUpdateCallback(new UpdateProbe(&log));
  app->getRoot()->addChild(node.get());
  app->setAutoStepping(true, false);
  app->frame();
  // The update traversal comes after the step, so nodes are updated from the state just computed.
  // The post calls run in the order of registration, not in reverse.
  EXPECT_EQ(log, (Log{"A:pre", "B:pre", "step", "update", "A:post", "B:post"}));
  EXPECT_EQ(app->getFrameCount(), 1u);
  EXPECT_EQ(app->getMode(), ExampleApplication::Mode::Headless);
  EXPECT_EQ(app->getViewer(), nullptr);
  EXPECT_FALSE(app->realize());
}

TEST_F(Application, ListenersAddedOrRemovedDuringAFrameTakeEffectAsTheFrameStarted) {
  auto a = probe("A");
  auto b = probe("B");
  ref_ptr<FrameProbe> late = new FrameProbe("late", &log);
  // The hook captures a plain pointer. A ref_ptr to the probe, stored inside the probe's own hook,
  // would be a cycle and keep it alive for good.
  FrameProbe* self = a.get();
  a->onPre = [&, self](ExampleApplication* app) {
    app->addListener(late.get());
    app->removeListener(b.get());
    app->removeListener(self);  // only the frame's snapshot holds it now
  };
  // With the test's reference gone, the hook's last call takes away the application's too. The
  // probe must survive until its own hook returns.
  a.reset();
  app->frame();
  EXPECT_EQ(log, (Log{"A:pre"}));  // neither B nor A again, and not yet the late one
  log.clear();
  app->frame();
  EXPECT_EQ(log, (Log{"late:pre", "late:post"}));
  EXPECT_EQ(app->getListeners().size(), 1u);
  // The results tell whether the list changed: adding a listener twice, adding null and removing
  // one that is already gone all answer false.
  EXPECT_FALSE(app->addListener(late.get()));
  EXPECT_FALSE(app->addListener(nullptr));
  EXPECT_FALSE(app->removeListener(b.get()));
}

TEST_F(Application, AtMostOneStepPerFrame) {
  zelkSDK::Simulation* sim = app->getSimulation();
  // With auto-stepping off and no request pending, a frame leaves the simulation alone.
  app->frame();
  EXPECT_EQ(sim->getStepCount(), 0u);
  EXPECT_TRUE(app->handleKey('r', 0, 0, 0, true));  // asks for one step, taken by the next frame
  EXPECT_TRUE(app->isStepRequested());
  EXPECT_EQ(sim->getStepCount(), 0u);
  app->frame();
  // The request was used up by the frame before, so this one takes no step and the count stays at
  // 1.
  app->frame();
  EXPECT_EQ(sim->getStepCount(), 1u);
  app->setAutoStepping(true, true);
  app->requestStep();
  app->frame();
  EXPECT_EQ(sim->getStepCount(), 2u);  // auto-stepping and 'r' together: still one
  EXPECT_FALSE(app->isStepRequested());
  EXPECT_TRUE(app->getAutoStepping());
  EXPECT_TRUE(app->getAutoSteppingNotify());
  // Four frames have run but only two took a step, so time is two time steps: it follows steps,
  // not frames.
  EXPECT_DOUBLE_EQ(app->getTimeStamp(), 2 * sim->getTimeStep());
}

TEST_F(Application, AFrameInsideAFrameIsRefused) {
  auto a = probe("A");
  // The inner call must return at once. If it ran the listeners again, this hook would recurse
  // without end.
  a->onPre = [](ExampleApplication* app) { app->frame(); };
  app->frame();
  EXPECT_EQ(log, (Log{"A:pre", "A:post"}));
  EXPECT_EQ(app->getFrameCount(), 1u);
}

TEST_F(Application, FailuresInsideAFrameAreLoggedAndTheFrameGoesOn) {
  auto a = probe("A");
  probe("B");
  a->onPre = [](ExampleApplication*) { throw std::runtime_error("broken listener"); };
  // The flag is captured by reference, so the same listener can fail in the first frame and
  // succeed in the second.
  bool failStep = true;
  app->getSimulation()->add(new StepProbe([&] {
    if (failStep) throw std::runtime_error("broken step");
  }));
  app->setAutoStepping(true, false);
  app->frame();
  // A's exception stops neither B nor A's own post call, and the failed step does not keep the
  // post calls from running.
  EXPECT_EQ(log, (Log{"A:pre", "B:pre", "A:post", "B:post"}));
  failStep = false;
  app->frame();  // the simulation is not left inside a step
  // Only the second frame's step counts; the one that threw is not included.
  EXPECT_EQ(app->getSimulation()->getStepCount(), 1u);
}

TEST_F(Application, ASuccessfulReloadReplacesSimulationAndRootAndDropsThePreviousScene) {
  app->getSimulation()->setTimeStep(0.125);
  // Observers do not keep their object alive, so they show whether the reload really released the
  // old simulation and root.
  zelk::observer_ptr<zelkSDK::Simulation> previousSimulation = app->getSimulation();
  osg::observer_ptr<osg::Group> previousRoot = app->getRoot();
  ref_ptr<StepProbe> oldListener = new StepProbe([] {});
  app->getSimulation()->add(oldListener.get());
  zelk::observer_ptr<StepProbe> watched = oldListener.get();
  // Now the old simulation alone holds the step listener, so `watched` becomes invalid only if
  // that simulation lets go of it.
  oldListener.reset();
  auto keeper = probe("kept");
  zelkSDK::Simulation* seen = nullptr;
  app->setSceneLoader([&](ExampleApplication& a) {
    // The loader already sees the new simulation through the application. The pointer is compared
    // afterwards to show that this same object is the one kept.
    seen = a.getSimulation();
    return true;
  });
  EXPECT_TRUE(app->reloadScene());
  EXPECT_EQ(seen, app->getSimulation());
  EXPECT_FALSE(previousSimulation.valid());
  EXPECT_FALSE(previousRoot.valid());
  EXPECT_FALSE(watched.valid());
  // The time step is carried over from the old simulation to the new one.
  EXPECT_DOUBLE_EQ(app->getSimulation()->getTimeStep(), 0.125);
  EXPECT_DOUBLE_EQ(app->getTimeStamp(), 0.0);
  EXPECT_EQ(app->getListeners().size(), 1u);  // application listeners are not the scene's
}

TEST_F(Application, AFailedReloadKeepsSimulationRootAndTime) {
  app->setAutoStepping(true, false);
  // One step first makes the time non-zero, so a reload that wrongly reset it would be noticed.
  app->frame();
  zelkSDK::Simulation* sim = app->getSimulation();
  osg::Group* root = app->getRoot();
  double time = app->getTimeStamp();
  // The four ways to fail are a refusal, a standard exception, a thrown value that is not a
  // std::exception, and an empty function. The third needs a handler that catches everything.
  std::vector<std::function<bool(ExampleApplication&)>> loaders = {
      [](ExampleApplication&) { return false; },
      [](ExampleApplication&) -> bool { throw std::runtime_error("bad model"); },
      [](ExampleApplication&) -> bool { throw 42; },
      nullptr,  // no loader
  };
  for (std::size_t i = 0; i < loaders.size(); ++i) {
    SCOPED_TRACE(i);
    app->setSceneLoader(loaders[i]);
    EXPECT_FALSE(app->reloadScene());
    // Pointers are compared, so the very same objects must be in place again, not equal copies.
    EXPECT_EQ(app->getSimulation(), sim);
    EXPECT_EQ(app->getRoot(), root);
    EXPECT_DOUBLE_EQ(app->getTimeStamp(), time);
  }
}

TEST_F(Application, AReloadFromInsideAStepOrALoadIsRefused) {
  countLoads();
  // Starting at true means the test also fails if the hook is never reached.
  bool fromStep = true;
  app->getSimulation()->add(new StepProbe([&] { fromStep = app->reloadScene(); }));
  zelkSDK::Simulation* sim = app->getSimulation();
  app->requestStep();
  app->frame();
  EXPECT_FALSE(fromStep);
  EXPECT_EQ(app->getSimulation(), sim);
  // The refusal comes before the loader is called, so nothing is loaded and then thrown away.
  EXPECT_EQ(loads, 0);

  bool nested = true;
  app->setSceneLoader([&](ExampleApplication& a) {
    ++loads;
    nested = a.reloadScene();
    return true;
  });
  EXPECT_TRUE(app->reloadScene());
  EXPECT_FALSE(nested);
  // The nested call is turned away without calling the loader again, and the outer load still
  // succeeds.
  EXPECT_EQ(loads, 1);
}

TEST_F(Application, AReloadDuringAFrameStepsTheNewScene) {
  countLoads();
  auto a = probe("A");
  // Before the step no simulation code is running, so a reload is allowed here, unlike from inside
  // a step.
  a->onPre = [](ExampleApplication* app) { EXPECT_TRUE(app->reloadScene()); };
  zelk::observer_ptr<zelkSDK::Simulation> previous = app->getSimulation();
  app->setAutoStepping(true, false);
  app->frame();
  EXPECT_FALSE(previous.valid());
  // The frame must look up the simulation after the pre calls. A pointer taken at the start of the
  // frame would refer to the one just released.
  EXPECT_EQ(app->getSimulation()->getStepCount(), 1u);
  EXPECT_EQ(log, (Log{"A:pre", "A:post"}));
}

TEST_F(Application, KeysNoListenerHandled) {
  constexpr int ESC = osgGA::GUIEventAdapter::KEY_Escape;
  struct Case {
    int key;
    bool keyDown;
    bool handled;
    int loads;
    bool step;
    bool done;
  };
  // Digits 1 to 9 and 'N' reload, 'r' asks for a step and Escape sets the done flag. Case matters:
  // 'n' and 'R' do nothing. '0' is not a scene key, and releasing a key has no effect.
  const Case cases[] = {
      {'1', true, true, 1, false, false}, {'5', true, true, 1, false, false}, {'9', true, true, 1, false, false},
      {'N', true, true, 1, false, false}, {'r', true, true, 0, true, false},  {ESC, true, true, 0, false, true},
      {'0', true, false, 0, false, false}, {'n', true, false, 0, false, false}, {'E', true, false, 0, false, false},
      {'R', true, false, 0, false, false}, {'5', false, false, 0, false, false}, {'r', false, false, 0, false, false},
      {ESC, false, false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << (c.keyDown ? " down" : " up"));
    // A new application for each row keeps a step request or done flag from leaking into the next.
    // The loader has to be set again for the same reason.
    app = new ExampleApplication();
    loads = 0;
    countLoads();
    EXPECT_EQ(app->handleKey(c.key, 0, 0, 0, c.keyDown), c.handled);
    EXPECT_EQ(loads, c.loads);
    EXPECT_EQ(app->isStepRequested(), c.step);
    EXPECT_EQ(app->isDone(), c.done);
  }
}

TEST_F(Application, KeysGoToTheCurrentSimulationsKeyboardListenersFirst) {
  zelkSDK::Simulation* sim = app->getSimulation();
  // The second argument orders the calls, highest first: A at 10, B at 5, C at 1.
  sim->add(new KeyProbe("A", &log, {}), 10);
  sim->add(new KeyProbe("mouse", &log, {'x'}, zelkSDK::GuiEventListener::MOUSE), 5);  // not a keyboard listener
  sim->add(new KeyProbe("B", &log, {'x', '7'}), 5);
  sim->add(new KeyProbe("C", &log, {'x'}), 1);
  countLoads();
  EXPECT_TRUE(app->handleKey('x', 0, 0, 0, true));
  // B handles 'x', so C is not asked. The mouse listener would have handled it too, but its mask
  // keeps it out.
  EXPECT_EQ(log, (Log{"A:xv", "B:xv"}));  // in calling order, until one handles it
  log.clear();
  EXPECT_TRUE(app->handleKey('7', 0, 0, 0, true));
  EXPECT_EQ(loads, 0);  // handled: the application does not reload
  log.clear();
  EXPECT_FALSE(app->handleKey('!', 0, 0, 0, true));  // A throws: unhandled, and the others still get it
  EXPECT_EQ(log, (Log{"A:!v", "B:!v", "C:!v"}));

  // '3', unhandled, reloads after the dispatch; the new simulation has no listeners.
  log.clear();
  // This loader writes to the key log, so the comparison below shows that the load comes after the
  // last listener.
  app->setSceneLoader([&](ExampleApplication&) {
    log.push_back("load");
    return true;
  });
  EXPECT_TRUE(app->handleKey('3', 0, 0, 0, true));
  EXPECT_EQ(log, (Log{"A:3v", "B:3v", "C:3v", "load"}));
  log.clear();
  // Key listeners belong to the simulation, so the reload took all of them away and nobody handles
  // 'x' any more.
  EXPECT_FALSE(app->handleKey('x', 0, 0, 0, true));
  EXPECT_TRUE(log.empty());
}

TEST_F(Application, DoneFlagControllerAndRemoteViewer) {
  EXPECT_FALSE(app->isDone());
  app->setDone(true);
  EXPECT_TRUE(app->isDone());
  EXPECT_EQ(app->getController(), nullptr);
  ref_ptr<zelkOSG::RemoteViewerController> controller = new zelkOSG::RemoteViewerController();
  app->setController(controller.get());
  EXPECT_EQ(app->getController(), controller.get());
  app->pushFrameToRemoteViewer();
  // Each push is counted, also without a window.
  app->pushFrameToRemoteViewer();
  EXPECT_EQ(app->getNumFramesPushedToRemoteViewer(), 2u);
}

TEST_F(Application, ObserversSeeTheApplicationDie) {
  zelk::observer_ptr<ExampleApplication> watched = app.get();
  EXPECT_TRUE(watched.valid());
  // The fixture holds the only reference, so this destroys the application.
  app.reset();
  EXPECT_FALSE(watched.valid());
}

TEST_F(Application, AListenerMayDropTheLastReferenceDuringAFrame) {
  auto a = probe("A");
  a->onPre = [this](ExampleApplication*) { app.reset(); };
  // The hook empties `app`, so the call below goes through a plain pointer. The frame has to hold
  // a reference to its application itself, or the object would be destroyed while its own method
  // is running.
  ExampleApplication* raw = app.get();
  zelk::observer_ptr<ExampleApplication> watched = raw;
  raw->frame();  // finishes the frame, then goes
  EXPECT_EQ(log, (Log{"A:pre", "A:post"}));
  EXPECT_FALSE(watched.valid());
}

}  // namespace
