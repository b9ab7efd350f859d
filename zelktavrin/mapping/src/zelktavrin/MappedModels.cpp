#include <zelktavrin/MappedModels.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include <zelk/Referenced.h>

#include <tavrin/Object.h>
#include <tavrin/Physics/Interactions/Interaction.h>
#include <tavrin/Physics3D/Bodies/Body.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Charges/RedirectedMateConnector.h>

namespace zelktavrin {

namespace {

struct Entry {
  zelk::observer_ptr<const zelkSDK::Assembly> assembly;
  std::weak_ptr<const tavrin::Core::Object> model;
  RefusedBodies refused;
  std::string mapping;
};

struct Records {
  std::mutex mutex;
  std::unordered_map<const zelkSDK::Assembly*, Entry> entries;
  /// The assemblies recorded for a model, in the order they were first
  /// recorded, so that an object finds its loads by its owners alone; kept
  /// while the model lives, also once they have all gone.
  struct Loads {
    std::weak_ptr<const tavrin::Core::Object> model;
    std::vector<const zelkSDK::Assembly*> assemblies;
  };
  std::unordered_map<const tavrin::Core::Object*, Loads> byModel;
  std::atomic<unsigned long> revision{0};
  /// The entries and models left by the last sweep of every one; the next
  /// sweep comes when there are twice as many, so that recording one load
  /// after another costs each its share, not a walk of every load recorded
  /// before.
  std::size_t sweptSize = 0;

  /// The entry of the assembly while it lives.
  const Entry* of(const zelkSDK::Assembly& assembly) const {
    auto found = entries.find(&assembly);
    return found != entries.end() && found->second.assembly.get() == &assembly ? &found->second : nullptr;
  }

  /// The live model recorded for the assembly, when it is `model`; null otherwise.
  std::shared_ptr<const tavrin::Core::Object> modelOf(const zelkSDK::Assembly* assembly,
                                                      const tavrin::Core::Object* model) const {
    auto entry = entries.find(assembly);
    if (entry == entries.end() || !entry->second.assembly) return nullptr;
    auto live = entry->second.model.lock();
    return live.get() == model ? live : nullptr;
  }

  /// Drops the places in the model's list that no longer hold: an assembly
  /// gone (perhaps at this address), or mapped from another model since.
  void dropStale(const tavrin::Core::Object* model, Loads& loads) const {
    std::erase_if(loads.assemblies, [&](const zelkSDK::Assembly* recorded) { return !modelOf(recorded, model); });
  }

