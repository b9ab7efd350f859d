#pragma once

// Remote control of a simulation that runs in the viewer application: the
// bridge's adapter and input listener for the viewer, and the keyboard keys
// that reach the bridge.

#include <memory>
#include <string>

#include <zelk/Referenced.h>
#include <zelkOSG/ExampleApplication.h>
#include <zelkSDK/EventListener.h>

#include <zelktavrin/RuvoAdapter.h>
#include <zelktavrin/RuvoInputListener.h>

namespace zelkSDK {
class Simulation;
}

namespace zelktavrin {

class RuvoKeyboardEventListener;

/// The bridge's input listener as a per-frame listener of the viewer
/// application: each frame it polls the server with the application's time,
/// and it carries out on the application what the controller asks (auto-
/// stepping off and on, stop, reload). A frame steps only when its poll
/// brought a control: any other poll turns auto-stepping off. It watches the application through an
/// observer: before its first `preFrame`, and once the application is gone,
/// its callbacks do nothing.
class OsgRuvoInputListener : public zelkOSG::ExampleApplicationListener, public RuvoInputListener {
 public:
  OsgRuvoInputListener(std::shared_ptr<ruvo::Server>& server, const std::shared_ptr<tavrin::Core::Object>& tavrin_scene,
                       std::shared_ptr<InputSignalQueue> input_queue, double time_step, bool autostepping_enabled);

  /// Remembers the application and polls the server with its time stamp.
  void preFrame(zelkOSG::ExampleApplication* app) override;
  using RuvoInputListener::preFrame;

  void autostepOffCallback() override;
  void autostepOnCallback() override;
  void stopApplicationCallback() override;
  /// Reloads the application's scene, then pushes a frame to the remote
  /// viewer when there is a controller. Throws std::runtime_error "Reset
  /// failed: the scene could not be reloaded" when the reload fails, so that
  /// the controller gets that text instead of a reset reply.
  void resetCallback() override;

  /// The application of the latest `preFrame`; null before it or once gone.
  zelkOSG::ExampleApplication* getApplication() const { return application.get(); }

 protected:
  ~OsgRuvoInputListener() override;

 private:
  zelk::observer_ptr<zelkOSG::ExampleApplication> application;
  /// Whether the running poll brought a control that switched stepping on.
  bool control_in_poll = false;
};

/// The bridge set up from a viewer application: its time step and auto-
/// stepping state go to the input listener, which the application polls once
/// per frame, and each scene gets a keyboard listener. The server is the
/// base adapter's: one server, bound by the first `add_listeners`.
class OsgRuvoAdapter : private RuvoAdapter {
 public:
  OsgRuvoAdapter() = default;
  /// Detaches every keyboard listener that names it.
  ~OsgRuvoAdapter() override;

  /// Sets the bridge up for the application's current scene, on the thread
  /// that runs the application's frames. The first call binds the server
  /// and registers the input listener with `app`; every call renews the
  /// output listener, gives the input listener the scene, and replaces the
  /// keyboard listener of the previous call with a new one in `simulation`
  /// at priority 99. A null application, simulation or output signal
  /// listener is refused with std::invalid_argument before anything is made
  /// or bound.
  void add_listeners(zelkOSG::ExampleApplication* app, zelkSDK::Simulation* simulation,
                     const std::string& ruvo_server_addr, const std::shared_ptr<tavrin::Core::Object>& tavrin_scene,
                     std::shared_ptr<InputSignalQueue> input_queue, std::shared_ptr<OutputSignalQueue> output_queue,
                     OutputSignalListener* output_signal_listener);

  void sendResetMessage() override;
  bool willSendResetMessage() override;
  /// A new viewer input listener on the adapter's server. The shared pointer
  /// holds one engine reference to it, released by its deleter: the listener
  /// lives as long as it or the application holds it.
  std::shared_ptr<RuvoInputListener> createRuvoInputListener(const std::shared_ptr<tavrin::Core::Object>& tavrin_scene,
                                                             std::shared_ptr<InputSignalQueue> input_queue,
                                                             double time_step, bool auto_stepping) override;

  using RuvoAdapter::getInputListener;
  using RuvoAdapter::getOutputListener;
  using RuvoAdapter::getServer;
  /// The keyboard listener of the latest `add_listeners`; null before it or
  /// once its simulation let it go.
  RuvoKeyboardEventListener* getKeyboardListener() const { return keyboard_listener.get(); }

 private:
  friend class RuvoKeyboardEventListener;

  zelk::observer_ptr<RuvoKeyboardEventListener> keyboard_listener;
  /// This adapter while it lives, null once it is destroyed: what every
  /// keyboard listener naming it holds, made with or without add_listeners.
  std::shared_ptr<OsgRuvoAdapter*> presence = std::make_shared<OsgRuvoAdapter*>(this);
};

/// The priority at which the adapter adds the keyboard listener.
inline constexpr int RuvoKeyboardEventListener_RECOMMENDED_PRIO = 99;

/// Keys of the viewer for the bridge: '1' to '9' and 'N' ask for a reset
/// message (and are left to the application, which reloads the scene), 'e'
/// toggles auto-stepping, 'r' warns when stepping without a controller's
/// signal. Keyboard events only; named "SimulationListener". It may outlive
/// its adapter: once the adapter is destroyed, the reset key only warns.
class RuvoKeyboardEventListener : public zelkSDK::GuiEventListener {
 public:
  RuvoKeyboardEventListener(std::shared_ptr<RuvoInputListener> ruvo_input_listener, zelkOSG::ExampleApplication* app,
                            OsgRuvoAdapter* ruvo_adapter);

  bool keyboard(int key, unsigned int modkeyMask, float x, float y, bool keyDown) override;
  const char* getClassName() const override { return "zelktavrin::RuvoKeyboardEventListener"; }

  /// Lets the adapter go: the reset key then only warns.
  void detachAdapter() { ruvo_adapter.reset(); }
  /// The adapter; null once detached or destroyed.
  OsgRuvoAdapter* getAdapter() const { return ruvo_adapter ? *ruvo_adapter : nullptr; }

 protected:
  ~RuvoKeyboardEventListener() override = default;

 private:
  std::shared_ptr<RuvoInputListener> ruvo_input_listener;
  zelk::observer_ptr<zelkOSG::ExampleApplication> app;
  std::shared_ptr<OsgRuvoAdapter*> ruvo_adapter;
};

}  // namespace zelktavrin
