// pruliGetWidgetValueData: the value of a widget value record.
#include "libc/pruli_string.h"
#include "pruliapi/frame.h"

// Reads an integer out of a record laid out as a four-byte tag followed by a four-byte value.
extern "C" void pruli_get_widget_value_data_function(void) {}

extern "C" {

int pruliGetWidgetValueData(svgml* view, const void* data, int32_t* out_value) {
  static constexpr char kFunction[] = "pruliGetWidgetValueData";
  static constexpr uint32_t kValueRecord = 0x00080008;
  pruliapi::Enter(view, kFunction);
  if (out_value == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_value = PRULI_UNDEFINED;
  uint32_t kind = 0;
  // Null data leaves kind at 0, which fails the tag test, so null and a wrong tag end in the same
  // error.
  if (data != nullptr) pruli_memcpy(&kind, data, sizeof(kind));
  if (kind != kValueRecord) return PRULI_API_FAIL(kPruliInvalid, "Invalid value data", nullptr);
  pruli_memcpy(out_value, static_cast<const uint8_t*>(data) + 4, sizeof(*out_value));
  return 0;
}

}  // extern "C"
