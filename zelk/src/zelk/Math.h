/*
 * Value types for vectors, quaternions, matrices, segments and intervals, each owning its numbers
 * in place with no shared state. A rotation enters as an angle and axis, a pair of directions or
 * four components; Matrix4x4T::setRotate writes it into the 3×3 block and get reads it back.
 * Quaternion and matrix products compose in the same order, so either form can be used along a
 * chain of frames. Zero-length axes and singular matrices fall back to the identity, and element
 * indices are not range-checked.
 */
#pragma once

// Engine math in the row-vector convention: a point p of a child frame maps to
// p·M in its parent, translation lives in elements 12 to 14 (row 3), and
// mult(A, B) = A·B applies A first, then B.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>

namespace zelk {

using TimeStamp = double;

template <typename T>
class Vec2T {
public:
  Vec2T() = default;
  Vec2T(T x, T y) : v{x, y} {}
  T x() const { return v[0]; }
  T y() const { return v[1]; }
  T& operator[](std::size_t i) { return v[i]; }
  T operator[](std::size_t i) const { return v[i]; }
  bool operator==(const Vec2T&) const = default;

private:
  T v[2]{};
};

template <typename T>
class Vec3T {
public:
  Vec3T() = default;
  Vec3T(T x, T y, T z) : v{x, y, z} {}
  // Explicit because a conversion such as double to float can lose precision.
  template <typename U>
  explicit Vec3T(const Vec3T<U>& o) : v{T(o[0]), T(o[1]), T(o[2])} {}

  T x() const { return v[0]; }
  T y() const { return v[1]; }
  T z() const { return v[2]; }
  T& x() { return v[0]; }
  T& y() { return v[1]; }
  T& z() { return v[2]; }
  T& operator[](std::size_t i) { return v[i]; }
  T operator[](std::size_t i) const { return v[i]; }
  void set(T x, T y, T z) { v[0] = x; v[1] = y; v[2] = z; }

  Vec3T operator+(const Vec3T& o) const { return {v[0] + o[0], v[1] + o[1], v[2] + o[2]}; }
  Vec3T operator-(const Vec3T& o) const { return {v[0] - o[0], v[1] - o[1], v[2] - o[2]}; }
  Vec3T operator-() const { return {-v[0], -v[1], -v[2]}; }
  Vec3T operator*(T s) const { return {v[0] * s, v[1] * s, v[2] * s}; }
  Vec3T operator/(T s) const { return {v[0] / s, v[1] / s, v[2] / s}; }
  Vec3T& operator+=(const Vec3T& o) { return *this = *this + o; }
  Vec3T& operator-=(const Vec3T& o) { return *this = *this - o; }
  /// Dot product.
  T operator*(const Vec3T& o) const { return v[0] * o[0] + v[1] * o[1] + v[2] * o[2]; }
  /// Cross product.
  Vec3T operator^(const Vec3T& o) const {
    // In C++ `^` binds more loosely than `+`, `-`, `*`, `<<` and `==`, so a cross product inside a
    // larger expression needs its own parentheses.
    return {v[1] * o[2] - v[2] * o[1], v[2] * o[0] - v[0] * o[2], v[0] * o[1] - v[1] * o[0]};
  }
  T length() const {
    const T l = std::sqrt(length2());
    // Components so large that their squares overflow still have a length.
    return std::isinf(l) ? std::hypot(v[0], v[1], v[2]) : l;
  }
  T length2() const { return *this * *this; }
  // Returns the length from before the division. A zero vector stays as it is and returns 0, which
  // the setRotate functions use to detect an axis or direction that points nowhere.
  T normalize() {
    T len = length();
    if (len > T(0)) *this = *this / len;
    return len;
  }
  // Compares components exactly, with no tolerance; a vector holding a NaN is unequal even to
  // itself.
  bool operator==(const Vec3T&) const = default;

