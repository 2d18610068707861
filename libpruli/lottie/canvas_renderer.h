#pragma once

// Draws one frame of a binary animation onto the embedded renderer's
// canvas, straight from the buffer: every property is evaluated at the
// frame time, the layer and shape lists are walked with three fixed stacks
// (transforms, styles, modifiers), and nothing is allocated on the heap, so
// a renderer can be built on the stack for each draw. Every offset read
// from the buffer is checked against its size.

#include <stddef.h>
#include <stdint.h>

#include "lottie/binary_format.h"
#include "lottie/canvas_action_stack.h"
#include "lottie/path_interface.h"
#include "lumet/canvas.h"
#include "lumet/matrix.h"
#include "lumet/paint.h"

namespace lottie {

struct GradientInfo {
  SkPoint start{0, 0}, end{0, 0};
  lumet::RGBA_8888 colors[kMaxGradientStops] = {};
  float positions[kMaxGradientStops] = {};
  int32_t highlight_length = 0, highlight_angle = 0;
  uint8_t count = 0;
};

struct StyleAction {
  lumet::SkPaint paint;
  uint8_t gradient = 0;  // 0 none, 1 linear, 2 radial
  GradientInfo info;
};

struct ModifierAction {
  enum Kind : uint32_t { kRepeat = 0, kTrim = 1 };
  uint32_t kind = kRepeat;
  // Repeat: the repeater transform (null for the default), offset, copies.
  const uint8_t* transform = nullptr;
  float offset = 0;
  int32_t copies = 1;
  // Trim: offset, start and end in percent.
  int32_t trim_offset = 0, trim_start = 0, trim_end = 0;
};

struct TransformEntry {
  lumet::SkMatrix matrix;
  float opacity = 1;
};

// A gradient shader's storage: the shader record with its stops.
struct ShaderStorage {
  lumet::SkShader::Storage storage;
  lumet::RGBA_8888 colors[kMaxGradientStops];
  float positions[kMaxGradientStops];
};
static_assert(sizeof(ShaderStorage) <= 192,
              "a gradient shader fits the renderer's 192-byte storage");

class CanvasRenderer {
 public:
  static constexpr size_t kStyles = 20, kModifiers = 5, kTransforms = 10;
  static constexpr int kMaxParentDepth = 5;

  CanvasRenderer(const uint8_t* animation, size_t size, lumet::SkCanvas* canvas, float width,
                 float height);
  ~CanvasRenderer();
  CanvasRenderer(const CanvasRenderer&) = delete;
  CanvasRenderer& operator=(const CanvasRenderer&) = delete;

  void set_time(float frame) { time_ = frame; }
  float time() const { return time_; }
  void set_opacity(float opacity) { transforms_[0].opacity = opacity; }

  // 0, or 22 (no animation or canvas, an unknown element, a shape error),
  // 75 (a stack or the parent chain overflows), 95 (another version).
  int Paint();

  // The value of the property slot at `slot` at the current time.
  template <typename T>
  T GetValue(const uint8_t* slot) const;

 private:
  struct PathValue;

  const uint8_t* At(uint32_t offset, size_t length) const;
  const uint8_t* Record(uint32_t offset) const;
  int PaintList(const uint8_t* list_slot, bool layers);
  int PaintLayer(const uint8_t* layer, const uint8_t* entries, uint32_t count);
  int ApplyParent(const uint8_t* entries, uint32_t count, int32_t index, int depth);
  int ApplyTransform(const uint8_t* transform, bool skip_opacity);
  int PaintElement(const uint8_t* record, uint32_t kind);
  int PaintGroup(const uint8_t* record);
  int PaintPrecomposition(const uint8_t* record);
  int PaintStyle(const uint8_t* record, uint32_t kind);
  int PaintModifier(const uint8_t* record, uint32_t kind);
  int PaintEllipseOrRect(const uint8_t* record, bool rect);
  int PaintPath(const uint8_t* record);
  int GetPathValue(const uint8_t* slot, PathValue* out) const;
  void MakeGradientInfo(const uint8_t* record, uint32_t kind, GradientInfo* info) const;
  lumet::SkPaint GetPaint(const StyleAction& style);
  lumet::SkMatrix GetModifierMatrix(const ModifierAction& action, int copy) const;
  int DrawGpuPath(const VgLitePathView& view, const lumet::SkPaint& paint);
  int DrawSkiaPath(const SkPathView& view, const lumet::SkPaint& paint);
  int DrawTrimmedSkiaPath(const SkPathView& view, const lumet::SkPaint& paint, int32_t start,
                          int32_t end, int32_t offset);
  int Fail(int code, int line) const;

  lumet::SkCanvas* canvas_;
  const uint8_t* animation_;
  size_t size_;
  const uint8_t* data_ = nullptr;
  size_t data_size_ = 0;
  float time_ = 0;
  bool saved_ = false;
  alignas(8) uint8_t shader_storage_[192] = {};
  lumet::SkShader shader_;
  CanvasActionStack<StyleAction, kStyles> styles_{false};
  CanvasActionStack<ModifierAction, kModifiers> modifiers_{true};
  CanvasActionStack<TransformEntry, kTransforms> transforms_{false};
};

}  // namespace lottie
