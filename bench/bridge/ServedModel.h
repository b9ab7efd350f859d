#pragma once

// A model written to a temporary folder, loaded and mapped with an input and
// an output signal listener on its assembly, and served over Ruvo as
// zelktavrin-sim serves it, for the bridge benchmarks.

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/OutputSignalListener.h>
#include <zelktavrin/RuvoAdapter.h>
#include <zelktavrin/SignalQueues.h>

#include "LoadAndMap.h"
#include "../common/TempDir.h"

namespace bench {

struct ServedModel {
  /// Loads `text` as the model "Scene" at a time step of 0.01 s; throws when
  /// it reports diagnostics.
  explicit ServedModel(const std::string& text, const std::string& prefix = "bridge-bench") : folder(prefix) {
    const auto file = folder.path / "Scene.tavrin";
    std::ofstream(file) << text;
    zelktavrin::tools::LoadOptions options;
    options.bundles = TAVRIN_BUNDLES_DIR;
    options.model = "Scene";
    options.file = file.string();
    std::ostringstream diagnostics;
    if (zelktavrin::tools::loadAndMap(options, "bench", loaded, diagnostics) != 0)
      throw std::runtime_error("the model did not load cleanly: " + diagnostics.str());
    loaded.simulation->setTimeStep(0.01);
    input = new zelktavrin::InputSignalListener(loaded.assembly.get(), inputs);
    output = new zelktavrin::OutputSignalListener(loaded.assembly.get(), loaded.root, outputs);
    loaded.simulation->add(input.get(), zelktavrin::InputSignalListener_RECOMMENDED_PRIO);
    loaded.simulation->add(output.get(), zelktavrin::OutputSignalListener_RECOMMENDED_PRIO);
  }

  /// Serves the model over Ruvo at endpoint().
  void serve() {
    adapter.add_listeners(loaded.simulation.get(), endpoint(), loaded.root, inputs, outputs, output.get(), 0.01, true);
  }
  std::string endpoint() const { return "ipc://" + (folder.path / "bench.sock").string(); }

  /// The owner's loop for one request: poll until it is read, leaving the
  /// CPU to ZeroMQ's threads in between, then a step when asked for one.
  void answer(bool step) {
    while (!adapter.manualPreFrame(loaded.simulation->getTimeStamp())) std::this_thread::yield();
    if (step) loaded.simulation->stepForward();
  }

  TempDir folder;
  zelktavrin::tools::LoadedModel loaded;
  std::shared_ptr<zelktavrin::InputSignalQueue> inputs = zelktavrin::InputSignalQueue::create();
  std::shared_ptr<zelktavrin::OutputSignalQueue> outputs = zelktavrin::OutputSignalQueue::create();
  zelk::ref_ptr<zelktavrin::InputSignalListener> input;
  zelk::ref_ptr<zelktavrin::OutputSignalListener> output;
  zelktavrin::RuvoAdapter adapter;
};

}  // namespace bench
