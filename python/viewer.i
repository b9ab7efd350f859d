// The viewer functions of the module and the classes of remote control and
// the viewer: visuals of a loaded result, a file listener that reloads the
// application's scene, and the remote-control bridge with its viewer variants.
// Included by ZelkTavrinPyApi.i.

%import "zelkOSG.i"

%pythonbegin %{
import zelkOSG as _zt_zelkOSG  # noqa: F401
%}

%{
#include <ruvo/Server.h>
#include <zelktavrin/OsgRuvoAdapter.h>
#include <zelktavrin/RuvoInputListener.h>
#include <zelktavrin/RuvoOutputListener.h>
#include <zelktavrin/Viewer.h>
%}

// --- Module functions --------------------------------------------------------

namespace zelktavrin {
bool addVisuals(Result result, osg::Group* osg_root, bool debug_render_frames = false);
void addDeformableVisualUpdaters(Result result, osg::Group* osg_root);
void add_file_changed_listener(zelkOSG::ExampleApplication* app, const std::string& tavrinfile);
}  // namespace zelktavrin

// --- Classes -------------------------------------------------------------------

// The priorities at which the adapter adds the output and keyboard listeners.
%constant int RuvoOutputListener_RECOMMENDED_PRIO = zelktavrin::RuvoOutputListener_RECOMMENDED_PRIO;
%constant int RuvoKeyboardEventListener_RECOMMENDED_PRIO = zelktavrin::RuvoKeyboardEventListener_RECOMMENDED_PRIO;

// The server and a shared input listener are opaque: no entry makes a server,
// and only a keyboard listener takes the shared listener.
%typemap(check) std::shared_ptr<ruvo::Server>& server {
  if (!$1 || !*$1)
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference " "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
}
%typemap(check) const std::string& ruvo_server_addr {
  if (!$1) SWIG_exception_fail(SWIG_ValueError, "invalid null reference " "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
}

%nodefaultctor zelktavrin::RuvoOutputListener;
namespace zelktavrin {

class RuvoInputListener {
 public:
  RuvoInputListener(std::shared_ptr<ruvo::Server>& server, std::shared_ptr<tavrin::Core::Object> const& tavrin_scene,
                    std::shared_ptr<InputSignalQueue> input_queue, double time_step, bool autostepping_enabled);
  virtual ~RuvoInputListener();
  virtual bool preFrame(zelk::TimeStamp const& time);
  virtual void autostepOffCallback();
  virtual void autostepOnCallback();
  virtual void stopApplicationCallback();
  virtual void resetCallback();
  void set_autostepping_enabled(bool enabled);
  bool is_autostepping_enabled() const;
  bool is_ruvo_signal_available() const;
  // Takes only a function object wrapped by another module of the family.
  void setSensorRequestCallback(std::function<void (zelk::TimeStamp const &)> callback);
  void updateScene(std::shared_ptr<tavrin::Core::Object> const& tavrin_scene);
  std::shared_ptr<tavrin::Core::Object> getScene() const;
};

// Destroyed by its wrapper: nothing else can hold one made here.
class OsgRuvoInputListener : public RuvoInputListener {
 public:
  OsgRuvoInputListener(std::shared_ptr<ruvo::Server>& server,
                       std::shared_ptr<tavrin::Core::Object> const& tavrin_scene,
                       std::shared_ptr<InputSignalQueue> input_queue, double time_step, bool autostepping_enabled);
  void preFrame(zelkOSG::ExampleApplication* app);
  void autostepOffCallback();
  void autostepOnCallback();
  void stopApplicationCallback();
  void resetCallback();
};

class RuvoOutputListener : public zelkSDK::StepEventListener {
 public:
  RuvoOutputListener(std::shared_ptr<ruvo::Server>& server, std::shared_ptr<OutputSignalQueue> output_queue);
  void post(zelk::TimeStamp const& prev_step);
  void last(zelk::TimeStamp const& simulated_time);
  void sendResetMessage();
};

class OsgRuvoAdapter;

class RuvoKeyboardEventListener : public zelkSDK::GuiEventListener {
 public:
  RuvoKeyboardEventListener(std::shared_ptr<RuvoInputListener> ruvo_input_listener, zelkOSG::ExampleApplication* app,
                            OsgRuvoAdapter* ruvo_adapter);
  bool keyboard(int key, unsigned int modkeyMask, float x, float y, bool keyDown);
};

class OsgRuvoAdapter {
 public:
  OsgRuvoAdapter();
  ~OsgRuvoAdapter();
  void sendResetMessage();
  bool willSendResetMessage();
  void add_listeners(zelkOSG::ExampleApplication* app, zelkSDK::Simulation* simulation,
                     std::string const& ruvo_server_addr, std::shared_ptr<tavrin::Core::Object> const& tavrin_scene,
                     std::shared_ptr<InputSignalQueue> input_queue, std::shared_ptr<OutputSignalQueue> output_queue,
                     OutputSignalListener* output_signal_listener);
  std::shared_ptr<RuvoInputListener> createRuvoInputListener(std::shared_ptr<tavrin::Core::Object> const& tavrin_scene,
                                                             std::shared_ptr<InputSignalQueue> input_queue,
                                                             double time_step, bool auto_stepping);
};

// Destroyed by its wrapper: it converts to no application listener, so no
// application can hold one made here.
class FileChangedListener {
 public:
  FileChangedListener(std::string file_to_track);
  void preFrame(zelkOSG::ExampleApplication* app);
  void postFrame(zelkOSG::ExampleApplication*);
};

}  // namespace zelktavrin

// The shared input listener an adapter makes: opaque, freed with its wrapper.
%template(RuvoInputListenerShared) std::shared_ptr<zelktavrin::RuvoInputListener>;

%clear std::shared_ptr<ruvo::Server>& server;
%clear const std::string& ruvo_server_addr;

// Both are counted by the engine: the wrapper's share goes with it.
%extend zelktavrin::OsgRuvoInputListener {
  ~OsgRuvoInputListener() { zelk::ref_ptr<zelktavrin::OsgRuvoInputListener> last($self); }
}
%extend zelktavrin::FileChangedListener {
  ~FileChangedListener() { zelk::ref_ptr<zelktavrin::FileChangedListener> last($self); }
}
