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
// 0.1 up, and for every short decimal. A smaller value would lose its leading
// digits, down to 0 (a negligible mass of 1e-14 would read back as no mass):
// it is written in exponent form with `precision` digits after the first,
// trailing zeros and the exponent's leading zeros dropped ("1.234568e-7",
// "1e-14"), as the lexer reads it.
char* ZelkToTavrinMapper::writeReal(char* at, double value) const {
  const int digits = static_cast<int>(precision);
  char* const last = at + kMaxRealText;
  char* end = std::to_chars(at, last, value, std::chars_format::fixed, digits).ptr;
  double written = 0;
  std::from_chars(at, end, written);
  if (std::abs(written - value) <= 0.5 * std::pow(10.0, 1 - digits) * std::abs(value)) return end;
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

std::shared_ptr<tavrin::Expression> ZelkToTavrinMapper::realValue(double value, std::string_view what) const {
  value = writtenReal(value, what);
  if (value == std::numeric_limits<double>::infinity()) return access("Math", "INF");
  if (value == -std::numeric_limits<double>::infinity()) return access("Math", "NEG_INF");
  return constant(realToken(value));
}

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::realAssignment(const std::string& path, double value) const {
  return valueAssignment(pathTokens(path), realValue(value, path));
}

std::shared_ptr<tavrin::VarAssignment> ZelkToTavrinMapper::realAssignmentIn(const std::vector<Token>& prefix,
                                                                            const std::string& path,
                                                                            double value) const {
  std::vector<Token> target = prefix;
  for (auto& t : pathTokens(path)) target.push_back(std::move(t));
  return valueAssignment(std::move(target), realValue(value, path));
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

std::vector<std::shared_ptr<tavrin::VarAssignment>> ZelkToTavrinMapper::mapFrame(const zelk::Frame* frame,
                                                                                 const std::string& prefix) const {
  const zelk::Vec3 t = frame->getLocalTranslate();
  const zelk::Quat q = frame->getLocalRotate();
  return {realAssignment(prefix + ".position.x", t.x()), realAssignment(prefix + ".position.y", t.y()),
          realAssignment(prefix + ".position.z", t.z()), realAssignment(prefix + ".rotation.x", q.x()),
          realAssignment(prefix + ".rotation.y", q.y()), realAssignment(prefix + ".rotation.z", q.z()),
          realAssignment(prefix + ".rotation.w", q.w())};
}

std::vector<std::shared_ptr<tavrin::VarAssignment>> ZelkToTavrinMapper::mapLocalTransform(
    const zelk::AffineMatrix4x4& matrix) const {
  const zelk::Vec3 t = matrix.getTranslate();
  zelk::Quat q;
  matrix.get(q);
  return {realAssignment("local_transform.position.x", t.x()), realAssignment("local_transform.position.y", t.y()),
          realAssignment("local_transform.position.z", t.z()), realAssignment("local_transform.rotation.x", q.x()),
          realAssignment("local_transform.rotation.y", q.y()), realAssignment("local_transform.rotation.z", q.z()),
          realAssignment("local_transform.rotation.w", q.w())};
}

std::vector<std::shared_ptr<tavrin::VarAssignment>> ZelkToTavrinMapper::mapVelocities(
    const zelk::RigidBody* body) const {
  // The engine keeps world directions; a load reads them in the body's own
  // frame and turns them into the world again.
  const zelk::AffineMatrix4x4 toBody = body->getFrame()->getMatrix().inverse();
  const zelk::Vec3 v = toBody.transform3x3(body->getVelocity());
  const zelk::Vec3 w = toBody.transform3x3(body->getAngularVelocity());
  return {realAssignment("initial_local_linear_velocity.x", v.x()),
          realAssignment("initial_local_linear_velocity.y", v.y()),
          realAssignment("initial_local_linear_velocity.z", v.z()),
          realAssignment("initial_local_angular_velocity.x", w.x()),
          realAssignment("initial_local_angular_velocity.y", w.y()),
          realAssignment("initial_local_angular_velocity.z", w.z())};
}

std::vector<std::shared_ptr<tavrin::VarAssignment>> ZelkToTavrinMapper::mapSPDMatrix3x3(
    const std::vector<Token>& prefix, const zelk::SPDMatrix3x3& matrix) const {
  static constexpr int order[9][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {0, 1}, {0, 2}, {2, 2}, {1, 2}, {2, 1}};
  std::vector<std::shared_ptr<tavrin::VarAssignment>> out;
  out.reserve(9);
  for (const auto& [row, col] : order) {
    std::string name = "e" + std::to_string(row) + std::to_string(col);
    out.push_back(realAssignmentIn(prefix, name, matrix(row, col)));
  }
  return out;
}

}  // namespace zelktavrin
