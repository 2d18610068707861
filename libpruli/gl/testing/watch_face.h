#pragma once

// A watch face drawn through the engine interface only (rings, gauges,
// gradients, round rectangles, tick lines, a turned path), so that any
// engine draws the same frame: the Lumet engine's picture test and frame
// benchmark use it.

#include "gl/gfx_engine.h"

namespace gfx_testing {

constexpr int kWatchFaceSize = 240;

// A draw callback for render: the whole face; 0 when every call succeeded.
int DrawWatchFace(gfxengine* engine, void* user);

}  // namespace gfx_testing
