// Conversions of model values into engine values, and the source positions
// of mapping diagnostics.
#include <zelktavrin/MappingSupport.h>
#include <zelktavrin/TavrinToZelkMapper.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include <spdlog/spdlog.h>

#include <tavrin/Document.h>
#include <tavrin/Error.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Object.h>
#include <tavrin/VarAssignment.h>
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Line.h>
#include <tavrin/Math/Matrix3x3.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/System.h>

namespace zelktavrin {

namespace {

// Owner chains of evaluated models are shallow; the cap only guards against a
// corrupt chain.
constexpr int kMaxOwnerDepth = 256;

std::string_view memberNameOf(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1);
}

std::shared_ptr<tavrin::Document> documentOf(const tavrin::VarAssignment& assignment) {
  if (auto model = assignment.getOwningModel())
    if (auto document = model->getOwningDocument()) return document;
  return assignment.getOwningDocument();
}

// The assignment that made `object` in its owner: first in the block of the
// owner's own declaring assignment (an owner declared inline), then in the
// owner's type with its bases.
std::shared_ptr<tavrin::VarAssignment> declaringAssignment(const tavrin::Core::Object& object, int depth) {
  if (depth > kMaxOwnerDepth) return nullptr;
  auto owner = object.getOwner();
  if (!owner) return nullptr;
  const std::string_view member = memberNameOf(object.getName());
  if (auto ownerAssignment = declaringAssignment(*owner, depth + 1)) {
    for (const auto& line : ownerAssignment->getMembers()) {
      if (!line) continue;
      const auto& segments = line->getTargetSegments();
      if (segments.size() == 1 && segments.front().lexeme == member) return line;
    }
  }
  auto type = owner->getType();
  if (!type) return nullptr;
  auto node = type->findFirstMember(std::string(member));
  if (!node || !node->isVarAssignment()) return nullptr;
  auto assignment = node->asVarAssignment();
  if (!assignment || assignment->getTargetSegments().empty()) return nullptr;
  return assignment;
}

ObjectPosition positionOfAssignment(const tavrin::VarAssignment& assignment, const std::string& fallbackSourceId) {
  auto document = documentOf(assignment);
  return {assignment.getTargetSegments().back(), document ? document->getSourceId() : fallbackSourceId};
}

}  // namespace

ObjectPosition typePositionOf(const tavrin::Core::Object& object, const std::string& fallbackSourceId) {
  auto type = object.getType();
  if (!type) return {tavrin::Token(), fallbackSourceId};
  auto document = type->getOwningDocument();
  return {type->getNameToken(), document ? document->getSourceId() : fallbackSourceId};
}

ObjectPosition tokenOfObject(const tavrin::Core::Object& object, const std::string& fallbackSourceId) {
  if (auto assignment = declaringAssignment(object, 0)) return positionOfAssignment(*assignment, fallbackSourceId);
  return typePositionOf(object, fallbackSourceId);
}

std::string placeText(const ObjectPosition& at) {
  return fmt::format("{}:{}:{}", at.sourceId, at.token.line, at.token.column);
}

std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return out;
}

std::optional<double> engineReal(double value, const tavrin::Core::Object& object, const char* member, RealUse use) {
  if (std::isnan(value) || (use == RealUse::Finite && std::isinf(value))) {
    SPDLOG_WARN("{} of {} is {}; the engine keeps its own value", member, object.getName(), value);
    return std::nullopt;
  }
  return value;
}

ObjectPosition TavrinToZelkMapper::declarationPosition(const tavrin::Core::Object& object) const {
  auto type = object.getType();
  auto assignment = declaringAssignment(object, 0);
  if (!assignment || (type && type->getOwningDocument() == documentOf(*assignment)))
    return typePositionOf(object, sourceId);
  return positionOfAssignment(*assignment, sourceId);
}

ObjectPosition TavrinToZelkMapper::memberPosition(const tavrin::Core::Object& object, const std::string& member) const {
  if (auto own = declaringAssignment(object, 0)) {
    for (const auto& line : own->getMembers()) {
      if (!line) continue;
      const auto& segments = line->getTargetSegments();
      if (segments.size() == 1 && segments.front().lexeme == member) return positionOfAssignment(*line, sourceId);
    }
  }
  auto type = object.getType();
  auto node = type ? type->findFirstMember(member) : nullptr;
  auto assignment = node && node->isVarAssignment() ? node->asVarAssignment() : nullptr;
  if (assignment && !assignment->getTargetSegments().empty()) return positionOfAssignment(*assignment, sourceId);
  return positionOf(object);
}

