#include <tavrin/ObjectName.h>

#include <cstring>

namespace tavrin::Core {

namespace {

// Writes the text of the chain ending at `node` so that it ends at `end`,
// from the last piece back, stopping at a piece whose whole text is kept.
template <typename Node>
void fillBackwards(char* end, const Node* node) {
  while (node) {
    if (const std::string* whole = node->whole.load(std::memory_order_acquire)) {
      std::memcpy(end - whole->size(), whole->data(), whole->size());
      return;
    }
    end -= node->tail.size();
    std::memcpy(end, node->tail.data(), node->tail.size());
    node = node->base.get();
  }
}

}  // namespace

ObjectName::Node::Node(std::shared_ptr<const Node> base, std::string tail)
    : base(std::move(base)), tail(std::move(tail)), size((this->base ? this->base->size : 0) + this->tail.size()) {}

ObjectName::Node::~Node() {
  delete whole.load(std::memory_order_acquire);
  // Released one by one: a long chain released through the destructors of
  // its pieces would recurse once per piece.
  std::shared_ptr<const Node> next = std::move(base);
  while (next && next.use_count() == 1) {
    // This is the piece's one owner, and the piece was made non-const.
    auto after = std::move(const_cast<Node&>(*next).base);
    next = std::move(after);
  }
}

const std::string& ObjectName::Node::text() const {
  if (!base) return tail;
  if (const std::string* kept = whole.load(std::memory_order_acquire)) return *kept;
  auto* made = new std::string(size, '\0');
  fillBackwards(made->data() + size, this);
  const std::string* expected = nullptr;
  if (whole.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *made;
  // Another thread put it together first.
  delete made;
  return *expected;
}

ObjectName ObjectName::extend(const ObjectName& base, std::string_view tail) {
  const std::size_t total = base.size() + tail.size();
  ObjectName name;
  if (total <= kWholeLength) {
    name.whole_.reserve(total);
    name.whole_ += base.str();
    name.whole_ += tail;
  } else if (base.node_) {
    name.node_ = std::make_shared<const Node>(base.node_, std::string(tail));
  } else {
    std::string text;
    text.reserve(total);
    text += base.whole_;
    text += tail;
    name.node_ = std::make_shared<const Node>(nullptr, std::move(text));
  }
  return name;
}

void ObjectName::appendTo(std::string& out) const {
  if (!node_) {
    out += whole_;
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + node_->size);
  fillBackwards(out.data() + out.size(), node_.get());
}

std::string_view ObjectName::view(std::string& scratch) const {
  if (!node_) return whole_;
  if (!node_->base) return node_->tail;
  if (const std::string* kept = node_->whole.load(std::memory_order_acquire)) return *kept;
  scratch.clear();
  appendTo(scratch);
  return scratch;
}

}  // namespace tavrin::Core
