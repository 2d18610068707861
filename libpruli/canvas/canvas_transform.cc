// Transforms, areas, text style, masks and surfaces of the current context.
#include <math.h>

#include "canvas/canvas.h"
#include "canvas/canvas_record.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"

extern "C" void canvas_transform_function(void) {}

using canvas_detail::Current;
using canvas_detail::GraphicsOf;
using canvas_detail::Parent;
using canvas_detail::Record;
using canvas_detail::ToFloat;
using canvas_detail::UnsetOrInherit;
using canvas_detail::UnsetOrInheritKeyword;

namespace {

// An undefined display counts as shown; only the two keywords that suppress output do not.
bool Displayed(const CanvasContext* e) {
  return e->display != kCanvasDiscard && e->display != kCanvasNone;
}

// How far an anchor moves the area: fractions of its width and height.
void AnchorShift(int anchor, float* fx, float* fy) {
  *fx = 0;
  *fy = 0;
  // Only the low byte holds the keyword. An anchor without a case here, including an undefined
  // one, gives no shift, so the given point stays the top left corner. For center-middle on a 200
  // by 100 area the caller moves it 100 left and 50 up.
  switch (anchor & 0xFF) {
    case kCanvasTopMiddle:
      *fx = 0.5f;
      break;
    case kCanvasTopRight:
      *fx = 1;
      break;
    case kCanvasCenterLeft:
      *fy = 0.5f;
      break;
    case kCanvasCenterMiddle:
      *fx = 0.5f, *fy = 0.5f;
      break;
    case kCanvasCenterRight:
      *fx = 1, *fy = 0.5f;
      break;
    case kCanvasBottomLeft:
      *fy = 1;
      break;
    case kCanvasBottomMiddle:
      *fx = 0.5f, *fy = 1;
      break;
    case kCanvasBottomRight:
      *fx = 1, *fy = 1;
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" {

// Moves the context and keeps its flow and the parent's in step, axis by axis. A relative length
// counts from the context's own flow, an absolute one restarts it, and an absent one leaves it
// standing. The graphics call comes last, so the flow is kept up to date even when there is no
// graphics.
int set_canvas_translation(void* canvas, CanvasLength x, CanvasLength y, CanvasLength z) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  CanvasContext* e = Current(c);
  CanvasContext* parent = Parent(c);
  e->transform_changed |= 1;
  const CanvasLength lengths[3] = {x, y, z};
  float offsets[3];
  for (int i = 0; i < 3; ++i) {
    bool absent = is_canvas_length_absent(lengths[i]) != 0;
    bool relative = (lengths[i].flags & kCanvasLengthRelative) != 0;
    if (parent != nullptr) {
      // Relative is tested before absent here and below, so a length carrying both marks is
      // treated as relative.
      if (relative) {
        parent->flow[i] += lengths[i].value;
      } else if (absent) {
        // The context keeps its own flow in this case, so that amount is taken out of the
        // parent's: 30 in both becomes 0 in the parent and 30 here.
        parent->flow[i] -= e->flow[i];
      }
    }
    offsets[i] = resolve_canvas_length(c, lengths[i], i);
    if (relative) {
      // The flow is used up by the offset: a flow of 30 and a relative length resolving to 10 give
      // an offset of 40 and a flow of 0, so the 30 is not applied twice.
      offsets[i] += e->flow[i];
      e->flow[i] = 0;
    } else if (!absent) {
      e->flow[i] = 0;
      if (parent != nullptr) parent->flow[i] = offsets[i];
    }
  }
  void* graphics = GraphicsOf(c);
  return graphics == nullptr
             ? 0
             : set_graphics_translation(graphics, offsets[0], offsets[1], offsets[2]);
}

// Without an angle nothing changes and the result is 0. Missing axis parts are filled in one by
// one, which makes (0, 0, 1) the default axis; a caller turning about x alone must pass z as 0, or
// z becomes one. The stored rotation is replaced, not added to.
int set_canvas_rotation(void* canvas, int32_t angle, int32_t x, int32_t y, int32_t z) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (angle == CANVAS_UNDEFINED) return 0;
  if (x == CANVAS_UNDEFINED) x = 0;
  if (y == CANVAS_UNDEFINED) y = 0;
  if (z == CANVAS_UNDEFINED) z = CANVAS_FIXED_ONE;
  CanvasContext* e = Current(c);
  e->rotation[0] = angle;
  e->rotation[1] = x;
  e->rotation[2] = y;
  e->rotation[3] = z;
  void* graphics = GraphicsOf(c);
  return graphics == nullptr
             ? 0
             : set_graphics_rotation(graphics, ToFloat(angle), ToFloat(x), ToFloat(y), ToFloat(z));
}

int set_canvas_scale(void* canvas, int32_t x, int32_t y, int32_t z) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  // x has to be settled first because y and z fall back to it: x = 2 alone gives (2, 2, 2), while
  // y = 3 alone gives (1, 3, 1).
  if (x == CANVAS_UNDEFINED) x = CANVAS_FIXED_ONE;
  if (y == CANVAS_UNDEFINED) y = x;
  if (z == CANVAS_UNDEFINED) z = x;
  CanvasContext* e = Current(c);
  // The context keeps the product of its scales, so 2 followed by 1.5 is stored as 3, while the
  // graphics receives just the new factor.
  e->scale[0] = canvas_fixed_mul(e->scale[0], x);
  e->scale[1] = canvas_fixed_mul(e->scale[1], y);
  e->scale[2] = canvas_fixed_mul(e->scale[2], z);
  void* graphics = GraphicsOf(c);
  return graphics == nullptr ? 0 : set_graphics_scale(graphics, ToFloat(x), ToFloat(y), ToFloat(z));
}

