// Replay driver for fuzz targets built without libFuzzer: runs the target over
// every file named on the command line (directories are walked), then over a
// fixed set of generated inputs, so each target is exercised by ctest.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  size_t files = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path root(argv[i]);
    if (std::filesystem::is_directory(root)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
          RunFile(entry.path());
          ++files;
        }
      }
    } else if (std::filesystem::exists(root)) {
      RunFile(root);
      ++files;
    }
  }
  // Generated inputs: empty, every single byte, and seeded random buffers.
  LLVMFuzzerTestOneInput(nullptr, 0);
  for (int b = 0; b < 256; ++b) {
    uint8_t byte = static_cast<uint8_t>(b);
    LLVMFuzzerTestOneInput(&byte, 1);
  }
  std::mt19937 rng(12345);
  std::vector<uint8_t> buf;
  for (int round = 0; round < 2000; ++round) {
    buf.resize(rng() % 2048);
    for (auto& x : buf) x = static_cast<uint8_t>(rng());
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  std::printf("replayed %zu files and 2257 generated inputs\n", files);
  return 0;
}
