#pragma once

#include <ruvo/Message.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zmq {
class message_t;
} // namespace zmq

namespace ruvo {

class ZmqContext;
class ZmqSocket;

/// The simulation's end of the remote-control protocol: one ZeroMQ reply
/// socket on a context of its own, strict request and reply. `must_send()`
/// is true from a successful read until the next successful send; callers
/// read only while it is false and send only while it is true.
///
/// A request that cannot be decoded (bytes that do not parse, a kind outside
/// 0 to 6, more than one frame) is answered here with an `ErrorMessage`
/// naming the fault, and the read reports that nothing came: the exchange
/// never stalls and the caller sees only well-formed requests.
///
/// ZeroMQ faults (a malformed or busy endpoint, a send while no reply is
/// owed, a read while one is) throw `ZmqError`, a `std::runtime_error` with
/// the ZeroMQ text. Everything runs on the caller's thread.
class Server {
public:
  /// How long (ms) closing the socket waits to deliver a queued reply, so
  /// that a reply for a client that went away cannot hold up destruction.
  static constexpr int kLingerMilliseconds = 200;
  /// The largest request frame read, far above any real control or sensor
  /// message: a client that sends more is disconnected by ZeroMQ before the
  /// frame takes any memory, and the server goes on serving the others.
  static constexpr std::int64_t kMaxMessageBytes = 32 * 1024 * 1024;

  /// Creates the context and the unbound reply socket.
  Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Binds to a ZeroMQ endpoint such as "tcp://127.0.0.1:5555" or "ipc:///tmp/x".
  virtual void bind(const std::string& endpoint);
  /// Sends one frame; true clears the owed reply. False when the send would
  /// block or was interrupted.
  virtual bool send(const std::string& bytes);
  /// Reads one frame without waiting. True replaces `out` and marks a reply
  /// as owed; false leaves both.
  virtual bool receive_bytes(std::string& out);
  /// Encodes the message and sends it as `send(bytes)` does.
  virtual bool send(const Message& message);
  virtual bool must_send() const;
  virtual bool must_recv() const;
  /// Reads and decodes one request, waiting for it when `block` is true. An
  /// empty pointer means nothing is waiting to be answered.
  virtual std::unique_ptr<Message> receive(bool block);
  virtual std::unique_ptr<Message> blocking_receive();
  /// Waits up to `milliseconds` for a request to read; true when one is
  /// waiting. While a reply is owed nothing is read, so it returns false at
  /// once. The request is read as it comes and kept for the next read, which
  /// takes it without asking ZeroMQ again; no reply is owed until then.
  virtual bool wait_for_request(long milliseconds);
  /// Closes the socket, then terminates the context. A second call does
  /// nothing; after it only destruction is allowed.
  virtual void terminate();
  virtual ~Server();

private:
  /// Reads one request frame into `out` (a string, or ZeroMQ's message to
  /// decode the frame where it arrived), the kept one first, waiting up to
  /// `milliseconds` (-1: for ever); a multi-frame request is answered as
  /// malformed.
  template <class Frame>
  bool readRequest(Frame& out, long milliseconds);
  void answerMalformed(const std::string& reason);
  ZmqSocket& socket();

  std::unique_ptr<ZmqSocket> socket_;
  std::unique_ptr<ZmqContext> context_;
  /// A request read by `wait_for_request` and not yet handed out.
  std::unique_ptr<zmq::message_t> kept_;
  bool reply_owed_ = false;
};

} // namespace ruvo
