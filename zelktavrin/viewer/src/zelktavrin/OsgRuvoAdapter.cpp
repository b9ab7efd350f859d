/*
 * Ties the remote-control server to the viewer's frame loop and keyboard. Before a frame, the
 * input listener polls with the application's time stamp, and its callbacks switch auto-stepping,
 * end the application or reload the scene. The adapter lets its base class set up the listeners,
 * then hooks the input listener into the application and a keyboard listener into the simulation.
 * The keyboard listener reaches the adapter through a shared presence slot that the adapter's
 * destructor sets to null, so it can find out that the adapter is gone.
 */
#include <zelktavrin/OsgRuvoAdapter.h>

#include <algorithm>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include <zelkSDK/Simulation.h>

namespace zelktavrin {

namespace {

// The digit '0' and the lowercase 'n' are not reload keys.
bool isReloadKey(int key) { return (key >= '1' && key <= '9') || key == 'N'; }

}  // namespace

// --- OsgRuvoInputListener ------------------------------------------------------

OsgRuvoInputListener::OsgRuvoInputListener(std::shared_ptr<ruvo::Server>& server,
                                           const std::shared_ptr<tavrin::Core::Object>& tavrin_scene,
                                           std::shared_ptr<InputSignalQueue> input_queue, double time_step,
                                           bool autostepping_enabled)
    : RuvoInputListener(server, tavrin_scene, std::move(input_queue), time_step, autostepping_enabled) {}

OsgRuvoInputListener::~OsgRuvoInputListener() = default;

// The flag is cleared, the base class polls, and autostepOnCallback sets the flag if a control
// came in. If it is still false afterwards while the application steps, stepping is switched off,
// so a frame without a control does not advance on an earlier one.
void OsgRuvoInputListener::preFrame(zelkOSG::ExampleApplication* app) {
  // Stored before the null check, so a null `app` also clears the pointer and the callbacks then
  // find no application.
  application = app;
  if (!app) return;
  control_in_poll = false;
  RuvoInputListener::preFrame(app->getTimeStamp());
  // Only a control steps: a request that follows a control's reply at once
  // (a sensor request, a reset) must not leave that control's step on.
  if (!control_in_poll && app->getAutoStepping()) autostepOffCallback();
}

void OsgRuvoInputListener::autostepOffCallback() {
  if (auto* app = application.get()) app->setAutoStepping(false, true);
}

void OsgRuvoInputListener::autostepOnCallback() {
  // Set even when no application is known, as it records the control itself and not the switch.
  control_in_poll = true;
  if (auto* app = application.get()) app->setAutoStepping(true, false);
}

void OsgRuvoInputListener::stopApplicationCallback() {
  if (auto* app = application.get()) app->setDone(true);
}

void OsgRuvoInputListener::resetCallback() {
  // A counted reference of its own keeps the application alive while the scene is reloaded.
  zelk::ref_ptr<zelkOSG::ExampleApplication> app(application.get());
  if (!app) {
    SPDLOG_WARN("A reset arrived while no viewer application is known; nothing is reloaded");
    return;
  }
  // The exception leaves before the push below, so no frame is sent for a scene that failed to
  // reload.
  if (!app->reloadScene()) throw std::runtime_error("Reset failed: the scene could not be reloaded");
  if (app->getController()) app->pushFrameToRemoteViewer();
}

// --- OsgRuvoAdapter ----------------------------------------------------------------

OsgRuvoAdapter::~OsgRuvoAdapter() { *presence = nullptr; }

void OsgRuvoAdapter::sendResetMessage() { RuvoAdapter::sendResetMessage(); }

bool OsgRuvoAdapter::willSendResetMessage() { return RuvoAdapter::willSendResetMessage(); }

// The listener counts its own references, and the application's listener list can hold it as well.
// The shared pointer therefore owns just one count, and its deleter gives that count back instead
// of deleting the object.
std::shared_ptr<RuvoInputListener> OsgRuvoAdapter::createRuvoInputListener(
    const std::shared_ptr<tavrin::Core::Object>& tavrin_scene, std::shared_ptr<InputSignalQueue> input_queue,
    double time_step, bool auto_stepping) {
  auto* listener = new OsgRuvoInputListener(server, tavrin_scene, std::move(input_queue), time_step, auto_stepping);
  listener->reference();
  return std::shared_ptr<RuvoInputListener>(static_cast<RuvoInputListener*>(listener),
                                            [listener](RuvoInputListener*) { listener->unreference(); });
}

void OsgRuvoAdapter::add_listeners(zelkOSG::ExampleApplication* app, zelkSDK::Simulation* simulation,
                                   const std::string& ruvo_server_addr,
                                   const std::shared_ptr<tavrin::Core::Object>& tavrin_scene,
                                   std::shared_ptr<InputSignalQueue> input_queue,
                                   std::shared_ptr<OutputSignalQueue> output_queue,
                                   OutputSignalListener* output_signal_listener) {
  // The arguments are checked before anything is registered, so a rejected call leaves the present
  // listeners as they were.
  if (!app) throw std::invalid_argument("zelktavrin::OsgRuvoAdapter::add_listeners: app is null");
  if (!simulation) throw std::invalid_argument("zelktavrin::OsgRuvoAdapter::add_listeners: simulation is null");
  if (!output_signal_listener)
    throw std::invalid_argument("zelktavrin::OsgRuvoAdapter::add_listeners: output_signal_listener is null");
  const bool autostepping = app->getAutoStepping();
  // Without a dynamics system there is no step to ask for, and 0.0 is passed on.
  const double time_step = simulation->getDynamicsSystem() ? simulation->getTimeStep() : 0.0;
  RuvoAdapter::add_listeners(simulation, ruvo_server_addr, tavrin_scene, std::move(input_queue),
                             std::move(output_queue), output_signal_listener, time_step, autostepping);

  // The input listener of this adapter is always a viewer input listener.
  auto* listener = dynamic_cast<OsgRuvoInputListener*>(input_listener.get());
  // A repeated call may find the listener already in the list; a second entry would poll it twice
  // a frame.
  const auto& held = app->getListeners();
  if (listener && std::find(held.begin(), held.end(), zelkOSG::ExampleApplicationListenerRef(listener)) == held.end())
    app->addListener(listener);

  // One keyboard listener at a time: two would toggle auto-stepping twice.
  if (zelk::ref_ptr<RuvoKeyboardEventListener> previous = keyboard_listener.get()) {
    previous->detachAdapter();
    // Taken from the simulation it is attached to, which need not be the one passed in.
    if (auto* owner = previous->getSimulation()) owner->remove(previous.get());
  }
  zelk::ref_ptr<RuvoKeyboardEventListener> keyboard = new RuvoKeyboardEventListener(input_listener, app, this);
  simulation->add(keyboard.get(), RuvoKeyboardEventListener_RECOMMENDED_PRIO);
  keyboard_listener = keyboard.get();
}

// --- RuvoKeyboardEventListener ----------------------------------------------------------

RuvoKeyboardEventListener::RuvoKeyboardEventListener(std::shared_ptr<RuvoInputListener> ruvo_input_listener,
                                                     zelkOSG::ExampleApplication* app, OsgRuvoAdapter* ruvo_adapter)
    : zelkSDK::GuiEventListener(KEYBOARD),
      ruvo_input_listener(std::move(ruvo_input_listener)),
      app(app),
      ruvo_adapter(ruvo_adapter ? ruvo_adapter->presence : nullptr) {
  setName("SimulationListener");
}

// Key releases are ignored, so one press toggles once. Only a completed toggle returns true; the
// reload keys and 'r' return false even though they act or log.
bool RuvoKeyboardEventListener::keyboard(int key, unsigned int, float, float, bool keyDown) {
  if (!keyDown) return false;
  if (isReloadKey(key)) {
    SPDLOG_DEBUG("Reloading scene");
    // Only the message is sent from here; this method does not reload the scene itself.
    if (auto* adapter = getAdapter()) adapter->sendResetMessage();
    else SPDLOG_WARN("No remote-control adapter is left to tell the controller of the reset");
    return false;
  }
  if (key == 'e') {
    if (!ruvo_input_listener) return false;
    // The listener's flag decides, not the application's state. If the flag is off while a control
    // has the application stepping, 'e' turns the flag on and leaves the application stepping, so
    // both agree afterwards.
    const bool enabled = !ruvo_input_listener->is_autostepping_enabled();
    ruvo_input_listener->set_autostepping_enabled(enabled);
    if (auto* application = app.get()) application->setAutoStepping(enabled, true);
    else SPDLOG_WARN("The viewer application is gone; only the remote-control flag was toggled");
    SPDLOG_DEBUG("Toggled autostepping to {}", enabled ? "true" : "false");
    return true;
  }
  if (key == 'r') {
    // This key only logs a warning here; the method starts no step.
    if (ruvo_input_listener && !ruvo_input_listener->is_ruvo_signal_available())
      SPDLOG_WARN("Stepping even though there was no ruvo input signal available");
    return false;
  }
  return false;
}

}  // namespace zelktavrin
