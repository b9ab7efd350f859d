// Remote control from the viewer: a headless application whose scene loader
// sets the bridge up as a viewer tool does, driven by a controller over a real
// server, its keys, and the lifetimes of the adapter, the application and the
// listeners.

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ruvo/Server.h>
#include <tavrin/Object.h>
#include <zelkOSG/ExampleApplication.h>
#include <zelkSDK/Assembly.h>
#include <zelktavrin/OsgRuvoAdapter.h>
#include <zelktavrin/OutputSignalListener.h>
#include <zelktavrin/RuvoOutputListener.h>
#include <zelktavrin/SignalQueues.h>

#include "LogCapture.h"
#include "RuvoBridgeTestSupport.h"

namespace zelktavrin::test {
namespace {

using ::testing::Contains;
using tavrin::testing::LogCapture;

template <typename T, typename Range>
std::size_t countOf(const Range& listeners) {
  return std::count_if(listeners.begin(), listeners.end(),
                       [](const auto& listener) { return dynamic_cast<const T*>(&*listener) != nullptr; });
}

// An application whose every scene load sets up the bridge for a fresh,
// empty scene, as the viewer tool does for a model.
class RemoteViewer : public ::testing::Test {
 protected:
  RemoteViewer() {
    app->getSimulation()->setTimeStep(0.01);
    app->setSceneLoader([this](zelkOSG::ExampleApplication& a) {
      ++loads;
      if (!loaderSucceeds) return false;
      scene = std::make_shared<tavrin::Core::Object>();
      zelk::ref_ptr<zelkSDK::Assembly> assembly = new zelkSDK::Assembly("scene");
      a.getSimulation()->add(assembly.get());
      auto outputs = OutputSignalQueue::create();
      zelk::ref_ptr<OutputSignalListener> reader = new OutputSignalListener(assembly.get(), scene, outputs);
      a.getSimulation()->add(reader.get(), 100);
      adapter->add_listeners(&a, a.getSimulation(), endpoint, scene, InputSignalQueue::create(), outputs,
                             reader.get());
      return true;
    });
  }

  RuvoKeyboardEventListener* keyboard() const { return adapter->getKeyboardListener(); }
  OsgRuvoInputListener* input() const { return dynamic_cast<OsgRuvoInputListener*>(adapter->getInputListener().get()); }

  // Runs frames until the controller has a reply.
  std::optional<std::string> reply() {
    std::optional<std::string> frame;
    pollUntil([&] {
      app->frame();
      return (frame = controller.tryReceive()).has_value();
    });
    return frame;
  }

  ruvo::test::TempDir dir;
  std::string endpoint = dir.endpoint();
  zelk::ref_ptr<zelkOSG::ExampleApplication> app = new zelkOSG::ExampleApplication();
  std::unique_ptr<OsgRuvoAdapter> adapter = std::make_unique<OsgRuvoAdapter>();
  std::shared_ptr<tavrin::Core::Object> scene;
  int loads = 0;
  bool loaderSucceeds = true;
  Controller controller{endpoint};
};

// Three reloads leave one input listener with the application, the latest
// scene in it, and one keyboard and one live output listener in the simulation.
TEST_F(RemoteViewer, ListenersAfterReloads) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->reloadScene());
  EXPECT_EQ(countOf<OsgRuvoInputListener>(app->getListeners()), 1u);
  ASSERT_NE(input(), nullptr);
  EXPECT_EQ(input()->getScene(), scene);
  const auto listeners = app->getSimulation()->getEventListeners();
  EXPECT_EQ(countOf<RuvoKeyboardEventListener>(listeners), 1u);
  EXPECT_EQ(countOf<RuvoOutputListener>(listeners), 1u);
  EXPECT_EQ(keyboard()->getSimulation(), app->getSimulation());
  EXPECT_EQ(keyboard()->getName().str(), "SimulationListener");
  EXPECT_EQ(keyboard()->getMask(), zelkSDK::GuiEventListener::KEYBOARD);
}

