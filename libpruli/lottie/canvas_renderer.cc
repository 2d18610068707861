// The Lottie canvas renderer: layers, transforms, groups, precompositions,
// property evaluation, styles, modifiers and shape drawing.
#include "lottie/canvas_renderer.h"

#include <math.h>
#include <string.h>
#include <new>

#include "log/log.h"
#include "svgml/svgml_anim.h"

namespace lottie {
namespace {

// Draws one frame of a binary Lottie animation onto a canvas by walking layer and shape records in
// place, without building an object tree. Control runs from Paint through PaintList and PaintLayer
// to PaintElement, which either recurses into groups and precompositions or handles a leaf record.
// Style and modifier records draw nothing themselves; they push onto stacks that shapes listed
// after them read. The transform stack holds the current matrix and opacity, and a scope pushes a
// copy on entry and pops it on exit. GetValue evaluates each property at time_, which a
// precomposition swaps for its own time while its layers paint.
constexpr const char* kRendererSource = "libpruli/lottie/canvas_renderer";
// Threshold under which a rotation or a time remap counts as zero.
constexpr float kEpsilon = 1.1920929e-7f;
// Sines and cosines smaller than 1/4096 are rounded to exactly zero, which keeps quarter turns
// axis-aligned.
constexpr float kSnap = 0.00024414063f;
// Bound on coordinates handed to the path measure: 1e9 squared is 1e18, well inside float range,
// so squared lengths stay finite.
constexpr float kMeasurable = 1.0e9f;

// Converts toward zero and saturates, because casting an out-of-range float to an integer is
// undefined in C++. NaN becomes 0. The upper bound, 2147483520, is the largest float below 2^31,
// so everything that passes both tests fits.
int32_t Trunc(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Maps an opacity of 0 to 1 onto a byte, rounding down: 0.5 gives 127.5 and so 127.
uint32_t Alpha(float x) { return static_cast<uint32_t>(Clamp(x * 255.0f, 0, 255)); }
// Blends two bytes in float and truncates: 10 toward 20 at e = 0.25 gives 12.5 and so 12. The
// negated test sends NaN to 0 along with negative results.
uint8_t LerpByte(uint8_t a, uint8_t b, float e, bool limit) {
  float v = static_cast<float>(a) + e * (static_cast<float>(b) - static_cast<float>(a));
  if (limit && v > 255) v = 255;
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

// M <- M x translation(x, y).
void Translate(lumet::SkMatrix* m, float x, float y) {
  lumet::SkMatrix& a = *m;
  // With no rotation, scale or perspective, the product reduces to adding the offsets, so the
  // general form below is skipped.
  if (a[0] == 1 && a[1] == 0 && a[3] == 0 && a[4] == 1 && a[6] == 0 && a[7] == 0 && a[8] == 1) {
    a[2] += x;
    a[5] += y;
    return;
  }
  // The offset passes through the matrix already in place: under a scale of 2, translating by x =
  // 10 moves the result by 20.
  a[2] += a[0] * x + a[1] * y;
  a[5] += a[3] * x + a[4] * y;
  a[8] += a[6] * x + a[7] * y;
}
// M <- M x scale(sx, sy). Scaling on the right multiplies the first two columns, so the
// translation in a[2] and a[5] is left alone and later operations work in the scaled space.
void ScaleColumns(lumet::SkMatrix* m, float sx, float sy) {
  lumet::SkMatrix& a = *m;
  a[0] *= sx;
  a[3] *= sx;
  a[6] *= sx;
  a[1] *= sy;
  a[4] *= sy;
  a[7] *= sy;
}
// M <- M x rotation, in degrees. Whole turns are removed first, and the negated comparison makes
// both a tiny angle and NaN leave the matrix unchanged.
void Rotate(lumet::SkMatrix* m, float degrees) {
  float a = fmodf(degrees, 360.0f);
  if (!(fabsf(a) > kEpsilon)) return;
  float r = a * 3.14159265358979f / 180.0f;
  float s = sinf(r), c = cosf(r);
  // In float, the cosine of 90 degrees is a tiny non-zero number; snapping it gives an exact 0 in
  // the matrix.
  if (fabsf(s) < kSnap) s = 0;
  if (fabsf(c) < kSnap) c = 0;
  lumet::SkMatrix rot;
  rot[0] = c;
  rot[1] = -s;
  rot[3] = s;
  rot[4] = c;
  lumet::SkMatrix out;
  // The product goes into a separate matrix, so *m is not overwritten while it is still an
  // operand.
  out.setConcat(*m, rot);
  *m = out;
}

// The value later in time comes first, as in the calls in GetValue. Both values have the same
// type, so swapping them would compile and run the animation backwards. There is no general
// definition: each animated type needs its own specialization below.
template <typename T>
T Lerp(const T& later, float e, const T& earlier);  // earlier + e x (later - earlier)

// Whole numbers are mixed in float and truncated: 10 to 13 at e = 0.5 gives 11.5 and so 11.
template <>
Scalar Lerp(const Scalar& b, float e, const Scalar& a) {
  return Scalar{Trunc(static_cast<float>(a.value) +
                      e * (static_cast<float>(b.value) - static_cast<float>(a.value)))};
}
template <>
FloatScalar Lerp(const FloatScalar& b, float e, const FloatScalar& a) {
  return FloatScalar{a.value + e * (b.value - a.value)};
}
template <>
Opacity Lerp(const Opacity& b, float e, const Opacity& a) {
  return Opacity{a.value + e * (b.value - a.value)};
}
template <>
Coordinate Lerp(const Coordinate& b, float e, const Coordinate& a) {
  auto mix = [e](int32_t x, int32_t y) {
    return Trunc(static_cast<float>(x) + e * (static_cast<float>(y) - static_cast<float>(x)));
  };
  return Coordinate{mix(a.x, b.x), mix(a.y, b.y)};
}
template <>
Vector2D Lerp(const Vector2D& b, float e, const Vector2D& a) {
  return Vector2D{a.x + e * (b.x - a.x), a.y + e * (b.y - a.y)};
}
template <>
Scale Lerp(const Scale& b, float e, const Scale& a) {
  return Scale{a.x + e * (b.x - a.x), a.y + e * (b.y - a.y)};
}
template <>
Color Lerp(const Color& b, float e, const Color& a) {
  return Color::FromRgb(LerpByte(a.r(), b.r(), e, true), LerpByte(a.g(), b.g(), e, true),
                        LerpByte(a.b(), b.b(), e, true));
}
// The stop count comes from the later keyframe and does not blend. Stops pair up by index, and the
// loop is capped at the array size even if the stored count is larger.
template <>
GradientArray Lerp(const GradientArray& b, float e, const GradientArray& a) {
  GradientArray out = a;
  out.count = b.count;
  int n = b.count < kMaxGradientStops ? b.count : kMaxGradientStops;
  for (int s = 0; s < n; ++s) {
    out.position[s] = LerpByte(a.position[s], b.position[s], e, false);
    for (int c = 0; c < 3; ++c) out.color[s][c] = LerpByte(a.color[s][c], b.color[s][c], e, false);
    out.alpha[s] = LerpByte(a.alpha[s], b.alpha[s], e, false);
  }
  return out;
}

// Packs with red in the lowest byte and alpha in the highest. The alpha must already be at most
// 255, which Alpha guarantees for ordinary opacities.
lumet::RGBA_8888 Rgba(uint8_t r, uint8_t g, uint8_t b, uint32_t a) {
  return r | (uint32_t{g} << 8) | (uint32_t{b} << 16) | (a << 24);
}

// The storage this is called for sits in the renderer's own shader_storage_ buffer (see GetPaint),
// so there is nothing to free.
void ReleaseShader(lumet::SkShader::Storage*) {}

}  // namespace

// The evaluated path of a path shape: a static block, or a tweened outline
// in one of the fixed storages.
struct CanvasRenderer::PathValue {
  // Tells which of the members below holds the result. It stays kEmpty unless a path was really
  // obtained, and PaintPath relies on that.
  enum Form { kEmpty, kBlock, kSkia, kVgLite } form = kEmpty;
  // Points into the animation data and is not owned, so it is valid as long as that data is.
  const uint8_t* block = nullptr;
  size_t length = 0;
  FixedSkiaPathStorage<272> skia;
  FixedVgLitePathStorage<1088> vglite;
};

// Input shorter than a header leaves animation_ null, which Paint later reports as an error. The
// animation bytes are referenced, not copied, so they must outlive the renderer.
CanvasRenderer::CanvasRenderer(const uint8_t* animation, size_t size, lumet::SkCanvas* canvas,
                               float width, float height)
    : canvas_(canvas), animation_(size >= kHeaderSize ? animation : nullptr), size_(size) {
  // The base entries must exist before anything paints: PushCopy fails on an empty stack, and the
  // shape methods draw from inside a walk over the modifier stack.
  transforms_.Push(TransformEntry{});
  modifiers_.Push(ModifierAction{});
  // Drawing replaces the canvas matrix through setMatrix, so the caller's matrix has to be the
  // starting point here or its placement would be lost.
  if (canvas_ != nullptr) transforms_[0].matrix = canvas_->totalMatrix();
  if (animation_ != nullptr) {
    data_ = animation_ + kHeaderSize;
    data_size_ = size_ - kHeaderSize;
    Header h = Header::Read(animation_);
    // Fits the composition to the requested size: a width of 512 drawn at 256 gives a scale of
    // 0.5. A zero dimension gives scale 0 instead of a division by zero.
    float sx = h.width != 0 ? width / static_cast<float>(h.width) : 0;
    float sy = h.height != 0 ? height / static_cast<float>(h.height) : 0;
    if (!(sx == 1 && sy == 1)) ScaleColumns(&transforms_[0].matrix, sx, sy);
  }
  if (canvas_ != nullptr) {
    canvas_->save();
    // Records that a save was made, so that the destructor calls restore exactly when there is one
    // to match.
    saved_ = true;
  }
}

CanvasRenderer::~CanvasRenderer() {
  if (saved_) canvas_->restore();
  shader_.release();
}

// Reports the error with the line of the failing check and returns what fatal_error returns;
// callers pass a non-zero result straight up.
int CanvasRenderer::Fail(int code, int line) const {
  return fatal_error(kRendererSource, line, 0, 0, 0, code);
}

// Resolves an offset, counted from the end of the header, to a pointer, or null if the range
// leaves the data. The length is compared with what remains after the offset, so no sum can wrap:
// with 100 bytes, offset 90 and length 20, 20 exceeds 10 and the result is null.
const uint8_t* CanvasRenderer::At(uint32_t offset, size_t length) const {
  if (data_ == nullptr || offset > data_size_ || length > data_size_ - offset) return nullptr;
  return data_ + offset;
}

// Checks the 4-byte kind first, then the full size that kind calls for. For a kind without a known
// size only those 4 bytes are guaranteed, so callers must test the kind before reading further
// fields.
const uint8_t* CanvasRenderer::Record(uint32_t offset) const {
  const uint8_t* kind = At(offset, 4);
  if (kind == nullptr) return nullptr;
  size_t size = ElementSize(Load<uint32_t>(kind));
  return size != 0 ? At(offset, size) : kind;
}

int CanvasRenderer::Paint() {
  if (animation_ == nullptr || canvas_ == nullptr) return Fail(kErrInvalid, __LINE__);
  Header h = Header::Read(animation_);
  if (h.version != kFormatVersion) return Fail(kErrVersion, __LINE__);
  // A NaN time matches no frame, so nothing is drawn and no error is raised.
  if (time_ != time_) return 0;
  return PaintList(animation_ + kHeaderLayers, true);
}

// ---- property evaluation -------------------------------------------------------

template <typename T>
T CanvasRenderer::GetValue(const uint8_t* slot_bytes) const {
  Slot slot;
  memcpy(slot.bytes, slot_bytes, kSlotSize);
  if (slot.kind() == kSlotStatic) return slot.value<T>();
  if (slot.kind() != kSlotKeyframes) return T{};
  uint32_t n = slot.count();
  constexpr size_t rec = KeyFrameRecordSize<T>();
  // Dividing instead of multiplying keeps a huge count from overflowing n * rec in the next call.
  if (n == 0 || n > data_size_ / rec) return T{};
  const uint8_t* records = At(slot.offset(), n * rec);
  if (records == nullptr) return T{};
  // Selection uses whole frames, while the blend below uses the fractional time. At time 9.7 a
  // span of 0 to 10 is chosen by t = 9, and u becomes 0.97.
  int32_t t = Trunc(time_);
  // Default when no span matches, for instance at a time before the first keyframe: the earliest
  // record is used.
  uint32_t k = n - 1;
  KeyFrame<T> first = KeyFrame<T>::Decode(records);
  // From the start of the last keyframe onward its value holds, and there is nothing later to
  // blend with.
  if (n == 1 || t >= first.start) {
    k = 0;
  } else {
    for (uint32_t j = n - 1; j >= 1; --j) {
      KeyFrame<T> r = KeyFrame<T>::Decode(records + j * rec);
      if (r.start <= t && t < r.end) {
        k = j;
        break;
      }
    }
  }
  KeyFrame<T> r = KeyFrame<T>::Decode(records + k * rec);
  if (!r.has_value) return T{};
  // Record 0 has no successor, and this test also keeps k - 1 below from wrapping. A record
  // without interpolation holds its value until the next one starts.
  if (k == 0 || !r.interpolate) return r.value;
  KeyFrame<T> later = KeyFrame<T>::Decode(records + (k - 1) * rec);
  // Both ends are converted before subtracting, so extreme frame numbers cannot overflow an
  // integer. A zero-length span takes u = 1 and so avoids dividing by zero.
  float span = static_cast<float>(r.end) - static_cast<float>(r.start);
  float u = span != 0 ? (time_ - static_cast<float>(r.start)) / span : 1.0f;
  // An easing curve can overshoot its end values; the clamp keeps the result between the two
  // keyframes.
  float e = Clamp(cubic_easing(r.out_x, r.out_y, r.in_x, r.in_y, u), 0, 1);
  return Lerp(later.value, e, r.value);
}

// GetValue is defined in this source file, so these instantiations are what other translation
// units can link against.
template Scalar CanvasRenderer::GetValue<Scalar>(const uint8_t*) const;
template FloatScalar CanvasRenderer::GetValue<FloatScalar>(const uint8_t*) const;
template Opacity CanvasRenderer::GetValue<Opacity>(const uint8_t*) const;
template Coordinate CanvasRenderer::GetValue<Coordinate>(const uint8_t*) const;
template Vector2D CanvasRenderer::GetValue<Vector2D>(const uint8_t*) const;
template Scale CanvasRenderer::GetValue<Scale>(const uint8_t*) const;
template Color CanvasRenderer::GetValue<Color>(const uint8_t*) const;
template GradientArray CanvasRenderer::GetValue<GradientArray>(const uint8_t*) const;

// Reports through out->form, not the return value, which is 0 on every route. An unreadable,
// absent or untweenable path leaves the form at kEmpty. A held or static path is passed on as its
// raw block, to be looked up at drawing time when the stroke width is known.
int CanvasRenderer::GetPathValue(const uint8_t* slot_bytes, PathValue* out) const {
  Slot slot;
  memcpy(slot.bytes, slot_bytes, kSlotSize);
  auto block = [&](BinaryBlob b) {
    const uint8_t* p = b.length != 0 ? At(b.offset, b.length) : nullptr;
    if (p != nullptr) {
      out->form = PathValue::kBlock;
      out->block = p;
      out->length = b.length;
    }
    return 0;
  };
  if (slot.kind() == kSlotStatic) return block(slot.value<BinaryBlob>());
  if (slot.kind() != kSlotKeyframes) return 0;
  constexpr size_t rec = KeyFrameRecordSize<BinaryBlob>();
  uint32_t n = slot.count();
  if (n == 0 || n > data_size_ / rec) return 0;
  const uint8_t* records = At(slot.offset(), n * rec);
  if (records == nullptr) return 0;
  int32_t t = Trunc(time_);
  uint32_t k = n - 1;
  if (n == 1 || t >= KeyFrame<BinaryBlob>::Decode(records).start) {
    k = 0;
  } else {
    for (uint32_t j = n - 1; j >= 1; --j) {
      KeyFrame<BinaryBlob> r = KeyFrame<BinaryBlob>::Decode(records + j * rec);
      if (r.start <= t && t < r.end) {
        k = j;
        break;
      }
    }
  }
  KeyFrame<BinaryBlob> r = KeyFrame<BinaryBlob>::Decode(records + k * rec);
  if (!r.has_value) return 0;
  if (k == 0 || !r.interpolate) return block(r.value);
  KeyFrame<BinaryBlob> later = KeyFrame<BinaryBlob>::Decode(records + (k - 1) * rec);
  float span = static_cast<float>(r.end) - static_cast<float>(r.start);
  float u = span != 0 ? (time_ - static_cast<float>(r.start)) / span : 1.0f;
  float e = Clamp(cubic_easing(r.out_x, r.out_y, r.in_x, r.in_y, u), 0, 1);
  const uint8_t* from = r.value.length != 0 ? At(r.value.offset, r.value.length) : nullptr;
  const uint8_t* to =
      later.value.length != 0 ? At(later.value.offset, later.value.length) : nullptr;
  // Both ends are looked up with geometry 0, the key PaintPath uses for a style without a stroke.
  // The two results must be of the same kind to be tweened; a mixed pair leaves the value empty.
  PathLookup a = PathCollection::GetPath(from, from != nullptr ? r.value.length : 0, 0);
  PathLookup b = PathCollection::GetPath(to, to != nullptr ? later.value.length : 0, 0);
  if (a.kind == PathLookup::kSkia && b.kind == PathLookup::kSkia) {
    SkPathIter ia(a.skia), ib(b.skia);
    PathBuilder builder(&out->skia);
    // The form is set after Tween succeeds, so a partly built outline is not mistaken for a
    // result.
    if (Tween(e, ia, ib, builder) == 0) out->form = PathValue::kSkia;
  } else if (a.kind == PathLookup::kVgLite && b.kind == PathLookup::kVgLite) {
    VgLitePathIter ia(a.vglite.commands, a.vglite.size), ib(b.vglite.commands, b.vglite.size);
    PathBuilder builder(&out->vglite);
    if (Tween(e, ia, ib, builder) == 0) out->form = PathValue::kVgLite;
  }
  return 0;
}

// ---- layers ------------------------------------------------------------------------

int CanvasRenderer::PaintList(const uint8_t* list_slot, bool layers) {
  Slot list;
  memcpy(list.bytes, list_slot, kSlotSize);
  if (list.kind() != kSlotKeyframes) return 0;
  uint32_t count = list.count();
  if (count > data_size_ / kSlotSize) return Fail(kErrInvalid, __LINE__);
  const uint8_t* entries = At(list.offset(), size_t{count} * kSlotSize);
  if (entries == nullptr) return Fail(kErrInvalid, __LINE__);
  for (uint32_t i = 0; i < count; ++i) {
    // Entries are a full slot wide, but just the first 4 bytes are read, as the record's offset.
    const uint8_t* record = Record(Load<uint32_t>(entries + i * kSlotSize));
    if (record == nullptr) return Fail(kErrInvalid, __LINE__);
    // Layers also receive the whole table, because a parent is found by searching its siblings.
    int rc =
        layers ? PaintLayer(record, entries, count) : PaintElement(record, Load<uint32_t>(record));
    if (rc != 0) return rc;
  }
  return 0;
}

int CanvasRenderer::PaintLayer(const uint8_t* layer, const uint8_t* entries, uint32_t count) {
  uint32_t kind = Load<uint32_t>(layer);
  // The kind has to be settled before the layer fields are read, since Record vouches for 4 bytes
  // alone when the kind is unknown.
  if (kind != kSolidColorLayer && kind != kNullLayer && kind != kShapeLayer &&
      kind != kPrecompositionLayer) {
    return PaintElement(layer, kind);  // an unknown kind fails there
  }
  int32_t t = Trunc(time_);
  // The out frame is exclusive: a layer from 0 to 30 shows on frame 29 and not on frame 30.
  if (!(Load<int32_t>(layer + off::kLayerIn) <= t && t < Load<int32_t>(layer + off::kLayerOut)))
    return 0;
  if (transforms_.PushCopy() != 0) return Fail(kErrOverflow, __LINE__);
  int32_t parent = Load<int32_t>(layer + off::kLayerParent);
  int rc = 0;
  // Parents go onto the matrix before the layer's own transform, which makes the layer move within
  // its parent's space. A parent of -1 means none.
  if (parent != -1) rc = ApplyParent(entries, count, parent, 0);
  if (rc == 0) rc = ApplyTransform(layer + off::kLayerTransform, false);
  if (rc == 0) rc = PaintElement(layer, kind);
  if (rc != 0) return rc;
  // Styles and modifiers end with their layer. Restore(0) empties a stack, or leaves the base
  // entry on a stack that keeps one.
  styles_.Restore(0);
  modifiers_.Restore(0);
  if (transforms_.Pop() != 0) return Fail(kErrOverflow, __LINE__);
  return 0;
}

// Recurses to the outermost ancestor before applying anything, so the matrix becomes grandparent x
// parent x layer. A parent index that matches no layer adds nothing and is not an error; with
// duplicate indices the first match wins. The parent's in and out frames are not consulted, so a
// layer that is not showing still moves its children.
int CanvasRenderer::ApplyParent(const uint8_t* entries, uint32_t count, int32_t index, int depth) {
  // Ends the recursion when layers name each other as parents, such as 1 under 2 and 2 under 1.
  if (depth > kMaxParentDepth) return Fail(kErrOverflow, __LINE__);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* layer = Record(Load<uint32_t>(entries + i * kSlotSize));
    // The record must be long enough to hold the parent field before the index and parent are
    // loaded from it.
    if (layer == nullptr || ElementSize(Load<uint32_t>(layer)) < off::kLayerParent + 4) continue;
    uint32_t kind = Load<uint32_t>(layer);
    if (kind != kSolidColorLayer && kind != kNullLayer && kind != kShapeLayer &&
        kind != kPrecompositionLayer)
      continue;
    if (Load<int32_t>(layer + off::kLayerIndex) != index) continue;
    int32_t parent = Load<int32_t>(layer + off::kLayerParent);
    if (parent != -1) {
      int rc = ApplyParent(entries, count, parent, depth + 1);
      if (rc != 0) return rc;
    }
    // Parents pass on their movement but not their opacity.
    return ApplyTransform(layer + off::kLayerTransform, true);
  }
  return 0;
}

// Multiplies the top matrix in the order position, rotation, scale, negative anchor. Each factor
// goes on the right, so a point meets them in reverse: the anchor moves to the origin, then scale
// and rotation act around it, then the position places it. Changing the order of the steps changes
// the pivot.
int CanvasRenderer::ApplyTransform(const uint8_t* tr, bool skip_opacity) {
  TransformEntry& top = transforms_.top();
  if (!skip_opacity && Load<uint16_t>(tr + off::kTrOpacity + 44) != kSlotAbsent) {
    float v = Clamp(GetValue<Opacity>(tr + off::kTrOpacity).value, 0, 1);
    size_t n = transforms_.count();
    // Multiplies by the entry below, not by the copy already in top: 0.5 inside a scope of 0.8
    // gives 0.4. An opacity applied again to the same entry therefore replaces the earlier one. An
    // absent opacity leaves the inherited value.
    top.opacity = n >= 2 ? v * transforms_[n - 2].opacity : v;
  }
  if (tr[off::kTrHasPosition]) {
    float x, y;
    // A split position stores x and y as two separately animated scalars; otherwise one coordinate
    // holds both.
    if (Load<uint32_t>(tr + off::kTrSplit) == 1) {
      x = static_cast<float>(GetValue<Scalar>(tr + off::kTrPosition).value);
      y = static_cast<float>(GetValue<Scalar>(tr + off::kTrPositionY).value);
    } else {
      Coordinate c = GetValue<Coordinate>(tr + off::kTrPosition);
      x = static_cast<float>(c.x);
      y = static_cast<float>(c.y);
    }
    Translate(&top.matrix, x, y);
  }
  if (tr[off::kTrHasRotation])
    Rotate(&top.matrix, GetValue<FloatScalar>(tr + off::kTrRotation).value);
  if (tr[off::kTrHasScale]) {
    Scale s = GetValue<Scale>(tr + off::kTrScale);
    if (!(s.x == 1 && s.y == 1)) ScaleColumns(&top.matrix, s.x, s.y);
  }
  if (tr[off::kTrHasAnchor]) {
    Vector2D a = GetValue<Vector2D>(tr + off::kTrAnchor);
    Translate(&top.matrix, -a.x, -a.y);
  }
  return 0;
}

// Dispatches on the record kind. Within one list the order matters: transforms, styles and
// modifiers change the shared stacks, and shapes draw with what the stacks hold when they are
// reached.
int CanvasRenderer::PaintElement(const uint8_t* record, uint32_t kind) {
  switch (kind) {
    case kShapeLayer:
      return PaintList(record + off::kShapeLayerShapes, false);
    case kGroupShape:
      return PaintGroup(record);
    case kTransformShape:
      return ApplyTransform(record + off::kTransformShapeTransform, false);
    case kPrecompositionLayer:
      return PaintPrecomposition(record);
    case kFillStyle:
    case kStrokeStyle:
    case kGradientStrokeStyle:
    case kGradientFillStyle:
      return PaintStyle(record, kind);
    case kRepeaterModifier:
    case kTrimPathModifier:
      return PaintModifier(record, kind);
    case kEllipseShape:
      return PaintEllipseOrRect(record, false);
    case kRectShape:
      return PaintEllipseOrRect(record, true);
    case kPathShape:
      return PaintPath(record);
    case kSolidColorLayer:
    case kNullLayer:
      // Neither kind draws anything, yet such layers can still move others through ApplyParent.
      return 0;
    default:
      return Fail(kErrInvalid, __LINE__);
  }
}

int CanvasRenderer::PaintGroup(const uint8_t* record) {
  if (transforms_.PushCopy() != 0) return Fail(kErrOverflow, __LINE__);
  // Remembering the counts limits styles and modifiers pushed inside the group to the group, while
  // those from outside still apply to its shapes.
  size_t styles = styles_.count(), modifiers = modifiers_.count();
  int rc = ApplyTransform(record + off::kGroupTransform, false);
  if (rc == 0) rc = PaintList(record + off::kGroupItems, false);
  if (rc != 0) return rc;
  styles_.Restore(styles);
  modifiers_.Restore(modifiers);
  if (transforms_.Pop() != 0) return Fail(kErrOverflow, __LINE__);
  return 0;
}

int CanvasRenderer::PaintPrecomposition(const uint8_t* record) {
  float remap = GetValue<FloatScalar>(record + off::kPrecompTimeRemap).value;
  float inner;
  // A remap is given in seconds and converted to frames: 2 at 30 frames per second gives frame 60.
  // A value of practically zero, which is also what a missing property evaluates to, selects the
  // layer's own start as time origin instead.
  if (fabsf(remap) > kEpsilon) {
    inner = remap * static_cast<float>(Header::Read(animation_).frame_rate);
  } else {
    // At time 50, a layer that starts at 10 is at inner time 40, and a stretch of 2 then makes it
    // 20.
    inner = time_ - static_cast<float>(Load<int32_t>(record + off::kLayerIn));
  }
  inner /= Load<float>(record + off::kPrecompStretch);
  float outer = time_;
  // GetValue reads this member, so the remap above has to be evaluated before the swap, in the
  // outer time. The outer time returns before the next sibling layer paints.
  time_ = inner;
  int rc = PaintList(record + off::kPrecompLayers, true);
  if (rc == 0) time_ = outer;
  return rc;
}

// ---- styles and modifiers --------------------------------------------------------

void CanvasRenderer::MakeGradientInfo(const uint8_t* record, uint32_t kind,
                                      GradientInfo* info) const {
  bool stroke = kind == kGradientStrokeStyle;
  GradientArray g = GetValue<GradientArray>(record + (stroke ? off::kGsColors : off::kGfColors));
  info->highlight_length =
      GetValue<Scalar>(record + (stroke ? off::kGsHighlightLength : off::kGfHighlightLength)).value;
  info->highlight_angle =
      GetValue<Scalar>(record + (stroke ? off::kGsHighlightAngle : off::kGfHighlightAngle)).value;
  Vector2D s = GetValue<Vector2D>(record + (stroke ? off::kGsStart : off::kGfStart));
  Vector2D e = GetValue<Vector2D>(record + (stroke ? off::kGsEnd : off::kGfEnd));
  info->start = SkPoint{s.x, s.y};
  info->end = SkPoint{e.x, e.y};
  int n = g.count < kMaxGradientStops ? g.count : kMaxGradientStops;
  // The count stays 0 when there are no stops; the rest of the method may then assume at least
  // one.
  info->count = 0;
  if (n == 0) return;
  auto color = [&g](int i) {
    return Rgba(g.color[i][0], g.color[i][1], g.color[i][2], g.alpha[i]);
  };
  int k = 0;
  // Pads the front so that the stops begin at 0. Stored positions 51 and 204 become 0.2 and 0.8,
  // and together with the padding at the end the result is 0, 0.2, 0.8, 1, with the outer colours
  // repeated.
  if (g.position[0] != 0) {
    info->positions[0] = 0;
    info->colors[0] = color(0);
    k = 1;
  }
  // Padding takes up a slot, so k has its own bound: when the array is full, the remaining stops
  // are dropped.
  for (int i = 0; i < n && k < kMaxGradientStops; ++i, ++k) {
    info->positions[k] = static_cast<float>(g.position[i]) / 255.0f;
    info->colors[k] = color(i);
  }
  if (info->positions[k - 1] < 1.0f && k < kMaxGradientStops) {
    info->positions[k] = 1.0f;
    info->colors[k] = info->colors[k - 1];
    ++k;
  }
  info->count = static_cast<uint8_t>(k);
}

// Turns a style record into a paint and pushes it for the shapes that follow. The current opacity
// is baked into the colour here, whereas the matrix is read when a shape is drawn, so a transform
// met after the style still moves the shape but does not change this style's alpha.
int CanvasRenderer::PaintStyle(const uint8_t* record, uint32_t kind) {
  StyleAction style;
  float top = transforms_.top().opacity;
  auto cap = [](uint8_t lc) -> uint32_t { return lc == 2 ? 1u << 1 : 0; };
  // Widths from 0 to 99 pass through; others, negative ones included, become 100.
  auto width = [](int32_t w) { return w >= 0 && w < 100 ? static_cast<float>(w) : 100.0f; };
  switch (kind) {
    case kFillStyle: {
      float o = GetValue<Opacity>(record + off::kFillOpacity).value;
      // A nearly transparent style is not pushed at all, which saves a draw per shape and copy.
      // The negated comparison also drops NaN.
      if (!(o >= 0.01f)) return 0;
      Color c = GetValue<Color>(record + off::kFillColor);
      style.paint.flags = 1;
      style.paint.color = Rgba(c.r(), c.g(), c.b(), Alpha(top * o));
      break;
    }
    case kStrokeStyle: {
      int32_t w = GetValue<Scalar>(record + off::kStrokeWidth).value;
      if (w == 0) return 0;
      float o = GetValue<Opacity>(record + off::kStrokeOpacity).value;
      if (!(o >= 0.01f)) return 0;
      Color c = GetValue<Color>(record + off::kStrokeColor);
      // Bit 5 marks a stroke: PaintPath tests it to choose the outline, and DrawGpuPath clears it.
      style.paint.flags = (1u << 5) | cap(record[off::kStrokeCap]);
      style.paint.strokeWidth = width(w);
      style.paint.color = Rgba(c.r(), c.g(), c.b(), Alpha(top * o));
      break;
    }
    case kGradientFillStyle:
      style.paint.flags = 1;
      // The paint carries the opacity in its alpha byte; the gradient colours arrive with the
      // shader that GetPaint attaches.
      style.paint.color = Rgba(0, 0, 0, Alpha(top));
      style.gradient = record[off::kGfType];
      MakeGradientInfo(record, kind, &style.info);
      break;
    default: {  // gradient stroke
      int32_t w = GetValue<Scalar>(record + off::kGsWidth).value;
      if (w == 0) return 0;
      style.paint.flags = 1 | (1u << 5) | cap(record[off::kGsCap]);
      style.paint.strokeWidth = width(w);
      style.paint.color = Rgba(0, 0, 0, Alpha(top));
      style.gradient = record[off::kGsType];
      MakeGradientInfo(record, kind, &style.info);
      break;
    }
  }
  // Source-over: the embedded renderer's blend field 0 would copy the
  // colour over what is below instead of blending it.
  style.paint.flags |= 1u << 6;
  if (styles_.Push(style) != 0) return Fail(kErrOverflow, __LINE__);
  return 0;
}

// Records the modifier for later shapes. Repeater and trim values are evaluated now, but the
// repeater's transform is kept as a pointer into the animation data and evaluated for each copy in
// GetModifierMatrix.
int CanvasRenderer::PaintModifier(const uint8_t* record, uint32_t kind) {
  ModifierAction action;
  if (kind == kRepeaterModifier) {
    int32_t copies = GetValue<Scalar>(record + off::kRepeaterCopies).value;
    // Each copy redraws the shape once per style, so the count is bounded; 0 is accepted and makes
    // this entry draw nothing.
    if (copies < 0 || copies > 100) return Fail(kErrInvalid, __LINE__);
    action.kind = ModifierAction::kRepeat;
    action.transform = record + off::kRepeaterTransform;
    action.offset = GetValue<FloatScalar>(record + off::kRepeaterOffset).value;
    action.copies = copies;
  } else {
    action.kind = ModifierAction::kTrim;
    action.trim_offset = GetValue<Scalar>(record + off::kTrimOffset).value;
    action.trim_start = GetValue<Scalar>(record + off::kTrimStart).value;
    action.trim_end = GetValue<Scalar>(record + off::kTrimEnd).value;
  }
  if (modifiers_.Push(action) != 0) return Fail(kErrOverflow, __LINE__);
  return 0;
}

// Builds the paint for a draw that follows at once. A gradient paint points at shader_, a single
// object reused by every call, so the next gradient call invalidates the previous paint. Types
// other than linear (1) and radial (2), and radial gradients with a highlight, come back as the
// plain paint.
lumet::SkPaint CanvasRenderer::GetPaint(const StyleAction& style) {
  lumet::SkPaint paint = style.paint;
  const GradientInfo& g = style.info;
  bool linear = style.gradient == 1;
  bool radial = style.gradient == 2 && g.highlight_length == 0;
  if (!linear && !radial) return paint;
  // The old shader must let go of its storage before the same buffer is overwritten below.
  shader_.release();
  auto* storage = new (shader_storage_) ShaderStorage{};
  storage->storage.release = ReleaseShader;
  // Colours and positions are copied in, because the shader info keeps pointers to them and the
  // style entry may be popped or replaced.
  memcpy(storage->colors, g.colors, sizeof storage->colors);
  memcpy(storage->positions, g.positions, sizeof storage->positions);
  lumet::SkShaderInfo& info = storage->storage.info;
  info.colors = storage->colors;
  info.positions = storage->positions;
  info.count = g.count;
  static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  memcpy(info.matrix, kIdentity, sizeof info.matrix);
  if (linear) {
    info.points[0] = g.start;
    info.points[1] = g.end;
  } else {
    // A radial gradient is centred on the start point and reaches the end point: from (0, 0) to
    // (30, 40) the radius is 50.
    info.points[0] = info.points[1] = g.start;
    info.radius = hypotf(g.end.fX - g.start.fX, g.end.fY - g.start.fY);
  }
  // Rebuilds the member in place, keeping its address, which the returned paint refers to.
  shader_.~SkShader();
  new (&shader_)
      lumet::SkShader(linear ? lumet::kShaderLinear : lumet::kShaderRadial, &storage->storage);
  paint.shader = &shader_;
  return paint;
}

// Computes the matrix for one repeater copy from the current top transform, without changing the
// stack. The factors follow the same order as in ApplyTransform. A modifier without a transform
// returns the top matrix as it is.
lumet::SkMatrix CanvasRenderer::GetModifierMatrix(const ModifierAction& action, int copy) const {
  lumet::SkMatrix m = transforms_[transforms_.count() - 1].matrix;
  const uint8_t* tr = action.transform;
  if (tr == nullptr) return m;
  // Counts steps from the original, so copy 0 is already one step away: with offset 0 and a
  // position step of 10, copies land at 10, 20 and 30.
  float d = action.offset + static_cast<float>(copy) + 1.0f;
  if (tr[2]) {
    Coordinate p = GetValue<Coordinate>(tr + off::kRtPosition);
    Translate(&m, d * static_cast<float>(p.x), d * static_cast<float>(p.y));
  }
  if (tr[3]) Rotate(&m, fmodf(d * GetValue<FloatScalar>(tr + off::kRtRotation).value, 360.0f));
  if (tr[1]) {
    Scale s = GetValue<Scale>(tr + off::kRtScale);
    ScaleColumns(&m, s.x, s.y);
  }
  if (tr[0]) {
    Vector2D a = GetValue<Vector2D>(tr + off::kRtAnchor);
    Translate(&m, -a.x, -a.y);
  }
  return m;
}

// ---- shapes ----------------------------------------------------------------------------

int CanvasRenderer::PaintEllipseOrRect(const uint8_t* record, bool rect) {
  Coordinate size = GetValue<Coordinate>(record + (rect ? off::kRectSize : off::kEllipseSize));
  if (size.x <= 0 || size.y <= 0) return 0;
  Coordinate c = GetValue<Coordinate>(record + (rect ? off::kRectCenter : off::kEllipseCenter));
  // Half the size is an integer division, and the far edge adds the full size, so an odd size
  // keeps its width: centre 10 and size 5 span 8 to 13. The 64-bit subtraction cannot overflow.
  float left = static_cast<float>(static_cast<int64_t>(c.x) - size.x / 2);
  float top = static_cast<float>(static_cast<int64_t>(c.y) - size.y / 2);
  lumet::SkRect box{left, top, left + static_cast<float>(size.x), top + static_cast<float>(size.y)};
  float roundness =
      rect ? static_cast<float>(GetValue<Scalar>(record + off::kRectRoundness).value) : 0;
  float start = 0, sweep = 360;
  // Walks from the newest modifier to the oldest, so a trim affects the entries pushed before it,
  // which are reached afterwards. With several trims, each one replaces the arc set by the one
  // before.
  for (size_t m = modifiers_.count(); m-- > 0;) {
    const ModifierAction& action = modifiers_[m];
    if (action.kind == ModifierAction::kTrim) {
      if (rect) continue;
      float o = static_cast<float>(action.trim_offset);
      // Percentages become degrees, and the offset is added as degrees. A trim from 25 to 75 with
      // offset 30 gives a = 120 and a sweep of 30 + (270 - 120) = 180; the offset moves the start
      // and cancels out of the sweep.
      float a =
          o + static_cast<float>(Trunc(static_cast<float>(action.trim_start) / 100.0f * 360.0f));
      sweep =
          o + static_cast<float>(Trunc(static_cast<float>(action.trim_end) / 100.0f * 360.0f - a));
      // Arcs measure from three o'clock, so subtracting 90 makes the trim begin at the top.
      start = a - 90;
      continue;
    }
    for (int i = 0; i < action.copies; ++i) {
      lumet::SkMatrix matrix = GetModifierMatrix(action, i);
      // Styles draw in the order they were pushed, so the first one ends up underneath.
      for (size_t s = 0; s < styles_.count(); ++s) {
        canvas_->setMatrix(matrix);
        lumet::SkPaint paint = GetPaint(styles_[s]);
        if (!rect) {
          canvas_->drawArc(box, start, sweep, false, paint);
        } else if (roundness != 0) {
          canvas_->drawRoundRect(box, Clamp(roundness, 0, static_cast<float>(size.x)),
                                 Clamp(roundness, 0, static_cast<float>(size.y)), paint);
        } else {
          canvas_->drawRect(box, paint);
        }
      }
    }
  }
  return 0;
}

int CanvasRenderer::PaintPath(const uint8_t* record) {
  PathValue value;
  GetPathValue(record + off::kPathValue, &value);
  // A tween can succeed and still produce no commands, so both tweened forms are checked for
  // content as well.
  bool empty = value.form == PathValue::kEmpty ||
               (value.form == PathValue::kSkia && value.skia.verb_count() == 0);
  if (value.form == PathValue::kVgLite) {
    size_t used = 0;
    value.vglite.GetData(&used);
    empty = used == 0;
  }
  if (empty) {
    // A keyframe without a path, or two keyframes whose paths do not tween,
    // leave the shape out of this frame; a static path is never empty.
    Slot slot;
    memcpy(slot.bytes, record + off::kPathValue, kSlotSize);
    return slot.kind() == kSlotKeyframes ? 0 : Fail(kErrInvalid, __LINE__);
  }
  int32_t trim_start = 0, trim_end = 0, trim_offset = 0;
  bool trimmed = false;
  for (size_t m = modifiers_.count(); m-- > 0;) {
    const ModifierAction& action = modifiers_[m];
    if (action.kind == ModifierAction::kTrim) {
      // Trims add up for a path, and as in the ellipse walk they act on modifiers pushed earlier.
      trim_start += action.trim_start;
      trim_end += action.trim_end;
      trim_offset += action.trim_offset;
      trimmed = true;
      continue;
    }
    for (int i = 0; i < action.copies; ++i) {
      lumet::SkMatrix matrix =
          trimmed ? transforms_[transforms_.count() - 1].matrix : GetModifierMatrix(action, i);
      for (size_t s = 0; s < styles_.count(); ++s) {
        canvas_->setMatrix(matrix);
        const lumet::SkPaint& base = styles_[s].paint;
        // A static block can hold a different outline per stroke width, so the whole-number width
        // is the lookup key, with 0 for a fill. Tweened paths have one outline and ignore it.
        uint32_t geometry =
            (base.flags & (1u << 5)) != 0 ? static_cast<uint32_t>(base.strokeWidth) : 0;
        SkPathView skia;
        VgLitePathView vglite;
        bool is_skia = false;
        if (value.form == PathValue::kSkia) {
          skia = SkPathView{value.skia.points(), static_cast<uint32_t>(value.skia.point_count()),
                            value.skia.verbs(), static_cast<uint32_t>(value.skia.verb_count())};
          is_skia = true;
        } else if (value.form == PathValue::kVgLite) {
          vglite.commands = value.vglite.GetData(&vglite.size);
        } else {
          PathLookup found = PathCollection::GetPath(value.block, value.length, geometry);
          if (found.kind == PathLookup::kNone) return Fail(kErrInvalid, __LINE__);
          is_skia = found.kind == PathLookup::kSkia;
          skia = found.skia;
          vglite = found.vglite;
        }
        // Fetched right before drawing, since a gradient paint lasts until the next GetPaint call.
        lumet::SkPaint paint = GetPaint(styles_[s]);
        int rc = 0;
        if (!is_skia) {
          rc = DrawGpuPath(vglite, paint);
        } else if (trimmed) {
          rc = DrawTrimmedSkiaPath(skia, paint, trim_start, trim_end, trim_offset);
        } else {
          rc = DrawSkiaPath(skia, paint);
        }
        if (rc != 0) return rc;
      }
    }
  }
  return 0;
}

namespace {
// Copies an iterator's path into a lumet path; false when it does not fit.
bool CopyPath(PathIterator& it, lumet::SkPath* path) {
  SkPoint p[4] = {};
  bool ok = true;
  for (uint8_t v; ok && (v = it.Next(p)) != kVerbDone;) {
    switch (v) {
      case kVerbMove:
        ok = path->moveTo(p[0]);
        break;
      case kVerbLine:
        // For lines and curves p[0] is the current point, already in the path, so the new points
        // begin at p[1].
        ok = path->lineTo(p[1]);
        break;
      case kVerbQuad:
        ok = path->quadTo(p[1], p[2]);
        break;
      case kVerbCubic:
        ok = path->cubicTo(p[1], p[2], p[3]);
        break;
      case kVerbClose:
        ok = path->close();
        break;
      default:
        break;
    }
  }
  return ok;
}
}  // namespace

int CanvasRenderer::DrawGpuPath(const VgLitePathView& view, const lumet::SkPaint& paint) {
  if (view.commands == nullptr || view.size == 0) return 0;
  // Pre-stroked outlines run to hundreds of commands (a dozen curved edges
  // stroked give some 360), far past 64: the replay has room for 1024
  // commands, and an outline that does not fit is not drawn at all (cut
  // short, it would close across the shape).
  constexpr int kVerbs = 1024, kPoints = 3072;
  uint8_t verbs[kVerbs];
  SkPoint points[kPoints];
  lumet::SkPath path(verbs, kVerbs, points, kPoints);
  VgLitePathIter it(view.commands, view.size);
  if (!CopyPath(it, &path)) return 0;
  lumet::SkPaint fill = paint;
  // The outline already includes the stroke's width, so it is filled; with the stroke bit left on
  // it would be stroked a second time.
  fill.flags &= ~(1u << 5);
  canvas_->drawPath(path, fill);
  return 0;
}

int CanvasRenderer::DrawSkiaPath(const SkPathView& view, const lumet::SkPaint& paint) {
  int contours = 0;
  // MakeView needs the number of contours, and each move command begins one.
  for (uint32_t i = 0; i < view.verb_count; ++i) contours += view.verbs[i] == kVerbMove;
  lumet::SkPath path =
      lumet::SkPath::MakeView(view.verbs, static_cast<int>(view.verb_count), view.points,
                              static_cast<int>(view.point_count), contours);
  canvas_->drawPath(path, paint);
  return 0;
}

// Copies the path into fixed buffers, measures it and draws the part between two percentages of
// its length. A path over the limits fails instead of being cut short.
int CanvasRenderer::DrawTrimmedSkiaPath(const SkPathView& view, const lumet::SkPaint& paint,
                                        int32_t start, int32_t end, int32_t offset) {
  constexpr int kVerbs = 64, kPoints = 385, kSegments = 512;
  if (view.verb_count > kVerbs || view.point_count > kPoints) return Fail(kErrInvalid, __LINE__);
  // The measure converts curve sizes to step counts: coordinates that are
  // not finite, or so large that their squares are not, cannot be measured.
  for (uint32_t i = 0; i < view.point_count; ++i) {
    // A point takes 8 bytes, x then y, each read as a float.
    float x = Load<float>(reinterpret_cast<const uint8_t*>(view.points) + 8 * i);
    float y = Load<float>(reinterpret_cast<const uint8_t*>(view.points) + 8 * i + 4);
    // The comparisons are negated so that NaN, which fails every comparison, is rejected too.
    if (!(fabsf(x) < kMeasurable) || !(fabsf(y) < kMeasurable)) return Fail(kErrInvalid, __LINE__);
  }
  uint8_t verbs[kVerbs];
  SkPoint points[kPoints];
  lumet::SkPath source(verbs, kVerbs, points, kPoints);
  SkPathIter it(view);
  if (!CopyPath(it, &source)) return Fail(kErrInvalid, __LINE__);
  // The space needed is asked for beforehand, so the measure starts only when the segment and
  // point arrays are large enough.
  lumet::SkPathSize need = lumet::SkPathMeasure::getStorageSize(source);
  if (need.segments > kSegments || need.points > kPoints) return Fail(kErrInvalid, __LINE__);
  lumet::SkPathMeasureSegment segments[kSegments];
  SkPoint measured[kPoints];
  lumet::SkPathMeasure measure(source,
                               lumet::SkPathMeasureStorage{segments, kSegments, measured, kPoints});
  float length = measure.getLength();
  // Turns a percentage into a distance, limited to the path: 35 percent of a length of 200 is 70,
  // and anything over 100 means the end.
  auto at = [length](int64_t percent) {
    float p = static_cast<float>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
    return p / 100.0f * length;
  };
  // The sums are 64-bit, because two 32-bit values from the file could overflow. Here the offset
  // counts in percent.
  float s = at(int64_t{start} + offset), e = at(int64_t{end} + offset);
  uint8_t out_verbs[kVerbs];
  SkPoint out_points[kPoints];
  lumet::SkPath segment(out_verbs, kVerbs, out_points, kPoints);
  // The smaller distance goes first, so a trim whose start lies beyond its end draws the same
  // stretch. The final true makes the segment begin with its own move.
  measure.getSegment(s < e ? s : e, s < e ? e : s, &segment, true);
  canvas_->drawPath(segment, paint);
  return 0;
}

}  // namespace lottie
