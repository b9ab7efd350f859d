/*
 * Supplies the shared default material, and the friction and tangential restitution of a contact
 * material, each kept as a pair: index 0 for the primary direction, 1 for the secondary.
 */
#include <zelk/ContactMaterial.h>
#include <zelk/Material.h>

namespace zelk {

Material* Material::getDefaultMaterial() {
  // Lives for the whole program: geometries hand it out without holding it.
  static Material* material = [] {
    auto* m = new Material(Name("DefaultMaterial"));
    // This reference is not given back here, so the count cannot reach zero when the last user
    // lets go.
    m->reference();
    return m;
  }();
  return material;
}

void ContactMaterial::setFrictionCoefficient(double mu, int direction) {
  if (direction == PRIMARY_DIRECTION || direction == BOTH_PRIMARY_AND_SECONDARY) mFriction[0] = mu;
  if (direction == SECONDARY_DIRECTION || direction == BOTH_PRIMARY_AND_SECONDARY) mFriction[1] = mu;
}

double ContactMaterial::getFrictionCoefficient(int direction) const {
  // Only SECONDARY_DIRECTION reads the second value; asking for both directions returns the
  // primary one.
  return direction == SECONDARY_DIRECTION ? mFriction[1] : mFriction[0];
}

void ContactMaterial::setTangentialRestitution(double e, int direction) {
  if (direction == PRIMARY_DIRECTION || direction == BOTH_PRIMARY_AND_SECONDARY) mTangentialRestitution[0] = e;
  if (direction == SECONDARY_DIRECTION || direction == BOTH_PRIMARY_AND_SECONDARY) mTangentialRestitution[1] = e;
}

double ContactMaterial::getTangentialRestitution(int direction) const {
  return direction == SECONDARY_DIRECTION ? mTangentialRestitution[1] : mTangentialRestitution[0];
}

}  // namespace zelk
