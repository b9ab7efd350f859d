// Natives of Matrix3x3 and Matrix4x4: construction, products, the affine
// form of a transform and the extraction of its translation and rotation.
#include <cmath>
#include <stdexcept>
#include <string>

#include <tavrin/Math/Checks.h>
#include <tavrin/Math/Matrix3x3.h>
#include <tavrin/Math/Matrix4x4.h>
#include <tavrin/Math/PoseObjects.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>

namespace tavrin::Math {

using detail::deref;

namespace {

// Refuses a row or column list shorter than the matrix, instead of reading
// past its end.
void requireLength(const std::vector<double>& list, std::size_t n, const char* operation) {
  // Only a short list is refused; a longer one passes, and the callers read just its first n
  // elements.
  if (list.size() < n) {
    throw std::runtime_error(std::string(operation) + ": a list holds " + std::to_string(list.size()) +
                             " elements, " + std::to_string(n) + " are needed");
  }
}

}  // namespace

// Fills e row by row, so the element in row r and column c lands at e[r * 3 + c]: e12 is e[5].
// from_row_major takes the same order, which lets the operators below unpack, compute on plain
// arrays and repack.
void Matrix3x3::elements(double (&e)[9]) const {
  const double values[9] = {e00_, e01_, e02_, e10_, e11_, e12_, e20_, e21_, e22_};
  for (int i = 0; i < 9; ++i) e[i] = values[i];
}

// The one place where a 3×3 matrix gets its elements: from_rows, from_columns, diag and the
// operators all end here, so a change of the parameter order has to be made in each of them.
std::shared_ptr<Matrix3x3> Matrix3x3::from_row_major(double e00, double e01, double e02, double e10, double e11,
                                                     double e12, double e20, double e21, double e22) {
  auto m = std::make_shared<Matrix3x3>();
  m->e00_ = e00, m->e01_ = e01, m->e02_ = e02;
  m->e10_ = e10, m->e11_ = e11, m->e12_ = e12;
  m->e20_ = e20, m->e21_ = e21, m->e22_ = e22;
  return m;
}

std::shared_ptr<Matrix3x3> Matrix3x3::from_rows(std::vector<double> r0, std::vector<double> r1,
                                                std::vector<double> r2) {
  // All three lists are checked before the first index, because operator[] on a vector does no
  // bounds check of its own.
  for (const auto* row : {&r0, &r1, &r2}) requireLength(*row, 3, "Math::Matrix3x3::from_rows");
  return from_row_major(r0[0], r0[1], r0[2], r1[0], r1[1], r1[2], r2[0], r2[1], r2[2]);
}

std::shared_ptr<Matrix3x3> Matrix3x3::from_columns(std::vector<double> c0, std::vector<double> c1,
                                                   std::vector<double> c2) {
  for (const auto* column : {&c0, &c1, &c2}) requireLength(*column, 3, "Math::Matrix3x3::from_columns");
  // The arguments go in by rows, so each group of three takes one element from every column. With
  // c0 = {1, 2, 3} the first, fourth and seventh arguments are 1, 2 and 3, which become e00, e10
  // and e20.
  return from_row_major(c0[0], c1[0], c2[0], c0[1], c1[1], c2[1], c0[2], c1[2], c2[2]);
}

std::shared_ptr<Matrix3x3> Matrix3x3::diag(double d0, double d1, double d2) {
  return from_row_major(d0, 0, 0, 0, d1, 0, 0, 0, d2);
}

namespace {

// A new 3×3 matrix of combine applied to the elements of both operands.
template <typename Combine>
std::shared_ptr<Matrix3x3> elementWise(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b,
                                       const char* operation, Combine combine) {
  // Both operands are resolved before any arithmetic, the left one first; operation is the text
  // that names the operator in an error.
  const Matrix3x3& l = deref(a, operation);
  const Matrix3x3& r = deref(b, operation);
  double x[9], y[9], e[9];
  l.elements(x), r.elements(y);
  // The operands were unpacked into their own arrays, so a and b may be the same object, and
  // neither is changed.
  for (int i = 0; i < 9; ++i) e[i] = combine(x[i], y[i]);
  return Matrix3x3::from_row_major(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
}

}  // namespace

std::shared_ptr<Matrix3x3> operator+(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b) {
  return elementWise(a, b, "Math.Matrix3x3 + Math.Matrix3x3", [](double l, double r) { return l + r; });
}

std::shared_ptr<Matrix3x3> operator-(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b) {
  return elementWise(a, b, "Math.Matrix3x3 - Math.Matrix3x3", [](double l, double r) { return l - r; });
}

std::shared_ptr<Matrix3x3> operator*(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Matrix3x3>& b) {
  const Matrix3x3& l = deref(a, "Math.Matrix3x3 * Math.Matrix3x3");
  const Matrix3x3& r = deref(b, "Math.Matrix3x3 * Math.Matrix3x3");
  double x[9], y[9], e[9];
  l.elements(x), r.elements(y);
  // x must hold the left operand and y the right one: the matrix product is not commutative. The
  // result goes to a third array, so no element is overwritten while it is still needed.
  detail::multiply<3>(x, y, e);
  return Matrix3x3::from_row_major(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
}

// Treats v as a column vector: each component of the result is the dot product of one row with v.
// For the rows (0, -1, 0), (1, 0, 0), (0, 0, 1) and v = (1, 0, 0) the result is (0, 1, 0).
std::shared_ptr<Vec3> operator*(const std::shared_ptr<Matrix3x3>& a, const std::shared_ptr<Vec3>& v) {
  const Matrix3x3& m = deref(a, "Math.Matrix3x3 * Math.Vec3");
  const Vec3& p = deref(v, "Math.Matrix3x3 * Math.Vec3");
  return Vec3::from_xyz(m.e00() * p.x() + m.e01() * p.y() + m.e02() * p.z(),
                        m.e10() * p.x() + m.e11() * p.y() + m.e12() * p.z(),
                        m.e20() * p.x() + m.e21() * p.y() + m.e22() * p.z());
}

// The 4×4 counterpart, with row r and column c at e[r * 4 + c]. The pose functions rely on this
// layout: they expect the translation at indices 3, 7 and 11.
void Matrix4x4::elements(double (&e)[16]) const {
  const double values[16] = {e00_, e01_, e02_, e03_, e10_, e11_, e12_, e13_,
                             e20_, e21_, e22_, e23_, e30_, e31_, e32_, e33_};
  for (int i = 0; i < 16; ++i) e[i] = values[i];
}

// The exact reverse of elements(): both must list the fields in the same order, or copy() and the
// operators would shuffle elements.
std::shared_ptr<Matrix4x4> Matrix4x4::fromElements(const double (&e)[16]) {
  auto m = std::make_shared<Matrix4x4>();
  m->e00_ = e[0], m->e01_ = e[1], m->e02_ = e[2], m->e03_ = e[3];
  m->e10_ = e[4], m->e11_ = e[5], m->e12_ = e[6], m->e13_ = e[7];
  m->e20_ = e[8], m->e21_ = e[9], m->e22_ = e[10], m->e23_ = e[11];
  m->e30_ = e[12], m->e31_ = e[13], m->e32_ = e[14], m->e33_ = e[15];
  return m;
}

std::shared_ptr<Matrix4x4> Matrix4x4::from_row_major(double e00, double e01, double e02, double e03, double e10,
                                                     double e11, double e12, double e13, double e20, double e21,
                                                     double e22, double e23, double e30, double e31, double e32,
                                                     double e33) {
  // The braced list becomes a temporary array of 16 that lives until the call returns;
  // fromElements copies out of it and keeps no reference.
  return fromElements({e00, e01, e02, e03, e10, e11, e12, e13, e20, e21, e22, e23, e30, e31, e32, e33});
}

std::shared_ptr<Matrix4x4> Matrix4x4::from_rows(std::vector<double> r0, std::vector<double> r1,
                                                std::vector<double> r2, std::vector<double> r3) {
  const std::vector<double>* rows[4] = {&r0, &r1, &r2, &r3};
  double e[16];
  for (int r = 0; r < 4; ++r) {
    // Each row is checked just before it is read; a short one throws before any matrix has been
    // made.
    requireLength(*rows[r], 4, "Math::Matrix4x4::from_rows");
    for (int c = 0; c < 4; ++c) e[r * 4 + c] = (*rows[r])[c];
  }
  return fromElements(e);
}

std::shared_ptr<Matrix4x4> Matrix4x4::from_columns(std::vector<double> c0, std::vector<double> c1,
                                                   std::vector<double> c2, std::vector<double> c3) {
  const std::vector<double>* columns[4] = {&c0, &c1, &c2, &c3};
  double e[16];
  for (int c = 0; c < 4; ++c) {
    requireLength(*columns[c], 4, "Math::Matrix4x4::from_columns");
    // Here the list index is the row and c stays fixed, so the writes step through e four apart.
    // Element 1 of c3 goes to e[1 * 4 + 3] = e[7], which is e13.
    for (int r = 0; r < 4; ++r) e[r * 4 + c] = (*columns[c])[r];
  }
  return fromElements(e);
}

// The quaternion need not have unit length, as its elements are computed from a normalised copy:
// (0, 0, 0, 2) gives the same matrix as (0, 0, 0, 1). The position fills the last column and the
// bottom row is 0, 0, 0, 1.
std::shared_ptr<Matrix4x4> Matrix4x4::from_vec3_quat(std::shared_ptr<Vec3> position, std::shared_ptr<Quat> rotation) {
  double e[16];
  affineElements(deref(position, "Math::Matrix4x4::from_vec3_quat"), deref(rotation, "Math::Matrix4x4::from_vec3_quat"),
                 e);
  return fromElements(e);
}

// The elements of from_vec3_quat without making the matrix or the normalised
// quaternion as objects: transforms call this on every operation.
void Matrix4x4::affineElements(const Vec3& p, const Quat& q, double (&e)[16]) {
  pose::affineElements(pose::point(p), pose::rotation(q), e);
}

std::shared_ptr<Matrix4x4> Matrix4x4::transpose() const {
  double x[16], e[16];
  elements(x);
  // i / 4 is the row and i % 4 the column of the target, and the source index swaps them. For i =
  // 7 (row 1, column 3) it reads x[3 * 4 + 1] = x[13], so e13 receives the old e31.
  for (int i = 0; i < 16; ++i) e[i] = x[(i % 4) * 4 + i / 4];
  return fromElements(e);
}

std::shared_ptr<Matrix4x4> Matrix4x4::copy() const {
  double e[16];
  elements(e);
  return fromElements(e);
}

// Reads the top three elements of the last column as they stand. The bottom row is not consulted,
// so there is no division by e33.
std::shared_ptr<Vec3> Matrix4x4::get_affine_translation() const { return Vec3::from_xyz(e03_, e13_, e23_); }

std::shared_ptr<Quat> Matrix4x4::get_affine_rotation() const {
  double e[16];
  elements(e);
  return affineRotation(e);
}

// Uses only the upper left 3×3 block, and presumes that it is a pure rotation: the formulas behind
// it do not take out scale or shear. Translation and bottom row have no influence on the result.
std::shared_ptr<Quat> Matrix4x4::affineRotation(const double (&m)[16]) {
  return pose::quat(pose::affineRotation(m));
}

namespace {

// The 4×4 overload of the helper above; the type of the operands selects between the two.
template <typename Combine>
std::shared_ptr<Matrix4x4> elementWise(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b,
                                       const char* operation, Combine combine) {
  const Matrix4x4& l = deref(a, operation);
  const Matrix4x4& r = deref(b, operation);
  double x[16], y[16], e[16];
  l.elements(x), r.elements(y);
  for (int i = 0; i < 16; ++i) e[i] = combine(x[i], y[i]);
  return Matrix4x4::fromElements(e);
}

}  // namespace

std::shared_ptr<Matrix4x4> operator+(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b) {
  return elementWise(a, b, "Math.Matrix4x4 + Math.Matrix4x4", [](double l, double r) { return l + r; });
}

std::shared_ptr<Matrix4x4> operator-(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b) {
  return elementWise(a, b, "Math.Matrix4x4 - Math.Matrix4x4", [](double l, double r) { return l - r; });
}

// With column vectors the right operand acts first: (a * b) applied to p equals a applied to (b
// applied to p). Swapping x and y below would reverse the order of combined transforms.
std::shared_ptr<Matrix4x4> operator*(const std::shared_ptr<Matrix4x4>& a, const std::shared_ptr<Matrix4x4>& b) {
  const Matrix4x4& l = deref(a, "Math.Matrix4x4 * Math.Matrix4x4");
  const Matrix4x4& r = deref(b, "Math.Matrix4x4 * Math.Matrix4x4");
  double x[16], y[16], e[16];
  l.elements(x), r.elements(y);
  detail::multiply<4>(x, y, e);
  return Matrix4x4::fromElements(e);
}

}  // namespace tavrin::Math