  static Vec3T X_AXIS() { return {1, 0, 0}; }
  static Vec3T Y_AXIS() { return {0, 1, 0}; }
  static Vec3T Z_AXIS() { return {0, 0, 1}; }

private:
  T v[3]{};
};

template <typename T>
class Vec4T {
public:
  Vec4T() = default;
  Vec4T(T x, T y, T z, T w) : v{x, y, z, w} {}
  T x() const { return v[0]; }
  T y() const { return v[1]; }
  T z() const { return v[2]; }
  T w() const { return v[3]; }
  T& operator[](std::size_t i) { return v[i]; }
  T operator[](std::size_t i) const { return v[i]; }
  bool operator==(const Vec4T&) const = default;

private:
  T v[4]{};
};

/// Unit quaternion (x, y, z, w). `a * b` rotates by a first, then by b, as
/// matrices do in the row-vector convention.
template <typename T>
class QuatT {
public:
  QuatT() = default;  ///< identity
  // The components are stored as given. conj and rotate rely on unit length, so normalize a
  // quaternion built from inexact numbers before using them.
  QuatT(T x, T y, T z, T w) : v{x, y, z, w} {}
  /// Rotation by `angle` radians about `axis`.
  QuatT(T angle, const Vec3T<T>& axis) { setRotate(angle, axis); }

  T x() const { return v[0]; }
  T y() const { return v[1]; }
  T z() const { return v[2]; }
  T w() const { return v[3]; }
  T& operator[](std::size_t i) { return v[i]; }
  T operator[](std::size_t i) const { return v[i]; }

  void setRotate(T angle, const Vec3T<T>& axis) {
    Vec3T<T> a = axis;
    // The call inside the test also scales `a` to unit length, so the axis may come in at any
    // length.
    if (a.normalize() == T(0)) { *this = QuatT(); return; }
    // A quaternion holds the half angle: a quarter turn about Z has s = sin(π/4) ≈ 0.7071 and
    // becomes (0, 0, 0.7071, 0.7071).
    T s = std::sin(angle / 2);
    *this = QuatT(a[0] * s, a[1] * s, a[2] * s, std::cos(angle / 2));
  }
  /// Shortest-arc rotation that carries `from` onto `to`.
  void setRotate(const Vec3T<T>& from, const Vec3T<T>& to);

  // This is the inverse rotation for a unit quaternion; at other lengths the true inverse would
  // also need dividing by the squared length.
  QuatT conj() const { return {-v[0], -v[1], -v[2], v[3]}; }
  T length() const { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]); }
  void normalize() {
    T len = length();
    if (len > T(0)) for (auto& c : v) c /= len;
  }
  /// The vector rotated by this quaternion.
  Vec3T<T> rotate(const Vec3T<T>& p) const {
    // Expands the product q·p·q⁻¹ into two cross products, with t = 2(u × p). For a quarter turn
    // about Z and p = (1, 0, 0), t is (0, 1.414, 0), p + t·w is (1, 1, 0) and u × t is (-1, 0, 0),
    // which add up to (0, 1, 0).
    Vec3T<T> u(v[0], v[1], v[2]);
    Vec3T<T> t = (u ^ p) * T(2);
    return p + t * v[3] + (u ^ t);
  }
  // The operands are swapped on purpose: hamilton applies its second argument first, while `a * b`
  // here must apply a first, as the matrix product does.
  QuatT operator*(const QuatT& b) const { return hamilton(b, *this); }
  /// Hamilton product p·q (q applied first).
  static QuatT hamilton(const QuatT& p, const QuatT& q) {
    return {p.w() * q.x() + p.x() * q.w() + p.y() * q.z() - p.z() * q.y(),
            p.w() * q.y() - p.x() * q.z() + p.y() * q.w() + p.z() * q.x(),
            p.w() * q.z() + p.x() * q.y() - p.y() * q.x() + p.z() * q.w(),
            p.w() * q.w() - p.x() * q.x() - p.y() * q.y() - p.z() * q.z()};
  }
  // q and -q describe the same rotation but compare unequal.
  bool operator==(const QuatT&) const = default;

private:
  T v[4]{0, 0, 0, 1};
};

