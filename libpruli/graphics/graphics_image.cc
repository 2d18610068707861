// Images of the asset cache: drawn per frame through a texture the cache
// file remembers, or kept as image bitmaps that survive a lost engine.
#include <math.h>

#include "cache/cache.h"
#include "cache/cache_texture.h"
#include "gl/gfx.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "graphics/graphics.h"
#include "graphics/graphics_record.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "romfs/romfs.h"

// Draws cached or ROM images and manages image bitmaps that can rebuild their texture after the
// engine is lost. A drawn image is opened, checked, cut to its source rectangle and passed to
// draw_graphics_texture; the resulting texture handle is stored back in the cache file for the
// next frame. An image bitmap instead keeps its cache file open for its whole life, because its
// pixels are the source for every new texture. Bitmaps are counted by reference, and the last
// delete releases texture, file and record.
extern "C" void graphics_image_function(void) {}

using graphics_detail::Drawing;
using graphics_detail::Engine;
using graphics_detail::Record;

namespace {

constexpr int kBitmapMemory = 1;

cachecontext* Cache(const GraphicsRecord* g) {
  return static_cast<cachecontext*>(glueGetCacheContext(g->ctx));
}

// Returns 0 when the size cannot be worked out. draw_graphics_texture turns that down as invalid,
// so a bad format ends in an error and not in a read with a wrong stride.
int RowBytes(const cachefile* file, uint32_t format, int width, int height) {
  int row_pixels = 0, rows = 0, row_bytes = 0;
  if (get_texture_buffer_size(format, static_cast<int>(get_cache_padding(file)), width, height,
                              &row_pixels, &rows, &row_bytes) < 0) {
    return 0;
  }
  return row_bytes;
}

int CreateTexture(gfxengine* engine, GraphicsImageBitmap* b) {
  // The bitmap's own copy of the pixels takes precedence over the cache buffer.
  const void* pixels = b->own_pixels != nullptr ? b->own_pixels : b->cache_pixels;
  Graphics::Asset asset{};
  int result = engine->createTexture(b->width, b->height, b->row_bytes, GfxTextureTypePixels,
                                     b->format, pixels, 0, 0, 0, &asset);
  // On failure b->asset is left alone, so callers clear an old handle before they call this.
  if (result != 0) return result;
  b->asset = Graphics::Asset::MakeHandle(asset);
  return 0;
}

// Closes the cache file, frees the own copy and the record.
void Free(GraphicsRecord* g, GraphicsImageBitmap* b) {
  if (b->cache_file != nullptr) close_cache_file(Cache(g), static_cast<cachefile*>(b->cache_file));
  if (b->own_pixels != nullptr) glueFreeMemory(g->ctx, b->own_pixels);
  pruli_memset(b, 0, static_cast<int>(sizeof(*b)));
  glueFreeMemory(g->ctx, b);
}

// Bit 30 is masked out, so exactly two values match: 0x80000000 and 0xC0000000. The callers below
// take them as "not given" for a source position or size.
bool IsKeyword(int value) { return (static_cast<uint32_t>(value) & 0xBFFFFFFFu) == 0x80000000u; }

}  // namespace

extern "C" {

int load_graphics_image_bitmap(void* graphics, const char* path, GraphicsImageBitmap** out_bitmap) {
  GraphicsRecord* g = Record(graphics);
  // Cleared before the other checks, so the caller finds null after any failure.
  if (out_bitmap != nullptr) *out_bitmap = nullptr;
  if (g == nullptr || path == nullptr || out_bitmap == nullptr) return PRULI_REPORT(kPruliInvalid);
  cachecontext* cache = Cache(g);
  cachefile* file = cache != nullptr ? open_cache_file(cache, path, 0, kCacheOpenLoad) : nullptr;
  if (file == nullptr) return PRULI_REPORT(kPruliNotFound);
  auto* b = glue_new_record<GraphicsImageBitmap>(g->ctx, kBitmapMemory);
  if (b == nullptr) {
    close_cache_file(cache, file);
    return kPruliNoMemory;
  }
  uint32_t word = get_cache_format(file);
  b->width = get_cache_width(file);
  b->height = get_cache_height(file);
  get_graphics_texture_format(&b->format, word);
  b->row_bytes = RowBytes(file, word, b->width, b->height);
  b->references = 1;
  // The file stays open from here on because cache_pixels points to its buffer. Free closes it.
  b->cache_file = file;
  b->cache_pixels = get_cache_buffer(file);
  gfxengine* engine = Engine(g);
  // Loading without an engine still succeeds; reload_graphics_image_bitmap creates the texture
  // once there is one.
  if (engine != nullptr) {
    int result = CreateTexture(engine, b);
    if (result != 0) {
      Free(g, b);
      return PRULI_REPORT(result);
    }
  }
  *out_bitmap = b;
  return 0;
}

int delete_graphics_image_bitmap(void* graphics, GraphicsImageBitmap* bitmap) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || bitmap == nullptr || bitmap->references <= 0)
    return PRULI_REPORT(kPruliInvalid);
  // Earlier deletes only lower the count. The one that reaches 0 frees the record, and the pointer
  // must not be used after it.
  if (--bitmap->references > 0) return 0;
  int result = 0;
  gfxengine* engine = Engine(g);
  if (engine != nullptr && bitmap->asset != 0)
    result = engine->deleteAsset(Graphics::Asset::FromHandle(bitmap->asset));
  // The record is freed even if the engine could not delete the texture; that error is still
  // returned.
  Free(g, bitmap);
  return result == 0 ? 0 : PRULI_REPORT(result);
}

