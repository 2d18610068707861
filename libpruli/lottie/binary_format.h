#pragma once

// The binary Lottie animation: one contiguous, position-independent buffer
// (an 80-byte header, then the data area) that the renderer draws from
// without parsing or allocating. Every reference inside it is a byte offset
// from the start of the data area; every block starts 4-aligned. Records
// are read and written field by field at their byte offsets (little-endian
// host), so nothing here depends on the compiler's struct layout.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace lottie {

constexpr uint32_t kFormatTag = 0x08090403u;  // bytes 03 04 09 08
constexpr uint32_t kFormatVersion = 1003;
constexpr size_t kHeaderSize = 80;
constexpr size_t kSlotSize = 48;
constexpr size_t kTransformSize = 296;
constexpr size_t kRepeaterTransformSize = 292;
constexpr size_t kMaxElementSize = 420;
constexpr int kMaxGradientStops = 8;

// Header field offsets.
enum HeaderField : size_t {
  kHeaderTag = 0,
  kHeaderVersion = 4,
  kHeaderWidth = 12,
  kHeaderHeight = 16,
  kHeaderFrameRate = 20,
  kHeaderInPoint = 24,
  kHeaderOutPoint = 28,
  kHeaderLayers = 32,
};

enum ElementKind : uint32_t {
  kSolidColorLayer = 1,
  kNullLayer = 2,
  kShapeLayer = 3,
  kFillStyle = 4,
  kStrokeStyle = 5,
  kGradientStrokeStyle = 6,
  kGradientFillStyle = 7,
  kEllipseShape = 8,
  kGroupShape = 9,
  kPathShape = 10,
  kRectShape = 11,
  kTransformShape = 13,
  kRepeaterModifier = 15,
  kTrimPathModifier = 17,
  kPrecompositionLayer = 19,
};
// The record size of a kind; 0 for reserved and unknown kinds.
size_t ElementSize(uint32_t kind);
inline bool IsStyleKind(uint32_t kind) { return kind >= kFillStyle && kind <= kGradientFillStyle; }

// Field offsets inside records.
namespace off {
// Layer base (kinds 1, 2, 3, 19).
constexpr size_t kLayerTransform = 4, kLayerIn = 300, kLayerOut = 304, kLayerIndex = 308,
                 kLayerParent = 312;
constexpr size_t kSolidWidth = 316, kSolidHeight = 320, kSolidColor = 324;
constexpr size_t kShapeLayerShapes = 316;
constexpr size_t kPrecompTimeRemap = 316, kPrecompStart = 364, kPrecompStretch = 368,
                 kPrecompLayers = 372;
// Transform.
constexpr size_t kTrHasAnchor = 0, kTrHasScale = 1, kTrHasPosition = 2, kTrHasRotation = 3;
constexpr size_t kTrPosition = 4, kTrPositionY = 52, kTrSplit = 100, kTrAnchor = 104,
                 kTrScale = 152, kTrRotation = 200, kTrOpacity = 248;
// Repeater transform.
constexpr size_t kRtAnchor = 4, kRtPosition = 52, kRtScale = 100, kRtRotation = 148,
                 kRtStartOpacity = 196, kRtEndOpacity = 244;
// Styles.
constexpr size_t kFillOpacity = 4, kFillColor = 52;
constexpr size_t kStrokeCap = 4, kStrokeJoin = 8, kStrokeMiter = 12, kStrokeOpacity = 16,
                 kStrokeWidth = 64, kStrokeColor = 112;
constexpr size_t kGsCap = 4, kGsType = 5, kGsStops = 7, kGsJoin = 8, kGsMiter = 12, kGsWidth = 16,
                 kGsStart = 64, kGsEnd = 112, kGsColors = 160, kGsHighlightLength = 208,
                 kGsHighlightAngle = 256;
constexpr size_t kGfType = 4, kGfStops = 5, kGfStart = 8, kGfEnd = 56, kGfColors = 104,
                 kGfHighlightLength = 152, kGfHighlightAngle = 200;
// Shapes and modifiers.
constexpr size_t kEllipseDirection = 4, kEllipseCenter = 8, kEllipseSize = 56;
constexpr size_t kGroupItems = 4, kGroupTransform = 52;
constexpr size_t kPathValue = 8;
constexpr size_t kRectDirection = 4, kRectCenter = 8, kRectSize = 56, kRectRoundness = 104;
constexpr size_t kTransformShapeTransform = 4;
constexpr size_t kRepeaterTransform = 8, kRepeaterCopies = 300, kRepeaterOffset = 348;
constexpr size_t kTrimStart = 4, kTrimEnd = 52, kTrimOffset = 100;
}  // namespace off

