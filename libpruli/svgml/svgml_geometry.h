#pragma once

// Element geometry shared by the layout and the drawing walk: the element
// groups by type, the record offsets of the drawn attributes, lengths and
// their resolution against a frame, and a small 2D affine transform.

#include <math.h>
#include <stdint.h>

#include "svgml/svgml_buffer.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_types.h"

namespace svgml_geometry {

// Element type numbers (low six bits of the tag type).
enum : uint32_t {
  kTypeA = 1,
  kTypeArc = 5,
  kTypeCanvas = 7,
  kTypeCircle = 8,
  kTypeDefs = 9,
  kTypeG = 13,
  kTypeGradientArc = 14,
  kTypeGradientRect = 15,
  kTypeImage = 16,
  kTypeLine = 18,
  kTypeLink = 19,
  kTypeMask = 21,
  kTypePath = 22,
  kTypeRect = 23,
  kTypeSection = 24,
  kTypeStyle = 26,
  kTypeSvg = 27,
  kTypeSymbol = 28,
  kTypeText = 29,
  kTypeTextArc = 30,
  kTypeTextArea = 31,
  kTypeUse = 34,
  kTypeTexture = 45,
  kTypeUsemask = 48,
  kTypeWidget = 49,
};

// Engine keyword values.
enum : int {
  kKeyNone = -32,
  kKeyDiscard = 3,
  kKeyInherit = -64,
  kKeyUndefined = -128,
  kKeyInline = 2,
  kKeyHidden = 0,
  kKeyVisible = 1,
  kKeyFlexible = 25,
  kKeyFlexibleWidth = 26,
  kKeyFlexibleHeight = 27,
  kKeyRound = 69,
  kKeyButt = 68,
  kKeyRadial = 65,
  kKeyCenter = 74,
  kKeyInside = 121,
  kKeyOutside = 122,
  kKeyLinear = 66,
  kKeyAsync = 61,
  kKeySync = 62,
  kKeyStart = 70,
  kKeyMiddle = 71,
  kKeyEnd = 72,
  kKeyRl = 85,
  kKeyBidi = 86,
};

constexpr uint32_t kImageHrefSize = 128;

// Record offsets.
enum : uint32_t {
  // Presentation group.
  kOffDisplayRect = 32,
  kOffStrokeWidth = 40,
  kOffFill = 56,
  kOffStroke = 60,
  kOffBrightness = 64,
  kOffOpacity = 66,
  kOffFillOpacity = 68,
  kOffStrokeOpacity = 70,
  kOffLayer = 72,
  kOffPlane = 74,
  kOffRenderingHint = 76,
  kOffMask = 78,
  kOffDisplay = 80,
  kOffVisibility = 81,
  kOffLinecap = 82,
  kOffPaintOrder = 83,
  // Viewport elements.
  kOffViewportFill = 104,
  kOffVpX = 112,
  kOffVpY = 124,
  kOffVpWidth = 136,
  kOffVpHeight = 148,
  kOffVpPx = 160,
  kOffVpPy = 172,
  kOffVpScaleX = 196,
  kOffVpScaleY = 200,
  kOffVpAngle = 204,
  kOffVpOverflow = 227,
  kOffSectionFlags = 231,
  kOffVpAnchor = 229,
  // Shapes.
  kOffShape0 = 84,   // x / cx / x1
  kOffShape1 = 96,   // y / cy / y1
  kOffShape2 = 108,  // rect rx, circle r, line x2, image and arc width
  kOffShape3 = 120,  // rect ry, line y2, image and arc height
  kOffRectWidth = 132,
  kOffArcWidth = 132,
  kOffArcStart = 144,
  kOffArcSweep = 156,
  kOffArcCap = 160,
  kOffArcAlign = 161,
  kOffRectHeight = 144,
  kOffImageAnchor = 277,
  kOffImageSource = 140,  // source-x, source-y, source-width, source-height: 16 bits each
  kOffImageHref = 148,    // the reference, NUL-terminated within kImageHrefSize bytes
  kOffImageLoad = 276,
  kOffGradX = 148,  // gradientRect and gradientArc x, y, width, height
  kOffGradColor1 = 132,
  kOffGradColor2 = 136,
  kOffGradOpacity1 = 140,
  kOffGradOpacity2 = 142,
  kOffGradType = 144,
  // Text elements.
  kOffTextX = 112,
  kOffTextY = 124,
  kOffTextWidth = 136,
  kOffTextHeight = 148,
  kOffTextMaxWidth = 180,  // text; textArc's radius
  kOffTextArcStart = 192,
  kOffTextArcMaxWidth = 204,
  kOffTextArcWarping = 216,
  kOffTextAreaAlign = 188,  // display-align
  // Text group.
  kOffTextHref = 164,
  kOffMaxTspans = 168,
  kOffTextOverflow = 174,
  kOffTextAnchor = 175,
  // Span group.
  kOffWritingMode = 110,
  // g.
  kOffTransform = 104,
  // path.
  kOffPathPresent = 96,
  kOffPathCapacity = 102,
  kOffPathData = 104,
};

inline uint32_t Number(const svgelement* e) { return e->type & 0x3F; }
inline uint32_t Tag(const svgelement* e) { return e->type & SVGML_ELEM_TYPE_MASK; }
inline bool Has(const svgelement* e, uint32_t group) { return (Tag(e) & group) != 0; }

inline bool IsViewport(uint32_t n) {
  return n == kTypeCanvas || n == kTypeMask || n == kTypeSection || n == kTypeSvg || n == kTypeSymbol ||
         n == kTypeUse || n == kTypeUsemask || n == kTypeWidget;
}
inline bool IsDrawableContainer(uint32_t n) {
  return n == kTypeCanvas || n == kTypeSection || n == kTypeSvg || n == kTypeUse || n == kTypeWidget;
}
inline bool IsContextElement(uint32_t n) {
  return n == kTypeCanvas || n == kTypeG || n == kTypeImage || n == kTypeSection || n == kTypeSvg || n == kTypeUse ||
         n == kTypeUsemask || n == kTypeWidget;
}
inline bool IsText(uint32_t n) { return n == kTypeText || n == kTypeTextArc || n == kTypeTextArea; }

inline svgml_length Length(const svgelement* e, uint32_t offset) {
  svgml_length l;
  __builtin_memcpy(&l, reinterpret_cast<const uint8_t*>(e) + offset, sizeof(l));
  return l;
}
inline int8_t Enum(const svgelement* e, uint32_t offset) { return static_cast<int8_t>(svgml_detail::Read8(e, offset)); }
inline int16_t Short(const svgelement* e, uint32_t offset) {
  return static_cast<int16_t>(svgml_detail::Read16(e, offset));
}
inline uint32_t Word(const svgelement* e, uint32_t offset) { return svgml_detail::Read32(e, offset); }

// A fixed-point value with the given fraction bits as a float. Kept out of
// line: the MCU assembler refuses the conditional fixed-point conversions
// the compiler would otherwise emit.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noipa))
#endif
inline float
FixedToFloat(int32_t v, int fraction_bits) {
  return static_cast<float>(v) / static_cast<float>(1 << fraction_bits);
}

inline bool Tiny(float v) { return isfinite(v) && fabsf(v) < 0.00001f; }
// Automatic (undefined) with both parts zero.
inline bool IsAutoZero(const svgml_length& l) { return (l.flags & 1) != 0 && Tiny(l.absolute) && Tiny(l.percent); }
inline float Resolve(const svgml_length& l, float extent) { return l.absolute + extent * l.percent / 100.0f; }
inline svgml_length Absolute(float v) { return svgml_length{v, 0, 0}; }
inline svgml_length Percent(float p) { return svgml_length{0, p, 0}; }

// Fixed 16.16 values; the undefined value gives the fallback.
inline float Fixed(const svgelement* e, uint32_t offset, float fallback) {
  int32_t v = static_cast<int32_t>(Word(e, offset));
  if (v == static_cast<int32_t>(0x80000000u) || v == static_cast<int32_t>(0xC0000000u)) return fallback;
  return FixedToFloat(v, 16);
}

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  void Translate(float x, float y) {
    e += a * x + c * y;
    f += b * x + d * y;
  }
  void Scale(float sx, float sy) {
    a *= sx;
    b *= sx;
    c *= sy;
    d *= sy;
  }
  void Rotate(float degrees) {
    float r = degrees * 3.14159265358979f / 180.0f;
    float cs = cosf(r), sn = sinf(r);
    Affine m = *this;
    a = m.a * cs + m.c * sn;
    b = m.b * cs + m.d * sn;
    c = -m.a * sn + m.c * cs;
    d = -m.b * sn + m.d * cs;
  }
  void Map(float x, float y, float* ox, float* oy) const {
    *ox = a * x + c * y + e;
    *oy = b * x + d * y + f;
  }
};

