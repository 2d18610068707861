// Prints a hash of every frame the engine's renderer draws of each file of
// the Lottie corpus onto a 400x400 raster of the Skia stand-in, RGBA and
// BGRA, at the times 0, 0.5, ... 59.5: two runs of it before and after a
// change to the drawing code show whether any pixel moved. With an argument,
// only the file of that name.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "include/core/SkCanvas.h"
#include "include/core/SkSurface.h"
#include "lottie/canvas_renderer.h"
#include "lottie/lottie_parser.h"

namespace {

constexpr int kSize = 400;

const char* const kFiles[] = {"shapes.json",  "paths.json",         "gradients_repeater.json",
                              "precomp.json", "stroked_morph.json", "turning_square.json",
                              "dot_ring.json"};

// FNV-1a over 64 bits.
uint64_t Hash(const uint8_t* p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* name : kFiles) {
    if (argc > 1 && std::strcmp(argv[1], name) != 0) continue;
    std::ifstream in(std::string(LOTTIE_CORPUS) + "/" + name);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t size = 0;
    auto animation = lottie::ParseAnimation(text.data(), text.size(), &size);
    if (!animation) {
      std::printf("%s does not parse\n", name);
      return 1;
    }
    for (SkColorType type : {kRGBA_8888_SkColorType, kBGRA_8888_SkColorType}) {
      sk_sp<SkSurface> surface =
          SkSurfaces::Raster(::SkImageInfo::Make(kSize, kSize, type, kPremul_SkAlphaType));
      lumet::SkWrappedCanvas raster(surface->getCanvas());
      uint64_t all = 0xcbf29ce484222325ull;
      for (int frame = 0; frame < 120; ++frame) {
        surface->getCanvas()->clear(SK_ColorTRANSPARENT);
        lottie::CanvasRenderer renderer(animation.get(), size, &raster, kSize, kSize);
        renderer.set_time(frame * 0.5f);
        renderer.Paint();
        SkPixmap pixels;
        if (!surface->peekPixels(&pixels)) return 1;
        const uint64_t h = Hash(static_cast<const uint8_t*>(pixels.addr()),
                                pixels.rowBytes() * static_cast<size_t>(kSize));
        std::printf("%s %s %3d %016llx\n", name, type == kRGBA_8888_SkColorType ? "rgba" : "bgra",
                    frame, static_cast<unsigned long long>(h));
        all = (all ^ h) * 0x100000001b3ull;
      }
      std::printf("%s %s all %016llx\n", name, type == kRGBA_8888_SkColorType ? "rgba" : "bgra",
                  static_cast<unsigned long long>(all));
    }
  }
  return 0;
}
