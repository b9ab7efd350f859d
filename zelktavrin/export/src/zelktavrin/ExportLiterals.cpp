// Literal and assignment builders of the exporter: every value it writes is a
// member path assigned a literal, in one textual form.

#include <spdlog/spdlog.h>
#include <zelktavrin/InertiaTensor.h>
#include <zelktavrin/ZelkToTavrinMapper.h>
#include <zelktavrin/detail/ExportNodes.h>

#include <algorithm>
#include <array>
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
// negligible mass of 1e-14 would read back as no mass): it is written with
// `precision` digits after the first (writeDigits), in exponent form unless
// the rounded value is a decimal that fixed notation writes whole.
//
// A coordinate of a mesh is one of a whole of size `scale`: it is written
// in fixed notation when the whole is, to the whole's accuracy, and one that
// rounds to zero at it (the noise of a transform) is a zero without a sign.
char* ZelkToTavrinMapper::writeReal(char* at, double value, double scale) const {
  const int digits = static_cast<int>(precision);
  char* end = std::to_chars(at, at + kMaxRealText, value, std::chars_format::fixed, digits).ptr;
  if (digits == 0 || std::abs(value) >= 0.1) return end;
  if (scale >= 0.1) {
    if (*at == '-' && value != 0 && std::all_of(at + 1, end, [](char c) { return c == '0' || c == '.'; }))
      end = std::copy(at + 1, end, at);
    return end;
  }
  return writeDigits(at, value, digits + 1);
}

// The value is rounded to `significant` digits, and the text reads back as
// that rounded value exactly. From 0.1 up it is written in fixed notation
// with at least `precision` decimals, trailing zeros beyond them dropped;
// below, in fixed notation where `precision` decimals carry it whole (0.05),
// else in exponent form without trailing zeros and without the exponent's
// "+" and leading zeros ("1.234568e-7", "1e-14"), as the lexer reads it.
// The form hangs on the rounded value alone, so what is read back of the
// text is written the same again (for up to 15 digits, which a double keeps
// through any text).
char* ZelkToTavrinMapper::writeDigits(char* at, double value, int significant) const {
  const int digits = static_cast<int>(precision);
  char* const last = at + kMaxRealText;
  auto scientific = [&] { return std::to_chars(at, last, value, std::chars_format::scientific, significant - 1).ptr; };
  char* end = scientific();
  double rounded = value;  // kept where rounding up passes the largest double
  std::from_chars(at, end, rounded);
  char* const exponent = std::find(at, end, 'e');
  int power = 0;
  std::from_chars(exponent + 1 + (exponent[1] == '+'), end, power);
  if (std::abs(rounded) >= 0.1) {
    end = std::to_chars(at, last, rounded, std::chars_format::fixed, std::max(digits, significant - 1 - power)).ptr;
    char* const point = std::find(at, end, '.');
    while (end - point > digits + 1 && end[-1] == '0') --end;
    if (end == point + 1) --end;
    return end;
  }
  end = std::to_chars(at, last, rounded, std::chars_format::fixed, digits).ptr;
  double written = 0;
  std::from_chars(at, end, written);
  if (written == rounded) return end;
  end = scientific();
  char* mantissa = std::find(at, end, 'e');
  const char* from = mantissa + 1;
  if (std::find(at, mantissa, '.') != mantissa) {
    while (mantissa[-1] == '0') --mantissa;
    if (mantissa[-1] == '.') --mantissa;
  }
  *mantissa++ = 'e';
  if (*from == '+') ++from;  // never: a value written this way is below 0.1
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

namespace {

using Tensor = std::array<std::array<long double, 3>, 3>;
// A tensor's upper entries 00, 01, 02, 11, 12, 22, which a load reads (and
// mirrors).
constexpr int kUpper[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};

Tensor tensorOf(const std::array<double, 6>& entries) {
  Tensor t{};
  for (int i = 0; i < 6; ++i) t[kUpper[i][0]][kUpper[i][1]] = t[kUpper[i][1]][kUpper[i][0]] = entries[i];
  return t;
}

// The principal moments of a symmetric tensor, ascending: cyclic Jacobi
// rotations in long double, made while an off-diagonal entry is not
// negligible next to its two diagonal entries. Of a positive definite tensor
// this finds each moment to its own relative accuracy, even one far below
// the others.
std::array<long double, 3> principalMoments(Tensor a) {
  constexpr long double epsilon = std::numeric_limits<long double>::epsilon();
  for (int sweep = 0; sweep < 64; ++sweep) {
    bool rotated = false;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        const long double apq = a[p][q];
        if (std::abs(apq) <= epsilon * std::sqrt(std::abs(a[p][p] * a[q][q]))) continue;
        rotated = true;
        const long double theta = (a[q][q] - a[p][p]) / (2 * apq);
        const long double t = (theta < 0 ? -1 : 1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const long double c = 1 / std::sqrt(t * t + 1), s = t * c;
        a[p][p] -= t * apq;
        a[q][q] += t * apq;
        a[p][q] = a[q][p] = 0;
        const int r = 3 - p - q;
        const long double arp = a[r][p], arq = a[r][q];
        a[r][p] = a[p][r] = c * arp - s * arq;
        a[r][q] = a[q][r] = s * arp + c * arq;
      }
    }
    if (!rotated) break;
  }
  std::array<long double, 3> moments = {a[0][0], a[1][1], a[2][2]};
  std::sort(moments.begin(), moments.end());
  return moments;
}

std::array<double, 6> readBack(const std::array<std::string, 6>& texts) {
  std::array<double, 6> values{};
  for (int i = 0; i < 6; ++i) std::from_chars(texts[i].data(), texts[i].data() + texts[i].size(), values[i]);
  return values;
}

// Whether a load takes the tensor of these upper entries.
bool loadTakes(const std::array<double, 6>& entries) {
  zelk::Matrix3x3 m;
  for (int i = 0; i < 6; ++i) m(kUpper[i][0], kUpper[i][1]) = entries[i];
  return notPositiveDefinite(zelk::SPDMatrix3x3(m)).empty();
}

}  // namespace

