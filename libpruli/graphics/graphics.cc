// The graphics object: its life, its mode bits, the name list of a select
// pass and the paint area of the measuring modes.
#include "graphics/graphics.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "graphics/graphics_record.h"
#include "log/log.h"

extern "C" void graphics_function(void) {}

using graphics_detail::Engine;
using graphics_detail::Record;

namespace {

// Setting a bit that is already set is an error, so the begin calls built on this do not nest.
// Different modes can be on together: drawing and tracking give 1 | 4 = 5.
int SetBit(void* graphics, uint8_t bit) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || (g->mode & bit) != 0) return PRULI_REPORT(kPruliInvalid);
  g->mode = static_cast<uint8_t>(g->mode | bit);
  return 0;
}

// The counterpart of SetBit: an end without its begin fails and leaves the mode as it was.
int ClearBit(void* graphics, uint8_t bit) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || (g->mode & bit) == 0) return PRULI_REPORT(kPruliInvalid);
  g->mode = static_cast<uint8_t>(g->mode & ~bit);
  return 0;
}

void Empty(GraphicsArea* area) { *area = GraphicsArea{kGraphicsAreaEmpty, 0, 0, 0}; }

}  // namespace

extern "C" {

int is_graphics_area_empty(const GraphicsArea* area) {
  // Only x decides. An area of width 0 at a normal x is not empty and still takes part in a merge.
  return area == nullptr || area->x == kGraphicsAreaEmpty;
}

// Grows the destination to the smallest box around both areas. {10, 10, 20, 20} merged with {25,
// 5, 10, 10} has right edge 35 and bottom edge 30, giving {10, 5, 25, 25}. On an error the
// destination is unchanged.
int merge_graphics_area(GraphicsArea* destination, const GraphicsArea* source) {
  if (destination == nullptr || source == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (is_graphics_area_empty(source)) return 0;
  if (source->width < 0 || source->height < 0) return PRULI_REPORT(kPruliInvalid);
  // An empty destination has to be replaced, not merged: its x of -32768 would win the minimum
  // below and stretch the box to the far left.
  if (is_graphics_area_empty(destination)) {
    *destination = *source;
    return 0;
  }
  if (destination->width < 0 || destination->height < 0) return PRULI_REPORT(kPruliInvalid);
  int x = destination->x < source->x ? destination->x : source->x;
  int y = destination->y < source->y ? destination->y : source->y;
  // Edges are computed as int because position plus size can exceed 16 bits.
  int right = destination->x + destination->width;
  int bottom = destination->y + destination->height;
  if (source->x + source->width > right) right = source->x + source->width;
  if (source->y + source->height > bottom) bottom = source->y + source->height;
  destination->x = static_cast<int16_t>(x);
  destination->y = static_cast<int16_t>(y);
  // Two far-apart areas can span more than the field holds: from -30000 to 30000 is 60000, stored
  // as 32767.
  destination->width = static_cast<int16_t>(right - x > 32767 ? 32767 : right - x);
  destination->height = static_cast<int16_t>(bottom - y > 32767 ? 32767 : bottom - y);
  return 0;
}

// The caller owns the result and releases it with delete_graphics. Setting the viewport also marks
// it dirty, so a new object starts with the whole viewport as its paint area.
void* create_graphics(gluecontext* ctx, int width, int height, int depth, int x, int y) {
  auto* g = glue_new_record<GraphicsRecord>(ctx);
  if (g == nullptr) return nullptr;
  g->ctx = ctx;
  Empty(&g->area);
  if (set_graphics_viewport(g, width, height, depth, x, y) != 0) {
    glueFreeMemory(ctx, g);
    return nullptr;
  }
  return g;
}

void delete_graphics(void* graphics) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return;
  glueFreeMemory(g->ctx, g);
}

// The values are stored before the engine is resized, so they stay in place even when the resize
// fails. A width or height below 1 is stored too, but never passed to the engine.
int set_graphics_viewport(void* graphics, int width, int height, int depth, int x, int y) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return PRULI_REPORT(kPruliInvalid);
  g->viewport[0] = width;
  g->viewport[1] = height;
  g->viewport[2] = depth;
  g->viewport[3] = x;
  g->viewport[4] = y;
  // Has to follow the assignments above, since it builds the area from the stored viewport.
  set_graphics_tracking_dirty(g);
  gfxengine* engine = Engine(g);
  if (engine != nullptr && width > 0 && height > 0) {
    int result = engine->setSize(width, height);
    if (result != 0) return PRULI_REPORT(result);
  }
  return 0;
}

int enable_graphics_drawing(void* graphics) { return SetBit(graphics, kGraphicsModeDrawing); }
int disable_graphics_drawing(void* graphics) { return ClearBit(graphics, kGraphicsModeDrawing); }
int begin_graphics_drawing(void* graphics) { return enable_graphics_drawing(graphics); }
int end_graphics_drawing(void* graphics) { return disable_graphics_drawing(graphics); }