// Missing objects are refused, and a failed bind, before anything is made.
TEST_F(RemoteViewer, RefusesMissingObjects) {
  scene = std::make_shared<tavrin::Core::Object>();
  auto outputs = OutputSignalQueue::create();
  zelk::ref_ptr<zelkSDK::Assembly> assembly = new zelkSDK::Assembly("scene");
  zelk::ref_ptr<OutputSignalListener> reader = new OutputSignalListener(assembly.get(), scene, outputs);
  auto inputs = InputSignalQueue::create();
  EXPECT_THROW(adapter->add_listeners(nullptr, app->getSimulation(), endpoint, scene, inputs, outputs, reader.get()),
               std::invalid_argument);
  EXPECT_THROW(adapter->add_listeners(app.get(), nullptr, endpoint, scene, inputs, outputs, reader.get()),
               std::invalid_argument);
  EXPECT_THROW(adapter->add_listeners(app.get(), app->getSimulation(), endpoint, scene, inputs, outputs, nullptr),
               std::invalid_argument);
  EXPECT_EQ(adapter->getServer(), nullptr);
  EXPECT_TRUE(app->getListeners().empty());

  // A bind that fails leaves nothing behind, and the next call binds.
  EXPECT_ANY_THROW(
      adapter->add_listeners(app.get(), app->getSimulation(), "nonsense://x", scene, inputs, outputs, reader.get()));
  EXPECT_EQ(adapter->getServer(), nullptr);
  EXPECT_TRUE(app->getListeners().empty());
  EXPECT_EQ(adapter->getKeyboardListener(), nullptr);
  adapter->add_listeners(app.get(), app->getSimulation(), endpoint, scene, inputs, outputs, reader.get());
  EXPECT_NE(adapter->getServer(), nullptr);
  EXPECT_EQ(app->getListeners().size(), 1u);
}

// Each key, pressed through the application as a window would.
TEST_F(RemoteViewer, Keys) {
  ASSERT_TRUE(app->reloadScene());
  struct Row {
    int key;
    bool keyDown, handled, resetRequested;
    int loadsAfter;
  };
  for (const Row& row : {Row{'5', true, false, true, 1}, Row{'N', true, false, true, 1}, Row{'1', true, false, true, 1},
                         Row{'9', true, false, true, 1}, Row{'E', true, false, false, 0}, Row{'n', true, false, false, 0},
                         Row{'0', true, false, false, 0}, Row{'R', true, false, false, 0},
                         Row{'5', false, false, false, 0}, Row{'e', false, false, false, 0}}) {
    SCOPED_TRACE(testing::Message() << char(row.key) << " down " << row.keyDown);
    const int before = loads;
    const bool autostepping = app->getAutoStepping();
    EXPECT_EQ(keyboard()->keyboard(row.key, 0, 0, 0, row.keyDown), row.handled);
    EXPECT_EQ(adapter->willSendResetMessage(), row.resetRequested);
    // The application acts on what no listener handled: a digit or 'N' reloads,
    // which hands the reset request to the new output listener.
    app->handleKey(row.key, 0, 0, 0, row.keyDown);
    EXPECT_EQ(loads - before, row.loadsAfter);
    EXPECT_FALSE(adapter->willSendResetMessage());
    EXPECT_EQ(app->getAutoStepping(), autostepping);
  }

  // 'e' toggles the listener's flag and the application's auto-stepping; twice restores both.
  LogCapture log;
  const bool enabled = input()->is_autostepping_enabled();
  EXPECT_TRUE(keyboard()->keyboard('e', 0, 0, 0, true));
  EXPECT_EQ(input()->is_autostepping_enabled(), !enabled);
  EXPECT_EQ(app->getAutoStepping(), !enabled);
  EXPECT_TRUE(app->getAutoSteppingNotify());
  EXPECT_TRUE(app->handleKey('e', 0, 0, 0, true));
  EXPECT_EQ(input()->is_autostepping_enabled(), enabled);
  EXPECT_EQ(app->getAutoStepping(), enabled);
  EXPECT_THAT(log.lines(), Contains("debug Toggled autostepping to true"));
  EXPECT_THAT(log.lines(), Contains("debug Toggled autostepping to false"));

  // 'r' without a control since the last poll warns; the application steps.
  EXPECT_FALSE(keyboard()->keyboard('r', 0, 0, 0, true));
  EXPECT_THAT(log.lines(), Contains("warning Stepping even though there was no ruvo input signal available"));
}

