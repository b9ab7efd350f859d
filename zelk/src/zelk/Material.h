#pragma once

#include <zelk/Object.h>
#include <zelkStream/Serializable.h>

#include <cstdint>

namespace zelk {

/// Volume properties of a material.
class BulkMaterial {
public:
  BulkMaterial() = default;
  BulkMaterial(const BulkMaterial&) = default;
  /// Assigning sets the density anew.
  BulkMaterial& operator=(const BulkMaterial& other) {
    const std::uint64_t revision = mRevision;
    mDensity = other.mDensity;
    mYoungsModulus = other.mYoungsModulus;
    mRevision = revision + 1;
    return *this;
  }

  void setDensity(double density) {
    mDensity = density;
    ++mRevision;
  }
  double getDensity() const { return mDensity; }
  void setYoungsModulus(double e) { mYoungsModulus = e; }
  double getYoungsModulus() const { return mYoungsModulus; }

#if ZELK_STANDIN_EXTRAS
  /// Grows whenever the density is set, so that the mass properties computed
  /// from it can tell when they must be computed again.
  std::uint64_t getRevision() const { return mRevision; }
#endif

private:
  double mDensity = 1000.0;       // kg/m^3
  double mYoungsModulus = 4.0e8;  // Pa
  std::uint64_t mRevision = 0;
};

/// A named material; geometries and terrains refer to it.
class Material : public Object, public zelkStream::Serializable {
public:
  /// A material named `name` with the bulk properties of `copyFrom` when given.
  explicit Material(const Name& name, const Material* copyFrom = nullptr)
      : Object(name), mBulk(copyFrom ? copyFrom->mBulk : BulkMaterial()) {}

  BulkMaterial* getBulkMaterial() { return &mBulk; }
  const BulkMaterial* getBulkMaterial() const { return &mBulk; }

  /// The material of geometries that were given none.
  static Material* getDefaultMaterial();

protected:
  ~Material() override = default;

private:
  BulkMaterial mBulk;
};

using MaterialRef = ref_ptr<Material>;

}  // namespace zelk
