/*
 * Wraps a cppzmq context and socket so that ZeroMQ failures leave as `ZmqError`. Most calls go
 * through `translated`; `send` and `read` catch errors themselves, because an interruption is an
 * ordinary result there. `receive` chooses between polling and waiting, sets the timeout if needed
 * and leaves the reading to `read`.
 */
#include <ruvo/ZmqSocket.h>

#include <zmq.hpp>

#include <cerrno>

namespace ruvo {
namespace {

/// Runs a cppzmq call with its errors turned into `ZmqError`.
template <class Call>
auto translated(Call&& call) {
  try {
    return call();
  } catch (const zmq::error_t& error) {
    throw ZmqError(error.num());
  }
}

} // namespace

ZmqError::ZmqError(int code) : std::runtime_error(zmq_strerror(code)), code_(code) {}

ZmqContext::ZmqContext()
    : context_(translated([] { return std::make_unique<zmq::context_t>(); })) {}

ZmqContext::~ZmqContext() = default;

void ZmqContext::terminate() {
  if (context_)
    context_->close();
}

ZmqSocket::ZmqSocket(ZmqContext& context, int type)
    : socket_(translated([&] {
        return std::make_unique<zmq::socket_t>(context.handle(), static_cast<zmq::socket_type>(type));
      })) {}

ZmqSocket::~ZmqSocket() = default;

void ZmqSocket::bind(const std::string& endpoint) {
  translated([&] { socket_->bind(endpoint); });
}

void ZmqSocket::setLinger(int milliseconds) {
  translated([&] { socket_->set(zmq::sockopt::linger, milliseconds); });
}

bool ZmqSocket::send(const std::string& bytes) {
  try {
    // The result is empty when the call would block. A zero-length frame gives a result holding 0,
    // which still counts as sent.
    return socket_->send(zmq::buffer(bytes), zmq::send_flags::none).has_value();
  } catch (const zmq::error_t& error) {
    if (error.num() == EINTR)
      return false;
    throw ZmqError(error.num());
  }
}

void ZmqSocket::setMaxMessageSize(std::int64_t bytes) {
  translated([&] { socket_->set(zmq::sockopt::maxmsgsize, bytes); });
}

ZmqSocket::Received ZmqSocket::receive(zmq::message_t& out, long milliseconds) {
  // Polling uses `dontwait`, so the stored timeout stays as it is for the next waiting read.
  if (milliseconds == 0)
    return read(out, false);
  setReceiveTimeout(milliseconds < 0 ? -1 : milliseconds);
  return read(out, true);
}

// ZeroMQ keeps its options in the socket: setting one costs no system call,
// and an unchanged one is not set again.
void ZmqSocket::setReceiveTimeout(long milliseconds) {
  if (milliseconds == receiveTimeout_)
    return;
  translated([&] { socket_->set(zmq::sockopt::rcvtimeo, static_cast<int>(milliseconds)); });
  // Recorded only after the option was set: if that throws, the next call tries again.
  receiveTimeout_ = milliseconds;
}

ZmqSocket::Received ZmqSocket::read(zmq::message_t& out, bool wait) {
  // Read into a local first, so `out` stays untouched unless a single frame arrived.
  zmq::message_t part;
  try {
    // An empty result means that no message was there, or that none came before the timeout.
    if (!socket_->recv(part, wait ? zmq::recv_flags::none : zmq::recv_flags::dontwait))
      return Received::Nothing;
    if (!part.more()) {
      out.move(part);
      return Received::Frame;
    }
    // The parts of one message arrive together, so draining never waits.
    while (part.more())
      if (!socket_->recv(part, zmq::recv_flags::dontwait))
        break;
    return Received::MultiPart;
  } catch (const zmq::error_t& error) {
    if (error.num() == EINTR)
      return Received::Nothing;
    throw ZmqError(error.num());
  }
}

void ZmqSocket::close() {
  if (socket_)
    socket_->close();
}

} // namespace ruvo