// Turns about the z axis around a pivot. Only the angle is stored; the axis kept from an earlier
// rotation stays in the record, though the graphics is given (0, 0, 1).
int set_canvas_angle(void* canvas, int32_t angle, CanvasLength pivot_x, CanvasLength pivot_y) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (angle == CANVAS_UNDEFINED) return 0;
  CanvasContext* e = Current(c);
  const CanvasLength lengths[2] = {pivot_x, pivot_y};
  float pivot[2];
  for (int i = 0; i < 2; ++i) {
    // A relative pivot is measured from the flow and leaves it alone; any other pivot clears the
    // flow on its axis.
    if ((lengths[i].flags & kCanvasLengthRelative) != 0) {
      pivot[i] = e->flow[i] + resolve_canvas_length(c, lengths[i], i);
    } else {
      e->flow[i] = 0;
      pivot[i] = resolve_canvas_length(c, lengths[i], i);
    }
    // An out-of-range pivot is only logged, with the axis index, and the rotation still goes
    // ahead.
    if (fabsf(pivot[i]) > 32767)
      glueLogPrint(__FILE__, __LINE__, 0, nullptr, "Pivot out of range: %d", i);
  }
  e->rotation[0] = angle;
  void* graphics = GraphicsOf(c);
  if (graphics == nullptr) return 0;
  // Moving to the pivot, turning and moving back keeps the pivot point itself in place, so the
  // order matters. A failing step skips those after it and its result is returned.
  int result = set_graphics_translation(graphics, pivot[0], pivot[1], 0);
  if (result == 0) result = set_graphics_rotation(graphics, ToFloat(angle), 0, 0, 1);
  if (result == 0) result = set_graphics_translation(graphics, -pivot[0], -pivot[1], 0);
  return result;
}

