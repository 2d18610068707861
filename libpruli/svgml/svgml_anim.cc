// The animation engine: each frame the armed animation elements of a view
// compute the value of one attribute of their parent for the current time
// and write it through the attribute setter; they repeat, leave their final
// value, deliver animation events, and tell the view when it needs the next
// frame.
#include "svgml/svgml_anim.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_anim_internal.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_events.h"
#include "svgml/svgml_expressions.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_version.h"

using namespace svgml_detail;
using namespace svgml_anim_detail;

// Runs one pass over the element records of a view and moves each due animation forward to the
// given time. animate_one_svgml walks the records by offset and hands each one to RunElement,
// which checks its timing, chooses an animator for its type and calls that through the begin,
// final, step and end phases. Values are read and written as raw bytes at offsets taken from the
// kLayouts table, and reach the parent through SetAnimated. A Pass carries the time, the duration
// scale and a cached parent handle from element to element, so it must be closed with
// UpdateOwner(nullptr). Lower gathers the earliest wake time in the view, which becomes the return
// value.
extern "C" void svgml_anim_function(void) {}

namespace {

// Upper bound, 10 MiB, on the span from first_offset to end_offset that a pass accepts.
constexpr uint32_t kMaxElementBytes = 0xA00000;
// Markers inside the 16-bit repeat count. An unset count runs the element once. The other two do
// not advance the loop counter, so they must be told apart with Limited before any counting.
constexpr uint16_t kRepeatUnset = 0x8000;
constexpr uint16_t kRepeatIndefinite = 0x7FFF;
constexpr uint16_t kRepeatInherit = 0xC000;
constexpr uint8_t kFinalUnset = 0x80;
constexpr uint32_t kAttrFontWeight = 43;
constexpr uint32_t kFontFamilyOffset = 88;
constexpr uint32_t kAnimationEventsOffset = 30;
constexpr uint32_t kAudioHrefOffset = 92;
constexpr uint32_t kAudioHrefSize = 128;
constexpr uint32_t kExpressionIntervalOffset = 96;
constexpr uint32_t kExpressionKindOffset = 104;
constexpr uint8_t kExpressionTroveOnly = 2;
constexpr int kCodeOverflow = kPruliTooLarge;
constexpr int kMarkupAnimationStart = 46;
constexpr int kMarkupAnimationEnd = 47;
constexpr int kMarkupAnimationIteration = 48;
// Floats closer than this count as equal, so a step that barely moves a value causes neither an
// attribute write nor a redraw.
constexpr float kTolerance = 0.00001f;

// The pass context of one animate_one_svgml call.
struct Pass {
  svgml* view;
  int64_t now;
  uint32_t owner;         // persistent handle of the parent being written, 0 none
  uint32_t owner_offset;  // its offset
  uint32_t element;       // the animation element being run
  // Cleared by RunElement before each element and set by the animator when the new value differs
  // from the target.
  bool changed;
  // Input to the end phase: whether the stored final value is written to the parent.
  bool apply_final;
  float multiplier;
  // Stays set once an element asks for it, so the view state is updated a single time after the
  // walk, not once per element.
  bool update_state;
};

// How the values of an animation kind are held and combined.
enum class Kind { kInt, kShort, kFixed, kShortfixed, kFloat, kColor, kEnum, kLength, kScale, kTranslate };

// Byte offsets of the four values inside an element record of the given type. For 0x80D2B the
// 12-byte `from` is at 96, `to` at 108, `by` at 120 and the final value at 132, and the value
// replaces bytes 52 to 63 of a 64-byte transform.
struct Layout {
  uint32_t type;
  Kind kind;
  uint8_t size;
  uint16_t from, to, by, final_value;
  int16_t transform_part;  // offset of the animated part in a `transform`, -1 none
};

// The widest entry is 36 bytes, and the local value buffers in AnimateValue are sized for exactly
// that. A wider kind needs those buffers enlarged too.
const Layout kLayouts[] = {
    {0x80F02, Kind::kInt, 4, 96, 100, 104, 108, -1},       {0x80F03, Kind::kColor, 4, 96, 100, 104, 108, -1},
    {0x80D24, Kind::kEnum, 1, 88, 89, 90, 91, -1},         {0x80F25, Kind::kFixed, 4, 96, 100, 104, 108, -1},
    {0x80F26, Kind::kShortfixed, 2, 96, 98, 100, 102, -1}, {0x80F27, Kind::kLength, 12, 96, 108, 120, 132, -1},
    {0x80F28, Kind::kShort, 2, 96, 98, 100, 102, -1},      {0x80F29, Kind::kFloat, 4, 96, 100, 104, 108, -1},
    {0x80D2A, Kind::kFixed, 4, 96, 100, 104, 108, 36},     {0x80D2B, Kind::kScale, 12, 96, 108, 120, 132, 52},
    {0x80D2C, Kind::kTranslate, 36, 96, 132, 168, 204, 0},
};

// Null means that the type has no value layout, which is the normal answer for sounds and
// expressions. Callers must test for it.
const Layout* LayoutOf(const svgelement* element) {
  uint32_t type = TagType(element);
  for (const Layout& layout : kLayouts) {
    if (layout.type == type) return &layout;
  }
  return nullptr;
}

float Abs(float value) { return value < 0.0f ? -value : value; }
// Infinity minus itself is NaN, while a finite number minus itself is 0, so the subtraction tells
// the two apart.
bool IsInfinite(float value) { return !IsNaN(value) && IsNaN(value - value); }
uint8_t* Bytes(svgelement* element) { return reinterpret_cast<uint8_t*>(element); }

// ----- durations

// A float millisecond value as an unsigned count: NaN is unset, a negative
// value is reported and counts as 0, 2^32 and above saturate.
uint32_t ConvertDuration(float milliseconds) {
  // NaN has to be caught first: it fails both comparisons below and would reach the integer cast,
  // which is undefined for it.
  if (IsNaN(milliseconds)) return SVGML_DURATION_UNSET;
  if (milliseconds < 0.0f) {
    SVGML_FAIL(kCodeOverflow);
    return 0;
  }
  if (milliseconds >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(milliseconds);
}

// Lowers the view's next animation time; the view is then animating.
void Lower(svgml* view, int64_t time) {
  // Neither value is a request for a frame. Filtering them here lets callers pass a stop time on
  // without checking it.
  if (time == 0 || time == SVGML_TIME_UNSET) return;
  // A stored 0 means that no time is set yet. With 500 stored, a request for 300 replaces it and
  // one for 700 does not, but both mark the view as animating.
  if (view->next_animation_time == 0 || time < view->next_animation_time) view->next_animation_time = time;
  view->view_flags |= SVGML_VIEW_ANIMATING;
}

// The stop of an interval that begins at `start`.
int64_t StopFor(const svgelement* element, int64_t start, float multiplier) {
  // The duration is scaled: 200 ms from 1000 with a multiplier of 0.5 stops at 1100.
  uint32_t dur = get_animation_duration(ReadFloat(element, kSvgmlDurOffset), multiplier);
  if (dur != SVGML_DURATION_UNSET) return start + dur;
  eventset end = ReadSet(element, kSvgmlEndOffset);
  // Without a duration, a repeat duration or member 0 in the end set gives an empty interval that
  // stops where it starts. Otherwise the interval stays open.
  if (!IsNaN(ReadFloat(element, kSvgmlRepeatDurOffset)) || EVENTSET_ISSET(&end, 0)) return start;
  return SVGML_TIME_UNSET;
}

// ----- values

bool IsUnset(Kind kind, const uint8_t* v) {
  // Each kind reserves its own bit pattern for "no value", and SetUnset must write the same
  // patterns. Scale and translate count as unset only when all three axes are, so a partly set
  // value still passes as set.
  switch (kind) {
    case Kind::kInt:
    case Kind::kFixed:
    case Kind::kColor:
      return Read32(v, 0) == 0x80000000u;
    case Kind::kShort:
    case Kind::kShortfixed:
      return Read16(v, 0) == 0x8000;
    case Kind::kFloat:
      return IsNaN(ReadFloat(v, 0));
    case Kind::kEnum:
      return v[0] == 0x80;
    case Kind::kLength:
      // The marker bit alone is not enough: a length with the bit but a non-zero part counts as
      // set.
      return (Read32(v, 8) & 1) != 0 && Abs(ReadFloat(v, 0)) < kTolerance && Abs(ReadFloat(v, 4)) < kTolerance;
    case Kind::kScale:
      return Read32(v, 0) == 0x80000000u && Read32(v, 4) == 0x80000000u && Read32(v, 8) == 0x80000000u;
    case Kind::kTranslate:
      return IsUnset(Kind::kLength, v) && IsUnset(Kind::kLength, v + 12) && IsUnset(Kind::kLength, v + 24);
  }
  return true;
}

void CheckLength(float absolute, float percent) {
  // Nothing is clamped here; the callers store the values they computed.
  if (Abs(percent) > 2047.0f || Abs(absolute) > 32767.0f) debugbreak(__FILE__, __LINE__);
}

// step_length_value: parts added, only the "$" marker kept.
void StepLength(uint8_t* to, const uint8_t* by) {
  float absolute = ReadFloat(to, 0) + ReadFloat(by, 0);
  float percent = ReadFloat(to, 4) + ReadFloat(by, 4);
  CheckLength(absolute, percent);
  WriteFloat(to, 0, absolute);
  WriteFloat(to, 4, percent);
  // Dropping bit 0 makes the sum count as a set length even if an operand carried that bit.
  Write32(to, 8, (Read32(to, 8) | Read32(by, 8)) & 2);
}

// animate_length_value.
void InterpolateLength(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t e) {
  // Progress is a fixed-point number with 65536 as the whole way, so 32768 gives a factor of 0.5.
  float f = static_cast<float>(e) / 65536.0f;
  float absolute = ReadFloat(from, 0) + (ReadFloat(to, 0) - ReadFloat(from, 0)) * f;
  float percent = ReadFloat(from, 4) + (ReadFloat(to, 4) - ReadFloat(from, 4)) * f;
  CheckLength(absolute, percent);
  WriteFloat(out, 0, absolute);
  WriteFloat(out, 4, percent);
  Write32(out, 8, 0);
}

// Works in 64 bits because the difference of two 32-bit values can need 33 bits, before it is
// multiplied by the progress. From 100 to 200 at e = 16384 gives 100 + 16384 * 100 / 65536 = 125.
int32_t Interpolate32(int32_t from, int32_t to, int32_t e) {
  int64_t delta = static_cast<int64_t>(to) - from;
  return static_cast<int32_t>(from + static_cast<int64_t>(e) * delta / 65536);
}

// Scales a 16-bit value by 256, so 0x0180 becomes 0x00018000. The two reserved patterns are
// translated first; multiplied like a number, 0x8000 would turn into -8388608 and no longer be
// recognised as unset.
int32_t WidenShortfixed(uint16_t v) {
  if (v == 0xC000) return static_cast<int32_t>(0xC0000000u);
  if (v == 0x8000) return static_cast<int32_t>(0x80000000u);
  return static_cast<int32_t>(static_cast<int16_t>(v)) * 256;
}
uint16_t NarrowShortfixed(int32_t v) {
  if (static_cast<uint32_t>(v) == 0x80000000u) return 0x8000;
  if (static_cast<uint32_t>(v) == 0xC0000000u) return 0xC000;
  // Division rounds towards zero where a shift would round down: -300 becomes -1, not -2.
  return static_cast<uint16_t>(static_cast<int16_t>(v / 256));
}

// Blends the three low bytes separately so that no channel carries into the next; the top byte of
// the result is 0. From 0 to 255 at e = 32768 a channel becomes 127.
uint32_t MixColor(uint32_t from, uint32_t to, int32_t e) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int64_t a = (from >> shift) & 0xFF;
    int64_t b = (to >> shift) & 0xFF;
    int64_t c = a * (65536 - e) / 65536 + b * e / 65536;
    // Progress below 0 or above 65536 would push a channel out of its byte and into its
    // neighbours, so it is clamped.
    if (c < 0) c = 0;
    if (c > 255) c = 255;
    out |= static_cast<uint32_t>(c) << shift;
  }
  return out;
}

