// Trait rules and the expansion of trait references into copies with a
// parent chain.

#include <gtest/gtest.h>

#include <tavrin/Nodes.h>

#include "AnalysisTestSupport.h"

namespace tavrin::test {
namespace {

// Code 20017 is about traits that meet through inheritance. Two references in one model are both
// reported (8:8 and 9:8 for siblings under P), but when the other reference sits in the base, only
// the deriving model's own is. Taking in T1 and then T2, which extends it, reports just T2. A
// trait without a base may be repeated freely, while the same repetition of a derived trait is
// reported at both places.
const DiagnosticCase kTraitCases[] = {
    {"a plain model after with", "P:\n  p is Real: 1\nM:\n  with P\n", "20015@4:8 P"},
    {"a trait taking in a trait", "trait T1:\n  a is Real: 1\ntrait T2:\n  with T1\n  b is Real: 1\n", "20016@4:8"},
    {"a trait extending a model", "P:\n  p is Real: 1\ntrait T is P:\n  t is Real: 1\n", "20015@3:12 P"},
    {"siblings sharing an ancestor",
     "trait P:\n  p is Real: 1\ntrait T1 is P:\n  a is Real: 1\ntrait T2 is P:\n  b is Real: 1\n"
     "M:\n  with T1\n  with T2\n",
     "20017@8:8; 20017@9:8"},
    {"sibling taken in by the base",
     "trait P:\n  p is Real: 1\ntrait T1 is P:\n  a is Real: 1\ntrait T2 is P:\n  b is Real: 1\n"
     "N:\n  with T1\nM is N:\n  with T2\n",
     "20017@10:8"},
    {"the same derived trait twice",
     "trait P:\n  p is Real: 1\ntrait T1 is P:\n  a is Real: 1\nM:\n  with T1\n  with T1\n",
     "20017@6:8; 20017@7:8"},
    {"the same base-less trait twice", "trait T1:\n  a is Real: 1\nM:\n  with T1\n  with T1\n", ""},
    {"a trait with the trait it extends",
     "trait T1:\n  a is Real: 1\ntrait T2 is T1:\n  b is Real: 1\nM:\n  with T1\n  with T2\n", "20017@7:8"},
};

TEST(TraitValidation, Rules) {
  for (const auto& c : kTraitCases) {
    Analysed a = analyse(c.source);
    EXPECT_EQ(a.joined(), c.diagnostics) << c.name;
  }
}

TEST(TraitValidation, MarksWhatIsRejected) {
  Analysed a = analyse("P:\n  p is Real: 1\ntrait T is P:\n  t is Real: 1\nM:\n  with P\n");
  // T is rejected for extending a plain model, and M's reference for naming one. The rejected
  // reference stays in M's trait list but is never expanded, so P's attribute p does not reach M
  // through it.
  EXPECT_FALSE(a.model("T")->isValid());
  auto reference = a.model("M")->getTraits().front();
  EXPECT_FALSE(reference->isValid());
  EXPECT_TRUE(reference->getMembers().empty());
}

// Lists only what this reference itself holds, in member order, with "()" after methods, as in "a
// f()". Members that come from the trait's base sit on the parent reference and must be asked for
// there.
std::string copiedMembers(const TraitImpl& reference) {
  std::string text;
  for (const auto& member : reference.getMembers()) {
    if (!text.empty()) text += " ";
    if (auto assignment = member->asVarAssignment()) text += assignment->targetSegmentsAsString();
    if (auto method = member->asMethodDeclaration()) text += method->getName() + "()";
  }
  return text;
}

TEST(TraitBinding, ExpandsReferencesWithAParentChain) {
  Analysed a = analyse(
      "trait T1:\n  .doc: \"one\"\n  a is Real: 1\n  fn f(x: Real) -> Real\n"
      "trait T2 is T1:\n  b is Real: 2\n"
      "M:\n  with T2\n");
  EXPECT_EQ(a.joined(), "");
  auto reference = a.model("M")->getTraits().front();
  EXPECT_EQ(copiedMembers(*reference), "b");
  // T2's base is not merged into the reference to T2: T1 gets a reference of its own, linked as
  // parent, with T1's members and its .doc annotation.
  auto parent = reference->getParent();
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->getTraitModel(), a.model("T1"));
  // The two owners differ: the parent reference belongs to M, which takes the traits in, while the
  // members copied into it belong to T1.
  EXPECT_EQ(parent->getOwningModel(), a.model("M"));
  EXPECT_EQ(copiedMembers(*parent), "a f()");
  EXPECT_EQ(parent->getAnnotations().size(), 1u);
  // Attributes and methods are copies owned by the trait (a method's key is
  // the trait's), typed as the trait's own; unbinding the model leaves the
  // trait's nodes bound.
  auto t1 = a.model("T1");
  EXPECT_NE(parent->getMembers()[0], t1->getMembers()[0]);
  EXPECT_EQ(parent->getMembers()[0]->asVarAssignment()->getOwningModel(), t1);
  auto copy = parent->getMembers()[1]->asMethodDeclaration();
  auto own = t1->getMembers()[1]->asMethodDeclaration();
  ASSERT_TRUE(copy && own);
  EXPECT_NE(copy, own);
  EXPECT_EQ(copy->getOwningModel(), t1);
  EXPECT_EQ(copy->toKey(), own->toKey());
  // The types are compared as pointers, so the copy has to share the trait's resolved type object
  // and not merely name the same type.
  EXPECT_EQ(copy->getReturnType(), own->getReturnType());
  ASSERT_EQ(copy->getParameters().size(), 1u);
  EXPECT_EQ(copy->getParameters()[0]->getType(), own->getParameters()[0]->getType());
  // Unbinding comes last because it acts on the copies checked above. If they shared their binding
  // with T1's own method, its owner, return type and parameter type would be lost here too.
  a.model("M")->unbind();
  EXPECT_EQ(own->getOwningModel(), t1);
  EXPECT_TRUE(own->getReturnType());
  EXPECT_TRUE(own->getParameters()[0]->getType());
}

TEST(TraitBinding, LoopingTraitBasesAreReportedOnce) {
  Analysed a = analyse(
      "trait T1 is T2:\n  a is Real: 1\n"
      "trait T2 is T1:\n  b is Real: 2\n"
      "M:\n  with T1\n");
  // One diagnostic covers the whole loop, placed at the name of T1 and listing both traits,
  // although each of them is marked invalid.
  EXPECT_EQ(a.joined(), "30004@1:7 T1, T2");
  EXPECT_FALSE(a.model("T1")->isValid());
  EXPECT_FALSE(a.model("T2")->isValid());
  auto reference = a.model("M")->getTraits().front();
  EXPECT_EQ(copiedMembers(*reference), "a");
  EXPECT_EQ(copiedMembers(*reference->getParent()), "b");
  // Expansion still follows the looping bases, from T1 to T2 and on to a third link. That link
  // exists but holds no members, so a is not copied a second time and the expansion comes to an
  // end.
  EXPECT_EQ(copiedMembers(*reference->getParent()->getParent()), "");
}

}  // namespace
}  // namespace tavrin::test
