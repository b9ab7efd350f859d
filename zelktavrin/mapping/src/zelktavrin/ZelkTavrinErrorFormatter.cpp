/*
 * Turns mapping errors into text through a table indexed by error code. Each visit method looks up
 * the row and uses the text for its kind of error, with or without a parameter. A code outside the
 * table, or a row whose text for that kind is empty, goes to the base formatter.
 */
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include <string_view>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <tavrin/Urdf/PackagePath.h>

namespace zelktavrin {

namespace {

struct MappingCode {
  std::string_view name;
  std::string_view plain;
  std::string_view withParameter;
  bool raisedWithParameter;
};

// Indexed by code; row 0 is no mapping code.
constexpr MappingCode kCodes[] = {
    {"", "", "", false},
#define ZELK_MAPPING_CODE(Name, Code, Plain, WithParameter, RaisedWithParameter) \
  {#Name, Plain, WithParameter, RaisedWithParameter},
#include <zelktavrin/MappingCodes.def>
#undef ZELK_MAPPING_CODE
};

// Row position stands for the code, so the entries in MappingCodes.def must run from 1 without
// gaps, in order. With codes 1 to 20 the table has 21 rows, and code 21 gives null.
const MappingCode* findCode(tavrin::ErrorCode code) {
  if (code == 0 || code >= std::size(kCodes)) return nullptr;
  return &kCodes[code];
}

}  // namespace

std::string ZelkTavrinErrorFormatter::visitError(const tavrin::Error& error) {
  const MappingCode* entry = findCode(error.getErrorCode());
  if (!entry || entry->plain.empty()) return ErrorFormatter::visitError(error);
  // The warning only goes to the log; the caller still gets the plain text.
  if (entry->raisedWithParameter)
    SPDLOG_WARN("tavrin::zelkerror::{} is missing Class - please report this error to developers!", entry->name);
  return formatMessage(std::string(entry->plain), error);
}

std::string ZelkTavrinErrorFormatter::visitStringParameterError(const tavrin::StringParameterError& error) {
  const MappingCode* entry = findCode(error.getErrorCode());
  if (!entry || entry->withParameter.empty()) return ErrorFormatter::visitStringParameterError(error);
  const std::string& parameter = error.getStringParameter();
  // This code's text takes a second argument, the package name derived from the path.
  if (error.getErrorCode() == tavrin::zelkerror::PathOutsidePackage)
    return formatMessage(fmt::format(fmt::runtime(entry->withParameter), parameter,
                                     tavrin::Urdf::PackagePath::packageNameOf(parameter)),
                         error);
  return formatMessage(fmt::format(fmt::runtime(entry->withParameter), parameter), error);
}

}  // namespace zelktavrin
