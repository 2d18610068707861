// face_diff: compares two frames of a face, the application processor's and
// the MCU's, and writes them side by side with their difference.
//
// Usage: face_diff <first png> <second png> <picture png>
//   A pixel differs when one of its channels does by more than 24 levels.
//   The picture is the two frames and, to their right, the difference:
//   differing pixels red, the others a dimmed copy of the first frame.
//   Prints "face-diff: N of M pixels differ by more than 24 levels" and
//   exits 0; 1 when a frame cannot be read, the two differ in size or the
//   picture cannot be written; 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display_offload_service/rgb_png.h"

namespace {

namespace rgb_png = vendor::norvale_hathwick::displayoffload3;

constexpr int kLevels = 24;

// The pixels of `a` and `b` (of one size) that differ by more than kLevels
// in a channel, and the picture of the two and their difference.
size_t Differences(const rgb_png::RgbImage& a, const rgb_png::RgbImage& b,
                   rgb_png::RgbImage* picture) {
  const size_t width = a.width, height = a.height;
  picture->width = a.width * 3;
  picture->height = a.height;
  picture->rgb.assign(width * height * 9, 0);
  size_t differing = 0;
  for (size_t y = 0; y < height; ++y) {
    uint8_t* row = picture->rgb.data() + y * width * 9;
    for (size_t x = 0; x < width; ++x) {
      const size_t at = (y * width + x) * 3;
      bool differs = false;
      for (size_t c = 0; c < 3; ++c)
        differs |= std::abs(int{a.rgb[at + c]} - int{b.rgb[at + c]}) > kLevels;
      differing += differs ? 1 : 0;
      for (size_t c = 0; c < 3; ++c) {
        row[x * 3 + c] = a.rgb[at + c];
        row[(width + x) * 3 + c] = b.rgb[at + c];
        row[(2 * width + x) * 3 + c] =
            differs ? (c == 0 ? 255 : 0) : static_cast<uint8_t>(a.rgb[at + c] / 4);
      }
    }
  }
  return differing;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: face_diff <first png> <second png> <picture png>\n");
    return 2;
  }
  const rgb_png::RgbImage a = rgb_png::ReadRgbPng(argv[1]);
  const rgb_png::RgbImage b = rgb_png::ReadRgbPng(argv[2]);
  for (const auto& [image, path] : {std::pair{&a, argv[1]}, std::pair{&b, argv[2]}}) {
    if (image->rgb.empty()) {
      std::printf("face-diff: cannot read %s\n", path);
      return 1;
    }
  }
  if (a.width != b.width || a.height != b.height) {
    std::printf("face-diff: the frames differ in size (%ux%u, %ux%u)\n", a.width, a.height, b.width,
                b.height);
    return 1;
  }
  rgb_png::RgbImage picture;
  const size_t differing = Differences(a, b, &picture);
  if (!rgb_png::WriteRgbPng(argv[3], picture)) {
    std::printf("face-diff: cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("face-diff: %zu of %zu pixels differ by more than %d levels\n", differing,
              static_cast<size_t>(a.width) * a.height, kLevels);
  return 0;
}
