/*
 * Wraps one std::string so that names convert implicitly from and to plain text. Comparison,
 * hashing, streaming and fmt output all read that same string, so they agree on content.
 */
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace zelk {

/// An engine name: a character string that knows its length. Names compare
/// and hash by content; an empty name means "unnamed".
class Name {
public:
  Name() = default;
  // A null pointer gives the empty name, because constructing a std::string from null is
  // undefined.
  Name(const char* text) : mText(text ? text : "") {}
  Name(std::string text) : mText(std::move(text)) {}
  Name(std::string_view text) : mText(text) {}

  const std::string& str() const { return mText; }
  const char* c_str() const { return mText.c_str(); }
  std::size_t size() const { return mText.size(); }
  std::size_t length() const { return mText.size(); }
  bool empty() const { return mText.empty(); }
  operator const std::string&() const { return mText; }

  bool operator==(const Name& o) const { return mText == o.mText; }
  // Null equals no name, not even an empty one; testing it first keeps the string comparison from
  // reading through it.
  bool operator==(const char* o) const { return o && mText == o; }
  auto operator<=>(const Name& o) const { return mText <=> o.mText; }

private:
  std::string mText;
};

inline std::ostream& operator<<(std::ostream& os, const Name& name) { return os << name.str(); }

}  // namespace zelk

template <>
struct std::hash<zelk::Name> {
  // Must agree with operator==, since unordered containers need equal names to hash equally.
  std::size_t operator()(const zelk::Name& n) const noexcept { return std::hash<std::string>()(n.str()); }
};

template <>
struct fmt::formatter<zelk::Name> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const zelk::Name& name, Context& ctx) const {
    // Parsing is inherited from the string_view formatter, so string specs such as {:>8} work on
    // names.
    return fmt::formatter<std::string_view>::format(std::string_view(name.str()), ctx);
  }
};
