#pragma once

#include <cstdint>

typedef unsigned int GrGLenum;
typedef unsigned int GrGLuint;
typedef int GrGLint;

struct GrGLFramebufferInfo {
  GrGLuint fFBOID = 0;
  GrGLenum fFormat = 0;
  // The framebuffer keeps what a flush drew into it until the next flush
  // (an FBO, a pbuffer, a window that swaps with EGL_BUFFER_PRESERVED), and
  // nothing else draws into it: a flush then draws only the rows changed
  // since the last one. Otherwise each flush draws the whole surface.
  bool fKeepsContents = false;
};
