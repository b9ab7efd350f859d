#pragma once

// What the fuzz targets share: a scratch folder of the process's own for the
// files an input becomes, and a model file loaded and mapped as the tools do,
// then stepped once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelktavrin::fuzz {

/// Inputs larger than this are skipped: size alone finds nothing new.
inline constexpr std::size_t kMaxInputBytes = 64 * 1024;

/// A fresh scratch folder, removed at exit.
const std::filesystem::path& scratch();

/// Writes `bytes` to `name` in the scratch folder and returns its path.
std::filesystem::path writeScratch(const std::string& name, std::string_view bytes);

/// Loads the model file over the project's bundles with every import plugin,
/// maps it into a fresh simulation and steps it once. Diagnostics are the
/// expected outcome of most inputs and are dropped; a crash, a hang, a
/// sanitizer report or a load that ends without a model and without a
/// diagnostic is a finding (the last aborts).
void loadMapAndStep(const std::filesystem::path& model);

/// Writes `bytes` as the file "Input<extension>" and loads, maps and steps
/// a model that imports it as the member of its root System.
void importMapAndStep(std::string_view bytes, const std::string& extension);

/// The bytes as text of the given length.
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace zelktavrin::fuzz
