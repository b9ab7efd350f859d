/*
 * Builds an error message in a protobuf object that the builder owns until build() hands it over.
 * A null message_ marks a spent builder.
 */
#include <ruvo/ErrorMessageBuilder.h>

#include <stdexcept>

namespace ruvo {

std::unique_ptr<ErrorMessageBuilder> ErrorMessageBuilder::builder() {
  auto message = std::make_unique<protobuf::ErrorMessage>();
  // Set only here: the public constructor takes a message as it is, type included.
  message->set_messagetype(protobuf::ErrorMessageType);
  return std::make_unique<ErrorMessageBuilder>(std::move(message));
}

ErrorMessageBuilder::ErrorMessageBuilder(std::unique_ptr<protobuf::ErrorMessage> message)
    : message_(std::move(message)) {}

ErrorMessageBuilder::~ErrorMessageBuilder() = default;

ErrorMessageBuilder& ErrorMessageBuilder::withMessage(const std::string& text) {
  if (!message_)
    throw std::runtime_error("Error message builder used after build");
  message_->set_errormessage(text);
  return *this;
}

std::unique_ptr<ErrorMessage> ErrorMessageBuilder::build() {
  if (!message_)
    throw std::runtime_error("Error message builder used after build");
  // The move leaves message_ null, which makes later calls throw.
  return std::make_unique<ErrorMessage>(std::move(message_));
}

} // namespace ruvo
