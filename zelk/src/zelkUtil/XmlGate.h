#pragma once

// The gate an XML document of a robot or a mesh passes before any parser
// reads it. It reads the document's structure as TinyXML (the parser of the
// URDF reader) reads it, without building it and without recursing, and
// reports how deep its elements nest and how many "link" elements its root
// holds, so that a document no parser could read within its stack, or a
// robot of more links than may be read, is refused unread.
//
// TinyXML's reading differs from XML's in a few places: a processing
// instruction or an unknown "<!...>" ends at the first '>', a text ends at a
// '<' wherever it stands, every blank of the C library's isspace() separates
// (form feed and vertical tab too), and a document declared as UTF-8 (or
// beginning with a byte order mark) is read a character at a time, so that
// a lead byte swallows the bytes after it. Where those readings and XML's
// could give different structures, the gate refuses the document instead:
// processing instructions (other than the XML declaration that begins the
// document), document types with internal declarations, markup outside the
// root element, names and tags with bytes outside ASCII, a UTF-8 character
// that would take the '<' or quote after it, NUL bytes, and anything that is
// not well-formed. Robot and mesh files hold none of these.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelkUtil {

/// What the gate found in a document.
struct XmlGateReport {
  /// Why the document is refused, as a clause ("it holds ...", plain ASCII,
  /// one line, without the file's name); empty when it may be read.
  std::string refusal;
  /// The deepest nesting of its elements (the root element is at 1). The
  /// reading stops at the first element deeper than the limit.
  std::size_t depth = 0;
  /// The elements named "link" directly inside the root element.
  std::size_t rootLinks = 0;

  bool accepted() const { return refusal.empty(); }
};

/// Reads `text` through the gate; a document whose elements nest deeper
/// than `maxDepth` is refused ("its elements are nested deeper than N
/// levels"), and one that is not well-formed is refused with the line of
/// the fault ("it is not well-formed XML (line N: ...)").
XmlGateReport readXmlGate(std::string_view text, std::size_t maxDepth);

}  // namespace zelkUtil
