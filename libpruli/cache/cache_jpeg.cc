// The JPEG loader over libjpeg's version 62 interface: a source manager
// with a 256-byte buffer and an error exit that jumps back to the loader.
#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>

#include "cache/cache_internal.h"
#include "cache/cache_loaders.h"
#include "cache/cache_texture.h"

using namespace cache_detail;

namespace {

// Decodes a JPEG from memory or an open file into a texture buffer, one scanline at a time.
// load_cache_jpeg puts the decode state in one heap block, wires in the callbacks and runs Decode,
// then frees that state on success and failure alike. libjpeg pulls bytes through FillInputBuffer
// and SkipInputData; its errors go through ErrorExit, which jumps back into Decode and comes out
// as an ordinary result. The pixel buffer stays in the load for the caller.
constexpr JDIMENSION kMaxDimension = 0x7FFF;

struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
  cache_load* load;
};

// pub comes first so that the pointer libjpeg holds can be cast back to the whole struct;
// JpegError relies on the same layout.
struct JpegSource {
  jpeg_source_mgr pub;
  cache_load* load;
  int32_t offset;  // into a memory source
  int32_t size;    // of a memory source
  JOCTET buffer[kCacheChunk];
};

const JOCTET kEndOfImage[2] = {0xFF, 0xD9};

void ErrorExit(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegError*>(cinfo->err);
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  set_cache_load_reason(error->load, message);
  // libjpeg requires that its error exit does not return, so control goes back to the setjmp in
  // Decode. The reason has to be set before the jump, as nothing after it runs.
  longjmp(error->jump, 1);
}
void OutputMessage(j_common_ptr cinfo) { (void)cinfo; }

void InitSource(j_decompress_ptr cinfo) { (void)cinfo; }
void TermSource(j_decompress_ptr cinfo) { (void)cinfo; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  int got;
  if (src->load->kind == kCacheSourceFile) {
    got = read_vfs_file(src->buffer, 1, kCacheChunk, static_cast<vfs_file*>(src->load->source));
  } else {
    int32_t left = src->size - src->offset;
    // With a 256-byte buffer, a 600-byte block comes in as 256, 256 and 88 bytes; the fourth call
    // finds nothing left.
    got = left < kCacheChunk ? left : kCacheChunk;
    if (got > 0) {
      pruli_memcpy(src->buffer, static_cast<const uint8_t*>(src->load->source) + src->offset, got);
      src->offset += got;
    }
  }
  if (got <= 0) {
    // Nothing left: an end-of-image marker ends the decode.
    src->pub.next_input_byte = kEndOfImage;
    src->pub.bytes_in_buffer = sizeof(kEndOfImage);
    return TRUE;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(got);
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  // A skip may run past the buffered bytes, so the buffer is refilled until count is used up. Past
  // the end of the data a refill gives the two marker bytes, which still lets the loop finish.
  while (count > 0) {
    if (src->pub.bytes_in_buffer == 0) FillInputBuffer(cinfo);
    size_t step =
        static_cast<size_t>(count) < src->pub.bytes_in_buffer ? static_cast<size_t>(count) : src->pub.bytes_in_buffer;
    src->pub.next_input_byte += step;
    src->pub.bytes_in_buffer -= step;
    count -= static_cast<long>(step);
  }
}

struct JpegDecode {
  jpeg_decompress_struct cinfo;
  JpegError error;
  JpegSource source;
  uint8_t* row;
  int result;
};

int Decode(JpegDecode* d, gluecontext* ctx) {
  cache_load* load = d->source.load;
  // Has to come before the first libjpeg call that can fail; a jump from ErrorExit lands here
  // again with 1.
  if (setjmp(d->error.jump) != 0) return kPruliInvalid;
  jpeg_create_decompress(&d->cinfo);
  // jpeg_create_decompress clears src but keeps err, so the source is attached after it and the
  // error manager before it.
  d->cinfo.src = &d->source.pub;
  jpeg_read_header(&d->cinfo, TRUE);
  jpeg_start_decompress(&d->cinfo);
  int components = d->cinfo.output_components;
  if (components == 1) {
    load->format = kTextureA8;
  } else if (components == 3) {
    load->format = kTextureRGBA8888;
  } else {
    set_cache_load_reason(load, "unsupported JPEG colour components");
    return kPruliInvalid;
  }
  JDIMENSION width = d->cinfo.output_width, height = d->cinfo.output_height;
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) {
    set_cache_load_reason(load, "JPEG size out of range");
    return kPruliInvalid;
  }
  int row_bytes = 0;
  get_texture_buffer_size(load->format, 0, static_cast<int>(width), static_cast<int>(height), nullptr, nullptr,
                          &row_bytes);
  int64_t size = static_cast<int64_t>(row_bytes) * height;
  if (!GrowBuffer(ctx, kCacheMemPixels, &load->buffer, &load->allocated, static_cast<int32_t>(size))) {
    d->result = kPruliNoMemory;
    return kPruliNoMemory;
  }
  // Rows that are not decoded stay zero if the loop below stops early.
  pruli_memset(load->buffer, 0, static_cast<int>(size));
  // Kept in d rather than in a local, so that the caller can still free it after a jump out of the
  // scanline loop.
  d->row = static_cast<uint8_t*>(glueAllocMemory(ctx, kCacheMemPixels, static_cast<int>(width) * components));
  if (d->row == nullptr) return kPruliNoMemory;
  auto* pixels = static_cast<uint8_t*>(load->buffer);
  while (d->cinfo.output_scanline < height) {
    JDIMENSION y = d->cinfo.output_scanline;
    JSAMPROW rows[1] = {d->row};
    if (jpeg_read_scanlines(&d->cinfo, rows, 1) != 1) break;
    uint8_t* out = pixels + static_cast<int64_t>(y) * row_bytes;
    if (components == 1) {
      pruli_memcpy(out, d->row, static_cast<int>(width));
    } else {
      // RGB has no alpha, so three bytes widen to four, opaque: pixel 2 moves from bytes 6 to 8
      // into bytes 8 to 11.
      for (JDIMENSION x = 0; x < width; x++) {
        out[4 * x] = d->row[3 * x];
        out[4 * x + 1] = d->row[3 * x + 1];
        out[4 * x + 2] = d->row[3 * x + 2];
        out[4 * x + 3] = 0xFF;
      }
    }
  }
  jpeg_finish_decompress(&d->cinfo);
  load->width = static_cast<int>(width);
  load->height = static_cast<int>(height);
  load->length = static_cast<int32_t>(size);
  return 0;
}

}  // namespace

