#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::Core {

// ObjectName is an object's dotted name (Car.chassis.wheel). An object made
// inside another is named after it, so the names of deeply nested objects
// are long and mostly the same: held whole, a chain of n nested objects
// would hold names of n² characters in all. A short name is held whole; a
// longer one shares the name it extends and holds only what follows it. The
// whole text of a shared name is put together the first time it is asked
// for and kept.
class ObjectName {
 public:
  // Names up to this length are held whole.
  static constexpr std::size_t kWholeLength = 256;

  ObjectName() = default;
  explicit ObjectName(std::string text) : whole_(std::move(text)) {}

  // The name `base` followed by `tail` (e.g. ".wheel").
  static ObjectName extend(const ObjectName& base, std::string_view tail);

  // The whole text.
  const std::string& str() const { return node_ ? node_->text() : whole_; }
  std::size_t size() const { return node_ ? node_->size : whole_.size(); }
  bool empty() const { return size() == 0; }
  // Whether the name shares the name it extends (a copy costs no text).
  bool isShared() const { return node_ != nullptr; }
  // Appends the whole text without keeping it.
  void appendTo(std::string& out) const;
  // The whole text; when it is not held whole it is put together in
  // `scratch`, not kept.
  std::string_view view(std::string& scratch) const;

 private:
  struct Node {
    Node(std::shared_ptr<const Node> base, std::string tail);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();
    const std::string& text() const;

    std::shared_ptr<const Node> base;
    std::string tail;
    std::size_t size;
    mutable std::atomic<const std::string*> whole{nullptr};
  };

  std::string whole_;
  std::shared_ptr<const Node> node_;
};

}  // namespace tavrin::Core
