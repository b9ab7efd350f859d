/*
 * Creates a wire message with its kind already set and hands it over once.
 */
#include <ruvo/ResetMessageBuilder.h>

#include <stdexcept>

namespace ruvo {

std::unique_ptr<ResetMessageBuilder> ResetMessageBuilder::builder() {
  auto message = std::make_unique<protobuf::ResetMessage>();
  // A frame without this field would be read as kind 0.
  message->set_messagetype(protobuf::ResetMessageType);
  return std::make_unique<ResetMessageBuilder>(std::move(message));
}

ResetMessageBuilder::ResetMessageBuilder(std::unique_ptr<protobuf::ResetMessage> message)
    : message_(std::move(message)) {}

ResetMessageBuilder::~ResetMessageBuilder() = default;

std::unique_ptr<ResetMessage> ResetMessageBuilder::build() {
  if (!message_)
    throw std::runtime_error("Reset message builder used after build");
  // The move leaves `message_` null, which makes a second call throw.
  return std::make_unique<ResetMessage>(std::move(message_));
}

} // namespace ruvo