// to += by, by kind; an unset operand leaves `to` as it is.
void AddBy(svgml* view, Kind kind, uint8_t* to, const uint8_t* by) {
  // An enumerated value cannot be summed, so a set `by` replaces `to`.
  if (kind == Kind::kEnum) {
    if (!IsUnset(kind, by)) to[0] = by[0];
    return;
  }
  if (kind == Kind::kScale) {
    for (int i = 0; i < 3; i++) {
      uint32_t a = Read32(to, 4 * i), b = Read32(by, 4 * i);
      // Decided per axis: an axis that is unset on either side keeps what `to` holds, while the
      // others are still added.
      if (a != 0x80000000u && b != 0x80000000u) Write32(to, 4 * i, a + b);
    }
    return;
  }
  if (kind == Kind::kTranslate) {
    for (int i = 0; i < 3; i++) {
      if (!IsUnset(Kind::kLength, to + 12 * i) && !IsUnset(Kind::kLength, by + 12 * i)) {
        StepLength(to + 12 * i, by + 12 * i);
      }
    }
    return;
  }
  // Must precede the arithmetic, since adding to a marker would produce an ordinary-looking
  // number.
  if (IsUnset(kind, to) || IsUnset(kind, by)) return;
  switch (kind) {
    case Kind::kInt:
    case Kind::kFixed:
      Write32(to, 0, Read32(to, 0) + Read32(by, 0));
      break;
    case Kind::kShort:
      Write16(to, 0, static_cast<uint16_t>(Read16(to, 0) + Read16(by, 0)));
      break;
    case Kind::kShortfixed:
      // Added in the wide form and narrowed again; neither operand can be the unset marker here.
      Write16(to, 0, NarrowShortfixed(WidenShortfixed(Read16(to, 0)) + WidenShortfixed(Read16(by, 0))));
      break;
    case Kind::kFloat:
      WriteFloat(to, 0, ReadFloat(to, 0) + ReadFloat(by, 0));
      break;
    case Kind::kColor:
      Write32(to, 0, get_svgml_color(view, Read32(to, 0)) + get_svgml_color(view, Read32(by, 0)));
      break;
    case Kind::kLength:
      StepLength(to, by);
      break;
    default:
      break;
  }
}

