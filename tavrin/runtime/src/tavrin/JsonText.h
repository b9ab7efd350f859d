#pragma once

#include <string>
#include <string_view>

namespace tavrin::Core::Json {

// Appends a number as printf's %g writes it (six significant digits) in the
// classic locale; infinity and NaN, which JSON cannot hold, as null.
void appendReal(std::string& out, double value);

// Appends the text as a JSON string: quotes, backslashes and every control
// character escaped (tab, line feed and carriage return in their short
// forms), well-formed UTF-8 copied as it is, and a byte that starts no
// well-formed UTF-8 sequence written as U+FFFD, so the result always parses.
void appendString(std::string& out, std::string_view text);

}  // namespace tavrin::Core::Json
