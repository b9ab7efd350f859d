/*
 * Turns an engine object's name into an identifier for model text and records it under the
 * object's UUID text, which lookupId later reads back. Names must therefore be given before they
 * are looked up, and a failed lookup throws.
 */
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <zelktavrin/EnsureUniqueId.h>

#include <stdexcept>

namespace zelktavrin {

std::string dotsToUnderscores(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c == '.' || c == '`' || c == '\n' || c == '\r') c = '_';
  }
  return out;
}

std::string EnsureUniqueId::ensureUniqueId(const std::string& name, const zelk::Uuid& uuid,
                                           std::unordered_set<std::string>& used_names) {
  std::string u = uuid.str();
  if (name.empty()) {
    SPDLOG_TRACE("Adding name {} to UUID {}", u, u);
    mIds.try_emplace(u, u);
    return u;
  }
  // Checked before a name is taken, so the throw leaves both the map and used_names untouched.
  if (mIds.count(u)) throw std::runtime_error(fmt::format("UUID {} used twice", u));
  std::string candidate = dotsToUnderscores(name);
  // For example "a.b" and then "a_b" share the candidate a_b, so the second gets its UUID
  // appended.
  if (used_names.count(candidate)) {
    std::string result = candidate + "_" + u;
    SPDLOG_TRACE("Adding name {} to UUID {}", result, u);
    mIds.emplace(u, result);
    return result;
  }
  used_names.insert(candidate);
  SPDLOG_TRACE("Adding name {} to UUID {}", candidate, u);
  mIds.emplace(u, candidate);
  return candidate;
}

std::string EnsureUniqueId::lookupId(const zelk::Uuid& x_uuid) const {
  std::string u = x_uuid.str();
  SPDLOG_TRACE("Lookup up UUID {}", u);
  auto it = mIds.find(u);
  if (it == mIds.end()) throw std::runtime_error(fmt::format("UUID {} not found in names map", u));
  return it->second;
}

}  // namespace zelktavrin