namespace {

// The dotted text of an assignment's target.
std::string joined(std::span<const tavrin::Token> target) {
  std::string text;
  for (const auto& segment : target) text += (text.empty() ? "" : ".") + segment.lexeme;
  return text;
}

// Whether the dotted `inner` lies inside `outer`: `outer` and more segments.
bool within(std::string_view inner, std::string_view outer) {
  return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '.';
}

// Whether an assignment to `target` writes `path`, a part of it, or a block
// that holds it.
bool writes(std::span<const tavrin::Token> target, std::string_view path) {
  const std::string text = joined(target);
  return !text.empty() && (text == path || within(text, path) || within(path, text));
}

// The assignment, the line itself or one in its block, that writes the
// value at `path`: assigns it or a part of it. A declaration of what holds it
// (`arm is ArmRobot`) writes nothing of it.
const tavrin::VarAssignment* writtenValue(const tavrin::VarAssignment& line, std::string_view path) {
  const std::string text = joined(line.getTargetSegments());
  if (text.empty()) return nullptr;
  if (text == path || within(text, path)) return &line;
  if (!within(path, text)) return nullptr;
  const std::string_view rest = path.substr(text.size() + 1);
  for (const auto& member : line.getMembers())
    if (const auto* found = member ? writtenValue(*member, rest) : nullptr) return found;
  return nullptr;
}

// The line, when it writes `path`, a part of it or a block that holds it.
const tavrin::VarAssignment* writtenOrHeld(const tavrin::VarAssignment& line, std::string_view path) {
  return writes(line.getTargetSegments(), path) ? &line : nullptr;
}

using Writes = const tavrin::VarAssignment* (*)(const tavrin::VarAssignment&, std::string_view);

// Where the object's own declaration writes the dotted `path`, as `counts`
// finds it (by default the first assignment to it, to a part of it or to a
// block holding it) in the object's declaring block, else among its type's
// own members where the type is declared beside the object (not a bundle's
// type, whose defaults the user did not write); at the assignment's first
// segment, the start of its line.
std::optional<ObjectPosition> writtenIn(const tavrin::Core::Object& object, std::string_view path,
                                        const std::string& fallbackSourceId, Writes counts = writtenOrHeld) {
  auto at = [&](const tavrin::VarAssignment& assignment) {
    auto document = documentOf(assignment);
    return ObjectPosition{assignment.getTargetSegments().front(),
                          document ? document->getSourceId() : fallbackSourceId};
  };
  auto own = declaringAssignment(object, 0);
  if (own)
    for (const auto& line : own->getMembers())
      if (const auto* found = line ? counts(*line, path) : nullptr) return at(*found);
  auto type = object.getType();
  if (type && (!own || type->getOwningDocument() == documentOf(*own)))
    for (const auto& member : type->getMembers()) {
      if (!member || !member->isVarAssignment()) continue;
      auto assignment = member->asVarAssignment();
      if (const auto* found = assignment ? counts(*assignment, path) : nullptr) return at(*found);
    }
  return std::nullopt;
}

}  // namespace

ObjectPosition TavrinToZelkMapper::writtenPosition(const tavrin::Core::Object& object, std::string_view path) const {
  if (auto written = writtenIn(object, path, sourceId)) return *written;
  return declarationPosition(object);
}

namespace {

// Each place that writes the value of `member` of `object` as `counts`
// tells, nearest first: the object's own declaring block, then each owner's
// as a dotted path; stops where `take` returns true.
template <typename Take>
void forEachValueWriting(const tavrin::Core::Object& object, const std::string& member,
                         const std::string& fallbackSourceId, Writes counts, Take take) {
  std::string path = member;
  const tavrin::Core::Object* holder = &object;
  std::shared_ptr<tavrin::Core::Object> owner;
  for (int depth = 0; holder && depth <= kMaxOwnerDepth; ++depth) {
    if (auto written = writtenIn(*holder, path, fallbackSourceId, counts); written && take(*written)) return;
    path = std::string(memberNameOf(holder->getName())) + "." + path;
    owner = holder->getOwner();
    holder = owner.get();
  }
}

}  // namespace

ObjectPosition TavrinToZelkMapper::valuePosition(const tavrin::Core::Object& object, const std::string& member) const {
  std::optional<ObjectPosition> nearest;
  forEachValueWriting(object, member, sourceId, writtenOrHeld, [&](const ObjectPosition& at) {
    nearest = at;
    return true;
  });
  return nearest ? *nearest : declarationPosition(object);
}

ObjectPosition TavrinToZelkMapper::heldValuePosition(const tavrin::Core::Object& object,
                                                     const std::string& member) const {
  std::optional<ObjectPosition> outermost;
  forEachValueWriting(object, member, sourceId, writtenValue, [&](const ObjectPosition& at) {
    outermost = at;
    return false;
  });
  return outermost ? *outermost : declarationPosition(object);
}

void TavrinToZelkMapper::report(tavrin::ErrorCode code, const ObjectPosition& at) {
  errorReporter->reportError(tavrin::Error::create(code, at.token.line, at.token.column, at.sourceId));
}