template <typename T>
void QuatT<T>::setRotate(const Vec3T<T>& from, const Vec3T<T>& to) {
  Vec3T<T> a = from, b = to;
  if (a.normalize() == T(0) || b.normalize() == T(0)) { *this = QuatT(); return; }
  // Both vectors have unit length by now, so d is the cosine of the angle between them.
  T d = a * b;
  if (d >= T(1) - T(1e-12)) { *this = QuatT(); return; }
  // Near a half turn both the cross product and 1 + d approach zero, leaving the general formula
  // below nothing to normalise, so the axis is chosen here instead.
  if (d <= T(-1) + T(1e-12)) {
    // Opposite vectors: half a turn about any axis perpendicular to `from`.
    Vec3T<T> axis = Vec3T<T>::X_AXIS() ^ a;
    // X × a vanishes when `from` lies along X, and Y then serves instead. Turning X onto -X gives
    // the axis Y × X = (0, 0, -1) and the quaternion (0, 0, -1, 0).
    if (axis.length2() < T(1e-12)) axis = Vec3T<T>::Y_AXIS() ^ a;
    axis.normalize();
    *this = QuatT(axis[0], axis[1], axis[2], T(0));
    return;
  }
  // The cross product has length sin θ and d is cos θ, so (c, 1 + d) points the same way as
  // (axis·sin(θ/2), cos(θ/2)) and needs no trigonometry. From X to Y it is (0, 0, 1, 1), which
  // normalises to (0, 0, 0.7071, 0.7071).
  Vec3T<T> c = a ^ b;
  *this = QuatT(c[0], c[1], c[2], T(1) + d);
  // Removes the common factor 2·cos(θ/2).
  normalize();
}

template <typename T>
class Matrix3x3T {
public:
  // The array starts at zero and only the diagonal is filled in, so a default matrix is the
  // identity, whereas a default vector is zero.
  Matrix3x3T() { for (int i = 0; i < 3; ++i) m[i][i] = T(1); }
  Matrix3x3T(T e00, T e01, T e02, T e10, T e11, T e12, T e20, T e21, T e22)
      : m{{e00, e01, e02}, {e10, e11, e12}, {e20, e21, e22}} {}
  static Matrix3x3T diag(const Vec3T<T>& d) { return {d[0], 0, 0, 0, d[1], 0, 0, 0, d[2]}; }

  T& operator()(std::size_t row, std::size_t col) { return m[row][col]; }
  T operator()(std::size_t row, std::size_t col) const { return m[row][col]; }
  T at(std::size_t row, std::size_t col) const { return m[row][col]; }

  Matrix3x3T operator*(const Matrix3x3T& o) const {
    // The loop below adds into r, so r has to start from explicit zeros; the default constructor
    // would leave an extra 1 on the diagonal.
    Matrix3x3T r(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r.m[i][j] += m[i][k] * o.m[k][j];
    return r;
  }
  Matrix3x3T transpose() const {
    return {m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]};
  }
  // Expands along the first row. The affine inverse tests this value against zero before dividing
  // by it.
  T determinant() const {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }
  bool operator==(const Matrix3x3T&) const = default;

protected:
  T m[3][3]{};
};

/// Row vector times matrix.
template <typename T>
Vec3T<T> operator*(const Vec3T<T>& p, const Matrix3x3T<T>& a) {
  return {p[0] * a(0, 0) + p[1] * a(1, 0) + p[2] * a(2, 0), p[0] * a(0, 1) + p[1] * a(1, 1) + p[2] * a(2, 1),
          p[0] * a(0, 2) + p[1] * a(1, 2) + p[2] * a(2, 2)};
}

/// Symmetric 3×3 matrix (inertia tensors). Made from a full matrix, it keeps
/// the upper triangle and mirrors it, so the six independent entries are
/// those at (0,0), (0,1), (0,2), (1,1), (1,2) and (2,2).
template <typename T>
class SPDMatrix3x3T : public Matrix3x3T<T> {
public:
  SPDMatrix3x3T() = default;
  explicit SPDMatrix3x3T(const Matrix3x3T<T>& a) : Matrix3x3T<T>(a) {
    // Mirroring happens only at construction. A later write through operator() changes a single
    // entry, so whoever writes off the diagonal has to set both halves to keep the matrix
    // symmetric.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < i; ++j) this->m[i][j] = this->m[j][i];
  }
  explicit SPDMatrix3x3T(const Vec3T<T>& diagonal) : Matrix3x3T<T>(Matrix3x3T<T>::diag(diagonal)) {}
};

template <typename T>
class Matrix4x4T {
public:
  Matrix4x4T() { makeIdentity(); }

