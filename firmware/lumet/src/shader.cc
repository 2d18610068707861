#include <string.h>

#include "lumet/log.h"
#include "lumet/paint.h"

namespace lumet {

void SkShader::setTransform(const float matrix[9]) {
  if (kind_ == 0 || storage_ == nullptr) {
    Fatal("Setting transform on uninitialized shader!");
    return;
  }
  memcpy(storage_->matrix, matrix, sizeof storage_->matrix);
}

void SkShader::release() {
  if (storage_ != nullptr && storage_->release != nullptr) storage_->release(storage_);
  storage_ = nullptr;
  kind_ = 0;
  flag_ = 0;
}

}  // namespace lumet