// Places the context's area: position from the flow, then size, then anchor shift, then transform.
// The size must be known before the shift, which is a fraction of it. At the end the parent's flow
// moves to the area's far corner.
int set_canvas_area(void* canvas, CanvasLength x, CanvasLength y, CanvasLength width,
                    CanvasLength height, CanvasLength pivot_x, CanvasLength pivot_y,
                    int32_t scale_x, int32_t scale_y, int32_t rotation, int full_area, int anchor) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  CanvasContext* e = Current(c);
  if ((x.flags & kCanvasLengthRelative) == 0) e->flow[0] = 0;
  if ((y.flags & kCanvasLengthRelative) == 0) e->flow[1] = 0;
  float ax = e->flow[0] + resolve_canvas_length(c, x, 0);
  float ay = e->flow[1] + resolve_canvas_length(c, y, 1);
  // The flow has gone into ax and ay by now; clearing it makes content inside the area start from
  // zero.
  e->flow[0] = e->flow[1] = e->flow[2] = 0;
  // An absent size keeps the one the context already has.
  float aw = is_canvas_length_absent(width) ? e->width : resolve_canvas_length(c, width, 0);
  float ah = is_canvas_length_absent(height) ? e->height : resolve_canvas_length(c, height, 1);
  // Written as a negated comparison so that NaN becomes 0 along with negative sizes.
  if (!(aw > 0)) aw = 0;
  if (!(ah > 0)) ah = 0;
  float fx, fy;
  AnchorShift(anchor, &fx, &fy);
  ax -= aw * fx;
  ay -= ah * fy;
  e->width = aw;
  e->height = ah;
  void* graphics = GraphicsOf(c);
  int result = 0;
  // One given value is enough to take the matrix path, where the missing ones become neutral: no
  // turn, scale 1 and pivot 0. Unlike in set_canvas_scale, a missing y scale does not copy x.
  if (scale_x != CANVAS_UNDEFINED || scale_y != CANVAS_UNDEFINED || rotation != CANVAS_UNDEFINED) {
    float px = is_canvas_length_absent(pivot_x) ? 0 : resolve_canvas_length(c, pivot_x, 0);
    float py = is_canvas_length_absent(pivot_y) ? 0 : resolve_canvas_length(c, pivot_y, 1);
    float degrees = rotation == CANVAS_UNDEFINED ? 0 : ToFloat(rotation);
    float sx = scale_x == CANVAS_UNDEFINED ? 1 : ToFloat(scale_x);
    float sy = scale_y == CANVAS_UNDEFINED ? 1 : ToFloat(scale_y);
    if (graphics != nullptr) {
      // The vertex starts at the origin, and what the call leaves in it is added to ax and ay. The
      // graphics has its position by then, so the sum matters only for the parent's flow below.
      GraphicsVertex v{0, 0, 0, 1};
      result = transform_graphics_matrix(graphics, ax, ay, degrees, sx, sy, px, py, &v);
      ax += v.x;
      ay += v.y;
    }
  } else if (graphics != nullptr) {
    result = set_graphics_translation(graphics, ax, ay, 0);
  }
  CanvasContext* parent = Parent(c);
  // An area at (100, 50) sized 200 by 20 leaves the parent's flow at (300, 70). A parent that is
  // not shown keeps its flow.
  if (parent != nullptr && Displayed(parent)) {
    parent->flow[0] = ax + aw;
    parent->flow[1] = ay + ah;
  }
  e->full_area = static_cast<uint8_t>(full_area != 0);
  return result;
}

// Packs a text style into two words, starting from the context's style, or from the defaults when
// canvas is null, and replacing just the fields that are given. Nothing is stored in the context,
// so callers can resolve a style for a single element.
int get_canvas_text_style(uint32_t* out_style, void* canvas, int weight, int second, int third,
                          int underline, int transform, int direction, int setting, int warping) {
  if (out_style == nullptr) return PRULI_REPORT(kPruliInvalid);
  uint32_t w1 = kCanvasDefaultStyle, w2 = kCanvasDefaultStyle2;
  if (canvas != nullptr) {
    const CanvasContext* e = Current(Record(canvas));
    w1 = e->style[0];
    w2 = e->style[1];
  }
  // Clears the field, then masks the value so that an oversized one cannot spill into its
  // neighbors: 5 in a two-bit field is stored as 1.
  auto set_field = [](uint32_t word, int shift, uint32_t mask, uint32_t value) {
    return (word & ~(mask << shift)) | ((value & mask) << shift);
  };
  if (weight != CANVAS_UNDEFINED)
    w1 = set_field(w1, kCanvasStyleWeightShift, 1023, static_cast<uint32_t>(weight));
  // Ten bits each: second takes bits 17 to 26 of the first word, third bits 0 to 9 of the second.
  if (second != CANVAS_UNDEFINED) w1 = set_field(w1, 17, 1023, static_cast<uint32_t>(second));
  if (third != CANVAS_UNDEFINED) w2 = set_field(w2, 0, 1023, static_cast<uint32_t>(third));
  if (!UnsetOrInheritKeyword(underline)) {
    // A given keyword other than underline switches an inherited underline off.
    w1 = (underline & 0xFF) == kCanvasUnderline ? (w1 | kCanvasStyleUnderline)
                                                : (w1 & ~kCanvasStyleUnderline);
  }
  if (!UnsetOrInheritKeyword(transform)) {
    uint32_t code;
    switch (transform & 0xFF) {
      case kCanvasLowercase:
        code = 1;
        break;
      case kCanvasUppercase:
        code = 2;
        break;
      case kCanvasCapitalize:
        code = 3;
        break;
      case kCanvasNone:
        code = 0;
        break;
      default:
        // An unknown transform fills both words with ones besides failing, so the output must not
        // be used as a style after an error.
        out_style[0] = out_style[1] = 0xFFFFFFFFu;
        return PRULI_REPORT(kPruliInvalid);
    }
    w1 = set_field(w1, kCanvasStyleTransformShift, 7, code);
  }
  if (!UnsetOrInheritKeyword(direction)) {
    int d = direction & 0xFF;
    // Bidi shares the left-to-right setting; any other given direction sets the right-to-left bit.
    w1 = d == kCanvasLeftToRight || d == kCanvasBidi ? (w1 & ~kCanvasStyleRightToLeft)
                                                     : (w1 | kCanvasStyleRightToLeft);
  }
  if (setting != CANVAS_UNDEFINED) w1 = set_field(w1, 0, 3, static_cast<uint32_t>(setting));
  if (!UnsetOrInheritKeyword(warping) && (warping & 0xFF) == kCanvasTrue) w1 |= kCanvasStyleWarping;
  out_style[0] = w1;
  out_style[1] = w2;
  return 0;
}

