#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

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

  // Over a GL framebuffer: the pixels are uploaded by the context's flush,
  // the rows changed since the last upload (`damage`) into the surface's
  // texture, which then is drawn into the framebuffer.
  bool renderTarget = false;
  GrGLuint fbo = 0;
  bool framebufferKeeps = false;  // see GrGLFramebufferInfo::fKeepsContents
  bool framebufferDrawn = false;  // the framebuffer holds the texture's pixels
  bool bottomLeft = true;
  bool dirty = false;
  SkIRect damage = SkIRect::MakeEmpty();
  GrGLuint texture = 0;  // made by the first upload
  bool textureBgra = false;
  std::vector<uint8_t> staging;  // rows swizzled for GL when it takes no BGRA

  void markDirty(const SkIRect& area) {
    if (!dirty || damage.isEmpty()) {
      damage = area;
    } else {
      damage = SkIRect::MakeLTRB(std::min(damage.fLeft, area.fLeft), std::min(damage.fTop, area.fTop),
                                 std::max(damage.fRight, area.fRight), std::max(damage.fBottom, area.fBottom));
    }
    dirty = true;
  }

  AHardwareBuffer* hardwareBuffer = nullptr;

  ~Impl();
  // The pixels in the surface's own layout (flushed).
  SkPixmap currentPixels();
};
