#pragma once

// Builds run-length streams item by item for tests of their readers.

#include <cstdint>
#include <vector>

#include "lumet/sk_rle.h"

namespace lumet::testing {

class RleStream {
 public:
  explicit RleStream(uint32_t bytes_per_pixel) : pixel_bytes_(bytes_per_pixel) {}

  // `pixel` repeated `count` times (a header may carry any count, for tests
  // of malformed streams).
  RleStream& Run(uint32_t count, const std::vector<uint8_t>& pixel) {
    Header(count | SkRLE::kRunFlag);
    bytes_.insert(bytes_.end(), pixel.begin(), pixel.end());
    return *this;
  }
  // `pixels` (a whole number of pixels) each once.
  RleStream& Literal(const std::vector<uint8_t>& pixels) {
    Header(static_cast<uint32_t>(pixels.size() / pixel_bytes_));
    bytes_.insert(bytes_.end(), pixels.begin(), pixels.end());
    return *this;
  }
  RleStream& Header(uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(word >> (8 * i)));
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // Encodes `pixels` (row-major, `count` pixels) as runs of equal pixels and
  // literal groups of the others.
  static std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, uint32_t bytes_per_pixel) {
    RleStream out(bytes_per_pixel);
    const size_t count = pixels.size() / bytes_per_pixel;
    std::vector<uint8_t> literal;
    auto pixel = [&](size_t i) {
      return std::vector<uint8_t>(pixels.begin() + static_cast<long>(i * bytes_per_pixel),
                                  pixels.begin() + static_cast<long>((i + 1) * bytes_per_pixel));
    };
    size_t i = 0;
    while (i < count) {
      size_t j = i + 1;
      while (j < count && pixel(j) == pixel(i)) ++j;
      if (j - i >= 2) {
        if (!literal.empty()) out.Literal(literal);
        literal.clear();
        out.Run(static_cast<uint32_t>(j - i), pixel(i));
      } else {
        const std::vector<uint8_t> one = pixel(i);
        literal.insert(literal.end(), one.begin(), one.end());
      }
      i = j;
    }
    if (!literal.empty()) out.Literal(literal);
    return out.bytes();
  }

 private:
  uint32_t pixel_bytes_;
  std::vector<uint8_t> bytes_;
};

}  // namespace lumet::testing
