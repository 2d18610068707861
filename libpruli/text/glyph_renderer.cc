// Texture atlases and the glyph renderer.
#include "text/glyph_renderer.h"

#include "text/texture_atlas_layout.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "gl/gfx_engine.h"
#include "include/core/SkCanvas.h"
#include "include/core/SkFont.h"
#include "include/core/SkFontMgr.h"
#include "include/core/SkPaint.h"
#include "include/core/SkSurface.h"
#include "include/core/SkTextBlob.h"
#include "include/ports/SkFontMgr_empty.h"
#include "log/log.h"

// Packs glyph rectangles into one-block texture atlases, and measures glyphs of a Skia typeface
// and draws them into raw pixels. A caller can measure its codes with gfxGetGlyphRendererSlots,
// hand the slots to gfxCreateAtlas for packing, then let gfxGetGlyphRendererRender draw each glyph
// into its rectangle and fill the glyph-index table. Measuring and drawing share convertToGid and
// font(), which keeps a packed rectangle in step with the glyph drawn into it. Atlas memory comes
// from the client behind `base` and goes back through gfxDeleteAtlas.
extern "C" void glyph_renderer_function(void) {}

struct gfxglyphrenderer : public gfxbase {
  explicit gfxglyphrenderer(const GfxClientApi& client) : gfxbase(client) {}
  ~gfxglyphrenderer() override = default;
  // Renderers come from gfxNewObject and go back through gfxDeleteObject, so a plain delete
  // expression traps instead of handing the memory to the global heap.
  static void operator delete(void*) { __builtin_trap(); }

  // Must return 0 before the other methods are used, because font() builds on the typeface and
  // size stored here.
  int init(const char* path, const void* bytes, int byte_count, int face_index, float font_size,
           int weight);
  SkGlyphID convertToGid(uint32_t code) const;
  SkFont font() const;
  // Bounds and advance of a glyph at the renderer's size.
  void measure(SkGlyphID glyph, SkRect* bounds, float* advance) const;
  // x, y is the glyph's origin on the baseline, not the corner of its ink; callers subtract the
  // measured left and top to place the ink.
  void draw(SkCanvas* canvas, SkGlyphID glyph, float x, float y, const SkPaint& paint) const;

  sk_sp<SkFontMgr> manager;
  sk_sp<SkTypeface> typeface;
  float size = 0;
  int weight = 0;
};

namespace {

// Divides rather than masks, so `to` may be any non-zero number: RoundUp(62, 16) is 77 / 16 * 16 =
// 64.
uint64_t RoundUp(uint64_t n, uint64_t to) { return (n + to - 1) / to * to; }

// 34 gives 64, 64 stays 64 and 0 gives 1. A result above 2^30 becomes 0, which gfxCreateAtlas
// treats as no usable width.
uint32_t PowerOfTwoAtLeast(uint64_t n) {
  uint64_t p = 1;
  while (p < n) p <<= 1;
  return p > 0x40000000u ? 0 : static_cast<uint32_t>(p);
}

SkColorType ColorType(int format) {
  switch (format) {
    case GfxColorFormatA8:
      return kAlpha_8_SkColorType;
    case GfxColorFormatRGBA32:
      return kRGBA_8888_SkColorType;
    case GfxColorFormatBGRA32:
      return kBGRA_8888_SkColorType;
    case GfxColorFormatRGB565:
      return kRGB_565_SkColorType;
    case GfxColorFormatARGB4444:
      return kARGB_4444_SkColorType;
    // Raster turns this into a null surface, so a format outside the list ends as kPruliInvalid in
    // the render calls.
    default:
      return kUnknown_SkColorType;
  }
}

// The surface is only a view of `pixels`: drawing writes straight into that memory, which has to
// outlive the surface. Null means the arguments cannot describe an image.
sk_sp<SkSurface> Raster(int width, int height, size_t row_bytes, int color_format, int alpha_format,
                        void* pixels) {
  SkColorType type = ColorType(color_format);
  if (type == kUnknown_SkColorType || width <= 0 || height <= 0 || pixels == nullptr)
    return nullptr;
  SkAlphaType alpha =
      alpha_format == GfxAlphaFormatPremult ? kPremul_SkAlphaType : kUnpremul_SkAlphaType;
  return SkSurfaces::WrapPixels(SkImageInfo::Make(width, height, type, alpha), pixels, row_bytes);
}

}  // namespace

