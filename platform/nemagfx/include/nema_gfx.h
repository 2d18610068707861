#pragma once

// Stand-in of the GPU kit's 2D core (NemaGFX): the calls the renderer and the
// board's GPU wrapper make. Every build sees these declarations; the MCU
// image links the kit itself, the host links the recording simulation
// (nemagfx_sim/record.h), which records each call with its arguments.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Texture formats (the codes the renderer's conversions use).
#define NEMA_RGBX8888 0x00
#define NEMA_RGBA8888 0x01
#define NEMA_RGB565 0x04
#define NEMA_BGRA8888 0x06
#define NEMA_A8 0x08
#define NEMA_BGRX8888 0x10
#define NEMA_ABGR8888 0x11
#define NEMA_RGB24 0x3C  // 3 bytes a pixel: red, green, blue
typedef uint32_t nema_tex_format_t;

// Texture slots of the blender.
typedef enum {
  NEMA_NOTEX = -1,
  NEMA_TEX0 = 0,
  NEMA_TEX1 = 1,
  NEMA_TEX2 = 2,
  NEMA_TEX3 = 3
} nema_tex_t;
// Texture sampling and wrap bits.
#define NEMA_FILTER_PS 0x00u  // point sampling
#define NEMA_FILTER_BL 0x01u  // bilinear
typedef uint32_t nema_tex_mode_t;

// Memory pools of nema_buffer_create_pool: command lists, then the two pools
// of GPU-visible memory.
#define NEMA_MEM_POOL_CL 0
#define NEMA_MEM_POOL_FB 1
#define NEMA_MEM_POOL_ASSETS 2

// A block of GPU-visible memory.
typedef struct {
  void* base_virt;
  uintptr_t base_phys;
  int32_t size;
  int32_t fd;  // the pool it came from
} nema_buffer_t;

// A command list; the renderer holds it by value.
typedef struct {
  nema_buffer_t bo;
  int32_t size;    // capacity in commands
  int32_t offset;  // commands recorded since the last rewind
  uint32_t flags;  // bit 0 circular
  int32_t submission_id;
  void* impl;  // the implementation's own record
} nema_cmdlist_t;

// A 3 x 3 matrix, row major (the renderer's layout).
typedef float nema_matrix3x3_t[3][3];

// Errors (nema_get_error).
#define NEMA_ERR_NO_ERROR 0x00000000u
#define NEMA_ERR_CL_FULL 0x00000010u
#define NEMA_ERR_NO_BOUND_CL 0x00000100u
#define NEMA_ERR_INVALID_ARGUMENT 0x00001000u

// Blend words: source factor in bits 0-3, destination factor in bits 8-11,
// modifier bits above.
#define NEMA_BF_ZERO 0x0u
#define NEMA_BF_ONE 0x1u
#define NEMA_BF_SRCALPHA 0x4u
#define NEMA_BF_DESTALPHA 0x6u
#define NEMA_BF_INVSRCALPHA 0x5u
#define NEMA_BF_INVDESTALPHA 0x7u
#define NEMA_BF_INVSRCCOLOR 0x3u
#define NEMA_BLOP_SRC_PREMULT 0x04000000u   // premultiply the source colour by its alpha
#define NEMA_BLOP_MODULATE_RGB 0x20000000u  // multiply the source by the constant colour
#define NEMA_BL_SRC 0x001u                  // source
#define NEMA_BL_SRC_OVER 0x501u             // source over destination

// --- Memory -------------------------------------------------------------
// The board's allocation hooks; without them the host takes memory from
// the C library. `malloc_fn` gets the pool and the size.
typedef void* (*nema_heap_malloc_fn)(int pool, uint32_t size);
typedef void (*nema_heap_free_fn)(void* ptr);
typedef void (*nema_heap_flush_fn)(nema_buffer_t* buffer);
void nema_custom_heap_init(nema_heap_malloc_fn malloc_fn, nema_heap_free_fn free_fn,
                           nema_heap_flush_fn flush_fn);
nema_buffer_t nema_buffer_create_pool(int pool, int size);
void nema_buffer_destroy(nema_buffer_t* buffer);
void nema_buffer_flush(nema_buffer_t* buffer);

// --- Library ------------------------------------------------------------
// 0 on success, negative on failure.
int32_t nema_init(void);
int32_t nema_reinit(void);
void nema_reset_last_cl_id(void);
void nema_reg_write(uint32_t reg, uint32_t value);
// The errors raised since the last call (a bit set), then cleared.
uint32_t nema_get_error(void);

// --- Command lists ------------------------------------------------------
nema_cmdlist_t nema_cl_create(void);
nema_cmdlist_t nema_cl_create_sized(int32_t size);
void nema_cl_destroy(nema_cmdlist_t* cl);
// Later commands go to `cl`, wrapping around (submitting) when full.
void nema_cl_bind_circular(nema_cmdlist_t* cl);
void nema_cl_unbind(void);
void nema_cl_submit(nema_cmdlist_t* cl);
// 0 once the GPU is done with the list.
int32_t nema_cl_wait(nema_cmdlist_t* cl);
void nema_cl_rewind(nema_cmdlist_t* cl);

// --- Textures, clip, blend ----------------------------------------------
int32_t nema_texture_size(nema_tex_format_t format, nema_tex_mode_t wrap, int32_t width,
                          int32_t height);
int32_t nema_stride_size(nema_tex_format_t format, nema_tex_mode_t wrap, int32_t width);
void nema_bind_dst_tex(uintptr_t address, uint32_t width, uint32_t height, nema_tex_format_t format,
                       int32_t stride);
void nema_bind_src_tex(uintptr_t address, uint32_t width, uint32_t height, nema_tex_format_t format,
                       int32_t stride, nema_tex_mode_t mode);
void nema_set_clip(int32_t x, int32_t y, uint32_t width, uint32_t height);
void nema_set_blend(uint32_t blend, nema_tex_t dst, nema_tex_t fg, nema_tex_t bg);
// 0xAABBGGRR: red in the low byte.
uint32_t nema_rgba(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
uint32_t nema_premultiply_rgba(uint32_t rgba);
void nema_set_raster_color(uint32_t rgba);
void nema_set_tex_color(uint32_t rgba);
void nema_set_const_color(uint32_t rgba);

// --- Primitives and blits -----------------------------------------------
void nema_clear(uint32_t rgba);
void nema_raster_rect(int32_t x, int32_t y, int32_t width, int32_t height);
void nema_blit_subrect(int32_t dst_x, int32_t dst_y, int32_t width, int32_t height, int32_t src_x,
                       int32_t src_y);

#ifdef __cplusplus
}
#endif