TEST_F(RemoteViewer, NoWarningForAStepAfterAControl) {
  app->setAutoStepping(true, false);
  ASSERT_TRUE(app->reloadScene());
  controller.send(controlMessage());
  ASSERT_TRUE(pollUntil([&] {
    app->frame();
    return input()->is_ruvo_signal_available();
  }));
  LogCapture log;
  EXPECT_FALSE(keyboard()->keyboard('r', 0, 0, 0, true));
  EXPECT_THAT(log.lines(), ::testing::Not(Contains(::testing::HasSubstr("Stepping even though"))));
}

// Lock-step: a control gives one step and a sensor reply at the advanced
// time; the next empty poll turns auto-stepping off and the time stays.
TEST_F(RemoteViewer, ControlGivesOneStep) {
  app->setAutoStepping(true, false);
  ASSERT_TRUE(app->reloadScene());
  controller.send(request<pb::HandshakeInitMessage>(pb::HandshakeInitMessageType));
  decode<pb::HandshakeMessage>(reply(), pb::HandshakeMessageType);
  controller.send(controlMessage());
  auto sensors = decode<pb::SensorMessage>(reply(), pb::SensorMessageType);
  EXPECT_DOUBLE_EQ(app->getTimeStamp(), 0.01);
  EXPECT_DOUBLE_EQ(sensors.simvars().simulatedtime(), 0.01);
  app->frame();
  EXPECT_FALSE(app->getAutoStepping());
  for (int i = 0; i < 3; ++i) app->frame();
  EXPECT_DOUBLE_EQ(app->getTimeStamp(), 0.01);

  // A sensor request right behind a control's reply takes no step of its own.
  controller.send(controlMessage());
  EXPECT_DOUBLE_EQ(decode<pb::SensorMessage>(reply(), pb::SensorMessageType).simvars().simulatedtime(), 0.02);
  controller.send(request<pb::SensorRequestMessage>(pb::SensorRequestMessageType));
  std::this_thread::sleep_for(100ms);  // waiting at the first poll
  EXPECT_DOUBLE_EQ(decode<pb::SensorMessage>(reply(), pb::SensorMessageType).simvars().simulatedtime(), 0.02);
  for (int i = 0; i < 3; ++i) app->frame();
  EXPECT_DOUBLE_EQ(app->getTimeStamp(), 0.02);
}

// A reset reloads once and answers; a reset whose reload fails answers with
// the reason, and the old scene still answers; an error message stops.
TEST_F(RemoteViewer, ResetAndStop) {
  ASSERT_TRUE(app->reloadScene());
  app->requestStep();
  app->frame();
  controller.send(request<pb::ResetMessage>(pb::ResetMessageType));
  decode<pb::ResetMessage>(reply(), pb::ResetMessageType);
  EXPECT_EQ(loads, 2);
  EXPECT_DOUBLE_EQ(app->getTimeStamp(), 0.0);

  loaderSucceeds = false;
  const auto* simulation = app->getSimulation();
  controller.send(request<pb::ResetMessage>(pb::ResetMessageType));
  EXPECT_EQ(decode<pb::ErrorMessage>(reply(), pb::ErrorMessageType).errormessage(),
            "Could not serve the reset request: Reset failed: the scene could not be reloaded");
  EXPECT_EQ(app->getSimulation(), simulation);
  controller.send(request<pb::HandshakeInitMessage>(pb::HandshakeInitMessageType));
  decode<pb::HandshakeMessage>(reply(), pb::HandshakeMessageType);

  pb::ErrorMessage error;
  error.set_messagetype(pb::ErrorMessageType);
  controller.send(error);
  EXPECT_TRUE(pollUntil([&] {
    app->frame();
    return app->isDone();
  }));
}

