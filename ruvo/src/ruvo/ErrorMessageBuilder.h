#pragma once

#include <ruvo/ErrorMessage.h>

#include <memory>
#include <string>

namespace ruvo {

/// Makes the error messages the server sends: `messageType` 5, `error` left
/// at VersionNotSupported (0), and the given text. Use it as one chain:
/// `ErrorMessageBuilder::builder()->withMessage(text).build()`. Using it after
/// `build` throws `std::runtime_error`.
class ErrorMessageBuilder {
public:
  static std::unique_ptr<ErrorMessageBuilder> builder();

  explicit ErrorMessageBuilder(std::unique_ptr<protobuf::ErrorMessage> message);
  virtual ~ErrorMessageBuilder();

  /// Sets the text, replacing any earlier one.
  ErrorMessageBuilder& withMessage(const std::string& text);
  std::unique_ptr<ErrorMessage> build();

private:
  std::unique_ptr<protobuf::ErrorMessage> message_;
};

} // namespace ruvo
