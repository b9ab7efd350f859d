#pragma once

#include <ruvo/Message.h>

namespace ruvo {

/// A client's request that opens the exchange.
class HandshakeInitMessage final : public WireMessage<protobuf::HandshakeInitMessage> {
public:
  using WireMessage::WireMessage;
};

} // namespace ruvo
