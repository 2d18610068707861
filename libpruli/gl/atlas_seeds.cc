// Writes the seed corpus of the atlas fuzz target: blocks laid out by
// gfxCreateAtlas (named and unnamed, A8 and RGBA, one rendered with glyphs
// so that its glyph-index table is filled).
//
// Regenerate (from a host build):
//   build/host/libpruli/gl/gfx_atlas_seeds libpruli/gl/fuzz_corpus/atlas
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gl/gfx.h"
#include "gl/gfx_engine.h"
#include "text/glyph_renderer.h"

namespace {

// Lays out texture atlases through the graphics C API and saves each block's raw bytes as a seed.
// Four atlases share the same three hand-made slots and differ in name and color format; a fifth
// takes its slots from a glyph renderer and is rendered before it is saved. A failed atlas is
// counted and the rest are still tried, so one run writes all it can and reports failure through
// its exit status. The math object supplies the allocator to all of these calls and is deleted
// last.
void* Alloc(int, uint32_t size, void*) { return std::malloc(size); }
void* Realloc(int, void* block, uint32_t size, void*) { return std::realloc(block, size); }
void Free(void* block, void*) { std::free(block); }

bool Write(const std::string& path, const GfxTextureAtlas& atlas) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(atlas.block, 1, atlas.size, f) == atlas.size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  void* math = gfxCreateMath(Alloc, Realloc, Free, nullptr, nullptr, nullptr, nullptr, GfxIdSkia);
  if (math == nullptr) return 1;
  // The slots are listed in ascending order of their character codes, 'a' to 'c'.
  GfxTextureAtlasSlot three[3] = {
      {0, 0, 10, 12, 1, 10, 11, 'a'}, {0, 0, 10, 9, 0, 9, 10, 'b'}, {0, 0, 10, 14, 2, 12, 12, 'c'}};
  struct {
    const char* file;
    const char* name;
    int color;
  } const kinds[] = {{"gen-a8-unnamed", nullptr, GfxColorFormatA8},
                     {"gen-a8-named", "digits", GfxColorFormatA8},
                     {"gen-rgba", "rgba", GfxColorFormatRGBA32},
                     {"gen-565", "x", GfxColorFormatRGB565}};
  int failures = 0;
  for (const auto& k : kinds) {
    // Zeroed because gfxDeleteAtlas below runs even when gfxCreateAtlas has failed.
    GfxTextureAtlas atlas{};
    if (gfxCreateAtlas(math, k.name, k.color, GfxAlphaFormatPremult, 3, three, &atlas) != 0 ||
        !Write(dir + "/" + k.file, atlas)) {
      ++failures;
    }
    gfxDeleteAtlas(math, &atlas);
  }
  // Rendered glyphs: the glyph-index table holds real ids.
  gfxglyphrenderer* renderer = nullptr;
  // Needs this font file on the build host. Without it the four plain seeds are still written, but
  // the program exits with 1.
  if (gfxCreateGlyphRenderer(math, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", nullptr, 0, 0, 12, 400,
                             &renderer) == 0) {
    uint32_t codes[4] = {'0', '1', '2', '3'};
    GfxTextureAtlasSlot slots[4];
    GfxTextureAtlas atlas{};
    // The order matters: the slots size the atlas, the atlas must exist before glyphs are rendered
    // into it, and only then is the block saved. The first failing call skips the rest.
    if (gfxGetGlyphRendererSlots(renderer, codes, 4, slots) != 0 ||
        gfxCreateAtlas(math, "glyphs", GfxColorFormatA8, GfxAlphaFormatPremult, 4, slots, &atlas) != 0 ||
        gfxGetGlyphRendererRender(renderer, &atlas, 0xFFFFFFFFu) != 0 || !Write(dir + "/gen-rendered", atlas)) {
      ++failures;
    }
    gfxDeleteAtlas(math, &atlas);
    gfxDestroyGlyphRenderer(renderer);
  } else {
    ++failures;
  }
  gfxDeleteMath(math);
  return failures == 0 ? 0 : 1;
}
