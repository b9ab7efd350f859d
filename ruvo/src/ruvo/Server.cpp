#include <ruvo/Server.h>

#include <ruvo/ErrorMessageBuilder.h>
#include <ruvo/MessageSerializer.h>
#include <ruvo/ZmqSocket.h>

#include <spdlog/spdlog.h>
#include <zmq.hpp>

namespace ruvo {

Server::Server() {
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  context_ = std::make_unique<ZmqContext>();
  // Should the socket fail, `context_` is destroyed with the half-made server.
  socket_ = std::make_unique<ZmqSocket>(*context_, ZMQ_REP);
  socket_->setLinger(kLingerMilliseconds);
  socket_->setMaxMessageSize(kMaxMessageBytes);
}

Server::~Server() {
  try {
    terminate();
  } catch (const std::exception& error) {
    SPDLOG_ERROR("Closing the remote-control server failed: {}", error.what());
  }
}

ZmqSocket& Server::socket() {
  if (!socket_)
    throw std::runtime_error("Remote-control server used after terminate");
  return *socket_;
}

void Server::bind(const std::string& endpoint) {
  socket().bind(endpoint);
}

bool Server::send(const std::string& bytes) {
  if (!socket().send(bytes))
    return false;
  reply_owed_ = false;
  return true;
}

bool Server::send(const Message& message) {
  return send(MessageSerializer().serializeToString(message));
}

bool Server::must_send() const {
  return reply_owed_;
}

bool Server::must_recv() const {
  return !reply_owed_;
}

bool Server::receive_bytes(std::string& out) {
  return readRequest(out, 0);
}

std::unique_ptr<Message> Server::blocking_receive() {
  return receive(true);
}

// The wait is the read itself, as a blocking read would be: one wake-up and no
// second look at the socket when the request is taken.
bool Server::wait_for_request(long milliseconds) {
  if (reply_owed_)
    return false;
  if (kept_)
    return true;
  auto frame = std::make_unique<zmq::message_t>();
  if (!readRequest(*frame, milliseconds))
    return false;
  reply_owed_ = false;
  kept_ = std::move(frame);
  return true;
}

// The frame is decoded in ZeroMQ's buffer: a large request is held once.
std::unique_ptr<Message> Server::receive(bool block) {
  zmq::message_t frame;
  if (!readRequest(frame, block ? -1L : 0L))
    return nullptr;
  try {
    return MessageSerializer().fromBytes(frame.to_string_view());
  } catch (const std::runtime_error& error) {
    answerMalformed(error.what());
    return nullptr;
  }
}

namespace {

void take(std::string& out, zmq::message_t& kept) {
  out.assign(kept.data<char>(), kept.size());
}

void take(zmq::message_t& out, zmq::message_t& kept) {
  out.move(kept);
}

} // namespace

template <class Frame>
bool Server::readRequest(Frame& out, long milliseconds) {
  if (kept_) {
    take(out, *kept_);
    kept_.reset();
    reply_owed_ = true;
    return true;
  }
  zmq::message_t frame;
  switch (socket().receive(frame, milliseconds)) {
  case ZmqSocket::Received::Nothing:
    return false;
  case ZmqSocket::Received::Frame:
    take(out, frame);
    reply_owed_ = true;
    return true;
  case ZmqSocket::Received::MultiPart:
    reply_owed_ = true;
    answerMalformed("Malformed message: a request must be a single frame");
    return false;
  }
  return false;
}

// A request that cannot be decoded still owes its reply; answering it with an
// error keeps the strict alternation going for the client and for the server.
void Server::answerMalformed(const std::string& reason) {
  SPDLOG_WARN("Answering an undecodable remote-control request with an error: {}", reason);
  if (!send(*ErrorMessageBuilder::builder()->withMessage(reason).build()))
    SPDLOG_WARN("The error reply could not be sent; a reply is still owed");
}

void Server::terminate() {
  kept_.reset();
  if (socket_) {
    socket_->close();
    socket_.reset();
  }
  if (context_) {
    context_->terminate();
    context_.reset();
  }
}

} // namespace ruvo
