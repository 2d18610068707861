// The texture-atlas reader: the stored layout checked, rectangles by code
// point and by glyph id, sub-images and the whole tables.
#include "text/texture_atlas_layout.h"

#include <algorithm>

#include "gl/gfx_engine.h"

namespace gfx_atlas_layout {

// Reads a stored texture atlas in place and answers lookups from it. Each of the four getters
// clears its outputs, has Open check the header and fill a View of offsets, and then works on the
// tables through that View. Codes are found by Find and glyph ids by a binary search over the
// index pairs; both lead to a position in the same rectangle table. Nothing is kept between calls,
// so the header is checked anew each time. Textures and tables handed out point into the atlas
// block, which must outlive them.
void Layout(int format, int* alignment, int* bits) {
  // For the named formats the alignment equals sixteen pixels in bytes, for instance 16 * 24 / 8 =
  // 48 for RGB888.
  switch (format) {
    case GfxColorFormatA8:
      *alignment = 16, *bits = 8;
      break;
    case GfxColorFormatRGBA32:
    case GfxColorFormatBGRA32:
      *alignment = 64, *bits = 32;
      break;
    case GfxColorFormatRGB565:
    case GfxColorFormatBGR565:
    case GfxColorFormatRGBA4444:
    case GfxColorFormatARGB4444:
      *alignment = 32, *bits = 16;
      break;
    case GfxColorFormatRGB888:
      *alignment = 48, *bits = 24;
      break;
    // An unknown format is not refused; it is measured as 32 bits per pixel, and Open's row check
    // uses that figure.
    default:
      *alignment = 4, *bits = 32;
      break;
  }
}

int Open(const GfxTextureAtlas* atlas, View* out) {
  *out = View{};
  // Get reads at an offset without any bounds check, so the block must cover the whole header
  // before the first field is read.
  if (atlas == nullptr || atlas->block == nullptr || atlas->size < kHeaderSize)
    return PRULI_REPORT(kPruliInvalid);
  const uint8_t* b = atlas->block;
  if (static_cast<uint32_t>(Get(b, kTagAt)) != kGfxAtlasTag) return PRULI_REPORT(kPruliInvalid);
  // Sizes and offsets pass through uint32_t into 64 bits. A negative stored value becomes a large
  // one that fails the range checks, and sums such as pixels plus row_bytes times height cannot
  // wrap.
  uint64_t size = static_cast<uint32_t>(Get(b, kSizeAt));
  int count = Get(b, kCountAt);
  int width = Get(b, kWidthAt), height = Get(b, kHeightAt), row_bytes = Get(b, kRowBytesAt);
  uint64_t pixels = static_cast<uint32_t>(Get(b, kPixelsAt)),
           codes = static_cast<uint32_t>(Get(b, kCodesAt));
  uint64_t rects = static_cast<uint32_t>(Get(b, kRectsAt));
  int alignment, bits;
  // The bit depth decides whether a row is long enough: 10 pixels of 24 bits need 240 bits, so
  // row_bytes must be at least 30.
  Layout(Get(b, kColorAt), &alignment, &bits);
  // A block whose fields point outside it is not an atlas this code reads.
  if (size > atlas->size || count < 0 || count > kMaxCount || width < 0 || height < 0 ||
      row_bytes < 0 ||
      static_cast<uint64_t>(width) * static_cast<uint32_t>(bits) >
          static_cast<uint64_t>(row_bytes) * 8 ||
      pixels < kHeaderSize ||
      pixels + static_cast<uint64_t>(row_bytes) * static_cast<uint32_t>(height) > size ||
      codes + 4ull * count > size || rects + static_cast<uint64_t>(kRectSize) * count > size) {
    return PRULI_REPORT(kPruliInvalid);
  }
  uint64_t index = 0;
  // The glyph table is optional. Without its tag the index stays 0, which the rest of the code
  // takes as no table; with it, each entry is a pair of 4-byte values, hence 8 bytes per
  // rectangle.
  if (static_cast<uint32_t>(Get(b, kIndexTagAt)) == kGfxAtlasGlyphIndexTag) {
    index = static_cast<uint32_t>(Get(b, kIndexAt));
    if (index != 0 && (index % 4 != 0 || index + 8ull * count > size))
      return PRULI_REPORT(kPruliInvalid);
  }
  // The tables are read through typed pointers instead of memcpy, so their offsets must be
  // multiples of four, counted from a block that is itself aligned.
  if (codes % 4 != 0 || rects % 4 != 0) return PRULI_REPORT(kPruliInvalid);
  *out = View{atlas->block,
              count,
              width,
              height,
              row_bytes,
              Get(b, kColorAt),
              Get(b, kAlphaAt),
              static_cast<uint32_t>(pixels),
              static_cast<uint32_t>(codes),
              static_cast<uint32_t>(rects),
              static_cast<uint32_t>(index)};
  return 0;
}

// Needs the codes in ascending order. The position found is also the rectangle's index: with codes
// 65, 66, 70, looking up 66 gives 1, while 67 stops at 70 and gives -1.
int Find(const View& v, uint32_t code) {
  const uint32_t* codes = Codes(v);
  const uint32_t* end = codes + v.count;
  const uint32_t* at = std::lower_bound(codes, end, code);
  return at != end && *at == code ? static_cast<int>(at - codes) : -1;
}

}  // namespace gfx_atlas_layout

