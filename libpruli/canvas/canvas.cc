// The canvas record, its viewport and its stack of contexts.
#include "canvas/canvas.h"

#include "canvas/canvas_record.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "libc/pruli_string.h"
#include "log/log.h"

// Keeps a stack of drawing contexts in a fixed array indexed by depth, in step with the saved
// states of the graphics object when the canvas has one. A push copies the current level and
// resets what belongs to one level alone; a pop folds the level's area and flow into its parent.
// Resetting the canvas or setting its viewport drops every pushed level and refills level 0 from
// the viewport. Without a graphics object the stack still works and the drawing calls return 0.
extern "C" void canvas_function(void) {}

using canvas_detail::Current;
using canvas_detail::GraphicsOf;
using canvas_detail::Parent;
using canvas_detail::Record;

namespace {

// Zeroes the whole context first, so only fields with another default are named below. The
// viewport must already be stored, since the size is copied from it.
void Defaults(const CanvasRecord* c, CanvasContext* e) {
  pruli_memset(e, 0, static_cast<int>(sizeof(*e)));
  e->style[0] = kCanvasDefaultStyle;
  e->style[1] = kCanvasDefaultStyle2;
  e->area = GraphicsArea{kGraphicsAreaEmpty, 0, 0, 0};
  e->second_area[0] = kGraphicsAreaEmpty;
  e->width = static_cast<float>(c->viewport[0]);
  e->height = static_cast<float>(c->viewport[1]);
  e->depth = static_cast<float>(c->viewport[2]);
  e->scale[0] = e->scale[1] = e->scale[2] = CANVAS_FIXED_ONE;
  e->rotation[3] = CANVAS_FIXED_ONE;
  e->brightness = e->opacity = e->fill_opacity = e->stroke_opacity = CANVAS_FIXED_ONE;
  e->fill_color = 0;
  e->stroke_color = CANVAS_COLOR_NONE;
  e->font_size = 24.0f;
  e->plane = 1;
  e->font_settings[0] = e->font_settings[1] = e->font_settings[2] = CANVAS_UNDEFINED_SHORT;
  e->display = kCanvasInline;
  e->visibility = kCanvasVisible;
  e->full_area = 1;
}

}  // namespace

extern "C" {

void* create_canvas(gluecontext* ctx, int width, int height, int depth, int x, int y) {
  auto* c = glue_new_record<CanvasRecord>(ctx);
  if (c == nullptr) return nullptr;
  c->ctx = ctx;
  c->viewport[0] = width;
  c->viewport[1] = height;
  c->viewport[2] = depth;
  c->viewport[3] = x;
  c->viewport[4] = y;
  c->plane_mask = 8191;
  // Must follow the viewport assignments, because the reset copies them into level 0.
  reset_canvas_context(c);
  return c;
}

void delete_canvas(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return;
  // Unwinds levels still pushed, so the graphics object gets a restore for each save before the
  // record goes.
  reset_canvas_context(c);
  glueFreeMemory(c->ctx, c);
}

// An argument equal to CANVAS_UNDEFINED keeps the stored value: passing 800 and four undefined
// values changes the width alone. Every pushed context is lost, even if nothing changed.
int set_canvas_viewport(void* canvas, int width, int height, int32_t depth, int32_t x, int32_t y) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  const int32_t values[5] = {width, height, depth, x, y};
  for (int i = 0; i < 5; ++i) {
    if (values[i] != CANVAS_UNDEFINED) c->viewport[i] = values[i];
  }
  reset_canvas_context(c);
  void* graphics = GraphicsOf(c);
  if (graphics == nullptr) return 0;
  return set_graphics_viewport(graphics, c->viewport[0], c->viewport[1], c->viewport[2],
                               c->viewport[3], c->viewport[4]);
}

int reset_canvas_context(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* graphics = GraphicsOf(c);
  // One restore per pushed level: from depth 3 it restores three times and stops at 0.
  for (; c->depth > 0; --c->depth) {
    if (graphics != nullptr) restore_graphics_state(graphics);
  }
  Defaults(c, &c->contexts[0]);
  return 0;
}