// Special values are handled apart because subtracting them yields NaN, and a NaN never reaches
// the tolerance: a change from NaN to 5 would go unnoticed. Two NaNs are equal, infinities are
// equal only with the same sign, and finite values use the tolerance.
bool FloatDiffers(float a, float b) {
  bool special_a = IsNaN(a) || IsInfinite(a), special_b = IsNaN(b) || IsInfinite(b);
  if (special_a || special_b) {
    if (IsNaN(a) && IsNaN(b)) return false;
    return !(special_a && special_b && a == b);
  }
  return Abs(a - b) >= kTolerance;
}

bool LengthDiffers(const uint8_t* a, const uint8_t* b) {
  // Only the two low flag bits take part in the comparison.
  return ((Read32(a, 8) ^ Read32(b, 8)) & 3) != 0 || FloatDiffers(ReadFloat(a, 0), ReadFloat(b, 0)) ||
         FloatDiffers(ReadFloat(a, 4), ReadFloat(b, 4));
}

// Kinds that hold floats are compared with the tolerance; the rest must match byte for byte.
bool Differs(Kind kind, const uint8_t* a, const uint8_t* b, uint32_t size) {
  switch (kind) {
    case Kind::kFloat:
      return FloatDiffers(ReadFloat(a, 0), ReadFloat(b, 0));
    case Kind::kLength:
      return LengthDiffers(a, b);
    case Kind::kTranslate:
      return LengthDiffers(a, b) || LengthDiffers(a + 12, b + 12) || LengthDiffers(a + 24, b + 24);
    default:
      return pruli_memcmp(a, b, static_cast<int>(size)) != 0;
  }
}

// The value of the animation at `now` (the step of phase 4).
void ValueAt(Pass* pass, svgelement* element, const Layout& layout, uint8_t* out) {
  const uint8_t* record = Bytes(element);
  const uint8_t* from = record + layout.from;
  const uint8_t* to = record + layout.to;
  uint32_t size = layout.size;
  // An unset end gives way to the other end, so a marker never enters the interpolation as a whole
  // value. Scale values with single unset axes pass this test and are handled per axis below.
  if (IsUnset(layout.kind, from)) {
    pruli_memcpy(out, to, static_cast<int>(size));
    return;
  }
  if (IsUnset(layout.kind, to)) {
    pruli_memcpy(out, from, static_cast<int>(size));
    return;
  }
  int64_t start = Read64(record, kSvgmlStartOffset);
  uint32_t duration = get_animation_duration(ReadFloat(record, kSvgmlDurOffset), pass->multiplier);
  int64_t now = pass->now;
  // With start 1000 and duration 200, any time from 1200 on gives `to`, 1000 gives `from`, and
  // times between are interpolated. A multiplier of 0 makes the duration 0, so the animation shows
  // `to` at once.
  if (duration == SVGML_DURATION_UNSET || duration == 0 || now >= start + duration) {
    pruli_memcpy(out, to, static_cast<int>(size));
    return;
  }
  // An enumerated value holds `from` for the whole interval and switches to `to` when it is over.
  if (now <= start || layout.kind == Kind::kEnum) {
    pruli_memcpy(out, from, static_cast<int>(size));
    return;
  }
  // Kinds without the easing group run linearly.
  const void* easing = (TagType(element) & SVGML_CLASS_EASING) != 0 ? record + kSvgmlEasingOffset : nullptr;
  int32_t e = svgml_easing(now, start, duration, easing);
  switch (layout.kind) {
    case Kind::kInt:
    case Kind::kFixed:
      Write32(out, 0,
              static_cast<uint32_t>(
                  Interpolate32(static_cast<int32_t>(Read32(from, 0)), static_cast<int32_t>(Read32(to, 0)), e)));
      break;
    case Kind::kShort: {
      int16_t a = static_cast<int16_t>(Read16(from, 0));
      int16_t d = static_cast<int16_t>(Read16(to, 0) - Read16(from, 0));
      Write16(out, 0, static_cast<uint16_t>(a + static_cast<int64_t>(e) * d / 65536));
      break;
    }
    case Kind::kShortfixed:
      Write16(out, 0,
              NarrowShortfixed(Interpolate32(WidenShortfixed(Read16(from, 0)), WidenShortfixed(Read16(to, 0)), e)));
      break;
    case Kind::kFloat: {
      float a = ReadFloat(from, 0), b = ReadFloat(to, 0);
      WriteFloat(out, 0, a + (b - a) * static_cast<float>(e) / 65536.0f);
      break;
    }
    case Kind::kColor:
      Write32(out, 0,
              MixColor(get_svgml_color(pass->view, Read32(from, 0)), get_svgml_color(pass->view, Read32(to, 0)), e));
      break;
    case Kind::kLength:
      InterpolateLength(out, from, to, e);
      break;
    case Kind::kScale:
      for (int i = 0; i < 3; i++) {
        uint32_t a = Read32(from, 4 * i), b = Read32(to, 4 * i);
        // An axis set at one end only takes that value unchanged for the whole interval.
        Write32(out, 4 * i,
                a == 0x80000000u ? b
                : b == 0x80000000u
                    ? a
                    : static_cast<uint32_t>(Interpolate32(static_cast<int32_t>(a), static_cast<int32_t>(b), e)));
      }
      break;
    case Kind::kTranslate:
      // An axis whose length is unset holds near-zero numbers, so it is interpolated as if it were
      // 0.
      for (int i = 0; i < 3; i++) InterpolateLength(out + 12 * i, from + 12 * i, to + 12 * i, e);
      break;
    case Kind::kEnum:
      break;
  }
}

