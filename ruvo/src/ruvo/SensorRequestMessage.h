#pragma once

#include <ruvo/Message.h>

namespace ruvo {

/// A client's request for sensor values without a simulation step.
class SensorRequestMessage final : public WireMessage<protobuf::SensorRequestMessage> {
public:
  using WireMessage::WireMessage;
};

} // namespace ruvo
