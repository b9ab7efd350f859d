#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tavrin::testing {

// A strict JSON (RFC 8259) recogniser for tests: one value, no trailing
// bytes, no raw control characters in strings, well-formed UTF-8.
class JsonCheck {
 public:
  static bool isValid(std::string_view text) {
    JsonCheck check(text);
    return check.document() && check.at_ == text.size();
  }

 private:
  explicit JsonCheck(std::string_view text) : text_(text) {}

  bool more() const { return at_ < text_.size(); }
  char peek() const { return more() ? text_[at_] : '\0'; }
  bool eat(char c) { return peek() == c ? (++at_, true) : false; }
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  // One value, with an explicit stack of open containers so that deeply
  // nested output is checked without deep recursion.
  bool document() {
    std::vector<char> open;
    for (;;) {
      // A value starts here.
      if (eat('{')) {
        if (!eat('}')) {
          open.push_back('}');
          if (!member()) return false;
          continue;
        }
      } else if (eat('[')) {
        if (!eat(']')) {
          open.push_back(']');
          continue;
        }
      } else if (!scalar()) {
        return false;
      }
      // The value is complete: close containers until one goes on.
      for (;;) {
        if (open.empty()) return true;
        if (eat(',')) {
          if (open.back() == '}' && !member()) return false;
          break;
        }
        if (!eat(open.back())) return false;
        open.pop_back();
      }
    }
  }

  bool member() { return string() && eat(':'); }

  bool scalar() {
    switch (peek()) {
      case '"': return string();
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }

  bool digits() {
    std::size_t start = at_;
    while (std::isdigit(static_cast<unsigned char>(peek()))) ++at_;
    return at_ > start;
  }

  bool number() {
    eat('-');
    if (!eat('0') && !digits()) return false;
    if (eat('.') && !digits()) return false;
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool string() {
    if (!eat('"')) return false;
    while (more()) {
      auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        char e = peek();
        ++at_;
        if (e == 'u') {
          for (int i = 0; i < 4; ++i)
            if (!more() || !std::isxdigit(static_cast<unsigned char>(text_[at_++]))) return false;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      } else if (c >= 0x80 && !utf8Tail(c)) {
        return false;
      }
    }
    return false;
  }

  // The continuation bytes of a multi-byte character whose lead byte was read.
  bool utf8Tail(unsigned char lead) {
    int count = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead <= 0xDF ? 1 : -1;
    if (count < 0 || lead > 0xF4) return false;
    auto next = [&] { return more() ? static_cast<unsigned char>(text_[at_]) : 0; };
    if (lead == 0xE0 && next() < 0xA0) return false;
    if (lead == 0xED && next() > 0x9F) return false;
    if (lead == 0xF0 && next() < 0x90) return false;
    if (lead == 0xF4 && next() > 0x8F) return false;
    for (int i = 0; i < count; ++i, ++at_)
      if ((next() & 0xC0) != 0x80) return false;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace tavrin::testing
