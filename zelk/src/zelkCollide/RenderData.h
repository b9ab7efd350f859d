/*
 * Describes how a shape is drawn, apart from its collision form. RenderData holds the triangles
 * and a counted reference to one optional material, so several shapes can use the same colours. A
 * null material means that none was given.
 */
#pragma once

#include <zelk/Math.h>
#include <zelk/Referenced.h>
#include <zelk/Vector.h>

#include <cstdint>
#include <string>

namespace zelkCollide {

/// How a visual is coloured and textured.
class RenderMaterial : public zelk::Referenced {
public:
  void setTexturePath(const std::string& path, int mode = 0) { mTexturePath = path; mTextureMode = mode; }
  const std::string& getTexturePath() const { return mTexturePath; }
  int getTextureMode() const { return mTextureMode; }
  void setDiffuseColor(const zelk::Vec4f& color) { mDiffuse = color; mHasDiffuse = true; }
  const zelk::Vec4f& getDiffuseColor() const { return mDiffuse; }
  bool hasDiffuseColor() const { return mHasDiffuse; }

protected:
  ~RenderMaterial() override = default;

private:
  std::string mTexturePath;
  int mTextureMode = 0;
  zelk::Vec4f mDiffuse{0.8f, 0.8f, 0.8f, 1.0f};
  // Set by the first setDiffuseColor() and not cleared again, so a reader can tell a chosen colour
  // from the default grey even when both are 0.8, 0.8, 0.8, 1.
  bool mHasDiffuse = false;
};

/// Triangles a viewer draws for a shape, in the shape's frame.
class RenderData : public zelk::Referenced {
public:
  zelk::VectorPOD<zelk::Vec3> vertices;
  zelk::VectorPOD<std::uint32_t> indices;

  void setRenderMaterial(RenderMaterial* material) { mMaterial = material; }
  RenderMaterial* getRenderMaterial() const { return mMaterial.get(); }

protected:
  ~RenderData() override = default;

private:
  zelk::ref_ptr<RenderMaterial> mMaterial;
};

using RenderDataRef = zelk::ref_ptr<RenderData>;

}  // namespace zelkCollide
