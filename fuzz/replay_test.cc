// Replays every seed of a fuzz target's committed corpus through the
// target, so the corpora guard every build, with or without libFuzzer.
// QUIPSET_FUZZ_TARGET names the target and its folder under fuzz/corpus/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#define QUIPSET_STRING(x) #x
#define QUIPSET_NAME(x) QUIPSET_STRING(x)

namespace {

namespace fs = std::filesystem;

TEST(SeedReplay, QUIPSET_FUZZ_TARGET) {
  const char* source_dir = std::getenv("QUIPSET_SOURCE_DIR");
  ASSERT_NE(source_dir, nullptr) << "QUIPSET_SOURCE_DIR is not set";
  const fs::path corpus =
      fs::path(source_dir) / "fuzz" / "corpus" / QUIPSET_NAME(QUIPSET_FUZZ_TARGET);
  std::vector<fs::path> seeds;
  for (const fs::directory_entry& entry : fs::directory_iterator(corpus))
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  std::sort(seeds.begin(), seeds.end());
  ASSERT_FALSE(seeds.empty()) << "no seeds in " << corpus;
  for (const fs::path& seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // A broken promise aborts the run; the name says which seed did it.
    std::fprintf(stderr, "replaying %s\n", seed.filename().c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
}

}  // namespace
