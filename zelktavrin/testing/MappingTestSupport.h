#pragma once

// What the mapping tests share: a model source loaded through the real load
// path (written to a file, so that positions carry a file name) and mapped
// into a fresh simulation, with its diagnostics as formatted lines.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/Error.h>
#include <tavrin/Object.h>
#include <tavrin/TavrinContextInternal.h>
#include <zelk/Object.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/TavrinMaterialManager.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

namespace zelktavrin::test {

namespace fs = std::filesystem;

// A scratch directory of the test's own, removed with it.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info ? info->test_suite_name() : "x") + "-" + (info ? info->name() : "y");
    for (char& c : name)
      if (c == '/') c = '_';
    static int count = 0;
    path_ = fs::temp_directory_path() /
            ("zelktavrin-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::string& text) const {
    fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  fs::path path_;
};

// One load and one mapping, as the load entry points make them.
class MappedLoad {
 public:
  explicit MappedLoad(std::vector<std::string> extraBundles = {}, std::shared_ptr<ZelkCache> cache = nullptr)
      : context(bundlePaths(std::move(extraBundles))), simulation(new zelkSDK::Simulation()), cache(std::move(cache)) {
    registerStandardBundles(*context.internal->evaluatorContext());
  }

  // Loads `text` as the file "Model.tavrin" of the scratch directory.
  std::shared_ptr<tavrin::Core::Object> load(const std::string& text) {
    file = scratch.write("Model.tavrin", text);
    root = tavrin::Core::Api::loadModelFromFile(file, std::nullopt, context);
    return root;
  }

  // Loads `text` and maps its root (the plain empty object when the load
  // reported diagnostics), with the material manager when there is one.
  zelk::ref_ptr<zelkSDK::Assembly> map(const std::string& text) {
    load(text);
    return mapRoot();
  }

  // Maps the loaded root, as `map` does.
  zelk::ref_ptr<zelkSDK::Assembly> mapRoot() {
    mapper = std::make_shared<TavrinToZelkMapper>(simulation.get(), file.string(), cache, manager);
    auto mapped = context.hasErrors() || !root ? std::make_shared<tavrin::Core::Object>() : root;
    assembly = mapper->mapObject(mapped);
    return assembly;
  }

  // Every diagnostic, the language's first, formatted; the scratch
  // directory reads "DIR".
  std::vector<std::string> diagnostics() {
    ZelkTavrinErrorFormatter formatter;
    std::vector<std::string> lines;
    auto add = [&](const tavrin::Error& error) {
      std::string line = formatter.format(error);
      const std::string dir = scratch.path().string();
      for (auto at = line.find(dir); at != std::string::npos; at = line.find(dir)) line.replace(at, dir.size(), "DIR");
      lines.push_back(line);
    };
    for (const auto& error : context.getErrors()) add(*error);
    if (mapper)
      for (const auto& error : *mapper->getErrorReporter()) add(*error);
    return lines;
  }

  // The diagnostics but those that contain `text`.
  std::vector<std::string> diagnosticsWithout(const std::string& text) {
    auto lines = diagnostics();
    std::erase_if(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
    return lines;
  }

  template <typename T>
  std::shared_ptr<T> at(const std::string& path) const {
    auto object = std::dynamic_pointer_cast<T>(root ? root->getObject(path) : nullptr);
    if (!object) ADD_FAILURE() << path << " is not of the expected class";
    return object;
  }

  zelk::AutoInit engine;
  ScratchDir scratch;
  tavrin::Core::Api::TavrinContext context;
  zelk::ref_ptr<zelkSDK::Simulation> simulation;
  std::shared_ptr<ZelkCache> cache;
  std::shared_ptr<TavrinMaterialManager> manager;
  std::shared_ptr<TavrinToZelkMapper> mapper;
  std::shared_ptr<tavrin::Core::Object> root;
  zelk::ref_ptr<zelkSDK::Assembly> assembly;
  fs::path file;

 private:
  static std::vector<std::string> bundlePaths(std::vector<std::string> extra) {
    for (const char* bundle : {"Math", "Physics", "Physics3D"})
      extra.push_back((fs::path(TAVRIN_BUNDLES_DIR) / bundle).string());
    return extra;
  }
};

}  // namespace zelktavrin::test
