/*
 * Defines the table of GL function pointers that GrGLInterface owns and the GPU context calls
 * through. GrGLMakeAssembledInterface() fills it from a lookup function, validate() checks it, and
 * the drawing code then reads it through a const pointer. Slots start null, so a name that didn't
 * resolve can be recognised. A new slot needs its own lookup, and an entry in validate() if
 * callers don't test it.
 */
#pragma once

#include <GLES2/gl2.h>

#include "include/gpu/gl/GrGLInterface.h"

// The GL ES 2 entry points the GPU context calls.
struct GrGLInterface::Functions {
  // The slots from here to Scissor are the ones validate() insists on.
  PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;
  PFNGLATTACHSHADERPROC AttachShader = nullptr;
  PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation = nullptr;
  PFNGLBINDBUFFERPROC BindBuffer = nullptr;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
  PFNGLBINDTEXTUREPROC BindTexture = nullptr;
  PFNGLCOLORMASKPROC ColorMask = nullptr;
  PFNGLCOMPILESHADERPROC CompileShader = nullptr;
  PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
  PFNGLCREATESHADERPROC CreateShader = nullptr;
  PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;
  PFNGLDELETESHADERPROC DeleteShader = nullptr;
  PFNGLDELETETEXTURESPROC DeleteTextures = nullptr;
  PFNGLDISABLEPROC Disable = nullptr;
  PFNGLDISABLEVERTEXATTRIBARRAYPROC DisableVertexAttribArray = nullptr;
  PFNGLDRAWARRAYSPROC DrawArrays = nullptr;
  PFNGLENABLEPROC Enable = nullptr;
  PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray = nullptr;
  PFNGLFINISHPROC Finish = nullptr;
  PFNGLFLUSHPROC Flush = nullptr;
  PFNGLGENTEXTURESPROC GenTextures = nullptr;
  PFNGLGETBOOLEANVPROC GetBooleanv = nullptr;
  // Reading an error also clears it, so a check reflects the calls made since the last one.
  PFNGLGETERRORPROC GetError = nullptr;
  PFNGLGETINTEGERVPROC GetIntegerv = nullptr;
  PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
  PFNGLGETSHADERIVPROC GetShaderiv = nullptr;
  // Gives null when no GL context is current, which MakeGL() uses as its test.
  PFNGLGETSTRINGPROC GetString = nullptr;
  PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation = nullptr;
  PFNGLISENABLEDPROC IsEnabled = nullptr;
  PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
  PFNGLPIXELSTOREIPROC PixelStorei = nullptr;
  PFNGLREADPIXELSPROC ReadPixels = nullptr;
  PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
  PFNGLTEXIMAGE2DPROC TexImage2D = nullptr;
  PFNGLTEXPARAMETERIPROC TexParameteri = nullptr;
  PFNGLUNIFORM1FPROC Uniform1f = nullptr;
  PFNGLUNIFORM1IPROC Uniform1i = nullptr;
  PFNGLUSEPROGRAMPROC UseProgram = nullptr;
  PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer = nullptr;
  PFNGLVIEWPORTPROC Viewport = nullptr;
  PFNGLSCISSORPROC Scissor = nullptr;
  // Optional: updates part of a texture (else the whole texture is loaded).
  PFNGLTEXSUBIMAGE2DPROC TexSubImage2D = nullptr;
  // Optional: reports a reset of the context (robustness).
  GLenum (*GetGraphicsResetStatus)() = nullptr;
};
