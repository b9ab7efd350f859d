// The JSON form of an object: a header ("__name", "__uuid", "__type_list"),
// one entry per member, one entry per annotation (key "." + identifier).
// Nested objects are written in full, or as their header only when they
// already have a UUID and the caller did not ask for full nesting; an object
// met again while its own members are being written closes a cycle and is
// written as {} with one error line.

#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include <tavrin/Annotation.h>
#include <tavrin/JsonText.h>
#include <tavrin/Object.h>

namespace tavrin::Core {

namespace Json {

void appendReal(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // %g at its default precision, independent of the global locale.
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  out.append(buffer, result.ptr);
}

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && byte(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && byte(1) > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

void appendString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (std::size_t length = utf8SequenceLength(text.substr(i))) {
        i += length;
        continue;
      }
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += "\\ufffd";  // a byte that starts no well-formed UTF-8 sequence
        }
    }
    run = ++i;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

}  // namespace Json

namespace {

void appendHeader(std::string& out, const Object& object) {
  out += "\"__name\":";
  std::string scratch;
  Json::appendString(out, object.getObjectName().view(scratch));
  out += ",\"__uuid\":";
  Json::appendString(out, object.getUuid());
  out += ",\"__type_list\":[";
  const auto& types = object.getTypeList();
  if (types.empty()) out += "\"\"";
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out += ',';
    Json::appendString(out, types[i]);
  }
  out += ']';
}

void appendAnnotations(std::string& out, const Object& object) {
  for (const auto& annotation : object.getAnnotations()) {
    out += ',';
    Json::appendString(out, "." + (annotation ? annotation->getIdentifier().lexeme : std::string()));
    out += ':';
    if (annotation && annotation->isNumber()) {
      Json::appendReal(out, annotation->asReal());
    } else if (annotation && annotation->isTrue()) {
      out += "true";
    } else if (annotation && annotation->isFalse()) {
      out += "false";
    } else if (annotation && annotation->isString()) {
      Json::appendString(out, annotation->asString());
    } else {
      SPDLOG_ERROR("Unexpected annotation value in Object::writeMembersAsJson for {}", object.getName());
      out += "null";
    }
  }
}

// Writes an object tree with an explicit stack instead of recursion, so that
// deep nesting cannot exhaust the native stack. Each frame is a sequence that
// is being written: the members of an object, or the elements of an array
// (together with the object whose member holds the array, named in the loop
// message).
//
// The text is written in chunks of bounded size that are joined once at the
// end: growing one string to megabytes would copy it over and over and, on
// large trees, spend most of the time faulting in fresh pages.
class JsonWriter {
 public:
  explicit JsonWriter(bool fullNested) : fullNested_(fullNested) {}

  std::string writeObject(const Object& root) {
    out_ += '{';
    openMembers(root);
    while (!frames_.empty()) {
      step();
      if (out_.size() >= ChunkBytes) {
        chunks_.push_back(std::move(out_));
        out_ = std::string();
        out_.reserve(ChunkBytes + ChunkBytes / 4);
      }
    }
    if (chunks_.empty()) return std::move(out_);
    std::size_t total = out_.size();
    for (const auto& chunk : chunks_) total += chunk.size();
    std::string text;
    text.reserve(total);
    for (const auto& chunk : chunks_) text += chunk;
    text += out_;
    return text;
  }

 private:
  struct Frame {
    const Object* owner;
    Object::EntryList entries;             // members, when elements is null
    const Any::Array* elements = nullptr;  // points into an entry of an enclosing frame
    std::size_t next = 0;
  };

  void openMembers(const Object& object) {
    visiting_.insert(&object);
    appendHeader(out_, object);
    Frame frame{&object, {}};
    object.extractEntriesTo(frame.entries);
    frames_.push_back(std::move(frame));
  }

  void step() {
    Frame& frame = frames_.back();
    const Object* owner = frame.owner;
    if (frame.elements) {
      if (frame.next < frame.elements->size()) {
        if (frame.next > 0) out_ += ',';
        writeValue((*frame.elements)[frame.next++], *owner);  // may push a frame
        return;
      }
      out_ += ']';
    } else {
      if (frame.next < frame.entries.size()) {
        const auto& [member, value] = frame.entries[frame.next++];
        out_ += ',';
        Json::appendString(out_, member);
        out_ += ':';
        writeValue(value, *owner);  // may push a frame
        return;
      }
      appendAnnotations(out_, *owner);
      out_ += '}';
      visiting_.erase(owner);
    }
    frames_.pop_back();
  }

  void writeValue(const Any& value, const Object& owner) {
    switch (value.getType()) {
      case AnyType::Object: return writeNested(value, owner);
      case AnyType::Array:
        out_ += '[';
        frames_.push_back(Frame{&owner, {}, &value.asArray()});
        return;
      case AnyType::Real: return Json::appendReal(out_, value.asReal());
      case AnyType::Int: out_ += std::to_string(value.asInt()); return;
      case AnyType::String: return Json::appendString(out_, value.asString());
      case AnyType::Bool: out_ += value.asBool() ? "true" : "false"; return;
      case AnyType::Undefined: out_ += "null"; return;
    }
  }

  void writeNested(const Any& value, const Object& owner) {
    auto object = value.asObject();
    if (!object) {
      out_ += "null";
      return;
    }
    out_ += '{';
    if (!fullNested_ && object->hasUuid()) {
      appendHeader(out_, *object);
    } else if (visiting_.contains(object.get())) {
      SPDLOG_ERROR("Loop detected for {} in {}", object->getName(), owner.getName());
    } else {
      openMembers(*object);  // its frame writes the closing brace
      return;
    }
    out_ += '}';
  }

  static constexpr std::size_t ChunkBytes = 32 * 1024;

  std::string out_;
  std::vector<std::string> chunks_;
  const bool fullNested_;
  std::vector<Frame> frames_;
  std::unordered_set<const Object*> visiting_;
};

}  // namespace

std::string Object::toJson(bool fullNested) const {
  return JsonWriter(fullNested).writeObject(*this);
}

}  // namespace tavrin::Core
