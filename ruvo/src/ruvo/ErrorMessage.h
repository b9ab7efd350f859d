#pragma once

#include <ruvo/Message.h>

#include <string>

namespace ruvo {

/// An error report, sent in either direction.
class ErrorMessage final : public WireMessage<protobuf::ErrorMessage> {
public:
  using WireMessage::WireMessage;

  /// A copy of the error text.
  std::string message() const;
};

} // namespace ruvo
