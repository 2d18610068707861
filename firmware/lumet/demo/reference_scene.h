#pragma once

// The GPU canvas's reference scene on a 480 x 480 surface: a round
// rectangle, a path stroked with round joins at width 8, an arc from 30 to
// 300 degrees, a circle, linear and radial gradients, a tinted bitmap,
// "12:34" as glyph bitmaps and as outlines, and text on a circle of radius
// 200. The picture test, the `lumet_demo` tool and the frame benchmark draw
// it.

#include "lumet/font.h"
#include "lumet/nema.h"

namespace lumet::demo {

inline constexpr int kSceneSize = 480;

// Draws the scene and submits it; `typeface` is the text's face.
void DrawReferenceScene(SkNemaSurface& surface, const SkTypeface& typeface);

// RGBA pixels (red in the low byte) as 0x00RRGGBB words, rows of
// `outStride` bytes: what a PNG writer takes.
void RgbaToXrgb(const uint32_t* rgba, int width, int height, unsigned char* out, int outStride);

// The system's DejaVu Sans, read whole; empty when missing.
bool LoadSceneFont(unsigned char** bytes, unsigned long* size);

}  // namespace lumet::demo