using namespace gfx_atlas_layout;

int gfxglyphrenderer::init(const char* path, const void* bytes, int byte_count, int face_index,
                           float font_size, int font_weight) {
  if (byte_count < 0 || (path == nullptr && bytes == nullptr)) return kPruliInvalid;
  // This manager holds no system fonts, so the typeface can come only from the caller's bytes or
  // file.
  manager = SkFontMgr_New_Custom_Empty();
  if (manager == nullptr) return kPruliInvalid;
  // Bytes win when both sources are given; the path is then not looked at.
  if (bytes != nullptr) {
    typeface = manager->makeFromData(
        SkData::MakeWithoutCopy(bytes, static_cast<size_t>(byte_count)), face_index);
  } else {
    typeface = manager->makeFromFile(path, face_index);
  }
  if (typeface == nullptr) return kPruliInvalid;
  size = font_size;
  weight = font_weight;
  return 0;
}

SkGlyphID gfxglyphrenderer::convertToGid(uint32_t code) const {
  // Unicode ends at 0x10FFFF, well below bit 27, so the flag cannot clash with a code point:
  // 0x8000041 means glyph 0x41, while 0x41 is looked up as the letter A.
  if ((code & kGfxGlyphIdCode) != 0) return static_cast<SkGlyphID>(code & 0xFFFF);
  return font().unicharToGlyph(static_cast<SkUnichar>(code));
}

SkFont gfxglyphrenderer::font() const {
  SkFont f(typeface, size);
  f.setEdging(SkFont::Edging::kAntiAlias);
  return f;
}

void gfxglyphrenderer::measure(SkGlyphID glyph, SkRect* bounds, float* advance) const {
  SkFont f = font();
  // The bounds are relative to the glyph's origin with y growing downwards, so ink above the
  // baseline has a negative top.
  f.getBounds(&glyph, 1, bounds, nullptr);
  f.getWidths(&glyph, 1, advance);
}

void gfxglyphrenderer::draw(SkCanvas* canvas, SkGlyphID glyph, float x, float y,
                            const SkPaint& paint) const {
  SkTextBlobBuilder builder;
  // The run points into the builder's own storage, so the glyph and its position must be written
  // before make() closes the blob.
  const SkTextBlobBuilder::RunBuffer& run = builder.allocRunPos(font(), 1);
  run.glyphs[0] = glyph;
  run.points()[0] = SkPoint::Make(x, y);
  canvas->drawTextBlob(builder.make(), 0, 0, paint);
}