// Section transformation attributes of a viewport element.
struct SectionTransform {
  bool any;
  float px, py, angle, sx, sy;
};

inline SectionTransform SectionAttributes(const svgelement* e, float w, float h) {
  SectionTransform t{};
  svgml_length px = Length(e, kOffVpPx), py = Length(e, kOffVpPy);
  t.px = IsAutoZero(px) ? 0 : Resolve(px, w);
  t.py = IsAutoZero(py) ? 0 : Resolve(py, h);
  t.angle = Fixed(e, kOffVpAngle, 0);
  t.sx = Fixed(e, kOffVpScaleX, 1);
  t.sy = Fixed(e, kOffVpScaleY, 1);
  auto defined = [&](uint32_t off) {
    int32_t v = static_cast<int32_t>(Word(e, off));
    return v != static_cast<int32_t>(0x80000000u) && v != static_cast<int32_t>(0xC0000000u);
  };
  t.any = defined(kOffVpScaleX) || defined(kOffVpScaleY) || defined(kOffVpAngle);
  return t;
}

inline bool HasSectionTransform(const svgelement* e) { return IsViewport(Number(e)) && SectionAttributes(e, 0, 0).any; }

// Applies a viewport element's transformations for a placement at (x, y)
// of size (w, h).
template <typename M>
void ApplySection(M* m, const svgelement* e, float x, float y, float w, float h) {
  SectionTransform t = SectionAttributes(e, w, h);
  if (!t.any) return;
  m->Translate(x + t.px, y + t.py);
  m->Rotate(t.angle);
  m->Scale(t.sx, t.sy);
  m->Translate(-(x + t.px), -(y + t.py));
}

