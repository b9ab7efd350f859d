#pragma once

// What the signal tests share: a scene loaded from model source through the
// load path and mapped, with every standard bundle the signals read, and the
// two listeners made on it with fresh queues.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/OutputSignal.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/OutputSignalListener.h>

#include "LogCapture.h"
#include "MappingTestSupport.h"

namespace zelktavrin::test {

/// The log lines from warnings up, which a load's own trace lines would push
/// out of the capture.
class WarningLog : public tavrin::testing::LogCapture {
 public:
  WarningLog() { spdlog::default_logger()->set_level(spdlog::level::warn); }
};

inline std::vector<std::string> signalBundles() {
  std::vector<std::string> paths;
  for (const char* bundle : {"Physics1D", "DriveTrain", "Robotics"})
    paths.push_back((fs::path(TAVRIN_BUNDLES_DIR) / bundle).string());
  return paths;
}

/// A mapped scene with an input and an output listener on fresh queues. The
/// listeners are made on first use, so that a test can change the engine
/// objects (stand-ins for what no model produces) before they take their
/// snapshots.
class SignalScene : public MappedLoad {
 public:
  explicit SignalScene(const std::string& source) : MappedLoad(signalBundles()) {
    map(source);
    EXPECT_TRUE(diagnostics().empty()) << ::testing::PrintToString(diagnostics());
  }

  InputSignalListener& input() {
    if (!inputListener) inputListener = new InputSignalListener(assembly.get(), inputQueue);
    return *inputListener;
  }
  OutputSignalListener& output() {
    if (!outputListener) outputListener = new OutputSignalListener(assembly.get(), root, outputQueue);
    return *outputListener;
  }

  /// Sends the signals and runs one pre-collide callback of the input listener.
  void apply(const std::vector<InputSignalPtr>& signals) {
    input();
    for (const auto& signal : signals) inputQueue->send(signal);
    inputListener->preCollide(0.0);
  }

  /// The object of that full name (the root's name, then a member path), of class T.
  template <typename T = tavrin::Physics::Signals::Input>
  std::shared_ptr<T> in(const std::string& name) const {
    const std::string prefix = root ? root->getName() + "." : std::string();
    return at<T>(name.starts_with(prefix) ? name.substr(prefix.size()) : name);
  }

  /// The value signals of one refresh whose source is the output of that full name.
  std::vector<std::shared_ptr<tavrin::Physics::Signals::ValueOutputSignal>> read(const std::string& path) {
    output().syncOutputSignals();
    auto source = in<tavrin::Physics::Signals::Output>(path);
    std::vector<std::shared_ptr<tavrin::Physics::Signals::ValueOutputSignal>> found;
    for (const auto& signal : outputQueue->getSignals())
      if (signal && signal->source() == source)
        found.push_back(std::dynamic_pointer_cast<tavrin::Physics::Signals::ValueOutputSignal>(signal));
    return found;
  }

  std::shared_ptr<InputSignalQueue> inputQueue = InputSignalQueue::create();
  std::shared_ptr<OutputSignalQueue> outputQueue = OutputSignalQueue::create();
  zelk::ref_ptr<InputSignalListener> inputListener;
  zelk::ref_ptr<OutputSignalListener> outputListener;
};

}  // namespace zelktavrin::test
