// Literal and assignment builders of the exporter: every value it writes is a
// member path assigned a literal, in one textual form.

#include <spdlog/spdlog.h>
#include <zelktavrin/ZelkToTavrinMapper.h>
#include <zelktavrin/detail/ExportNodes.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

namespace zelktavrin {

using namespace detail;
using tavrin::Token;
using tavrin::TokenType;

Token ZelkToTavrinMapper::realToken(double value) const {
  if (!std::isfinite(value)) {
    std::ostringstream out;
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(precision);
    out << value;
    return Token(TokenType::Number, out.str(), 0, 0);
  }
  char buffer[kMaxRealText];
  return Token(TokenType::Number, std::string(buffer, writeReal(buffer, value)), 0, 0);
}

// Fixed notation rounds exactly, as a stream set to std::fixed does. It is
// kept wherever it carries the value to `precision` significant digits: from
// 0.1 up, for every decimal it writes exactly (0.05, 0.000012), and at
// precision 0. A smaller value would lose its leading digits, down to 0 (a
// negligible mass of 1e-14 would read back as no mass): it is written in
// exponent form with `precision` digits after the first, trailing zeros and
// the exponent's leading zeros dropped ("1.234568e-7", "1e-14"), as the
// lexer reads it. The choice hangs on the value's size, so what is read back
// of either form is written in the same form again.
//
// A coordinate of a mesh is one of a whole of size `scale`: it is written
// in fixed notation when the whole is, to the whole's accuracy, and one that
// rounds to zero at it (the noise of a transform) is a zero without a sign.
char* ZelkToTavrinMapper::writeReal(char* at, double value, double scale) const {
  const int digits = static_cast<int>(precision);
  char* const last = at + kMaxRealText;
  char* end = std::to_chars(at, last, value, std::chars_format::fixed, digits).ptr;
  if (digits == 0 || std::abs(value) >= 0.1) return end;
  if (scale >= 0.1) {
    if (*at == '-' && value != 0 && std::all_of(at + 1, end, [](char c) { return c == '0' || c == '.'; }))
      end = std::copy(at + 1, end, at);
    return end;
  }
  double written = 0;
  std::from_chars(at, end, written);
  if (written == value) return end;
  end = std::to_chars(at, last, value, std::chars_format::scientific, digits).ptr;
  char* const exponent = std::find(at, end, 'e');
  char* mantissa = exponent;
  if (std::find(at, exponent, '.') != exponent) {
    while (mantissa[-1] == '0') --mantissa;
    if (mantissa[-1] == '.') --mantissa;
  }
  *mantissa++ = 'e';
  const char* from = exponent + 1;
  if (*from == '+') ++from;  // never: a value written this way is below 1
  else if (*from == '-') *mantissa++ = *from++;
  while (from + 1 < end && *from == '0') ++from;
  return std::copy(from, static_cast<const char*>(end), mantissa);
}

double ZelkToTavrinMapper::writtenReal(double value, std::string_view what) {
  if (!std::isnan(value)) return value;
  SPDLOG_WARN("{} is not a number; written as 0", what);
  return 0.0;
}

std::shared_ptr<tavrin::Expression> ZelkToTavrinMapper::realValue(double value, std::string_view what,
                                                                  double scale) const {
  value = writtenReal(value, what);
  if (value == std::numeric_limits<double>::infinity()) return access("Math", "INF");
  if (value == -std::numeric_limits<double>::infinity()) return access("Math", "NEG_INF");
  char buffer[kMaxRealText];
  return constant(Token(TokenType::Number, std::string(buffer, writeReal(buffer, value, scale)), 0, 0));
}

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::realAssignment(const std::string& path, double value,
                                                                          double scale) const {
  return valueAssignment(pathTokens(path), realValue(value, path, scale));
}

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::realAssignmentIn(const std::vector<Token>& prefix,
                                                                            const std::string& path, double value,
                                                                            double scale) const {
  std::vector<Token> target = prefix;
  for (auto& t : pathTokens(path)) target.push_back(std::move(t));
  return valueAssignment(std::move(target), realValue(value, path, scale));
}

double ZelkToTavrinMapper::scaleOf(const zelk::Vec3& v) {
  double scale = 0;
  for (int i = 0; i < 3; ++i)
    if (std::isfinite(v[i])) scale = std::max(scale, std::abs(v[i]));
  return scale;
}

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::boolAssignment(const std::string& path, bool value) const {
  Token token = value ? Token(TokenType::True, "true", 0, 0) : Token(TokenType::False, "false", 0, 0);
  return valueAssignment(pathTokens(path), constant(token));
}

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::symbolAssignment(const std::string& path,
                                                                            const std::string& symbol) const {
  return valueAssignment(pathTokens(path), constant(identifier(symbol)));
}

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::stringAssignment(const std::string& path,
                                                                            const std::string& text,
                                                                            bool atPath) const {
  return valueAssignment(pathTokens(path), constant(stringToken(text, atPath)));
}

// A position to the accuracy of its largest component, a rotation to that of
// a unit quaternion.
std::vector<std::shared_ptr<tavrin::VarAssignment>> ZelkToTavrinMapper::mapPose(const zelk::Vec3& translation,
                                                                                const zelk::Quat& rotation,
                                                                                const std::string& prefix) const {
  const zelk::Vec3 t = settled(translation);
  const zelk::Quat q = settled(rotation);
  const double at = scaleOf(t);
  return {realAssignment(prefix + ".position.x", t.x(), at), realAssignment(prefix + ".position.y", t.y(), at),
          realAssignment(prefix + ".position.z", t.z(), at), realAssignment(prefix + ".rotation.x", q.x(), 1),
          realAssignment(prefix + ".rotation.y", q.y(), 1), realAssignment(prefix + ".rotation.z", q.z(), 1),
          realAssignment(prefix + ".rotation.w", q.w(), 1)};
}

std::vector<std::shared_ptr<tavrin::VarAssignment>> ZelkToTavrinMapper::mapFrame(const zelk::Frame* frame,
                                                                                 const std::string& prefix) const {
  return mapPose(frame->getLocalTranslate(), frame->getLocalRotate(), prefix);
}

std::vector<std::shared_ptr<tavrin::VarAssignment>> ZelkToTavrinMapper::mapLocalTransform(
    const zelk::AffineMatrix4x4& matrix) const {
  return mapPose(matrix.getTranslate(), matrix.getRotate(), "local_transform");
}

std::vector<std::shared_ptr<tavrin::VarAssignment>> ZelkToTavrinMapper::mapVelocities(
    const zelk::RigidBody* body) const {
  // The engine keeps world directions; a load reads them in the body's own
  // frame and turns them into the world again.
  const zelk::AffineMatrix4x4 toBody = body->getFrame()->getMatrix().inverse();
  const zelk::Vec3 v = settled(toBody.transform3x3(body->getVelocity()));
  const zelk::Vec3 w = settled(toBody.transform3x3(body->getAngularVelocity()));
  const double linear = scaleOf(v), angular = scaleOf(w);
  return {realAssignment("initial_local_linear_velocity.x", v.x(), linear),
          realAssignment("initial_local_linear_velocity.y", v.y(), linear),
          realAssignment("initial_local_linear_velocity.z", v.z(), linear),
          realAssignment("initial_local_angular_velocity.x", w.x(), angular),
          realAssignment("initial_local_angular_velocity.y", w.y(), angular),
          realAssignment("initial_local_angular_velocity.z", w.z(), angular)};
}

std::vector<std::shared_ptr<tavrin::VarAssignment>> ZelkToTavrinMapper::mapSPDMatrix3x3(
    const std::vector<Token>& prefix, const zelk::SPDMatrix3x3& tensor) const {
  static constexpr int order[9][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {0, 1}, {0, 2}, {2, 2}, {1, 2}, {2, 1}};
  zelk::SPDMatrix3x3 matrix = tensor;
  dropRoundingNoise({&matrix(0, 0), &matrix(0, 1), &matrix(0, 2), &matrix(1, 0), &matrix(1, 1), &matrix(1, 2),
                     &matrix(2, 0), &matrix(2, 1), &matrix(2, 2)});
  std::vector<std::shared_ptr<tavrin::VarAssignment>> out;
  out.reserve(9);
  double scale = 0;
  for (const auto& [row, col] : order) scale = std::max(scale, std::abs(matrix(row, col)));
  for (const auto& [row, col] : order) {
    std::string name = "e" + std::to_string(row) + std::to_string(col);
    out.push_back(realAssignmentIn(prefix, name, matrix(row, col), scale));
  }
  return out;
}

}  // namespace zelktavrin
