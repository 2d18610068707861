#pragma once

// The stateful canvas: one per engine context. It takes element attributes
// as the markup stores them (lengths as value, percentage and flags;
// colours, opacities and keywords with the undefined and inherit
// sentinels), resolves them against a stack of contexts, one per open group
// element, and hands device geometry to the graphics layer. It owns the
// rendering modes and passes them on to the graphics layer.
//
// Opacities, brightnesses, scales and angles are signed 16.16 numbers
// (0x10000 = 1.0).

#include <stdint.h>

#include "gl/gfx_types.h"
#include "glue/glue.h"
#include "glue/glue_types.h"
#include "graphics/graphics.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sentinels of 32-bit, 16-bit and keyword attributes.
#define CANVAS_UNDEFINED ((int32_t)0x80000000)
#define CANVAS_INHERIT ((int32_t)0xC0000000)
#define CANVAS_COLOR_NONE 0xE0000000u
#define CANVAS_COLOR_CUSTOM 0xF0000000u
#define CANVAS_UNDEFINED_SHORT ((int16_t)0x8000)
#define CANVAS_INHERIT_SHORT ((int16_t)0xC000)
#define CANVAS_PLANE_NONE ((int16_t)0xE000)
#define CANVAS_FIXED_ONE 0x10000

// Keyword codes of the markup's keyword table.
enum {
  kCanvasHidden = 0x00,
  kCanvasVisible = 0x01,
  kCanvasInline = 0x02,
  kCanvasDiscard = 0x03,
  kCanvasTrue = 31,
  kCanvasRadial = 0x41,
  kCanvasLinear = 0x42,
  kCanvasButt = 0x44,
  kCanvasStart = 0x46,
  kCanvasMiddle = 0x47,
  kCanvasEnd = 0x48,
  kCanvasCenter = 0x4A,
  kCanvasAfter = 75,
  kCanvasUnderline = 83,
  kCanvasLeftToRight = 84,
  kCanvasRightToLeft = 0x55,
  kCanvasBidi = 86,
  kCanvasError = 89,
  kCanvasLowercase = 90,
  kCanvasUppercase = 91,
  kCanvasCapitalize = 92,
  kCanvasTopLeft = 109,
  kCanvasTopMiddle = 110,
  kCanvasTopRight = 111,
  kCanvasCenterLeft = 112,
  kCanvasCenterMiddle = 113,
  kCanvasCenterRight = 114,
  kCanvasBottomLeft = 115,
  kCanvasBottomMiddle = 116,
  kCanvasBottomRight = 117,
  kCanvasInside = 0x79,
  kCanvasOutside = 0x7A,
  kCanvasStroke = 0x7C,
  kCanvasUndefinedKeyword = 0x80,
  kCanvasInheritKeyword = 0xC0,
  kCanvasNone = 0xE0,
};

// Mode bits of the canvas.
enum {
  kCanvasModeDrawing = 1,
  kCanvasModeSelect = 2,
  kCanvasModeTracking = 16,
  kCanvasModeAriaLabel = 32,
  kCanvasModeBoundingBox = 64,
  kCanvasLevels = 32,
};

// Length flags: bit 0 absent (with value and percentage 0), bit 1 relative
// to the context's flow position.
enum { kCanvasLengthAbsent = 1, kCanvasLengthRelative = 2 };

// A length: base x percent / 100 + value.
typedef struct CanvasLength {
  float value;
  float percent;
  uint32_t flags;
} CanvasLength;

// One level of the context stack.
typedef struct CanvasContext {
  uint32_t style[2];
  uint64_t surface;
  uint64_t mask;
  char family[32];
  GraphicsArea area;
  int16_t second_area[2];
  float width, height, depth;
  float flow[3];
  int32_t scale[3];
  int32_t rotation[4];  // angle, axis x, y, z
  float arc_angle;
  int32_t brightness;
  int32_t opacity;
  int32_t fill_opacity;
  uint32_t fill_color;
  int32_t stroke_opacity;
  uint32_t stroke_color;
  float font_size;
  int32_t plane;
  int16_t font_settings[3];
  int16_t layer;
  uint8_t transform_changed;
  uint8_t display;
  uint8_t visibility;
  uint8_t full_area;
} CanvasContext;

// Text style word 1.
enum {
  kCanvasStyleRightToLeft = 1u << 2,
  kCanvasStyleUnderline = 1u << 3,
  kCanvasStyleTransformShift = 4,
  kCanvasStyleWeightShift = 7,
  kCanvasStyleWarping = 1u << 27,
  kCanvasDefaultStyle = 0x7FFFF80,
  kCanvasDefaultStyle2 = 1023,
};

// Life, viewport and stack.
void* create_canvas(gluecontext* ctx, int width, int height, int depth, int x, int y);
void delete_canvas(void* canvas);
// CANVAS_UNDEFINED keeps a value.
int set_canvas_viewport(void* canvas, int width, int height, int32_t depth, int32_t x, int32_t y);
int reset_canvas_context(void* canvas);
int push_canvas_context(void* canvas);
int pop_canvas_context(void* canvas);
int push_canvas_identity_matrix(void* canvas);
int reset_canvas_matrix(void* canvas);
CanvasContext* get_canvas_context(void* canvas);
CanvasContext* get_canvas_context_at(void* canvas, int index);
int get_canvas_depth(void* canvas);
int clear_canvas(void* canvas, uint32_t color);

