#pragma once

// The drawing walk's state and the change-tracking steps it calls.

#include <stdint.h>

#include "gl/gfx_types.h"
#include "graphics/graphics.h"
#include "svgml/svgml_draw.h"

namespace svgml_render {

constexpr int kMaxContexts = 32;

// One open context of the walk: the placement its elements are laid out
// in and what change tracking collects there. Paint state, layers and the
// matrix live in the canvas context the walk pushed with it.
struct Ctx {
  uint32_t element;  // the element that opened it; SVGML_NO_OFFSET for the base
  float frame_w, frame_h;
  float flow_x, flow_y;
  uint8_t tracking;    // change bits everything drawn in it inherits
  uint64_t surface;    // the offscreen surface it draws into, 0 for none
  svgml_rect changed;  // area changed inside it
};

struct Walk {
  svgml* view;
  void* canvas;
  void* graphics;
  int mode;
  int pass_layer;
  int64_t time;   // monotonic time of the pass
  bool bounding;  // bounding-box collection is on
  int next_layer;
  Ctx stack[kMaxContexts];
  int depth;
  svgml_rect element_rect;  // what the tracked element would paint
  bool element_tracking;
  // Drawing a frame limited to part of the window: that part. Elements the
  // tracking pass placed wholly outside it are passed over.
  bool limited;
  svgml_rect limit;
};

// The walk's mode from the canvas's modes.
int CanvasMode(void* canvas);

// A local rectangle through the graphics matrix, in whole units.
svgml_rect DeviceRect(void* graphics, float x0, float y0, float x1, float y1);
svgml_rect FromArea(const GraphicsArea& area);

void StartContainerTracking(Walk& w, const svgelement* e);
void CloseContainerTracking(Walk& w, svgelement* e);
void TrackHidden(Walk& w, svgelement* e);
bool BeginElementTracking(Walk& w, const svgelement* e);
void EndElementTracking(Walk& w, svgelement* e);
void TrackRoot(svgml* view, void* graphics, svgelement* root, const GfxRect& rect);

}  // namespace svgml_render
