#pragma once

#include <zelk/ContactMaterial.h>
#include <zelk/Vector.h>

#include <unordered_map>
#include <utility>

namespace zelkSDK {

/// The materials of a simulation and the contact material of each unordered
/// pair of them, in insertion order.
class MaterialManager : public zelk::Referenced {
public:
  /// Refuses null and a material already held (false).
  bool add(zelk::Material* material);
  /// Adds its two materials as well; refuses null and a second contact
  /// material for the same pair (false).
  bool add(zelk::ContactMaterial* contactMaterial);
  zelk::Material* getMaterial(const zelk::Name& name) const;
  /// The contact material of the pair in either order, or null.
  zelk::ContactMaterial* getContactMaterial(const zelk::Material* m1, const zelk::Material* m2) const;
  /// The existing one, or a new one made and added; null when a material is null.
  zelk::ContactMaterial* getOrCreateContactMaterial(zelk::Material* m1, zelk::Material* m2);
  const zelk::Vector<zelk::MaterialRef>& getMaterialVector() const { return mMaterials; }
  const zelk::Vector<zelk::ContactMaterialRef>& getContactMaterialVector() const { return mContactMaterials; }

protected:
  ~MaterialManager() override = default;

private:
  using Key = std::pair<const zelk::Material*, const zelk::Material*>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<const void*>()(k.first) * 31 + std::hash<const void*>()(k.second);
    }
  };
  static Key key(const zelk::Material* a, const zelk::Material* b) { return b < a ? Key{b, a} : Key{a, b}; }

  zelk::Vector<zelk::MaterialRef> mMaterials;
  zelk::Vector<zelk::ContactMaterialRef> mContactMaterials;
  std::unordered_map<Key, zelk::ContactMaterial*, KeyHash> mByPair;
};

using MaterialManagerRef = zelk::ref_ptr<MaterialManager>;

}  // namespace zelkSDK
