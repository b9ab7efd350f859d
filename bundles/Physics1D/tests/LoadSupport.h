#pragma once

// One load of a model in a language context of its own, as the load path
// makes it: the standard bundles registered, the model evaluated and
// initialised, its diagnostics formatted.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/Object.h>
#include <tavrin/TavrinContextInternal.h>

namespace tavrin::Physics1D::test {

struct Load {
  Load() : context(std::vector<std::string>{TAVRIN_BUNDLES_DIR}) {
    registerStandardBundles(*context.internal->evaluatorContext());
  }
  std::shared_ptr<tavrin::Core::Object> load(const std::string& text) {
    root = tavrin::Core::Api::loadModelFromString(text, std::nullopt, context);
    return root;
  }
  std::string diagnostics() {
    ErrorFormatter formatter;
    std::string out;
    for (const auto& error : context.getErrors()) out += formatter.format(*error) + "\n";
    return out;
  }
  template <typename T>
  std::shared_ptr<T> at(const std::string& path) const {
    auto object = std::dynamic_pointer_cast<T>(root->getObject(path));
    if (!object) ADD_FAILURE() << path << " is not of the expected class";
    return object;
  }
  tavrin::Core::Api::TavrinContext context;
  std::shared_ptr<tavrin::Core::Object> root;
};

}  // namespace tavrin::Physics1D::test