  void makeIdentity() {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) m[i][j] = i == j ? T(1) : T(0);
  }
  T& operator()(std::size_t row, std::size_t col) { return m[row][col]; }
  T operator()(std::size_t row, std::size_t col) const { return m[row][col]; }
  /// The sixteen elements in row order.
  const T* ptr() const { return &m[0][0]; }

  /// Sets the rotation block from a quaternion; the translation stays.
  void setRotate(const QuatT<T>& q);
  /// The rotation of the 3×3 block as a quaternion.
  void get(QuatT<T>& q) const;
  QuatT<T> getRotate() const { QuatT<T> q; get(q); return q; }
  // Touches only the first three elements of row 3, so rotation and translation can be set in
  // either order.
  void setTranslate(const Vec3T<T>& t) { m[3][0] = t[0]; m[3][1] = t[1]; m[3][2] = t[2]; }
  void setTranslate(T x, T y, T z) { setTranslate(Vec3T<T>(x, y, z)); }
  Vec3T<T> getTranslate() const { return {m[3][0], m[3][1], m[3][2]}; }

  static Matrix4x4T mult(const Matrix4x4T& a, const Matrix4x4T& b) {
    Matrix4x4T r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        T s = 0;
        for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
        r.m[i][j] = s;
      }
    return r;
  }
  Matrix4x4T operator*(const Matrix4x4T& o) const { return mult(*this, o); }
  /// Point transform p·M (with the translation).
  Vec3T<T> preMult(const Vec3T<T>& p) const {
    // The fourth coordinate of p counts as 1 and there is no division by a resulting w, so the
    // last column has to be (0, 0, 0, 1) for this to be the full transform.
    return {p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0],
            p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1],
            p[0] * m[0][2] + p[1] * m[1][2] + p[2] * m[2][2] + m[3][2]};
  }
  /// Direction transform d·R (no translation).
  Vec3T<T> transform3x3(const Vec3T<T>& d) const {
    return {d[0] * m[0][0] + d[1] * m[1][0] + d[2] * m[2][0], d[0] * m[0][1] + d[1] * m[1][1] + d[2] * m[2][1],
            d[0] * m[0][2] + d[1] * m[1][2] + d[2] * m[2][2]};
  }
  bool operator==(const Matrix4x4T&) const = default;

protected:
  T m[4][4];
};

template <typename T>
void Matrix4x4T<T>::setRotate(const QuatT<T>& q) {
  T x = q.x(), y = q.y(), z = q.z(), w = q.w();
  // A quaternion that is not of unit length (one read from rounded text)
  // gives the rotation of its direction, never a scaled block; a zero one
  // the identity.
  const T norm = x * x + y * y + z * z + w * w;
  // With unit length s is 2, the usual factor. For (0, 0, 2, 2) norm is 8 and s is 0.25, so
  // m[0][0] = 1 - 0.25·4 = 0 and m[0][1] = 0.25·4 = 1: the same quarter turn as the unit
  // quaternion gives.
  const T s = norm > T(0) ? T(2) / norm : T(0);
  // The transpose of the column-vector rotation matrix: v·M rotates v by q.
  m[0][0] = 1 - s * (y * y + z * z); m[0][1] = s * (x * y + z * w);     m[0][2] = s * (x * z - y * w);
  m[1][0] = s * (x * y - z * w);     m[1][1] = 1 - s * (x * x + z * z); m[1][2] = s * (y * z + x * w);
  m[2][0] = s * (x * z + y * w);     m[2][1] = s * (y * z - x * w);     m[2][2] = 1 - s * (x * x + y * y);
}