int set_canvas_text_style(void* canvas, int weight, int second, int third, int underline,
                          int transform, int direction, int setting, int warping) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The style is built in a local first, so a rejected transform leaves the context's style
  // untouched.
  uint32_t style[2];
  int result = get_canvas_text_style(style, c, weight, second, third, underline, transform,
                                     direction, setting, warping);
  if (result != 0) return result;
  Current(c)->style[0] = style[0];
  Current(c)->style[1] = style[1];
  return 0;
}

int set_canvas_font(void* canvas, const char* family, float size, int16_t s0, int16_t s1,
                    int16_t s2, int weight, int second, int third, int underline, int transform,
                    int direction, int setting, int warping) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  CanvasContext* e = Current(c);
  // A null or empty family keeps the current one, and a name longer than the buffer is cut to fit.
  if (family != nullptr && family[0] != '\0') {
    pruli_strlcpy(e->family, family, static_cast<int>(sizeof(e->family)));
  }
  // NaN or infinity means no size was given and keeps the current one.
  if (isfinite(size)) e->font_size = size;
  const int16_t settings[3] = {s0, s1, s2};
  for (int i = 0; i < 3; ++i) {
    if (settings[i] != CANVAS_UNDEFINED_SHORT) e->font_settings[i] = settings[i];
  }
  // Family, size and settings are already stored here; an error from the style does not undo them.
  return set_canvas_text_style(c, weight, second, third, underline, transform, direction, setting,
                               warping);
}

int set_canvas_mask(void* canvas, uint64_t asset) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  CanvasContext* e = Current(c);
  // A context holds one mask at a time. Setting the same asset again is accepted, but going from
  // one to another needs a call with 0 in between.
  if (asset != 0 && e->mask != 0 && e->mask != asset) return PRULI_REPORT(kPruliInvalid);
  e->mask = asset;
  return 0;
}

uint64_t get_canvas_mask(void* canvas) {
  return canvas == nullptr ? 0 : Current(Record(canvas))->mask;
}

int set_canvas_surface(void* canvas, uint64_t asset) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  CanvasContext* e = Current(c);
  // Setting the current surface again must not push it a second time.
  if (e->surface == asset) return 0;
  void* graphics = GraphicsOf(c);
  if (e->surface != 0) {
    if (graphics != nullptr) {
      int result = pop_graphics_surface(graphics);
      if (result != 0) return result;
    }
    // Cleared as soon as the old surface is popped, so that if the push below fails the context
    // does not claim a surface that is no longer on the stack. If the pop itself fails, the old
    // one stays recorded.
    e->surface = 0;
  }
  if (asset != 0) {
    if (graphics != nullptr) {
      int result = push_graphics_surface(graphics, asset);
      if (result != 0) return result;
    }
    e->surface = asset;
  }
  return 0;
}

uint64_t get_canvas_surface(void* canvas) {
  return canvas == nullptr ? 0 : Current(Record(canvas))->surface;
}

int new_canvas_surface(void* canvas, int kind, uint64_t* out_handle) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || out_handle == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_handle = 0;
  void* graphics = GraphicsOf(c);
  // Without graphics this succeeds with a handle of 0, so callers must check the handle as well as
  // the result.
  if (graphics == nullptr) return 0;
  const CanvasContext* e = Current(c);
  // Rounding up keeps a fractional edge inside the surface: a width of 100.2 needs 101 pixels.
  return new_graphics_surface(graphics, kind, static_cast<int>(ceilf(e->width)),
                              static_cast<int>(ceilf(e->height)), out_handle);
}

}  // extern "C"
