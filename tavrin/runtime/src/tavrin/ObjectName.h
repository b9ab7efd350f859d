#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::Core {

// ObjectName is an object's dotted name (Car.chassis.wheel). An object made
// inside another is named after it, so the names of deeply nested objects
// are long and mostly the same: held whole, a chain of n nested objects
// would hold names of n² characters in all. A short name is held whole; a
// longer one shares the name it extends and holds only what follows it.
//
// The text sits in one block with its length and a reference count (blocks
// of the common sizes come from the per-thread block cache), so making a
// name costs no trip to malloc and a copy costs no text. Most names are
// never read as a std::string: that form (`str`) is put together the first
// time it is asked for and kept.
class ObjectName {
 public:
  // Names up to this length are held whole.
  static constexpr std::size_t kWholeLength = 256;

  ObjectName() = default;
  explicit ObjectName(std::string_view text);
  explicit ObjectName(const std::string& text) : ObjectName(std::string_view(text)) {}
  explicit ObjectName(const char* text) : ObjectName(std::string_view(text)) {}
  ObjectName(const ObjectName& other) noexcept : block_(other.block_) { hold(block_); }
  ObjectName(ObjectName&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  ObjectName& operator=(const ObjectName& other) noexcept {
    hold(other.block_);
    drop(block_);
    block_ = other.block_;
    return *this;
  }
  ObjectName& operator=(ObjectName&& other) noexcept {
    if (this != &other) {
      drop(block_);
      block_ = other.block_;
      other.block_ = nullptr;
    }
    return *this;
  }
  ~ObjectName() { drop(block_); }

  // The name `base` followed by `tail` (e.g. ".wheel").
  static ObjectName extend(const ObjectName& base, std::string_view tail);

  // The whole text.
  const std::string& str() const;
  std::size_t size() const { return block_ ? block_->size : 0; }
  bool empty() const { return size() == 0; }
  // Whether the name shares the name it extends (its text is not held in
  // one piece).
  bool isShared() const { return block_ && block_->base; }
  // Whether both hold the very same text: a name's text never changes in
  // place, so a reader that keeps a copy can tell an unchanged name with one
  // comparison. Names made apart can spell the same text and still differ here.
  bool sharesTextWith(const ObjectName& other) const { return block_ == other.block_; }
  // Appends the whole text without keeping it.
  void appendTo(std::string& out) const;
  // The whole text; when it is not held in one piece it is put together in
  // `scratch`, not kept.
  std::string_view view(std::string& scratch) const;

 private:
  // A block: this header, then `length` characters (the whole text, or
  // when `base` is set the part that follows the base's text).
  struct Block {
    mutable std::atomic<std::uint32_t> references;
    std::uint32_t length;  // of the characters held here
    const Block* base;
    std::size_t size;  // of the whole text
    mutable std::atomic<const std::string*> whole;

    const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
    char* chars() { return reinterpret_cast<char*>(this + 1); }
  };

  static Block* make(const Block* base, std::size_t size, std::size_t length);
  static void hold(const Block* block) noexcept {
    if (block) block->references.fetch_add(1, std::memory_order_relaxed);
  }
  static void drop(const Block* block) noexcept;
  static void release(const Block* block) noexcept;

  const Block* block_ = nullptr;
};

}  // namespace tavrin::Core