template <typename T>
void Matrix4x4T<T>::get(QuatT<T>& q) const {
  // r(i, j) is the column-vector matrix, the transpose of the stored block.
  auto r = [this](int i, int j) { return m[j][i]; };
  // For a rotation the trace equals 4w² - 1. The branches pick a component that is well away from
  // zero, because the other three are found by dividing by it; taking w every time would break
  // down near half turns.
  T trace = r(0, 0) + r(1, 1) + r(2, 2);
  if (trace > 0) {
    // trace + 1 is 4w², so s is 4w and each difference of mirrored elements, such as 4wx, divided
    // by s gives one component.
    T s = std::sqrt(trace + 1) * 2;
    q = QuatT<T>((r(2, 1) - r(1, 2)) / s, (r(0, 2) - r(2, 0)) / s, (r(1, 0) - r(0, 1)) / s, s / 4);
  } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
    // The same scheme with x in the lead: the sum under the root is 4x², so s is 4x. The next two
    // branches do this for y and z.
    T s = std::sqrt(1 + r(0, 0) - r(1, 1) - r(2, 2)) * 2;
    q = QuatT<T>(s / 4, (r(0, 1) + r(1, 0)) / s, (r(0, 2) + r(2, 0)) / s, (r(2, 1) - r(1, 2)) / s);
  } else if (r(1, 1) > r(2, 2)) {
    T s = std::sqrt(1 + r(1, 1) - r(0, 0) - r(2, 2)) * 2;
    q = QuatT<T>((r(0, 1) + r(1, 0)) / s, s / 4, (r(1, 2) + r(2, 1)) / s, (r(0, 2) - r(2, 0)) / s);
  } else {
    // A half turn about Z has the diagonal (-1, -1, 1) and trace -1, so it ends up here: s = √4·2
    // = 4, z = 1 and w = 0.
    T s = std::sqrt(1 + r(2, 2) - r(0, 0) - r(1, 1)) * 2;
    q = QuatT<T>((r(0, 2) + r(2, 0)) / s, (r(1, 2) + r(2, 1)) / s, s / 4, (r(1, 0) - r(0, 1)) / s);
  }
  // Takes out the small length error left by rounding or by a block that is not quite orthonormal.
  q.normalize();
}

/// A 4×4 transform whose last column is (0, 0, 0, 1).
template <typename T>
class AffineMatrix4x4T : public Matrix4x4T<T> {
public:
  AffineMatrix4x4T() = default;
  // The base constructor has already made the identity, which supplies the last column; these two
  // calls fill in the rest. Points are rotated first and then moved by t.
  AffineMatrix4x4T(const QuatT<T>& q, const Vec3T<T>& t) { this->setRotate(q); this->setTranslate(t); }
  // The last column is copied without a check, so `o` must already be affine. Explicit, so that a
  // general matrix does not turn into an affine one unnoticed.
  explicit AffineMatrix4x4T(const Matrix4x4T<T>& o) : Matrix4x4T<T>(o) {}

  static AffineMatrix4x4T rotate(const QuatT<T>& q) { return AffineMatrix4x4T(q, Vec3T<T>()); }
  static AffineMatrix4x4T translate(const Vec3T<T>& t) { return AffineMatrix4x4T(QuatT<T>(), t); }
  static AffineMatrix4x4T translate(T x, T y, T z) { return translate(Vec3T<T>(x, y, z)); }
  // The product of two affine matrices is affine again, so wrapping the general product keeps the
  // last column intact. This hides the base class's mult and keeps the result type affine.
  static AffineMatrix4x4T mult(const AffineMatrix4x4T& a, const AffineMatrix4x4T& b) {
    return AffineMatrix4x4T(Matrix4x4T<T>::mult(a, b));
  }
  AffineMatrix4x4T operator*(const AffineMatrix4x4T& o) const { return mult(*this, o); }

  /// Inverse of the affine map (the 3×3 block need not be orthonormal).
  AffineMatrix4x4T inverse() const;
};