TEST_F(RemoteViewer, ResetPushesAFrameOnlyWithAController) {
  ASSERT_TRUE(app->reloadScene());
  app->frame();  // the input listener learns its application
  input()->resetCallback();
  EXPECT_EQ(app->getNumFramesPushedToRemoteViewer(), 0u);
  app->setController(new zelkOSG::RemoteViewerController());
  input()->resetCallback();
  EXPECT_EQ(app->getNumFramesPushedToRemoteViewer(), 1u);
  EXPECT_EQ(loads, 3);
}

// Lifetimes: nothing reaches an object that is gone.
TEST_F(RemoteViewer, AdapterGoneThenReset) {
  ASSERT_TRUE(app->reloadScene());
  zelk::ref_ptr<RuvoKeyboardEventListener> keys = keyboard();
  adapter.reset();
  LogCapture log;
  EXPECT_FALSE(keys->keyboard('5', 0, 0, 0, true));
  EXPECT_THAT(log.lines(), Contains(::testing::StartsWith("warning No remote-control adapter")));
}

// A keyboard listener made by hand, outside add_listeners (as Python code
// does): the adapter it names may go first; its reload key then only warns.
TEST_F(RemoteViewer, AdapterGoneUnderOwnKeyboardListener) {
  ASSERT_TRUE(app->reloadScene());
  zelk::ref_ptr<RuvoKeyboardEventListener> keys =
      new RuvoKeyboardEventListener(adapter->getInputListener(), app.get(), adapter.get());
  EXPECT_EQ(keys->getAdapter(), adapter.get());
  adapter.reset();
  EXPECT_EQ(keys->getAdapter(), nullptr);
  LogCapture log;
  EXPECT_FALSE(keys->keyboard('5', 0, 0, 0, true));
  EXPECT_THAT(log.lines(), Contains(::testing::StartsWith("warning No remote-control adapter")));
}

TEST_F(RemoteViewer, ApplicationGoneThenToggle) {
  ASSERT_TRUE(app->reloadScene());
  zelk::ref_ptr<RuvoKeyboardEventListener> keys = keyboard();
  zelk::ref_ptr<zelkSDK::Simulation> simulation = app->getSimulation();
  const bool enabled = input()->is_autostepping_enabled();
  app->setSceneLoader({});
  app = nullptr;
  LogCapture log;
  EXPECT_TRUE(keys->keyboard('e', 0, 0, 0, true));
  EXPECT_EQ(adapter->getInputListener()->is_autostepping_enabled(), !enabled);
  EXPECT_THAT(log.lines(), Contains(::testing::StartsWith("warning The viewer application is gone")));
  // The input listener outlives the application through the adapter.
  auto* listener = dynamic_cast<OsgRuvoInputListener*>(adapter->getInputListener().get());
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->getApplication(), nullptr);
  listener->resetCallback();
  listener->stopApplicationCallback();
  listener->autostepOnCallback();
}

// A listener made outside add_listeners: callbacks before any frame do
// nothing, and it is freed once, by whoever lets go last.
TEST(RemoteViewerLifetime, ListenerOutsideAddListeners) {
  OsgRuvoAdapter adapter;
  auto listener = adapter.createRuvoInputListener(std::make_shared<tavrin::Core::Object>(), InputSignalQueue::create(),
                                                  0.01, true);
  auto* viewerListener = dynamic_cast<OsgRuvoInputListener*>(listener.get());
  ASSERT_NE(viewerListener, nullptr);
  zelk::observer_ptr<OsgRuvoInputListener> watch(viewerListener);
  viewerListener->autostepOffCallback();
  viewerListener->autostepOnCallback();
  viewerListener->stopApplicationCallback();
  viewerListener->resetCallback();
  EXPECT_EQ(viewerListener->getApplication(), nullptr);

  zelk::ref_ptr<zelkOSG::ExampleApplication> app = new zelkOSG::ExampleApplication();
  app->addListener(viewerListener);
  listener.reset();
  EXPECT_NE(watch.get(), nullptr);  // the application still holds it
  app->removeListener(viewerListener);
  EXPECT_EQ(watch.get(), nullptr);
}

}  // namespace
}  // namespace zelktavrin::test
