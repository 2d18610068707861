// The Skia engine on the GL ES context the host made current: a GPU context
// built with EGL's function lookup, and framebuffer 0 as the system surface.
#include <EGL/egl.h>

#include "gl/gfx_engine_skia.h"
#include "include/gpu/GrBackendSurface.h"
#include "include/gpu/GrDirectContext.h"
#include "include/gpu/gl/GrGLInterface.h"
#include "log/log.h"

extern "C" void gfx_engine_skia_gpu_function(void) {}

namespace {

constexpr GrGLenum kGL_RGBA8 = 0x8058;

GrGLFuncPtr EglLookup(void*, const char name[]) { return eglGetProcAddress(name); }

// Whether framebuffer 0 keeps what a frame drew into it until the next one:
// a pbuffer (which no swap changes) or a surface that swaps preserving its
// pixels. Then a frame draws only the rows it changed.
bool DrawSurfaceKeepsContents() {
  EGLDisplay display = eglGetCurrentDisplay();
  EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
  if (display == EGL_NO_DISPLAY || surface == EGL_NO_SURFACE) return false;
  // Only a pbuffer answers this query; other surfaces leave the value alone.
  EGLint largest = -1;
  if (eglQuerySurface(display, surface, EGL_LARGEST_PBUFFER, &largest) && largest != -1) return true;
  EGLint swap = 0;
  return eglQuerySurface(display, surface, EGL_SWAP_BEHAVIOR, &swap) && swap == EGL_BUFFER_PRESERVED;
}

}  // namespace

GfxEngineSkiaGpu::~GfxEngineSkiaGpu() {
  popAll();
  systemSurface_ = nullptr;
  reset();
  context_ = nullptr;
}

int GfxEngineSkiaGpu::activate() {
  if (!context_) {
    context_ = GrDirectContexts::MakeGL(GrGLMakeAssembledInterface(nullptr, EglLookup));
    if (!context_) return PRULI_REPORT(kPruliInvalid);
  }
  return GfxEngineSkia::activate();
}

int GfxEngineSkiaGpu::deactivate() {
  reset();
  return GfxEngineSkia::deactivate();
}

int GfxEngineSkiaGpu::reset() {
  context_ = nullptr;
  // The framebuffer surface belongs to the context it was made on: after a
  // new activation it is wrapped again on the new context, so that a frame
  // never goes to a dropped (possibly lost) one.
  if (state_ == kIdle) systemSurface_ = nullptr;
  return GfxEngineSkia::reset();
}

int GfxEngineSkiaGpu::flush() {
  if (!context_) return PRULI_REPORT(kPruliInvalid);
  context_->flushAndSubmit(GrSyncCpu::kNo);
  if (context_->abandoned()) return PRULI_REPORT(kPruliGpuLost);
  return 0;
}

int GfxEngineSkiaGpu::initializeFB() {
  if (systemSurface_) return 0;
  if (!context_) return kPruliInvalid;
  GrGLFramebufferInfo info;
  info.fFBOID = 0;
  info.fFormat = kGL_RGBA8;
  info.fKeepsContents = DrawSurfaceKeepsContents();
  GrBackendRenderTarget target = GrBackendRenderTargets::MakeGL(width_, height_, 0, 0, info);
  SkSurfaceProps props;
  sk_sp<SkSurface> surface = SkSurfaces::WrapBackendRenderTarget(context_.get(), target, kBottomLeft_GrSurfaceOrigin,
                                                                 kRGBA_8888_SkColorType, nullptr, &props);
  if (!surface) return PRULI_REPORT(kPruliInvalid);
  systemSurface_ = std::move(surface);
  return 0;
}

GrDirectContext* GfxEngineSkiaGpu::getGrContext() { return context_.get(); }

namespace Graphics::Factory {

gfxengine* createEngineSkia(const GfxClientApi& client) { return gfxNewObject<GfxEngineSkiaGpu>(client); }

gfxmath* createMathSkia(const GfxClientApi& client) { return gfxNewObject<GfxMathSkia>(client); }

gfxfontmanager* createFontsSkia(const GfxClientApi& client, gfx_font_release_func release, void* user) {
  return gfxNewObject<GfxFontManagerSkia>(client, release, user);
}

}  // namespace Graphics::Factory
