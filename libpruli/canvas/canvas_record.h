/*
 * Lays out the state behind the opaque canvas handle, where depth indexes the current level in
 * contexts and level 0 is the root, which has no parent.
 */
#pragma once

// The canvas record and the helpers its source files share.

#include <stdint.h>

#include "canvas/canvas.h"
#include "glue/glue.h"

struct CanvasRecord {
  gluecontext* ctx;
  int viewport[5];
  int32_t plane_mask;
  int16_t rendering_layer;
  uint8_t mode;
  uint8_t element_tracking;
  int depth;
  CanvasContext contexts[kCanvasLevels];
};

namespace canvas_detail {

inline CanvasRecord* Record(void* canvas) { return static_cast<CanvasRecord*>(canvas); }
inline CanvasContext* Current(CanvasRecord* c) { return &c->contexts[c->depth]; }
inline CanvasContext* Parent(CanvasRecord* c) {
  return c->depth > 0 ? &c->contexts[c->depth - 1] : nullptr;
}
inline void* GraphicsOf(const CanvasRecord* c) { return glueGetGraphics(c->ctx); }

// Masking out bit 30 lets one comparison accept both special values, 0x80000000 and 0xC0000000;
// the short and keyword forms do the same with bits 14 and 6.
inline bool UnsetOrInherit(int32_t value) {
  return (static_cast<uint32_t>(value) & 0xBFFFFFFFu) == 0x80000000u;
}
inline bool UnsetOrInheritShort(int32_t value) {
  return (static_cast<uint32_t>(value) & 0xBFFFu) == 0x8000u;
}
inline bool UnsetOrInheritKeyword(int value) { return (value & 0xBF) == 0x80; }
inline float ToFloat(int32_t fixed) { return canvas_fixed_to_float(fixed); }

}  // namespace canvas_detail
