/*
 * Expands the code list into a table at compile time and finds a code's entry in it by binary
 * search.
 */
#include <tavrin/ErrorCodes.h>

#include <algorithm>
#include <iterator>

namespace tavrin {
namespace {

// In ascending code order, as ErrorCodes.def lists them.
constexpr ErrorCodeInfo kErrorCodes[] = {
#define TAVRIN_DIAGNOSTIC(Group, Name, Code, Message) {Code, #Group "::" #Name, Message, "", false},
#define TAVRIN_CLASS_DIAGNOSTIC(Group, Name, Code, Message, ParameterMessage) \
  {Code, #Group "::" #Name, Message, ParameterMessage, true},
#include <tavrin/ErrorCodes.def>
};

// Equal neighbours fail too, so a code listed twice stops the build.
constexpr bool isSorted() {
  for (size_t i = 1; i < std::size(kErrorCodes); ++i)
    if (kErrorCodes[i - 1].code >= kErrorCodes[i].code) return false;
  return true;
}
static_assert(isSorted(), "ErrorCodes.def must list the codes in ascending order");

}  // namespace

const ErrorCodeInfo* findErrorCode(ErrorCode code) {
  // Finds the first entry not below the code; for a number between two codes that is the next
  // higher one, hence the equality test.
  auto it = std::lower_bound(std::begin(kErrorCodes), std::end(kErrorCodes), code,
                             [](const ErrorCodeInfo& info, ErrorCode c) { return info.code < c; });
  return it != std::end(kErrorCodes) && it->code == code ? &*it : nullptr;
}

}  // namespace tavrin