template <typename T>
AffineMatrix4x4T<T> AffineMatrix4x4T<T>::inverse() const {
  Matrix3x3T<T> a(this->m[0][0], this->m[0][1], this->m[0][2], this->m[1][0], this->m[1][1], this->m[1][2],
                  this->m[2][0], this->m[2][1], this->m[2][2]);
  // Compared with exactly zero below: a tiny determinant is still divided by and gives very large
  // entries. A caller that must tell a singular matrix from a true identity has to check the
  // determinant itself.
  T det = a.determinant();
  AffineMatrix4x4T r;
  if (det == T(0)) return r;  // singular: the identity, never NaNs
  auto c = [&a](int i, int j) { return a(i, j); };
  // The transposed cofactors over the determinant, which also holds for blocks with scale or
  // shear, where a plain transpose would be wrong.
  Matrix3x3T<T> inv((c(1, 1) * c(2, 2) - c(1, 2) * c(2, 1)) / det, (c(0, 2) * c(2, 1) - c(0, 1) * c(2, 2)) / det,
                    (c(0, 1) * c(1, 2) - c(0, 2) * c(1, 1)) / det, (c(1, 2) * c(2, 0) - c(1, 0) * c(2, 2)) / det,
                    (c(0, 0) * c(2, 2) - c(0, 2) * c(2, 0)) / det, (c(0, 2) * c(1, 0) - c(0, 0) * c(1, 2)) / det,
                    (c(1, 0) * c(2, 1) - c(1, 1) * c(2, 0)) / det, (c(0, 1) * c(2, 0) - c(0, 0) * c(2, 1)) / det,
                    (c(0, 0) * c(1, 1) - c(0, 1) * c(1, 0)) / det);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = inv(i, j);
  // From p' = p·A + t follows p = p'·A⁻¹ - t·A⁻¹, so the translation must go through the inverted
  // block. With a scale of 2 and t = (4, 0, 0) it becomes (-2, 0, 0): x = 1 maps to 6, and 6·0.5 -
  // 2 is 1 again.
  Vec3T<T> t = -(this->getTranslate() * inv);
  r.setTranslate(t);
  return r;
}

/// Point p·M.
template <typename T>
Vec3T<T> operator*(const Vec3T<T>& p, const Matrix4x4T<T>& a) { return a.preMult(p); }

/// A segment between two points.
template <typename V>
class LineT {
public:
  LineT() = default;
  LineT(const V& p1, const V& p2) : mP1(p1), mP2(p2) {}
  const V& p1() const { return mP1; }
  const V& p2() const { return mP2; }
  // The end points are ordered: the same segment with its ends swapped compares unequal.
  bool operator==(const LineT&) const = default;

private:
  V mP1{}, mP2{};
};

/// A closed interval [lower, upper]; the default is unbounded.
template <typename T>
class Range {
public:
  Range() = default;
  // The bounds are not sorted or checked; a reversed pair such as (1, 0) gives a range that
  // contains nothing.
  Range(T lower, T upper) : mLower(lower), mUpper(upper) {}
  T lower() const { return mLower; }
  T upper() const { return mUpper; }
  T& lower() { return mLower; }
  T& upper() { return mUpper; }
  // Both ends belong to the range. A NaN fails both comparisons, so it is outside even the
  // unbounded default.
  bool contains(T v) const { return v >= mLower && v <= mUpper; }
  bool operator==(const Range&) const = default;

private:
  // T needs a real infinity: for an integer type infinity() returns 0, and the default range would
  // be [0, 0].
  T mLower = -std::numeric_limits<T>::infinity();
  T mUpper = std::numeric_limits<T>::infinity();
};

// Printing, for logs and test failures: "(x, y, z)", "[lower, upper]".
template <typename T>
std::ostream& operator<<(std::ostream& os, const Vec2T<T>& v) { return os << '(' << v[0] << ", " << v[1] << ')'; }
template <typename T>
std::ostream& operator<<(std::ostream& os, const Vec3T<T>& v) {
  return os << '(' << v[0] << ", " << v[1] << ", " << v[2] << ')';
}
template <typename T>
std::ostream& operator<<(std::ostream& os, const Vec4T<T>& v) {
  return os << '(' << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3] << ')';
}
// Prints w last, in storage order. Like the other printers it uses the stream's current precision,
// so the text may be rounded.
template <typename T>
std::ostream& operator<<(std::ostream& os, const QuatT<T>& q) {
  return os << '(' << q[0] << ", " << q[1] << ", " << q[2] << ", " << q[3] << ')';
}
template <typename T>
std::ostream& operator<<(std::ostream& os, const Range<T>& r) { return os << '[' << r.lower() << ", " << r.upper() << ']'; }

using Vec2 = Vec2T<double>;
using Vec3 = Vec3T<double>;
using Vec3f = Vec3T<float>;
using Vec4 = Vec4T<double>;
using Vec4f = Vec4T<float>;
using Quat = QuatT<double>;
using Matrix3x3 = Matrix3x3T<double>;
using SPDMatrix3x3 = SPDMatrix3x3T<double>;
using Matrix4x4 = Matrix4x4T<double>;
using AffineMatrix4x4 = AffineMatrix4x4T<double>;
using Line = LineT<Vec3>;
using RangeReal = Range<double>;

}  // namespace zelk