int get_graphics_mode(void* graphics) { return graphics == nullptr ? 0 : Record(graphics)->mode; }

int begin_graphics_select(void* graphics, int x, int y) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || graphics_detail::Selecting(g)) return PRULI_REPORT(kPruliInvalid);
  g->select_x = static_cast<int16_t>(x);
  g->select_y = static_cast<int16_t>(y);
  // Also clears the overflow mark of -1 that an earlier pass may have left.
  g->name_count = 0;
  g->current_hit = 0;
  g->current_name = 0;
  g->mode = static_cast<uint8_t>(g->mode | kGraphicsModeSelect);
  return 0;
}

int end_graphics_select(void* graphics) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || !graphics_detail::Selecting(g)) return PRULI_REPORT(kPruliInvalid);
  // Changing the name records a pending hit of the last one. This must happen while the select bit
  // is still set, or that hit would be lost.
  set_graphics_name(g, 0);
  g->mode = static_cast<uint8_t>(g->mode & ~kGraphicsModeSelect);
  // A negative count means more hits than the list holds. The mode has already ended by then, so a
  // new pass can begin.
  return g->name_count < 0 ? PRULI_REPORT(kPruliInvalid) : 0;
}

int get_graphics_select(void* graphics, int index, int32_t* out_name) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || out_name == nullptr || index < 0 || index >= kGraphicsNameListSize ||
      g->name_count < 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (index >= g->name_count) return kPruliNotFound;
  // Later names lie on top, so the list is read from its end: with names 5, 7, 9, index 0 gives 9
  // and index 2 gives 5.
  int32_t name = g->names[g->name_count - 1 - index];
  // Name 0 stands for unnamed content, so a hit on it is answered like no hit.
  if (name == 0) return kPruliNotFound;
  *out_name = name;
  return 0;
}

int begin_graphics_tracking(void* graphics) {
  int result = SetBit(graphics, kGraphicsModeTracking);
  // Emptied only when the mode was really entered; a refused second begin keeps the area gathered
  // so far.
  if (result == 0) Empty(&Record(graphics)->area);
  return result;
}
int end_graphics_tracking(void* graphics) { return ClearBit(graphics, kGraphicsModeTracking); }
int begin_graphics_aria_label(void* graphics) { return SetBit(graphics, kGraphicsModeAriaLabel); }
int end_graphics_aria_label(void* graphics) { return ClearBit(graphics, kGraphicsModeAriaLabel); }
// Unlike tracking, this leaves the paint area alone. Both modes share it, so call
// reset_graphics_bounding_box for a fresh measurement.
int begin_graphics_bounding_box(void* graphics) {
  return SetBit(graphics, kGraphicsModeBoundingBox);
}
int end_graphics_bounding_box(void* graphics) {
  return ClearBit(graphics, kGraphicsModeBoundingBox);
}

int get_graphics_bounding_box(void* graphics, GraphicsArea* out_area) {
  if (graphics == nullptr || out_area == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_area = Record(graphics)->area;
  return 0;
}

int reset_graphics_bounding_box(void* graphics) {
  if (graphics == nullptr) return PRULI_REPORT(kPruliInvalid);
  Empty(&Record(graphics)->area);
  return 0;
}

int set_graphics_tracking_dirty(void* graphics) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Limits the int viewport to the 16-bit fields: 40000 becomes 32767 and -5 becomes 0.
  auto clamp = [](int v) { return static_cast<int16_t>(v < 0 ? 0 : (v > 32767 ? 32767 : v)); };
  g->area = GraphicsArea{0, 0, clamp(g->viewport[0]), clamp(g->viewport[1])};
  return 0;
}

// Closes the previous name before starting the next. In a select pass a name with a pending hit is
// added once, however many of its elements were hit.
int set_graphics_name(void* graphics, int32_t name) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (graphics_detail::Selecting(g)) {
    if (g->current_hit != 0 && g->name_count >= 0) {
      if (g->name_count < kGraphicsNameListSize) {
        g->names[g->name_count++] = g->current_name;
      } else {
        // The 31st hit marks the whole list as overflowed; reads and pushes then fail until
        // another pass begins.
        g->name_count = -1;
      }
    }
    g->current_hit = 0;
  }
  g->current_name = name;
  return 0;
}

// Adds a name without any hit test. A full list is refused here without the overflow mark, so the
// 30 stored names remain readable.
int push_graphics_name(void* graphics, int32_t name) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || !graphics_detail::Drawing(g) || g->name_count < 0)
    return PRULI_REPORT(kPruliInvalid);
  if (g->name_count >= kGraphicsNameListSize) return PRULI_REPORT(kPruliNoMemory);
  g->names[g->name_count++] = name;
  return 0;
}

int merge_graphics_paint_area(void* graphics, const GraphicsArea* area) {
  if (graphics == nullptr) return PRULI_REPORT(kPruliInvalid);
  return merge_graphics_area(&Record(graphics)->area, area);
}

}  // extern "C"
