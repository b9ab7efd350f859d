#pragma once

#include <memory>
#include <string>

namespace tavrin {
class ModelDeclaration;
}

namespace tavrin::Analysis {

// The name of an attribute of `model` (or of a model it extends) that is no
// identifier and that `name` spells without the characters no identifier
// holds (`/j1` for j1, as imported robots name their links and joints); ""
// when there is none. A "not found" diagnostic for `name` then names it.
std::string quotedSpelling(const std::shared_ptr<ModelDeclaration>& model, const std::string& name);

}  // namespace tavrin::Analysis