// Counterpart of IsUnset: the end phase uses it to wipe implicit values so that the next run takes
// fresh ones.
void SetUnset(const Layout* layout, uint8_t* v) {
  switch (layout->kind) {
    case Kind::kInt:
    case Kind::kFixed:
    case Kind::kColor:
      Write32(v, 0, 0x80000000u);
      break;
    case Kind::kShort:
    case Kind::kShortfixed:
      Write16(v, 0, 0x8000);
      break;
    case Kind::kFloat:
      // The bit pattern of a quiet NaN, which IsUnset recognises for floats.
      Write32(v, 0, 0x7FC00000u);
      break;
    case Kind::kEnum:
      v[0] = 0x80;
      break;
    case Kind::kScale:
      for (int i = 0; i < 3; i++) Write32(v, 4 * i, 0x80000000u);
      break;
    case Kind::kLength:
    case Kind::kTranslate:
      // One round for a single length, three for a translate of 36 bytes.
      for (uint32_t at = 0; at < layout->size; at += 12) {
        Write32(v, at, 0);
        Write32(v, at + 4, 0);
        Write32(v, at + 8, 1);
      }
      break;
  }
}

// ----- writing

// update_owner_param: a persistent handle of the element's parent.
int UpdateOwner(Pass* pass, const svgelement* element) {
  // The handle is reused while consecutive elements share a parent and released when the parent
  // changes. A null element only releases it, which is how the pass ends.
  if (element == nullptr || (pass->owner != 0 && pass->owner_offset != element->parent)) {
    if (pass->owner != 0) delete_xml_elem_handle(pass->view, pass->owner);
    pass->owner = 0;
    pass->owner_offset = SVGML_NO_OFFSET;
  }
  if (element == nullptr || pass->owner != 0) return 0;
  pass->owner = create_persistent_xml_elem_handle(pass->view, element->parent);
  // The owner stays 0 after a failure, so the next element tries again.
  if (pass->owner == 0) return SVGML_FAIL(kPruliInvalid);
  pass->owner_offset = element->parent;
  return 0;
}

// set_animated_attribute.
int SetAnimated(Pass* pass, svgelement* element, const void* value, uint32_t size) {
  if (UpdateOwner(pass, element) != 0) return SVGML_FAIL(kPruliInvalid);
  uint32_t attribute = Read32(element, kSvgmlAttributeNameOffset);
  if (attribute == 0) return SVGML_FAIL(kPruliInvalid);
  int result = set_xml_elem_attribute(pass->view, pass->owner, attribute, value, size);
  if (result != 0) return fatal_error(__FILE__, __LINE__, "Animation", nullptr, nullptr, kPruliInvalid);
  gluecontext* ctx = pass->view->ctx;
  // Recorded with the animation's own source line when it has a record.
  if (glueIsEnabled(ctx, kGlueFeatureInspector) && is_inspector_enabled(ctx) &&
      get_svgml_record(pass->view) != nullptr &&
      get_element_record_by_offset(pass->view, pass->element, 0) != nullptr &&
      get_element_record_by_offset(pass->view, pass->owner_offset, 0) != nullptr) {
    uint32_t complete = create_xml_elem_attribute_handle(pass->view, pass->owner, attribute);
    // By now the attribute is written; a missing handle or record costs only the inspector entry,
    // not the animation.
    if (complete != 0) update_inspector_offset(pass->view, pass->owner, complete, "Animation", 0, pass->element);
  }
  return 0;
}

// Writes a value of the kind: transform parts go in as the whole
// `transform` of the parent with that part replaced.
int WriteValue(Pass* pass, svgelement* element, const Layout& layout, const uint8_t* target, const uint8_t* value) {
  // For transform kinds `target` points at the part inside the parent's transform, so subtracting
  // the part's offset gives its start. The whole 64 bytes are rebuilt because the setter takes the
  // attribute as one value, and the other parts must survive.
  if (layout.transform_part < 0) return SetAnimated(pass, element, value, layout.size);
  uint8_t transform[64];
  pruli_memcpy(transform, target - layout.transform_part, 64);
  pruli_memcpy(transform + layout.transform_part, value, layout.size);
  return SetAnimated(pass, element, transform, 64);
}

