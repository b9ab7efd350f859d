/*
 * Keeps the stiffness, damping, friction, adhesion and restitution settings for contacts between
 * two materials, each with a default until it is set. The inline setters store what they are given
 * without a range check. Friction and tangential restitution have one value per direction, the
 * rest a single value.
 */
#pragma once

#include <zelk/FrictionModel.h>
#include <zelk/Material.h>

namespace zelk {

/// Contact parameters of a pair of materials.
class ContactMaterial : public Object, public zelkStream::Serializable {
public:
  // The first two values fit as indices of the two-entry arrays below; BOTH_PRIMARY_AND_SECONDARY
  // is 2 and lies past their end, so it must not be used as an index.
  enum FrictionDirection { PRIMARY_DIRECTION = 0, SECONDARY_DIRECTION = 1, BOTH_PRIMARY_AND_SECONDARY = 2 };

  ContactMaterial(Material* m1, Material* m2) : mMaterial1(m1), mMaterial2(m2) {}

  Material* getMaterial1() const { return mMaterial1.get(); }
  Material* getMaterial2() const { return mMaterial2.get(); }

  void setYoungsModulus(double e) { mYoungsModulus = e; }
  double getYoungsModulus() const { return mYoungsModulus; }
  /// Relaxation time (s) of the contact's spring.
  void setDamping(double d) { mDamping = d; }
  double getDamping() const { return mDamping; }
  void setUseContactAreaApproach(bool use) { mUseContactArea = use; }
  bool getUseContactAreaApproach() const { return mUseContactArea; }

  // The defaults differ: setting addresses both directions, reading the primary one, so the
  // secondary value must be asked for by name.
  void setFrictionCoefficient(double mu, int direction = BOTH_PRIMARY_AND_SECONDARY);
  double getFrictionCoefficient(int direction = PRIMARY_DIRECTION) const;
  void setFrictionModel(FrictionModel* model) { mFrictionModel = model; }
  FrictionModel* getFrictionModel() const { return mFrictionModel.get(); }

  /// Adhesive force (N) and the overlap (m) within which it acts.
  void setAdhesion(double force, double overlap) { mAdhesiveForce = force; mAdhesiveOverlap = overlap; }
  double getAdhesion() const { return mAdhesiveForce; }
  double getAdhesiveOverlap() const { return mAdhesiveOverlap; }

  void setRestitution(double e) { mRestitution = e; }
  double getRestitution() const { return mRestitution; }
  void setTangentialRestitution(double e, int direction = BOTH_PRIMARY_AND_SECONDARY);
  double getTangentialRestitution(int direction = PRIMARY_DIRECTION) const;

protected:
  // Protected, so an instance cannot live on the stack or be deleted from outside; hold it through
  // a ref_ptr.
  ~ContactMaterial() override = default;

private:
  ref_ptr<Material> mMaterial1, mMaterial2;
  double mYoungsModulus = 4.0e8;
  // 0.075 s.
  double mDamping = 4.5 / 60.0;
  bool mUseContactArea = false;
  double mFriction[2] = {0.416667, 0.416667};
  double mTangentialRestitution[2] = {0.0, 0.0};
  ref_ptr<FrictionModel> mFrictionModel;
  double mAdhesiveForce = 0.0, mAdhesiveOverlap = 0.0;
  double mRestitution = 0.5;
};

using ContactMaterialRef = ref_ptr<ContactMaterial>;

}  // namespace zelk
