#include <zelkUtil/XmlGate.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace zelkUtil {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The bytes isspace() takes in the C library's every locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':'; }

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The bytes TinyXML takes as one character when it reads UTF-8: a lead
// byte and the bytes its value says follow it.
std::size_t utf8Length(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  if (b >= 0xc2 && b <= 0xdf) return 2;
  if (b >= 0xe0 && b <= 0xef) return 3;
  if (b >= 0xf0 && b <= 0xf4) return 4;
  return 1;
}

// The byte order mark and the two non-characters TinyXML skips as blanks in
// a UTF-8 document.
std::size_t utf8BlankAt(std::string_view t, std::size_t i) {
  const std::string_view rest = t.substr(i);
  for (std::string_view mark : {"\xef\xbb\xbf", "\xef\xbf\xbe", "\xef\xbf\xbf"})
    if (rest.starts_with(mark)) return 3;
  return 0;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t k = 0; k < start.size(); ++k) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[k]) != lower(start[k])) return false;
  }
  return true;
}

// A name as a message shows it: at most 40 bytes.
std::string shown(std::string_view name) {
  return std::string(name.substr(0, 40)) + (name.size() > 40 ? "..." : "");
}

class Gate {
public:
  Gate(std::string_view text, std::size_t maxDepth) : t(text), maxDepth(maxDepth) {}