// Applies a g element's transform attribute in a frame at a flow position.
template <typename M>
void ApplyGroup(M* m, const svgelement* e, float frame_w, float frame_h, float flow_x, float flow_y) {
  if (Number(e) != kTypeG) return;
  svgml_length tx = Length(e, kOffTransform), ty = Length(e, kOffTransform + 12), tz = Length(e, kOffTransform + 24);
  if (!(IsAutoZero(tx) && IsAutoZero(ty) && IsAutoZero(tz))) {
    float w = isnan(frame_w) ? 0 : frame_w, h = isnan(frame_h) ? 0 : frame_h;
    float x = IsAutoZero(tx) ? 0 : Resolve(tx, w) + ((tx.flags & 2) != 0 ? flow_x : 0);
    float y = IsAutoZero(ty) ? 0 : Resolve(ty, h) + ((ty.flags & 2) != 0 ? flow_y : 0);
    m->Translate(x, y);
  }
  const uint32_t rotate = kOffTransform + 36;
  int32_t angle = static_cast<int32_t>(Word(e, rotate));
  int32_t ax = static_cast<int32_t>(Word(e, rotate + 4)), ay = static_cast<int32_t>(Word(e, rotate + 8));
  int32_t az = static_cast<int32_t>(Word(e, rotate + 12));
  const int32_t undefined = static_cast<int32_t>(0x80000000u), inherit = static_cast<int32_t>(0xC0000000u);
  bool axis_undefined = ax == undefined && ay == undefined && az == undefined;
  bool z_axis = axis_undefined || (ax == 0 && ay == 0 && az != undefined && az > 0);
  if (!(angle == undefined && axis_undefined) && z_axis) {
    float degrees = angle == undefined || angle == inherit ? 0 : FixedToFloat(angle, 16);
    m->Rotate(degrees);
  }
  const uint32_t scale = kOffTransform + 52;
  int32_t sx = static_cast<int32_t>(Word(e, scale)), sy = static_cast<int32_t>(Word(e, scale + 4));
  if (sx != undefined || sy != undefined) {
    float x = sx == undefined ? 1 : FixedToFloat(sx, 16);
    float y = sy == undefined ? x : FixedToFloat(sy, 16);
    m->Scale(x, y);
  }
}

}  // namespace svgml_geometry
