#pragma once

#include <cstddef>

#include "include/core/SkData.h"
#include "include/core/SkMatrix.h"
#include "include/core/SkRefCnt.h"
#include "include/core/SkShader.h"
#include "include/core/SkString.h"

// Shader programs. The stand-in has no shading-language compiler: it knows
// one program, the two-input mask (the first input's colour with its alpha
// scaled by the mean of the second input's red, green and blue, returned
// premultiplied), recognises its exact text and refuses any other.
class SkRuntimeEffect : public SkRefCnt {
 public:
  struct Result {
    sk_sp<SkRuntimeEffect> effect;
    SkString errorText;
  };
  static Result MakeForShader(SkString sksl);

  size_t children() const { return 2; }
  // The program over its children. The stand-in evaluates it once into an
  // image: children must be image or colour shaders (null otherwise, as for
  // a wrong child count).
  sk_sp<SkShader> makeShader(sk_sp<const SkData> uniforms, sk_sp<SkShader> children[], size_t childCount,
                             const SkMatrix* localMatrix = nullptr) const;

 private:
  SkRuntimeEffect() = default;
};
