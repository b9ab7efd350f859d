// Every pass, the symbol tree and the sort end on damaged input: sources with
// lines dropped or repeated, analysed with each of their models.

#include <gtest/gtest.h>

#include <sstream>

#include <tavrin/Nodes.h>
#include <tavrin/TopologicalSort.h>

#include "AnalysisTestSupport.h"

namespace tavrin::test {
namespace {

// Adjacent literals join until a comma, so these are four sources. They hold awkward shapes before
// any damage is done: bases that loop (A is C, C is A), traits that extend each other, models that
// contain each other (U and T) and an operator declared twice. Each source ends in a newline, so
// counting newlines in the test gives the number of lines.
const char* kCorpus[] = {
    "trait P:\n  p is Real: 1\ntrait T1 is P:\n  a is Real: 1\n  fn f(x: Real) -> Real\ntrait T2 is T1:\n  b is Real: a\n"
    "Part:\n  mass is Real: 1\n  .unit: \"kg\"\nB is Part:\n  with T2\n  x is Part\n  x.mass: 3\n"
    "M is B:\n  with T1\n  x becomes B\n  y is Real: x.mass * 2 + f(1)\n  z is Real[]: [y, 1.0]\n  w is Real: z[0]\n",
    "A is C:\n  a is Real: c\nC is A:\n  c is Real: a\n  self is C\nconst K is A:\n  a: 1\nM:\n  k is K\n  k.a: 2\n",
    "trait T1 is T2:\n  a is Real: 1\ntrait T2 is T1:\n  b is Real: 1\nU:\n  t is T\nT:\n  u is U\nM:\n  with T1\n"
    "  t is T:\n    u:\n      t.u.t: 1\n  a: this.b + t\n",
    "Vec3:\n  x is Real: 0\n  static fn make(v: Real) -> Vec3\noperator +(a: Vec3, b: Vec3) -> Vec3\n"
    "operator -(a: Vec3) -> Vec3\noperator +(a: Vec3, b: Vec3) -> Vec3\n"
    "M:\n  v is Vec3: Vec3.make(1) + -Vec3.make(2)\n  w is Vec3: v + v.x\n  q is Real: v.nope.x(3)\n",
};

// The source without line `skip`, or with line `repeat` written twice.
std::string edited(const std::string& source, size_t skip, size_t repeat) {
  std::istringstream lines(source);
  std::string line;
  std::string out;
  for (size_t i = 0; std::getline(lines, line); ++i) {
    // The skip is tested first, so a line named by both arguments would be dropped. An index past
    // the last line matches nothing, which turns that edit off.
    if (i == skip) continue;
    out += line + "\n";
    if (i == repeat) out += line + "\n";
  }
  return out;
}

void analyseEveryModel(const std::string& source) {
  // This parse only supplies the names; each model below gets a fresh one, so marks left on the
  // nodes by one run cannot reach the next.
  Analysed parsed = parse({{source, ""}}, true);
  std::vector<std::string> models;
  for (const auto& member : parsed.documents[0]->getMembers()) {
    if (auto model = member->asModelDeclaration()) models.push_back(model->getName());
  }
  for (const auto& name : models) {
    Analysed a = parse({{source, ""}}, true);
    auto model = a.model(name);
    runPasses(a, model);
    TopologicalSort::sortForModelDeclaration(model, a.context->getSymbolTree(), a.context->errorReporter);
  }
}

// No result is asserted: the test passes by returning from every call without a crash or a hang.
TEST(Robustness, DamagedSourcesAnalyseToTheEnd) {
  for (const char* text : kCorpus) {
    const std::string source = text;
    // Used as an index this is one past the last line, so it stands for "no line". The second
    // source has ten lines and goes through 21 times: once whole, ten times with a line missing
    // and ten times with one doubled.
    const size_t lineCount = std::count(source.begin(), source.end(), '\n');
    analyseEveryModel(source);
    for (size_t i = 0; i < lineCount; ++i) {
      analyseEveryModel(edited(source, i, lineCount));
      analyseEveryModel(edited(source, lineCount, i));
    }
  }
}

}  // namespace
}  // namespace tavrin::test
