#pragma once

#include <tavrin/detail/PushMacros.h>

#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include <tavrin/Token.h>

namespace tavrin {

class NodeArena;

// The tokens of a dotted name or a type that a node keeps, in one block
// sized to them. Made while a parse's arena is installed, the block comes
// from that arena (one pointer bump, released with the arena's other blocks,
// which the run keeps alive as a node does); made elsewhere, from the
// general heap. A copy makes its own block the same way.
class TokenRun {
 public:
  TokenRun() noexcept = default;
  explicit TokenRun(std::span<const Token> tokens);
  TokenRun(const std::vector<Token>& tokens) : TokenRun(std::span<const Token>(tokens)) {}
  TokenRun(std::initializer_list<Token> tokens) : TokenRun(std::span<const Token>(tokens.begin(), tokens.size())) {}
  TokenRun(const TokenRun& other) : TokenRun(other.tokens()) {}
  TokenRun(TokenRun&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  TokenRun& operator=(TokenRun other) noexcept {
    std::swap(block_, other.block_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~TokenRun();

  std::span<const Token> tokens() const noexcept { return {data(), size_}; }
  operator std::span<const Token>() const noexcept { return tokens(); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

 private:
  // Ahead of the tokens: the arena the block came from, null for the heap.
  struct Block {
    NodeArena* arena;
  };
  static_assert(alignof(Token) <= alignof(Block));

  const Token* data() const noexcept { return block_ ? reinterpret_cast<const Token*>(block_ + 1) : nullptr; }
  std::size_t bytes() const noexcept { return sizeof(Block) + size_ * sizeof(Token); }
  void release() noexcept;

  Block* block_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
