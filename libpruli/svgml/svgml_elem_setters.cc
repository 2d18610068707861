// Layout values of element records set with their change bookkeeping: a
// group's rotation, a section's position, and the comparisons of length and
// fixed values with what they are expected to be.
#include "svgml/svgml_elem_setters.h"

#include <math.h>

#include "svgml/svgml_elem.h"
#include "svgml/svgml_internal.h"

using namespace svgml_detail;

namespace {

// The angle (16.16 degrees) of a group's transform.
constexpr uint32_t kGroupRotation = 140;
// Each offset starts three 4-byte words: absolute part, percentage part, kind. The x kind is
// therefore at 112 + 8 = 120, and y follows directly at 124.
constexpr uint32_t kSectionX = 112, kSectionY = 124;
constexpr uint32_t kChangeFlags = 29;
constexpr uint8_t kRotationChanged = 0x20, kSectionMoved = 0x40;
constexpr float kEpsilon = 0.00001f;

float ReadFloat(const void* base, uint32_t offset) {
  float v;
  __builtin_memcpy(&v, static_cast<const uint8_t*>(base) + offset, 4);
  return v;
}

void WriteFloat(void* base, uint32_t offset, float v) { __builtin_memcpy(static_cast<uint8_t*>(base) + offset, &v, 4); }

// Byte 29 is touched only when the tag type has the events class; a record without it gets its new
// value stored but no change mark. The bit is OR-ed in, so marks set earlier survive.
void MarkChanged(svgelement* record, uint8_t bit) {
  if ((TagType(record) & SVGML_CLASS_EVENTS) != 0)
    Write8(record, kChangeFlags, static_cast<uint8_t>(Read8(record, kChangeFlags) | bit));
}

int SetSection(svgml* view, svgelement* record, uint32_t at, float absolute, float percentage, uint32_t kind,
               int flag) {
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t stored = Read32(record, at + 8);
  // Just the low two kind bits are compared, though a change stores the whole word. A call that
  // differs only in higher kind bits returns here and leaves the stored kind as it was.
  if (svgml_float_equal(ReadFloat(record, at), absolute) && svgml_float_equal(ReadFloat(record, at + 4), percentage) &&
      (stored & 3u) == (kind & 3u)) {
    return 0;
  }
  WriteFloat(record, at, absolute);
  WriteFloat(record, at + 4, percentage);
  Write32(record, at + 8, kind);
  // The mark goes to one place: with a view and a nonzero flag the record's own bit stays unset.
  if (view != nullptr && flag != 0) {
    view->state_flags |= SVGML_STATE_SECTION_MOVED;
  } else {
    MarkChanged(record, kSectionMoved);
  }
  return 0;
}

}  // namespace

extern "C" {

int svgml_float_equal(float a, float b) {
  if (isnan(a) || isnan(b)) return isnan(a) && isnan(b);
  // Infinities need this exact comparison because inf - inf is NaN, which would fail the epsilon
  // test below even for equal values.
  if (isinf(a) || isinf(b)) return a == b;
  return fabsf(a - b) < kEpsilon;
}

int set_svgml_group_rotation(svgelement* record, int32_t rotation) {
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  // Fixed-point angles are compared exactly, with no epsilon: 30 << 16 and (30 << 16) + 1 count as
  // different.
  if (static_cast<int32_t>(Read32(record, kGroupRotation)) == rotation) return 0;
  Write32(record, kGroupRotation, static_cast<uint32_t>(rotation));
  MarkChanged(record, kRotationChanged);
  return 0;
}

int set_svgml_section_x(svgml* view, svgelement* record, float absolute, float percentage, uint32_t kind, int flag) {
  return SetSection(view, record, kSectionX, absolute, percentage, kind, flag);
}

int set_svgml_section_y(svgml* view, svgelement* record, float absolute, float percentage, uint32_t kind, int flag) {
  return SetSection(view, record, kSectionY, absolute, percentage, kind, flag);
}

int is_length_value_undefined_or_expected(float absolute, float percentage, uint32_t flags, float expected_absolute,
                                          float expected_percentage, uint32_t expected_flags) {
  // Bit 0 with both parts near zero matches whatever is expected; with a nonzero part the full
  // comparison below decides.
  if ((flags & 1u) != 0 && fabsf(absolute) < kEpsilon && fabsf(percentage) < kEpsilon) return 1;
  return (flags & 3u) == (expected_flags & 3u) && svgml_float_equal(absolute, expected_absolute) &&
         svgml_float_equal(percentage, expected_percentage);
}

int is_fixed_value_undefined_or_expected(int32_t value, int expected) {
  // The product is taken in 64 bits because expected * 65536 can exceed 32 bits: 40000 gives
  // 2621440000, which then simply matches no value.
  return value == static_cast<int32_t>(0x80000000u) || static_cast<int64_t>(value) == int64_t{expected} * 65536;
}

}  // extern "C"