// The animator of the value kinds.
int AnimateValue(int phase, svgelement* element, uint8_t* target, Pass* pass) {
  const Layout* layout = LayoutOf(element);
  if (layout == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint8_t* record = Bytes(element);
  uint32_t size = layout->size;
  // Read once on entry, so the end phase can still use it after writing the value.
  uint8_t flags = Read8(record, kSvgmlTimingFlagsOffset);
  switch (phase) {
    case SVGML_PHASE_BEGIN: {
      // Implicit `from` and `to` are the target's present value (or the
      // attribute's lacuna value when that is unset too).
      uint8_t present[36];
      pruli_memcpy(present, target, static_cast<int>(size));
      // The lacuna value is a 32-bit word, so it can only fill kinds of up to 4 bytes. Wider kinds
      // keep the unset pattern.
      if (IsUnset(layout->kind, present) && size <= 4) {
        const uint32_t* lacuna = get_attribute_lacuna_value(Read32(record, kSvgmlAttributeNameOffset) & 0xFF);
        if (lacuna != nullptr) pruli_memcpy(present, lacuna, static_cast<int>(size));
      }
      if (IsUnset(layout->kind, record + layout->from)) {
        // Records that the value was filled in, not given, so that the end phase resets it and a
        // later run starts from the value of that moment.
        flags |= SVGML_TIMING_FROM_TAKEN;
        pruli_memcpy(record + layout->from, present, static_cast<int>(size));
      }
      if (IsUnset(layout->kind, record + layout->to)) {
        flags |= SVGML_TIMING_TO_TAKEN;
        pruli_memcpy(record + layout->to, present, static_cast<int>(size));
        // `by` is added to the present value: with 10 present and `by` 5, an animation without
        // `from` and `to` runs from 10 to 15.
        AddBy(pass->view, layout->kind, record + layout->to, record + layout->by);
      }
      Write8(record, kSvgmlTimingFlagsOffset, flags);
      return 0;
    }
    case SVGML_PHASE_FINAL_TO:
      // Relies on the begin phase having filled in an implicit `to`.
      pruli_memcpy(record + layout->final_value, record + layout->to, static_cast<int>(size));
      return 0;
    case SVGML_PHASE_FINAL_PRESENT:
      // Keeps the value the parent has now, so this phase must come before the first step
      // overwrites it.
      pruli_memcpy(record + layout->final_value, target, static_cast<int>(size));
      return 0;
    case SVGML_PHASE_STEP: {
      uint8_t value[36];
      ValueAt(pass, element, *layout, value);
      // An unchanged value is not written, which also spares the redraw.
      if (!Differs(layout->kind, value, target, size)) return 0;
      pass->changed = true;
      return WriteValue(pass, element, *layout, target, value);
    }
    case SVGML_PHASE_END: {
      int result = 0;
      if (pass->apply_final) {
        uint8_t value[36];
        // Copied to the stack before the write, so the value passed to the setter does not lie in
        // an element record.
        pruli_memcpy(value, record + layout->final_value, static_cast<int>(size));
        if (Differs(layout->kind, value, target, size)) pass->changed = true;
        result = WriteValue(pass, element, *layout, target, value);
      }
      // The write may have changed the records, so the element is looked up again before its
      // `from` and `to` are reset. The layout stays valid, as it lies in a static table.
      svgelement* again = get_svgml_elem(pass->view, pass->element, 0);
      if (again == nullptr) return SVGML_FAIL(kPruliInvalid);
      record = Bytes(again);
      if ((flags & SVGML_TIMING_FROM_TAKEN) != 0) SetUnset(layout, record + layout->from);
      if ((flags & SVGML_TIMING_TO_TAKEN) != 0) SetUnset(layout, record + layout->to);
      return result;
    }
    default:
      return 0;
  }
}

}  // namespace

namespace {

// A sound: it starts when the element begins (unless its final value is
// "restore") and stops when the element is ended before its stop.
int AnimateAudio(int phase, svgelement* element, uint8_t*, Pass* pass) {
  // Sound starts in the final-value phases. RunElement calls one of them when an element begins,
  // except for a final mode outside its two branches.
  if (phase == SVGML_PHASE_FINAL_TO || phase == SVGML_PHASE_FINAL_PRESENT) {
    const char* href = reinterpret_cast<const char*>(Bytes(element)) + kAudioHrefOffset;
    if (href[0] == 0 && href[1] == 1) return 0;  // no file named
    char name[kAudioHrefSize];
    pruli_strlcpy(name, href, sizeof(name));
    return gluePlaySound(pass->view->ctx, name) != 0 ? kPruliInvalid : 0;
  }
  if (phase == SVGML_PHASE_END) {
    int64_t start = Read64(element, kSvgmlStartOffset), stop = Read64(element, kSvgmlStopOffset);
    // Only a restart gets here before the stop time; an interval that simply runs out has now >=
    // stop, and its sound is left to play on.
    if (stop != SVGML_TIME_UNSET && stop != start && pass->now < stop) {
      return gluePlaySound(pass->view->ctx, nullptr) != 0 ? kPruliInvalid : 0;
    }
  }
  return 0;
}

// An attribute expression: evaluated into its parent's attribute on each
// step; one that follows only trove values runs once.
int AnimateExpression(int phase, svgelement* element, uint8_t*, Pass* pass) {
  if (phase != SVGML_PHASE_STEP) return 0;
  if (set_svgml_element_value_from_expression(pass->view, element, nullptr, 1) != 0) {
    return SVGML_FAIL(kPruliInvalid);
  }
  // Evaluation writes an attribute, so the element is fetched again before its timing is changed.
  element = get_svgml_elem(pass->view, pass->element, 0);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (Read8(element, kExpressionKindOffset) == kExpressionTroveOnly) {
    // The unset start and the finished state each make RunElement pass over the element on later
    // frames, and the unset stop keeps this frame from taking the repeat branch.
    Write64(element, kSvgmlStartOffset, SVGML_TIME_UNSET);
    Write64(element, kSvgmlStopOffset, SVGML_TIME_UNSET);
    Write8(element, kSvgmlTimingStateOffset, SVGML_TIMING_FINISHED);
  }
  return 0;
}

// Returns 0 on success. `target` points into the parent's record, or at zeroed scratch bytes for a
// sound. An animator that writes attributes must not trust `element` afterwards.
typedef int (*Animator)(int phase, svgelement* element, uint8_t* target, Pass* pass);

// find_animate_function_by_elem.
Animator FindAnimator(const svgelement* element) {
  // Sounds and expressions have no entry in kLayouts, so they are matched by type first. Null
  // tells RunElement to report and skip the element.
  uint32_t type = TagType(element);
  if (type == kTypeAudio) return AnimateAudio;
  if (type == kTypeTransform) return AnimateExpression;
  return LayoutOf(element) != nullptr ? AnimateValue : nullptr;
}

// deliver_animation_event: to the element and its ancestors that listen to
// the event through their `animation-events`.
int DeliverEvent(svgml* view, uint32_t offset, int64_t now, int event) {
  const svgelement* element = get_svgml_elem(view, offset, 0);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  // Elements without an id stay silent, as do those with the no-events flag.
  if ((Read8(element, kSvgmlTimingFlagsOffset) & SVGML_TIMING_NO_EVENTS) != 0 ||
      (TagType(element) & SVGML_CLASS_IDENTITY) == 0 || element->id == 0) {
    return 0;
  }
  uint8_t bit = event == kMarkupAnimationStart ? 0x1 : event == kMarkupAnimationIteration ? 0x2 : 0x4;
  svgml_post_event_handler post = view->record->post_event_handler;
  for (uint32_t at = offset; IsDefined(at);) {
    const svgelement* current = get_svgml_elem(view, at, 0);
    if (current == nullptr) return SVGML_FAIL(kPruliInvalid);
    // Taken before the handler runs, so the walk upwards does not read the record after foreign
    // code has been called.
    uint32_t parent = current->parent;
    if ((TagType(current) & SVGML_CLASS_EVENTS) != 0) {
      uint8_t listened = Read8(current, kAnimationEventsOffset);
      if (listened != 0x80 && (listened & bit) != 0 && post != nullptr) {
        // Passes both the offset of the animated element and that of the listener, which differ
        // when an ancestor listens.
        post(view, offset, at, now, static_cast<uint32_t>(event), PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED);
      }
    }
    at = parent;
  }
  return 0;
}

// can_animate_font_attribute: a font-weight animation that takes its
// `from` from the font needs a font family with a variable weight.
bool CanAnimateFont(svgml* view, const svgelement* parent, const svgelement* element) {
  // Runs before the begin phase, which would otherwise fill in `from` and hide that it was
  // implicit. Other attributes and an explicit `from` pass.
  if ((Read32(element, kSvgmlAttributeNameOffset) & 0xFF) != kAttrFontWeight) return true;
  const Layout* layout = LayoutOf(element);
  if (layout == nullptr || !IsUnset(layout->kind, reinterpret_cast<const uint8_t*>(element) + layout->from)) {
    return true;
  }
  uint16_t family = (TagType(parent) & SVGML_CLASS_FONT) != 0 ? Read16(parent, kFontFamilyOffset) : 0;
  if (family == 0) {
    PRULI_LOG_ERROR(kPruliInvalid, "Font weight of this font cannot be animated", "(null)");
    return false;
  }
  // This engine keeps no font specifications of families: no font of the
  // family can be asked for its weight axis, so the element does not run.
  (void)view;
  return false;
}

}  // namespace

