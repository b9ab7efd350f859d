#pragma once

// What this engine adds beyond the surface that the integration may call
// (its own speed, its own stepping) is declared inside
//
//   #if ZELK_STANDIN_EXTRAS
//   ...
//   #endif
//
// A build that defines ZELK_SURFACE_ONLY hides it: the check `engine_surface`
// compiles the integration that way, so that a call of something the real
// engine does not have fails to compile here as it would there.

#ifdef ZELK_SURFACE_ONLY
#define ZELK_STANDIN_EXTRAS 0
#else
#define ZELK_STANDIN_EXTRAS 1
#endif
