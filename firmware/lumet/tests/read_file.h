#pragma once

// A whole file for the renderer's tests (fonts, mostly); empty when it
// cannot be read.

#include <stdio.h>

#include <cstdint>
#include <vector>

namespace lumet::testing {

inline std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

}  // namespace lumet::testing