  XmlGateReport read() {
    if (const std::size_t nul = t.find('\0'); nul != npos)
      return refuse(nul, "it holds a NUL byte at line {}, which no XML document holds");
    utf8 = t.starts_with("\xef\xbb\xbf");
    skipBlanks();
    if (t.substr(i).starts_with("<?") && !readDeclaration()) return report;
    bool rootRead = false;
    while (true) {
      skipBlanks();
      if (i == t.size()) break;
      if (t[i] != '<') {
        // TinyXML reads nothing after text outside the root element.
        if (t.find('<', i) == npos) break;
        return refuse(i, "it holds text outside its root element (line {})");
      }
      const std::string_view rest = t.substr(i);
      if (rest.starts_with("<!--")) {
        // A comment the document ends in hides nothing.
        if (!skipPast("-->", i + 4)) break;
      } else if (rest.starts_with("<?")) {
        return processingInstruction();
      } else if (rest.starts_with("<!DOCTYPE") && !rootRead) {
        const std::size_t end = t.find('>', i);
        if (t.substr(i, end == npos ? npos : end - i).find('[') != npos)
          return refuse(i, "its document type (line {}) declares entities or elements, which are not read");
        if (end == npos) break;
        i = end + 1;
      } else if (rest.starts_with("<!")) {
        return refuse(i, "it holds a declaration (line {}) other than its document type before its root element");
      } else if (rest.size() > 1 && isNameStart(rest[1])) {
        if (rootRead) return refuse(i, "it holds a second root element (line {})");
        rootRead = true;
        if (!readRoot()) return report;
      } else {
        return startOfNoElement();
      }
    }
    return report;
  }

private:
  // The line of byte `at`, counted from 1.
  std::size_t lineOf(std::size_t at) const {
    return 1 + static_cast<std::size_t>(std::count(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  }

  // Refuses the document for `why`, whose "{}" becomes the line of byte `at`.
  XmlGateReport refuse(std::size_t at, std::string_view why) {
    const std::size_t mark = why.find("{}");
    report.refusal = std::string(why.substr(0, mark));
    if (mark != npos) report.refusal += std::to_string(lineOf(at)) + std::string(why.substr(mark + 2));
    return report;
  }

  bool malformed(std::size_t at, const std::string& why) {
    refuse(at, "it is not well-formed XML (line {}: " + why + ")");
    return false;
  }

  XmlGateReport processingInstruction() {
    return refuse(i, "it holds a processing instruction (\"<?\", line {}), which no robot or mesh file holds");
  }

  XmlGateReport startOfNoElement() {
    if (i + 1 < t.size() && !isAscii(t[i + 1]))
      return refuse(i, "it holds an element name that is not ASCII (line {})");
    return refuse(i, "it is not well-formed XML (line {}: a '<' that begins no element)");
  }

  // Past blanks; in a UTF-8 document, past what TinyXML skips as blanks too.
  void skipBlanks() {
    while (i < t.size()) {
      if (isBlank(t[i])) ++i;
      else if (const std::size_t n = utf8 ? utf8BlankAt(t, i) : 0) i += n;
      else break;
    }
  }

  std::size_t skipAsciiBlanks(std::size_t j) const {
    while (j < t.size() && isBlank(t[j])) ++j;
    return j;
  }

  // Where TinyXML finds `end` reading from `from` a character at a time:
  // in a UTF-8 document, a lead byte takes the bytes its value says follow
  // it, whatever they are, and in any document a character reference ("&#")
  // runs to the first ';' after it, wherever that is. When such a character
  // would take `end` or run past the document, the document is refused
  // (npos, with the reason); `missing` when there is no `end`.
  std::size_t characterEnd(std::size_t from, char end, std::size_t missing) {
    for (std::size_t k = from; k < t.size();) {
      if (t[k] == end) return k;
      if (t[k] == '&' && k + 1 < t.size() && t[k + 1] == '#') {
        // Only a well-formed reference ends at the ';' TinyXML jumps to
        // with nothing between that could be markup.
        k = characterReferenceEnd(k);
        if (k == npos) {
          refuse(from, "it holds a character reference that is not well-formed (after line {})");
          return npos;
        }
        continue;
      }
      const std::size_t length = utf8 ? utf8Length(t[k]) : 1;
      if (length > 1 && (k + length > t.size() || t.substr(k + 1, length - 1).find(end) != npos)) {
        refuse(k, "it is not valid UTF-8 (line {}), the encoding it is read in: a character takes the '" +
                      std::string(1, end) + "' after it");
        return npos;
      }
      k += length;
    }
    return missing;
  }

  // The byte after the character reference "&#digits;" or "&#xhex;" at
  // `k`; npos when it is not in one of these forms.
  std::size_t characterReferenceEnd(std::size_t k) const {
    std::size_t j = k + 2;
    const bool hex = j < t.size() && t[j] == 'x';
    if (hex) ++j;
    const std::size_t digits = j;
    while (j < t.size() && (hex ? std::isxdigit(static_cast<unsigned char>(t[j])) : std::isdigit(static_cast<unsigned char>(t[j]))))
      ++j;
    if (j == digits || j == t.size() || t[j] != ';') return npos;
    return j + 1;
  }

  // Moves past the first `end` from `from`; false when there is none.
  bool skipPast(std::string_view end, std::size_t from) {
    const std::size_t at = t.find(end, from);
    if (at == npos) return false;
    i = at + end.size();
    return true;
  }

  // The declaration that begins the document, in the form XML writes it:
  // "<?xml" with its version, encoding and standalone in quotes, and "?>".
  // Its encoding chooses how TinyXML reads the rest: as UTF-8 unless it
  // names another encoding.
  bool readDeclaration() {
    const std::size_t start = i;
    if (!t.substr(i).starts_with("<?xml") || i + 5 >= t.size() || !isBlank(t[i + 5])) {
      processingInstruction();
      return false;
    }
    auto odd = [&] {
      refuse(start, "its XML declaration (line {}) is not in the form XML gives it");
      return false;
    };
    std::size_t j = i + 5;
    bool named = false;
    std::string_view encoding;
    while (true) {
      j = skipAsciiBlanks(j);
      if (t.substr(j).starts_with("?>")) break;
      std::size_t k = j;
      while (k < t.size() && t[k] >= 'a' && t[k] <= 'z') ++k;
      const std::string_view name = t.substr(j, k - j);
      if (name != "version" && name != "encoding" && name != "standalone") return odd();
      k = skipAsciiBlanks(k);
      if (k == t.size() || t[k] != '=') return odd();
      k = skipAsciiBlanks(k + 1);
      if (k == t.size() || (t[k] != '"' && t[k] != '\'')) return odd();
      const std::size_t close = t.find(t[k], k + 1);
      if (close == npos) return odd();
      const std::string_view value = t.substr(k + 1, close - k - 1);
      if (value.find_first_of("<>&") != npos || !std::all_of(value.begin(), value.end(), isAscii)) return odd();
      if (name == "encoding") {
        named = true;
        encoding = value;
      }
      j = close + 1;
    }
    i = j + 2;
    if (!named || encoding.empty() || startsWithIgnoringCase(encoding, "UTF-8") ||
        startsWithIgnoringCase(encoding, "UTF8"))
      utf8 = true;
    return true;
  }

  // The root element, at i, and everything inside it, with a stack of the
  // names of the open elements.
  bool readRoot() {
    std::vector<std::string_view> open;
    if (!readStartTag(open)) return false;
    while (!open.empty()) {
      // Text runs to the next '<'.
      const std::size_t lt = characterEnd(i, '<', t.size());
      if (lt == npos) return false;
      if (lt == t.size()) return malformed(t.size(), "the document ends inside <" + shown(open.back()) + ">");
      i = lt;
      const std::string_view rest = t.substr(i);
      if (rest.starts_with("</")) {
        const std::string_view name = open.back();
        std::size_t j = i + 2;
        if (rest.substr(2).starts_with(name)) j = skipAsciiBlanks(j + name.size());
        if (j == i + 2 || j == t.size() || t[j] != '>')
          return malformed(i, "an end tag that does not close <" + shown(name) + ">");
        open.pop_back();
        i = j + 1;
      } else if (rest.starts_with("<!--")) {
        if (!skipPast("-->", i + 4)) return malformed(i, "a comment that does not end");
      } else if (rest.starts_with("<![CDATA[")) {
        if (!skipPast("]]>", i + 9)) return malformed(i, "a CDATA section that does not end");
      } else if (rest.starts_with("<?")) {
        processingInstruction();
        return false;
      } else if (rest.starts_with("<!")) {
        refuse(i, "it holds a declaration inside an element (line {})");
        return false;
      } else if (rest.size() > 1 && isNameStart(rest[1])) {
        if (!readStartTag(open)) return false;
      } else {
        startOfNoElement();
        return false;
      }
    }
    return true;
  }

  // A start tag at i (a '<' and a name start), counted at the depth `open`
  // gives it and pushed on `open` unless it is empty.
  bool readStartTag(std::vector<std::string_view>& open) {
    const std::size_t start = i;
    std::size_t j = i + 1;
    while (j < t.size() && isNameChar(t[j])) ++j;
    const std::string_view name = t.substr(i + 1, j - i - 1);
    const std::size_t depth = open.size() + 1;
    report.depth = std::max(report.depth, depth);
    if (depth > maxDepth) {
      refuse(start, "its elements are nested deeper than " + std::to_string(maxDepth) + " levels");
      return false;
    }
    if (depth == 2 && name == "link") ++report.rootLinks;
    auto nonAscii = [&](std::size_t at) {
      refuse(at, "it holds a tag with a byte outside ASCII outside its quoted values (line {})");
      return false;
    };
    bool attributeMayFollow = false;
    while (true) {
      if (j == t.size()) return malformed(start, "the document ends inside the tag <" + shown(name) + ">");
      const char c = t[j];
      if (!isAscii(c)) return nonAscii(j);
      if (isBlank(c)) {
        ++j;
        attributeMayFollow = true;
      } else if (c == '>') {
        open.push_back(name);
        i = j + 1;
        return true;
      } else if (c == '/') {
        if (j + 1 == t.size() || t[j + 1] != '>') return malformed(j, "a '/' in a tag not followed by '>'");
        i = j + 2;
        return true;
      } else if (isNameStart(c) && attributeMayFollow) {
        while (j < t.size() && isNameChar(t[j])) ++j;
        j = skipAsciiBlanks(j);
        if (j == t.size() || t[j] != '=') return malformed(j, "an attribute without a value in <" + shown(name) + ">");
        j = skipAsciiBlanks(j + 1);
        if (j < t.size() && (t[j] == '"' || t[j] == '\'')) {
          const std::size_t close = characterEnd(j + 1, t[j], t.size());
          if (close == npos) return false;
          if (close == t.size()) return malformed(j, "an attribute value that does not end");
          j = close + 1;
          // TinyXML reads another attribute straight after a quote.
          attributeMayFollow = true;
        } else {
          // A value without quotes runs to a blank, '/' or '>'.
          for (; j < t.size() && !isBlank(t[j]) && t[j] != '/' && t[j] != '>'; ++j) {
            if (!isAscii(t[j])) return nonAscii(j);
            if (t[j] == '"' || t[j] == '\'') return malformed(j, "a quote inside an attribute value without quotes");
          }
          attributeMayFollow = false;
        }
      } else {
        return malformed(j, "an unexpected byte in the tag <" + shown(name) + ">");
      }
    }
  }

  std::string_view t;
  std::size_t maxDepth;
  std::size_t i = 0;
  bool utf8 = false;
  XmlGateReport report;
};

}  // namespace

XmlGateReport readXmlGate(std::string_view text, std::size_t maxDepth) { return Gate(text, maxDepth).read(); }

}  // namespace zelkUtil