using namespace gfx_atlas_layout;

int gfxGetAtlasRect(const GfxTextureAtlas* atlas, uint32_t code, GfxTextureAtlasRect* rect) {
  if (rect != nullptr) *rect = GfxTextureAtlasRect{};
  if (rect == nullptr) return PRULI_REPORT(kPruliInvalid);
  View v;
  int result = Open(atlas, &v);
  if (result != 0) return result;
  int at = Find(v, code);
  // A missing code is an ordinary answer and is returned without a report, unlike a bad block or a
  // null output.
  if (at < 0) return kPruliNotFound;
  memcpy(rect, Rects(v) + at, kRectSize);
  return 0;
}

int gfxGetAtlasRectByGlyphIndex(const GfxTextureAtlas* atlas, uint32_t glyph,
                                GfxTextureAtlasRect* rect) {
  if (rect != nullptr) *rect = GfxTextureAtlasRect{};
  if (rect == nullptr) return PRULI_REPORT(kPruliInvalid);
  View v;
  int result = Open(atlas, &v);
  if (result != 0) return result;
  // An index table stored before the rectangles is treated as if there were none.
  if (v.index == 0 || v.index < v.rects) return kPruliNotFound;
  const int32_t* pairs = Index(v);
  int low = 0, high = v.count - 1;
  while (low <= high) {
    // Pairs hold a glyph id and a rectangle index, and must ascend by id. With ids 5, 9, 12 a
    // search for 12 tries 9, moves low to 2 and matches there.
    int mid = low + (high - low) / 2;
    uint32_t id = static_cast<uint32_t>(pairs[2 * mid]);
    if (id == glyph) {
      int32_t at = pairs[2 * mid + 1];
      // Open checks only where the pair table lies, not what it contains, so the stored index is
      // checked before use.
      if (at < 0 || at >= v.count) return kPruliNotFound;
      memcpy(rect, Rects(v) + at, kRectSize);
      return 0;
    }
    if (id < glyph) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return kPruliNotFound;
}

int gfxGetAtlasTexture(const GfxTextureAtlas* atlas, uint32_t code, GfxTextureData* texture) {
  if (texture != nullptr) *texture = GfxTextureData{};
  if (texture == nullptr) return PRULI_REPORT(kPruliInvalid);
  View v;
  int result = Open(atlas, &v);
  if (result != 0) return result;
  int at = Find(v, code);
  if (at < 0) return kPruliNotFound;
  const GfxTextureAtlasRect& r = Rects(v)[at];
  int alignment, bits;
  // The bit depth turns x into a byte offset: at 16 bits, x 5 and y 2 with rows of 64 bytes start
  // 128 + 10 bytes into the pixels. The result keeps the atlas's row_bytes, so a reader must step
  // by that and not by the rectangle's width.
  Layout(v.color, &alignment, &bits);
  // A rectangle outside the image has no pixels to hand out.
  if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 ||
      r.x + static_cast<int64_t>(r.width) > v.width ||
      r.y + static_cast<int64_t>(r.height) > v.height) {
    return PRULI_REPORT(kPruliInvalid);
  }
  *texture = GfxTextureData{r.width,
                            r.height,
                            v.row_bytes,
                            v.color,
                            v.alpha,
                            GfxEncodingNone,
                            v.block + v.pixels + static_cast<size_t>(r.y) * v.row_bytes +
                                static_cast<size_t>(r.x) * bits / 8};
  return 0;
}

int gfxGetAtlasData(const GfxTextureAtlas* atlas, GfxTextureData* texture, int* count,
                    const uint32_t** codes, const GfxTextureAtlasRect** rects,
                    int32_t** glyph_index) {
  if (texture != nullptr) *texture = GfxTextureData{};
  if (count != nullptr) *count = 0;
  if (codes != nullptr) *codes = nullptr;
  if (rects != nullptr) *rects = nullptr;
  if (glyph_index != nullptr) *glyph_index = nullptr;
  // All five outputs are required, even though the glyph table may come back null on success.
  if (texture == nullptr || count == nullptr || codes == nullptr || rects == nullptr ||
      glyph_index == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  View v;
  int result = Open(atlas, &v);
  if (result != 0) return result;
  *texture = GfxTextureData{v.width, v.height,        v.row_bytes,       v.color,
                            v.alpha, GfxEncodingNone, v.block + v.pixels};
  *count = v.count;
  *codes = Codes(v);
  *rects = Rects(v);
  *glyph_index = Index(v);
  return 0;
}
