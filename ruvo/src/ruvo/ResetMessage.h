#pragma once

#include <ruvo/Message.h>

namespace ruvo {

/// A request for a reset, or its confirmation or announcement.
class ResetMessage final : public WireMessage<protobuf::ResetMessage> {
public:
  using WireMessage::WireMessage;
};

} // namespace ruvo
