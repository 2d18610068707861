// Images for the peer engine: a cached image converted to the texture form
// the low-power side asked for.
#include "offload/lopower.h"
#include "cache/cache_texture.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"

extern "C" void lopower_images_function(void) {}

namespace {

enum { kAllocCache = 5 };
enum : uint32_t {
  kOwnFormat = 0x80000000u,
  kUnproducible = 0x30000000u,
  kConvertedForPeer = 0x40000000u,
};
// The engine feature that makes the format map answer for the peer.

}  // namespace

extern "C" {

int convert_image_for_lopower(gluecontext* ctx, cachefile* file, cachefile* out,
                              uint32_t requested_format) {
  if (ctx == nullptr || file == nullptr || out == nullptr) return PRULI_REPORT(kPruliInvalid);
  cachecontext* cache = get_cache_of_file(file);
  if (cache == nullptr || get_cache_buffer(file) == nullptr) return PRULI_REPORT(kPruliInvalid);
  // A copy of the record without the source's data.
  pruli_memcpy(out->bytes, file->bytes, kCacheRecordSize);
  cache_set32(out, kCacheBufferAt, 0);
  out->bytes[kCacheDataOffsetAt] = 0;
  const uint32_t wanted =
      requested_format == kOwnFormat ? get_cache_format(file) : requested_format;
  const int was_enabled = glueIsEnabled(ctx, kGlueFeaturePeerFormats);
  glueEnable(ctx, kGlueFeaturePeerFormats, 1);
  const uint32_t format = map_file_format(cache, wanted);
  glueEnable(ctx, kGlueFeaturePeerFormats, was_enabled);
  if (format == 0 || (format & kUnproducible) != 0) return PRULI_REPORT(kPruliInvalid);
  const int width = get_cache_width(file), height = get_cache_height(file);
  int row_pixels = 0, rows = 0, row_bytes = 0;
  if (get_texture_buffer_size(format, static_cast<int>(get_cache_padding(file)), width, height,
                              &row_pixels, &rows, &row_bytes) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  const int alignment = get_texture_16_pixels_alignment_in_bytes(format);
  const int stride =
      alignment > 0 ? (row_bytes + alignment - 1) / alignment * alignment : row_bytes;
  const int bits = static_cast<int>((format >> 16) & 0xFF);
  const int64_t size = bits > 0 ? static_cast<int64_t>(stride) * rows +
                                      6 * static_cast<int64_t>(stride > rows ? stride : rows)
                                : get_cache_length(file);
  if (size <= 0 || size > 0x7FFFFFFE) return PRULI_REPORT(kPruliInvalid);
  void* data = glueAllocMemory(ctx, kAllocCache, static_cast<int>(size));
  if (data == nullptr) return PRULI_REPORT(kPruliInvalid);
  set_cache_raw_buffer(out, data);
  int32_t converted = 0;
  if (convert_texture(cache, file, format | kConvertedForPeer, alignment > 0 ? alignment : 4, data,
                      &converted) != 0 ||
      converted <= 0 || converted > size) {
    return PRULI_REPORT(kPruliInvalid);
  }
  cache_set32(out, kCacheFormatAt, format | kConvertedForPeer);
  cache_set32(out, kCacheLengthAt, static_cast<uint32_t>(converted));
  cache_set32(out, kCacheAllocatedAt, static_cast<uint32_t>(converted));
  if (bits == 0) return PRULI_REPORT(kPruliInvalid);
  cache_set32(out, kCachePaddingAt, static_cast<uint32_t>((stride * 8 - bits * width) / bits));
  return 0;
}

void release_converted_image(gluecontext* ctx, cachefile* out) {
  if (ctx == nullptr || out == nullptr) return;
  void* data = get_cache_raw_buffer(out);
  set_cache_raw_buffer(out, nullptr);
  if (data != nullptr) glueFreeMemory(ctx, data);
}

}  // extern "C"
