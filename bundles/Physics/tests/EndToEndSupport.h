#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Physics/Bundle.h>
#include <tavrin/TavrinContext.h>
#include <tavrin/TavrinContextInternal.h>

namespace tavrin::Physics::test {

using tavrin::Core::Any;
using tavrin::Core::Object;
using tavrin::Core::Api::TavrinContext;

// A language context over the standard bundles, as the load tool makes it.
inline std::unique_ptr<TavrinContext> standardContext() {
  auto context = std::make_unique<TavrinContext>(std::vector<std::string>{TAVRIN_BUNDLES_DIR});
  registerStandardBundles(*context->internal->evaluatorContext());
  return context;
}

// The root of the model in `text`; every diagnostic fails the test.
inline std::shared_ptr<Object> load(TavrinContext& context, const std::string& text) {
  auto root = tavrin::Core::Api::loadModelFromString(text, std::nullopt, context);
  ErrorFormatter formatter;
  for (const auto& error : context.getErrors()) ADD_FAILURE() << formatter.format(*error);
  return root;
}

template <typename T>
std::shared_ptr<T> member(const std::shared_ptr<Object>& object, const std::string& name) {
  auto value = object->getDynamic(name);
  return value.isObject() ? std::dynamic_pointer_cast<T>(value.asObject()) : nullptr;
}

}  // namespace tavrin::Physics::test
