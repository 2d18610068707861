#pragma once

// The FIFO fuzz targets' seed programs: `<program> <output directory>`
// writes one file a seed, the bytes its batch maker returns.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <vector>

namespace vek::sensors::imu::testing {

// Writes `make(seed)` for each seed (named by its `name`) under argv[1];
// the program's exit status.
template <typename Seed, typename Make>
int WriteSeedFiles(int argc, char** argv, const std::vector<Seed>& seeds, Make make) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  for (const Seed& seed : seeds) {
    const std::vector<uint8_t> bytes = make(seed);
    std::ofstream out(dir / seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}

}  // namespace vek::sensors::imu::testing