extern "C" {

int gfxCreateAtlas(void* base, const char* name, int color_format, int alpha_format, int count,
                   const GfxTextureAtlasSlot* slots, GfxTextureAtlas* atlas) {
  // Cleared ahead of the checks, so after a refused call the caller holds no stale block to free
  // by mistake.
  if (atlas != nullptr) *atlas = GfxTextureAtlas{nullptr, 0};
  if (base == nullptr || slots == nullptr || atlas == nullptr || count < 1 || count > kMaxCount) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // The scan stops just past the limit, so an overlong name is recognised without walking all of
  // it.
  int name_length = name != nullptr ? static_cast<int>(strnlen(name, kMaxName + 1)) : 0;
  if (name_length >= kMaxName) return PRULI_REPORT(kPruliInvalid);
  auto* client = static_cast<gfxbase*>(base);

  // Tallest first, then widest; shelves with 2-pixel gaps.
  GfxTextureAtlasSlot* sorted = static_cast<GfxTextureAtlasSlot*>(client->allocMemory(
      kGfxMemoryObject, sizeof(GfxTextureAtlasSlot) * static_cast<size_t>(count)));
  if (sorted == nullptr) return PRULI_REPORT(kPruliNoMemory);
  // The caller's slots are const and stay in their order; both sorts and the positions go into
  // this copy.
  memcpy(sorted, slots, sizeof(GfxTextureAtlasSlot) * static_cast<size_t>(count));
  int result = 0;
  uint64_t area = 0, widths = 0;
  int widest = 0;
  for (int i = 0; i < count; i++) {
    // The limit of 0x8000 a side also bounds the sums: 65535 slots of 2^30 pixels stay below 2^46.
    // The loop runs on after a bad slot, and the copy is freed once behind it.
    if (sorted[i].width < 0 || sorted[i].height < 0 || sorted[i].width > 0x8000 ||
        sorted[i].height > 0x8000) {
      result = kPruliInvalid;
    }
    area += static_cast<uint64_t>(sorted[i].width) * static_cast<uint64_t>(sorted[i].height);
    widths += static_cast<uint64_t>(sorted[i].width);
    widest = std::max(widest, sorted[i].width);
  }
  if (result != 0) {
    client->freeMemory(sorted);
    return PRULI_REPORT(result);
  }
  // With the tallest first, the glyph that opens a shelf fixes its height and none placed after it
  // on that shelf can stick out.
  std::stable_sort(sorted, sorted + count,
                   [](const GfxTextureAtlasSlot& a, const GfxTextureAtlasSlot& b) {
                     return a.height != b.height ? a.height > b.height : a.width > b.width;
                   });
  // One shelf for everything is tried first: widths 10, 10 and 10 with two gaps of 2 need 34, so
  // the image is 64 wide.
  uint32_t width = PowerOfTwoAtLeast(widths + kGap * static_cast<uint64_t>(count - 1));
  if (width > kMaxRowWidth) {
    // A single shelf would be too wide, so a roughly square image is used instead. Taking at least
    // the widest glyph guarantees that each one fits on an empty shelf.
    uint64_t side =
        std::max<uint64_t>(static_cast<uint64_t>(sqrt(static_cast<double>(area))), widest);
    width = PowerOfTwoAtLeast(side);
  }
  uint64_t x = 0, y = 0, row = static_cast<uint64_t>(sorted[0].height) + kGap;
  for (int i = 0; i < count; i++) {
    // The gap behind the last glyph is not counted here, so a glyph may end exactly at the image's
    // edge.
    if (x + static_cast<uint64_t>(sorted[i].width) > width) {
      y += row;
      row = static_cast<uint64_t>(sorted[i].height) + kGap;
      x = 0;
    }
    sorted[i].x = static_cast<int32_t>(x);
    sorted[i].y = static_cast<int32_t>(y);
    x += static_cast<uint64_t>(sorted[i].width) + kGap;
  }
  // The last shelf needs no gap below it.
  uint64_t height = y + row - kGap;

  int alignment, bits;
  Layout(color_format, &alignment, &bits);
  int k = name_length > 0 ? name_length + 1 : 0;
  int m = k >= 3 ? k : 2;
  // The pixels start after the header and the name with its NUL, or after two bytes when there is
  // no name. With a 60-byte header and 16-byte alignment, 62 becomes 64.
  uint64_t pixel_offset = RoundUp(kHeaderSize + m, alignment);
  uint64_t row_bytes = RoundUp(RoundUp(static_cast<uint64_t>(width) * bits, 8) / 8, alignment);
  uint64_t total = pixel_offset + row_bytes * height + static_cast<uint64_t>(kEntrySize) * count;
  // Sizes and offsets are stored as signed 32-bit fields, so a larger block could not be
  // described. The 32-bit sums further down rely on this check having passed.
  if (width == 0 || total > 0x7FFFFFFF) {
    client->freeMemory(sorted);
    return PRULI_REPORT(kPruliNoMemory);
  }
  auto* block = static_cast<uint8_t*>(client->allocMemory(kGfxMemoryAtlas, total));
  if (block == nullptr) {
    client->freeMemory(sorted);
    return PRULI_REPORT(kPruliNoMemory);
  }
  // The zeros also serve as the name's terminator, since only its characters are copied later, and
  // as the blank image before rendering.
  memset(block, 0, total);
  // The tables are stored by ascending code, compared unsigned. Positions are already fixed, so
  // this order does not move anything in the image; equal codes keep their shelf order.
  std::stable_sort(sorted, sorted + count,
                   [](const GfxTextureAtlasSlot& a, const GfxTextureAtlasSlot& b) {
                     return static_cast<uint32_t>(a.code) < static_cast<uint32_t>(b.code);
                   });
  // The three tables follow the image back to back. For three glyphs on a 64 x 12 image at offset
  // 64, codes start at 832, rectangles at 844 and the index at 928, ending at 952.
  uint32_t codes = static_cast<uint32_t>(pixel_offset + row_bytes * height);
  uint32_t rects = codes + 4u * static_cast<uint32_t>(count);
  uint32_t index = rects + static_cast<uint32_t>(kRectSize) * static_cast<uint32_t>(count);
  Put(block, kTagAt, kGfxAtlasTag);
  Put(block, kSizeAt, static_cast<int32_t>(total));
  Put(block, kColorAt, color_format);
  Put(block, kAlphaAt, alpha_format);
  Put(block, kWidthAt, static_cast<int32_t>(width));
  Put(block, kHeightAt, static_cast<int32_t>(height));
  Put(block, kRowBytesAt, static_cast<int32_t>(row_bytes));
  Put(block, kCountAt, count);
  Put(block, kPixelsAt, static_cast<int32_t>(pixel_offset));
  Put(block, kCodesAt, static_cast<int32_t>(codes));
  Put(block, kRectsAt, static_cast<int32_t>(rects));
  Put(block, kIndexTagAt, kGfxAtlasGlyphIndexTag);
  Put(block, kIndexAt, static_cast<int32_t>(index));
  if (name_length > 0) memcpy(block + kNameAt, name, static_cast<size_t>(name_length));
  for (int i = 0; i < count; i++) {
    const GfxTextureAtlasSlot& s = sorted[i];
    Put(block, codes + 4u * i, s.code);
    GfxTextureAtlasRect rect{s.x, s.y, s.width, s.height, s.bearingX, s.bearingY, s.advance};
    memcpy(block + rects + kRectSize * i, &rect, kRectSize);
    // Both halves of a pair stay -1 until gfxGetGlyphRendererRender knows the glyph ids.
    Put(block, index + 8u * i, -1);
    Put(block, index + 8u * i + 4, -1);
  }
  client->freeMemory(sorted);
  *atlas = GfxTextureAtlas{block, static_cast<uint32_t>(total)};
  return 0;
}

int gfxDeleteAtlas(void* base, GfxTextureAtlas* atlas) {
  if (base == nullptr || atlas == nullptr) return PRULI_REPORT(kPruliInvalid);
  // An atlas without a block is accepted, and the reset below makes a second delete harmless.
  if (atlas->block != nullptr) static_cast<gfxbase*>(base)->freeMemory(atlas->block);
  *atlas = GfxTextureAtlas{nullptr, 0};
  return 0;
}

int gfxCreateGlyphRenderer(void* base, const char* path, const void* bytes, int byte_count,
                           int face_index, float font_size, int weight, gfxglyphrenderer** out) {
  if (out != nullptr) *out = nullptr;
  if (base == nullptr || out == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* renderer = gfxNewObject<gfxglyphrenderer>(static_cast<gfxbase*>(base)->getClient());
  if (renderer == nullptr) return kPruliNoMemory;  // reported by the allocation
  if (renderer->init(path, bytes, byte_count, face_index, font_size, weight) != 0) {
    // A renderer whose init failed is destroyed here, and `*out` is still null from the start of
    // the call.
    gfxDeleteObject(renderer);
    return PRULI_REPORT(kPruliInvalid);
  }
  *out = renderer;
  return 0;
}

void gfxDestroyGlyphRenderer(gfxglyphrenderer* renderer) {
  if (renderer != nullptr) gfxDeleteObject(renderer);
}

int gfxGetGlyphRendererGetGlyphId(gfxglyphrenderer* renderer, int count, const uint32_t* codes,
                                  uint32_t* ids) {
  if (renderer == nullptr || renderer->typeface == nullptr || count < 1 || codes == nullptr ||
      ids == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // An id has 16 bits, so the addition only sets bit 27. Feeding a result back in returns the same
  // value.
  for (int i = 0; i < count; i++)
    ids[i] = static_cast<uint32_t>(renderer->convertToGid(codes[i])) + kGfxGlyphIdCode;
  return 0;
}

int gfxGetGlyphRendererGetGlyphSize(gfxglyphrenderer* renderer, uint32_t code, int* width,
                                    int* height, int* left, int* top, int* advance) {
  if (renderer == nullptr || renderer->typeface == nullptr || width == nullptr ||
      height == nullptr || left == nullptr || top == nullptr || advance == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  SkRect bounds;
  float glyph_advance;
  // Sizes are rounded up so no ink is cut off. The top bearing is the rise above the baseline: ink
  // from -17 to 7 has height 24, and 24 - 7 gives 17.
  renderer->measure(renderer->convertToGid(code), &bounds, &glyph_advance);
  *width = static_cast<int>(ceilf(bounds.fRight - bounds.fLeft));
  *height = static_cast<int>(ceilf(bounds.fBottom - bounds.fTop));
  *left = static_cast<int>(roundf(bounds.fLeft));
  *top = *height - static_cast<int>(roundf(bounds.fBottom));
  *advance = static_cast<int>(ceilf(glyph_advance));
  return 0;
}

int gfxGetGlyphRendererSlots(gfxglyphrenderer* renderer, const uint32_t* codes, int count,
                             GfxTextureAtlasSlot* slots) {
  if (renderer == nullptr || codes == nullptr || slots == nullptr || count < 0)
    return PRULI_REPORT(kPruliInvalid);
  for (int i = 0; i < count; i++) {
    GfxTextureAtlasSlot& s = slots[i];
    // Clears x and y as well, which the measuring call does not set.
    s = GfxTextureAtlasSlot{};
    int result = gfxGetGlyphRendererGetGlyphSize(renderer, codes[i], &s.width, &s.height,
                                                 &s.bearingX, &s.bearingY, &s.advance);
    // The failed call has already reported the error, so it is passed on without a second report.
    // Slots before this one stay filled.
    if (result != 0) return result;
    s.code = static_cast<int32_t>(codes[i]);
  }
  return 0;
}

int gfxGetGlyphRendererRenderGlyph(gfxglyphrenderer* renderer, uint32_t code, int width, int height,
                                   int row_bytes, int color_format, int alpha_format,
                                   void* pixels) {
  if (renderer == nullptr || renderer->typeface == nullptr || width <= 0 || height <= 0 ||
      row_bytes <= 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  sk_sp<SkSurface> surface =
      Raster(width, height, static_cast<size_t>(row_bytes), color_format, alpha_format, pixels);
  if (surface == nullptr) return PRULI_REPORT(kPruliInvalid);
  SkCanvas* canvas = surface->getCanvas();
  canvas->clear(SK_ColorTRANSPARENT);
  SkGlyphID glyph = renderer->convertToGid(code);
  SkRect bounds;
  float advance;
  renderer->measure(glyph, &bounds, &advance);
  float glyph_width = ceilf(bounds.width()), glyph_height = ceilf(bounds.height());
  float x = 0, y = 0;
  // Centring may give negative offsets: a glyph 20 wide in an image of 16 starts at -2 and loses 2
  // pixels on either side.
  if (glyph_width != static_cast<float>(width) || glyph_height != static_cast<float>(height)) {
    x = (static_cast<float>(width) - glyph_width) / 2;
    y = (static_cast<float>(height) - glyph_height) / 2;
  }
  SkPaint paint;
  paint.setAntiAlias(true);
  paint.setColor(SK_ColorWHITE);
  // Subtracting the bounds moves the ink's top left corner, rather than the glyph's origin, to x,
  // y.
  renderer->draw(canvas, glyph, x - bounds.fLeft, y - bounds.fTop, paint);
  return 0;
}

int gfxGetGlyphRendererRender(gfxglyphrenderer* renderer, GfxTextureAtlas* atlas, uint32_t color) {
  if (renderer == nullptr || renderer->typeface == nullptr || atlas == nullptr)
    return PRULI_REPORT(kPruliInvalid);
  View v;
  int result = Open(atlas, &v);
  if (result != 0) return result;
  sk_sp<SkSurface> surface = Raster(v.width, v.height, static_cast<size_t>(v.row_bytes), v.color,
                                    v.alpha, v.block + v.pixels);
  if (surface == nullptr) return PRULI_REPORT(kPruliInvalid);
  SkCanvas* canvas = surface->getCanvas();
  // Wipes the whole image, gaps included, so an atlas can be rendered again without traces of the
  // earlier pass.
  canvas->clear(SK_ColorTRANSPARENT);
  Graphics::Color c = Graphics::Color::FromWord(color);
  // Clamps before the cast, because converting an out-of-range float to uint8_t is undefined; the
  // fraction is cut, so 0.5 gives 127.
  auto channel = [](float value) {
    return static_cast<uint8_t>(std::min(std::max(value * 255.0f, 0.0f), 255.0f));
  };
  SkPaint paint;
  paint.setAntiAlias(true);
  paint.setColor(SkColorSetARGB(channel(c.a), channel(c.r), channel(c.g), channel(c.b)));
  const uint32_t* codes = Codes(v);
  GfxTextureAtlasRect* rects = Rects(v);
  int32_t* pairs = Index(v);
  for (int i = 0; i < v.count; i++) {
    SkGlyphID glyph = renderer->convertToGid(codes[i]);
    // The pair keeps the rectangle's index, since sorting by glyph id afterwards breaks the shared
    // order with the code table.
    if (pairs != nullptr) {
      pairs[2 * i] = glyph;
      pairs[2 * i + 1] = i;
    }
    SkRect bounds;
    float advance;
    renderer->measure(glyph, &bounds, &advance);
    const GfxTextureAtlasRect& r = rects[i];
    float x = static_cast<float>(r.x), y = static_cast<float>(r.y);
    float glyph_width = ceilf(bounds.width()), glyph_height = ceilf(bounds.height());
    if (glyph_width != static_cast<float>(r.width) ||
        glyph_height != static_cast<float>(r.height)) {
      x += (static_cast<float>(r.width) - glyph_width) / 2;
      y += (static_cast<float>(r.height) - glyph_height) / 2;
    }
    // The clip keeps antialiased edges out of neighbouring glyphs. Without the restore, each clip
    // would be intersected with the earlier ones and later glyphs would vanish.
    canvas->save();
    canvas->clipRect(SkRect::MakeXYWH(static_cast<float>(r.x), static_cast<float>(r.y),
                                      static_cast<float>(r.width), static_cast<float>(r.height)));
    renderer->draw(canvas, glyph, x - bounds.fLeft, y - bounds.fTop, paint);
    canvas->restore();
  }
  if (pairs != nullptr) {
    struct Pair {
      int32_t glyph, rect;
    };
    // Pairs move as units, so each id keeps its rectangle: ids 40, 12, 25 become (12, 1), (25, 2),
    // (40, 0). If two codes share a glyph, the stable sort leaves the lower rectangle index first.
    auto* sorted = reinterpret_cast<Pair*>(pairs);
    std::stable_sort(sorted, sorted + v.count,
                     [](const Pair& a, const Pair& b) { return a.glyph < b.glyph; });
  }
  return 0;
}

}  // extern "C"
