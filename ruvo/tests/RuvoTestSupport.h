#pragma once

// Helpers shared by the Ruvo tests: byte strings written as numbers,
// temporary directories for ipc endpoints and the controller's socket.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <stdlib.h>

namespace ruvo::test {

inline std::string bytes(std::initializer_list<unsigned char> values) {
  return std::string(values.begin(), values.end());
}

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ruvo-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("Cannot make a temporary directory from " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// An ipc endpoint inside the directory.
  std::string endpoint(const std::string& name = "ruvo.sock") const {
    return "ipc://" + (path_ / name).string();
  }

private:
  std::filesystem::path path_;
};

/// The controller's end: a request socket that never waits longer than five
/// seconds and drops what it has not sent when it closes.
class Client {
public:
  explicit Client(const std::string& endpoint) : socket_(context_, zmq::socket_type::req) {
    socket_.set(zmq::sockopt::linger, 0);
    socket_.set(zmq::sockopt::sndtimeo, 5000);
    socket_.set(zmq::sockopt::rcvtimeo, 5000);
    socket_.connect(endpoint);
  }

  void send(const std::vector<std::string>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
      auto flags = i + 1 < parts.size() ? zmq::send_flags::sndmore : zmq::send_flags::none;
      ASSERT_TRUE(socket_.send(zmq::buffer(parts[i]), flags));
    }
  }
  void send(const std::string& frame) { send(std::vector{frame}); }

  /// The reply, or nothing when none came at once.
  std::optional<std::string> tryReceive() {
    zmq::message_t reply;
    if (!socket_.recv(reply, zmq::recv_flags::dontwait))
      return std::nullopt;
    return reply.to_string();
  }

private:
  zmq::context_t context_;
  zmq::socket_t socket_;
};

} // namespace ruvo::test
