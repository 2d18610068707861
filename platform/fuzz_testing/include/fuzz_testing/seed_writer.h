#pragma once

// The common part of the fuzz targets' seed generators: each generator is a
// small host program (`<target>_seeds <corpus-dir>`) that builds its inputs
// with the project's own encoders and writes them, one file per seed, into
// the target's checked-in corpus. Rerun it whenever a wire format changes:
//
//   cmake --build --preset host --target <target>_seeds
//   build/host/<folder>/<target>_seeds <source-folder>/<corpus-dir>
//
// Generators are never run by the tests; the corpus is replayed by
// `<target>_replay` (ctest label fuzz).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vek::fuzz {

using Seed = std::vector<uint8_t>;

class SeedWriter {
 public:
  // Takes the corpus folder from the command line; false (after a usage
  // message) when it is missing.
  bool Open(int argc, char** argv) {
    if (argc != 2) {
      std::fprintf(stderr, "usage: %s <corpus-dir>\n", argc > 0 ? argv[0] : "seeds");
      return false;
    }
    dir_ = argv[1];
    std::filesystem::create_directories(dir_);
    return true;
  }

  // Writes one seed as `<dir>/<name>` (`name` may hold a subfolder).
  void Add(const std::string& name, const Seed& bytes) {
    std::filesystem::create_directories((dir_ / name).parent_path());
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (dir_ / name).c_str());
      failed_ = true;
    }
    ++written_;
  }

  int Finish() const {
    std::printf("%zu seeds in %s\n", written_, dir_.c_str());
    return failed_ ? 1 : 0;
  }

 private:
  std::filesystem::path dir_;
  size_t written_ = 0;
  bool failed_ = false;
};

// Appends `bytes` (any contiguous byte container) to `seed`.
template <typename Bytes>
void Append(Seed& seed, const Bytes& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(std::data(bytes));
  seed.insert(seed.end(), data, data + std::size(bytes) * sizeof(*std::data(bytes)));
}

}  // namespace vek::fuzz