template <typename T>
inline T Load(const uint8_t* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void Store(uint8_t* p, const T& v) {
  memcpy(p, &v, sizeof v);
}

// Value types, each in its binary encoding.
struct Scalar {
  int32_t value = 0;
};
struct FloatScalar {
  float value = 0;
};
struct Opacity {
  float value = 0;
};
struct Coordinate {
  int32_t x = 0, y = 0;
};
struct Vector2D {
  float x = 0, y = 0;
};
struct Scale {
  float x = 0, y = 0;
};
// Byte 0 zero, bytes 1..3 red, green, blue; bytes 4..7 red, green, blue, 0.
struct Color {
  uint8_t bytes[8] = {};
  static Color FromRgb(uint8_t r, uint8_t g, uint8_t b) {
    Color c;
    c.bytes[1] = c.bytes[4] = r;
    c.bytes[2] = c.bytes[5] = g;
    c.bytes[3] = c.bytes[6] = b;
    return c;
  }
  uint8_t r() const { return bytes[1]; }
  uint8_t g() const { return bytes[2]; }
  uint8_t b() const { return bytes[3]; }
};
struct GradientArray {
  uint8_t position[8] = {};
  uint8_t color[8][3] = {};
  uint8_t alpha[8] = {};
  uint8_t count = 0;
};
// A path collection block: data-area offset and byte length.
struct BinaryBlob {
  uint32_t offset = 0, length = 0;
};
static_assert(sizeof(Color) == 8 && sizeof(GradientArray) == 41 && sizeof(BinaryBlob) == 8,
              "value sizes");

// The value size rounded up to 4.
template <typename T>
constexpr size_t PaddedSize() {
  return (sizeof(T) + 3) & ~size_t{3};
}
// Keyframe record size: handles, value, start, end, flags.
template <typename T>
constexpr size_t KeyFrameRecordSize() {
  return 16 + PaddedSize<T>() + 12;
}
static_assert(KeyFrameRecordSize<Scalar>() == 32 && KeyFrameRecordSize<Color>() == 36 &&
                  KeyFrameRecordSize<GradientArray>() == 72,
              "keyframe record sizes");

enum SlotKind : uint16_t { kSlotAbsent = 0, kSlotStatic = 1, kSlotKeyframes = 2 };

// A property slot (`TypedBufferOffset<T>`): 44 payload bytes, a u16 kind.
struct Slot {
  uint8_t bytes[kSlotSize] = {};

  uint16_t kind() const { return Load<uint16_t>(bytes + 44); }
  uint32_t offset() const { return Load<uint32_t>(bytes); }
  uint32_t count() const { return Load<uint32_t>(bytes + 4); }
  bool present() const { return kind() != kSlotAbsent; }

  static Slot Offset(uint32_t offset, uint32_t count) {
    Slot s;
    Store(s.bytes, offset);
    Store(s.bytes + 4, count);
    Store<uint16_t>(s.bytes + 44, kSlotKeyframes);
    return s;
  }
  template <typename T>
  static Slot Static(const T& value) {
    static_assert(sizeof(T) <= 44, "slot payload");
    Slot s;
    memcpy(s.bytes, &value, sizeof value);
    Store<uint16_t>(s.bytes + 44, kSlotStatic);
    return s;
  }
  template <typename T>
  T value() const {
    T v;
    memcpy(&v, bytes, sizeof v);
    return v;
  }
};

// One keyframe of a property while it is read (latest-first on output).
template <typename T>
struct KeyFrame {
  float in_x = 0, in_y = 0, out_x = 0, out_y = 0;
  T value{};
  int32_t start = 0, end = 0;
  bool interpolate = false, has_value = false;

  void Encode(uint8_t* out) const {
    memset(out, 0, KeyFrameRecordSize<T>());
    Store(out, in_x);
    Store(out + 4, in_y);
    Store(out + 8, out_x);
    Store(out + 12, out_y);
    memcpy(out + 16, &value, sizeof value);
    constexpr size_t v = PaddedSize<T>();
    Store(out + 16 + v, start);
    Store(out + 20 + v, end);
    out[24 + v] = interpolate ? 1 : 0;
    out[25 + v] = has_value ? 1 : 0;
  }
  static KeyFrame Decode(const uint8_t* in) {
    KeyFrame k;
    k.in_x = Load<float>(in);
    k.in_y = Load<float>(in + 4);
    k.out_x = Load<float>(in + 8);
    k.out_y = Load<float>(in + 12);
    memcpy(&k.value, in + 16, sizeof k.value);
    constexpr size_t v = PaddedSize<T>();
    k.start = Load<int32_t>(in + 16 + v);
    k.end = Load<int32_t>(in + 20 + v);
    k.interpolate = in[24 + v] != 0;
    k.has_value = in[25 + v] != 0;
    return k;
  }
};

// An element record as the writer holds it: large enough for any kind.
struct Element {
  uint8_t bytes[kMaxElementSize] = {};

  explicit Element(uint32_t kind = 0) { Store(bytes, kind); }
  uint32_t kind() const { return Load<uint32_t>(bytes); }
  void PutSlot(size_t offset, const Slot& slot) { memcpy(bytes + offset, slot.bytes, kSlotSize); }
  Slot GetSlot(size_t offset) const {
    Slot s;
    memcpy(s.bytes, bytes + offset, kSlotSize);
    return s;
  }
  template <typename T>
  void Put(size_t offset, const T& v) {
    Store(bytes + offset, v);
  }
  void PutBytes(size_t offset, const uint8_t* src, size_t n) { memcpy(bytes + offset, src, n); }
};

// The data area under construction.
class BinarySerializer {
 public:
  struct Range {
    uint32_t offset;
    uint32_t count;
  };
  // Appends the bytes, pads to a multiple of 4; the count is kept as given.
  Range Append(const uint8_t* begin, const uint8_t* end, uint32_t count);
  Range Append(const std::vector<uint8_t>& bytes);
  // The first ElementSize(kind) bytes of the record; a list entry slot.
  Slot Append(const Element& element);
  // Each record in order, then the array of their entries.
  Range Append(const std::vector<Element>& elements);
  // The keyframe records, in the order given.
  template <typename T>
  Slot AppendKeyFrames(const std::vector<KeyFrame<T>>& frames) {
    std::vector<uint8_t> bytes(frames.size() * KeyFrameRecordSize<T>());
    for (size_t i = 0; i < frames.size(); ++i)
      frames[i].Encode(bytes.data() + i * KeyFrameRecordSize<T>());
    Range r =
        Append(bytes.data(), bytes.data() + bytes.size(), static_cast<uint32_t>(frames.size()));
    return Slot::Offset(r.offset, r.count);
  }

  const std::vector<uint8_t>& data() const { return data_; }
  bool empty() const { return data_.empty(); }

 private:
  std::vector<uint8_t> data_;
};

// The header's fields, read from a buffer of at least kHeaderSize bytes.
struct Header {
  uint32_t tag, version, width, height, frame_rate;
  int32_t in_point, out_point;
  Slot layers;

  static Header Read(const uint8_t* buffer);
  void Write(uint8_t* buffer) const;
};

}  // namespace lottie
