/*
 * Copies the error text out of the wrapped protobuf message.
 */
#include <ruvo/ErrorMessage.h>

namespace ruvo {

std::string ErrorMessage::message() const {
  return message_->errormessage();
}

} // namespace ruvo
