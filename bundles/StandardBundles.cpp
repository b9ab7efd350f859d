#include <StandardBundles.h>

#include <tavrin/EvaluatorContext.h>

// StandardBundles.inc is written by CMake: one TAVRIN_STANDARD_BUNDLE(Name)
// line per bundle that is built, in load order.
#define TAVRIN_STANDARD_BUNDLE(Name) extern "C" void Name##_register_factories(tavrin::Core::EvaluatorContext* context);
#include "StandardBundles.inc"
#undef TAVRIN_STANDARD_BUNDLE

namespace {

void registerEachBundle(tavrin::Core::EvaluatorContext& context) {
#define TAVRIN_STANDARD_BUNDLE(Name) Name##_register_factories(&context);
#include "StandardBundles.inc"
#undef TAVRIN_STANDARD_BUNDLE
}

// What the bundles enter into an empty context, entered once per process.
// A copy of the finished tables costs no hashing and no regrowth, where the
// registrations build each table key by key, for every load again.
const tavrin::Core::EvaluatorContext& standardTables() {
  static const tavrin::Core::EvaluatorContext tables = [] {
    tavrin::Core::EvaluatorContext context;
    registerEachBundle(context);
    return context;
  }();
  return tables;
}

}  // namespace

void registerStandardBundles(tavrin::Core::EvaluatorContext& context) {
  // Into tables that hold entries already, the registrations run in order,
  // so that the last registration of a key still wins.
  if (!context.factories.empty() || !context.staticMethods.empty() || !context.binaryOperators.empty() ||
      !context.unaryOperators.empty()) {
    registerEachBundle(context);
    return;
  }
  const tavrin::Core::EvaluatorContext& tables = standardTables();
  context.factories = tables.factories;
  context.staticMethods = tables.staticMethods;
  context.binaryOperators = tables.binaryOperators;
  context.unaryOperators = tables.unaryOperators;
}
