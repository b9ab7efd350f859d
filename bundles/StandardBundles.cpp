#include <StandardBundles.h>

// StandardBundles.inc is written by CMake: one TAVRIN_STANDARD_BUNDLE(Name)
// line per bundle that is built, in load order.
#define TAVRIN_STANDARD_BUNDLE(Name) extern "C" void Name##_register_factories(tavrin::Core::EvaluatorContext* context);
#include "StandardBundles.inc"
#undef TAVRIN_STANDARD_BUNDLE

void registerStandardBundles(tavrin::Core::EvaluatorContext& context) {
#define TAVRIN_STANDARD_BUNDLE(Name) Name##_register_factories(&context);
#include "StandardBundles.inc"
#undef TAVRIN_STANDARD_BUNDLE
}
