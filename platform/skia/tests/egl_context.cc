/*
 * Sets up an off-screen GL ES 2 context and reads its pixels back for tests. The constructor goes
 * from the shared display to a config, a pbuffer and a context, then makes that current; a failure
 * at any of these steps returns early and leaves context_ unset, which is what ok() reports.
 * FramebufferFromTop() and PixelFromTop() go through ReadPixels() and turn GL's bottom-up rows
 * around.
 */
#include "egl_context.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstring>

namespace skia_testing {

namespace {

// One display for the process, initialised once and kept: the driver stays
// loaded, so what it keeps for itself stays reachable.
EGLDisplay Display() {
  // The static keeps a failure as well as a display, so later contexts don't try again.
  static EGLDisplay display = [] {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return EGL_NO_DISPLAY;
    return d;
  }();
  return display;
}

}  // namespace

EglContext::EglContext(int width, int height) : width_(width), height_(height) {
  display_ = Display();
  if (display_ == EGL_NO_DISPLAY) return;
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES2_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  if (!eglChooseConfig(display_, configAttributes, &config, 1, &count) || count < 1) return;
  const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  surface_ = eglCreatePbufferSurface(display_, config, surfaceAttributes);
  if (surface_ == EGL_NO_SURFACE) return;
  // The bound API decides what kind of context eglCreateContext makes, so this comes first.
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) return;
  // context_ isn't set yet, so the destructor wouldn't destroy this context; the pbuffer is
  // already in surface_ and is left to it.
  if (!eglMakeCurrent(display_, surface_, surface_, context)) {
    eglDestroyContext(display_, context);
    return;
  }
  context_ = context;
  glViewport(0, 0, width, height);
}

EglContext::~EglContext() {
  if (display_ == EGL_NO_DISPLAY) return;
  // EGL only marks a context for destruction while it is current, so it is unbound first. The
  // display isn't terminated, since other contexts in the process share it.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  eglReleaseThread();
}

std::vector<uint8_t> EglContext::ReadPixels(int x, int y, int width, int height) const {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

std::vector<uint8_t> EglContext::FramebufferFromTop() const {
  const std::vector<uint8_t> bottom_up = ReadPixels(0, 0, width_, height_);
  std::vector<uint8_t> top_down(bottom_up.size());
  const size_t row_bytes = static_cast<size_t>(width_) * 4;
  for (int row = 0; row < height_; ++row) {
    std::memcpy(&top_down[row * row_bytes], &bottom_up[(height_ - 1 - row) * row_bytes], row_bytes);
  }
  return top_down;
}

// Packs the bytes as 0xRRGGBBAA, so opaque red is 0xFF0000FF. With height_ = 10, y = 0 reads GL
// row 9.
uint32_t EglContext::PixelFromTop(int x, int y) const {
  std::vector<uint8_t> p = ReadPixels(x, height_ - 1 - y, 1, 1);
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

}  // namespace skia_testing
