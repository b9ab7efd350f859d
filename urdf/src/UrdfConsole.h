#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavrin::Plugins::Urdf {

// UrdfConsole routes urdfdom's console messages to the log while it lives
// and keeps the text of every error among them.
//
// urdfdom reports a malformed element only on its console and carries on
// without it (an unreadable mass, a collision with a bad size), so an error
// line is the one sign that the model it returns is not the file's robot.
// The console handler is process-wide: a capture holds a lock for its whole
// life, so that captures on different threads take turns, and puts back the
// handler and level it found.
class UrdfConsole {
 public:
  UrdfConsole();
  ~UrdfConsole();
  UrdfConsole(const UrdfConsole&) = delete;
  UrdfConsole& operator=(const UrdfConsole&) = delete;

  // The error messages received so far, in order.
  const std::vector<std::string>& errors() const;
  // Records an error met outside the console (an exception out of urdfdom).
  void addError(std::string text);

 private:
  class Handler;
  std::unique_ptr<Handler> handler;
};

}  // namespace tavrin::Plugins::Urdf