int push_canvas_context(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  // A push beyond the last level leaves the depth where it is, so that the
  // caller, who then does not pop, stays balanced.
  if (c->depth >= kCanvasLevels - 1) return PRULI_REPORT(kPruliInvalid);
  CanvasContext* next = &c->contexts[c->depth + 1];
  *next = c->contexts[c->depth];
  // Scale and rotation start neutral because they are relative to the parent; styles, colours and
  // opacities stay inherited from the copy.
  next->scale[0] = next->scale[1] = next->scale[2] = CANVAS_FIXED_ONE;
  next->rotation[0] = 0;
  // A surface or mask copied from the parent would make the pop of this level fail.
  next->surface = 0;
  next->mask = 0;
  next->area = GraphicsArea{kGraphicsAreaEmpty, 0, 0, 0};
  next->second_area[0] = kGraphicsAreaEmpty;
  next->second_area[1] = 0;
  // The copied flow still holds the parent's value. With the flag left set, an untouched level
  // over a parent flow of 10 would pop to 20.
  next->transform_changed = 0;
  next->full_area = 1;
  ++c->depth;
  void* graphics = GraphicsOf(c);
  return graphics == nullptr ? 0 : save_graphics_state(graphics);
}

int pop_canvas_context(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || c->depth == 0) return PRULI_REPORT(kPruliInvalid);
  CanvasContext* level = Current(c);
  // Refused before anything is merged, so depth and graphics state stay as they were and the level
  // can be popped once both are zero.
  if (level->surface != 0 || level->mask != 0) return PRULI_REPORT(kPruliInvalid);
  CanvasContext* parent = Parent(c);
  void* graphics = GraphicsOf(c);
  if (!is_graphics_area_empty(&level->area)) merge_graphics_area(&parent->area, &level->area);
  if ((level->transform_changed & 1) != 0) {
    GraphicsVertex flow{level->flow[0], level->flow[1], level->flow[2], 0};
    bool turned = level->rotation[0] != 0 || level->scale[0] != CANVAS_FIXED_ONE ||
                  level->scale[1] != CANVAS_FIXED_ONE || level->scale[2] != CANVAS_FIXED_ONE;
    if (turned && graphics != nullptr) {
      using canvas_detail::ToFloat;
      // The graphics matrix serves as a calculator here: it is cleared so that only this level's
      // rotation and scale act on the flow. This overwrites the current matrix, so it has to
      // happen before the state is restored below.
      reset_graphics_matrix(graphics);
      set_graphics_rotation(graphics, ToFloat(level->rotation[0]), ToFloat(level->rotation[1]),
                            ToFloat(level->rotation[2]), ToFloat(level->rotation[3]));
      set_graphics_scale(graphics, ToFloat(level->scale[0]), ToFloat(level->scale[1]),
                         ToFloat(level->scale[2]));
      graphics_transform_vertices(graphics, 1, &flow);
    }
    // An unturned flow of (10, 4, 0) on a parent at (5, 0, 0) gives (15, 4, 0).
    parent->flow[0] += flow.x;
    parent->flow[1] += flow.y;
    parent->flow[2] += flow.z;
  }
  --c->depth;
  return graphics == nullptr ? 0 : restore_graphics_state(graphics);
}

// The push comes first so that the caller's state is saved before the matrix is reset; one
// pop_canvas_context undoes both.
int push_canvas_identity_matrix(void* canvas) {
  int result = push_canvas_context(canvas);
  if (result != 0) return result;
  return reset_canvas_matrix(canvas);
}

int reset_canvas_matrix(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* graphics = GraphicsOf(c);
  return graphics == nullptr ? 0 : reset_graphics_matrix(graphics);
}

CanvasContext* get_canvas_context(void* canvas) {
  return canvas == nullptr ? nullptr : Current(Record(canvas));
}

// Checks the index against the array, not the current depth, so a level above the depth yields
// whatever an earlier push left there.
CanvasContext* get_canvas_context_at(void* canvas, int index) {
  if (canvas == nullptr || index < 0 || index >= kCanvasLevels) return nullptr;
  return &Record(canvas)->contexts[index];
}

// Returns -1 for null, since 0 is the depth of a canvas with nothing pushed.
int get_canvas_depth(void* canvas) { return canvas == nullptr ? -1 : Record(canvas)->depth; }

int clear_canvas(void* canvas, uint32_t color) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* graphics = GraphicsOf(c);
  return graphics == nullptr ? 0 : clear_graphics(graphics, color);
}

// Reports the current context's size, which starts as the viewport's and is inherited by each
// push.
int get_canvas_size(void* canvas, float* out_width, float* out_height) {
  if (canvas == nullptr || out_width == nullptr || out_height == nullptr) return kPruliInvalid;
  CanvasContext* e = Current(Record(canvas));
  *out_width = e->width;
  *out_height = e->height;
  return 0;
}

}  // extern "C"
