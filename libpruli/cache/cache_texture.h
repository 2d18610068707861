#pragma once

// Texture formats and conversion. A format code holds four 4-bit channel
// widths (bits 0-15), the bits per pixel (16-23), the channel order variant
// (24-27), the compression (28-29: 01 run-length encoded) and premultiplied
// alpha (bit 30). Colours passed between the pixel readers and writers are
// 0xAABBGGRR.
//
// Run-length encoding: header bytes in order; 0 is skipped; a value with
// bit 7 set is a run of (value & 0x7F) copies of the pixel that follows; any
// other value n is followed by n literal pixels (1, 2 and 4-bit pixels
// packed, ceil(n * bits / 8) bytes).

#include "cache/cache.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kTextureCompressed = 0x10000000,
  kTextureCompressionMask = 0x30000000,
  kTexturePremultiplied = 0x40000000,
  kTextureBaseMask = 0x0FFFFFFF,
};

int get_texture_buffer_size(uint32_t format, int padding, int width, int height, int* out_row_pixels, int* out_rows,
                            int* out_row_bytes);
int get_texture_16_pixels_alignment_in_bytes(uint32_t format);
int get_texture_buffer_max_size(gluecontext* ctx, const cachefile* file, uint32_t format);
uint32_t map_file_format(cachecontext* cache, uint32_t format);
int convert_texture(cachecontext* cache, const cachefile* file, uint32_t destination_format, int row_alignment,
                    void* destination, int32_t* out_size);
uint32_t get_buffer_color(const void* source, uint32_t base_format, int x, int y, int row_bytes, int premultiply);
int set_buffer_color(void* destination, uint32_t base_format, int x, int y, int row_bytes, uint32_t color,
                     int premultiply);
int round_color_component(int value, int bits);
int dither_texture(gluecontext* ctx, void* pixels, int width, int height, int row_bytes);
int compress_texture(void* buffer, int width, int height, int row_bytes, int size, int bits_per_pixel, int alignment);
int compress_texture_a2_a4(void* buffer, int width, int height, int row_bytes, int size, int bits, int alignment);

#ifdef __cplusplus
}
#endif