  enum class Found : unsigned char { None, Live, Gone };
  /// Appends the live assemblies recorded for `model`, in their order: Live
  /// when there was one, Gone when the model lives on without any.
  Found ofModel(const tavrin::Core::Object* model, std::vector<MappedAssembly>& out) const {
    auto found = byModel.find(model);
    // An expired model is another object's address now.
    if (found == byModel.end() || found->second.model.expired()) return Found::None;
    const std::size_t before = out.size();
    for (const zelkSDK::Assembly* assembly : found->second.assemblies)
      if (auto live = modelOf(assembly, model)) out.push_back({std::move(live), const_cast<zelkSDK::Assembly*>(assembly)});
    return out.size() != before ? Found::Live : Found::Gone;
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

void recordMappedModel(const zelkSDK::Assembly& assembly, const std::shared_ptr<tavrin::Core::Object>& model,
                       const RefusedBodies& refused, std::string_view mapping) {
  Records& all = records();
  std::lock_guard lock(all.mutex);
  // Every entry of an assembly gone since, every model gone, and every
  // model's assembly whose entry went or now names another model, is dropped
  // once the record has doubled since the last such sweep, which bounds the
  // record by twice the live assemblies and models.
  if (all.entries.size() + all.byModel.size() >= 2 * all.sweptSize) {
    std::erase_if(all.entries, [](const auto& entry) { return entry.second.assembly.get() == nullptr; });
    for (auto entry = all.byModel.begin(); entry != all.byModel.end();) {
      if (entry->second.model.expired()) {
        entry = all.byModel.erase(entry);
        continue;
      }
      all.dropStale(entry->first, entry->second);
      ++entry;
    }
    all.sweptSize = all.entries.size() + all.byModel.size();
  }
  // Between sweeps, the places in this model's list that no longer hold (an
  // assembly gone, perhaps at this address, or mapped from another model
  // since; a model gone at this address) are dropped before this record, so
  // that a model's loads come in the order of their records, as in a fresh
  // process. A stale place in another model's list is never answered (the
  // entry no longer names that model), and goes before that model records.
  Records::Loads* loads = nullptr;
  if (model) {
    loads = &all.byModel[model.get()];
    const bool sameModel = !loads->model.owner_before(model) && !model.owner_before(loads->model);
    if (!sameModel || loads->model.expired()) *loads = {model, {}};
    else all.dropStale(model.get(), *loads);
  }
  all.entries[&assembly] = Entry{&assembly, model, refused, std::string(mapping)};
  all.revision.fetch_add(1, std::memory_order_release);
  if (!loads) return;
  // An assembly recorded again for its model keeps its place.
  auto& mapped = loads->assemblies;
  if (std::find(mapped.begin(), mapped.end(), &assembly) == mapped.end()) mapped.push_back(&assembly);
}

RefusedBodies refusedBodiesOf(const zelkSDK::Assembly& assembly) {
  Records& all = records();
  std::lock_guard lock(all.mutex);
  const Entry* entry = all.of(assembly);
  return entry && !entry->model.expired() ? entry->refused : RefusedBodies();
}

unsigned long mappedModelsRevision() { return records().revision.load(std::memory_order_acquire); }

std::string mappingNameOf(const zelkSDK::Assembly& assembly) {
  Records& all = records();
  std::lock_guard lock(all.mutex);
  const Entry* entry = all.of(assembly);
  return entry && !entry->model.expired() ? entry->mapping : std::string();
}

std::shared_ptr<tavrin::Core::Object> connectorHolder(const tavrin::Physics3D::Charges::MateConnector* connector) {
  if (!connector) return nullptr;
  if (auto* redirected = tavrin::Core::as<tavrin::Physics3D::Charges::RedirectedMateConnector>(connector))
    return redirected->redirected_parent();
  return connector->getOwner();
}

const tavrin::Core::Object* refusedBodyOf(const tavrin::Core::Object& object, const RefusedBodies& refused) {
  using tavrin::Physics3D::Charges::MateConnector;
  if (refused.empty()) return nullptr;
  if (refused.count(&object)) return &object;
  const auto onRefused = [&](const MateConnector* connector) -> const tavrin::Core::Object* {
    auto holder = connectorHolder(connector);
    return holder && refused.count(holder.get()) ? holder.get() : nullptr;
  };
  if (auto* connector = tavrin::Core::as<MateConnector>(&object)) return onRefused(connector);
  if (auto* interaction = tavrin::Core::as<tavrin::Physics::Interactions::Interaction>(&object)) {
    const auto charges = interaction->charges();
    for (std::size_t i = 0; i < charges.size() && i < 2; ++i)
      if (const auto* body = onRefused(tavrin::Core::as<MateConnector>(charges[i].get()))) return body;
  }
  return nullptr;
}

MappedAssembly mappedModelAt(zelkSDK::Assembly& assembly) {
  Records& all = records();
  std::lock_guard lock(all.mutex);
  const Entry* entry = all.of(assembly);
  auto model = entry ? entry->model.lock() : nullptr;
  if (!model) return {};
  return {std::move(model), &assembly};
}

void mappedLoadsOf(const tavrin::Core::Object& object, std::vector<MappedAssembly>& out, bool* gone) {
  out.clear();
  Records& all = records();
  std::lock_guard lock(all.mutex);
  // A model whose loads have all gone answers only when no owner's load lives.
  bool sawGone = false;
  const auto found = [&](const tavrin::Core::Object* model) {
    const Records::Found answer = all.ofModel(model, out);
    sawGone = sawGone || answer == Records::Found::Gone;
    return answer == Records::Found::Live;
  };
  if (gone) *gone = false;
  if (found(&object)) return;
  for (auto owner = object.getOwner(); owner; owner = owner->getOwner())
    if (found(owner.get())) return;
  if (gone) *gone = sawGone;
}

std::vector<MappedAssembly> mappedAssembliesOf(zelkSDK::Assembly& assembly) {
  Records& all = records();
  std::lock_guard lock(all.mutex);
  std::vector<MappedAssembly> mapped;
  collect(assembly, all, mapped);
  return mapped;
}

void nestedMappedAssemblies(const zelkSDK::Assembly& root, std::vector<const zelkSDK::Assembly*>& out) {
  out.clear();
  Records& all = records();
  std::lock_guard lock(all.mutex);
  collectNested(root, all, out);
}

}  // namespace zelktavrin