// Modes.
int begin_canvas_drawing(void* canvas);
int enable_canvas_drawing(void* canvas);
int disable_canvas_drawing(void* canvas);
int end_canvas_drawing(void* canvas);
int begin_canvas_select(void* canvas, int x, int y);
int end_canvas_select(void* canvas);
int get_canvas_select(void* canvas, int index, int32_t* out_name);
int begin_canvas_tracking(void* canvas);
int end_canvas_tracking(void* canvas);
int get_canvas_tracking(void* canvas, GraphicsArea* out_area);
int begin_canvas_aria_label(void* canvas);
int end_canvas_aria_label(void* canvas);
int begin_canvas_bounding_box(void* canvas);
int end_canvas_bounding_box(void* canvas);
int get_canvas_bounding_box(void* canvas, GraphicsArea* out_area);
int reset_canvas_bounding_box(void* canvas);
int get_canvas_drawing_mode(void* canvas);
int get_canvas_select_mode(void* canvas);
int get_canvas_tracking_mode(void* canvas);
int get_canvas_aria_label_mode(void* canvas);
int get_canvas_bounding_box_mode(void* canvas);
int set_canvas_element_tracking(void* canvas, int tracking);
int get_canvas_element_tracking(void* canvas);
int set_canvas_name(void* canvas, int32_t name);
int push_canvas_name(void* canvas, int32_t name);
int canvas_process_elem_bounding_box(void* canvas, float x, float y, float width, float height);
int canvas_cliptest(void* canvas, CanvasLength x, CanvasLength y, CanvasLength width,
                    CanvasLength height);

// Planes and layers.
int set_canvas_plane(void* canvas, int32_t plane);
// The planes the canvas draws (a bit set; -1 for all).
int set_canvas_plane_mask(void* canvas, int32_t planes);
int is_canvas_plane_visible(void* canvas, int32_t plane);
int is_canvas_element_drawable(void* canvas, int32_t plane);
int set_canvas_layer(void* canvas, int16_t offset);
int reset_canvas_layer(void* canvas);
int get_canvas_layer(void* canvas);
int set_canvas_rendering_layer(void* canvas, int layer);
int get_canvas_rendering_layer(void* canvas);
int is_canvas_layer_drawable(void* canvas, int16_t offset);

// Paint state. Colour words carry red in the low byte and alpha on top.
int set_canvas_color(void* canvas, int display, int visibility, int32_t brightness, int32_t opacity,
                     uint32_t fill_color, int32_t fill_opacity);
int32_t get_canvas_opacity(void* canvas, int visibility, int32_t opacity);
int32_t get_canvas_brightness(void* canvas, int32_t brightness);
uint32_t get_canvas_fill(void* canvas, uint32_t color, int32_t opacity);
uint32_t get_canvas_stroke(void* canvas, uint32_t color, int32_t opacity);
// A custom reference resolves through the table (22 and 0 past its end).
int get_canvas_color(void* canvas, const glue_custom_color* table, int count, uint32_t* color);
int get_canvas_custom_colors(void* canvas, const glue_custom_color** out_table, int* out_count);
int update_gfx_fill(void* canvas, uint32_t color, int32_t opacity, GfxBrush* out_brush);
int update_gfx_stroke(void* canvas, uint32_t color, int32_t opacity, CanvasLength width, int cap,
                      int use_fill, GfxStroke* out_stroke);
// Gradient stops: colours and opacities of the two stops; points p0, p1.
typedef struct CanvasGradient {
  int type;  // keyword: radial, linear or undefined
  uint32_t color[2];
  int32_t opacity[2];
  CanvasLength x0, y0, x1, y1;
} CanvasGradient;
int update_gfx_gradient(void* canvas, uint32_t color, int32_t opacity,
                        const CanvasGradient* gradient, float box_width, float box_height,
                        float width, float height, GfxBrush* out_brush);

// Transform, area and text state.
int set_canvas_translation(void* canvas, CanvasLength x, CanvasLength y, CanvasLength z);
int set_canvas_rotation(void* canvas, int32_t angle, int32_t x, int32_t y, int32_t z);
int set_canvas_scale(void* canvas, int32_t x, int32_t y, int32_t z);
int set_canvas_angle(void* canvas, int32_t angle, CanvasLength pivot_x, CanvasLength pivot_y);
int set_canvas_area(void* canvas, CanvasLength x, CanvasLength y, CanvasLength width,
                    CanvasLength height, CanvasLength pivot_x, CanvasLength pivot_y,
                    int32_t scale_x, int32_t scale_y, int32_t rotation, int full_area, int anchor);
int get_canvas_text_style(uint32_t* out_style, void* canvas, int weight, int second, int third,
                          int underline, int transform, int direction, int setting, int warping);
int set_canvas_text_style(void* canvas, int weight, int second, int third, int underline,
                          int transform, int direction, int setting, int warping);
