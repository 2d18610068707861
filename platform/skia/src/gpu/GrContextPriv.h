#pragma once

#include "include/core/SkPixmap.h"
#include "include/core/SkSurface.h"
#include "include/gpu/GrDirectContext.h"
#include "include/gpu/gl/GrGLTypes.h"

// What surfaces over render targets ask of their context.
class GrContextPriv {
 public:
  static void Attach(GrDirectContext* context, SkSurface::Impl* surface);
  static void Detach(GrDirectContext* context, SkSurface::Impl* surface);
  // Reads the framebuffer into `dst` (cairo layout, the framebuffer's size);
  // false when GL reports an error.
  static bool ReadFramebuffer(GrDirectContext* context, GrGLuint fbo, bool bottomLeft, const SkPixmap& dst);
};
