#pragma once

// The drawing walk's state and the change-tracking steps it calls.

#include <stdint.h>

#include "gl/gfx_types.h"
#include "svgml/svgml_draw.h"

class gfxengine;

namespace svgml_render {

constexpr int kMaxContexts = 32;

// One open context of the walk: what its elements inherit.
struct Ctx {
  uint32_t element;  // the element that opened it; SVGML_NO_OFFSET for the base
  int layer;
  float opacity, brightness;
  uint32_t fill, stroke;
  float fill_opacity, stroke_opacity;
  int visibility;
  float frame_w, frame_h;
  float flow_x, flow_y;
  float arc_angle;      // where the last arc ended, for arcs that follow it
  uint8_t tracking;     // change bits everything drawn in it inherits
  svgml_rect changed;   // area changed inside it
};

struct Walk {
  svgml* view;
  gfxengine* gfx;
  int mode;
  int pass_layer;
  int next_layer;
  Ctx stack[kMaxContexts];
  int depth;
  svgml_rect element_rect;  // what the tracked element would paint
  bool element_tracking;
};

// A local rectangle through the engine's current matrix, in whole units.
svgml_rect DeviceRect(gfxengine* gfx, float x0, float y0, float x1, float y1);

void StartContainerTracking(Walk& w, const svgelement* e);
void CloseContainerTracking(Walk& w, svgelement* e);
void TrackHidden(Walk& w, svgelement* e);
bool BeginElementTracking(Walk& w, const svgelement* e);
void EndElementTracking(Walk& w, svgelement* e);
void TrackRoot(svgml* view, gfxengine* gfx, svgelement* root, const GfxRect& rect);

}  // namespace svgml_render
