// The PNG loader over libpng's progressive reader, fed 256 bytes at a time.
#include <png.h>
#include <setjmp.h>

#include "cache/cache_internal.h"
#include "cache/cache_loaders.h"
#include "cache/cache_texture.h"

using namespace cache_detail;

namespace {

// A record's width and height are 16-bit.
constexpr png_uint_32 kMaxDimension = 0x7FFF;

// One instance lives on the stack of load_cache_png. libpng hands it back to the callbacks as both
// the error pointer and the progressive pointer, which is how they reach the load.
struct PngDecode {
  cache_load* load;
  gluecontext* ctx;
  // Stride of the destination buffer, which may be wider than the row libpng delivers.
  int row_bytes;
  // Set as the last step of InfoCallback, so true means format, size and buffer are all ready.
  bool have_info;
  bool finished;
  int32_t source_size;  // of a memory source
};

// libpng does not allow an error handler to return, so this one ends in the jump to the setjmp in
// Decode.
void ErrorCallback(png_structp png, png_const_charp message) {
  console_printf("PRULI: png_error: %s\n", message);
  if (auto* d = static_cast<PngDecode*>(png_get_error_ptr(png))) set_cache_load_reason(d->load, message);
  png_longjmp(png, 1);
}

void WarningCallback(png_structp png, png_const_charp message) {
  (void)png;
  console_printf("PRULI: png_warning: %s\n", message);
}

png_voidp Malloc2(png_structp png, png_alloc_size_t size) {
  auto* ctx = static_cast<gluecontext*>(png_get_mem_ptr(png));
  // The engine allocator takes an int, and a larger size would turn negative in the cast.
  if (size > 0x7FFFFFFF) return nullptr;
  return glueAllocMemory(ctx, kCacheMemPixels, static_cast<int>(size));
}

void Free2(png_structp png, png_voidp block) {
  auto* ctx = static_cast<gluecontext*>(png_get_mem_ptr(png));
  if (block != nullptr) glueFreeMemory(ctx, block);
}

// Runs once, when the chunks ahead of the pixel data have been read. It picks the texture format,
// queues the transforms that bring rows to that format, then sizes the buffer.
void InfoCallback(png_structp png, png_infop info) {
  auto* d = static_cast<PngDecode*>(png_get_progressive_ptr(png));
  png_uint_32 width = 0, height = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr);
  d->load->format = kTextureRGBA8888;
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  // Opaque colour gains a fourth byte: R G B becomes R G B FF. Palette rows that already got alpha
  // from tRNS are left as they are.
  if (color == PNG_COLOR_TYPE_RGB || color == PNG_COLOR_TYPE_PALETTE) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) {
    // The grey level becomes the alpha of an A8 texture: composited over
    // black, grey with alpha gives grey times alpha.
    d->load->format = kTextureA8;
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_color_16 black{};
    // Compositing also drops the alpha channel, leaving one byte per pixel. Grey 200 with alpha
    // 128 becomes about 100.
    png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  }
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  // Fixes the queued transforms, so each png_set call must come before it and png_get_rowbytes is
  // meaningful only after it.
  png_read_update_info(png, info);
  int row_bytes = 0;
  get_texture_buffer_size(d->load->format, 0, static_cast<int>(width), static_cast<int>(height), nullptr, nullptr,
                          &row_bytes);
  // Needs 64 bits: 32767 by 32767 at four bytes a pixel is about 4.29 billion.
  int64_t size = static_cast<int64_t>(row_bytes) * height;
  // A libpng row wider than the stride would spill into the next row. The size test precedes
  // GrowBuffer so that its narrowing cast is exact.
  if (png_get_rowbytes(png, info) > static_cast<size_t>(row_bytes) || size > 0x7FFFFFFF ||
      !GrowBuffer(d->ctx, kCacheMemPixels, &d->load->buffer, &d->load->allocated, static_cast<int32_t>(size))) {
    png_error(png, "Out of memory");
  }
  // Rows that never arrive, as in a truncated file, stay zero.
  pruli_memset(d->load->buffer, 0, static_cast<int>(size));
  d->load->width = static_cast<int>(width);
  d->load->height = static_cast<int>(height);
  d->load->length = static_cast<int32_t>(size);
  d->row_bytes = row_bytes;
  d->have_info = true;
}

