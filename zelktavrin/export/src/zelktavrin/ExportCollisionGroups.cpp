// Exported collision groups: the disabled group pairs of the simulation's
// collision space and, for every group in such a pair, the exported contact
// geometries that belong to it.

#include <tavrin/VarDeclaration.h>
#include <zelktavrin/ZelkToTavrinMapper.h>
#include <zelktavrin/detail/ExportNodes.h>

#include <set>

namespace zelktavrin {

using namespace detail;
using tavrin::Token;
using tavrin::TokenType;

namespace {

/// Distinct keys in the order first met, each with its member name.
template <typename Key>
struct GroupNames {
  std::vector<Key> order;
  std::unordered_map<Key, std::string> names;
  void add(const Key& key) {
    if (names.emplace(key, std::string()).second) order.push_back(key);
  }
};

}  // namespace

void ZelkToTavrinMapper::mapCollisionGroups(const ModelPtr& root) {
  const zelkCollide::DisabledCollisionsState state = simulation->getSpace()->findDisabledCollisionsState();
  // A pair the engine lists twice is written once: two members of one name
  // would not load.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> idPairs;
  std::set<std::pair<std::uint32_t, std::uint32_t>> seenIds;
  GroupNames<std::uint32_t> ids;
  for (const auto& pair : state.getDisabledIds()) {
    if (!seenIds.insert(pair).second) continue;
    idPairs.push_back(pair);
    ids.add(pair.first);
    ids.add(pair.second);
  }
  std::vector<std::pair<std::string, std::string>> namePairs;
  std::set<std::pair<std::string, std::string>> seenNames;
  GroupNames<std::string> names;
  for (const auto& [p, q] : state.getDisabledNames()) {
    if (!seenNames.emplace(p.str(), q.str()).second) continue;
    namePairs.emplace_back(p.str(), q.str());
    names.add(p.str());
    names.add(q.str());
  }

  // Group names first, so that two engine names that differ only by "."
  // against "_" get distinct members, and the pairs refer to those.
  auto reserve = [&](const std::string& candidate) {
    std::string name = uniqueMemberName(root.get(), candidate);
    member_names[root.get()].insert(name);
    return name;
  };
  for (std::uint32_t id : ids.order) ids.names[id] = reserve("collision_group_id_" + std::to_string(id));
  for (const auto& name : names.order) names.names[name] = reserve("collision_group_name_" + dotsToUnderscores(name));

  auto appendPair = [&](const std::string& candidate, const std::string& group1, const std::string& group2) {
    auto pair =
        typedMember(uniqueMemberName(root.get(), candidate), TokenType::Is, {"Simulation", "DisableCollisionPair"},
                    {valueAssignment({identifier("group1")}, constant(identifier(group1))),
                     valueAssignment({identifier("group2")}, constant(identifier(group2)))});
    appendMember(root, pair);
  };
  for (const auto& [a, b] : idPairs) {
    appendPair("disable_collisions_id_pair_" + std::to_string(a) + "_" + std::to_string(b), ids.names[a], ids.names[b]);
  }
  for (const auto& [p, q] : namePairs) {
    appendPair("disable_collisions_name_pair_" + dotsToUnderscores(p) + "_" + dotsToUnderscores(q), names.names[p],
               names.names[q]);
  }

  auto appendGroup = [&](const std::string& name, auto&& holds) {
    std::vector<std::shared_ptr<tavrin::Expression>> references;
    for (const auto& [geometry, path] : geometry_paths) {
      if (holds(geometry->getGroupsSet())) references.push_back(tavrin::NodeBuilder::reference(path));
    }
    auto geometries =
        valueAssignment({identifier("geometries")}, tavrin::Array::create(references, Token::None(), Token::None()));
    appendMember(root, typedMember(name, TokenType::Is, {"Simulation", "CollisionGroup"}, {geometries}));
  };
  for (std::uint32_t id : ids.order) {
    appendGroup(ids.names[id], [id](const zelkCollide::CollisionGroupSet& set) {
      return zelkCollide::CollisionGroupManager::hasGroup(set, id);
    });
  }
  for (const auto& name : names.order) {
    const zelk::Name engineName(name);
    appendGroup(names.names[name], [&engineName](const zelkCollide::CollisionGroupSet& set) {
      return zelkCollide::CollisionGroupManager::hasGroup(set, engineName);
    });
  }
}

}  // namespace zelktavrin