int get_graphics_image_bitmap_size(void* graphics, const GraphicsImageBitmap* bitmap,
                                   int* out_width, int* out_height) {
  // Needs neither a live engine nor a valid record: graphics is only compared with null.
  if (graphics == nullptr || bitmap == nullptr || out_width == nullptr || out_height == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  *out_width = bitmap->width;
  *out_height = bitmap->height;
  return 0;
}

int reload_graphics_image_bitmap(void* graphics, GraphicsImageBitmap* bitmap) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || bitmap == nullptr || bitmap->references < 1)
    return PRULI_REPORT(kPruliInvalid);
  gfxengine* engine = Engine(g);
  // With no engine the old handle means nothing any more. It is dropped, and a later reload makes
  // a new texture from the kept pixels.
  if (engine == nullptr) {
    bitmap->asset = 0;
    return 0;
  }
  if (bitmap->asset != 0) engine->deleteAsset(Graphics::Asset::FromHandle(bitmap->asset));
  bitmap->asset = 0;
  int result = CreateTexture(engine, bitmap);
  if (result != 0) {
    // A failed reload frees the bitmap whatever its reference count, so after an error no holder
    // may use or delete it.
    Free(g, bitmap);
    return PRULI_REPORT(result);
  }
  return 0;
}

int draw_graphics_image(void* graphics, float x, float y, float width, float height, float opacity,
                        float brightness, const GfxBrush* brush, int cache_type, const char* path,
                        int source_x, int source_y, int source_width, int source_height,
                        const uint8_t* rom_record) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || (path == nullptr && rom_record == nullptr))
    return PRULI_REPORT(kPruliInvalid);
  // An image with no size or nothing to paint is a success, and it returns before any file is
  // opened. It is not measured either.
  if (fabsf(width) < 0.00001f || fabsf(height) < 0.00001f || !gfxIsBrushDrawable(brush)) return 0;
  gfxengine* engine = Engine(g);
  if (engine == nullptr) return 0;
  const char* name = path != nullptr ? path : "";
  // A ROM record has the layout of a cache file record, but is read-only and
  // never counted: its data is resolved by the volume code and no texture is
  // remembered in it.
  cachecontext* cache = nullptr;
  cachefile* opened = nullptr;
  const cachefile* file = nullptr;
  const void* pixels = nullptr;
  int32_t length = 0;
  if (rom_record != nullptr) {
    file = reinterpret_cast<const cachefile*>(rom_record);
    pixels = get_romfs_file_buffer(rom_record);
    length = static_cast<int32_t>(get_romfs_file_length(rom_record));
  } else {
    cache = Cache(g);
    opened = cache != nullptr
                 ? open_cache_file_with_type(cache, path, cache_type, 0, kCacheOpenLoad, 0)
                 : nullptr;
    // Nothing has been opened at this point, so returning without done() leaks nothing.
    if (opened == nullptr) return kPruliNotFound;
    file = opened;
    pixels = get_cache_buffer(file);
    length = get_cache_length(file);
  }
  // From here on every return goes through done(), which closes the cache file. A ROM record was
  // never opened and is left alone.
  auto done = [&](int result) {
    if (opened != nullptr) close_cache_file(cache, opened);
    return result;
  };
  int image_width = get_cache_width(file), image_height = get_cache_height(file);
  if (length <= 0 || pixels == nullptr || image_width <= 0 || image_height <= 0) {
    return done(PRULI_REPORT(kPruliInvalid));
  }
  uint32_t word = get_cache_format(file);
  GfxTextureFormat format;
  get_graphics_texture_format(&format, word);
  int row_bytes = RowBytes(file, word, image_width, image_height);
  // Bits 16 to 23 hold the bits per pixel, rounded up to bytes: 32 gives 4 and 1 gives 1. The
  // value is used in log messages only.
  int bytes_per_pixel = static_cast<int>(((word >> 16) & 0xFFu) + 7) / 8;
  // The buffer must hold every row the texture reads; a short one is not
  // drawn at all, a longer one is drawn and reported below.
  int64_t expected = static_cast<int64_t>(row_bytes) * image_height;
  auto log_length = [&] {
    glueLogPrint(__FILE__, __LINE__, 3, nullptr,
                 "PRULI: %s:%d: Invalid image length: %s: %d != %dx%d (%dx%d*%d)", __FILE__,
                 __LINE__, name, static_cast<int>(length), row_bytes, image_height, image_width,
                 image_height, bytes_per_pixel);
  };
  if (row_bytes > 0 && length < expected) {
    log_length();
    return done(PRULI_REPORT(kPruliInvalid));
  }
  // The source rectangle, cut to the image.
  if (source_x < 0 || IsKeyword(source_x)) source_x = 0;
  if (source_y < 0 || IsKeyword(source_y)) source_y = 0;
  // The start is cut before the size, which depends on it. In an image 100 wide, source_x 30 with
  // width 0 or 90 gives 70, and source_x 120 becomes 100 with a width of 0.
  if (source_x > image_width) source_x = image_width;
  if (source_y > image_height) source_y = image_height;
  if (source_width <= 0 || IsKeyword(source_width) || source_width > image_width - source_x) {
    source_width = image_width - source_x;
  }
  if (source_height <= 0 || IsKeyword(source_height) || source_height > image_height - source_y) {
    source_height = image_height - source_y;
  }
  // The texture the cache file remembers, unless the engine lost it; a ROM
  // image's texture lives for this draw only.
  uint64_t asset = opened != nullptr ? get_cache_device_handle(file) : 0;
  // A lost texture is replaced by 0, which makes draw_graphics_texture create a new one.
  if (asset != 0 && !engine->isAssetValid(Graphics::Asset::FromHandle(asset))) asset = 0;
  // Packed with red in the lowest byte, as SolidBrush in the drawing code unpacks it. Brushes that
  // are not solid have no single colour, so the image gets opaque white.
  uint32_t tint = brush->type == kGfxBrushSolid ? static_cast<uint32_t>(brush->solid.r) |
                                                      static_cast<uint32_t>(brush->solid.g) << 8 |
                                                      static_cast<uint32_t>(brush->solid.b) << 16 |
                                                      static_cast<uint32_t>(brush->solid.a) << 24
                                                : 0xFFFFFFFFu;
  int result =
      draw_graphics_texture(g, x, y, width, height, opacity, brightness, tint, image_width,
                            image_height, format, word, row_bytes, pixels, source_x, source_y,
                            source_width, source_height, opened != nullptr ? &asset : nullptr);
  // Stored even after a failed draw, because the old handle may have been deleted or replaced
  // meanwhile. After a pass that only measured, the same handle is written back.
  if (opened != nullptr) set_cache_device_handle(opened, asset);
  if (row_bytes > 0 && length != expected) log_length();
  // Images are prepared at the size they are shown: an element drawn at
  // another size than the part of the image it shows is scaled.
  int element_width = static_cast<int>(lroundf(fabsf(width)));
  int element_height = static_cast<int>(lroundf(fabsf(height)));
  // The mismatch is only logged: the image has already been drawn and the result stays 0.
  if (result == 0 && Drawing(g) &&
      (element_width != source_width || element_height != source_height)) {
    glueLogPrint(__FILE__, __LINE__, 3, nullptr,
                 "PRULI: %s:%d: Invalid image size: %s: %dx%d != %dx%dx%d", __FILE__, __LINE__,
                 name, element_width, element_height, source_width, source_height, bytes_per_pixel);
  }
  return done(result);
}

}  // extern "C"