int set_canvas_font(void* canvas, const char* family, float size, int16_t s0, int16_t s1,
                    int16_t s2, int weight, int second, int third, int underline, int transform,
                    int direction, int setting, int warping);
// The canvas's size in px; 22 without canvas.
int get_canvas_size(void* canvas, float* out_width, float* out_height);
int set_canvas_mask(void* canvas, uint64_t asset);
uint64_t get_canvas_mask(void* canvas);
int set_canvas_surface(void* canvas, uint64_t asset);
uint64_t get_canvas_surface(void* canvas);
int new_canvas_surface(void* canvas, int kind, uint64_t* out_handle);
int free_canvas_asset(void* canvas, uint64_t asset);
int is_canvas_asset_valid(void* canvas, uint64_t asset);

// Paint attributes of a shape element, as the markup stores them.
typedef struct CanvasPaint {
  int display;     // keyword
  int visibility;  // keyword
  int32_t opacity;
  int32_t brightness;
  uint32_t fill_color;
  int32_t fill_opacity;
  uint32_t stroke_color;
  int32_t stroke_opacity;
  CanvasLength stroke_width;
  int cap;          // keyword
  int paint_order;  // keyword: "stroke" paints the stroke first
} CanvasPaint;

// Paint attributes that take everything from the context.
CanvasPaint canvas_inherited_paint(void);

// Shapes. Each resolves its geometry against the current context, moves
// the context's flow position to the element's far corner (even when
// nothing is painted) and hands the element to the graphics layer.
int draw_canvas_rect(void* canvas, int32_t plane, int16_t layer, CanvasLength x, CanvasLength y,
                     CanvasLength width, CanvasLength height, CanvasLength rx, CanvasLength ry,
                     const CanvasPaint* paint);
int draw_canvas_gradient_rect(void* canvas, int32_t plane, int16_t layer, CanvasLength x,
                              CanvasLength y, CanvasLength width, CanvasLength height,
                              const CanvasPaint* paint, const CanvasGradient* gradient);
int draw_canvas_circle(void* canvas, int32_t plane, int16_t layer, CanvasLength cx, CanvasLength cy,
                       CanvasLength r, const CanvasPaint* paint);
// Angles in degrees clockwise from 12 o'clock; a sweep that is not a number
// is a full turn.
int draw_canvas_arc(void* canvas, int32_t plane, int16_t layer, CanvasLength x, CanvasLength y,
                    CanvasLength width, CanvasLength height, CanvasLength thickness, int alignment,
                    CanvasLength start, float sweep, const CanvasPaint* paint);
int draw_canvas_gradient_arc(void* canvas, int32_t plane, int16_t layer, CanvasLength x,
                             CanvasLength y, CanvasLength width, CanvasLength height,
                             CanvasLength thickness, int alignment, CanvasLength start, float sweep,
                             const CanvasPaint* paint, const CanvasGradient* gradient);
int draw_canvas_line(void* canvas, int32_t plane, int16_t layer, CanvasLength x1, CanvasLength y1,
                     CanvasLength x2, CanvasLength y2, const CanvasPaint* paint, int use_fill);
int draw_canvas_path(void* canvas, int32_t plane, int16_t layer, const GLPathData* path,
                     const CanvasPaint* paint);
// Pixels of one texture record drawn whole into the rectangle.
typedef struct CanvasTexture {
  uint32_t format;
  int32_t row_bytes;
  int32_t width, height;
  const void* pixels;
} CanvasTexture;
int draw_canvas_texture(void* canvas, int32_t plane, int16_t layer, CanvasLength x, CanvasLength y,
                        CanvasLength width, CanvasLength height, const CanvasPaint* paint,
                        const CanvasTexture* texture);
// An image of the asset cache (or, with `rom_record`, that file record of a
// ROM volume) over the current context's whole area, with the context's
// opacity, brightness and fill as tint; the graphics layer's result (2 for a
// missing file).
int draw_canvas_image(void* canvas, int32_t plane, int16_t layer, int cache_type, const char* path,
                      int source_x, int source_y, int source_width, int source_height,
                      const uint8_t* rom_record);
int draw_canvas_surface(void* canvas, int32_t plane, int16_t layer, uint64_t surface,
                        uint64_t mask);
// A native drawing of a view: called with (view, 1, user, context width,
// the three values, context width, context height, kind).
typedef int (*canvas_native_func)(void* view, int one, void* user, float width, int32_t a,
                                  int32_t b, int32_t c, float width_again, float height, int kind);
int draw_canvas_callback(void* canvas, int32_t plane, int16_t layer, int display, void* view,
                         void* user, int32_t a, int32_t b, int32_t c, int kind,
                         canvas_native_func callback);

// Resolved lengths against the current context: axis 0 x, 1 y, 2 z.
float resolve_canvas_length(void* canvas, CanvasLength length, int axis);
int is_canvas_length_absent(CanvasLength length);
int32_t canvas_fixed_mul(int32_t a, int32_t b);
float canvas_fixed_to_float(int32_t fixed);

#ifdef __cplusplus
}
#endif
