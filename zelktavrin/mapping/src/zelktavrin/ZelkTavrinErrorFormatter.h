#pragma once

#include <string>

#include <tavrin/ErrorFormatter.h>

// The codes of the model-to-engine mapping's diagnostics (1 to 20).
namespace tavrin::zelkerror {
#define ZELK_MAPPING_CODE(Name, Code, Plain, WithParameter, RaisedWithParameter) \
  inline constexpr ErrorCode Name = Code;
#include <zelktavrin/MappingCodes.def>
#undef ZELK_MAPPING_CODE
}  // namespace tavrin::zelkerror

namespace zelktavrin {

/// Formats the mapping's codes with their messages and leaves every other
/// code, the language's among them, to the language's formatter. Stateless.
class ZelkTavrinErrorFormatter : public tavrin::ErrorFormatter {
 public:
  std::string visitError(const tavrin::Error& error) override;
  std::string visitStringParameterError(const tavrin::StringParameterError& error) override;
  ~ZelkTavrinErrorFormatter() override = default;
};

}  // namespace zelktavrin
