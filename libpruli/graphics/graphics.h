#pragma once

// The graphics drawing layer: one object per engine context, between the
// canvas and the graphics engine. Every call takes device geometry that the
// caller has already resolved. In the measuring modes (select, tracking,
// accessibility labels, bounding box) a call hit-tests the element or
// accumulates its screen area; in drawing mode it opens an engine element,
// draws the primitive and closes the element again. Without an engine every
// drawing and state call returns 0 and does nothing.
//
// Angles are degrees clockwise from 12 o'clock; opacity and brightness are
// 1.0 for full.

#include <stdint.h>

#include "gl/gfx_types.h"
#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A screen area; x = -32768 marks it empty.
typedef struct GraphicsArea {
  int16_t x, y, width, height;
} GraphicsArea;

enum {
  kGraphicsAreaEmpty = -32768,
  kGraphicsNameListSize = 30,
  // Mode bits of the graphics object.
  kGraphicsModeDrawing = 1,
  kGraphicsModeSelect = 2,
  kGraphicsModeTracking = 4,
  kGraphicsModeAriaLabel = 8,
  kGraphicsModeBoundingBox = 16,
};

// A homogeneous vector as the measuring functions take them.
typedef struct GraphicsVertex {
  float x, y, z, w;
} GraphicsVertex;

// Paint areas: empty, invalid (width or height below 0, 22) and merged.
int is_graphics_area_empty(const GraphicsArea* area);
int merge_graphics_area(GraphicsArea* destination, const GraphicsArea* source);

// Life and modes.
void* create_graphics(gluecontext* ctx, int width, int height, int depth, int x, int y);
void delete_graphics(void* graphics);
int set_graphics_viewport(void* graphics, int width, int height, int depth, int x, int y);
int enable_graphics_drawing(void* graphics);
int disable_graphics_drawing(void* graphics);
int begin_graphics_drawing(void* graphics);
int end_graphics_drawing(void* graphics);
int get_graphics_mode(void* graphics);
int begin_graphics_select(void* graphics, int x, int y);
int end_graphics_select(void* graphics);
// The index-th hit counted from the topmost (index 0); 2 when there is none.
int get_graphics_select(void* graphics, int index, int32_t* out_name);
int begin_graphics_tracking(void* graphics);
int end_graphics_tracking(void* graphics);
int begin_graphics_aria_label(void* graphics);
int end_graphics_aria_label(void* graphics);
int begin_graphics_bounding_box(void* graphics);
int end_graphics_bounding_box(void* graphics);
int get_graphics_bounding_box(void* graphics, GraphicsArea* out_area);
int reset_graphics_bounding_box(void* graphics);
int set_graphics_tracking_dirty(void* graphics);
int set_graphics_name(void* graphics, int32_t name);
int push_graphics_name(void* graphics, int32_t name);
// Merges an area into the paint area directly (no transform).
int merge_graphics_paint_area(void* graphics, const GraphicsArea* area);

// Measuring.
int graphics_elem_vertices(float x, float y, float width, float height, int count,
                           GraphicsVertex* out_vertices);
int graphics_transform_vertices(void* graphics, int count, GraphicsVertex* vertices);
// 1 when the select point lies inside the polygon (after the engine matrix).
int graphics_hittest(void* graphics, int count, GraphicsVertex* vertices);
int graphics_circle_hittest(void* graphics, float cx, float cy, float r);
int graphics_arc_hittest(void* graphics, float x, float y, float width, float height,
                         float thickness, float start, float sweep, float stroke_width,
                         int round_caps);
int graphics_textarc_hittest(void* graphics, float cx, float cy, float start, float end,
                             float outer_radius, float inner_radius);
int graphics_process_elem_bounding_box(void* graphics, float x, float y, float width, float height);
int graphics_track_vertices(void* graphics, int count, const GraphicsVertex* vertices);
int graphics_calculate_bounding_box(void* graphics, int count, const GraphicsVertex* vertices,
                                    GraphicsArea* out_area);
// The point at an angle (degrees clockwise from 12 o'clock) on a circle.
void graphics_arc_coord(float cx, float cy, float radius, float degrees, float* out_x,
                        float* out_y);
// Box of a circular band: integer degrees, start >= 0, end >= start.
int graphics_circ_arc_bounding_box(float cx, float cy, int start, int end, float outer_radius,
                                   float inner_radius, int round_caps, GfxRect* out_box);
// Box of an elliptical band (start and end in 0..720).
int graphics_ellip_arc_bounding_box(float cx, float cy, float rx, float ry, float thickness,
                                    float start, float end, GfxRect* out_box);
int graphics_cliptest(void* graphics, float x, float y, float width, float height);
int do_graphics_cliptest(void* graphics, float x, float y, float width, float height);

// Drawing.
int draw_graphics_rect(void* graphics, float x, float y, float rx, float ry, float width,
                       float height, float opacity, float brightness, const GfxBrush* brush,
                       const GfxStroke* stroke, int paint_order);
int draw_graphics_circle(void* graphics, float cx, float cy, float r, float opacity,
                         float brightness, const GfxBrush* brush, const GfxStroke* stroke,
                         int paint_order);