void TavrinToZelkMapper::report(tavrin::ErrorCode code, const ObjectPosition& at, const std::string& parameter) {
  errorReporter->reportError(
      tavrin::StringParameterError::create(code, at.token.line, at.token.column, at.sourceId, parameter));
}

void TavrinToZelkMapper::reportErrorFromKey(const std::string& key, unsigned long code,
                                            const tavrin::Physics3D::System& system) {
  auto type = system.getType();
  auto node = type ? type->findFirstMember(key) : nullptr;
  auto assignment = node && node->isVarAssignment() ? node->asVarAssignment() : nullptr;
  if (!assignment || assignment->getTargetSegments().empty()) {
    SPDLOG_ERROR("Invalid key {} for {}", key, type ? type->getNameWithNamespace(".") : system.getName());
    return;
  }
  // A member that a bundle declares, of a system an import converted from
  // another file (the mate of a URDF joint), is reported where that file
  // made the system: nothing of it was written in the bundle.
  if (auto own = declaringAssignment(system, 0)) {
    auto ownDocument = documentOf(*own);
    if (ownDocument && ownDocument->isConverted() && documentOf(*assignment) != ownDocument) {
      report(code, positionOfAssignment(*own, sourceId));
      return;
    }
  }
  const tavrin::Token& token = assignment->getTargetSegments().back();
  std::string source = type->getNameWithNamespace(".");
  if (auto model = assignment->getOwningModel())
    if (auto document = model->getOwningDocument()) source = document->getSourceId();
  errorReporter->reportError(tavrin::Error::create(code, token.line, token.column, source));
}

zelk::Vec3 TavrinToZelkMapper::mapVec3(const std::shared_ptr<tavrin::Math::Vec3>& vector, double scale) const {
  if (!vector) return {};
  return {vector->x() * scale, vector->y() * scale, vector->z() * scale};
}

zelk::Quat TavrinToZelkMapper::mapQuat(const std::shared_ptr<tavrin::Math::Quat>& quat) const {
  if (!quat) return {};
  return {quat->x(), quat->y(), quat->z(), quat->w()};
}

zelk::Matrix3x3 TavrinToZelkMapper::mapMatrix3x3(const std::shared_ptr<tavrin::Math::Matrix3x3>& m) const {
  if (!m) return zelk::Matrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0);
  return {m->e00(), m->e01(), m->e02(), m->e10(), m->e11(), m->e12(), m->e20(), m->e21(), m->e22()};
}

zelk::Name TavrinToZelkMapper::mapName(const std::string& name) const {
  return zelk::Name(std::string(name.c_str(), std::strlen(name.c_str())));
}

void TavrinToZelkMapper::mapLocalTransform(zelk::Frame& frame, const tavrin::Math::AffineTransform& transform) {
  auto rotation = transform.rotation();
  auto position = transform.position();
  if (!rotation) SPDLOG_WARN("{} has no rotation; the identity is used", transform.getName());
  if (!position) SPDLOG_WARN("{} has no position; zero is used", transform.getName());
  const zelk::Quat q = mapQuat(rotation);
  if (finite(q)) frame.setLocalRotate(q);
  else SPDLOG_WARN("rotation of {} is not finite; the engine keeps its own value", transform.getName());
  const zelk::Vec3 t = mapVec3(position, 1.0);
  if (finite(t)) frame.setLocalTranslate(t);
  else SPDLOG_WARN("position of {} is not finite; the engine keeps its own value", transform.getName());
  frame.postTransformUpdate();
}

zelk::LineT<zelk::Vec3> TavrinToZelkMapper::mapLine(const std::shared_ptr<tavrin::Math::Line>& line) const {
  if (!line) return {};
  return {mapVec3(line->start(), 1.0), mapVec3(line->end(), 1.0)};
}

zelk::AffineMatrix4x4 TavrinToZelkMapper::mapTransform(const tavrin::Math::AffineTransform& transform) const {
  zelk::AffineMatrix4x4 m;
  m.setRotate(mapQuat(transform.rotation()));
  m.setTranslate(mapVec3(transform.position(), 1.0));
  return m;
}

zelk::Vec3 TavrinToZelkMapper::vec3Member(const std::shared_ptr<tavrin::Math::Vec3>& vector,
                                          const tavrin::Core::Object& owner, const char* member, bool& ok,
                                          double scale) const {
  ok = false;
  if (!vector) {
    SPDLOG_WARN("{} of {} is not set; zero is used", member, owner.getName());
    return {};
  }
  const zelk::Vec3 v = mapVec3(vector, scale);
  if (!finite(v)) {
    SPDLOG_WARN("{} of {} is not finite; the engine keeps its own value", member, owner.getName());
    return {};
  }
  ok = true;
  return v;
}

}  // namespace zelktavrin
