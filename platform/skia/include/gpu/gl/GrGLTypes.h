#pragma once

#include <cstdint>

typedef unsigned int GrGLenum;
typedef unsigned int GrGLuint;
typedef int GrGLint;

struct GrGLFramebufferInfo {
  GrGLuint fFBOID = 0;
  GrGLenum fFormat = 0;
};
