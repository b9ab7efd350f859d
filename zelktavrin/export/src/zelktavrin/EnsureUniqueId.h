#pragma once

#include <zelk/Uuid.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zelktavrin {

/// Identifier bookkeeping of one export: the identifier given to each engine
/// UUID, so that later references to an object (the mate connectors of a
/// joint on a body) find the name its model was declared under.
class EnsureUniqueId {
 public:
  /// The identifier for an engine object named `name` with `uuid`, taking
  /// `used_names` into account. An empty name gives the UUID text (recorded
  /// unless already recorded). A non-empty name has its dots turned into
  /// underscores; when that candidate is taken, the result is the candidate,
  /// "_" and the UUID text. Throws std::runtime_error "UUID {} used twice"
  /// when a named object's UUID already has an identifier.
  std::string ensureUniqueId(const std::string& name, const zelk::Uuid& uuid,
                             std::unordered_set<std::string>& used_names);

  /// The identifier recorded for the UUID; throws std::runtime_error
  /// "UUID {} not found in names map" when there is none.
  std::string lookupId(const zelk::Uuid& x_uuid) const;

  void clear() { mIds.clear(); }

 private:
  std::unordered_map<std::string, std::string> mIds;
};

/// The name with every "." replaced by "_". Back quotes and line breaks,
/// which no written identifier can hold, become "_" as well.
std::string dotsToUnderscores(const std::string& name);

}  // namespace zelktavrin
