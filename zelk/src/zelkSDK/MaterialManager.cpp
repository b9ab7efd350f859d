/*
 * Holds each material once, found by linear search, and one contact material per unordered pair,
 * found through a hash map that stands beside the insertion-ordered list.
 */
#include <zelkSDK/MaterialManager.h>

#include <algorithm>

namespace zelkSDK {

bool MaterialManager::add(zelk::Material* material) {
  if (!material) return false;
  zelk::MaterialRef ref(material);
  if (std::find(mMaterials.begin(), mMaterials.end(), ref) != mMaterials.end()) return false;
  mMaterials.push_back(ref);
  return true;
}

bool MaterialManager::add(zelk::ContactMaterial* contactMaterial) {
  if (!contactMaterial || !contactMaterial->getMaterial1() || !contactMaterial->getMaterial2()) return false;
  Key k = key(contactMaterial->getMaterial1(), contactMaterial->getMaterial2());
  if (mByPair.count(k)) return false;
  // A material already held is refused here, which does not stop the contact material from going
  // in.
  add(contactMaterial->getMaterial1());
  add(contactMaterial->getMaterial2());
  // The list owns the reference; the map keeps a bare pointer, so its entry must not outlive this
  // one.
  mContactMaterials.push_back(contactMaterial);
  mByPair.emplace(k, contactMaterial);
  return true;
}

zelk::Material* MaterialManager::getMaterial(const zelk::Name& name) const {
  // Names are not checked on adding: among equal ones the first added wins.
  for (const auto& m : mMaterials)
    if (m->getName() == name) return m.get();
  return nullptr;
}

zelk::ContactMaterial* MaterialManager::getContactMaterial(const zelk::Material* m1, const zelk::Material* m2) const {
  auto it = mByPair.find(key(m1, m2));
  return it == mByPair.end() ? nullptr : it->second;
}

zelk::ContactMaterial* MaterialManager::getOrCreateContactMaterial(zelk::Material* m1, zelk::Material* m2) {
  if (!m1 || !m2) return nullptr;
  if (auto* existing = getContactMaterial(m1, m2)) return existing;
  zelk::ContactMaterialRef fresh = new zelk::ContactMaterial(m1, m2);
  // The list's reference keeps the object alive after `fresh` goes.
  add(fresh.get());
  return fresh.get();
}

}  // namespace zelkSDK
