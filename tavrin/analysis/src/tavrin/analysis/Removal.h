#pragma once

#include <memory>
#include <vector>

#include <tavrin/Node.h>

namespace tavrin::Analysis {

// Removes the invalid members of a model or document and unbinds them:
// a removed member is no longer reached when the documents are unbound, and
// the links that binding made inside it (nested assignments and their
// enclosing one, members and their model) would otherwise keep it alive.
template <typename Owner>
void removeAndUnbindInvalidMembers(Owner& owner) {
  std::vector<std::shared_ptr<Node>> removed;
  for (const auto& member : owner.getMembers()) {
    if (!member->isValid()) removed.push_back(member);
  }
  if (removed.empty()) return;
  owner.removeInvalidMembers();
  for (const auto& member : removed) member->unbind();
}

}  // namespace tavrin::Analysis
