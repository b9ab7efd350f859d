// The entry of a fuzz target outside libFuzzer builds, for the bounded run
// of the tests: every seed (files, or the files of folders), then a number
// of mutations of them from a fixed random seed, each through the target's
// LLVMFuzzerTestOneInput. A crash, a hang or a sanitizer report fails the
// run.
//
//   <fuzzer> [-runs=N] <seed file or folder>...

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One of a few edits of `input`: bytes flipped, replaced, inserted, removed
// or repeated, or a piece of another seed spliced in.
std::string mutate(std::string input, const std::vector<std::string>& seeds, std::mt19937& rng) {
  auto below = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const std::size_t edits = 1 + below(4);
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t at = below(input.size() + 1);
    switch (below(6)) {
      case 0:
        if (at < input.size()) input[at] = static_cast<char>(input[at] ^ (1 << below(8)));
        break;
      case 1:
        if (at < input.size()) input[at] = static_cast<char>(below(256));
        break;
      case 2: input.insert(at, 1, static_cast<char>(below(256))); break;
      case 3: input.erase(at, below(16) + 1); break;
      case 4: {
        const std::size_t length = std::min<std::size_t>(below(64) + 1, input.size() - std::min(at, input.size()));
        input.insert(at, input.substr(at, length));
        break;
      }
      default: {
        const std::string& other = seeds[below(seeds.size())];
        const std::size_t from = below(other.size() + 1);
        input.insert(at, other.substr(from, below(256) + 1));
        break;
      }
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 0;
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("-runs=")) {
      runs = std::strtol(argv[i] + 6, nullptr, 10);
      continue;
    }
    if (fs::is_directory(arg)) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto& file : files) seeds.push_back(read(file));
    } else if (fs::is_regular_file(arg)) {
      seeds.push_back(read(arg));
    } else {
      std::fprintf(stderr, "%s: no seed file or folder %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "usage: %s [-runs=N] <seed file or folder>...\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  for (const auto& seed : seeds) run(seed);
  std::mt19937 rng(47);
  for (long i = 0; i < runs; ++i) run(mutate(seeds[i % seeds.size()], seeds, rng));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%zu seeds and %ld mutations in %.1f s\n", seeds.size(), runs, took.count());
  return 0;
}
