/*
 * Pins down, as plain data with no logic of its own, what the parser builds and reports for short
 * model texts. The rows are grouped by grammar level: whole documents, model bodies, then
 * expressions, whose rows hold just a value that the reader must put behind a model head before
 * parsing. Failing input matters as much as valid input: many rows put a good line after the
 * faulty one, so that the tree shows where recovery picked up again. A change to the grammar, to
 * recovery, to an error code or to the dump format therefore needs the matching rows changed with
 * it.
 */
#pragma once

// Golden parse cases: source text, the tree dump (TreeDump.h) and the
// diagnostics as "code@line:col". The grammar tests check them; the
// round-trip test prints every tree and parses it again.

#include <span>

namespace tavrin::test {

// An aggregate filled by position: the first four fields share one type, so swapping two of them,
// or inserting another between them, still compiles and silently changes what the rows mean. Add a
// field at the end with a default, which rows that stop earlier then receive. The pointers refer
// to string literals, which live as long as the program, so a row can be copied freely. To read
// one: in "3 x\n  y\nB\n" the 3 draws 10007 at 1:1, y at column 3 stands right of column 1 and is
// skipped with it, and B at column 1 ends the skipping, which leaves "(model B)".
struct GoldenCase {
  // Says which case failed when a test reports it. It is not a key across the tables: "is without
  // type" occurs both among the document cases and among the model cases, so a lookup or a test
  // label needs the table as well. Names hold spaces, commas and hyphens, and need converting
  // wherever only identifier characters are accepted.
  const char* name;
  const char* source;
  // Top-level nodes are separated by one newline with none at the end; the text is empty when no
  // member survives. Expression rows use two forms: without errors this is the dump of the value
  // alone, with errors that of the whole document, such as "(model M)" once v is dropped. A path
  // string is shown resolved: "dir/sub/mesh.obj" for @"mesh.obj" requires a source id whose text
  // up to its last slash is "dir/sub/". A set without "=" may be a plain declaration or one whose
  // value failed; only the errors tell them apart, as with "y is Real" and "x is Real:".
  const char* tree;
  // Entries are in the order reported, with one space between them, and empty means that no error
  // is expected. Lines and columns count from 1, and only the start of a diagnostic is given, so a
  // changed width goes unnoticed here. For "M is Base:\nx: 1\n" the x at column 1 and the 1 at
  // column 4 each draw 10003, giving "10003@2:1 10003@2:4". Where something is absent the position
  // lies behind the last token, sometimes past the end of the line: "A is" has four characters and
  // its 10010 is expected at column 6.
  const char* errors;
  // The tree holds a shape the grammar cannot write (a top-level
  // assignment whose value failed), so it is left out of the round trip.
  bool roundTrips = true;
};

// Document-level grammar: members, imports, operator overloads, model heads,
// top-level assignments.
inline constexpr GoldenCase kDocumentCases[] = {
    {"empty text", "", "", ""},
    {"name alone", "A\n", "(model A)", ""},
    {"name at end of text", "A", "(model A)", "10014@1:2"},
    {"indented member kept", "  A\nB\n", "(model A)\n(model B)", "10006@1:3"},
    {"qualifier alone", "const\nA\n", "(model A)", "10020@1:1"},
    {"const model head", "const A is B\n", "(model const A is B)", ""},
    {"trait model with body", "trait T:\n  x: 1\n", "(model trait T (set x = 1))", ""},
    {"no name", "3 x\n  y\nB\n", "(model B)", "10007@1:1"},
    {"other keyword at top", "with X\n  y\nB\n", "(model B)", "10007@1:1"},
    {"dot at top", ".a: 1\nB\n", "(model B)", "10007@1:1"},
    {"name then junk", "A 3\nB\n", "(model A)\n(model B)", "10007@1:3"},
    {"bad type list", "A is B.\nC\n", "(model A)\n(model C)", "10005@1:8"},
    {"is without type", "A is\nB\n", "(model A)\n(model B)", "10010@1:6"},
    {"external base", "A is external P.Q\n", "(model A is external P.Q)", ""},
    {"array base without colon", "A is B[]\nC\n", "(model C)", "10015@1:9"},
    {"qualified assignment", "const A is Real: 1\nB\n", "(model B)", "10020@1:1"},
    {"top-level assignment", "A is Real: 1.5\n", "(set A is Real = 1.5)", ""},
    {"array-typed assignment", "A is Real[]: [1, 2]\n", "(set A is Real[] = [1 2])", ""},
    {"array-typed assignment, indented value", "A is Real[]:\n  1\nB\n", "(set A is Real[])\n(model B)", "10008@1:2",
     false},
    {"array-typed assignment, no value", "A is Real[]:\nB\n", "(set A is Real[])\n(model B)", "10011@1:14", false},
    {"top-level value at end of text", "A is Real:", "(set A is Real)", "10016@1:11", false},
    {"top-level value fails", "A is Real: )\nB\n", "(set A is Real)\n(model B)", "10016@1:12", false},
    {"top-level value with junk", "A is Real: 1 2\nB\n", "(set A is Real)\n(model B)", "10016@1:14", false},
    {"model head without block", "M is Base:\nx: 1\n", "", "10003@2:1 10003@2:4"},
    {"value on the head line", "M: 3\n", "", "10003@1:4"},

    {"import", "import \"f.tavrin\"\n", "(import \"f.tavrin\")", ""},
    {"import as", "import \"f.urdf\" as Robots.Arm\n", "(import \"f.urdf\" as Robots.Arm)", ""},
    {"import annotations", "import \"f.urdf\" as R:\n.scale: 2\n  .name: \"x\"\nB\n",
     "(import \"f.urdf\" as R (.scale 2) (.name \"x\"))\n(model B)", ""},
    {"import annotation on its line", "import \"f\": .a: 1\n", "(import \"f\")", "10006@1:13 10007@1:13"},
    {"import without path", "import x\nB\n", "(model B)", "10007@1:8"},
    {"import bad as-list", "import \"f\" as a.\nB\n", "(model B)", "10005@1:17"},
    {"import as without name", "import \"f\" as\nB\n", "(model B)", "10005@1:15"},
    {"import path string", "import @\"x.urdf\"\n", "(import \"dir/sub/x.urdf\")", ""},
    {"import absolute path string", "import @\"/abs/x.urdf\"\n", "(import \"/abs/x.urdf\")", ""},

    {"operator", "operator +(a: Vec, b: Vec) -> Vec\n", "(operator + (a Vec) (b Vec) -> Vec)", ""},
    {"operator without return type", "operator *(a: V, b: Real)\n", "(operator * (a V) (b Real))", ""},
    {"operator return type on next line", "operator -(a: V)\n-> V\n", "(operator - (a V) -> V)", ""},
    {"operator without symbol", "operator x(a: A)\nB\n", "(model B)", "10018@1:10"},
    {"operator without paren", "operator + a\n", "", "10007@1:11"},
    {"operator bad parameter", "operator +(a A)\n", "", "10015@1:14"},
    {"operator line ends in parameters", "operator +(a: A,\nB\n", "(model B)", "10008@1:17"},
    {"operator at end of text", "operator +(a: A", "", "10014@1:16"},
    {"operator not closed", "operator +(a: A]\n", "", "10007@1:16"},
    {"operator bad return type", "operator +(a: A) -> B.\n", "", "10005@1:23"},
    {"operator arrow without type", "operator +(a: A) ->\n", "", "10009@1:22"},
};

// Model bodies: traits, deletions, annotations, attributes, nested blocks,
// methods and parameter lists.
inline constexpr GoldenCase kModelCases[] = {
    {"attributes and methods",
     "M is Base:\n"
     "  with A.B\n"
     "  delete old.x\n"
     "  .doc: \"text\"\n"
     "  x: 1\n"
     "  y is Real\n"
     "  z becomes Math.Vec3: v\n"
     "  a.b.c: 2\n"
     "  static fn f(a: Real, b: Math.Vec3) -> Real\n"
     "  fn g()\n",
     "(model M is Base (with A.B) (delete old.x) (.doc \"text\") (set x = 1) (set y is Real) "
     "(set z becomes Math.Vec3 = v) (set a.b.c = 2) (fn static f (a Real) (b Math.Vec3) -> Real) (fn g))",
     ""},
    {"nested block",
     "M:\n  x:\n    .doc: 1\n    y: 2\n    z is T:\n      w: 3\n  v: 4\n",
     "(model M (set x (.doc 1) (set y = 2) (set z is T (set w = 3))) (set v = 4))", ""},
    {"typed nested block", "M:\n  x is T:\n    y: 2\n", "(model M (set x is T (set y = 2)))", ""},
    {"members need no common column", "M:\n  x: 1\n      y: 2\n", "(model M (set x = 1) (set y = 2))", ""},
    {"nested member between columns", "M:\n    x:\n      y: 1\n  z: 2\n",
     "(model M (set x (set y = 1)) (set z = 2))", ""},
    {"array-typed attribute", "M:\n  x is Real[]: [1]\n", "(model M (set x is Real[] = [1]))", ""},
    {"trailing comma in parameters", "M:\n  fn f(a: Real,)\n", "(model M (fn f (a Real)))", ""},
    {"return type on next line", "M:\n  fn f()\n  -> Real\n", "(model M (fn f -> Real))", ""},
    {"only deletions", "M:\n  delete x\n", "(model M (delete x))", "10002@3:1"},
    {"failed member only", "M:\n  x y\n", "(model M)", "10012@2:5"},
    {"identifier alone", "M:\n  x\n", "(model M)", "10012@2:5"},
    {"stray token", "M:\n  3\n  x: 1\n", "(model M (set x = 1))", "10007@2:3"},
    {"with without name", "M:\n  with\n  x: 1\n", "(model M (set x = 1))", "10005@2:8"},
    {"with bad name", "M:\n  with A.+\n", "(model M)", "10005@2:10"},
    {"static at end of line", "M:\n  static\n  x: 1\n", "(model M (set x = 1))", "10008@2:9"},
    {"static without fn", "M:\n  static x\n", "(model M)", "10007@2:10"},
    {"fn without name", "M:\n  fn\n    (a: A)\n", "(model M)", "10005@2:6"},
    {"fn with bad name", "M:\n  fn 3()\n", "(model M)", "10005@2:6"},
    {"fn without paren", "M:\n  fn f\n", "(model M)", "10007@2:7"},
    {"line ends in parameters", "M:\n  fn f(a: A,\n", "(model M)", "10008@2:13"},
    {"end of text in parameters", "M:\n  fn f(a: A", "(model M)", "10014@2:12"},
    {"parameters not closed", "M:\n  fn f(a: A]\n", "(model M)", "10007@2:12"},
    {"arrow without type", "M:\n  fn f() ->\n", "(model M)", "10009@2:14"},
    {"parameter name not a name", "M:\n  fn f(3: A)\n", "(model M)", "10005@2:8"},
    {"parameter without colon", "M:\n  fn f(a Real)\n", "(model M)", "10015@2:10"},
    {"parameter at end of line", "M:\n  fn f(a\n", "(model M)", "10015@2:9"},
    {"parameter without type", "M:\n  fn f(a:)\n", "(model M)", "10013@2:10"},
    {"line ends after target", "M:\n  a.b\n  x: 1\n", "(model M (set x = 1))", "10008@2:6"},
    {"end of text after target", "M:\n  a.b\n", "(model M)", "10014@2:6"},
    // The end of the text on the target's line ends the line as well.
    {"text ends after target", "M:\n  a.b", "(model M (set a.b))", "", false},
    {"is without type", "M:\n  x is\n", "(model M)", "10013@2:8"},
    {"array type not closed", "M:\n  x is Real[3]\n", "(model M)", "10007@2:13"},
    {"array type at end of line", "M:\n  x is Real[\n", "(model M)", "10008@2:13"},
    {"stray token after type", "M:\n  x is Real 3\n", "(model M)", "10007@2:13"},
    {"nothing after colon", "M:\n  x:\n  y: 1\n", "(model M (set y = 1))", "10011@2:6"},
    {"nothing after typed colon", "M:\n  x is Real:\n", "(model M (set x is Real))", "10011@2:14"},
    {"junk after value", "M:\n  x: 1 2\n", "(model M)", "10016@2:8"},
    {"junk after typed value", "M:\n  x is Real: 1 2\n", "(model M (set x is Real))", "10016@2:16"},
    {"colon on the next line", "M:\n  x is Real\n  : 1\n", "(model M (set x is Real))", "10007@3:3"},
    {"stray token in nested block", "M:\n  x:\n    y: 1\n    3\n  z: 2\n", "(model M (set x (set y = 1)) (set z = 2))",
     "10007@4:5"},
    {"annotation without name", "M:\n  .\n  x: 1\n", "(model M (set x = 1))", "10005@2:4"},
    {"annotation without colon", "M:\n  .a 1\n", "(model M)", "10015@2:5"},
    {"annotation value missing", "M:\n  .a:\n", "(model M)", "10016@2:6"},
    {"annotation with junk", "M:\n  .a: 1 2\n", "(model M)", "10016@2:9"},
    {"annotation of a name", "M:\n  .a: x\n", "(model M)", "10019@2:7"},
    {"annotation of a sum", "M:\n  .a: 1 + 2\n", "(model M)", "10019@2:7"},
    {"annotation of a negated name", "M:\n  .a: -x\n", "(model M)", "10019@2:7"},
    {"annotation literals", "M:\n  .a: -3\n  .b: true\n  .c: \"s\"\n  .d: \"\"\"m\"\"\"\n",
     "(model M (.a (neg 3)) (.b true) (.c \"s\") (.d \"\"\"m\"\"\"))", ""},
};

// Expressions, as the value of "v" in a model body ("M:\n  v: " + value):
// precedence, postfix chains, literals, continuation across lines.
inline constexpr GoldenCase kExpressionCases[] = {
    {"sum of product", "1 + 2 * 3", "(+ 1 (* 2 3))", ""},
    {"left-assoc minus", "1 - 2 - 3", "(- (- 1 2) 3)", ""},
    {"left-assoc divide", "a / b * c", "(* (/ a b) c)", ""},
    {"parenthesised sum", "(a + b) * c", "(* (+ a b) c)", ""},
    {"right grouping", "a - (b - c)", "(- a (- b c))", ""},
    {"double minus", "- - a", "(neg (neg a))", ""},
    {"minus over postfix", "-a.b(1)", "(neg (call (. a b) 1))", ""},
    {"minus of a product", "-a * b", "(* (neg a) b)", ""},
    {"postfix chain", "a.b.c(1)[0]", "(at (call (. (. a b) c) 1) 0)", ""},
    {"postfix after brackets", "(a + b).c[1]", "(at (. (+ a b) c) 1)", ""},
    {"literals", "[1, 2.5, .5, 1e-3, \"s\", true, false, x]", "[1 2.5 .5 1e-3 \"s\" true false x]", ""},
    {"empty lists and call", "[[], {}, f()]", "[[] {} (call f)]", ""},
    {"initializer", "{1, a.b, [2]}", "{1 (. a b) [2]}", ""},
    {"path string", "@\"mesh.obj\"", "\"dir/sub/mesh.obj\"", ""},
    {"multi-line string continues", "\"\"\"a\nb\"\"\" + c", "(+ \"\"\"a\nb\"\"\" c)", ""},
    {"back-quoted names", "`a b`.`fn`", "(. |a b| |fn|)", ""},
    {"array across lines", "[1,\n    2\n    , 3]", "[1 2 3]", ""},
    {"call across lines after comma", "f(1,\n    2)", "(call f 1 2)", ""},
    {"parentheses across lines", "(a\n    + b)", "(+ a b)", ""},
    {"path string argument on its own line", "f(1,\n    @\"p\", 2)", "(call f 1 \"dir/sub/p\" 2)", ""},
    {"call comma on the next line", "f(1\n    , 2)", "(model M)", "10016@2:9"},
    {"operator at end of line", "a +\n  b: 1", "(model M (set b = 1))", "10016@2:9"},
    {"dot at end of line", "a.\n  b: 1", "(model M (set b = 1))", "10016@2:8"},
    {"dot at end of line in brackets", "[a.\n      b]", "(model M)", "10016@2:9"},
    {"index across lines", "x[0\n      ]", "(model M)", "10016@2:9"},
    {"index with junk", "x[0 1]", "(model M)", "10007@2:10"},
    {"trailing comma in array", "[1, 2,]", "(model M)", "10016@2:12"},
    {"trailing comma in call", "f(1,)", "(model M)", "10016@2:10"},
    {"missing bracket", "[1 2]", "(model M)", "10016@2:8"},
    {"missing parenthesis", "(a", "(model M)", "10016@2:8"},
    {"missing brace", "{1 2}", "(model M)", "10016@2:8"},
    {"keyword value", "const", "(model M)", "10016@2:6"},
    {"closing bracket value", "]", "(model M)", "10016@2:6"},
};

}  // namespace tavrin::test
