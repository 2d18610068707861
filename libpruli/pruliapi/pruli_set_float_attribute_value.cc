// pruliSetFloatAttributeValue: a numeric attribute from a float.
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

extern "C" void pruli_set_float_attribute_value_function(void) {}

extern "C" {

namespace {
constexpr float kFixedLimit = 32768.0f;
constexpr float kDurationLimit = 4294.967f;
constexpr float kShortFixedLimit = 127.99609f;
}  // namespace

int pruliSetFloatAttributeValue(svgml* view, uint32_t element, uint32_t handle, float value) {
  static constexpr char kFunction[] = "pruliSetFloatAttributeValue";
  pruliapi::Enter(view, kFunction);
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  bool finite = __builtin_isfinite(value);
  switch (pruliapi::DatatypeOf(handle)) {
    case SVGML_DT_FIXED: {
      int32_t stored = PRULI_UNDEFINED;
      if (finite) {
        if (value > kFixedLimit || value < -kFixedLimit) {
          return pruliapi::OutOfRange("attribute value out of range", handle, kFunction);
        }
        // 32768 itself is the one value past the 32-bit range: it saturates.
        double scaled = static_cast<double>(value) * 65536.0;
        stored = scaled >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(scaled);
      }
      return pruliapi::Store(view, element, handle, &stored, sizeof(stored), kFunction);
    }
    case SVGML_DT_DURATION: {
      if (value < 0.0f)
        return pruliapi::OutOfRange("attribute value cannot be negative", handle, kFunction);
      if (value > kDurationLimit)
        return pruliapi::OutOfRange("attribute value out of range", handle, kFunction);
      float stored = value * 1000.0f;
      return pruliapi::Store(view, element, handle, &stored, sizeof(stored), kFunction);
    }
    case SVGML_DT_SHORTFIXED: {
      int16_t stored;
      if (value != value) {
        stored = PRULI_UNDEFINED_SHORT;
      } else if (!finite) {
        stored = PRULI_INHERIT_SHORT;
      } else {
        if (value > kShortFixedLimit || value < -kShortFixedLimit) {
          return pruliapi::OutOfRange("attribute value out of range", handle, kFunction);
        }
        if (value < 0.0f && is_positive_shortfixed_datatype_attribute(handle) != 0) {
          return pruliapi::OutOfRange("attribute value cannot be negative", handle, kFunction);
        }
        stored = static_cast<int16_t>(static_cast<int32_t>(value * 65536.0f) / 256);
      }
      return pruliapi::Store(view, element, handle, &stored, sizeof(stored), kFunction);
    }
    case SVGML_DT_FLOAT:
      if (finite && value < 0.0f && is_positive_float_datatype_attribute(handle) != 0) {
        return pruliapi::OutOfRange("attribute value cannot be negative", handle, kFunction);
      }
      return pruliapi::Store(view, element, handle, &value, sizeof(value), kFunction);
    default:
      return PRULI_API_FAIL(kPruliInvalid, "Attribute is not FLOAT type",
                            get_attr_name_by_handle(handle, nullptr));
  }
}

}  // extern "C"
