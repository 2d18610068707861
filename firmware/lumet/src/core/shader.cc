// Shader records.
#include <string.h>

#include "lumet/canvas.h"
#include "lumet/log.h"
#include "lumet/paint.h"

namespace lumet {

// Reads and edits a shader through its kind and the storage behind it; with no storage, getInfo()
// answers kShaderNone and leaves the output untouched.
int SkShader::getInfo(SkShaderInfo* info) const {
  if (info != nullptr && storage_ != nullptr) *info = storage_->info;
  return storage_ != nullptr ? kind_ : kShaderNone;
}

void SkShader::setTransform(const float matrix[9]) {
  if (kind_ == 0 || storage_ == nullptr) {
    Fatal("Setting transform on uninitialized shader!");
    return;
  }
  memcpy(storage_->info.matrix, matrix, sizeof storage_->info.matrix);
}

int SkShader::prepareForCanvas(SkCanvas* canvas) {
  return canvas != nullptr ? canvas->prepareShader(this) : 0;
}

void SkShader::release() {
  // The storage carries its own release callback, run before the pointer is dropped; repeated
  // calls find null and skip it.
  if (storage_ != nullptr && storage_->release != nullptr) storage_->release(storage_);
  storage_ = nullptr;
  kind_ = 0;
  flag_ = 0;
}

}  // namespace lumet
