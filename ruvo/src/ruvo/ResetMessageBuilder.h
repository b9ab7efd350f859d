#pragma once

#include <ruvo/ResetMessage.h>

#include <memory>

namespace ruvo {

/// Makes the reset messages the server sends (`messageType` 4):
/// `ResetMessageBuilder::builder()->build()`. A second `build` throws
/// `std::runtime_error`.
class ResetMessageBuilder {
public:
  static std::unique_ptr<ResetMessageBuilder> builder();

  explicit ResetMessageBuilder(std::unique_ptr<protobuf::ResetMessage> message);
  virtual ~ResetMessageBuilder();

  std::unique_ptr<ResetMessage> build();

private:
  std::unique_ptr<protobuf::ResetMessage> message_;
};

} // namespace ruvo
