/*
 * Captures urdfdom's console output by swapping a handler of its own into console_bridge.
 * Construction takes a process-wide mutex, saves the current handler and level, then installs the
 * new ones; destruction undoes this in the same scope. In between, messages are forwarded to
 * spdlog's default logger, and error texts gather in one list, which addError also feeds.
 */
#include "UrdfConsole.h"

#include <console_bridge/console.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace tavrin::Plugins::Urdf {

namespace {

// Not recursive: a thread that already holds a live UrdfConsole must not create a second one.
std::mutex& consoleMutex() {
  static std::mutex mutex;
  return mutex;
}

spdlog::level::level_enum toLogLevel(console_bridge::LogLevel level) {
  switch (level) {
    case console_bridge::CONSOLE_BRIDGE_LOG_DEBUG:
      return spdlog::level::debug;
    case console_bridge::CONSOLE_BRIDGE_LOG_INFO:
      return spdlog::level::info;
    case console_bridge::CONSOLE_BRIDGE_LOG_WARN:
      return spdlog::level::warn;
    default:
      return spdlog::level::err;
  }
}

// The least severe console level whose messages the log would keep; errors
// always pass, whatever level the console was left at.
console_bridge::LogLevel consoleLevelForLog() {
  // With the logger at info, the debug test fails and the info test passes, giving INFO; with
  // logging off, the result is still ERROR, so errors are collected.
  auto logger = spdlog::default_logger_raw();
  if (logger->should_log(spdlog::level::debug)) return console_bridge::CONSOLE_BRIDGE_LOG_DEBUG;
  if (logger->should_log(spdlog::level::info)) return console_bridge::CONSOLE_BRIDGE_LOG_INFO;
  if (logger->should_log(spdlog::level::warn)) return console_bridge::CONSOLE_BRIDGE_LOG_WARN;
  return console_bridge::CONSOLE_BRIDGE_LOG_ERROR;
}

}  // namespace

class UrdfConsole::Handler : public console_bridge::OutputHandler {
 public:
  Handler()
      : lock(consoleMutex()),
        previousHandler(console_bridge::getOutputHandler()),
        previousLevel(console_bridge::getLogLevel()) {
    console_bridge::useOutputHandler(this);
    console_bridge::setLogLevel(consoleLevelForLog());
  }

  ~Handler() override {
    console_bridge::useOutputHandler(previousHandler);
    console_bridge::setLogLevel(previousLevel);
  }

  // Called by the console with its own lock held: must not call back into it.
  void log(const std::string& text, console_bridge::LogLevel level, const char* filename, int line) override {
    if (level >= console_bridge::CONSOLE_BRIDGE_LOG_ERROR) errors.push_back(text);
    // The text is an argument, not the format string, so braces in it are printed literally.
    spdlog::default_logger_raw()->log(spdlog::source_loc{filename, line, ""}, toLogLevel(level), "urdfdom: {}", text);
  }

  // Declared first, so it is locked before the previous handler and level are read, and released
  // only after the destructor body has restored them.
  std::unique_lock<std::mutex> lock;
  console_bridge::OutputHandler* previousHandler;
  console_bridge::LogLevel previousLevel;
  std::vector<std::string> errors;
};

UrdfConsole::UrdfConsole() : handler(std::make_unique<Handler>()) {}

// Defined here because unique_ptr needs the complete Handler to delete it.
UrdfConsole::~UrdfConsole() = default;

const std::vector<std::string>& UrdfConsole::errors() const { return handler->errors; }

void UrdfConsole::addError(std::string text) { handler->errors.push_back(std::move(text)); }

}  // namespace tavrin::Plugins::Urdf
