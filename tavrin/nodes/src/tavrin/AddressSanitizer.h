#pragma once

// Whether this build checks memory with AddressSanitizer. GCC defines
// __SANITIZE_ADDRESS__ under -fsanitize=address; clang defines nothing and
// answers through __has_feature(address_sanitizer) alone. The memory pools
// (the node arena, the recycling allocator) ask here, so that under either
// compiler's sanitizer build they hand freed memory to the sanitizer, which
// poisons it and reports a use after free, and keep no block of their own
// out of its sight.
//
// TAVRIN_ADDRESS_SANITIZER is defined then (for #if), and kAddressSanitizer
// says the same to code.

#if defined(__SANITIZE_ADDRESS__)
#define TAVRIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIN_ADDRESS_SANITIZER 1
#endif
#endif

namespace tavrin {

#if defined(TAVRIN_ADDRESS_SANITIZER)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace tavrin