int draw_graphics_line(void* graphics, float x0, float y0, float x1, float y1, float opacity,
                       float brightness, const GfxStroke* stroke);
// cap: 1 for round ends, anything else square.
int draw_graphics_arc(void* graphics, float x, float y, float width, float height, float thickness,
                      float start, float sweep, int cap, float opacity, float brightness,
                      const GfxBrush* brush, const GfxStroke* stroke, int paint_order);
int draw_graphics_path(void* graphics, const GLPathData* path, float opacity, float brightness,
                       const GfxBrush* brush, const GfxStroke* stroke, int paint_order);
// Pixels drawn from a source rectangle into a destination; with `asset` the
// texture is kept and its handle written back, else it is deleted again.
int draw_graphics_texture(void* graphics, float x, float y, float width, float height,
                          float opacity, float brightness, uint32_t brush_color, int pixel_width,
                          int pixel_height, GfxTextureFormat format, uint32_t format_word,
                          int row_bytes, const void* pixels, int source_x, int source_y,
                          int source_width, int source_height, uint64_t* asset);
int draw_graphics_surface(void* graphics, uint64_t surface, uint64_t mask, float width,
                          float height);
int draw_graphics_error(void* graphics);

// State and assets.
int clear_graphics(void* graphics, uint32_t color);
int save_graphics_state(void* graphics);
int restore_graphics_state(void* graphics);
int set_graphics_rotation(void* graphics, float degrees, float x, float y, float z);
int set_graphics_scale(void* graphics, float x, float y, float z);
int set_graphics_translation(void* graphics, float x, float y, float z);
int reset_graphics_matrix(void* graphics);
int get_graphics_matrix(void* graphics, GLMatrix* out_matrix);
int set_graphics_matrix(void* graphics, const GLMatrix* matrix);
int transform_graphics_matrix(void* graphics, float tx, float ty, float degrees, float sx, float sy,
                              float px, float py, GraphicsVertex* out_vector);
int set_graphics_clipping(void* graphics, float x, float y, float width, float height);
int get_graphics_clipping(void* graphics, int flag, GfxRectI* out_area);
int new_graphics_surface(void* graphics, int kind, int width, int height, uint64_t* out_handle);
int push_graphics_surface(void* graphics, uint64_t surface);
int pop_graphics_surface(void* graphics);
int free_graphics_asset(void* graphics, uint64_t asset);
int is_graphics_asset_valid(void* graphics, uint64_t asset);

// Frame recordings of the engine; saved blocks go to an open file of the
// engine's file system (a short write fails with 22).
int start_graphics_recording(void* graphics, int frames);
int stop_graphics_recording(void* graphics);
int get_graphics_recording_frame_count(void* graphics);
int save_graphics_recording(void* graphics, void* file);

// Pixel format words of the asset cache: the low 28 bits name the layout,
// bits 28-29 the encoding (1: run-length), bit 30 premultiplied alpha.
int get_color_format(uint32_t word);  // GfxColorFormat
int get_alpha_format(uint32_t word);  // GfxAlphaFormat
int get_compression(uint32_t word);   // GfxEncoding
int get_graphics_texture_format(GfxTextureFormat* out_format, uint32_t word);

// An image of the asset cache as an engine texture that outlives a lost
// engine: reload makes the texture again from the same pixels.
typedef struct GraphicsImageBitmap {
  uint64_t asset;  // 0 while there is no texture
  int32_t width, height;
  GfxTextureFormat format;
  int32_t row_bytes;
  int32_t references;  // 1 at load
  void* cache_file;
  void* own_pixels;          // a private copy, or null
  const void* cache_pixels;  // the cache file's buffer
} GraphicsImageBitmap;

int load_graphics_image_bitmap(void* graphics, const char* path, GraphicsImageBitmap** out_bitmap);
int delete_graphics_image_bitmap(void* graphics, GraphicsImageBitmap* bitmap);
int get_graphics_image_bitmap_size(void* graphics, const GraphicsImageBitmap* bitmap,
                                   int* out_width, int* out_height);
int reload_graphics_image_bitmap(void* graphics, GraphicsImageBitmap* bitmap);

// An image drawn into a rectangle: the file record of a ROM volume when
// `rom_record` is given (`path` then only names it in logs), else the asset
// cache's file of `path`. The source rectangle is cut to the image (0 or a
// keyword sentinel for the width or height means the rest of it). 2 when the
// cache has no such file; 22 for an empty image or a buffer shorter than its
// rows (logged, nothing drawn).
int draw_graphics_image(void* graphics, float x, float y, float width, float height, float opacity,
                        float brightness, const GfxBrush* brush, int cache_type, const char* path,
                        int source_x, int source_y, int source_width, int source_height,
                        const uint8_t* rom_record);

// Snapshots of a screen rectangle (a width or height below 1 is the whole
// screen; the rectangle is cut to the screen): as an 8-bit RGBA PNG into
// an open file of the engine's file system, or as raw RGBA rows into a
// buffer of width x 4 x height bytes.
int save_graphics_image(void* graphics, void* file, int x, int y, int width, int height);
int read_graphics_image(void* graphics, int buffer_size, void* buffer, int x, int y, int width,
                        int height);

#ifdef __cplusplus
}
#endif
