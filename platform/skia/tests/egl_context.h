#pragma once

// An EGL pbuffer context for GL tests, made current on the calling thread.
// It uses Mesa's surfaceless platform, so no display is needed; framebuffer
// 0 is the pbuffer.

#include <EGL/egl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skia_testing {

class EglContext {
 public:
  EglContext(int width, int height);
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  bool ok() const { return context_ != EGL_NO_CONTEXT; }
  // RGBA bytes of framebuffer 0, rows from the bottom up as GL reads them.
  std::vector<uint8_t> ReadPixels(int x, int y, int width, int height) const;
  // The whole framebuffer as RGBA rows from the top.
  std::vector<uint8_t> FramebufferFromTop() const;
  // The RGBA pixel at (x, y) counted from the top-left corner.
  uint32_t PixelFromTop(int x, int y) const;

 private:
  int width_;
  int height_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
};

}  // namespace skia_testing