extern "C" int load_cache_jpeg(cache_load* load) {
  if (load == nullptr || (load->kind != kCacheSourceFile && load->kind != kCacheSourceMemory)) {
    return PRULI_REPORT(kPruliInvalid);
  }
  gluecontext* ctx = get_cache_engine(load->cache);
  auto* d = static_cast<JpegDecode*>(glueAllocMemory(ctx, kCacheMemPixels, sizeof(JpegDecode)));
  if (d == nullptr) return PRULI_REPORT(kPruliNoMemory);
  pruli_memset(d, 0, sizeof(JpegDecode));
  d->cinfo.err = jpeg_std_error(&d->error.pub);
  d->error.pub.error_exit = ErrorExit;
  d->error.pub.output_message = OutputMessage;
  d->error.load = load;
  d->source.pub.init_source = InitSource;
  d->source.pub.fill_input_buffer = FillInputBuffer;
  d->source.pub.skip_input_data = SkipInputData;
  d->source.pub.resync_to_restart = jpeg_resync_to_restart;
  d->source.pub.term_source = TermSource;
  d->source.load = load;
  d->source.size = load->kind == kCacheSourceMemory ? load->length : 0;
  // length changes its meaning here: on entry the size of a memory source, on success the size of
  // the pixels. The source size is therefore saved first.
  load->length = 0;
  int result = Decode(d, ctx);
  jpeg_destroy_decompress(&d->cinfo);
  if (d->row != nullptr) glueFreeMemory(ctx, d->row);
  glueFreeMemory(ctx, d);
  if (result != 0) {
    load->length = 0;
    return result == kPruliNoMemory ? PRULI_REPORT(result) : kPruliInvalid;
  }
  return 0;
}
