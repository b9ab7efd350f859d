// Target types of attribute assignments, and the checks on `becomes`.

#include <gtest/gtest.h>

#include <tavrin/ErrorReporter.h>
#include <tavrin/Nodes.h>

#include "AnalysisTestSupport.h"

namespace tavrin::test {
namespace {

// The target types as "Owner.target" texts.
std::string targetTypes(const VarAssignment& assignment) {
  std::string text;
  for (const auto& declaring : assignment.getTargetTypes()) {
    if (!text.empty()) text += " ";
    auto owner = declaring->getOwningModel();
    // The complete target keeps a dotted declaration apart from a member of the attribute's type:
    // "M.r.z" is the line r.z in M, "Body.mass" the line mass in Body.
    text += (owner ? owner->getName() : std::string("?")) + "." + declaring->completeTargetSegmentsAsString();
  }
  return text;
}

const char* kBodies =
    "Body:\n  mass is Real: 1\n"
    "Sub is Body:\n  extra is Real: 1\n"
    "Other:\n  o is Real: 1\n"
    "Inner:\n  q is Real: 1\n"
    "Outer:\n  inner is Inner\n";

TEST(LhsTypes, ResolvesEverySegment) {
  // The result has one declaration per segment of the line: body.mass gives M.body, then
  // Body.mass. Real has no member z, so r.z is declared by M itself. A line in a nested block
  // lists only its own segment, and the top-level g has no target types.
  Analysed a = analyse(std::string(kBodies) +
                       "M:\n"
                       "  mass is Real: 2\n"
                       "  body is Body\n"
                       "  body.mass: 3\n"
                       "  r is Real: 1\n"
                       "  r.z is Real: 1\n"
                       "  nested is Body:\n"
                       "    mass: 4\n"
                       "g is Real: 1\n");
  EXPECT_EQ(a.joined(), "");
  auto m = a.model("M");
  EXPECT_EQ(targetTypes(*findMember(*m, "mass")), "M.mass");
  EXPECT_EQ(targetTypes(*m->getMembers()[2]->asVarAssignment()), "M.body Body.mass");
  EXPECT_EQ(targetTypes(*findMember(*m, "r.z")), "M.r M.r.z");
  EXPECT_EQ(targetTypes(*findMember(*m, "nested.mass")), "Body.mass");
  auto top = a.documents[0]->getMembers().back()->asVarAssignment();
  EXPECT_EQ(targetTypes(*top), "");
}

TEST(LhsTypes, TargetsThatNameNothing) {
  // The position is that of the segment that failed: y at 13:5, though r was found. becomes needs
  // an existing attribute, so z is unknown too.
  Analysed a = analyse(std::string(kBodies) +
                       "M:\n"
                       "  r is Real: 1\n"
                       "  r.y: 2\n"
                       "  z becomes Int: 2\n"
                       "  o is Outer:\n"
                       "    inner:\n"
                       "      nope: 1\n");
  EXPECT_EQ(a.joined(), "20002@13:5 r.y; 20002@14:3 z; 20002@17:7 nope");
  EXPECT_FALSE(findMember(*a.model("M"), "r.y")->isValid());
  // Nothing is kept for a partly resolved target, not even the declaration of r.
  EXPECT_TRUE(findMember(*a.model("M"), "r.y")->getTargetTypes().empty());
}

TEST(LhsTypes, Becomes) {
  // Sub extends Body, so D may narrow x to it, while Other is unrelated and fails at 6:13, the new
  // type. G fails at 11:13 with the same Sub, because F has a dotted line of its own, x.mass, on
  // that attribute.
  Analysed a = analyse({{kBodies, "", "bodies.tavrin"},
                        {"Base:\n  x is Body\n"
                         "D is Base:\n  x becomes Sub\n"
                         "E is Base:\n  x becomes Other\n"
                         "F:\n  x is Body\n  x.mass is Real: 5\n"
                         "G is F:\n  x becomes Sub\n",
                         "", "models.tavrin"}});
  EXPECT_EQ(a.joined(), "20005@6:13; 20005@11:13");
  // Lines start at 1 again in each document, so the source id shows which one is meant.
  EXPECT_EQ(a.reporter->getErrors()[0]->getSourceId(), "models.tavrin");
  auto d = findMember(*a.model("D"), "x");
  EXPECT_TRUE(d->isValid());
  EXPECT_EQ(targetTypes(*d), "Base.x");
  auto e = findMember(*a.model("E"), "x");
  EXPECT_FALSE(e->isValid());
  // A rejected type leaves the target resolved: x is still found in Base, and only the assignment
  // is invalid.
  EXPECT_EQ(targetTypes(*e), "Base.x");
  EXPECT_FALSE(findMember(*a.model("G"), "x")->isValid());
}

TEST(LhsTypes, TraitCopiesAreResolvedInTheUsingModel) {
  Analysed a = analyse("trait Tr:\n  t is Real: 1\nM:\n  with Tr\n");
  auto trait = a.model("Tr");
  // The trait's own line stays unresolved. The copy held by M's trait reference is the one that
  // gets target types, and they name Tr as owner.
  EXPECT_EQ(targetTypes(*trait->getMembers().front()->asVarAssignment()), "");
  auto copy = a.model("M")->getTraits().front()->getMembers().front()->asVarAssignment();
  EXPECT_EQ(targetTypes(*copy), "Tr.t");
}

}  // namespace
}  // namespace tavrin::test
