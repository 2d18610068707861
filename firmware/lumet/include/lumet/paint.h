#pragma once

// The renderer's paint and shader records, and their conversion to Skia.

#include <stdint.h>

#include "include/core/SkMatrix.h"
#include "include/core/SkPaint.h"
#include "lumet/path.h"

namespace lumet {

typedef uint32_t RGBA_8888;  // red in the low byte

class SkShader {
 public:
  // The storage block begins with its release function and holds the local
  // 3x3 matrix.
  struct Storage {
    void (*release)(Storage*);
    float matrix[9];
  };
  SkShader() = default;
  SkShader(int kind, Storage* storage) : kind_(kind), storage_(storage) {}
  SkShader(SkShader&& other) noexcept : kind_(other.kind_), storage_(other.storage_), flag_(other.flag_) {
    other.storage_ = nullptr;
  }
  int kind() const { return kind_; }
  Storage* storage() const { return storage_; }
  // Copies the matrix into the storage; fatal on a shader without kind.
  void setTransform(const float matrix[9]);
  void release();

 private:
  int kind_ = 0;
  Storage* storage_ = nullptr;
  uint8_t flag_ = 0;
};

struct SkPaint {
  RGBA_8888 color = 0xFF000000u;
  float strokeWidth = 0;
  float miterLimit = 4;
  // bit 0 anti-alias, 1-2 cap, 3-4 join (0 miter, 1 bevel, 2 round), 5
  // stroke, 6-8 blend (1 source-over, 2 destination-over, 3 source-in, 4
  // destination-in, 5 screen), 9 bitmap filtering
  uint32_t flags = 0;
  SkShader* shader = nullptr;
};

namespace SkiaConversions {
SkColor ColorToSkColor(RGBA_8888 color);
::SkPaint::Join JoinToSkJoin(int join);
SkBlendMode BlendToSkBlendMode(int blend);
::SkPaint PaintToSkPaint(const SkPaint& paint);
::SkMatrix Matrix3ToSkMatrix(const float m[9]);
void SkMatrixToMatrix3(const ::SkMatrix& matrix, float m[9]);
}  // namespace SkiaConversions

}  // namespace lumet
