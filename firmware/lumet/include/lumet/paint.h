#pragma once

// The renderer's paint, bitmap and shader records.

#include <stdint.h>

#include "lumet/path.h"

namespace lumet {

typedef uint32_t RGBA_8888;  // red in the low byte

// Pixels the bitmap does not own. The id names the bitmap's GPU resources:
// 0 at construction takes the next id of a process-wide counter; an
// explicit id is kept and the counter moves past it. A default bitmap has
// no pixels and id 0.
struct SkBitmap {
  SkBitmap() = default;
  SkBitmap(void* pixels, uint32_t rowBytes, uint16_t width, uint16_t height, uint8_t colorType,
           uint8_t alphaType, uint32_t id = 0);

  void* pixels = nullptr;
  uint32_t rowBytes = 0;
  uint16_t width = 0, height = 0;
  uint8_t colorType = 0;  // 1 alpha 8, 2 RGB 565, 3 and 5 BGRA 8888, 4 and 6 RGBA 8888
  uint8_t alphaType = 0;  // 0 premultiplied, 1 unpremultiplied
  uint32_t id = 0;
};

// Image sampling: mode 1 linear, anything else nearest (never mipmaps).
struct SkSamplingOptions {
  uint8_t mode = 0;
};

enum SkShaderKind : uint8_t {
  kShaderNone = 0,
  kShaderLinear = 1,
  kShaderRadial = 2,
  kShaderBitmap = 3
};

// What a shader paints: a gradient's geometry and stops, or a bitmap. The
// colours, positions and bitmap belong to the shader's owner.
struct SkShaderInfo {
  SkPoint points[2];  // linear: the two ends; radial: the two centres
  float radius;
  const RGBA_8888* colors;
  const float* positions;  // may be null: stops spread evenly
  int count;
  const SkBitmap* bitmap;
  uint8_t filter;   // bitmap: 1 linear filtering
  float matrix[9];  // local matrix, row order
};

class SkShader {
 public:
  // The storage block begins with its release function and holds the
  // shader's description with its local 3x3 matrix.
  struct Storage {
    void (*release)(Storage*);
    SkShaderInfo info;
    // What a GPU backend made for the shader on first use (a gradient
    // object); the release function gives it back.
    void* gpuObject = nullptr;
  };
  SkShader() = default;
  SkShader(int kind, Storage* storage) : kind_(kind), storage_(storage) {}
  SkShader(SkShader&& other) noexcept
      : kind_(other.kind_), storage_(other.storage_), flag_(other.flag_) {
    other.storage_ = nullptr;
  }
  int kind() const { return kind_; }
  Storage* storage() const { return storage_; }
  // The kind; `info` (may be null) gets the description.
  int getInfo(SkShaderInfo* info) const;
  // Copies the matrix into the storage; fatal on a shader without kind.
  void setTransform(const float matrix[9]);
  // Runs the canvas's shader-preparation hook.
  int prepareForCanvas(class SkCanvas* canvas);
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

}  // namespace lumet
