#pragma once

// A closed triangle mesh of a unit ball, as the mass-property benchmarks use
// it.

#include <zelkCollide/Shape.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace bench {

/// A closed ball of about `triangles` triangles: rings of vertices between
/// two poles, counter-clockwise seen from outside.
inline zelk::ref_ptr<zelkCollide::Trimesh> meshBall(std::int64_t triangles) {
  const int n = static_cast<int>(std::sqrt(triangles / 2.0));
  const int rings = n, segments = n;
  constexpr double pi = std::numbers::pi;
  zelk::VectorPOD<zelk::Vec3> v;
  v.push_back(zelk::Vec3(0, 0, 1));
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const double polar = pi * r / rings, around = 2 * pi * s / segments;
      v.push_back(zelk::Vec3(std::sin(polar) * std::cos(around), std::sin(polar) * std::sin(around), std::cos(polar)));
    }
  v.push_back(zelk::Vec3(0, 0, -1));
  const auto south = static_cast<std::uint32_t>(v.size() - 1);
  auto at = [&](int r, int s) { return static_cast<std::uint32_t>(1 + (r - 1) * segments + s % segments); };
  zelk::VectorPOD<std::uint32_t> indices;
  auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
  };
  for (int s = 0; s < segments; ++s) {
    triangle(0, at(1, s), at(1, s + 1));
    triangle(south, at(rings - 1, s + 1), at(rings - 1, s));
    for (int r = 1; r + 1 < rings; ++r) {
      triangle(at(r, s), at(r + 1, s), at(r + 1, s + 1));
      triangle(at(r, s), at(r + 1, s + 1), at(r, s + 1));
    }
  }
  return new zelkCollide::Trimesh(std::move(v), std::move(indices));
}

}  // namespace bench
