#include <zelkUtil/MeshFiles.h>
#include <zelkUtil/XmlGate.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using zelkUtil::readXmlGate;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string nested(std::size_t depth) { return repeat("<node>", depth) + repeat("</node>", depth); }

// Documents the gate reads, with the nesting and root links TinyXML builds of
// them; blanks are every byte isspace() takes, and what TinyXML skips
// (comments, CDATA, quoted values, a document type) hides no element.
TEST(XmlGate, ReadsTheStructureTinyXmlBuilds) {
  struct Case {
    std::string text;
    std::size_t depth, links;
  } cases[] = {
      {"<a><b/><c><d></d></c></a>", 3, 0},
      {"<?xml version=\"1.0\" encoding='utf-8' standalone=\"yes\" ?>\n<!-- <x><y><z> --><a/>", 1, 0},
      {"<a><![CDATA[<b><c><d>]]></a>", 1, 0},
      {"<a t='>' u=\"/>\"><b></b></a>", 2, 0},
      {"<!DOCTYPE a SYSTEM \"a.dtd\"><a><b/></a>", 2, 0},
      {"<a b=\"1\"c='2' d=e f = g/>", 1, 0},
      {"<robot>\n<link\fname=\"a\"/><link\vname=\"b\"></link><link\n/><link\r\t/><links/><x><link/></x></robot>", 3, 4},
      {"<robot><link></link\f></robot\v>", 2, 1},
      // Text outside the root element: TinyXML reads no further, and there
      // is no markup to read.
      {"This is not a valid URDF file.", 0, 0},
      {"<a/> trailing words", 1, 0},
      {"<a v=\"&#34;&#x3c;\">&#60;&#x3E;&amp;<b/></a>", 2, 0},
      {"<a/><!-- a comment that never ends <b><c>", 1, 0},
      // Bytes past ASCII in text and values, read a byte at a time without
      // a declaration and as UTF-8 with one (or with a byte order mark).
      {"<a v=\"\xe0\">\xe0<b/></a>", 2, 0},
      {"<?xml version=\"1.0\"?><a v=\"\xc3\xa9\">\xe2\x82\xac<b/></a>", 2, 0},
      {"\xef\xbb\xbf<a>\xef\xbb\xbf<b/></a>\xef\xbf\xbe", 2, 0},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe0<b/></a>", 2, 0},
      // Latin-1 in a document said to be UTF-8: TinyXML reads comments a
      // byte at a time, and a character that takes no '<' hides nothing.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><!-- caf\xe9 --><b/>\xe9" "ab<c v=\"\xe9xy\"/></a>", 2, 0},
      {nested(100), 100, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    const auto report = readXmlGate(c.text, 100);
    EXPECT_TRUE(report.accepted()) << c.text << ": " << report.refusal;
    EXPECT_EQ(report.depth, c.depth) << c.text;
    EXPECT_EQ(report.rootLinks, c.links) << c.text;
  }
}

// Hostile and odd documents, each refused with its reason: where TinyXML's
// reading of a construct and XML's could differ, it is refused, never
// guessed.
TEST(XmlGate, RefusesWhatItCannotBeSureOf) {
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      // TinyXML ends an instruction at its first '>': the nodes are read
      // and its parser recurses through them.
      {"nesting after an instruction", "<?x >" + nested(100'000), "it holds a processing instruction (\"<?\", line 1)"},
      {"instruction inside an element", "<a>\n<?x ?><b/></a>", "it holds a processing instruction (\"<?\", line 2)"},
      {"instruction after the declaration", "<?xml version=\"1.0\"?><?xml-stylesheet href=\"s\"?><a/>",
       "it holds a processing instruction"},
      {"declaration of another form", "<?xml version=\"1.0\" foo=\"x\"?><a/>",
       "its XML declaration (line 1) is not in the form XML gives it"},
      {"declaration value with '>'", "<?xml version=\"1>\"?><a/>", "is not in the form XML gives it"},
      {"nesting past the limit", nested(101), "its elements are nested deeper than 100 levels"},
      {"document type with declarations", "<!DOCTYPE a [<!ENTITY e \"<b>\">]><a>&e;</a>",
       "its document type (line 1) declares entities or elements, which are not read"},
      {"declaration inside an element", "<a><!ELEMENT b></a>", "it holds a declaration inside an element (line 1)"},
      {"text before the root", "junk<a/>", "it holds text outside its root element (line 1)"},
      {"second root", "<a/>\n<b/>", "it holds a second root element (line 2)"},
      {"end tag outside", "<a/></a>", "it is not well-formed XML (line 1: a '<' that begins no element)"},
      {"unterminated", "<a>\n<b>\n", "it is not well-formed XML (line 3: the document ends inside <b>)"},
      {"crossed tags", "<COLLADA><asset></COLLADA>",
       "it is not well-formed XML (line 1: an end tag that does not close <asset>)"},
      {"longer end name", "<a></ab>", "an end tag that does not close <a>"},
      {"open comment", "<a><!-- <b>", "a comment that does not end"},
      {"open CDATA", "<a><![CDATA[ <b>", "a CDATA section that does not end"},
      {"open value", "<a b=\"><c>", "an attribute value that does not end"},
      {"slash apart", "<a b=\"1\" / >", "a '/' in a tag not followed by '>'"},
      {"attribute without value", "<a b><c/></a>", "an attribute without a value in <a>"},
      {"quote in a bare value", "<a b=c\"d\"/>", "a quote inside an attribute value without quotes"},
      {"NUL byte", std::string("<a>\0<b/></a>", 12), "it holds a NUL byte at line 1"},
      {"name past ASCII", "<\xc3\xa9/>", "it holds an element name that is not ASCII (line 1)"},
      {"blank past ASCII in a tag", "\xef\xbb\xbf<a b=\"1\"\xef\xbb\xbf/>", "a tag with a byte outside ASCII"},
      // As UTF-8, TinyXML takes the '<' after a lead byte into its
      // character.
      {"lead byte before '<'", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\xe0<b/></a>",
       "it is not valid UTF-8 (line 2)"},
      {"lead byte before a quote", "\xef\xbb\xbf<a b=\"\xc3\"><c/></a>", "it is not valid UTF-8"},
      // TinyXML ends a character reference at the first ';' after it,
      // taking a comment's start or a value's quote into it.
      {"reference over a comment's start", "<a>&#x<!--x1;" + nested(100'000) + "--></a>",
       "it holds a character reference that is not well-formed"},
      {"decimal reference over a comment's start", "<a>&#<!--#1;<b/>--></a>",
       "it holds a character reference that is not well-formed"},
      {"reference over a quote", "<a v=\"&#x\"><!--\"x1;\"><b/>--></a>",
       "it holds a character reference that is not well-formed"},
      {"reference in the declaration", "<?xml version=\"1.0&#x\" encoding=\"x;\"?><a/>",
       "is not in the form XML gives it"},
  };
  for (const auto& c : cases) {
    const auto report = readXmlGate(c.text, 100);
    EXPECT_FALSE(report.accepted()) << c.what;
    EXPECT_NE(report.refusal.find(c.reason), std::string::npos) << c.what << ": " << report.refusal;
  }
  // The reading stops past the limit.
  EXPECT_EQ(readXmlGate(repeat("<a>", 5000), 10).depth, 11u);
}

// The COLLADA reader stands behind the gate.
TEST(XmlGate, GuardsTheColladaReader) {
  std::string error;
  EXPECT_FALSE(zelkUtil::readMeshBytes("<?x >" + nested(100'000), "hidden.dae", error));
  EXPECT_NE(error.find("it holds a processing instruction"), std::string::npos) << error;
}

}  // namespace
