// Writes the seed corpora of the path fuzz targets: paths stored by
// gfxSerializePath (with the precision byte the binary target reads first)
// and the SVG text gfxDeserializePath prints back for them.
//
// Regenerate (from a host build):
//   build/host/libpruli/gl/gfx_path_seeds libpruli/gl/fuzz_corpus
// It writes svg/gen-* and binary/gen-* and leaves the other files (hand-written
// seeds and regression inputs) alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl/gfx.h"
#include "gl/gfx_path.h"

namespace {

void* Alloc(int, uint32_t size, void*) { return std::malloc(size); }
void* Realloc(int, void* block, uint32_t size, void*) { return std::realloc(block, size); }
void Free(void* block, void*) { std::free(block); }

// Every command, absolute and relative, implicit repeats, number forms and
// degenerate arcs.
const struct {
  const char* name;
  const char* text;
} kPaths[] = {
    {"triangle", "M0 0 L10 0 L10 10 Z"},
    {"lines", "M1 2 l3 4 H10 h-2 V8 v-3 L0,0 1,1 2,2 z"},
    {"cubics", "M0 0 C1 2 3 4 5 6 c1 1 2 2 3 3 S10 10 12 12 s1 1 2 2"},
    {"quads", "M0 0 Q5 10 10 0 q5 -10 10 0 T30 0 t10 0"},
    {"arcs", "M0 0 A10 10 0 0 1 20 0 a5 10 30 1 0 10 10 A0 1 0 0 0 5 5"},
    {"subpaths", "M0 0 h5 v5 z m10 10 h5 v5 z M-3.5e2 .25 L1e-3 -7"},
    {"numbers", "M+1.5-2.5L.5.5l1e2,2E-1 3.25 -0.125"},
};

bool Write(const std::string& path, const void* bytes, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <gl/fuzz_corpus>\n", argv[0]);
    return 2;
  }
  std::string root = argv[1];
  void* math = gfxCreateMath(Alloc, Realloc, Free, nullptr, nullptr, nullptr, nullptr, GfxIdSkia);
  if (math == nullptr) return 1;
  int written = 0;
  for (const auto& entry : kPaths) {
    GLPathSize size;
    if (gfxGetPathSize(math, entry.text, &size) != 0) return 1;
    std::vector<uint8_t> stored(size.total);
    uint32_t length = 0;
    if (gfxSerializePath(math, entry.text, stored.data(), size, &length) != 0) return 1;
    stored.resize(length);
    GLPathData path;
    if (gfxPathFromData(stored.data(), stored.size(), &path) != 0) return 1;
    for (int precision : {0, 3}) {
      std::vector<uint8_t> seed{static_cast<uint8_t>(precision)};
      seed.insert(seed.end(), stored.begin(), stored.end());
      if (!Write(root + "/binary/gen-" + entry.name + "-" + std::to_string(precision), seed.data(), seed.size())) {
        return 1;
      }
      int needed = 0;
      if (gfxGetSvgPathSize(&path, &needed, precision) != 0 || needed <= 0) return 1;
      std::string text(static_cast<size_t>(needed), '\0');
      if (gfxDeserializePath(&path, text.data(), needed, precision) != 0) return 1;
      text.resize(text.find('\0'));
      if (!Write(root + "/svg/gen-" + entry.name + "-" + std::to_string(precision), text.data(), text.size())) return 1;
      written += 2;
    }
  }
  gfxDeleteMath(math);
  std::printf("wrote %d seeds under %s\n", written, root.c_str());
  return 0;
}
