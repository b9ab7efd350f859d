#pragma once

// Loads of models through a language context over the standard bundles, as
// the load tool makes them, for the end-to-end tests of the bundles.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/Object.h>
#include <tavrin/TavrinContext.h>
#include <tavrin/TavrinContextInternal.h>

namespace tavrin::bundletest {

// One load in a context of its own: given the text, or later through load().
struct Load {
  Load() : context(std::vector<std::string>{TAVRIN_BUNDLES_DIR}) {
    registerStandardBundles(*context.internal->evaluatorContext());
  }
  explicit Load(const std::string& text) : Load() { load(text); }
  // Loads `text` in this context; the root it makes, or null.
  std::shared_ptr<tavrin::Core::Object> load(const std::string& text) {
    root = tavrin::Core::Api::loadModelFromString(text, std::nullopt, context);
    return root;
  }
  // Every diagnostic, formatted, one a line.
  std::string diagnostics() {
    ErrorFormatter formatter;
    std::string out;
    for (const auto& error : context.getErrors()) out += formatter.format(*error) + "\n";
    return out;
  }
  // The object at the dotted path below the root, as T; null (and a failure)
  // when there is none of that class.
  template <typename T = tavrin::Core::Object>
  std::shared_ptr<T> at(const std::string& path) const {
    auto object = root ? std::dynamic_pointer_cast<T>(root->getObject(path)) : nullptr;
    if (!object) ADD_FAILURE() << path << " is not of the expected class";
    return object;
  }
  tavrin::Core::Api::TavrinContext context;
  std::shared_ptr<tavrin::Core::Object> root;
};

}  // namespace tavrin::bundletest
