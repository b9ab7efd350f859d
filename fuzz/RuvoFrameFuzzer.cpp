// A request frame of a remote controller through the bridge: the input
// listener decodes and serves it on the example arm, a control steps the
// simulation once and the output listener replies. The server hands over
// the fuzzer's frame instead of reading a socket.

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <ruvo/MessageSerializer.h>
#include <ruvo/Server.h>
#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/OutputSignalListener.h>
#include <zelktavrin/RuvoInputListener.h>
#include <zelktavrin/RuvoOutputListener.h>
#include <zelktavrin/SignalQueues.h>

#include "FuzzSupport.h"
#include "LoadAndMap.h"

namespace zelktavrin::fuzz {
namespace {

// A server without a socket: one request frame at a time, replies counted.
class FrameServer : public ruvo::Server {
 public:
  void bind(const std::string&) override {}
  bool send(const std::string& bytes) override {
    if (!owed) return false;
    owed = false;
    replied += bytes.size();
    return true;
  }
  bool send(const ruvo::Message& message) override { return send(ruvo::MessageSerializer().serializeToString(message)); }
  bool must_send() const override { return owed; }
  bool must_recv() const override { return !owed; }
  bool receive_bytes(std::string& out) override {
    if (!frame) return false;
    out = std::move(*frame);
    frame.reset();
    owed = true;
    return true;
  }
  std::unique_ptr<ruvo::Message> receive(bool) override {
    std::string bytes;
    if (!receive_bytes(bytes)) return nullptr;
    try {
      return ruvo::MessageSerializer().fromBytes(bytes);
    } catch (const std::runtime_error& error) {
      send(error.what());
      return nullptr;
    }
  }
  std::unique_ptr<ruvo::Message> blocking_receive() override { return receive(true); }
  void terminate() override {}

  /// The next request; a reply still owed for the last one is dropped, as
  /// when its client gave up.
  void deliver(std::string bytes) {
    frame = std::move(bytes);
    owed = false;
  }

  std::optional<std::string> frame;
  bool owed = false;
  std::size_t replied = 0;
};

// The example arm, mapped, with the bridge's listeners on it.
struct Bridge {
  Bridge() {
    tools::LoadOptions options;
    options.bundles = ZT_FUZZ_BUNDLES_DIR;
    options.file = ZT_FUZZ_ARM_MODEL;
    std::ostringstream diagnostics;
    tools::loadAndMap(options, "fuzz", loaded, diagnostics);
    simulation = loaded.simulation.get();
    simulation->setTimeStep(0.01);
    inputSignals = new InputSignalListener(loaded.assembly.get(), inputs);
    outputSignals = new OutputSignalListener(loaded.assembly.get(), loaded.root, outputs);
    simulation->add(inputSignals.get(), InputSignalListener_RECOMMENDED_PRIO);
    simulation->add(outputSignals.get(), OutputSignalListener_RECOMMENDED_PRIO);
    replies = new RuvoOutputListener(server, outputs);
    simulation->add(replies.get(), 90);
    input = std::make_unique<RuvoInputListener>(server, loaded.root, inputs, 0.01, true);
  }

  void serve(std::string frame) {
    frameServer->deliver(std::move(frame));
    const double time = simulation->getTimeStamp();
    if (input->preFrame(time) && input->is_ruvo_signal_available()) simulation->stepForward();
  }

  tools::LoadedModel loaded;
  zelkSDK::Simulation* simulation = nullptr;
  std::shared_ptr<FrameServer> frameServer = std::make_shared<FrameServer>();
  std::shared_ptr<ruvo::Server> server = frameServer;
  std::shared_ptr<InputSignalQueue> inputs = InputSignalQueue::create();
  std::shared_ptr<OutputSignalQueue> outputs = OutputSignalQueue::create();
  zelk::ref_ptr<InputSignalListener> inputSignals;
  zelk::ref_ptr<OutputSignalListener> outputSignals;
  zelk::ref_ptr<RuvoOutputListener> replies;
  std::unique_ptr<RuvoInputListener> input;
};

}  // namespace
}  // namespace zelktavrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelktavrin::fuzz;
  if (size > kMaxInputBytes) return 0;
  scratch();  // quiets the log
  static Bridge bridge;
  bridge.serve(std::string(text(data, size)));
  return 0;
}
