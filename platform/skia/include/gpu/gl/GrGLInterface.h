#pragma once

#include "include/core/SkRefCnt.h"
#include "include/gpu/gl/GrGLTypes.h"

// Function pointers of the GL ES 2 entry points the GPU context uses, all
// found through one lookup function.
typedef void (*GrGLFuncPtr)();
typedef GrGLFuncPtr (*GrGLGetProc)(void* context, const char name[]);

class GrGLInterface : public SkRefCnt {
 public:
  // True when every entry point the context needs was found.
  bool validate() const;

  struct Functions;
  const Functions& functions() const { return *fFunctions; }
  ~GrGLInterface() override;

 private:
  friend sk_sp<const GrGLInterface> GrGLMakeAssembledInterface(void* context, GrGLGetProc get);
  GrGLInterface();
  Functions* fFunctions;
};

// Looks every entry point up with `get`; null when `get` is null or finds
// none of them.
sk_sp<const GrGLInterface> GrGLMakeAssembledInterface(void* context, GrGLGetProc get);