extern "C" {

float get_animation_multiplier(gluecontext* ctx) {
  // Without a context, durations are unscaled. A NaN or negative scale is reported and becomes 0,
  // which ends timed animations at once.
  float multiplier = ctx != nullptr ? glueGetFloatValue(ctx, GLUE_ANIMATION_DURATION_SCALE) : 1.0f;
  if (IsNaN(multiplier) || multiplier < 0.0f) {
    SVGML_FAIL(kPruliInvalid);
    return 0.0f;
  }
  return multiplier;
}

uint32_t get_animation_duration(float milliseconds, float multiplier) {
  uint32_t count = ConvertDuration(milliseconds);
  // Unset is passed on unscaled so that callers such as StopFor can still recognise it.
  if (count == SVGML_DURATION_UNSET) return count;
  if (IsNaN(multiplier) || multiplier < 0.0f) {
    SVGML_FAIL(kPruliInvalid);
    multiplier = 0.0f;
  }
  // A double holds every 32-bit count exactly, where a float would lose the low digits of long
  // durations. 300 ms at 1.5 gives 450.
  double scaled = static_cast<double>(count) * multiplier;
  if (scaled >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(scaled);
}

// Interpolates one fixed value without an element record. The duration is used as given, so a
// caller that wants the global scale applies it beforehand through get_animation_duration. If
// either end is unset the other is returned.
int32_t animate_fixed_value(int64_t now, int64_t start, uint32_t duration, int32_t from, int32_t to,
                            const void* easing) {
  if (static_cast<uint32_t>(from) == 0x80000000u) return to;
  if (static_cast<uint32_t>(to) == 0x80000000u) return from;
  if (duration == 0 || duration == SVGML_DURATION_UNSET || now >= start + duration) return to;
  if (now <= start) return from;
  return Interpolate32(from, to, svgml_easing(now, start, duration, easing));
}

int should_expression_respond_on_trove_signal(const svgelement* expression) {
  if (expression == nullptr) return 0;
  uint16_t state = Read16(expression, kExpressionKindOffset);
  // States 4 and 5 are the switched-off forms of 2 and 3, see below.
  return state >= 1 && state <= 3 ? 1 : 0;
}

// Switching off adds 2 (2 to 4, 3 to 5) and switching on takes it away again. States outside those
// pairs are left alone, so repeating a call changes nothing further.
int control_expression_trove_signal_updates(svgelement* expression, int enable) {
  if (expression == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint16_t state = Read16(expression, kExpressionKindOffset);
  if (enable != 0 && (state == 4 || state == 5)) Write16(expression, kExpressionKindOffset, state - 2);
  if (enable == 0 && (state == 2 || state == 3)) Write16(expression, kExpressionKindOffset, state + 2);
  return 0;
}

}  // extern "C"

namespace {

uint16_t RepeatCount(const svgelement* e) { return Read16(e, kSvgmlRepeatCountOffset); }
uint16_t LoopCount(const svgelement* e) { return Read16(e, kSvgmlLoopCountOffset); }
// An unset count passes as limited, so callers check for kRepeatUnset separately.
bool Limited(uint16_t repeat) { return repeat != kRepeatIndefinite && repeat != kRepeatInherit; }

// The walk goes on after kDone and kSkipped alike; kFatal ends the pass.
enum class Visit { kDone, kSkipped, kFatal };

// Runs one animation element at `offset` for the pass.
Visit RunElement(Pass* pass, uint32_t offset) {
  svgml* view = pass->view;
  int64_t now = pass->now;
  svgelement* element = get_svgml_elem(view, offset, 0);
  if (element == nullptr) return Visit::kFatal;
  uint32_t type = TagType(element);
  // 3. Armed and bound elements whose interval is set.
  if ((type & SVGML_CLASS_TIMING) == 0) return Visit::kSkipped;
  // A sound writes no attribute, so it alone may run without a target.
  if (Read32(element, kSvgmlTargetOffset) == SVGML_NO_OFFSET && type != kTypeAudio) return Visit::kSkipped;
  int64_t start = Read64(element, kSvgmlStartOffset);
  uint8_t state = Read8(element, kSvgmlTimingStateOffset);
  if (start == SVGML_TIME_UNSET || state == SVGML_TIMING_FINISHED) return Visit::kSkipped;
  // A restart is let through even before its start time, because the running interval has to be
  // ended now. Everything else just books a wake-up for its start.
  if (now < start && state != SVGML_TIMING_RESTART) {
    Lower(view, start);
    return Visit::kSkipped;
  }
  // 4. The parent and the target value.
  svgelement* parent = IsDefined(element->parent) ? get_svgml_elem(view, element->parent, 0) : nullptr;
  if (parent == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return Visit::kFatal;
  }
  if (!CanAnimateFont(view, parent, element)) return Visit::kSkipped;
  uint8_t silent[64] = {};
  uint8_t* target = silent;
  if (type != kTypeAudio) {
    uint32_t at = Read32(element, kSvgmlTargetOffset);
    const Layout* layout = LayoutOf(element);
    uint32_t size = layout != nullptr ? layout->size : 0;
    // Keeps a target offset from reaching past the parent's own record. Only this element is
    // skipped; the pass continues.
    if (at + size > parent->own_size) return SVGML_FAIL(kPruliInvalid), Visit::kSkipped;
    target = Bytes(parent) + at;
  }
  uint16_t repeat = RepeatCount(element);
  float dur = ReadFloat(element, kSvgmlDurOffset);
  float repeat_dur = ReadFloat(element, kSvgmlRepeatDurOffset);
  // 5. Periodic expressions wake at the next whole interval of engine time.
  if (type == kTypeTransform && IsNaN(repeat_dur)) {
    uint32_t interval = Read32(element, kExpressionIntervalOffset);
    if (interval != 0 && interval != 0x80000000u &&
        (repeat == kRepeatUnset || !Limited(repeat) || LoopCount(element) < repeat)) {
      if (repeat != kRepeatUnset && Limited(repeat)) Write16(element, kSvgmlLoopCountOffset, LoopCount(element) + 1);
      // Going straight to running bypasses the begin phase, so a periodic expression sends no
      // start event.
      state = SVGML_TIMING_RUNNING;
      Write8(element, kSvgmlTimingStateOffset, state);
      int64_t remainder = glueGetTime(view->ctx) % interval;
      if (remainder < 0) remainder = 0;
      // Wakes are aligned to engine time, not to when the expression began: with an interval of
      // 1000 and both clocks at 12345, the remainder is 345 and the next wake is 13000.
      int64_t stop = now + interval - remainder;
      Write64(element, kSvgmlStopOffset, stop);
      Lower(view, stop);
    }
  }
  // 6. Catch up with whole periods missed while the view did not animate.
  if (repeat != kRepeatUnset) {
    // The repeat duration takes precedence over the plain duration as the length of one round.
    uint32_t period = ConvertDuration(repeat_dur);
    if (period == SVGML_DURATION_UNSET) period = ConvertDuration(dur);
    if (period == SVGML_DURATION_UNSET) period = 0;
    if (period != 0 && now >= start) {
      int64_t periods = (now - start) / period;
      int64_t left = static_cast<int64_t>(repeat) - LoopCount(element);
      int64_t n = left < periods ? left : periods;
      // A single elapsed round is left to the normal end handling in step 11. With start 1000,
      // period 200 and now 1650, three rounds are skipped: start becomes 1600 and, unscaled, stop
      // becomes 1800. Arming the element makes it begin again, and a limited count is charged for
      // the skipped rounds.
      if (n >= 2) {
        state = SVGML_TIMING_ARMED;
        Write8(element, kSvgmlTimingStateOffset, state);
        if (Limited(repeat)) Write16(element, kSvgmlLoopCountOffset, static_cast<uint16_t>(LoopCount(element) + n));
        start += n * period;
        Write64(element, kSvgmlStartOffset, start);
        // The stop has to move along with the start, or step 11 would see the old one as already
        // passed.
        Write64(element, kSvgmlStopOffset, StopFor(element, start, pass->multiplier));
      }
    }
  }
  // 7. When the view needs the next frame.
  int64_t wake = 0;
  if (state == SVGML_TIMING_RESTART) {
    wake = now;
  } else if (!IsNaN(dur)) {
    // An element with a duration changes continuously and asks for the next frame right away.
    wake = now + 1;
  } else if (now < start) {
    wake = start;
  } else {
    // Without a duration nothing changes until the stop, and an unset stop asks for no frame at
    // all.
    wake = Read64(element, kSvgmlStopOffset);
  }
  Lower(view, wake);
  // 8.
  Animator animator = FindAnimator(element);
  if (animator == nullptr) return SVGML_FAIL(kPruliInvalid), Visit::kSkipped;
  // The animators use this offset to find the element again after a write.
  pass->element = offset;
  pass->changed = false;
  // Remembered as an offset so that `target` can be rebuilt when the parent is fetched again.
  uint32_t target_offset = static_cast<uint32_t>(target - Bytes(parent));
  uint32_t parent_offset = element->parent;
  // Records stay in place while values are written, but are found again
  // after each write to be safe.
  auto refetch = [&]() -> bool {
    element = get_svgml_elem(view, offset, 0);
    parent = get_svgml_elem(view, parent_offset, 0);
    if (element == nullptr || parent == nullptr) return false;
    if (type != kTypeAudio) target = Bytes(parent) + target_offset;
    return true;
  };
  bool began = false, ended = false;
  // 9. Begin.
  if (state == SVGML_TIMING_ARMED) {
    state = SVGML_TIMING_RUNNING;
    // Stored before the animator runs, so the element does not begin a second time on the next
    // frame.
    Write8(element, kSvgmlTimingStateOffset, state);
    // Flags left from an earlier run would make the end phase wipe a `from` or `to` that was given
    // explicitly.
    Write8(element, kSvgmlTimingFlagsOffset,
           Read8(element, kSvgmlTimingFlagsOffset) & ~(SVGML_TIMING_FROM_TAKEN | SVGML_TIMING_TO_TAKEN));
    if (animator(SVGML_PHASE_BEGIN, element, target, pass) != 0) SVGML_FAIL(kPruliInvalid);
    if (!refetch()) return SVGML_FAIL(kPruliInvalid), Visit::kSkipped;
    uint8_t final_mode = Read8(element, kSvgmlFinalOffset);
    int keep = 0;
    // Freeze, keep and unset store the end value, remove stores the value from before the
    // animation, and any other mode stores nothing. This has to happen after the begin phase has
    // settled `to` and before the first step changes the target.
    if (final_mode == SVGML_FINAL_FREEZE || final_mode == SVGML_FINAL_KEEP || final_mode == kFinalUnset) {
      keep = SVGML_PHASE_FINAL_TO;
    } else if (final_mode == SVGML_FINAL_REMOVE) {
      keep = SVGML_PHASE_FINAL_PRESENT;
    }
    if (keep != 0 && animator(keep, element, target, pass) != 0) SVGML_FAIL(kPruliInvalid);
    DeliverEvent(view, offset, now, kMarkupAnimationStart);
    if (!refetch()) return SVGML_FAIL(kPruliInvalid), Visit::kSkipped;
    began = true;
  }
  // 10. Step.
  if (state != SVGML_TIMING_RESTART) {
    // A restart skips the step and goes directly to its ending.
    if (animator(SVGML_PHASE_STEP, element, target, pass) != 0) SVGML_FAIL(kPruliInvalid);
    DeliverEvent(view, offset, now, kMarkupAnimationIteration);
    if (!refetch()) return SVGML_FAIL(kPruliInvalid), Visit::kSkipped;
    // Read again because an expression may have marked itself finished during its step.
    state = Read8(element, kSvgmlTimingStateOffset);
  }
  // 11. End of the interval: finish or repeat.
  int64_t stop = Read64(element, kSvgmlStopOffset);
  start = Read64(element, kSvgmlStartOffset);
  if (state == SVGML_TIMING_RESTART) {
    // The element begins anew on the next pass, after this one has run its end phase.
    Write8(element, kSvgmlTimingStateOffset, SVGML_TIMING_ARMED);
    ended = true;
  } else if (state != SVGML_TIMING_FINISHED && stop != SVGML_TIME_UNSET && now >= stop) {
    uint16_t loops = LoopCount(element);
    // Equality is reached when catching up has used the whole count. In the normal course a count
    // of 3 repeats while 2 > loops, so the loop counter goes 0, 1, 2 and the third ending falls to
    // the last branch.
    if (repeat == kRepeatUnset || repeat == loops) {
      Write8(element, kSvgmlTimingStateOffset, SVGML_TIMING_FINISHED);
    } else if (repeat == kRepeatIndefinite || static_cast<int32_t>(repeat) - 1 > loops) {
      Write8(element, kSvgmlTimingStateOffset, SVGML_TIMING_ARMED);
      if (Limited(repeat)) Write16(element, kSvgmlLoopCountOffset, loops + 1);
      if (IsNaN(repeat_dur)) {
        uint32_t period = ConvertDuration(dur);
        // Keeps the rhythm when a frame comes late: with stop 1200, period 200 and now 1650 the
        // next round starts at 1600, not at 1650.
        start = period == SVGML_DURATION_UNSET || period == 0 ? stop : stop + ((now - stop) / period) * period;
      } else {
        start += ConvertDuration(repeat_dur);
      }
      Write64(element, kSvgmlStartOffset, start);
      Write64(element, kSvgmlStopOffset, StopFor(element, start, pass->multiplier));
    } else {
      Write8(element, kSvgmlTimingStateOffset, SVGML_TIMING_FINISHED);
    }
    ended = true;
  }
  // 12. Ending: the final value and "animationend".
  if (ended) {
    // Keep mode leaves the value of the last step in place. The exception is when start equals
    // stop, as with an empty interval; note that `start` may already be that of the next round
    // here.
    pass->apply_final = Read8(element, kSvgmlFinalOffset) != SVGML_FINAL_KEEP || start == stop;
    if (animator(SVGML_PHASE_END, element, target, pass) != 0) SVGML_FAIL(kPruliInvalid);
    DeliverEvent(view, offset, now, kMarkupAnimationEnd);
    if (!refetch()) return SVGML_FAIL(kPruliInvalid), Visit::kSkipped;
  }
  // 13.
  if (began || ended || pass->changed) {
    invalidate_svgml_rendering_surface(view);
    // Only an animation on the view's first element can ask for a state update, which is postponed
    // until the walk is over.
    if ((Read8(element, kSvgmlTimingFlagsOffset) & SVGML_TIMING_UPDATES_VIEW) != 0 &&
        parent_offset == view->first_offset) {
      pass->update_state = true;
    }
  }
  return Visit::kDone;
}

}  // namespace

extern "C" {

int64_t animate_one_svgml(svgml* view, int reserved, int64_t now, uint32_t first, uint32_t end) {
  (void)reserved;
  // The element area must be empty or large enough for at least one element header, and its end
  // may not lie before its start.
  if (!IsView(view) || view->end_offset < kSvgmlFirstOffset || view->end_offset < view->first_offset ||
      view->end_offset - view->first_offset > kMaxElementBytes ||
      (view->end_offset != view->first_offset && view->end_offset - view->first_offset < kSvgmlElemHeaderSize)) {
    return SVGML_FAIL(kPruliInvalid);
  }
  // Returning 0 tells the caller that no further frame is needed.
  if ((view->state_flags & SVGML_STATE_ANIMATED) == 0) return 0;
  // Initialised by position, so the order must follow the fields of Pass. The multiplier is read
  // once and applies to the whole pass.
  Pass pass{view, now, 0, SVGML_NO_OFFSET, SVGML_NO_OFFSET, false, false, get_animation_multiplier(view->ctx), false};
  if (end > view->end_offset) end = view->end_offset;
  int64_t result = 0;
  for (uint32_t at = first; at < end;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    // A record of size 0 would keep the loop at the same offset for ever.
    if (element == nullptr || element->own_size == 0) {
      result = SVGML_FAIL(kPruliInvalid);
      break;
    }
    uint32_t type = TagType(element);
    if (type == kTypeManifest || type == SVGML_TYPE_SYMBOL || type == SVGML_TYPE_MASK) {
      // Steps over the whole subtree, so animations inside these elements do not run.
      at += element->subtree_size;
      continue;
    }
    if (RunElement(&pass, at) == Visit::kFatal) {
      result = kPruliInvalid;
      break;
    }
    element = get_svgml_elem(view, at, 0);
    if (element == nullptr) {
      result = SVGML_FAIL(kPruliInvalid);
      break;
    }
    // Advancing by the element's own size leads into its children next, unlike the subtree jump
    // above.
    at += element->own_size;
  }
  // Reached on errors too, which is why the loop breaks instead of returning: the cached parent
  // handle must be released.
  UpdateOwner(&pass, nullptr);
  if (pass.update_state) update_svgml_state(view);
  // A failure takes precedence over the time. The pass only lowers next_animation_time and never
  // clears it, so an earlier time already stored there remains the answer.
  return result != 0 ? result : view->next_animation_time;
}

}  // extern "C"