// A tensor's text reads back as a tensor that a load takes (its own test),
// each principal moment to the relative accuracy that a lone value's text
// has at the precision (half a unit in the last decimal of a value from 0.1
// up: 5e-6 at six decimals).
// The entries are written to the accuracy of the largest, which keeps an
// ordinary tensor's text. Where that loses a moment far below the others (a
// thin rod's about its axis, which is the difference of large entries once
// the rod is turned), each entry is written to its own accuracy, then with
// more significant digits, as many as the smallest moment needs, and at the
// last with the digits that read back as the engine's value exactly, which a
// load takes as it took the engine's. A tensor that a load does not take, or
// that is not positive definite, has no moments to keep and is written to
// the accuracy of its largest entry.
std::array<std::string, 6> ZelkToTavrinMapper::tensorTexts(const std::array<double, 6>& entries) const {
  std::array<double, 6> settled = entries;
  dropRoundingNoise({&settled[0], &settled[1], &settled[2], &settled[3], &settled[4], &settled[5]});
  auto write = [&](auto&& text) {
    std::array<std::string, 6> out;
    char buffer[kMaxRealText];
    for (int i = 0; i < 6; ++i) out[i].assign(buffer, text(buffer, i));
    return out;
  };
  double scale = 0;
  for (double e : settled) scale = std::max(scale, std::abs(e));
  auto texts = write([&](char* at, int i) { return writeReal(at, settled[i], scale); });
  const auto moments = principalMoments(tensorOf(entries));
  if (!(moments[0] > 0) || !loadTakes(entries)) return texts;
  const long double accuracy = std::min(0.5L, 5 * std::pow(10.0L, -static_cast<long double>(precision)));
  auto keeps = [&](const std::array<std::string, 6>& written) {
    const std::array<double, 6> values = readBack(written);
    if (!loadTakes(values)) return false;
    const auto read = principalMoments(tensorOf(values));
    if (!(read[0] > 0)) return false;
    for (int i = 0; i < 3; ++i)
      if (std::abs(read[i] - moments[i]) > accuracy * moments[i]) return false;
    return true;
  };
  if (keeps(texts)) return texts;
  texts = write([&](char* at, int i) { return writeReal(at, settled[i]); });
  if (keeps(texts)) return texts;
  // Up to 15 digits, which a double keeps through its text: what is read
  // back is written the same again.
  for (int significant = static_cast<int>(precision) + 1; significant <= 15; ++significant) {
    texts = write([&](char* at, int i) { return writeDigits(at, settled[i], significant); });
    if (keeps(texts)) return texts;
  }
  return write([&](char* at, int i) {
    for (int significant = std::min(static_cast<int>(precision) + 1, 17);; ++significant) {
      char* const end = writeDigits(at, entries[i], significant);
      double read = 0;
      std::from_chars(at, end, read);
      if (read == entries[i] || significant >= 17) return end;
    }
  });
}

std::vector<std::shared_ptr<tavrin::VarAssignment>> ZelkToTavrinMapper::mapSPDMatrix3x3(
    const std::vector<Token>& prefix, const zelk::SPDMatrix3x3& tensor) const {
  // Each name's entry among the upper ones that a load reads.
  static constexpr std::pair<const char*, int> order[9] = {{"e00", 0}, {"e10", 1}, {"e20", 2}, {"e11", 3}, {"e01", 1},
                                                           {"e02", 2}, {"e22", 5}, {"e12", 4}, {"e21", 4}};
  std::array<double, 6> entries{};
  for (int i = 0; i < 6; ++i) entries[i] = tensor(kUpper[i][0], kUpper[i][1]);
  std::vector<std::shared_ptr<tavrin::VarAssignment>> out;
  out.reserve(9);
  if (!std::all_of(entries.begin(), entries.end(), [](double e) { return std::isfinite(e); })) {
    // Written as they are, to the accuracy of the largest (an infinite one:
    // fixed notation).
    dropRoundingNoise({&entries[0], &entries[1], &entries[2], &entries[3], &entries[4], &entries[5]});
    double scale = 0;
    for (double e : entries) scale = std::max(scale, std::abs(e));
    for (const auto& [name, index] : order) out.push_back(realAssignmentIn(prefix, name, entries[index], scale));
    return out;
  }
  // The text of the tensor a load reads of it is the same again. Where the
  // two lie on either side of a choice of digits, the text of the tensor
  // read back is written, which keeps the accuracy within the digits added.
  auto texts = tensorTexts(entries);
  for (int round = 0; round < 4; ++round) {
    auto again = tensorTexts(readBack(texts));
    if (again == texts) break;
    texts = std::move(again);
  }
  for (const auto& [name, index] : order) {
    std::vector<Token> target = prefix;
    for (auto& t : pathTokens(name)) target.push_back(std::move(t));
    out.push_back(valueAssignment(std::move(target), constant(Token(TokenType::Number, texts[index], 0, 0))));
  }
  return out;
}

}  // namespace zelktavrin
