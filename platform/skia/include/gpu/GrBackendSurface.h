/*
 * Describes a GL framebuffer as a plain value whose fields are private and start out invalid;
 * GrBackendRenderTargets is the friend that may fill them in.
 */
#pragma once

#include "include/gpu/GrTypes.h"
#include "include/gpu/gl/GrGLTypes.h"

// A render target that lives in the GPU API (here: a GL framebuffer).
class GrBackendRenderTarget {
 public:
  GrBackendRenderTarget() = default;

  bool isValid() const { return fValid; }
  int width() const { return fWidth; }
  int height() const { return fHeight; }
  int sampleCnt() const { return fSampleCnt; }
  int stencilBits() const { return fStencilBits; }
  // Fixed, so it says kOpenGL for an invalid target too; isValid() is the test to use.
  GrBackendApi backend() const { return GrBackendApi::kOpenGL; }
  bool getGLFramebufferInfo(GrGLFramebufferInfo* info) const {
    // Leaves *info untouched, so the result must be checked before *info is read.
    if (!fValid) return false;
    *info = fInfo;
    return true;
  }

 private:
  friend class GrBackendRenderTargets;
  int fWidth = 0, fHeight = 0, fSampleCnt = 0, fStencilBits = 0;
  GrGLFramebufferInfo fInfo;
  bool fValid = false;
};

class GrBackendRenderTargets {
 public:
  // Invalid for a non-positive size.
  static GrBackendRenderTarget MakeGL(int width, int height, int sampleCnt, int stencilBits,
                                      const GrGLFramebufferInfo& info);
};
