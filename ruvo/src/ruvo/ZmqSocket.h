#pragma once

// A small owner of a ZeroMQ context and its sockets over cppzmq. The server
// needs three things cppzmq does not give as it wants them: errors that are
// `std::runtime_error`s carrying the ZeroMQ text, an interrupted call
// reported like a call that would block, and a request of more than one
// frame told apart from a single frame.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace zmq {
class context_t;
class message_t;
class socket_t;
} // namespace zmq

namespace ruvo {

/// A ZeroMQ failure; `what()` is the ZeroMQ error text.
class ZmqError : public std::runtime_error {
public:
  explicit ZmqError(int code);
  int code() const { return code_; }

private:
  int code_;
};

class ZmqContext {
public:
  ZmqContext();
  ~ZmqContext();
  ZmqContext(const ZmqContext&) = delete;
  ZmqContext& operator=(const ZmqContext&) = delete;

  /// Terminates the context, retrying while ZeroMQ reports an interruption.
  /// Every socket made on it must be closed first.
  void terminate();
  zmq::context_t& handle() { return *context_; }

private:
  std::unique_ptr<zmq::context_t> context_;
};

class ZmqSocket {
public:
  enum class Received {
    Nothing,   ///< No frame was waiting, or the call was interrupted.
    Frame,     ///< One single-frame message.
    MultiPart, ///< A message of several frames; all were read and dropped.
  };

  /// `type` is a ZeroMQ socket type such as ZMQ_REP.
  ZmqSocket(ZmqContext& context, int type);
  ~ZmqSocket();
  ZmqSocket(const ZmqSocket&) = delete;
  ZmqSocket& operator=(const ZmqSocket&) = delete;

  void bind(const std::string& endpoint);
  /// How long (ms) closing waits for unsent messages; -1 waits for ever.
  void setLinger(int milliseconds);
  /// The largest message accepted; a peer that sends a larger one is
  /// disconnected before the message is stored.
  void setMaxMessageSize(std::int64_t bytes);
  /// Sends one frame; false when the call would block or was interrupted.
  bool send(const std::string& bytes);
  /// Reads one message, waiting up to `milliseconds` for it (0: not at all,
  /// -1: for ever). On `Frame` `out` takes the frame in ZeroMQ's own buffer,
  /// uncopied; otherwise it is unchanged.
  Received receive(zmq::message_t& out, long milliseconds);
  void close();

private:
  /// Sets how long a blocking read waits, when it differs from the last set.
  void setReceiveTimeout(long milliseconds);
  /// One read with the receive timeout as set, waiting only when `wait` is true.
  Received read(zmq::message_t& out, bool wait);

  std::unique_ptr<zmq::socket_t> socket_;
  long receiveTimeout_ = -1; ///< ZeroMQ's default: a blocking read waits for ever.
};

} // namespace ruvo
