#pragma once

// Stand-in of the GPU kit's vector layer (NemaVG): paints, gradients, paths
// and the shape primitives the renderer draws with. Handles are opaque; a
// create call returns null when the kit is out of objects.

#include <stdint.h>

#include "nema_gfx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* NEMA_VG_PAINT_HANDLE;
typedef void* NEMA_VG_PATH_HANDLE;
typedef void* NEMA_VG_GRAD_HANDLE;

// Path segment codes, one byte each.
#define NEMA_VG_PRIM_CLOSE 0x00u
#define NEMA_VG_PRIM_MOVE 0x01u
#define NEMA_VG_PRIM_LINE 0x02u
#define NEMA_VG_PRIM_BEZIER_QUAD 0x05u
#define NEMA_VG_PRIM_BEZIER_CUBIC 0x06u

// Paint types.
#define NEMA_VG_PAINT_COLOR 0x00u
#define NEMA_VG_PAINT_GRAD_LINEAR 0x01u
#define NEMA_VG_PAINT_TEXTURE 0x02u
#define NEMA_VG_PAINT_GRAD_RADIAL 0x03u

// Fill rules.
#define NEMA_VG_STROKE 0x00u
#define NEMA_VG_FILL_EVEN_ODD 0x01u
#define NEMA_VG_FILL_NON_ZERO 0x02u

// Quality.
#define NEMA_VG_QUALITY_BETTER 0x00u
#define NEMA_VG_QUALITY_NON_AA 0x10u

// Errors (nema_vg_get_error).
#define NEMA_VG_ERR_NO_ERROR 0x00000000u
#define NEMA_VG_ERR_BAD_HANDLE 0x00000001u
#define NEMA_VG_ERR_BAD_BUFFER 0x00000002u
#define NEMA_VG_ERR_NO_INIT 0x00000004u
#define NEMA_VG_ERR_INVALID_ARGUMENTS 0x00000008u

// A gradient stop colour, 0-255 per channel, premultiplied.
typedef struct {
  float r, g, b, a;
} color_var_t;

// An image a paint samples.
typedef struct {
  nema_buffer_t bo;
  uint16_t w, h;
  int32_t stride;
  uint32_t color;
  uint8_t format;
  uint8_t sampling_mode;
} nema_img_obj_t;

// --- Library ------------------------------------------------------------
// The stencil the rasteriser needs, in caller memory: width and height
// multiples of 4.
void nema_vg_init_stencil_prealloc(int width, int height, nema_buffer_t stencil);
void nema_vg_reinit(void);
void nema_vg_deinit(void);
// The errors raised since the last call (a bit set), then cleared.
uint32_t nema_vg_get_error(void);

// --- Drawing state ------------------------------------------------------
void nema_vg_set_blend(uint32_t blend);
void nema_vg_set_fill_rule(uint8_t rule);
void nema_vg_set_quality(uint8_t quality);
void nema_vg_stroke_set_width(float width);

// --- Paints ---------------------------------------------------------------
NEMA_VG_PAINT_HANDLE nema_vg_paint_create(void);
void nema_vg_paint_destroy(NEMA_VG_PAINT_HANDLE paint);
void nema_vg_paint_clear(NEMA_VG_PAINT_HANDLE paint);
void nema_vg_paint_set_type(NEMA_VG_PAINT_HANDLE paint, uint8_t type);
void nema_vg_paint_set_paint_color(NEMA_VG_PAINT_HANDLE paint, uint32_t rgba);
void nema_vg_paint_set_opacity(NEMA_VG_PAINT_HANDLE paint, float opacity);
void nema_vg_paint_set_tex(NEMA_VG_PAINT_HANDLE paint, nema_img_obj_t* image);
void nema_vg_paint_set_tex_matrix(NEMA_VG_PAINT_HANDLE paint, nema_matrix3x3_t m);
void nema_vg_paint_set_grad_linear(NEMA_VG_PAINT_HANDLE paint, NEMA_VG_GRAD_HANDLE grad, float x0,
                                   float y0, float x1, float y1, nema_tex_mode_t sampling);
void nema_vg_paint_set_grad_radial(NEMA_VG_PAINT_HANDLE paint, NEMA_VG_GRAD_HANDLE grad, float x,
                                   float y, float r, nema_tex_mode_t sampling);
void nema_vg_paint_set_grad_radial2(NEMA_VG_PAINT_HANDLE paint, NEMA_VG_GRAD_HANDLE grad, float x,
                                    float y, float rx, float ry, nema_tex_mode_t sampling);

// --- Gradients ----------------------------------------------------------
NEMA_VG_GRAD_HANDLE nema_vg_grad_create(void);
void nema_vg_grad_destroy(NEMA_VG_GRAD_HANDLE grad);
void nema_vg_grad_set(NEMA_VG_GRAD_HANDLE grad, int count, float* stops, color_var_t* colors);

// --- Paths ----------------------------------------------------------------
NEMA_VG_PATH_HANDLE nema_vg_path_create(void);
void nema_vg_path_destroy(NEMA_VG_PATH_HANDLE path);
// `seg_size` segment codes, `data_size` floats (x, y pairs), the bounding
// box as min x, min y, max x, max y. The kit takes what it needs of the
// arrays before nema_vg_draw_path returns: they may live on the caller's
// stack. (Textures, by contrast, are read when the list executes.)
void nema_vg_path_set_shape_and_bbox(NEMA_VG_PATH_HANDLE path, uint32_t seg_size,
                                     const uint8_t* seg, uint32_t data_size, const float* data,
                                     const float* bbox);
void nema_vg_path_set_matrix(NEMA_VG_PATH_HANDLE path, nema_matrix3x3_t m);

// --- Drawing (0 on success, else an error bit) ----------------------------
uint32_t nema_vg_draw_path(NEMA_VG_PATH_HANDLE path, NEMA_VG_PAINT_HANDLE paint);
uint32_t nema_vg_draw_line(float x0, float y0, float x1, float y1, nema_matrix3x3_t m,
                           NEMA_VG_PAINT_HANDLE paint);
uint32_t nema_vg_draw_rect(float x, float y, float width, float height, nema_matrix3x3_t m,
                           NEMA_VG_PAINT_HANDLE paint);
uint32_t nema_vg_draw_rounded_rect(float x, float y, float width, float height, float rx, float ry,
                                   nema_matrix3x3_t m, NEMA_VG_PAINT_HANDLE paint);
uint32_t nema_vg_draw_circle(float cx, float cy, float r, nema_matrix3x3_t m,
                             NEMA_VG_PAINT_HANDLE paint);

#ifdef __cplusplus
}
#endif
