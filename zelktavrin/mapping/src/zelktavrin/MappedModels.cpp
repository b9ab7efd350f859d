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
};

Records& records() {
  static Records* all = new Records();  // outlives every static that maps
  return *all;
}

void collect(const zelkSDK::Assembly& assembly, const std::unordered_map<const zelkSDK::Assembly*, Entry>& entries,
             std::vector<std::shared_ptr<const tavrin::Core::Object>>& out) {
  if (auto found = entries.find(&assembly); found != entries.end() && found->second.assembly.get() == &assembly) {
    if (auto model = found->second.model.lock()) {
      out.push_back(std::move(model));
      return;
    }
  }
  for (const auto& sub : assembly.getAssemblies())
    if (sub) collect(*sub, entries, out);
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

std::vector<std::shared_ptr<const tavrin::Core::Object>> mappedModelsOf(const zelkSDK::Assembly& assembly) {
  Records& all = records();
  std::lock_guard lock(all.mutex);
  std::vector<std::shared_ptr<const tavrin::Core::Object>> models;
  collect(assembly, all.entries, models);
  return models;
}

bool belongsToModel(const tavrin::Core::Object& object,
                    const std::vector<std::shared_ptr<const tavrin::Core::Object>>& models) {
  auto matches = [&](const tavrin::Core::Object* candidate) {
    for (const auto& model : models)
      if (model.get() == candidate) return true;
    return false;
  };
  if (matches(&object)) return true;
  for (auto owner = object.getOwner(); owner; owner = owner->getOwner())
    if (matches(owner.get())) return true;
  return false;
}

}  // namespace zelktavrin
