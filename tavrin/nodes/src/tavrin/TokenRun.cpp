/*
 * Makes and frees the block behind a TokenRun, a header naming its arena followed by copies of the
 * tokens; an empty run has no block.
 */
#include <tavrin/TokenRun.h>

#include <memory>
#include <new>

#include <tavrin/NodeArena.h>

namespace tavrin {

TokenRun::TokenRun(std::span<const Token> tokens) : size_(tokens.size()) {
  if (tokens.empty()) return;
  NodeArena* arena = NodeArena::current();
  void* memory = arena ? arena->allocate(bytes(), alignof(Block)) : ::operator new(bytes());
  block_ = ::new (memory) Block{arena};
  try {
    std::uninitialized_copy(tokens.begin(), tokens.end(), reinterpret_cast<Token*>(block_ + 1));
  } catch (...) {
    // uninitialized_copy has already destroyed the tokens it made, and no destructor runs for this
    // object, so just the memory goes back.
    release();
    throw;
  }
}

TokenRun::~TokenRun() {
  if (!block_) return;
  std::destroy_n(reinterpret_cast<Token*>(block_ + 1), size_);
  release();
}

void TokenRun::release() noexcept {
  if (NodeArena* arena = block_->arena)
    arena->deallocate(block_, bytes());
  else
    ::operator delete(block_, bytes());
}

}  // namespace tavrin
