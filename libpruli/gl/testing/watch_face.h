#pragma once

// A watch face drawn through the engine interface only (rings, gauges,
// gradients, round rectangles, tick lines, a turned path and, given a font
// of the drawing engine, the time as text), so that any engine draws the
// same frame: the Lumet engine's picture test and frame benchmark use it.

#include "gl/gfx_engine.h"

namespace gfx_testing {

constexpr int kWatchFaceSize = 240;

// The face's font: DejaVu Sans, which the text of the face is drawn in at
// kWatchFaceTextSize.
constexpr char kWatchFaceFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kWatchFaceTextSize = 20;

// A draw callback for render: the whole face; 0 when every call succeeded.
// `user` is the engine's font (a gfxfont*) for the time text, or null for a
// face without text.
int DrawWatchFace(gfxengine* engine, void* user);

}  // namespace gfx_testing
