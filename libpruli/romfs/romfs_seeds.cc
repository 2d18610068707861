// Writes the seed corpus of pruli_romfs_fuzz: ROM volume images built by the
// test image builder for the address the fuzz target maps its input at.
//
// Regenerate (from a host build):
//   build/host/libpruli/romfs/pruli_romfs_seeds libpruli/romfs/fuzz_corpus
// It writes gen-*.rom and leaves the other files (regression inputs) alone.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "romfs/romfs_image.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

const struct {
  const char* name;
  Files files;
} kImages[] = {
    {"empty", {}},
    {"one-file", {{"face.svgml", "<svg id='f'/>"}}},
    {"three-files",
     {{"face.svgml", "<svg id='f'><rect/></svg>"}, {"img/bg.png", std::string("\x89PNG\r\n\x1a\n", 8)}, {"a", ""}}},
    {"fonts", {{"fonts/main.ttf", std::string(300, '\x01')}, {"face.svgml", "<svg/>"}, {"b", "x"}, {"c", "yy"}}},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <romfs/fuzz_corpus>\n", argv[0]);
    return 2;
  }
  int written = 0;
  for (const auto& entry : kImages) {
    pruli::testing::RomImage image(entry.files, 1700000000, ROMFS_VERSION_TAG, pruli::testing::kRomFuzzImageAddress);
    if (image.data() == nullptr) return 1;
    std::string path = std::string(argv[1]) + "/gen-" + entry.name + ".rom";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    if (std::fclose(f) != 0 || !ok) return 1;
    written++;
  }
  std::printf("wrote %d seeds under %s\n", written, argv[1]);
  return 0;
}
