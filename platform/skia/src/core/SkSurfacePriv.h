#pragma once

#include <memory>

#include "include/core/SkCanvas.h"
#include "include/core/SkData.h"
#include "include/core/SkSurface.h"
#include "include/gpu/GrDirectContext.h"
#include "include/gpu/gl/GrGLTypes.h"
#include "src/core/SkDevice.h"

struct SkSurface::Impl {
  SkImageInfo info;
  SkSurfaceProps props;
  skstub::RasterBacking backing;
  std::unique_ptr<SkCanvas> canvas;
  sk_sp<GrDirectContext> context;
  sk_sp<SkData> storage;  // pixels the surface owns
  uint32_t generation = 1;

  // Over a GL framebuffer: the pixels are uploaded by the context's flush.
  bool renderTarget = false;
  GrGLuint fbo = 0;
  bool bottomLeft = true;
  bool dirty = false;

  AHardwareBuffer* hardwareBuffer = nullptr;

  ~Impl();
  // The pixels in the surface's own layout (flushed).
  SkPixmap currentPixels();
};
