#include <zelktavrin/MappedModels.h>

#include <mutex>
#include <unordered_map>

#include <zelk/Referenced.h>

#include <tavrin/Object.h>

namespace zelktavrin {

namespace {

struct Entry {
  zelk::observer_ptr<const zelkSDK::Assembly> assembly;
  std::weak_ptr<const tavrin::Core::Object> model;
};

struct Records {
  std::mutex mutex;
  std::unordered_map<const zelkSDK::Assembly*, Entry> entries;

  /// The entry of the assembly while it lives.
  const Entry* of(const zelkSDK::Assembly& assembly) const {
    auto found = entries.find(&assembly);
    return found != entries.end() && found->second.assembly.get() == &assembly ? &found->second : nullptr;
  }
};

Records& records() {
  static Records* all = new Records();  // outlives every static that maps
  return *all;
}

void collect(zelkSDK::Assembly& assembly, const Records& all, std::vector<MappedAssembly>& out) {
  if (const Entry* entry = all.of(assembly)) {
    if (auto model = entry->model.lock()) {
      out.push_back({std::move(model), &assembly});
      return;
    }
  }
  for (const auto& sub : assembly.getAssemblies())
    if (sub) collect(*sub, all, out);
}

void collectNested(const zelkSDK::Assembly& assembly, const Records& all, std::vector<const zelkSDK::Assembly*>& out) {
  for (const auto& sub : assembly.getAssemblies()) {
    if (!sub) continue;
    if (all.of(*sub)) out.push_back(sub.get());
    else collectNested(*sub, all, out);
  }
}

}  // namespace

void recordMappedModel(const zelkSDK::Assembly& assembly, const std::shared_ptr<tavrin::Core::Object>& model) {
  Records& all = records();
  std::lock_guard lock(all.mutex);
  // Entries of assemblies gone since are dropped here, which bounds the
  // record by the live assemblies.
  std::erase_if(all.entries, [](const auto& entry) { return entry.second.assembly.get() == nullptr; });
  all.entries[&assembly] = Entry{&assembly, model};
}

std::vector<MappedAssembly> mappedAssembliesOf(zelkSDK::Assembly& assembly) {
  Records& all = records();
  std::lock_guard lock(all.mutex);
  std::vector<MappedAssembly> mapped;
  collect(assembly, all, mapped);
  return mapped;
}

std::vector<std::shared_ptr<const tavrin::Core::Object>> mappedModelsOf(zelkSDK::Assembly& assembly) {
  std::vector<std::shared_ptr<const tavrin::Core::Object>> models;
  for (auto& mapped : mappedAssembliesOf(assembly)) models.push_back(std::move(mapped.model));
  return models;
}

void nestedMappedAssemblies(const zelkSDK::Assembly& root, std::vector<const zelkSDK::Assembly*>& out) {
  out.clear();
  Records& all = records();
  std::lock_guard lock(all.mutex);
  collectNested(root, all, out);
}

int owningModel(const tavrin::Core::Object& object,
                const std::vector<std::shared_ptr<const tavrin::Core::Object>>& models) {
  auto position = [&](const tavrin::Core::Object* candidate) {
    for (std::size_t i = 0; i < models.size(); ++i)
      if (models[i].get() == candidate) return static_cast<int>(i);
    return -1;
  };
  if (int at = position(&object); at >= 0) return at;
  for (auto owner = object.getOwner(); owner; owner = owner->getOwner())
    if (int at = position(owner.get()); at >= 0) return at;
  return -1;
}

}  // namespace zelktavrin
