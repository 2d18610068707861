// pruliGetFloatAnimationValue: the value of a numeric animation element at
// a progress between 0 and 1, with the element's easing.
#include "libc/pruli_string.h"
#include "pruliapi/anim.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"

extern "C" void pruli_get_float_animation_value_function(void) {}

namespace {

// The two numeric animation kinds: 16.16 and 8.8 fixed-point values, their
// from and to values at these record offsets.
constexpr uint32_t kFixedAnimation = 0x80F25;
constexpr uint32_t kShortfixedAnimation = 0x80F26;
constexpr uint32_t kFrom = 96;

int32_t Widen(int16_t value) {
  if (value == PRULI_UNDEFINED_SHORT) return PRULI_UNDEFINED;
  if (value == PRULI_INHERIT_SHORT) return PRULI_INHERIT;
  return static_cast<int32_t>(value) * 256;
}

}  // namespace

extern "C" {

int pruliGetFloatAnimationValue(svgml* view, uint32_t element, float progress, float* out_value) {
  static constexpr char kFunction[] = "pruliGetFloatAnimationValue";
  pruliapi::Enter(view, kFunction);
  if (out_value == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_value = __builtin_nanf("");
  uint32_t offset = pruliapi::AnimationTarget(view, element, kFunction);
  if (offset == SVGML_NO_OFFSET) return kPruliInvalid;
  const svgelement* record = get_svgml_elem(view, offset, 0);
  uint32_t type = record->type & SVGML_ELEM_TYPE_MASK;
  if ((type != kFixedAnimation && type != kShortfixedAnimation) || record->own_size < kFrom + 8)
    return PRULI_API_FAIL(kPruliInvalid, "Element must be valid element type", nullptr);
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  int32_t from, to;
  if (type == kFixedAnimation) {
    pruli_memcpy(&from, bytes + kFrom, 4);
    pruli_memcpy(&to, bytes + kFrom + 4, 4);
  } else {
    int16_t narrow_from, narrow_to;
    pruli_memcpy(&narrow_from, bytes + kFrom, 2);
    pruli_memcpy(&narrow_to, bytes + kFrom + 2, 2);
    from = Widen(narrow_from);
    to = Widen(narrow_to);
  }
  // Progress in 1/10000 over a span of 10000.
  int64_t at = 0;
  if (progress > 0.0f) at = progress >= 1.0f ? 10000 : static_cast<int64_t>(progress * 10000.0f);
  int32_t value = animate_fixed_value(at, 0, 10000, from, to, bytes + kSvgmlEasingOffset);
  *out_value = static_cast<float>(value) / 65536.0f;
  return 0;
}

}  // extern "C"
