#pragma once

#include <span>

#include <tavrin/Token.h>

namespace tavrin::Analysis {

// The first or last token of a list, or the absent token for an empty one:
// trees made by importers need not carry every token the parser writes.
inline Token firstOf(std::span<const Token> tokens) { return tokens.empty() ? Token::None() : tokens.front(); }
inline Token lastOf(std::span<const Token> tokens) { return tokens.empty() ? Token::None() : tokens.back(); }

}  // namespace tavrin::Analysis
