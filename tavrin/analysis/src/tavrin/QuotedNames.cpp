/*
 * Maps a bare name back to the attribute spelling that reduces to it, searching a model and then
 * its bases.
 */
#include <tavrin/analysis/QuotedNames.h>

#include <unordered_set>

#include <tavrin/ModelDeclaration.h>
#include <tavrin/Token.h>
#include <tavrin/VarAssignment.h>

namespace tavrin::Analysis {

std::string quotedSpelling(const std::shared_ptr<ModelDeclaration>& model, const std::string& name) {
  std::unordered_set<const ModelDeclaration*> seen;
  // The `seen` set ends the walk if the extends chain loops; an invalid model ends it too, leaving
  // its bases unsearched.
  for (auto current = model; current && current->isValid() && seen.insert(current.get()).second;
       current = current->getExtends()) {
    for (const auto& member : current->getMembers()) {
      auto assignment = member && member->isVarAssignment() ? member->asVarAssignment() : nullptr;
      if (!assignment || assignment->getTargetSegments().size() != 1) continue;
      const std::string& held = assignment->getTargetSegments().front().lexeme;
      if (isPlainIdentifier(held)) continue;
      std::string plain;
      for (char c : held)
        if (isIdentifierCharacter(c)) plain += c;
      // Several spellings can reduce to one name: the first member wins, nearest model first.
      if (plain == name) return held;
    }
  }
  return {};
}

}  // namespace tavrin::Analysis