void RowCallback(png_structp png, png_bytep row, png_uint_32 number, int pass) {
  (void)pass;
  auto* d = static_cast<PngDecode*>(png_get_progressive_ptr(png));
  // libpng passes a null row when an interlace pass adds nothing to it; the buffer then keeps what
  // earlier passes wrote.
  if (row == nullptr || !d->have_info || number >= static_cast<png_uint_32>(d->load->height)) return;
  png_progressive_combine_row(png, static_cast<png_bytep>(d->load->buffer) + static_cast<size_t>(number) * d->row_bytes,
                              row);
}

void EndCallback(png_structp png, png_infop info) {
  (void)info;
  static_cast<PngDecode*>(png_get_progressive_ptr(png))->finished = true;
}

// The decode proper; everything that lives across the jump is in `d`.
int Decode(PngDecode* d, png_structp png, png_infop info) {
  // Returns 0 on the direct call. An error raised in any later libpng call here comes back with a
  // nonzero value.
  if (setjmp(png_jmpbuf(png)) != 0) return kPruliInvalid;
  png_set_user_limits(png, kMaxDimension, kMaxDimension);
  png_set_progressive_read_fn(png, d, InfoCallback, RowCallback, EndCallback);
  png_byte chunk[kCacheChunk];
  cache_load* load = d->load;
  int32_t offset = 0;
  while (!d->finished) {
    int got;
    if (load->kind == kCacheSourceFile) {
      got = read_vfs_file(chunk, 1, kCacheChunk, static_cast<vfs_file*>(load->source));
    } else {
      // With 256-byte chunks, a 600-byte source yields 256, 256, 88 and then 0, which ends the
      // loop.
      int32_t left = d->source_size - offset;
      got = left < kCacheChunk ? left : kCacheChunk;
      if (got > 0) pruli_memcpy(chunk, static_cast<const uint8_t*>(load->source) + offset, got);
      offset += got > 0 ? got : 0;
    }
    // Running out of input before the end chunk is not an error here: the result is still 0, with
    // whatever rows were decoded.
    if (got <= 0) break;
    png_process_data(png, info, chunk, static_cast<size_t>(got));
  }
  return 0;
}

}  // namespace

extern "C" int load_cache_png(cache_load* load) {
  if (load == nullptr || (load->kind != kCacheSourceFile && load->kind != kCacheSourceMemory)) {
    return PRULI_REPORT(kPruliInvalid);
  }
  gluecontext* ctx = get_cache_engine(load->cache);
  // For a memory source, length carries the input size on entry and the decoded size on return, so
  // it is saved before being cleared.
  int32_t given = load->length;
  load->length = 0;
  PngDecode d{load, ctx, 0, false, false, given};
  png_structp png =
      png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &d, ErrorCallback, WarningCallback, ctx, Malloc2, Free2);
  if (png == nullptr) return PRULI_REPORT(kPruliNoMemory);
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return PRULI_REPORT(kPruliNoMemory);
  }
  int result = Decode(&d, png, info);
  // Reached after success and after a jump alike, because Decode returns normally in both cases.
  png_destroy_read_struct(&png, &info, nullptr);
  // An empty or very short source raises no libpng error, so the absence of a header is caught
  // here.
  if (result == 0 && !d.have_info) {
    set_cache_load_reason(load, "no PNG header");
    result = kPruliInvalid;
  }
  // InfoCallback may have set the length before a later chunk failed, so it is cleared again.
  if (result != 0) {
    // A file the decoder refuses is the caller's to report, with its reason.
    load->length = 0;
    return result == kPruliNoMemory ? PRULI_REPORT(result) : result;
  }
  load->length = static_cast<int32_t>(d.row_bytes) * load->height;
  return 0;
}
